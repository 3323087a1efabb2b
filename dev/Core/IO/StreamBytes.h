// Byte-order helpers shared by the stream implementations: values are put
// together and taken apart byte by byte, so host order never matters.
#pragma once

#include "Core/Base/Types.h"

#include <cstring>

namespace stream_bytes {

inline u32 le16(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8; }
inline u32 be16(const u8 *p) { return u32(p[1]) | u32(p[0]) << 8; }
inline u32 le32(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
inline u32 be32(const u8 *p) { return u32(p[3]) | u32(p[2]) << 8 | u32(p[1]) << 16 | u32(p[0]) << 24; }

inline void put_le16(u8 *p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
inline void put_be16(u8 *p, u16 v) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}
inline void put_le32(u8 *p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}
inline void put_be32(u8 *p, u32 v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

inline f32 to_float(u32 bits) {
    f32 value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}
inline u32 float_bits(f32 value) {
    u32 bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The C name of a value an input stream reads, by its InStream::ValueKind, for the
// warnings of a read past the end.
inline const char *value_kind_name(int kind) {
    static const char *const names[] = {"int8_t", "uint8_t", "int16_t", "uint16_t", "int32_t", "uint32_t", "float"};
    return kind >= 0 && kind < int(sizeof(names) / sizeof(names[0])) ? names[kind] : "value";
}

// One text line from the remaining bytes at `at` into dst (max_len >= 1, NUL
// included). Returns how many bytes it used.
inline u32 read_line(const u8 *at, u32 remaining, u32 max_len, char *dst) {
    u32 used = 0;
    u32 stored = 0;
    if (max_len > 1 && remaining > 0) {
        for (;;) {
            u8 c = at[used++];
            if (used == remaining) {
                // The stream's last byte is part of the text, line end or not.
                dst[stored++] = char(c);
                break;
            }
            if (c == 13 || c == 10) {
                // A second CR or LF belongs to the same line end; any other byte
                // starts the next line, also when it is the last one.
                if (at[used] == 13 || at[used] == 10)
                    ++used;
                break;
            }
            dst[stored++] = char(c);
            if (stored == max_len - 1)
                break;
        }
    }
    dst[stored] = 0;
    return used;
}

} // namespace stream_bytes
