// Byte streams: the one way the engine reads and writes files and memory blocks.
// Nothing here throws on a bad read or write: it logs and returns 0.
#pragma once

#include "Core/Types.h"

#include <cstdio>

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

// Typed reads come back widened to 32 bits; BE reads take the bytes reversed.
class InStream : public Stream {
public:
    virtual i32 read_int8() = 0;
    virtual u32 read_uint8() = 0;
    virtual i32 read_LE_int16() = 0;
    virtual u32 read_LE_uint16() = 0;
    virtual i32 read_LE_int32() = 0;
    virtual u32 read_LE_uint32() = 0;
    virtual u32 read_BE_uint16() = 0;
    virtual u32 read_BE_uint32() = 0;
    virtual f32 read_LE_float() = 0;
    virtual f32 read_BE_float() = 0;
    // Copies up to count bytes; the result is how many were copied.
    virtual u32 read_bytes(u32 count, void *dst) = 0;
    // One text line into dst, NUL included in max_len. CR, LF and the pairs
    // CR LF, LF CR, CR CR, LF LF end a line and are not stored, except as the
    // stream's very last byte.
    virtual void read_string(u32 max_len, char *dst) = 0;
};

// Writes return a nonzero count on success and 0 on failure.
class OutStream : public Stream {
public:
    virtual u32 write_uint8(u8 value) = 0;
    virtual u32 write_LE_uint16(u16 value) = 0;
    virtual u32 write_LE_uint32(u32 value) = 0;
    virtual u32 write_BE_uint16(u16 value) = 0;
    virtual u32 write_BE_uint32(u32 value) = 0;
    virtual u32 write_LE_float(f32 value) = 0;
    virtual u32 write_BE_float(f32 value) = 0;
    virtual u32 write_bytes(const void *src, u32 count) = 0;
    virtual u32 fill(u32 count, u8 value) = 0;
    // Formatted text without its NUL; the result is the number of bytes written.
    virtual u32 printf(const char *format, ...) PRINTF_LIKE(2, 3) = 0;
};

// A whole file mapped read-only into memory. Subclasses may point the stream at a
// block of their own instead (_set_block, or _begin, _end and _cursor); only a view made by
// open() is ever unmapped here.
class InputDiskFile : public InStream {
public:
    InputDiskFile() {}
    ~InputDiskFile() override;
    InputDiskFile(const InputDiskFile &) = delete;
    InputDiskFile &operator=(const InputDiskFile &) = delete;

    u32 size() const override;
    u32 cur_pos() const override;
    bool is_eof() const override;
    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    i32 read_int8() override;
    u32 read_uint8() override;
    i32 read_LE_int16() override;
    u32 read_LE_uint16() override;
    i32 read_LE_int32() override;
    u32 read_LE_uint32() override;
    u32 read_BE_uint16() override;
    u32 read_BE_uint32() override;
    f32 read_LE_float() override;
    f32 read_BE_float() override;
    u32 read_bytes(u32 count, void *dst) override;
    void read_string(u32 max_len, char *dst) override;

    // Maps the whole file; a file that is open already is released first.
    virtual bool open(const char *path);

protected:
    // Bytes between the cursor and the end, 0 when the cursor is past it.
    u32 _remaining() const;
    // Unmaps what open() mapped and empties the stream.
    void _release_view();
    // Points the stream at a block the subclass manages; size 0 makes it empty.
    void _set_block(const void *block, u32 size);

    const u8 *_begin = nullptr;
    const u8 *_end = nullptr; // the LAST byte, inclusive
    const u8 *_cursor = nullptr;

private:
    const void *_view = nullptr;
};

// A stdio file opened "w+b": created or emptied, readable back.
class OutputDiskFile : public OutStream {
public:
    OutputDiskFile() {}
    ~OutputDiskFile() override;
    OutputDiskFile(const OutputDiskFile &) = delete;
    OutputDiskFile &operator=(const OutputDiskFile &) = delete;

