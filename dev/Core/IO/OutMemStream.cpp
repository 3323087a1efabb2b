// Output streams over a memory block: bounds are checked before every access.
#include "Core/IO/OutMemStream.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/StreamBytes.h"

#include <cstdarg>
#include <cstdio>
#include <new>

using namespace stream_bytes;

// Writes into a fixed memory block that never grows. Binary writes and fills go in whole or not at
// all, while formatted text is cut to fit. The cursor stays between the block's begin and end,
// which the unsigned count of remaining bytes relies on. size() is the block's capacity, so the
// position tells how far writing has come.
static const char *const OutCategory = "OutMemStream";

// --- OutMemStream --------------------------------------------------------------

OutMemStream::OutMemStream(void *block, u32 size) : MemBlockStream(static_cast<u8 *>(block), size) {}

// Only existing bytes can be sought: once the cursor has left the end of a full block, seek cannot
// bring it back there.
bool OutMemStream::seek(u32 pos) { return _seek(pos, OutCategory); }

void OutMemStream::skip(u32) { Log::warning(OutCategory, "not-implemented method %s called\n", "OutMemStream::skip"); }

void OutMemStream::back(u32) { Log::warning(OutCategory, "not-implemented method %s called\n", "OutMemStream::back"); }

u32 OutMemStream::_put(const u8 *bytes, u32 count, WriteKind kind) {
    // Indexed by kind, so the order must follow WriteKind; some kinds share a type name.
    static const char *const names[] = {"int8_t", "uint16_t", "uint32_t", "uint16_t", "uint32_t", "float", "float"};
    if (_remaining() < count) {
        Log::warning(OutCategory, "attempt to write %s beyond end, returning 0\n", names[kind]);
        return 0;
    }
    memcpy(_cursor, bytes, count);
    _cursor += count;
    return count;
}

u32 OutMemStream::write_bytes(const void *src, u32 count) {
    // Comparing with the room left, not adding to the cursor, keeps a huge count from overflowing.
    // The check precedes the one for a null source, so an oversized count is reported first.
    if (count > _remaining()) {
        Log::warning(OutCategory, "attempt to write bytes beyond end, ignoring\n");
        return 0;
    }
    if (!count)
        return 0;
    if (!src) {
        Log::warning(OutCategory, "bad source buffer, aborting\n");
        return 0;
    }
    memcpy(_cursor, src, count);
    _cursor += count;
    return count;
}

u32 OutMemStream::fill(u32 count, u8 value) {
    if (count > _remaining()) {
        Log::warning(OutCategory, "attempt to write bytes beyond end, ignoring\n");
        return 0;
    }
    memset(_cursor, value, count);
    _cursor += count;
    return count;
}

u32 OutMemStream::printf(const char *format, ...) {
    if (!format)
        format = "";
    va_list args;
    va_start(args, format);
    // Measured first, so that a format that fails leaves the block untouched.
    va_list measure;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // real one.
    va_copy(measure, args);
    int n = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        va_end(args);
        Log::warning(OutCategory, "bad format, nothing written\n");
        return 0;
    }
    u32 room = _remaining();
    u32 length = u32(n);
    if (room)
        vsnprintf(reinterpret_cast<char *>(_cursor), room, format, args);
    va_end(args);
    // Text that fills the room exactly is cut as well, as the NUL needs a byte: with 6 bytes left,
    // "abcdef" keeps 5.
    if (length && length >= room) {
        // The NUL takes the last byte of the room; the text is cut before it.
        u32 kept = room ? room - 1 : 0;
        Log::warning(OutCategory, "formatted text of %u bytes cut to %u\n", length, kept);
        length = kept;
    }
    // The cursor stops on the NUL, not after it, so the next write overwrites it and successive
    // texts join up.
    _cursor += length;
    return length;
}
