// The tests' side of the keyed hash's hook: the key a TestHashKey set, if any; and
// names chosen to crowd a table.
#include "Core/TestHashKey.h"

#include "Core/Text/Hash.h"
#include "SettingsShapes.h"

namespace {

const HashKey *g_key = nullptr;

} // namespace

const HashKey *keyed_hash_hook_key() { return g_key; }

const HashKey TestHashKey::Tables = {0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};

TestHashKey::TestHashKey(const HashKey &key) : _key(key), _before(g_key) { g_key = &_key; }

TestHashKey::~TestHashKey() { g_key = _before; }

std::vector<NamesToCrowd> names_to_crowd(u32 count, u32 mask, u32 below) {
    static const HashKey other_run = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull};
    const auto any = [](const void *, u32) { return 0u; };
    const auto lookup2 = [](const void *name, u32 length) { return hash_bytes(name, length); };
    const auto other_runs = [](const void *name, u32 length) { return u32(sip_hash(other_run, name, length)); };
    return {
        {"ordinary names", settings_shapes::alike_names(count, any, 0, 1)},
        {"names alike by lookup2", settings_shapes::alike_names(count, lookup2, mask, below)},
        {"names alike by another run's key", settings_shapes::alike_names(count, other_runs, mask, below)},
    };
}
