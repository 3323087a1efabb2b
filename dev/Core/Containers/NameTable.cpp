// A packed list of NUL-terminated names read from a stream.
#include "Core/Containers/NameTable.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Report.h"

#include <cstring>

namespace {
// Names that lie past the end of the block all point here. A packed table frees only its two
// arrays, so this static byte never reaches the allocator; _unpack() gives such names heap copies
// of their own.
char empty_name[1] = {0};
}

bool NameTable::_construct(u32 block_size, u32 count, ReadBytes read, void *stream) {
    _destroy();
    if (count == 0 && block_size == 0) {
        _packed = 1;
        return true;
    }

    // One byte more than the stream gives, always NUL, so every name ends inside.
    _block = static_cast<char *>(_alloc->alloc(block_size + 1));
    _names = count ? static_cast<char **>(_alloc->alloc(count * static_cast<u32>(sizeof(char *)))) : nullptr;
    if (!_block || (count && !_names)) {
        report_error("NameTable", "out of memory for %u names (%u bytes)\n", count, block_size);
        _alloc->free(_block);
        _alloc->free(_names);
        _block = nullptr;
        _names = nullptr;
        return false;
    }
    // Zeroing first means a short read leaves NULs behind, so strlen() stops inside the block and
    // the names not reached read as "".
    memset(_block, 0, block_size + 1);
    u32 got = block_size ? read(stream, block_size, _block) : 0;
    _count = static_cast<u16>(count);
    _packed = 1;

    bool complete = got == block_size;
    u32 offset = 0;
    for (u32 i = 0; i < count; ++i) {
        if (offset >= block_size) {
            _names[i] = empty_name;
            complete = false;
            continue;
        }
        _names[i] = _block + offset;
        u32 length = static_cast<u32>(strlen(_names[i]));
        // Each name takes its length plus the NUL, rounded up to four bytes: "abc" moves the
        // offset by 4, "abcd" by 8, an empty name by 4.
        offset += (length + 4) & ~3u;
    }
    if (!complete)
        report_error("NameTable", "name block of %u bytes (%u read) is short of %u names\n", block_size, got,
                     count);
    return complete;
}

// Gives every name its own allocation so that add() can append. The old arrays are freed only
// after all copies exist, so a failure leaves the packed table as it was.
bool NameTable::_unpack() {
    if (!_packed || _count == 0) {
        _packed = 0;
        return true;
    }
    char **names = static_cast<char **>(_alloc->alloc(_count * static_cast<u32>(sizeof(char *))));
    if (!names)
        return false;
    u32 done = 0;
    for (; done < _count; ++done) {
        u32 size = static_cast<u32>(strlen(_names[done])) + 1;
        names[done] = static_cast<char *>(_alloc->alloc(size));
        if (!names[done])
            break;
        memcpy(names[done], _names[done], size);
    }
    if (done < _count) {
        // The slot at done is the one that failed; a failure at index 2 frees 1, then 0.
        while (done-- > 0)
            _alloc->free(names[done]);
        _alloc->free(names);
        return false;
    }
    _alloc->free(_block);
    _alloc->free(_names);
    _block = nullptr;
    _names = names;
    _packed = 0;
    return true;
}

bool NameTable::add(const char *name) {
    ASSERT(_alloc);
    if (!name)
        name = "";
    // The count is 16 bits wide, and one more name would wrap it to 0.
    if (_count == 0xFFFF) {
        report_error("NameTable", "table full, \"%s\" not added\n", name);
        return false;
    }
    if (!_unpack())
        return false;
    u32 size = static_cast<u32>(strlen(name)) + 1;
    char *copy = static_cast<char *>(_alloc->alloc(size));
    if (!copy)
        return false;
    char **names = static_cast<char **>(_alloc->realloc(_names, (_count + 1u) * static_cast<u32>(sizeof(char *))));
    if (!names) {
        _alloc->free(copy);
        return false;
    }
    memcpy(copy, name, size);
    _names = names;
    _names[_count++] = copy;
    return true;
}

// The packed flag decides who owns the names: the shared block, or each name by itself.
void NameTable::_destroy() {
    ASSERT_AT("NameTable", 108, _alloc);
    if (_packed) {
        _alloc->free(_block);
        _alloc->free(_names);
    } else {
        for (u32 i = 0; i < _count; ++i)
            _alloc->free(_names[i]);
        _alloc->free(_names);
    }
    _block = nullptr;
    _names = nullptr;
    _count = 0;
    _packed = 0;
}

// The pointer may die with the next construct(), or with the first add() after it, which frees the
// packed block.
const char *NameTable::name(u32 i) const {
    ASSERT(i < _count);
    return _names[i];
}

// Linear search: the first of equal names wins, and a null name gives -1.
i32 NameTable::find(const char *name) const {
    for (u32 i = 0; name && i < _count; ++i)
        if (strcmp(_names[i], name) == 0)
            return static_cast<i32>(i);
    return -1;
}
