// The countdown timer on the per-tick pass: when it fires, whom it tells, and
// handlers that restart it or join while it is telling.
#include "Engine/Internet/CountdownTimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Listener : CountdownTimerEventHandler {
    Listener(std::string *log, char name) : log(log), name(name) {}
    void on_countdown() override {
        *log += name;
        if (then)
            then();
    }
    std::string *log;
    char name;
    std::function<void()> then;
};

// The passes in which a listener was told, as a text of 1-based pass numbers.
std::string fire_passes(std::string &log, const std::vector<int> &dts) {
    std::string passes;
    for (size_t i = 0; i < dts.size(); ++i) {
        size_t before = log.size();
        Updatable::update_all(dts[i]);
        if (log.size() != before)
            passes += std::to_string(i + 1) + " ";
    }
    return passes;
}

TEST(CountdownTimer, FiresInTheUpdateAfterTheTimeRanOut) {
    struct Case {
        const char *name;
        int period;
        std::vector<int> dts;
        const char *passes;
    } cases[] = {
        // The first pass after a start gives the timer 0.
        {"period 0 fires at the next update", 0, {16, 16, 16}, "1 "},
        {"100 ms in 60 ms steps: not when it reaches -20, the update after", 100, {60, 60, 60, 60}, "4 "},
        {"exactly used up", 120, {0, 60, 60, 1}, "4 "},
        {"one long step", 50, {0, 1000, 0}, "3 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        Listener a(&log, 'a');
        CountdownTimer timer;
        timer.add_event_handler(&a);
        timer.set_period(c.period);
        timer.start();
        EXPECT_EQ(c.passes, fire_passes(log, c.dts));
        EXPECT_EQ("a", log);
        EXPECT_EQ(0, timer.active);
        EXPECT_EQ(0, timer.remaining());
    }
}

TEST(CountdownTimer, NeverStartedNeverFiresAndAPauseHoldsIt) {
    std::string log;
    Listener a(&log, 'a');
    CountdownTimer timer;
    timer.add_event_handler(&a);
    timer.set_period(10);
    EXPECT_EQ("", fire_passes(log, {100, 100}));

    timer.start();
    Updatable::update_all(5); // gets 0
    Updatable::pause_all(true);
    Updatable::update_all(5); // the pause takes hold after this pass
    EXPECT_EQ(5, timer.remaining());
    EXPECT_EQ("", fire_passes(log, {100, 100}));
    EXPECT_EQ(5, timer.remaining());
    Updatable::pause_all(false);
    // One pass to lift the pause, 0 on the first update after it, then counting.
    EXPECT_EQ("5 ", fire_passes(log, {100, 100, 3, 3, 1}));
}

TEST(CountdownTimer, HandlersInOrderAndARestartFromInsideWaitsAFullPeriod) {
    std::string log;
    Listener a(&log, 'a'), b(&log, 'b');
    CountdownTimer timer;
    timer.add_event_handler(&a);
    timer.add_event_handler(&b);
    timer.add_event_handler(&a); // listed once
    timer.set_period(30);
    int restarts = 1;
    a.then = [&] {
        if (restarts-- > 0)
            timer.start();
    };
    timer.start();
    // 0, 10, 10, 10 use the period up, the 5th fires; restarted without a break,
    // the next updates count at once: 10, 10, 10, then the 9th fires.
    EXPECT_EQ("5 9 ", fire_passes(log, std::vector<int>(10, 10)));
    EXPECT_EQ("abab", log);
}

TEST(CountdownTimer, HandlerAddedWhileTellingIsToldAtTheNextExpiry) {
    std::string log;
    Listener a(&log, 'a'), late(&log, 'z');
    CountdownTimer timer;
    timer.add_event_handler(&a);
    a.then = [&] {
        timer.add_event_handler(&late);
        timer.add_event_handler(&late);
    };
    timer.start();
    fire_passes(log, {1, 1});
    EXPECT_EQ("a", log);
    EXPECT_EQ(2u, timer.handler_count());
    timer.start();
    fire_passes(log, {1, 1});
    EXPECT_EQ("aaz", log);
}

TEST(CountdownTimer, HandlerRemovedWhileTellingLeavesAGapClosedAfterwards) {
    std::string log;
    Listener a(&log, 'a'), b(&log, 'b'), c(&log, 'c');
    CountdownTimer timer;
    for (Listener *l : {&a, &b, &c})
        timer.add_event_handler(l);
    a.then = [&] { timer.remove_event_handler(&b); };
    timer.start();
    fire_passes(log, {1, 1});
    EXPECT_EQ("ac", log);
    ASSERT_EQ(2u, timer.handler_count());
    EXPECT_EQ(&c, timer.handler(1));
}

} // namespace
