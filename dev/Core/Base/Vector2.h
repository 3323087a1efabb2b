// Two-component vector of the 2D layers: sizes, points and polygon vertices.
#pragma once

#include "Core/Base/Assert.h"

#include <cmath>

// A pair of components with checked in-place division and exact comparison.
template <class T> struct Vector2 {
    T x, y;

    Vector2() : x(T(0)), y(T(0)) {}
    Vector2(T x_, T y_) : x(x_), y(y_) {}

    Vector2 &operator/=(T a) {
        // Negated so that NaN fails as zero does, before either component changes.
        if (!(std::fabs(a) > T(0)))
            assert_throw("Vector2", __LINE__, assert_function_name(__PRETTY_FUNCTION__), "Mathf::abs( a ) > 0.0f");
        x /= a;
        y /= a;
        return *this;
    }
    // Exact, so a NaN component makes a vector unequal to itself.
    bool operator==(const Vector2 &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2 &o) const { return !(*this == o); }
};
