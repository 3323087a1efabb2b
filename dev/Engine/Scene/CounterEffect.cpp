// The counter: its description and the counting step.
#include "Engine/Scene/CounterEffect.h"

#include "Engine/Scene/Description.h"
#include "Engine/Scene/NumberVisual.h"

namespace {
const char *const Category = "CounterEffect";
}

CounterEffect::CounterEffect() : _step(0.0f), _current(0), _start(0), _end(0) {}

void CounterEffect::process_desc(DataNode *desc) {
    if (!desc)
        return;
    _step = description::read_float(desc, "step", 1.0f, Category);
    _start = description::read_int(desc, "start_value", 0, Category);
    _end = description::read_int(desc, "end_value", 0, Category);
}

void CounterEffect::start() {
    Timed::start();
    _current = _start;
}

void CounterEffect::_show(i32 value) {
    VisualObject *t = target();
    if (NumberVisual *number = t ? t->as_number_visual() : nullptr)
        number->set_value(value);
}

void CounterEffect::update(u32 dt_ms) {
    if (!_running || _paused || _finished)
        return;
    // The step's share of the tick is a 32-bit float like the step itself: 10 ms at
    // 0.1 is exactly one point, where a wider product would lie a hair above it and
    // the truncation would take a second point.
    const f32 taken = f32(dt_ms) * _step;
    f64 next = f64(_current) - f64(taken);
    // Kept within the value's range (a step that is not a number leaves it as it is).
    if (next != next)
        next = f64(_current);
    else if (next < -2147483648.0)
        next = -2147483648.0;
    else if (next > 2147483647.0)
        next = 2147483647.0;
    _current = i32(next);
    _show(_current);
    if (_current <= _end) {
        _current = _end;
        _show(_end);
        finish();
    }
}
