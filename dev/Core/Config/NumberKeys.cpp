// NumberKeys: the ranged reads of number keys.
#include "Core/Config/NumberKeys.h"

#include "Core/Base/Convert.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Text/AString.h"

#include <cmath>

namespace {

// The key's number in *v; false when absent, silently, and when of another type or
// NaN, with a warning.
bool read_number(const DataNode *node, const char *key, const char *category, f32 *v) {
    const DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (!a)
        return false;
    *v = a->is_number() ? f32(*a) : 0.0f;
    // NaN is the one value that differs from itself. A failed read may already have overwritten
    // *v, so callers return their own fallback and not v.
    if (!a->is_number() || *v != *v) {
        Log::warning(category, "\"%s\" of the %s is not a number, ignored\n", key, node->name());
        return false;
    }
    return true;
}

} // namespace

i32 NumberKeys::integer(const DataNode *node, const char *key, i32 fallback, i32 lo, i32 hi, const char *category) {
    f32 v = 0.0f;
    if (!read_number(node, key, category, &v))
        return fallback;
    // The range is tested after the fraction is dropped: with hi 10, a key of 10.9 becomes 10 and
    // is taken without a warning.
    const i32 whole = clamp_to_i32(v);
    if (whole >= lo && whole <= hi)
        return whole;
    const i32 taken = whole < lo ? lo : hi;
    Log::warning(category, "\"%s\" of the %s is %g, outside %d to %d: %d taken\n", key, node->name(), double(v), lo,
                 hi, taken);
    return taken;
}

f32 NumberKeys::number(const DataNode *node, const char *key, f32 fallback, f32 lo, f32 hi, const char *category) {
    f32 v = 0.0f;
    if (!read_number(node, key, category, &v))
        return fallback;
    // Infinities fail this test and go to the end on their side; NaN never gets here, as
    // read_number refuses it.
    if (v >= lo && v <= hi)
        return v;
    const f32 taken = v < lo ? lo : hi;
    Log::warning(category, "\"%s\" of the %s is %g, outside %g to %g: %g taken\n", key, node->name(), double(v),
                 double(lo), double(hi), double(taken));
    return taken;
}

// A null node counts as a missing key. *out is written only on success and *why only on failure.
bool NumberKeys::whole(const DataNode *node, const char *key, f32 lo, f32 hi, f32 *out, AString *why) {
    const DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (!a) {
        why->format("\"%s\" of \"%s\" is missing", key, node ? node->name() : "");
        return false;
    }
    if (!a->is_number()) {
        why->format("\"%s\" of \"%s\" is not a number", key, node->name());
        return false;
    }
    const f32 v = f32(*a);
    // An infinity equals its own floor, so it needs the separate finite test. With a range of 1 to
    // 8, 3.5 fails against its floor 3, and 9 fails on hi.
    if (!std::isfinite(v) || v != std::floor(v) || v < lo || v > hi) {
        why->format("\"%s\" of \"%s\" is %g, not a whole number from %g to %g", key, node->name(), double(v),
                    double(lo), double(hi));
        return false;
    }
    *out = v;
    return true;
}
