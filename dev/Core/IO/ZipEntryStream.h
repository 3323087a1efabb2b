// One zip entry read as it is inflated: bytes go from the decompressor straight
// into the reader's memory, so a package's pages are not first inflated into a
// block of their own and then copied out of it. A stored entry is read straight
// from the archive's file.
#pragma once

#include "Core/IO/Stream.h"

#include <cstdio>

// Where a stored (not deflated) entry's bytes lie in its archive's file, and the
// checksum they must have.
struct ZipStoredEntry {
    FILE *file;
    u64 offset;
    u32 crc;
};

class ZipEntryStream : public InStream {
public:
    // Reads the entry of `size` bytes that is open as the current one of the minizip
    // archive `zip`; nothing else may be read from that archive while this lives.
    // With `stored`, its bytes are read from that file instead, in large reads,
    // and checked against that checksum.
    ZipEntryStream(void *zip, u32 size, const ZipStoredEntry *stored = nullptr);
    // Closes the entry.
    ~ZipEntryStream() override;
    ZipEntryStream(const ZipEntryStream &) = delete;
    ZipEntryStream &operator=(const ZipEntryStream &) = delete;

    u32 size() const override { return _size; }
    u32 cur_pos() const override { return _pos; }
    bool is_eof() const override { return _pos >= _size; }
    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    u32 read_bytes(u32 count, void *dst) override;
    void read_string(u32 max_len, char *dst) override;

    // Inflates what is left and checks the entry's length and checksum: false when
    // the entry is damaged (what was read from it then cannot be trusted).
    bool verify();
    // The archive closes: the entry is closed and nothing more is read from it.
    void detach();

protected:
    const u8 *_take(u32 width, ValueKind kind) override;

private:
    enum : u32 { Window = 64 * 1024, Keep = 4 * 1024 };

    // Makes at least `need` bytes from the position readable in the window (fewer
    // at the end of the entry); answers how many are.
    u32 _fill(u32 need);
    // Inflates `count` bytes into `dst` (null: dropped); false when the entry ends
    // early or does not inflate.
    bool _inflate(u8 *dst, u32 count);
    // The same for a stored entry: `count` bytes from the archive's file.
    bool _copy_stored(u8 *dst, u32 count);
    // Moves the position to `pos` (at most the size), inflating forward or starting
    // the entry again when `pos` lies before what the window keeps.
    void _move_to(u32 pos);
    // The window's first block; false (and the entry unreadable) without memory.
    bool _ensure_window();
    u32 _available() const { return _inflated - _pos; }
    const u8 *_at() const { return _window + (_pos - _window_begin); }

    void *_zip;
    u32 _size;
    u32 _pos;          // the reader's position
    u32 _inflated;     // how far the decompressor has come
    u32 _window_begin; // the entry offset of _window[0]; the window ends at _inflated
    u8 *_window;
    u32 _window_size;
    bool _open;
    bool _damaged;
    ZipStoredEntry _stored; // file null: the entry goes through the decompressor
    u64 _file_at;           // where the file's position is, to seek only when it moved
    u32 _crc;               // of the stored bytes read so far
};
