// Clocks over clock_gettime and nanosleep.
#include "Win32/SysTime.h"

#include <ctime>
#include <cerrno>

// Serves the performance counter, timeGetTime and Sleep from one monotonic nanosecond clock, or
// from a replacement source while one is set. The source is only pointed to, so it must outlive
// its use; null brings the real clock back. GetLocalTime reads the system's wall clock in either
// case.
static PlatformClockSource *g_clock_source = nullptr;

void platform_set_clock_source(PlatformClockSource *source) { g_clock_source = source; }

static int64_t monotonic_ns() {
    if (g_clock_source)
        return g_clock_source->now_ns();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER *count) {
    if (!count)
        return FALSE;
    count->QuadPart = monotonic_ns();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000;
    return TRUE;
}

// Milliseconds cut to 32 bits: the value wraps to 0 after about 49.7 days, so compare times by
// unsigned difference.
DWORD timeGetTime() { return DWORD(uint64_t(monotonic_ns() / 1000000)); }

// The kernel's timer is already fine-grained; the period calls only succeed.
UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

void Sleep(DWORD milliseconds) {
    if (g_clock_source) {
        g_clock_source->sleep_ns(int64_t(milliseconds) * 1000000);
        return;
    }
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = long(milliseconds % 1000) * 1000000;
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps just
    // the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void GetLocalTime(SYSTEMTIME *time) {
    if (!time)
        return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // tm counts years from 1900 and months from 0.
    time->wYear = WORD(local.tm_year + 1900);
    time->wMonth = WORD(local.tm_mon + 1);
    time->wDayOfWeek = WORD(local.tm_wday);
    time->wDay = WORD(local.tm_mday);
    time->wHour = WORD(local.tm_hour);
    time->wMinute = WORD(local.tm_min);
    time->wSecond = WORD(local.tm_sec);
    time->wMilliseconds = WORD(ts.tv_nsec / 1000000);
}
