// Number conversions that C++ leaves undefined for some values, defined for all.
#pragma once

#include "Core/Base/Types.h"

// Truncated toward zero; beyond the range of i32 clamped to its ends, NaN as 0.
inline i32 clamp_to_i32(f64 value) {
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return i32(value);
}

// A 64-bit result brought back to i32, clamped to its ends: sums and products of
// points, goals and other numbers that come from files saturate rather than wrap.
inline i32 saturate_i32(i64 value) {
    if (value > 2147483647)
        return 2147483647;
    if (value < -2147483647 - 1)
        return -2147483647 - 1;
    return i32(value);
}
