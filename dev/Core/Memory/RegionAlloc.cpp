// Region allocator: a cursor bump per block inside a chain of pools.
#include "Core/Memory/RegionAlloc.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Report.h"
#include "Core/Memory/DlHeap.h"

#include <cstring>
#include <new>

namespace {

// The most a pool's block or a single request may be, header included.
const u32 MaxRoom = 0xFFFFFFFFu - 2 * RegionAlloc::ChunkHeaderSize;

inline u32 max_u32(u32 a, u32 b) { return a > b ? a : b; }

} // namespace

RegionAlloc::Pool *RegionAlloc::Pool::create(u32 room) {
    if (room > MaxRoom)
        return nullptr;
    // The check above keeps this sum from wrapping: the largest total is 0xFFFFFFF7. The extra 8
    // bytes hold the header of one block that fills the whole room.
    u32 total = room + ChunkHeaderSize;
    u8 *block = static_cast<u8 *>(mem_rgn()->alloc(total));
    if (!block)
        return nullptr;
    // Pool() sets no field, so they are all filled in below. When this fails, the block has to be
    // freed here, as there is no Pool whose destructor would do it.
    Pool *pool = new (std::nothrow) Pool;
    if (!pool) {
        mem_rgn()->free(block);
        return nullptr;
    }
    pool->total_size = total;
    // Counts header bytes too. With room 100 it starts at 108; a block of 40 takes 48 and leaves
    // 60, so room() then reports 52.
    pool->_free_size = total;
    pool->block = block;
    pool->cursor = block;
    pool->next = nullptr;
    return pool;
}

RegionAlloc::Pool::~Pool() { mem_rgn()->free(block); }

void *RegionAlloc::Pool::alloc(u32 size) {
    const u64 sz = size; // wide, so that the check cannot wrap
    ASSERT_AT("mem_RegionAlloc", 318, sz + ChunkHeaderSize <= _free_size);
    dl_write_region_header(cursor, size);
    u8 *data = cursor + ChunkHeaderSize;
    _free_size -= size + ChunkHeaderSize;
    cursor += size + ChunkHeaderSize;
    return data;
}

RegionAlloc *RegionAlloc::create(u32 first_pool_size, u32 next_pool_size) {
    return new (std::nothrow) RegionAlloc(first_pool_size, next_pool_size ? next_pool_size : first_pool_size);
}

RegionAlloc::RegionAlloc(u32 first_pool_size, u32 next_pool_size)
    : _first_pool_size(first_pool_size), _next_pool_size(next_pool_size), _first_pool(nullptr),
      _current_pool(nullptr) {}

RegionAlloc::~RegionAlloc() { release_all(); }

void RegionAlloc::release_all() {
    Pool *pool = _first_pool;
    while (pool) {
        // Read before the delete, which frees the Pool together with its block.
        Pool *next = pool->next;
        delete pool;
        pool = next;
    }
    // With both pointers null, the next alloc starts over with a pool of the first size.
    _first_pool = _current_pool = nullptr;
}

u32 RegionAlloc::size_of(void *block) { return block ? u32(dl_usable_size(block)) : 0; }

void *RegionAlloc::alloc(u32 size, u32 *usable) {
    if (size > MaxRoom) {
        report_error("RegionAlloc", "request of %u bytes is larger than any pool can be\n", size);
        return nullptr;
    }
    if (!_first_pool) {
        // A request above the configured size gets a pool made to measure: with a size of 1000, a
        // request of 5000 takes a block of 5008 and fills it.
        Pool *pool = Pool::create(max_u32(_first_pool_size, size));
        if (!pool)
            return nullptr;
        _first_pool = _current_pool = pool;
    } else if (_current_pool->room() < size) {
        Pool *old = _current_pool;
        if (old->_free_size > ChunkHeaderSize) {
            // Hand the unused tail back to the heap; the pool takes nothing more.
            u32 kept = old->handed_out();
            // Blocks handed out earlier still point into this memory and old->block is not
            // updated, so the shrink must happen in place.
            mem_rgn()->shrink(old->block, kept);
            old->total_size = kept;
            // If the new pool cannot be made, room() stays 0 and a later non-empty request goes
            // straight to creating one, without a second shrink.
            old->_free_size = 0;
        }
        Pool *pool = Pool::create(max_u32(_next_pool_size, size));
        if (!pool)
            return nullptr;
        old->next = pool;
        _current_pool = pool;
    }
    void *block = _current_pool->alloc(size);
    if (usable)
        *usable = size;
    return block;
}

void *RegionAlloc::realloc(void *block, u32 size, u32 *usable) {
    u32 have = size_of(block);
    if (block && size <= have) {
        if (usable)
            *usable = have;
        return block;
    }
    // The old block stays in its pool until the region is reset.
    void *fresh = alloc(size, usable);
    // A non-null block gets here only with have < size, so the copy fits. If alloc failed, the old
    // block is still valid.
    if (fresh && block)
        memcpy(fresh, block, have);
    return fresh;
}

void *RegionAlloc::shrink(void *block, u32 size, u32 *usable) { return realloc(block, size, usable); }

void *RegionAlloc::expand(void *block, u32 size, u32 *usable) {
    u32 have = size_of(block);
    if (usable)
        *usable = have;
    return have >= size ? block : nullptr;
}

// Growing through here ends in expand, which never moves a block and so returns null; callers that
// need more space use realloc. A smaller size keeps the block as it is.
void *RegionAlloc::resize(void *block, u32 size, u32 *usable) {
    return _resize_from(block, size_of(block), size, usable);
}

void RegionAlloc::free(void *) {}
