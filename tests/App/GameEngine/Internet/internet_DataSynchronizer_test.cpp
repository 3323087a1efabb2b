// The step machine on its own: when each request runs, what a report does, the
// order of stop and the outcome, and ticks that come after a run.
#include "App/GameEngine/Internet/internet_DataSynchronizer.h"

#include "Core/Containers/Array.h"
#include "Core/Runtime/Updatable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef DataSynchronizer<Array<u32>, DataSynch::TourSynchParams> Machine;

// Records each request and answer; every answer moves on, the logon's jumps to
// the last state.
class Probe : public Machine {
public:
    std::vector<std::string> calls;

    void _connect() override { calls.push_back("connect"); }
    bool _on_connected() override {
        calls.push_back("on_connected");
        _move_on();
        return true;
    }
    void _logon() override { calls.push_back("logon"); }
    bool _on_logon() override {
        calls.push_back("on_logon");
        _jump_to(StateFinish);
        return true;
    }
    using Machine::_set_step_delay;
};

struct Outcome : SynchronizerEventHandler {
    explicit Outcome(Probe *probe) : probe(probe) {}
    void on__progress(const char *) override {}
    void on__success() override { seen.push_back("success in " + std::to_string(probe->state())); }
    void on__error(const char *text) override {
        seen.push_back(std::string("error ") + text + " in " + std::to_string(probe->state()));
        if (restart)
            probe->start();
    }
    Probe *probe;
    bool restart = false;
    std::vector<std::string> seen;
};

void tick(int ms = 16) { Updatable::update_all(ms); }

TEST(DataSynchronizer, EachRequestRunsOnATickAndEachAnswerLeadsOn) {
    Probe probe;
    Outcome outcome(&probe);
    probe.set_listener(&outcome);
    EXPECT_EQ(u32(Machine::StateIdle), probe.state());

    ASSERT_TRUE(probe.start());
    EXPECT_TRUE(probe.calls.empty()) << "nothing runs inside start";
    tick();
    EXPECT_EQ(std::vector<std::string>{"connect"}, probe.calls);
    tick();
    EXPECT_EQ(1u, probe.calls.size()) << "one request per state";

    probe.on__connection_established(true, "");
    EXPECT_EQ(u32(Machine::StateLogon), probe.state());
    tick();
    EXPECT_EQ((std::vector<std::string>{"connect", "on_connected", "logon"}), probe.calls);
    probe.on__request_accomplished(true, "");
    EXPECT_EQ(u32(Machine::StateFinish), probe.state());
    EXPECT_TRUE(outcome.seen.empty());
    tick();
    // The run is over before the listener hears of it.
    EXPECT_EQ(std::vector<std::string>{"success in 0"}, outcome.seen);
    tick();
    EXPECT_EQ(1u, outcome.seen.size());
}

TEST(DataSynchronizer, AFailedReportStopsBeforeTheListenerHearsAndALaterTickDoesNothing) {
    Probe probe;
    Outcome outcome(&probe);
    probe.set_listener(&outcome);
    probe.start();
    tick();
    probe.on__connection_established(false, "Cannot establish connection");
    EXPECT_EQ(std::vector<std::string>{"error Cannot establish connection in 0"}, outcome.seen);
    tick();
    tick();
    EXPECT_EQ(std::vector<std::string>{"connect"}, probe.calls);

    // A listener that starts again from the outcome begins a fresh run.
    outcome.restart = true;
    probe.start();
    tick();
    probe.on__connection_established(false, "Transfer failed");
    EXPECT_EQ(u32(Machine::StateConnect), probe.state());
    tick();
    EXPECT_EQ(3u, probe.calls.size());
    EXPECT_EQ("connect", probe.calls.back());
}

TEST(DataSynchronizer, TheStepDelayHoldsEachNextRequestAndARunWithoutListenerEndsSilently) {
    Probe probe;
    probe.start();
    tick();
    probe._set_step_delay(300);
    probe.on__connection_established(true, "");
    tick(200);
    tick(200);
    EXPECT_EQ(2u, probe.calls.size()) << "the logon waits for the delay";
    tick(200);
    EXPECT_EQ("logon", probe.calls.back());

    // A new run starts without delay.
    probe.start();
    EXPECT_EQ(0, probe.step_delay());
    tick();
    EXPECT_EQ("connect", probe.calls.back());
    probe.on__connection_established(true, "");
    tick();
    probe.on__request_accomplished(true, "");
    tick();
    EXPECT_EQ(u32(Machine::StateIdle), probe.state());
}

} // namespace
