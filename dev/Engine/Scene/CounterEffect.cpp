// The counter: its description and the counting step.
#include "Engine/Scene/CounterEffect.h"

#include "Engine/Scene/Description.h"
#include "Engine/Scene/NumberVisual.h"

#include <cstdint>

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
    // The step's share of the tick and the difference are 32-bit floats like the
    // step itself: 10 ms at 0.1 is exactly one point, and 100 ms at 0.3 (30.0000019)
    // leaves a whole 30 points taken, where wider arithmetic would lie a hair below
    // and the truncation would take one point more.
    const f32 taken = f32(dt_ms) * _step;
    const f32 next = f32(_current) - taken;
    // Kept within the value's range; a step that is not a number leaves it as it is.
    if (next < -2147483648.0f)
        _current = INT32_MIN;
    else if (next >= 2147483648.0f)
        _current = INT32_MAX;
    else if (next == next)
        _current = i32(next);
    _show(_current);
    if (_current <= _end) {
        _current = _end;
        _show(_end);
        finish();
    }
}
