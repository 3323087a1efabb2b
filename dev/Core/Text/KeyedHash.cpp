// SipHash-2-4, and the process's key for it.
#include "Core/Text/KeyedHash.h"

#include "Win32/Process.h"
#include "Win32/SysTime.h"

#include <cstring>

namespace {

inline u64 rotl(u64 x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    u64 v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void take(u64 m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

inline u64 word(const u8 *p) {
    u64 w = 0;
    for (int i = 7; i >= 0; --i)
        w = w << 8 | p[i];
    return w;
}

// From the system's random source; where it gives nothing, what differs from one
// start to the next all the same: the clocks and the addresses the program and its
// stack were loaded at.
HashKey drawn_key() {
    HashKey key = {0, 0};
    if (platform_random_bytes(&key, sizeof(key)))
        return key;
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    const u64 seen[] = {u64(now.QuadPart), platform_cycle_count(), u64(reinterpret_cast<uintptr_t>(&key)),
                        u64(reinterpret_cast<uintptr_t>(&drawn_key)), u64(timeGetTime())};
    const HashKey fixed = {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    key.k0 = sip_hash(fixed, seen, sizeof(seen));
    key.k1 = sip_hash(HashKey{key.k0, ~fixed.k1}, seen, sizeof(seen));
    return key;
}

} // namespace

u64 sip_hash(const HashKey &key, const void *data, u32 length) {
    const u8 *in = static_cast<const u8 *>(data);
    SipState s = {key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
                  key.k1 ^ 0x7465646279746573ull};
    const u32 whole = length & ~7u;
    for (u32 at = 0; at < whole; at += 8)
        s.take(word(in + at));
    // The last bytes, and the length's low byte on top.
    u64 last = u64(length & 0xFF) << 56;
    for (u32 i = length - whole; i > 0; --i)
        last |= u64(in[whole + i - 1]) << (8 * (i - 1));
    s.take(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

u64 keyed_hash(const void *data, u32 length) {
    if (keyed_hash_hook_key)
        if (const HashKey *key = keyed_hash_hook_key())
            return sip_hash(*key, data, length);
    static const HashKey key = drawn_key();
    return sip_hash(key, data, length);
}
