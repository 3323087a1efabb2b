// 4 x 4 matrix stored row by row, acting on column vectors (v' = M v).
#pragma once

#include "Core/Types.h"

template <class T> class Matrix4 {
public:
    T m[16];

    Matrix4() { set_identity(); }

    static Matrix4 Identity() { return Matrix4(); }

    void set_identity() {
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? T(1) : T(0);
    }

    T &operator()(int row, int col) { return m[row * 4 + col]; }
    const T &operator()(int row, int col) const { return m[row * 4 + col]; }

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

    bool operator==(const Matrix4 &b) const {
        for (int i = 0; i < 16; ++i)
            if (m[i] != b.m[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix4 &b) const { return !(*this == b); }
};
