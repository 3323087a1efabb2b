// Text held inside the object in a buffer of N bytes, and helpers for such buffers.
#pragma once

#include "Core/Containers/Array.h"

#include <cstring>

struct FixedStringUtil {
    enum : u32 { WholeSource = 0xFFFFFFFFu };

    // Writes at most `count` characters of source (stopping at its NUL) at dest[pos],
    // then a NUL; *dest_len becomes pos + the characters written.
    static void Copy(char *dest, u32 *dest_len, u32 max_len, const char *source, u32 pos, u32 count);
    // Opens a gap of `count` characters at pos and copies them from source
    // (WholeSource: the source's whole length).
    static void Insert(char *dest, u32 *dest_len, u32 max_len, u32 pos, const char *source, u32 count);
    // Index of the first occurrence of pattern at or after start_pos, or -1.
    static i32 Find(const char *text, u32 max_len, const char *pattern, u32 start_pos);
};

inline void FixedStringUtil::Copy(char *dest, u32 *dest_len, u32 max_len, const char *source, u32 pos,
                                  u32 count) {
    ASSERT_AS("FixedString", 23, pos <= *dest_len, "pos <= dest_len");
    if (!source)
        source = "";
    u32 n = 0;
    while (n < count && source[n])
        ++n;
    // Checked before anything is written, so a refused copy leaves dest as it was.
    u64 i = n ? n - 1 : 0;
    if (n)
        ASSERT_AT("FixedString", 28, i + pos < max_len);
    i = n;
    ASSERT_AT("FixedString", 32, i + pos < max_len);
    memmove(dest + pos, source, n);
    dest[pos + n] = 0;
    *dest_len = pos + n;
}

inline void FixedStringUtil::Insert(char *dest, u32 *dest_len, u32 max_len, u32 pos, const char *source,
                                    u32 count) {
    ASSERT_AS("FixedString", 42, pos <= *dest_len, "pos <= dest_len");
    if (!source)
        source = "";
    // Never read past the source's own end.
    u32 n = 0;
    while (n < count && source[n])
        ++n;
    count = n;
    ASSERT_AS("FixedString", 47, static_cast<u64>(*dest_len) + count + 1 < max_len, "dest_len + count + 1 < max_len");
    memmove(dest + pos + count, dest + pos, *dest_len - pos + 1);
    memcpy(dest + pos, source, count);
    *dest_len += count;
}

inline i32 FixedStringUtil::Find(const char *text, u32 max_len, const char *pattern, u32 start_pos) {
    ASSERT_AS("FixedString", 58, static_cast<u64>(start_pos) + 1 < max_len, "start_pos + 1 < max_len");
    if (!text[start_pos])
        return -1;
    if (!pattern)
        pattern = "";
    for (u32 pos = start_pos;; ++pos) {
        u32 k = 0;
        while (pattern[k] && pos + k < max_len && text[pos + k] == pattern[k])
            ++k;
        if (!pattern[k])
            return static_cast<i32>(pos);
        if (pos + 1 >= max_len || !text[pos + 1])
            return -1;
    }
}

template <u32 N> class FixedString {
public:
    enum : u32 { Length = N };

    // The whole buffer starts zeroed: index access may read past the text.
    FixedString() : _text{}, _length(0) {}
    explicit FixedString(const char *text) : _text{}, _length(0) { set(text); }

    char &operator[](u32 i) {
        ASSERT_AT("FixedString", 178, i < Length);
        return _text[i];
    }
    const char &operator[](u32 i) const {
        ASSERT_AT("FixedString", 189, i < Length);
        return _text[i];
    }

    FixedString &operator+=(char c) {
        ASSERT_AS("FixedString", 320, _length + 1 < Length, "_length < Length");
        _text[_length++] = c;
        _text[_length] = 0;
        return *this;
    }

    void erase(u32 pos, u32 count = 1) {
        ASSERT_AT("FixedString", 269, pos < _length);
        if (count > _length - pos)
            count = _length - pos;
        memmove(_text + pos, _text + pos + count, _length - pos - count + 1);
        _length -= count;
    }

    // Replaces the text; one that does not fit is an assertion and changes nothing.
    void set(const char *text) { FixedStringUtil::Copy(_text, &_length, N, text, 0, FixedStringUtil::WholeSource); }
    // At most `count` characters of text (fewer when its NUL comes first).
    void set(const char *text, u32 count) { FixedStringUtil::Copy(_text, &_length, N, text, 0, count); }
    void insert(u32 pos, const char *text, u32 count = FixedStringUtil::WholeSource) {
        FixedStringUtil::Insert(_text, &_length, N, pos, text, count);
    }
    i32 find(const char *pattern, u32 start_pos = 0) const { return FixedStringUtil::Find(_text, N, pattern, start_pos); }
    void clear() {
        _length = 0;
        _text[0] = 0;
    }
    // Overwrites the whole buffer: for a text that held a secret.
    void wipe() {
        explicit_bzero(_text, N);
        _length = 0;
    }

    u32 length() const { return _length; }
    const char *text() const { return _text; }

private:
    char _text[N];
    u32 _length;
};
