// Test fixture of the online runs: a per-user folder of its own with its
// tournaments, the internet component's connection pointed at a test service,
// the one synchronizer with a recording listener, and the per-tick pass stepped
// on a test clock until a run has ended.
#pragma once

#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "Core/IO/FileSystem.h"
#include "Core/Runtime/Updatable.h"
#include "Engine/Internet/ConnectionHttp.h"
#include "Engine/Internet/InternetSystem.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Whether the connection waits for the network: then real time has to pass, which
// the test clock of the ticks cannot stand in for.
inline bool network_busy() {
    auto *connection = static_cast<ConnectionHttp *>(InternetSystem::instance()->connection());
    return connection && (connection->state() == ConnectionHttp::StateAwaitingAnswer ||
                          connection->state() == ConnectionHttp::StateReceiving);
}

// One tick of the per-tick pass; when the connection is waiting for the network,
// a millisecond of real time for it too. True when the tick counts on the test
// clock (the connection was not waiting).
inline bool tick_or_wait(int ms) {
    Updatable::update_all(ms);
    if (!network_busy())
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
}

// What a run told its listener, in order.
struct RunRecord : SynchronizerEventHandler {
    void on__progress(const char *text) override { progress.push_back(text); }
    void on__success() override {
        ++successes;
        state_at_end = TournamentSynchronizer::instance()->state();
    }
    void on__error(const char *text) override {
        ++errors;
        error = text;
        state_at_end = TournamentSynchronizer::instance()->state();
    }
    bool done() const { return successes + errors > 0; }
    void clear() { *this = RunRecord(); }
    int count(const std::string &text) const {
        int n = 0;
        for (const std::string &p : progress)
            n += p == text;
        return n;
    }

    std::vector<std::string> progress;
    std::string error;
    int successes = 0;
    int errors = 0;
    u32 state_at_end = 0xFFFFFFFFu;
};

class SyncFixture : public ::testing::Test {
protected:
    enum : int { TickMs = 100 };

    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        temp.make_dir("tournaments");
        FileSystem::Instance()->set_working_dir(temp.path.c_str());
        GameProfile::instance()->data.tournament_owner_alias.clear();
        ASSERT_TRUE(InternetSystem::instance()->initialize(nullptr));
        sync = TournamentSynchronizer::instance();
        sync->set_listener(&record);
        DataSynch::TourSynchParams &p = sync->params();
        p.host = "127.0.0.1";
        p.logon_path = TournamentSynchronizer::LogonPath;
        p.post_path = TournamentSynchronizer::PostPath;
        p.list_path = TournamentSynchronizer::ListPath;
        p.login = "ann";
        p.password = "ann-secret";
        sync->ids().clear();
        sync->set_receive_after_send(true);
        sync->set_full_list(false);
    }
    void TearDown() override {
        sync->stop();
        sync->set_listener(nullptr);
        InternetSystem::instance()->shutdown();
        Log::close();
    }

    // The connection talks to `port` and gives up on an exchange after `timeout_ms`.
    void use_service(unsigned short port, u32 timeout_ms = 20000) {
        Connection *connection = InternetSystem::instance()->connection();
        ConnectionSettings s = connection->settings();
        s.port = port;
        s.connect_timeout_ms = timeout_ms;
        s.timeout_ms = timeout_ms;
        connection->set_settings(s);
    }

    // Starts a run for `ids` and steps the per-tick pass until it has ended; false
    // when it did not end within `limit` ticks of the test clock.
    bool run(std::vector<u32> ids, bool full_list, int limit = 2000) {
        record.clear();
        sync->ids().clear();
        for (u32 id : ids)
            sync->ids().append(id);
        sync->set_full_list(full_list);
        sync->set_receive_after_send(true);
        sync->start();
        return step_until_done(limit);
    }
    // `limit` ticks of the test clock, and at most 30 s of waiting for the network.
    bool step_until_done(int limit = 2000) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int i = 0; i < limit && !record.done() && std::chrono::steady_clock::now() < give_up;)
            i += tick_or_wait(TickMs);
        return record.done();
    }

    std::string file(const std::string &name) const { return temp.file("tournaments/" + name); }
    std::string read(const std::string &name) const { return TempDir::read(file(name)); }
    void write(const std::string &name, const std::string &text) const { temp.write("tournaments/" + name, text); }

    // A stored tournament file: its attributes and its records.
    static std::string tournament_file(const std::string &attributes, const std::string &records,
                                       bool local = false) {
        return std::string("<?xml version=\"1.0\" ?>\n<tournament ") + attributes + ">\n    <HOF local=\"" +
               (local ? "true" : "false") + "\">\n" + records + "    </HOF>\n</tournament>\n";
    }
    static std::string record_line(const std::string &player, int score, bool synch, const std::string &log = "",
                                   const std::string &date = "0.5") {
        return "        <record player=\"" + player + "\" score=\"" + std::to_string(score) + "\" score_log=\"" + log +
               "\" date=\"" + date + "\" synch=\"" + (synch ? "true" : "false") + "\" />\n";
    }

    TempDir temp{"online"};
    TournamentSynchronizer *sync = nullptr;
    RunRecord record;
};
