// Growth ahead for arrays that may become large: Array and DynArray grow by eight
// elements at a time, so a long run of appends would copy the block over and over.
#pragma once

#include "Core/Containers/Array.h"

// Before an append to an Array or a DynArray: a full array of 64 or more elements
// gets half as much again.
template <class A> inline void array_make_room(A &array, u32 more = 1) {
    u32 n = array.count();
    if (n + more > array.capacity() && n + more > 64)
        array.reserve(n + more + (n + more) / 2);
}

// An append with room made ahead; false when the element could not be added.
template <class T> inline bool array_append_grown(Array<T> &array, const T &element) {
    u32 before = array.count();
    array_make_room(array);
    array.append(element);
    return array.count() != before;
}
