// The service end to end: a fresh service with two players and five tournaments
// (running, coming, recently and long ended), stopped cleanly after each test, its
// log checked to hold whole lines only.
#pragma once

#include "GameClient.h"
#include "ServiceTestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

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
    // tests' low one.
    void start(std::vector<std::string> options, bool shipped_cost = false) {
        if (server)
            expect_whole_lines(server->log());
        server.reset(new ServiceTestServer(std::move(options)));
        if (shipped_cost)
            server->hash_cost.clear();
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
    // piece of another or made by a line break from outside.
    static void expect_whole_lines(const std::string &log) {
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(0u, line.rfind("vantas-service: ", 0)) << line;
            for (char c : line)
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
        }
    }

    static size_t lines_with(const std::string &log, const std::string &text) {
        std::istringstream lines(log);
        size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find(text) != std::string::npos;
        return n;
    }

    static const game_client::TournamentView *find(const game_client::Reply &r, int id) {
        for (const game_client::TournamentView &t : r.tournaments)
            if (int(t.id) == id)
                return &t;
        return nullptr;
    }

    std::unique_ptr<ServiceTestServer> server;
};

#define EXPECT_ACCEPTED(reply)                                                                                        \
    do {                                                                                                               \
        game_client::Reply r_ = (reply);                                                                               \
        EXPECT_TRUE(r_.accepted()) << "problem: " << r_.problem << " msg: " << r_.msg;                                \
    } while (0)
