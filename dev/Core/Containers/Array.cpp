// The block steps shared by every array instance: insertion, growth and assignment.
#include "Core/Containers/Array.h"

// Works on raw blocks through pointers to the array's own fields, so the same code serves every
// element type. array_insert opens a gap in place when the capacity allows and otherwise builds a
// new block around it; array_block_for and array_grow only enlarge the block and leave the count
// to the caller. The fields are changed only once memory has been had.
u32 array_insert(void **data, u32 *total, u32 *used, Allocator *alloc, u32 pos, u32 count,
                 u32 elem_size, const void *source, u32 granularity) {
    if (pos > *used)
        pos = *used;
    u64 new_count = static_cast<u64>(*used) + count;
    char *block = static_cast<char *>(*data);

    if (new_count <= *total) {
        // The old and new places of the tail can overlap, hence memmove. This shift would also
        // disturb a source inside the block, which is why Array::insert copies such a source
        // first.
        if (pos < *used)
            memmove(block + static_cast<size_t>(pos + count) * elem_size, block + static_cast<size_t>(pos) * elem_size,
                    static_cast<size_t>(*used - pos) * elem_size);
        if (source)
            memcpy(block + static_cast<size_t>(pos) * elem_size, source, static_cast<size_t>(count) * elem_size);
        *used += count;
        return pos;
    }

    if (granularity == 0)
        granularity = 1;
    // Rounds up to a multiple of granularity: 9 elements at granularity 8 give (9 + 7) / 8 * 8 =
    // 16.
    u64 capacity = (new_count + granularity - 1) / granularity * granularity;
    u64 bytes = capacity * elem_size;
    // A request the allocator cannot even express is a failure, not a wrap-around.
    if (bytes > 0xFFFFFFFFu || elem_size == 0)
        return ArrayInsertFailed;
    u32 usable = 0;
    char *fresh = static_cast<char *>(alloc->alloc(static_cast<u32>(bytes), &usable));
    if (!fresh)
        return ArrayInsertFailed;

    size_t lead = static_cast<size_t>(pos) * elem_size;
    size_t gap = static_cast<size_t>(count) * elem_size;
    size_t trail = static_cast<size_t>(*used - pos) * elem_size;
    if (lead)
        memcpy(fresh, block, lead);
    if (source)
        memcpy(fresh + lead, source, gap);
    if (trail)
        memcpy(fresh + lead + gap, block + lead, trail);

    // The old block is freed only after its elements have been copied on both sides of the gap.
    if (block)
        alloc->free(block);
    *data = fresh;
    // The block holds at least what was asked, whatever the allocator reports.
    u32 reported = usable / elem_size;
    *total = reported < new_count ? static_cast<u32>(new_count) : reported;
    *used += count;
    return pos;
}

bool array_block_for(void **data, u32 *total, Allocator *alloc, u32 count, u32 elem_size) {
    u32 bytes = count * elem_size;
    u32 usable = 0;
    void *block = alloc->expand(*data, bytes, &usable);
    // The old elements are not carried over to the new block, since the assignment overwrites
    // them.
    if (!block) {
        block = alloc->alloc(bytes, &usable);
        if (!block)
            return false;
        alloc->free(*data);
    }
    *data = block;
    *total = usable / elem_size;
    return true;
}

bool array_grow(void **data, u32 *total, Allocator *alloc, u32 count, u32 elem_size) {
    // The product is taken in 64 bits: 2^30 elements of 4 bytes would wrap to 0 in 32 bits and
    // pass as a tiny request.
    if (static_cast<u64>(count) * elem_size > 0xFFFFFFFFu)
        return false;
    u32 usable = 0;
    void *block = alloc->realloc(*data, count * elem_size, &usable);
    if (!block)
        return false;
    *data = block;
    *total = usable / elem_size;
    return true;
}
