// The round timer: its description, its displays and the countdown step.
#include "Engine/Scene/AnimatedTimer.h"

#include "Core/Debug/Log.h"
#include "Engine/Scene/Description.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/TimerVisual.h"

namespace {
const char *const Category = "AnimatedTimer";
}

void AnimatedTimer::process_desc(DataNode *node) {
    if (!node) {
        Log::error(Category, "no description node, the timer keeps its %u ms\n", _duration);
        return;
    }
    i32 full_time = description::read_int(node, "full_time", 0, Category);
    // Zero and negative times become 0, which ends the timer at its first step; a plain cast would
    // turn -5 into 4294967291 ms.
    _duration = full_time > 0 ? u32(full_time) : 0;
}

void AnimatedTimer::set_number_visual(NumberVisual *number) { _number.set(number); }

void AnimatedTimer::set_clock_visual(TimerVisual *clock) { _clock.set(clock); }

NumberVisual *AnimatedTimer::number_visual() const {
    VisualObject *v = _number.get();
    return v ? v->as_number_visual() : nullptr;
}

// The unchecked cast relies on set_clock_visual being the only place that fills this reference.
TimerVisual *AnimatedTimer::clock_visual() const { return static_cast<TimerVisual *>(_clock.get()); }

u32 AnimatedTimer::clock_frame(u32 elapsed_ms) const {
    TimerVisual *clock = clock_visual();
    // A clock without frames has no last frame to run to: it stays on frame 0.
    u32 last = clock && clock->get_frame_count() ? clock->get_frame_count() - 1 : 0;
    // Also catches a duration of 0, so the division below never divides by zero.
    if (elapsed_ms >= _duration)
        return last;
    // Multiplied in 64 bits, since the product can pass 32. With 11 frames and 10000 ms, 2500 ms
    // gives 2500 * 10 / 10000 = frame 2; rounding down keeps the last frame for the end.
    return u32(u64(elapsed_ms) * last / _duration);
}

u32 AnimatedTimer::remaining_tenths(u32 elapsed_ms) const {
    // Rounded down: with 9950 ms left the number is 99, and it already reads 0 during the last 99
    // ms.
    return elapsed_ms >= _duration ? 0 : (_duration - elapsed_ms) / 100;
}

void AnimatedTimer::start() {
    Timed::start();
    if (TimerVisual *clock = clock_visual())
        clock->set_frame(0);
    if (NumberVisual *number = number_visual())
        number->set_value(i32(_duration / 100));
}

void AnimatedTimer::update(u32 dt_ms) {
    if (!_running || _paused || _finished)
        return;
    _elapsed += dt_ms;
    if (TimerVisual *clock = clock_visual())
        clock->set_frame(clock_frame(_elapsed));
    if (NumberVisual *number = number_visual())
        number->set_value(i32(remaining_tenths(_elapsed)));
    // Comes last, so a handler that restarts the timer does not have its fresh displays
    // overwritten by this step.
    if (_elapsed >= _duration)
        finish();
}
