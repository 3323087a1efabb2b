// Typed reads of the keys of screen files and GUI settings. A key of another type
// than expected is a fault of the file, not of the program: it is logged and the
// default is used, so a screen still shows what it can.
#pragma once

#include "Core/Base/Types.h"

class DataAttribute;
class DataNode;

class DescKeys {
public:
    // The attribute when the node has it with this type (DataAttribute::typeNumber,
    // typeBool or typeString); null when absent, or, with a warning under
    // `category`, when it has another type.
    static const DataAttribute *find(const DataNode *node, const char *key, u32 type, const char *category);

    static f32 number(const DataNode *node, const char *key, f32 fallback, const char *category);
    // The number truncated toward zero (out-of-range values clamped, NaN 0).
    static i32 integer(const DataNode *node, const char *key, i32 fallback, const char *category);
    static bool boolean(const DataNode *node, const char *key, bool fallback, const char *category);
    // Points into the tree: valid while the tree lives.
    static const char *string(const DataNode *node, const char *key, const char *fallback, const char *category);

    // The keys "r", "g" and "b" of a colour node (each 0 .. 1, 1 when absent; values
    // within 1e-6 of an end, beyond it or not a number snap to the end) as an opaque
    // ARGB colour; white without the node.
    static u32 colour(const DataNode *node, const char *category);

    // Whether the key is there as a number; `out` is set only then.
    static bool has_number(const DataNode *node, const char *key, f32 *out, const char *category);
};
