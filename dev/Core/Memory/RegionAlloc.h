// An allocator for many small blocks that die together: blocks are cut one after
// another out of pools taken from "RgnMem" and are only released all at once.
#pragma once

#include "Core/Memory/Memory.h"

class RegionAlloc : public Allocator {
public:
    enum { ChunkHeaderSize = 8 };

    class Pool {
    public:
        // A pool with `room` bytes of data room (its block holds room + ChunkHeaderSize
        // bytes); null when "RgnMem" has no block for it.
        static Pool *create(u32 room);
        // Gives the block back to "RgnMem".
        ~Pool();

        // Cuts the next chunk: a header word, then sz bytes of data.
        void *alloc(u32 sz);
        // Space that a further block could use.
        u32 room() const { return _free_size > u32(ChunkHeaderSize) ? _free_size - u32(ChunkHeaderSize) : 0; }
        u32 handed_out() const { return total_size - _free_size; }

        u32 total_size;
        u32 _free_size;
        u8 *block;
        u8 *cursor;
        Pool *next;

    private:
        Pool() {}
    };

    // next_pool_size 0 means: the same as the first. Null when no memory was left.
    static RegionAlloc *create(u32 first_pool_size, u32 next_pool_size = 0);
    ~RegionAlloc() override;

    u32 query() override { return 0; }
    void release_all() override;
    u32 size_of(void *block) override;
    void *alloc(u32 size, u32 *usable = nullptr) override;
    void *shrink(void *block, u32 size, u32 *usable = nullptr) override;
    void *expand(void *block, u32 size, u32 *usable = nullptr) override;
    void *resize(void *block, u32 size, u32 *usable = nullptr) override;
    void *realloc(void *block, u32 size, u32 *usable = nullptr) override;
    void free(void *block) override;
    void print_statistics(u32, char *) override {}

    u32 first_pool_size() const { return _first_pool_size; }
    u32 next_pool_size() const { return _next_pool_size; }
    Pool *first_pool() const { return _first_pool; }
    Pool *current_pool() const { return _current_pool; }

private:
    RegionAlloc(u32 first_pool_size, u32 next_pool_size);
    RegionAlloc(const RegionAlloc &) = delete;
    RegionAlloc &operator=(const RegionAlloc &) = delete;

    u32 _first_pool_size;
    u32 _next_pool_size;
    Pool *_first_pool;
    Pool *_current_pool;
};
