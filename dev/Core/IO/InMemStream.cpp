// Input streams over a memory block: bounds are checked before every access.
#include "Core/IO/InMemStream.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/StreamBytes.h"

#include <cstdarg>
#include <new>

using namespace stream_bytes;

// Reads through a memory block with a single cursor, every read being bounded by the bytes left.
// Reads may leave the cursor one past the last byte, while seek and skip land only on an existing
// byte. The bytes are copied out only when read, so the block must stay valid as long as the
// stream is used.
static const char *const InCategory = "InMemStream";

// --- InMemStream ---------------------------------------------------------------

InMemStream::InMemStream(const void *block, u32 size) : MemBlockStream(static_cast<const u8 *>(block), size) {}

bool InMemStream::seek(u32 pos) { return _seek(pos, InCategory); }

// The count in the message is how far past the last byte the skip would land.
static u32 overshoot(u32 pos, u32 n, u32 size) {
    // The caller has found pos + n >= size, so the subtraction cannot wrap. At position 4 of 10, a
    // skip of 10 gives 14 - 10 + 1 = 5.
    u64 past = u64(pos) + n - size + 1;
    return past > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(past);
}

void InMemStream::skip(u32 n) {
    // Landing exactly on the end is refused too: at position 4 of 10, a skip of 6 leaves the
    // cursor at 4. The 64-bit sum keeps a huge n from wrapping past the check.
    if (u64(cur_pos()) + n >= _size) {
        Log::warning(InCategory, "attempt to skip %u beyond end, ignoring\n", overshoot(cur_pos(), n, _size));
        return;
    }
    _cursor += n;
}

void InMemStream::back(u32 n) {
    u32 at = cur_pos();
    if (n > at) {
        Log::warning(InCategory, "attempt to back() %u bytes before begin, forcing to begin\n", n - at);
        _cursor = _begin;
        return;
    }
    _cursor -= n;
}

// All or nothing: a refused value leaves the cursor in place, so a narrower one can still be read.
const u8 *InMemStream::_take(u32 width, ValueKind kind) {
    if (_remaining() < width) {
        Log::warning(InCategory, "attempt to read %s beyond end, returning 0\n",
                     stream_bytes::value_kind_name(kind));
        return nullptr;
    }
    const u8 *p = _cursor;
    _cursor += width;
    return p;
}

u32 InMemStream::read_bytes(u32 count, void *dst) {
    if (!count)
        return 0;
    if (!dst) {
        Log::warning(InCategory, "bad target buffer, aborting\n");
        return 0;
    }
    u32 n = _remaining();
    if (!n) {
        Log::warning(InCategory, "attempt to read bytes beyond end, returning 0\n");
        return 0;
    }
    // A short read gives no warning: with 3 bytes left and 8 wanted, 3 are copied and returned.
    if (n > count)
        n = count;
    memcpy(dst, _cursor, n);
    _cursor += n;
    return n;
}

void InMemStream::read_string(u32 max_len, char *dst) {
    ASSERT(max_len);
    if (!dst) {
        Log::warning(InCategory, "bad target string buffer, aborting\n");
        return;
    }
    _cursor += read_line(_cursor, _remaining(), max_len, dst);
}
