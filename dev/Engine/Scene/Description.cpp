// Description keys: the typed reads with their defaults.
#include "Engine/Scene/Description.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"

namespace description {
namespace {

// The lookup behind all the reads here. Null stands for a null node, a missing key or a wrong
// type, and only the last is warned about, so callers need a single test for their default.
DataAttribute *typed(const DataNode *node, const char *key, u32 type, const char *category) {
    DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (!a || a->type() == type)
        return a;
    // A mismatch implies that an attribute was found, so the node is not null here.
    Log::warning(category, "\"%s\" of \"%s\" is not a %s, using the default\n", key, node->name(),
                 type == DataAttribute::typeString ? "text" : "number");
    return nullptr;
}

} // namespace

i32 read_int(const DataNode *node, const char *key, i32 fallback, const char *category) {
    DataAttribute *a = typed(node, key, DataAttribute::typeNumber, category);
    // The fallback is returned exactly as given.
    return a ? static_cast<int>(*a) : fallback;
}

f32 read_float(const DataNode *node, const char *key, f32 fallback, const char *category) {
    DataAttribute *a = typed(node, key, DataAttribute::typeNumber, category);
    return a ? static_cast<float>(*a) : fallback;
}

const char *read_text(const DataNode *node, const char *key, const char *fallback, const char *category) {
    DataAttribute *a = typed(node, key, DataAttribute::typeString, category);
    // An empty text under the key is returned as it is and does not bring in the fallback.
    return a ? static_cast<const char *>(*a) : fallback;
}

bool has_text(const DataNode *node, const char *key, const char *category) {
    // True for an empty text as well, since only presence and type count.
    return typed(node, key, DataAttribute::typeString, category) != nullptr;
}

} // namespace description
