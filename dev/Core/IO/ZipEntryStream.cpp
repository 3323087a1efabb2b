// A zip entry inflated as it is read, through a window for the small reads and
// straight into the reader's memory for the large ones.
#include "Core/IO/ZipEntryStream.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/StreamBytes.h"

#include <cstring>
#include <new>
#include <unzip.h>
#include <zlib.h>

static const char *const Category = "ZipEntryStream";

namespace {

inline unzFile archive(void *handle) { return static_cast<unzFile>(handle); }

inline u32 smaller(u32 a, u32 b) { return a < b ? a : b; }

} // namespace

ZipEntryStream::ZipEntryStream(void *zip, u32 size, const ZipStoredEntry *stored)
    : _zip(zip), _size(size), _pos(0), _inflated(0), _window_begin(0), _window(nullptr), _window_size(0),
      _open(zip != nullptr), _damaged(zip == nullptr), _stored{nullptr, 0, 0}, _file_at(~u64(0)), _crc(0) {
    if (stored && stored->file)
        _stored = *stored;
}

ZipEntryStream::~ZipEntryStream() {
    if (_open)
        unzCloseCurrentFile(archive(_zip));
    ::operator delete(_window);
}

bool ZipEntryStream::_inflate(u8 *dst, u32 count) {
    if (_stored.file)
        return _copy_stored(dst, count);
    while (count && !_damaged) {
        int got = unzReadCurrentFile(archive(_zip), dst, smaller(count, 1u << 30));
        if (got <= 0) {
            _damaged = true;
            break;
        }
        dst += got;
        count -= u32(got);
        _inflated += u32(got);
    }
    return count == 0;
}

bool ZipEntryStream::_copy_stored(u8 *dst, u32 count) {
    if (_damaged || !count)
        return count == 0;
    const u64 at = _stored.offset + _inflated;
    if (_file_at != at && fseeko(_stored.file, off_t(at), SEEK_SET) != 0) {
        _file_at = ~u64(0);
        _damaged = true;
        return false;
    }
    // One read for the whole request: the C library hands a large one straight
    // to the system, into the reader's memory.
    const size_t got = fread(dst, 1, count, _stored.file);
    _file_at = at + got;
    _crc = u32(crc32(_crc, dst, uInt(got)));
    _inflated += u32(got);
    if (got < count) {
        _file_at = ~u64(0); // the stream may be at its end or in error: seek next time
        _damaged = true;
        return false;
    }
    return true;
}

u32 ZipEntryStream::_fill(u32 need) {
    need = smaller(need, _size - _pos);
    if (_available() >= need || _damaged)
        return _available();
    // What lies just before the position stays, for a reader that steps back.
    const u32 keep_from = _pos - _window_begin > Keep ? _pos - Keep : _window_begin;
    const u32 kept = _inflated - keep_from;
    const u32 wanted = (_pos - keep_from) + need;
    if (wanted > _window_size || !_window) {
        u32 grown = wanted > Window ? wanted : Window;
        u8 *bigger = static_cast<u8 *>(::operator new(grown, std::nothrow));
        if (!bigger) {
            Log::error(Category, "out of memory for a window of %u bytes\n", grown);
            _damaged = true;
            return _available();
        }
        if (kept)
            memcpy(bigger, _window + (keep_from - _window_begin), kept);
        ::operator delete(_window);
        _window = bigger;
        _window_size = grown;
    } else if (kept) {
        memmove(_window, _window + (keep_from - _window_begin), kept);
    }
    _window_begin = keep_from;
    _inflate(_window + kept, smaller(_window_size - kept, _size - _inflated));
    return _available();
}

void ZipEntryStream::_move_to(u32 pos) {
    if (pos > _size)
        pos = _size;
    if (pos < _window_begin && !_zip) {
        _pos = _window_begin; // the archive has closed: no way back
        return;
    }
    if (pos < _window_begin && _stored.file) {
        // A stored entry is read again from its start, its checksum with it.
        _inflated = _window_begin = _pos = 0;
        _crc = 0;
    } else if (pos < _window_begin) {
        // Before what the window keeps: the entry is inflated again from its start.
        unzCloseCurrentFile(archive(_zip));
        _open = unzOpenCurrentFile(archive(_zip)) == UNZ_OK;
        _inflated = _window_begin = _pos = 0;
        if (!_open)
            _damaged = true;
    }
    // Bytes passed over go through the window and are dropped.
    while (_inflated < pos && !_damaged && _ensure_window()) {
        _window_begin = _inflated;
        _inflate(_window, smaller(pos - _inflated, _window_size));
    }
    _pos = pos <= _inflated ? pos : _inflated;
}

