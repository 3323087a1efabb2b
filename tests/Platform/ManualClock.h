// A clock the test moves by hand: sleeping moves it on at once, so that timed
// code runs without waiting.
#pragma once

#include "Win32/SysTime.h"

#include <cstdint>

struct ManualClock : PlatformClockSource {
    explicit ManualClock(int64_t start_ns = 0) : now(start_ns) {}
    int64_t now;
    int64_t now_ns() override { return now; }
    void sleep_ns(int64_t ns) override { now += ns; }
};
