// The typed reads and writes of every stream, made once from the bytes of a value:
// little- or big-endian, byte by byte, whatever the host's order.
#include "Core/IO/Stream.h"

#include "Core/IO/StreamBytes.h"

using namespace stream_bytes;

// Turns stream bytes into typed values and back. A read asks _take for the value's bytes, which
// also moves the cursor, and answers 0 when it gets null, so a 0 alone does not tell a short read
// from a stored zero. A write lays its bytes out in a local array and passes them to _put, which a
// stream may override.
i32 InStream::read_int8() {
    const u8 *p = _take(1, ValueInt8);
    return p ? i8(p[0]) : 0;
}

u32 InStream::read_uint8() {
    const u8 *p = _take(1, ValueUInt8);
    return p ? p[0] : 0;
}

// The i16 cast carries the sign into the wider result: bytes FE FF give 0xFFFE, returned as -2 and
// not 65534.
i32 InStream::read_LE_int16() {
    const u8 *p = _take(2, ValueInt16);
    return p ? i16(le16(p)) : 0;
}

u32 InStream::read_LE_uint16() {
    const u8 *p = _take(2, ValueUInt16);
    return p ? le16(p) : 0;
}

i32 InStream::read_LE_int32() {
    const u8 *p = _take(4, ValueInt32);
    return p ? i32(le32(p)) : 0;
}

u32 InStream::read_LE_uint32() {
    const u8 *p = _take(4, ValueUInt32);
    return p ? le32(p) : 0;
}

u32 InStream::read_BE_uint16() {
    const u8 *p = _take(2, ValueUInt16);
    return p ? be16(p) : 0;
}

u32 InStream::read_BE_uint32() {
    const u8 *p = _take(4, ValueUInt32);
    return p ? be32(p) : 0;
}

// The four bytes are taken as a bit pattern, not as a number to convert: 00 00 80 3F gives
// 0x3F800000, which is 1.0f.
f32 InStream::read_LE_float() {
    const u8 *p = _take(4, ValueFloat);
    return p ? to_float(le32(p)) : 0.0f;
}

f32 InStream::read_BE_float() {
    const u8 *p = _take(4, ValueFloat);
    return p ? to_float(be32(p)) : 0.0f;
}

// A partial write counts as failure: 3 of 4 bytes written answers 0, though those 3 are not taken
// back.
u32 OutStream::_put(const u8 *bytes, u32 count, WriteKind) { return write_bytes(bytes, count) == count ? count : 0; }

u32 OutStream::write_uint8(u8 value) { return _put(&value, 1, WriteUInt8); }

u32 OutStream::write_LE_uint16(u16 value) {
    u8 bytes[2];
    put_le16(bytes, value);
    return _put(bytes, 2, WriteLE16);
}

u32 OutStream::write_LE_uint32(u32 value) {
    u8 bytes[4];
    put_le32(bytes, value);
    return _put(bytes, 4, WriteLE32);
}

u32 OutStream::write_BE_uint16(u16 value) {
    u8 bytes[2];
    put_be16(bytes, value);
    return _put(bytes, 2, WriteBE16);
}

u32 OutStream::write_BE_uint32(u32 value) {
    u8 bytes[4];
    put_be32(bytes, value);
    return _put(bytes, 4, WriteBE32);
}

u32 OutStream::write_LE_float(f32 value) {
    u8 bytes[4];
    put_le32(bytes, float_bits(value));
    return _put(bytes, 4, WriteLEFloat);
}

// 1.0f goes out as 3F 80 00 00.
u32 OutStream::write_BE_float(f32 value) {
    u8 bytes[4];
    put_be32(bytes, float_bits(value));
    return _put(bytes, 4, WriteBEFloat);
}
