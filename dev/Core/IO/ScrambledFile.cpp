// Scrambled disk files and their byte scrambler.
#include "Core/IO/ScrambledFile.h"
#include "Core/IO/OutputDiskFile.h"

#include "Core/Debug/Log.h"
#include "Core/Memory/Memory.h"
#include "Win32/Files.h"
#include "Win32/Process.h"

#include <cstring>

// Shifts file bytes by a repeating key on their way to and from disk. An output file is written
// plain, then at close read back and overwritten in place, piece by piece; an input file is copied
// whole into memory, shifted back there and read from that block. Both start a new ByteScrambler
// at file offset 0, so the two shifts cancel out, provided the same key was set before close() and
// open().
static const char *const Category = "ScrambledFile";

// _wanted keeps the requested length even when the allocation fails and _length stays 0;
// has_key_copy() tells the two cases apart by it. A null key counts as length 0.
ByteScrambler::ByteScrambler(const u8 *key, u32 length)
    : _key(nullptr), _length(0), _position(0), _wanted(key ? length : 0) {
    if (_wanted) {
        _key = static_cast<u8 *>(mem_tmp()->alloc(_wanted));
        if (_key) {
            memcpy(_key, key, _wanted);
            _length = _wanted;
        }
    }
}

ByteScrambler::~ByteScrambler() {
    if (_key)
        mem_tmp()->free(_key);
}

void ByteScrambler::scramble(u8 *buffer, u32 count) {
    if (!_length || !buffer)
        return;
    for (u32 i = 0; i < count; ++i) {
        // With key bytes 1, 2 the input 0, 5, 9 becomes 255, 3, 8, and the position is left at 1
        // for the next call.
        buffer[i] = u8(buffer[i] - _key[_position]);
        if (++_position == _length)
            _position = 0;
    }
}

void ByteScrambler::descramble(u8 *buffer, u32 count) {
    if (!_length || !buffer)
        return;
    for (u32 i = 0; i < count; ++i) {
        buffer[i] = u8(buffer[i] + _key[_position]);
        if (++_position == _length)
            _position = 0;
    }
}

bool ScrambledOutputDiskFile::close() {
    if (!_file)
        return false;
    u32 total = size();
    ByteScrambler scrambler(reinterpret_cast<const u8 *>(_key.text()), _key.length());
    if (!scrambler.has_key_copy())
        Log::error(Category, "no memory for the key, the file stays plain\n");

    // Worked in pieces: the key position runs on from piece to piece, so the result
    // is the same as in one go, and no buffer of the file's size is needed.
    enum { Piece = 16384 };
    u8 piece[Piece];
    // A call that fails keeps its reason for the line that close() writes.
    for (u32 done = 0; done < total;) {
        const u32 want = total - done < u32(Piece) ? total - done : u32(Piece);
        u32 got = 0, put = 0;
        if (seek(done))
            got = u32(fread(piece, 1, want, _file));
        if (got == want) {
            scrambler.scramble(piece, got);
            // The read moved past the piece, so go back to overwrite the same bytes; a failed seek
            // leaves put at 0, which ends the loop below.
            if (seek(done))
                put = u32(fwrite(piece, 1, got, _file));
        }
        if (got != want || put != got) {
            _failed();
            Log::error(Category, "failed to scramble the file after %u of %u bytes\n", done + put, total);
            break;
        }
        done += got;
    }
    return OutputDiskFile::close();
}

ScrambledInputDiskFile::~ScrambledInputDiskFile() { _release_block(); }

void ScrambledInputDiskFile::_release_block() {
    _release_view();
    if (_block) {
        mem_tmp()->free(_block);
        _block = nullptr;
    }
    _begin = _end = _cursor = nullptr;
}

bool ScrambledInputDiskFile::open(const char *path) {
    _release_block();
    if (!path)
        return false;

    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // INVALID_FILE_SIZE is also a possible low half, so the last error decides. A nonzero high
    // half means 4 GB or more, and an empty file cannot be mapped.
    if ((size == INVALID_FILE_SIZE && GetLastError() != 0) || high != 0 || size == 0) {
        CloseHandle(file);
        return false;
    }
    // The file is mapped read-only and copied: the copy is ours to unscramble.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The mapping keeps the file open by itself, as the view later does the mapping.
    CloseHandle(file);
    if (!mapping)
        return false;
    const void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!view)
        return false;
    u8 *block = static_cast<u8 *>(mem_tmp()->alloc(size));
    if (block)
        memcpy(block, view, size);
    UnmapViewOfFile(view);
    if (!block)
        return false;

    ByteScrambler scrambler(reinterpret_cast<const u8 *>(_key.text()), _key.length());
    // Without its key the block would stay scrambled, so the open fails instead.
    if (!scrambler.has_key_copy()) {
        mem_tmp()->free(block);
        return false;
    }
    scrambler.descramble(block, size);
    _block = block;
    _set_block(block, size);
    return true;
}
