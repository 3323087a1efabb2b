// A text that carries its hash, its own copy of the text kept on "HStrMem".
#include "Core/Text/HString.h"

#include "Core/Containers/Array.h"
#include "Core/Memory/Memory.h"

#include <cstdint>
#include <cstring>

void HString::_construct(const char *text, u32 length) {
    if (!text) {
        _hash = 0;
        return;
    }
    u32 n = length ? length : static_cast<u32>(strlen(text));
    if (n == 0xFFFFFFFFu)
        --n;
    // Copy up to the source's NUL only; the rest of the block is zero.
    u32 copied = 0;
    while (copied < n && text[copied])
        ++copied;
    Allocator *alloc = mem_hstr();
    // A source inside our own text gets a fresh block, so it survives the copy.
    uintptr_t at = reinterpret_cast<uintptr_t>(text), own = reinterpret_cast<uintptr_t>(_text);
    bool inside = _owns && _text && at >= own && at <= own + strlen(_text);
    char *block;
    if (!_owns || inside) {
        block = static_cast<char *>(alloc->alloc(n + 1));
    } else {
        // Growing in place may be refused; then the block moves.
        block = static_cast<char *>(alloc->resize(_text, n + 1));
        if (!block)
            block = static_cast<char *>(alloc->realloc(_text, n + 1));
    }
    // Checked on the new block so that a refusal keeps the old text.
    ASSERT_AS("HString", 62, block, "_text");
    memmove(block, text, copied);
    memset(block + copied, 0, n + 1 - copied);
    if (inside)
        alloc->free(_text);
    _text = block;
    _owns = 1;
    _hash = hash_string(_text);
}

HString &HString::operator=(const HString &other) {
    if (this == &other)
        return *this;
    if (other._text)
        _construct(other._text);
    _hash = other._hash;
    return *this;
}

void HString::_release() { mem_hstr()->free(_text); }
