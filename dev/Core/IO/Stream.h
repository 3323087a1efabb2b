// Byte streams: the one way the engine reads and writes files and memory blocks.
// Nothing here throws on a bad read or write: it logs and returns 0.
#pragma once

#include "Core/Base/Types.h"


class Stream {
public:
    virtual ~Stream() {}
    virtual u32 size() const = 0;
    virtual u32 cur_pos() const = 0;
    virtual bool is_eof() const = 0;
    // True when the cursor went where asked; no caller needs the answer.
    virtual bool seek(u32 pos) = 0;
    virtual void skip(u32 n) = 0;
    virtual void back(u32 n) = 0;

    u32 tell() const { return cur_pos(); }
    bool eof() const { return is_eof(); }
};

// Typed reads come back widened to 32 bits; BE reads take the bytes reversed. They
// are made once here from the bytes a stream hands out with _take.
class InStream : public Stream {
public:
    virtual i32 read_int8();
    virtual u32 read_uint8();
    virtual i32 read_LE_int16();
    virtual u32 read_LE_uint16();
    virtual i32 read_LE_int32();
    virtual u32 read_LE_uint32();
    virtual u32 read_BE_uint16();
    virtual u32 read_BE_uint32();
    virtual f32 read_LE_float();
    virtual f32 read_BE_float();
    // Copies up to count bytes; the result is how many were copied.
    virtual u32 read_bytes(u32 count, void *dst) = 0;
    // One text line into dst, NUL included in max_len. CR, LF and the pairs
    // CR LF, LF CR, CR CR, LF LF end a line and are not stored, except as the
    // stream's very last byte.
    virtual void read_string(u32 max_len, char *dst) = 0;

protected:
    // The kinds of typed values, for the message of a read that runs short.
    enum ValueKind { ValueInt8, ValueUInt8, ValueInt16, ValueUInt16, ValueInt32, ValueUInt32, ValueFloat };
    // The `width` bytes of one value with the cursor moved past them; null, after
    // the stream's own message, when fewer remain.
    virtual const u8 *_take(u32 width, ValueKind kind) = 0;
};

// Writes return a nonzero count on success and 0 on failure. The typed writes are
// made once here and hand their bytes to _put.
class OutStream : public Stream {
public:
    virtual u32 write_uint8(u8 value);
    virtual u32 write_LE_uint16(u16 value);
    virtual u32 write_LE_uint32(u32 value);
    virtual u32 write_BE_uint16(u16 value);
    virtual u32 write_BE_uint32(u32 value);
    virtual u32 write_LE_float(f32 value);
    virtual u32 write_BE_float(f32 value);
    virtual u32 write_bytes(const void *src, u32 count) = 0;
    virtual u32 fill(u32 count, u8 value) = 0;
    // Formatted text without its NUL; the result is the number of bytes written.
    virtual u32 printf(const char *format, ...) PRINTF_LIKE(2, 3) = 0;

protected:
    // The kinds of typed writes, for a stream's own checks and messages.
    enum WriteKind { WriteUInt8, WriteLE16, WriteLE32, WriteBE16, WriteBE32, WriteLEFloat, WriteBEFloat };
    // Writes the `count` bytes of one value; the result is what the typed write
    // answers. Unless a stream says otherwise, they go through write_bytes.
    virtual u32 _put(const u8 *bytes, u32 count, WriteKind kind);
};
