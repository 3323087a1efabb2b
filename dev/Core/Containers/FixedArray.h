// Bounds-checked block of a fixed number of elements, sized as a whole.
#pragma once

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"

template <class T> class FixedArray {
public:
    FixedArray() : _elems(nullptr), _elem_count(0) {}
    explicit FixedArray(u32 count) : _elems(nullptr), _elem_count(0) { resize(count); }
    FixedArray(const FixedArray &other) : _elems(nullptr), _elem_count(0) { *this = other; }
    FixedArray &operator=(const FixedArray &other) {
        if (this != &other && resize(other._elem_count))
            for (u32 i = 0; i < _elem_count; ++i)
                _elems[i] = other._elems[i];
        return *this;
    }
    ~FixedArray() { delete[] _elems; }

    // Drops the old block and takes a new one of `count` value-initialised
    // elements. False (and empty) when the block cannot be had.
    bool resize(u32 count) {
        delete[] _elems;
        _elems = nullptr;
        _elem_count = 0;
        if (count == 0)
            return true;
        _elems = new T[count]();
        if (!_elems)
            return false;
        _elem_count = count;
        return true;
    }

    T &operator[](u32 index) {
        ASSERT_AT("FixedArray", 123, index < _elem_count);
        return _elems[index];
    }
    const T &operator[](u32 index) const {
        ASSERT_AT("FixedArray", 123, index < _elem_count);
        return _elems[index];
    }

    u32 count() const { return _elem_count; }
    T *data() { return _elems; }
    const T *data() const { return _elems; }
    T *begin() { return _elems; }
    T *end() { return _elems + _elem_count; }
    const T *begin() const { return _elems; }
    const T *end() const { return _elems + _elem_count; }

private:
    T *_elems;
    u32 _elem_count;
};
