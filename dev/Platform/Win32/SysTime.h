// Clocks: performance counter, multimedia timer, sleeping and local time.
#pragma once

#include "Win32/Base.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

#define TIMERR_NOERROR 0

BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);
DWORD timeGetTime();
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
void Sleep(DWORD milliseconds);
void GetLocalTime(SYSTEMTIME *time);

// Tests drive time by hand: while a source is set, the counter, timeGetTime and
// Sleep use it (Sleep advances it) instead of the real clock. Ticks are nanoseconds.
struct PlatformClockSource {
    virtual ~PlatformClockSource() {}
    virtual int64_t now_ns() = 0;
    virtual void sleep_ns(int64_t ns) = 0;
};
void platform_set_clock_source(PlatformClockSource *source);
