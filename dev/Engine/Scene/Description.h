// Typed reads of the keys of a description node (visual objects, effects, the
// timer): a missing key gives the default, and so does a key of another type, with a
// warning, so that a mistyped theme file cannot stop the program.
#pragma once

#include "Core/Base/Types.h"

class DataNode;

namespace description {

// A number key as a whole number, truncated toward zero (clamped to the i32 range).
i32 read_int(const DataNode *node, const char *key, i32 fallback, const char *category);
f32 read_float(const DataNode *node, const char *key, f32 fallback, const char *category);
// A text key; the text lives as long as the node's tree.
const char *read_text(const DataNode *node, const char *key, const char *fallback, const char *category);
// Whether the node holds a text under the key (a key of another type is warned about).
bool has_text(const DataNode *node, const char *key, const char *category);

} // namespace description
