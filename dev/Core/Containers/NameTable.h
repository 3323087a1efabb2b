// A packed list of NUL-terminated names read from a stream (texture atlases keep
// their image names this way).
#pragma once

#include "Core/Base/Assert.h"
#include "Core/Memory/Memory.h"
#include "Core/Base/Types.h"

class NameTable {
public:
    explicit NameTable(Allocator *alloc = mem_tmp()) : _alloc(alloc) {}
    ~NameTable() {
        if (_alloc)
            _destroy();
    }
    NameTable(const NameTable &) = delete;
    NameTable &operator=(const NameTable &) = delete;

    // Reads {u16 block size, u16 count, block}. False (with an error logged) when
    // the block is short of names or memory; names that cannot be had read as "".
    // Any stream with read_LE_uint16 and read_bytes will do (the engine's InStream).
    template <class Stream> bool construct(Stream &stream) {
        ASSERT_AT("NameTable", 41, _alloc);
        u32 block_size = stream.read_LE_uint16();
        u32 count = stream.read_LE_uint16();
        return _construct(block_size, count, &read_from<Stream>, &stream);
    }
    // Adds a copy of name in a block of its own; the table stops being packed.
    bool add(const char *name);
    void _destroy();

    u32 count() const { return _count; }
    bool is_packed() const { return _packed != 0; }
    // The i-th name, i < count().
    const char *name(u32 i) const;
    const char *operator[](u32 i) const { return name(i); }

    // Index of the name equal to `name`, or -1.
    i32 find(const char *name) const;

private:
    typedef u32 (*ReadBytes)(void *stream, u32 size, void *to);
    template <class Stream> static u32 read_from(void *stream, u32 size, void *to) {
        return static_cast<Stream *>(stream)->read_bytes(size, to);
    }
    bool _construct(u32 block_size, u32 count, ReadBytes read, void *stream);
    bool _unpack();

    Allocator *_alloc;
    u16 _count = 0;
    u16 _packed = 0;
    char *_block = nullptr;
    char **_names = nullptr;
};
