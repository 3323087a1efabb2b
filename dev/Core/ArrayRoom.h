// Growth ahead for arrays that may become large: Array grows by eight elements at
// a time, so a long run of appends would copy the block over and over.
#pragma once

#include "Core/Array.h"

// Before an append: a full array of 64 or more elements gets half as much again.
template <class T> inline void array_make_room(Array<T> &array, u32 more = 1) {
    u32 n = array.count();
    if (n + more > array.capacity() && n + more > 64)
        array.reserve(n + more + (n + more) / 2);
}
