// Arithmetic shared by the joystick-class devices: axis positions on their normalised
// scales and back, the changes that movement events carry, and hat directions.
#pragma once

#include "Core/Base/Types.h"
#include "DInput/dinput.h"

namespace gamepad_axes {

// What every device asks DirectInput for on each axis: -Range..+Range.
enum : i32 { Range = 10000 };

// An axis that reports an empty range (or could not be read) would divide by zero:
// it is taken with the range that was asked for.
inline void keep_range(LONG min, LONG max, i32 *out_min, i32 *out_max) {
    if (min == max) {
        min = -Range;
        max = Range;
    }
    *out_min = min;
    *out_max = max;
}

// Before the device is read every axis has the range asked for and rests at 0.
inline void reset_axes(i32 *min, i32 *max, float *prev_raw, u32 count) {
    for (u32 k = 0; k < count; ++k) {
        min[k] = -Range;
        max[k] = Range;
        prev_raw[k] = 0.0f;
    }
}

// Entries 0, 1, 2... in their own order.
const u32 Identity[6] = {0, 1, 2, 3, 4, 5};

// A button is held while the high bit of its state byte is set.
inline bool is_down(u32 value) { return (value & 0x80) != 0; }
inline void held_buttons(const BYTE *state, bool *held, u32 count) {
    for (u32 i = 0; i < count; ++i)
        held[i] = is_down(state[i]);
}

inline double span(i32 min, i32 max) { return double(max) - double(min); }

// -1 at min, +1 at max.
inline float centred(LONG raw, i32 min, i32 max) {
    return float((double(raw) - min) * 2.0 / span(min, max) - 1.0);
}
inline float raw_of_centred(float position, i32 min, i32 max) {
    return float(min + (double(position) + 1.0) * span(min, max) / 2.0);
}

// 1 at min, 0 at max.
inline float falling(LONG raw, i32 min, i32 max) { return float(1.0 - (double(raw) - min) / span(min, max)); }
inline float raw_of_falling(float position, i32 min, i32 max) {
    return float(min + (1.0 - double(position)) * span(min, max));
}

// +1 at min, -1 at max.
inline float falling_centred(LONG raw, i32 min, i32 max) {
    return float(1.0 - (double(raw) - min) * 2.0 / span(min, max));
}
inline float raw_of_falling_centred(float position, i32 min, i32 max) {
    return float(min + (1.0 - double(position)) * span(min, max) / 2.0);
}

// The raw change from `previous` to `value` as a fraction of the range.
inline float change(LONG value, float previous, i32 min, i32 max) {
    return float((double(value) - double(previous)) / span(min, max));
}

enum : u32 { Up = 0, Right = 1, Down = 2, Left = 3 };

// A hat value is an angle in hundredths of a degree, clockwise from north; low 16 bits
// 0xFFFF mean centred. A diagonal sets two directions.
inline void pov_flags(u32 value, bool flags[4]) {
    if ((value & 0xFFFFu) == 0xFFFFu) {
        flags[Up] = flags[Right] = flags[Down] = flags[Left] = false;
        return;
    }
    flags[Up] = value < 9000 || value > 27000;
    flags[Right] = value > 0 && value < 18000;
    flags[Down] = value > 9000 && value < 27000;
    flags[Left] = value > 18000;
}

// Milliseconds between two DirectInput time stamps.
inline int elapsed(u32 time, u32 last) { return int(u32(time - last)); }

} // namespace gamepad_axes