    u32 size() const override;
    u32 cur_pos() const override;
    bool is_eof() const override;
    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    u32 write_uint8(u8 value) override;
    u32 write_LE_uint16(u16 value) override;
    u32 write_LE_uint32(u32 value) override;
    u32 write_BE_uint16(u16 value) override;
    u32 write_BE_uint32(u32 value) override;
    u32 write_LE_float(f32 value) override;
    u32 write_BE_float(f32 value) override;
    u32 write_bytes(const void *src, u32 count) override;
    u32 fill(u32 count, u8 value) override;
    // At most PrintfLimit - 1 bytes per call.
    u32 printf(const char *format, ...) override PRINTF_LIKE(2, 3);

    enum { PrintfLimit = 1024 };

    // A file that is open already is closed first.
    bool open(const char *path);
    void close();
    bool is_open() const { return _file != nullptr; }

protected:
    u32 _write(const u8 *bytes, u32 count);

    FILE *_file = nullptr;
};

// A caller's block; the block is never freed here.
class InMemStream : public InStream {
public:
    InMemStream(const void *block, u32 size);

    u32 size() const override { return _size; }
    u32 cur_pos() const override { return u32(_cursor - _begin); }
    bool is_eof() const override { return _cursor >= _end; }
    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    i32 read_int8() override;
    u32 read_uint8() override;
    i32 read_LE_int16() override;
    u32 read_LE_uint16() override;
    i32 read_LE_int32() override;
    u32 read_LE_uint32() override;
    u32 read_BE_uint16() override;
    u32 read_BE_uint32() override;
    f32 read_LE_float() override;
    f32 read_BE_float() override;
    u32 read_bytes(u32 count, void *dst) override;
    void read_string(u32 max_len, char *dst) override;

protected:
    u32 _remaining() const { return u32(_end - _cursor); }

    const u8 *_begin;
    const u8 *_end; // one PAST the last byte
    const u8 *_cursor;
    u32 _size;
};

// A caller's block; the block is never freed here.
class OutMemStream : public OutStream {
public:
    OutMemStream(void *block, u32 size);

    u32 size() const override { return _size; }
    u32 cur_pos() const override { return u32(_cursor - _begin); }
    bool is_eof() const override { return _cursor >= _end; }
    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    u32 write_uint8(u8 value) override;
    u32 write_LE_uint16(u16 value) override;
    u32 write_LE_uint32(u32 value) override;
    u32 write_BE_uint16(u16 value) override;
    u32 write_BE_uint32(u32 value) override;
    u32 write_LE_float(f32 value) override;
    u32 write_BE_float(f32 value) override;
    u32 write_bytes(const void *src, u32 count) override;
    u32 fill(u32 count, u8 value) override;
    // Cut to the room left (its NUL included) when the text is longer.
    u32 printf(const char *format, ...) override PRINTF_LIKE(2, 3);

protected:
    u32 _remaining() const { return u32(_end - _cursor); }
    u32 _put(const u8 *bytes, u32 count, const char *message);

    u8 *_begin;
    u8 *_end; // one PAST the last byte
    u8 *_cursor;
    u32 _size;
};

// Frees its block with the global operator delete when told it owns it, so an
// owned block must come from ::operator new(size).
class OwnedInMemStream : public InMemStream {
public:
    OwnedInMemStream(void *block, u32 size, bool owns);
    ~OwnedInMemStream() override;
    OwnedInMemStream(const OwnedInMemStream &) = delete;
    OwnedInMemStream &operator=(const OwnedInMemStream &) = delete;

protected:
    void *_block;
    u8 _owns;
};

class OwnedOutMemStream : public OutMemStream {
public:
    OwnedOutMemStream(void *block, u32 size, bool owns);
    ~OwnedOutMemStream() override;
    OwnedOutMemStream(const OwnedOutMemStream &) = delete;
    OwnedOutMemStream &operator=(const OwnedOutMemStream &) = delete;

protected:
    void *_block;
    u8 _owns;
};
