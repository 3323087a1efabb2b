// Counts the value of a number visual down to an end value: the quick bonus that
// melts while the player thinks.
#pragma once

#include "Engine/Scene/VOEffect.h"

class DataNode;

class CounterEffect : public VOEffect {
public:
    CounterEffect();

    // "step" (1.0 by default: per millisecond), "start_value" and "end_value" (0);
    // nothing for a null node.
    void process_desc(DataNode *desc);

    // The current value goes back to the start value; nobody is told, and the number
    // shows it from the first step on.
    void start() override;
    // Lowers the value by the elapsed time times the step and shows it; ends on the
    // end value. A target that is no number visual is counted for but not shown.
    void update(u32 dt_ms) override;

    i32 get_current() const { return _current; }
    // A saved round puts the counter back where it stood.
    void set_current(i32 value) { _current = value; }
    f32 get_step() const { return _step; }
    i32 get_start_value() const { return _start; }
    i32 get_end_value() const { return _end; }

private:
    void _show(i32 value);

    f32 _step;
    i32 _current;
    i32 _start;
    i32 _end;
};
