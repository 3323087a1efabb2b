// Input files mapped whole into memory.
#pragma once

#include "Core/IO/Stream.h"

// A whole file mapped read-only into memory. Subclasses may point the stream at a
// block of their own instead (_set_block, or _begin, _end and _cursor); only a view made by
// open() is ever unmapped here.
class InputDiskFile : public InStream {
public:
    InputDiskFile() {}
    ~InputDiskFile() override;
    InputDiskFile(const InputDiskFile &) = delete;
    InputDiskFile &operator=(const InputDiskFile &) = delete;

    u32 size() const override;
    u32 cur_pos() const override;
    bool is_eof() const override;
    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    u32 read_bytes(u32 count, void *dst) override;
    void read_string(u32 max_len, char *dst) override;

    // Maps the whole file; a file that is open already is released first.
    virtual bool open(const char *path);

protected:
    const u8 *_take(u32 width, ValueKind kind) override;
    // Bytes between the cursor and the end, 0 when the cursor is past it.
    u32 _remaining() const;
    // Unmaps what open() mapped and empties the stream.
    void _release_view();
    // Points the stream at a block the subclass manages; size 0 makes it empty.
    void _set_block(const void *block, u32 size);

    const u8 *_begin = nullptr;
    const u8 *_end = nullptr; // the LAST byte, inclusive
    const u8 *_cursor = nullptr;

private:
    const void *_view = nullptr;
};
