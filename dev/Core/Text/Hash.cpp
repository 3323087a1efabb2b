// The 32-bit name hash: lookup2 (1996) with signed bytes below the top of each word.
#include "Core/Text/Hash.h"

#include <cstring>

namespace {

const u32 Golden = 0x9e3779b9u;

inline void mix(u32 &a, u32 &b, u32 &c) {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

// A byte sign-extended and shifted; at a shift of 24 the extension falls off.
inline u32 sbyte(u8 byte, int shift) { return static_cast<u32>(static_cast<i32>(static_cast<i8>(byte))) << shift; }

// Four bytes little-endian, the three lower ones sign-extended: a set top bit at
// 7 + s stands for 0x100 << s too many, which is that bit shifted up by one.
inline u32 word(const u8 *k) {
    u32 raw;
    memcpy(&raw, k, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    raw = __builtin_bswap32(raw);
#endif
    return raw - ((raw & 0x00808080u) << 1);
}

} // namespace

u32 hash_bytes(const void *data, u32 length) {
    const u8 *k = static_cast<const u8 *>(data);
    u32 a = Golden, b = Golden, c = 0;
    u32 left = length;
    while (left >= 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix(a, b, c);
        k += 12;
        left -= 12;
    }
    c += length;
    // The low byte of c holds the length, so the tail's c bytes start at 8.
    switch (left) {
    case 11: c += sbyte(k[10], 24); [[fallthrough]];
    case 10: c += sbyte(k[9], 16); [[fallthrough]];
    case 9: c += sbyte(k[8], 8); [[fallthrough]];
    case 8: b += sbyte(k[7], 24); [[fallthrough]];
    case 7: b += sbyte(k[6], 16); [[fallthrough]];
    case 6: b += sbyte(k[5], 8); [[fallthrough]];
    case 5: b += sbyte(k[4], 0); [[fallthrough]];
    case 4: a += sbyte(k[3], 24); [[fallthrough]];
    case 3: a += sbyte(k[2], 16); [[fallthrough]];
    case 2: a += sbyte(k[1], 8); [[fallthrough]];
    case 1: a += sbyte(k[0], 0); break;
    default: break;
    }
    mix(a, b, c);
    return c;
}

u32 hash_string(const char *text) {
    if (!text)
        return hash_bytes("", 0);
    return hash_bytes(text, static_cast<u32>(strlen(text)));
}
