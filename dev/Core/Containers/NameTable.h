// A packed list of NUL-terminated names read from a stream (texture atlases keep
// their image names this way).
#pragma once

#include "Core/Memory/Memory.h"
#include "Core/Base/Types.h"

class InStream;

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
    bool construct(InStream &stream);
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
    bool _unpack();

    Allocator *_alloc;
    u16 _count = 0;
    u16 _packed = 0;
    char *_block = nullptr;
    char **_names = nullptr;
};
