// DescKeys: type-checked attribute reads with defaults.
#include "Engine/Gui/gui_DescKeys.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"

// Reads typed attributes of a configuration node and puts the caller's fallback in place of what
// cannot be used. The typed readers all go through find, which turns a null node, an absent key
// and a wrong type into the same null, so each has one failure case to handle; only the wrong type
// is logged. The colour reader builds on the number reader, so a mistyped channel gets its default
// too.
const DataAttribute *DescKeys::find(const DataNode *node, const char *key, u32 type, const char *category) {
    const DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (!a)
        return nullptr;
    if (a->type() != type) {
        Log::warning(category, "key \"%s\" of \"%s\" is a %s, not a %s: ignored\n", key, node->name(),
                     DataAttribute::type_name(a->type()), DataAttribute::type_name(type));
        return nullptr;
    }
    return a;
}

f32 DescKeys::number(const DataNode *node, const char *key, f32 fallback, const char *category) {
    const DataAttribute *a = find(node, key, DataAttribute::typeNumber, category);
    return a ? f32(*a) : fallback;
}

i32 DescKeys::integer(const DataNode *node, const char *key, i32 fallback, const char *category) {
    const DataAttribute *a = find(node, key, DataAttribute::typeNumber, category);
    return a ? int(*a) : fallback;
}

bool DescKeys::boolean(const DataNode *node, const char *key, bool fallback, const char *category) {
    const DataAttribute *a = find(node, key, DataAttribute::typeBool, category);
    return a ? bool(*a) : fallback;
}

const char *DescKeys::string(const DataNode *node, const char *key, const char *fallback, const char *category) {
    const DataAttribute *a = find(node, key, DataAttribute::typeString, category);
    // A null text from the attribute also gives the fallback, so the result is null only when the
    // fallback is.
    const char *text = a ? static_cast<const char *>(*a) : nullptr;
    return text ? text : fallback;
}

bool DescKeys::has_number(const DataNode *node, const char *key, f32 *out, const char *category) {
    const DataAttribute *a = find(node, key, DataAttribute::typeNumber, category);
    if (!a)
        return false;
    *out = f32(*a);
    return true;
}

u32 DescKeys::colour(const DataNode *node, const char *category) {
    if (!node)
        return 0xFFFFFFFFu;
    auto channel = [node, category](const char *key) {
        const f32 v = number(node, key, 1.0f, category);
        // The negated test also catches NaN, which must not reach the cast to u32. A value of 0.5
        // gives 127.5, cut to 127.
        const f32 unit = !(v >= 1e-6f) ? 0.0f : v > 1.0f - 1e-6f ? 1.0f : v;
        return u32(unit * 255.0f);
    };
    return 0xFF000000u | channel("r") << 16 | channel("g") << 8 | channel("b");
}
