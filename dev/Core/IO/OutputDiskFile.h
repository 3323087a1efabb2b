// Output files through stdio.
#pragma once

#include "Core/IO/Stream.h"
#include "Core/Text/AString.h"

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
    // The same for a file that must never be found half written: the bytes go into
    // "<path>.tmp" beside it, which takes the file's place only when close() finds
    // everything written. A read-only file or a folder of that name is refused as
    // open() refuses it. A missing folder (deleted while the program ran) is made
    // again first.
    bool open_replacing(const char *path);
    // Flushes and closes; a replacing file then takes its target's place. False
    // when a write, the flush or the replacement failed: the target then stays as
    // it was.
    bool close();
    // Closes without replacing: the target stays as it was and the bytes are dropped.
    void discard();
    bool is_open() const { return _file != nullptr; }
    // The file the bytes go into: the target, or its temporary while replacing.
    const char *path() const { return _path.text(); }

    // Appended to the target's name while its replacement is written.
    static const char *const TempSuffix;

protected:
    u32 _put(const u8 *bytes, u32 count, WriteKind kind) override;
    u32 _write(const u8 *bytes, u32 count);
    // Makes the folder of `path` with every missing level, saying so.
    static void _make_folder(const char *path);
    // Closes the stdio file; false when anything written was lost.
    bool _close_file(bool sync);
    // Keeps the reason of the first loss (an errno value) for the line that reports it.
    void _lost(int error) const;
    // After a stdio call on the file that failed: its errno kept as the loss's reason
    // when the failure marked the stream (a write, or the flush that a seek makes,
    // found no room); a refusal that lost nothing is not kept. Called at once, before
    // anything else can change errno.
    void _failed() const;

    FILE *_file = nullptr;
    AString _path;
    AString _target; // empty unless replacing
    mutable int _error = 0; // why bytes were lost since the open; 0 while none were (size() may find it)
};
