// 4 x 4 matrix stored row by row, acting on column vectors (v' = M v).
#pragma once

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"

#include <cmath>

// Holds a 4 x 4 transform and the few operations on it: building an orthographic projection,
// multiplying, transposing and comparing. New matrices start as identity, so a builder sets only
// the entries that differ. The operators and transposed return fresh matrices and leave their
// operands unchanged.
template <class T> class Matrix4 {
public:
    T m[16];

    Matrix4() { set_identity(); }

    static Matrix4 Identity() { return Matrix4(); }

    // Orthographic projection of a w x h screen centred on the origin, depth
    // mapped from the near plane (0) to the far plane (1).
    static Matrix4 OrthoProjection(T w, T h, T np, T fp) {
        // Written as a negated comparison so that NaN is refused as well as a width near zero.
        if (!(std::fabs(w) > T(1e-6)))
            assert_throw("dev/Core/Matrix4", __LINE__, assert_function_name(__PRETTY_FUNCTION__),
                         "Mathf::abs(w) > Mathf::Epsilon");
        if (!(std::fabs(h) > T(1e-6)))
            assert_throw("dev/Core/Matrix4", __LINE__, assert_function_name(__PRETTY_FUNCTION__),
                         "Mathf::abs(h) > Mathf::Epsilon");
        if (!(std::fabs(fp - np) > T(1e-6)))
            assert_throw("dev/Core/Matrix4", __LINE__, assert_function_name(__PRETTY_FUNCTION__),
                         "Mathf::abs(fp-np) > Mathf::Epsilon");
        Matrix4 out;
        // For w = 800, x = 400 maps to 1 and x = -400 to -1.
        out(0, 0) = T(2) / w;
        out(1, 1) = T(2) / h;
        out(2, 2) = T(1) / (fp - np);
        // With np = 1 and fp = 101, depth 1 gives 0.01 - 0.01 = 0 and depth 101 gives 1.
        out(2, 3) = -np / (fp - np);
        return out;
    }

    void set_identity() {
        // Multiples of 5 are the diagonal: 0, 5, 10 and 15.
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? T(1) : T(0);
    }

    T &operator()(int row, int col) { return m[row * 4 + col]; }
    const T &operator()(int row, int col) const { return m[row * 4 + col]; }

    // On column vectors the right-hand factor b acts first, so the order of factors matters.
    Matrix4 operator*(const Matrix4 &b) const {
        Matrix4 out;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out.m[r * 4 + c] = m[r * 4 + 0] * b.m[0 * 4 + c] + m[r * 4 + 1] * b.m[1 * 4 + c] +
                                   m[r * 4 + 2] * b.m[2 * 4 + c] + m[r * 4 + 3] * b.m[3 * 4 + c];
        return out;
    }

    Matrix4 transposed() const {
        Matrix4 out;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out.m[c * 4 + r] = m[r * 4 + c];
        return out;
    }

    // Exact comparison without tolerance: rounding differences count as unequal, and a matrix
    // holding NaN is unequal even to itself.
    bool operator==(const Matrix4 &b) const {
        for (int i = 0; i < 16; ++i)
            if (m[i] != b.m[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix4 &b) const { return !(*this == b); }
};
