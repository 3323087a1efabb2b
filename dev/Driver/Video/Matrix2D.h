// 3 x 3 matrix of 2D transforms, stored row by row and acting on column vectors
// (x, y, 1): the translation is the third column; a product applies its right-hand
// factor first.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"

#include <cmath>

template <class T> class Matrix2D {
public:
    T m[9];

    Matrix2D() { set_identity(); }
    Matrix2D(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8) {
        m[0] = m0, m[1] = m1, m[2] = m2, m[3] = m3, m[4] = m4, m[5] = m5, m[6] = m6, m[7] = m7, m[8] = m8;
    }

    static Matrix2D Identity() { return Matrix2D(); }
    static Matrix2D Translation(T x, T y) { return Matrix2D(1, 0, x, 0, 1, y, 0, 0, 1); }
    static Matrix2D Scale(T sx, T sy) { return Matrix2D(sx, 0, 0, 0, sy, 0, 0, 0, 1); }
    // A positive angle (radians) turns the x axis towards +y: clockwise on a y-down screen.
    static Matrix2D Rotation(T angle) {
        T c = T(std::cos(angle)), s = T(std::sin(angle));
        return Matrix2D(c, -s, 0, s, c, 0, 0, 0, 1);
    }

    void set_identity() {
        for (int i = 0; i < 9; ++i)
            m[i] = (i % 4 == 0) ? T(1) : T(0);
    }

    T &operator()(int row, int col) { return m[row * 3 + col]; }
    const T &operator()(int row, int col) const { return m[row * 3 + col]; }

    Matrix2D operator*(const Matrix2D &b) const {
        Matrix2D out;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.m[r * 3 + c] = m[r * 3 + 0] * b.m[0 * 3 + c] + m[r * 3 + 1] * b.m[1 * 3 + c] +
                                   m[r * 3 + 2] * b.m[2 * 3 + c];
        return out;
    }

    // The point (x, y) through the affine part (the third row is taken as (0, 0, 1)).
    void transform(T x, T y, T *out_x, T *out_y) const {
        *out_x = m[0] * x + m[1] * y + m[2];
        *out_y = m[3] * x + m[4] * y + m[5];
    }

    T determinant() const {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }

    Matrix2D &operator/=(T value) {
        ASSERT_AS("Matrix2D", 70, std::fabs(value) > T(0), "Mathf::abs( val ) > 0.0f");
        for (int i = 0; i < 9; ++i)
            m[i] /= value;
        return *this;
    }

    // The general 3 x 3 inverse; a (nearly) singular matrix is a broken precondition.
    Matrix2D inverse() const {
        T det = determinant();
        ASSERT_AS("Matrix2D", 79, std::fabs(det) > T(1e-6), "Math<T>::abs(determinant) > Math<T>::Epsilon");
        Matrix2D adj(m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                     m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                     m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]);
        adj /= det;
        return adj;
    }

    bool operator==(const Matrix2D &b) const {
        for (int i = 0; i < 9; ++i)
            if (m[i] != b.m[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix2D &b) const { return !(*this == b); }
};
