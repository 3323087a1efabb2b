// A hand-driven clock for the performance counter, timeGetTime and Sleep.
#pragma once

#include "Win32/SysTime.h"

#include <cstdint>
#include <vector>

class TestClock : public PlatformClockSource {
public:
    explicit TestClock(int64_t start_ns = 1000000000) : now(start_ns) { platform_set_clock_source(this); }
    ~TestClock() override { platform_set_clock_source(nullptr); }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    int64_t now_ns() override { return now; }
    void sleep_ns(int64_t ns) override {
        sleeps.push_back(ns);
        now += ns;
    }
    // Advances by fractional milliseconds, kept exact in nanoseconds.
    void advance_ms(double ms) { now += int64_t(ms * 1000000.0 + (ms >= 0 ? 0.5 : -0.5)); }

    int64_t now;
    std::vector<int64_t> sleeps;
};
