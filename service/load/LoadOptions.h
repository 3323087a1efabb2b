// What the programs that load the service share of their command lines.
#pragma once

#include <cstdlib>

namespace load_options {

// `text` as a whole decimal number from `min` to `max`; false, leaving `out`, otherwise.
inline bool parse_int(const char *text, int min, int max, int *out) {
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < min || v > max)
        return false;
    *out = int(v);
    return true;
}

} // namespace load_options
