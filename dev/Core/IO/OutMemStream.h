// Output streams over a memory block, borrowed or owned.
#pragma once

#include "Core/IO/Stream.h"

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

    u32 write_bytes(const void *src, u32 count) override;
    u32 fill(u32 count, u8 value) override;
    // Cut to the room left (its NUL included) when the text is longer.
    u32 printf(const char *format, ...) override PRINTF_LIKE(2, 3);

protected:
    u32 _remaining() const { return u32(_end - _cursor); }
    u32 _put(const u8 *bytes, u32 count, WriteKind kind) override;

    u8 *_begin;
    u8 *_end; // one PAST the last byte
    u8 *_cursor;
    u32 _size;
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
