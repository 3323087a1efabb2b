// The stopwatch on a hand-driven counter.
#include "Core/Base/Assert.h"
#include "Core/Runtime/Timer.h"

#include "Core/TestClock.h"

#include <gtest/gtest.h>

namespace {

// Steps a stopwatch through its states and checks its spans against a counter that moves only when
// told to. Every test makes its TestClock before the timer, because the timer reads that counter.
// A span covers the time since the previous update, while the running time adds up from the start
// without the pauses, and both are given in units of the resolution.
TEST(Timer, StoppedUntilStartedAndResolutionZeroRefused) {
    TestClock clock;
    Timer t;
    EXPECT_TRUE(t.is_stopped());
    EXPECT_FALSE(t.update());
    EXPECT_FALSE(t.pause());
    EXPECT_TRUE(t.resume()); // not paused: nothing to do
    EXPECT_THROW(t.start(0), AssertionFailure);
    EXPECT_TRUE(t.start(1));
    EXPECT_FALSE(t.is_stopped());
}

// The running time is cut to a whole number only after summing: three steps of 2.5 ms make 7.5, so
// 7, where cutting each step would give 6. With resolution 10 the total is 0.75, so 0.
TEST(Timer, SpansAndRunningTimeWithResolution) {
    struct Case {
        i64 resolution;
        double step_ms;
        double span;
        i64 after_three;
    } cases[] = {
        {1, 2.5, 2.5, 7},
        {10, 2.5, 0.25, 0},
        {1, 0.0, 0.0, 0},
        {1, 1000.0, 1000.0, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resolution);
        TestClock clock;
        Timer t;
        t.start(c.resolution);
        for (int i = 0; i < 3; ++i) {
            clock.advance_ms(c.step_ms);
            EXPECT_TRUE(t.update());
            EXPECT_DOUBLE_EQ(c.span, t.last_span_ms());
        }
        EXPECT_EQ(c.after_three, t.start_span());
    }
}

// 100 + 20 ms run before the pause and 3 after it, so the total is 123 and the 5000 ms in between
// never count.
TEST(Timer, PauseExcludesTheTimeAwayAndResumeStartsNearZero) {
    TestClock clock;
    Timer t;
    t.start(1);
    clock.advance_ms(100);
    t.update();
    clock.advance_ms(20);
    EXPECT_TRUE(t.pause());
    EXPECT_TRUE(t.is_paused());
    EXPECT_EQ(0.0, t.last_span_ms());
    EXPECT_TRUE(t.pause()); // already paused
    EXPECT_FALSE(t.update());
    i64 before = t.start_span();
    EXPECT_EQ(120, before); // the time up to the pause counts
    clock.advance_ms(5000);
    EXPECT_TRUE(t.resume());
    EXPECT_EQ(before, t.start_span());
    EXPECT_EQ(0.0, t.last_span_ms());
    clock.advance_ms(3);
    t.update();
    EXPECT_DOUBLE_EQ(3.0, t.last_span_ms());
    EXPECT_EQ(123, t.start_span());
}

TEST(Timer, LongRunningTimeDoesNotOverflow) {
    TestClock clock;
    Timer t;
    t.start(1);
    // About 1.7e16 nanoseconds: this fits in 64 bits, but multiplying it by 1000 before dividing
    // by the frequency would not.
    clock.now += int64_t(200) * 24 * 3600 * 1000000000LL; // 200 days of nanoseconds
    t.update();
    EXPECT_EQ(i64(17280000000), t.start_span()); // 200 days
}

TEST(Timer, ReadsTheCounterAndItsFrequency) {
    TestClock clock(5000000);
    EXPECT_EQ(1000000000, Timer::frequency());
    EXPECT_EQ(5000000, Timer::now());
    clock.now = 0; // a counter standing at 0 does not hang the reader
    EXPECT_EQ(0, Timer::now());
}

} // namespace
