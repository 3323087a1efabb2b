// The program's heap: boundary-tagged chunks with fast, small, large and unsorted
// bins and a top chunk that grows through MORECORE inside one reserved range.
// Not thread-safe: the named allocators guard the calls.
#pragma once

#include "Core/Base/Types.h"

#include <cstddef>

// Requests of this many bytes or more fail with ENOMEM.
const size_t DlMaxRequest = 0xFFFFFFE0u;
// Address space reserved at the first growth; the heap never grows beyond it.
const size_t DlReserveSize = 0x10000000u;
// The break moves in whole steps of this many committed bytes.
const size_t DlCommitStep = 65536u;
// Freed blocks of up to this many bytes wait in a front cache, one list per block
// size of at most DlCacheDepth blocks, and serve the next request of their size.
// Cached blocks go back to the arena before the heap grows.
const size_t DlCacheMaxRequest = 1024u;
const unsigned DlCacheDepth = 16u;

void *dl_malloc(size_t bytes);
// A null block allocates; shrinking keeps the block where it is.
void *dl_realloc(void *block, size_t bytes);
// Null and region blocks are ignored.
void dl_free(void *block);
// Chunk size less its head word for a block in use, 0 for null or a free block;
// the data size for a region block.
size_t dl_usable_size(const void *block);

// The same three calls, also answering usable sizes (as dl_usable_size would give
// them), so that a caller counting bytes needs no second look at the block.
void *dl_malloc_sized(size_t bytes, size_t *usable);
// old_usable: the block's usable size before the call (0 for null).
void *dl_realloc_sized(void *block, size_t bytes, size_t *old_usable, size_t *usable);
// The usable size the block had.
size_t dl_free_sized(void *block);

// The break function. A positive increment commits whole steps at the break and
// returns the old break; 0 returns the break; a negative one gives nothing back
// and returns null. Running out of the reservation ends the process (code 13).
void *dl_morecore(ptrdiff_t increment);

// Region blocks (cut by RegionAlloc out of its pools) carry one 64-bit size word
// right before their data. Its low half is (data size + DlRegionHeaderSize) |
// DlRegionFlags, the second flag bit marking the block for the heap (which never
// maps memory itself); its high half is data size + DlRegionHeaderSize, whole, as
// the flags cover the low bits of sizes that are not multiples of 4.
const size_t DlRegionHeaderSize = 8;
const u64 DlRegionFlags = 3;
// Writes the header at `at`; the data begins DlRegionHeaderSize bytes later. `at`
// needs no alignment; data_size stays below 4 GiB.
void dl_write_region_header(void *at, size_t data_size);

struct DlHeapStats {
    bool initialized;   // the bins were set up (first call)
    const void *base;   // start of the reservation, null before the first growth
    size_t reserved;    // bytes of address space reserved, 0 before the first growth
    size_t committed;   // bytes committed so far; never goes down
    size_t system_mem;  // bytes the heap took through MORECORE
    size_t top_size;    // size of the top chunk
    size_t page_size;
};
DlHeapStats dl_heap_stats();

// Walks the whole arena with the consistency checks (a broken invariant ends the
// process with code 13).
void dl_check_heap();
