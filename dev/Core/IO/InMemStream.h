// Input streams over a memory block, borrowed or owned.
#pragma once

#include "Core/IO/Stream.h"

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

    u32 read_bytes(u32 count, void *dst) override;
    void read_string(u32 max_len, char *dst) override;

protected:
    const u8 *_take(u32 width, ValueKind kind) override;
    u32 _remaining() const { return u32(_end - _cursor); }

    const u8 *_begin;
    const u8 *_end; // one PAST the last byte
    const u8 *_cursor;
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
