// The hash by which a table of names that a file chooses places them: SipHash-2-4
// under a key drawn at random once per process, so that no file can pick names that
// share one run of slots. It is no name's identity (hash_string is): it changes from
// run to run and is never stored.
#pragma once

#include "Core/Base/Types.h"

struct HashKey {
    u64 k0;
    u64 k1;
};

// SipHash-2-4 of `length` bytes under `key`.
u64 sip_hash(const HashKey &key, const void *data, u32 length);

// sip_hash under this process's key: the system's random bytes, drawn at the first
// hash; where the system gives none, its clocks and where the program was loaded.
u64 keyed_hash(const void *data, u32 length);

// Defined only by tests, which the game never links: the key keyed_hash takes
// instead of the process's while it answers one (null: the process's).
const HashKey *keyed_hash_hook_key() __attribute__((weak));
