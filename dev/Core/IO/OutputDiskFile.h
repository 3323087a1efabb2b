// Output files through stdio.
#pragma once

#include "Core/IO/Stream.h"

#include <cstdio>

// A stdio file opened "w+b": created or emptied, readable back.
class OutputDiskFile : public OutStream {
public:
    OutputDiskFile() {}
    ~OutputDiskFile() override;
    OutputDiskFile(const OutputDiskFile &) = delete;
    OutputDiskFile &operator=(const OutputDiskFile &) = delete;

    u32 size() const override;
    u32 cur_pos() const override;
    bool is_eof() const override;
    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    u32 write_bytes(const void *src, u32 count) override;
    u32 fill(u32 count, u8 value) override;
    // At most PrintfLimit - 1 bytes per call.
    u32 printf(const char *format, ...) override PRINTF_LIKE(2, 3);

    enum { PrintfLimit = 1024 };

    // A file that is open already is closed first.
    bool open(const char *path);
    void close();
    bool is_open() const { return _file != nullptr; }

protected:
    u32 _put(const u8 *bytes, u32 count, WriteKind kind) override;
    u32 _write(const u8 *bytes, u32 count);

    FILE *_file = nullptr;
};