bool ZipEntryStream::_ensure_window() {
    if (_window)
        return true;
    _window = static_cast<u8 *>(::operator new(Window, std::nothrow));
    if (!_window) {
        Log::error(Category, "out of memory for a window of %u bytes\n", u32(Window));
        _damaged = true;
        return false;
    }
    _window_size = Window;
    return true;
}

bool ZipEntryStream::seek(u32 pos) {
    if (pos >= _size) {
        Log::warning(Category, "attempt to seek beyond end (%ul/%u), ignoring\n", pos, _size);
        return false;
    }
    _move_to(pos);
    return true;
}

void ZipEntryStream::skip(u32 n) {
    if (u64(_pos) + n >= _size) {
        Log::warning(Category, "attempt to skip %u beyond end, ignoring\n", u32(u64(_pos) + n - _size + 1));
        return;
    }
    _move_to(_pos + n);
}

void ZipEntryStream::back(u32 n) {
    if (n > _pos) {
        Log::warning(Category, "attempt to back() %u bytes before begin, forcing to begin\n", n - _pos);
        _move_to(0);
        return;
    }
    _move_to(_pos - n);
}

const u8 *ZipEntryStream::_take(u32 width, ValueKind kind) {
    if (_size - _pos < width) {
        Log::warning(Category, "attempt to read %s beyond end, returning 0\n",
                     stream_bytes::value_kind_name(kind));
        return nullptr;
    }
    if (_fill(width) < width)
        return nullptr; // damaged: said once the entry is checked
    const u8 *p = _at();
    _pos += width;
    return p;
}

u32 ZipEntryStream::read_bytes(u32 count, void *dst) {
    if (!count)
        return 0;
    if (!dst) {
        Log::warning(Category, "bad target buffer, aborting\n");
        return 0;
    }
    const u32 left = _size - _pos;
    if (!left) {
        Log::warning(Category, "attempt to read bytes beyond end, returning 0\n");
        return 0;
    }
    count = smaller(count, left);
    u8 *out = static_cast<u8 *>(dst);
    u32 done = smaller(_available(), count);
    if (done)
        memcpy(out, _at(), done);
    _pos += done;
    const u32 rest = count - done;
    if (rest >= Window) {
        // A large read goes from the decompressor into the reader's memory.
        _window_begin = _inflated;
        _inflate(out + done, rest);
        done += _inflated - _pos;
        _pos = _window_begin = _inflated;
    } else if (rest) {
        u32 n = smaller(_fill(rest), rest);
        if (n)
            memcpy(out + done, _at(), n);
        _pos += n;
        done += n;
    }
    return done;
}

void ZipEntryStream::read_string(u32 max_len, char *dst) {
    ASSERT(max_len);
    if (!dst) {
        Log::warning(Category, "bad target string buffer, aborting\n");
        return;
    }
    // A line takes at most max_len - 1 bytes and two of line end.
    const u32 need = max_len < 0xFFFFFFFFu - 2 ? max_len + 2 : max_len;
    const u32 available = _fill(need);
    if (!available) {
        dst[0] = 0;
        return;
    }
    _pos += stream_bytes::read_line(_at(), available, max_len, dst);
}

bool ZipEntryStream::verify() {
    if (!_open)
        return !_damaged;
    _move_to(_size);
    int closed = unzCloseCurrentFile(archive(_zip));
    _open = false;
    // A stored entry's bytes did not pass through the library: its checksum is ours.
    if (closed == UNZ_CRCERROR || (_stored.file && (_inflated != _size || _crc != _stored.crc)))
        _damaged = true;
    return !_damaged;
}

void ZipEntryStream::detach() {
    if (_open)
        unzCloseCurrentFile(archive(_zip));
    _open = false;
    _damaged = true;
    _zip = nullptr;
    _stored.file = nullptr;
}
