// Input files mapped whole into memory: reads are plain memory copies.
#include "Core/IO/InputDiskFile.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/StreamBytes.h"
#include "Win32/Files.h"
#include "Win32/Process.h"

using namespace stream_bytes;

// Serves reads straight from a read-only mapping of a whole file. open() maps the file and points
// the begin, end and cursor pointers at the view; the reads then copy from the cursor and advance
// it. The end pointer is inclusive, so sizes and remaining counts add one. The cursor may stand
// beyond the end after a skip, and _remaining() turns that into 0 for the reads and is_eof().
static const char *const Category = "InputDiskFile";

// Pointer steps go through integers: a skip may carry the cursor far past the
// mapping, and comparing such pointers directly is not defined.
static uintptr_t addr(const u8 *p) { return reinterpret_cast<uintptr_t>(p); }
static const u8 *ptr(uintptr_t a) { return reinterpret_cast<const u8 *>(a); }

InputDiskFile::~InputDiskFile() { _release_view(); }

void InputDiskFile::_release_view() {
    // A block set by a subclass leaves _view null, so it is neither unmapped nor forgotten here.
    // After an unmap the three pointers would dangle, hence they are cleared along with the view.
    if (_view) {
        if (!UnmapViewOfFile(_view))
            Log::warning(Category, "error unmapping view of file\n");
        _view = nullptr;
        _begin = _end = _cursor = nullptr;
    }
}

void InputDiskFile::_set_block(const void *block, u32 size) {
    _begin = _cursor = static_cast<const u8 *>(block);
    // For a block at address 1000 with 10 bytes the end is 1009; with 0 bytes it is 999, below the
    // cursor, which _remaining() reads as nothing left.
    _end = ptr(addr(_begin) + size - 1); // one before the block when it is empty
}

u32 InputDiskFile::_remaining() const {
    // The test must come before the subtraction, which would wrap for a cursor past the end. With
    // the end at 1009 and the cursor at 1007, 3 bytes remain.
    if (!_begin || addr(_cursor) > addr(_end))
        return 0;
    return u32(addr(_end) - addr(_cursor) + 1);
}

u32 InputDiskFile::size() const {
    if (!_begin)
        return 0;
    return u32(addr(_end) + 1 - addr(_begin));
}

u32 InputDiskFile::cur_pos() const { return u32(addr(_cursor) - addr(_begin)); }

bool InputDiskFile::is_eof() const { return _remaining() == 0; }

bool InputDiskFile::seek(u32 pos) {
    u32 total = size();
    if (pos < total) {
        _cursor = _begin + pos;
        return true;
    }
    if (total == 0) {
        // No last byte to stand on: an empty stream only rewinds.
        if (pos)
            Log::warning(Category, "attempt to set position beyond file, forcing to file end\n");
        _cursor = _begin;
        return pos == 0;
    }
    Log::warning(Category, "attempt to set position beyond file, forcing to file end\n");
    // The cursor does move on this failure, onto the last byte, so one byte can still be read
    // afterwards.
    _cursor = _end;
    return false;
}

// No bounds check or warning here: going past the end shows only at the next read or is_eof(), and
// back() can return from there.
void InputDiskFile::skip(u32 n) {
    if (_begin)
        _cursor = ptr(addr(_cursor) + n);
}

void InputDiskFile::back(u32 n) {
    // Compares distances instead of stepping first, so a large n cannot carry the address below
    // the beginning.
    if (n > addr(_cursor) - addr(_begin)) {
        Log::warning(Category, "skipping set pos before file, forcing to begin\n");
        _cursor = _begin;
        return;
    }
    _cursor = ptr(addr(_cursor) - n);
}

const u8 *InputDiskFile::_take(u32 width, ValueKind kind) {
    // Indexed by kind, so the order must follow ValueKind.
    static const char *const names[] = {"sbyte", "ubyte", "sword", "uword", "sdword", "udword", "float"};
    if (_remaining() < width) {
        Log::error(Category, "attempt to read %s beyong of file, returning 0\n", names[kind]);
        return nullptr;
    }
    const u8 *p = _cursor;
    _cursor += width;
    return p;
}

u32 InputDiskFile::read_bytes(u32 count, void *dst) {
    if (!dst && count) {
        Log::error(Category, "bad target buffer, aborting\n");
        return 0;
    }
    u32 n = _remaining();
    if (n > count)
        n = count;
    if (n) {
        memcpy(dst, _cursor, n);
        _cursor += n;
    }
    return n;
}

void InputDiskFile::read_string(u32 max_len, char *dst) {
    ASSERT(max_len);
    if (!dst) {
        Log::error(Category, "bad target string buffer, aborting\n");
        return;
    }
    u32 remaining = _remaining();
    _cursor += read_line(_cursor, remaining, max_len, dst);
}

bool InputDiskFile::open(const char *path) {
    // Releasing first means that a failed open leaves no earlier mapping readable.
    _release_view();
    const char *name = path ? path : "";

    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Log::error(Category, "can't open \"%s\"\n", name);
        return false;
    }

    // A stream addresses at most 4 GiB - 1 bytes; a larger file has no usable size.
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // INVALID_FILE_SIZE is also a valid low half, for a file of 4 GiB - 1 bytes, so only the last
    // error tells the two apart. A 5 GiB file gives high = 1 and is refused.
    if ((low == INVALID_FILE_SIZE && GetLastError() != 0) || high != 0) {
        Log::error(Category, "can't get size of \"%s\"\n", name);
        CloseHandle(file);
        return false;
    }

    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The mapping keeps the file open by itself, and the view below does the same for the mapping,
    // so both handles can go early and unmapping is the only release left for later.
    CloseHandle(file);
    if (!mapping) {
        Log::error(Category, "failed to create file mapping for \"%s\"\n", name);
        return false;
    }

    // A length of 0 maps everything from the offset to the end of the mapping.
    const void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!CloseHandle(mapping))
        Log::warning(Category, "failed to close file mapping of \"%s\"\n", name);
    if (!view) {
        Log::error(Category, "error getting map view of \"%s\"\n", name);
        return false;
    }

    _view = view;
    _set_block(view, low);
    return true;
}
