// The tests' side of the keyed hash's hook: the key a TestHashKey set, if any.
#include "Core/TestHashKey.h"

namespace {

const HashKey *g_key = nullptr;

} // namespace

const HashKey *keyed_hash_hook_key() { return g_key; }

TestHashKey::TestHashKey(const HashKey &key) : _key(key), _before(g_key) { g_key = &_key; }

TestHashKey::~TestHashKey() { g_key = _before; }
