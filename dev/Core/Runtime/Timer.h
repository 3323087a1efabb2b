// High-resolution stopwatch over the performance counter; a plain value object.
#pragma once

#include "Core/Base/Types.h"

class Timer {
public:
    // Stopped, resolution 1, until start.
    Timer();

    // Resolution divides the milliseconds (1: ms); asserts it is not 0.
    bool start(i64 resolution = 1);
    // False while paused or stopped.
    bool update();
    bool pause();
    bool resume();

    // The last update's span in ms / resolution.
    f64 last_span_ms() const;
    // Running time up to the last update, pauses excluded, ms / resolution.
    i64 start_span() const;

    bool is_paused() const { return paused != 0; }
    bool is_stopped() const { return stopped != 0; }

    // The performance counter (the millisecond clock when there is none).
    static i64 now();
    // Counter ticks per second, read once per process.
    static i64 frequency();

    i64 start_ticks;
    i64 last;
    i64 total;
    i64 span;
    i64 resolution;
    u8 paused;
    u8 stopped;

    static i64 _Freq;

private:
    static void _read_frequency();
    static bool _freq_read;
};
