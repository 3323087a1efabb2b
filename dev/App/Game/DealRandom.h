// The deal's random numbers: the classic C-library linear congruential generator
// (multiplier 214013, increment 2531011, bits 16 to 30 of the state), written out
// here so that one seed deals the same cards on every machine and every build.
#pragma once

#include "Core/Base/Types.h"

class DealRandom {
public:
    enum : u32 { Max = 32767 };

    explicit DealRandom(u32 seed = 1) : _state(seed) {}

    void seed(u32 seed) { _state = seed; }
    // 0 to Max.
    u32 next() {
        _state = _state * 214013u + 2531011u;
        return (_state >> 16) & Max;
    }

private:
    u32 _state;
};
