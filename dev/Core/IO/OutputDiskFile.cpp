// Output files through stdio, one write per value; stdio does the buffering.
#include "Core/IO/OutputDiskFile.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/Debug/SystemReason.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/StreamBytes.h"
#include "Win32/FileOps.h"
#include "Win32/Files.h"

#include <cerrno>
#include <cstdarg>

using namespace stream_bytes;

static const char *const Category = "OutputDiskFile";

#define NEED_FILE() ASSERT_AT("io_OutputDiskFile", __LINE__, _file)

const char *const OutputDiskFile::TempSuffix = ".tmp";

namespace {

void open_failed(const char *path, int error) {
    Log::error(Category, "FAILED to open \"%s\" for writing (%s)\n", path, SystemReason(error).text);
}

} // namespace

OutputDiskFile::~OutputDiskFile() { close(); }

bool OutputDiskFile::open(const char *path) {
    close();
    _file = platform_fopen(path, "w+b");
    if (!_file) {
        open_failed(path ? path : "", errno);
        return false;
    }
    _path.set(path);
    _error = 0;
    return true;
}

bool OutputDiskFile::open_replacing(const char *path) {
    close();
    if (!path || !*path) {
        open_failed("", ENOENT);
        return false;
    }
    // What would refuse the file itself refuses its replacement, before any byte.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        open_failed(path, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : EACCES);
        return false;
    }
    _make_folder(path);
    AString temp(path);
    temp.append(TempSuffix);
    if (!open(temp.text()))
        return false;
    _target.set(path);
    return true;
}

void OutputDiskFile::_make_folder(const char *path) {
    const char *last = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            last = p;
    if (!last || last == path)
        return;
    AString folder;
    folder.set(path, u32(last - path));
    if (GetFileAttributesA(folder.text()) != INVALID_FILE_ATTRIBUTES)
        return;
    // Deleted while the program ran: what is written now must not be lost with it.
    if (FileSystem::Instance()->create_directory(folder.text()))
        Log::warning(Category, "\"%s\" was missing: made again\n", folder.text());
}

bool OutputDiskFile::_close_file(bool sync) {
    if (ferror(_file))
        _lost(EIO); // a call that failed kept its own reason then
    if (!(sync ? platform_fsync(_file) : fflush(_file) == 0))
        _lost(errno);
    if (fclose(_file) != 0)
        _lost(errno);
    _file = nullptr;
    return _error == 0;
}

void OutputDiskFile::_lost(int error) const {
    if (!_error)
        _error = error ? error : EIO;
}

void OutputDiskFile::_failed() const {
    const int error = errno;
    if (_file && ferror(_file))
        _lost(error);
}

bool OutputDiskFile::close() {
    if (!_file)
        return true;
    const bool replacing = !_target.is_empty();
    // The new bytes are on the disk before they take the old ones' place, so a
    // crash at any moment leaves one whole version.
    bool ok = _close_file(replacing);
    if (replacing) {
        if (!ok) {
            Log::error(Category, "FAILED to write \"%s\" (%s), it stays as it was\n", _target.text(),
                       SystemReason(_error).text);
            DeleteFileA(_path.text());
        } else if (!MoveFileExA(_path.text(), _target.text(), MOVEFILE_REPLACE_EXISTING)) {
            Log::error(Category, "FAILED to replace \"%s\" (%s), it stays as it was\n", _target.text(),
                       SystemReason(GetLastError()).text);
            DeleteFileA(_path.text());
            ok = false;
        }
        _path = _target;
        _target.clear();
    } else if (!ok) {
        Log::error(Category, "FAILED to write \"%s\" (%s)\n", _path.text(), SystemReason(_error).text);
    }
    return ok;
}

void OutputDiskFile::discard() {
    if (!_file)
        return;
    _close_file(false);
    if (!_target.is_empty()) {
        DeleteFileA(_path.text());
        _path = _target;
        _target.clear();
    }
}

static u32 to_u32(long value) {
    if (value < 0)
        return 0;
    return u64(value) > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(value);
}

// The seek to the end writes out what stdio holds: on a full disk that is where
// the bytes are found to have no room.
u32 OutputDiskFile::size() const {
    NEED_FILE();
    long at = ftell(_file);
    if (at < 0 || fseek(_file, 0, SEEK_END) != 0) {
        _failed();
        return 0;
    }
    long end = ftell(_file);
    if (fseek(_file, at, SEEK_SET) != 0)
        _failed();
    return to_u32(end);
}

u32 OutputDiskFile::cur_pos() const {
    NEED_FILE();
    return to_u32(ftell(_file));
}

bool OutputDiskFile::is_eof() const {
    NEED_FILE();
    return feof(_file) != 0;
}

bool OutputDiskFile::seek(u32 pos) {
    NEED_FILE();
    if (fseek(_file, long(pos), SEEK_SET) == 0)
        return true;
    _failed();
    return false;
}

void OutputDiskFile::skip(u32) { Log::warning(Category, "not-implemented method %s called\n", "OutputDiskFile::skip"); }

void OutputDiskFile::back(u32) { Log::warning(Category, "not-implemented method %s called\n", "OutputDiskFile::back"); }

// One stdio write of a whole value: 1 when it went out, 0 otherwise (also
// without a file, where the writes that do not assert would crash).
u32 OutputDiskFile::_write(const u8 *bytes, u32 count) {
    if (!_file)
        return 0;
    const u32 written = u32(fwrite(bytes, count, 1, _file));
    if (!written)
        _lost(errno);
    return written;
}

u32 OutputDiskFile::_put(const u8 *bytes, u32 count, WriteKind kind) {
    // The byte and the little-endian half-word insist on a file, reported under
    // their own names; the others quietly write nothing without one.
    if (!_file && (kind == WriteUInt8 || kind == WriteLE16))
        assert_throw("io_OutputDiskFile", __LINE__,
                     kind == WriteUInt8 ? "OutputDiskFile::write_uint8" : "OutputDiskFile::write_LE_uint16", "_file");
    return _write(bytes, count);
}

u32 OutputDiskFile::write_bytes(const void *src, u32 count) {
    NEED_FILE();
    if (!src || !count)
        return 0;
    const u32 written = u32(fwrite(src, 1, count, _file));
    if (written < count)
        _lost(errno);
    return written;
}

u32 OutputDiskFile::fill(u32 count, u8 value) {
    u32 written = 0;
    for (u32 i = 0; i < count && _file; ++i)
        written += _write(&value, 1);
    return written;
}

u32 OutputDiskFile::printf(const char *format, ...) {
    NEED_FILE();
    char buffer[PrintfLimit];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    va_end(args);
    if (n < 0) {
        Log::warning(Category, "bad format, nothing written\n");
        return 0;
    }
    u32 length = u32(n);
    if (length >= sizeof(buffer)) {
        length = sizeof(buffer) - 1;
        Log::warning(Category, "formatted text of %i bytes cut to %u\n", n, length);
    }
    return write_bytes(buffer, length);
}
