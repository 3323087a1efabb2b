// Stopwatch over the performance counter.
#include "Core/Runtime/Timer.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Win32/SysTime.h"

// Measures running time in counter ticks and converts to milliseconds only when a result is asked
// for. start sets the stamps, each update adds the ticks since the last one to the total, and
// pause and resume keep the time between them out of it. The frequency and the choice of clock are
// shared by all timers and settled by the first frequency read.
i64 Timer::_Freq = 1000;
bool Timer::_freq_read = false;

namespace {
bool g_counter_ok = true; // false: the millisecond clock stands in
}

Timer::Timer() : start_ticks(0), last(0), total(0), span(0), resolution(1), paused(0), stopped(1) {}

void Timer::_read_frequency() {
    if (_freq_read)
        return;
    // Set before the query, so a failure is logged once and not retried.
    _freq_read = true;
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f)) {
        Log::error("Timer", "hardware does not support a high-resolution performance counter\n");
        g_counter_ok = false;
        _Freq = 1000;
        return;
    }
    _Freq = f.QuadPart ? f.QuadPart : 1000;
}

i64 Timer::frequency() {
    _read_frequency();
    return _Freq;
}

i64 Timer::now() {
    if (!g_counter_ok)
        return static_cast<i64>(timeGetTime());
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c))
        return static_cast<i64>(timeGetTime());
    // A counter that reads 0 is read again, a few times only: a clock that really
    // stands at 0 must not hang the caller.
    for (int tries = 0; c.QuadPart == 0 && tries < 4; ++tries)
        QueryPerformanceCounter(&c);
    return c.QuadPart;
}

bool Timer::start(i64 res) {
    if (res == 0)
        assert_throw("Timer", __LINE__, "Timer::start", "resolution");
    // Comes before now(), because a failed read switches now() to the millisecond clock.
    _read_frequency();
    resolution = res;
    start_ticks = last = now();
    total = span = 0;
    paused = stopped = 0;
    return true;
}

bool Timer::update() {
    if (paused || stopped)
        return false;
    i64 t = now();
    span = t - last;
    total += span;
    last = t;
    return true;
}

bool Timer::pause() {
    if (paused)
        return true;
    if (stopped)
        return false;
    // Must run before the paused flag is set, since update does nothing while paused; it books the
    // time run so far.
    update();
    paused = 1;
    span = 0;
    return true;
}

bool Timer::resume() {
    if (!paused)
        return true;
    paused = 0;
    i64 t = now();
    // Moves the start forward by the length of the pause.
    start_ticks += t - last;
    last = t;
    return update();
}

f64 Timer::last_span_ms() const {
    if (_Freq == 0)
        assert_throw("Timer", __LINE__, "Timer::last_span_ms", "_Freq");
    return static_cast<f64>(span) * 1000.0 / static_cast<f64>(_Freq) / static_cast<f64>(resolution);
}

i64 Timer::start_span() const {
    if (_Freq == 0)
        assert_throw("Timer", __LINE__, "Timer::start_span", "_Freq");
    // total * 1000 / freq without the product overflowing on long runs.
    i64 ms = (total / _Freq) * 1000 + (total % _Freq) * 1000 / _Freq;
    return ms / resolution;
}
