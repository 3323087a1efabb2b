// What the input and the output memory streams share: a cursor over a caller's
// block of known size, and the owned variants' release of their block.
#pragma once

#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"

// Base is InStream or OutStream; Byte is const u8 for reading, u8 for writing.
template <class Base, class Byte> class MemBlockStream : public Base {
public:
    u32 size() const override { return _size; }
    u32 cur_pos() const override { return u32(_cursor - _begin); }
    bool is_eof() const override { return _cursor >= _end; }

protected:
    // A missing block is an empty one.
    MemBlockStream(Byte *block, u32 size)
        : _begin(block), _end(block + (block ? size : 0)), _cursor(block), _size(block ? size : 0) {}

    u32 _remaining() const { return u32(_end - _cursor); }
    // The cursor onto byte `pos`; past the last byte it stays, with a warning under `category`.
    bool _seek(u32 pos, const char *category) {
        if (pos >= _size) {
            Log::warning(category, "attempt to seek beyond end (%ul/%u), ignoring\n", pos, _size);
            return false;
        }
        _cursor = _begin + pos;
        return true;
    }

    Byte *_begin;
    Byte *_end; // one PAST the last byte
    Byte *_cursor;
    u32 _size;
};

// A memory stream that frees its block with the global operator delete when told it
// owns it, so an owned block must come from ::operator new(size).
template <class Stream> class OwnedMemBlock : public Stream {
public:
    OwnedMemBlock(void *block, u32 size, bool owns) : Stream(block, size), _block(block), _owns(owns ? 1 : 0) {}
    ~OwnedMemBlock() override {
        if (_block && _owns)
            ::operator delete(_block);
    }
    OwnedMemBlock(const OwnedMemBlock &) = delete;
    OwnedMemBlock &operator=(const OwnedMemBlock &) = delete;

protected:
    void *_block;
    u8 _owns;
};
