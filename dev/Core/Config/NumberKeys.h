// Numbers read from configuration files, held to the range their use needs. A file
// is outside input: a value beyond what its use can take is the file's fault, so it
// is logged and brought to the nearer end of the range (or, for readers that take a
// file whole or not at all, refused), and nothing computed from it can overflow.
#pragma once

#include "Core/Base/Types.h"

class AString;
class DataNode;

class NumberKeys {
public:
    // The key as a whole number (truncated toward zero) within [lo, hi]. Absent: the
    // fallback, silently. Of another type, or NaN: the fallback, with a warning under
    // `category`. Beyond the range: the nearer end, with a warning.
    static i32 integer(const DataNode *node, const char *key, i32 fallback, i32 lo, i32 hi, const char *category);
    // The same for a number that may have a fraction.
    static f32 number(const DataNode *node, const char *key, f32 fallback, f32 lo, f32 hi, const char *category);

    // For readers that refuse a file whole: the key must be there, a whole number
    // within [lo, hi]; false with the reason in `why` otherwise.
    static bool whole(const DataNode *node, const char *key, f32 lo, f32 hi, f32 *out, AString *why);
};
