// The service end to end: a fresh service with two players and five tournaments
// (running, coming, recently and long ended), stopped cleanly after each test, its
// log checked to hold whole lines only.
#pragma once

#include "GameClient.h"
#include "PlainUser.h"
#include "ServiceTestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The lines of the service's log `log` that hold `text`.
inline std::vector<std::string> log_lines_with(const std::string &log, const std::string &text) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            out.push_back(line);
    return out;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    // A clean stop: every log-on under way finished, nothing reported by the sanitizers.
    void TearDown() override {
        if (server && server->running()) {
            EXPECT_EQ(0, server->stop()) << server->log();
        }
        if (server)
            expect_whole_lines(server->log());
    }

    // `shipped_cost`: passwords hashed at the cost the service ships with, not the
    // tests' low one. `log_fd`: where its standard error goes instead of its log file.
    // `cost`, when given: the service's options of the cost (--hash-ops, --hash-mem-mib),
    // none for the shipped one.
    void start(std::vector<std::string> options, bool shipped_cost = false, int log_fd = -1,
               const std::vector<std::string> *cost = nullptr) {
        if (server)
            expect_whole_lines(server->log());
        server.reset(new ServiceTestServer(std::move(options)));
        if (shipped_cost)
            server->hash_cost.clear();
        if (cost)
            server->hash_cost = *cost;
        server->log_fd = log_fd;
        ASSERT_TRUE(server->add_player("ann", "Ann", "ann-secret"));
        ASSERT_TRUE(server->add_player("bob", "Bob", "bob-secret"));
        ASSERT_TRUE(server->add_tournament(3, "Spring Cup", "now-1d", 7, "Seven days of spring"));
        ASSERT_TRUE(server->add_tournament(7, "Weekend Race", "now-12h", 2));
        ASSERT_TRUE(server->add_tournament(9, "Next Week", "now+7d", 7));
        ASSERT_TRUE(server->add_tournament(11, "Last Month", "now-20d", 5));
        ASSERT_TRUE(server->add_tournament(12, "Long Ago", "now-90d", 5));
        ASSERT_TRUE(server->start()) << server->log();
    }

    // Every line of the service's log is one of its own, written whole: none is a
    // piece of another or made by a line break from outside, also for a reader that
    // takes C1 controls, U+2028 and U+2029 as line ends or stumbles on bad UTF-8.
    static void expect_whole_lines(const std::string &log) {
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(0u, line.rfind("vantas-service: ", 0)) << line;
            EXPECT_TRUE(plain_utf8(line)) << line;
        }
    }

    // Valid UTF-8 without a control character (tabs aside), U+2028 or U+2029.
    static bool plain_utf8(const std::string &text) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        for (size_t i = 0, n = text.size(); i < n;) {
            unsigned c = p[i], code = c;
            size_t more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 9;
            if (more == 9 || (more && i + more >= n))
                return false;
            code = more ? c & (0x3F >> more) : c;
            for (size_t k = 1; k <= more; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    return false;
                code = code << 6 | (p[i + k] & 0x3F);
            }
            const unsigned least[] = {0, 0x80, 0x800, 0x10000};
            if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            if ((code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029)
                return false;
            i += more + 1;
        }
        return true;
    }

    static size_t lines_with(const std::string &log, const std::string &text) {
        return log_lines_with(log, text).size();
    }

    static const game_client::TournamentView *find(const game_client::Reply &r, int id) {
        for (const game_client::TournamentView &t : r.tournaments)
            if (int(t.id) == id)
                return &t;
        return nullptr;
    }

    std::unique_ptr<ServiceTestServer> server;
};

// From here on the service `s` and its commands run as `user`, from a copy of the
// program that user can reach, on a database in the folder "data" of the user's
// (within the service's folder, which the user can pass through), with a registry
// folder of the user's. Returns that folder.
inline std::string serve_as(const PlainUser &user, ServiceTestServer &s) {
    chmod(s.dir.path.c_str(), 0711);
    const std::string folder = s.dir.make_dir("data");
    user.own(folder);
    user.own(s.runtime.path);
    s.db_file = folder + "/service.db";
    s.runner = user.runner();
    s.binary = user.reachable(s.binary, s.dir.path);
    return folder;
}

#define EXPECT_ACCEPTED(reply)                                                                                        \
    do {                                                                                                               \
        game_client::Reply r_ = (reply);                                                                               \
        EXPECT_TRUE(r_.accepted()) << "problem: " << r_.problem << " msg: " << r_.msg;                                \
    } while (0)
