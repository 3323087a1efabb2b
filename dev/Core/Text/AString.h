// The engine's owned text: a NUL-terminated Array<char> on "StrMem".
#pragma once

#include "Core/Containers/Array.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

class AString : public Array<char> {
public:
    enum : u32 { WholeText = 0xFFFFFFFFu, FormatLimit = 1024 };

    AString() : Array<char>(mem_str()) {}
    AString(const char *text) : Array<char>(mem_str()) { set(text); }
    AString(const char *text, u32 length) : Array<char>(mem_str()) { set(text, length); }
    AString(const AString &other) = default;
    AString &operator=(const AString &other) = default;
    AString &operator=(const char *text) {
        set(text);
        return *this;
    }

    const char *text() const { return _used && _data ? _data : ""; }
    const char *c_str() const { return text(); }
    u32 length() const { return _used ? _used - 1 : 0; }
    bool is_empty() const { return length() == 0; }

    // Replaces the text with at most `length` characters of `text` (stopping at its
    // NUL). False when memory is short; the old text then stays.
    bool set(const char *text, u32 length = WholeText) {
        if (!text) {
            clear();
            return true;
        }
        u32 n = _span(text, length);
        if (n + 1 > _total && !_fit(n + 1))
            return false;
        // The text may be a part of our own block; memmove copes with that.
        memmove(_data, text, n);
        _data[n] = 0;
        _used = n + 1;
        return true;
    }

    bool append(const char *text, u32 length = WholeText) {
        if (!text)
            return true;
        u32 n = _span(text, length);
        if (n == 0)
            return true;
        u32 old = this->length();
        if (static_cast<u64>(old) + n + 1 > 0xFFFFFFFFu)
            return false;
        // Keep hold of a source inside our own block across a move.
        uintptr_t at = reinterpret_cast<uintptr_t>(text), own = reinterpret_cast<uintptr_t>(_data);
        bool inside = _data && at >= own && at < own + _total;
        u32 offset = inside ? static_cast<u32>(at - own) : 0;
        if (old + n + 1 > _total && !_fit(old + n + 1))
            return false;
        if (inside)
            text = _data + offset;
        memmove(_data + old, text, n);
        _data[old + n] = 0;
        _used = old + n + 1;
        return true;
    }
    bool append(char c) {
        char one[2] = {c, 0};
        return c ? append(one, 1) : true;
    }

    AString &operator+=(const char *text) {
        append(text);
        return *this;
    }
    AString &operator+=(const AString &other) {
        append(other.text(), other.length());
        return *this;
    }
    AString &operator+=(char c) {
        append(c);
        return *this;
    }

    // printf-style: at most FormatLimit characters are kept; returns the length,
    // or -1 (empty text) when the format cannot be applied.
    i32 format(const char *fmt, ...) PRINTF_LIKE(2, 3) {
        va_list args;
        va_start(args, fmt);
        i32 n = vformat(fmt, args);
        va_end(args);
        return n;
    }
    i32 vformat(const char *fmt, va_list args) {
        // Formatted aside, so arguments that point into this text stay valid.
        char buffer[FormatLimit + 1];
        int n = fmt ? vsnprintf(buffer, sizeof(buffer), fmt, args) : -1;
        if (n < 0) {
            clear();
            return -1;
        }
        u32 kept = static_cast<u32>(n) > FormatLimit ? static_cast<u32>(FormatLimit) : static_cast<u32>(n);
        if (!set(buffer, kept)) {
            clear();
            return -1;
        }
        return static_cast<i32>(kept);
    }

    // Overwrites the whole block, then empties the text: for texts that held a
    // secret, before their memory is given back or reused.
    void wipe() {
        if (_data && _total)
            explicit_bzero(_data, _total);
        clear();
    }

    bool operator==(const char *text) const { return strcmp(this->text(), text ? text : "") == 0; }
    bool operator!=(const char *text) const { return !(*this == text); }
    bool operator==(const AString &other) const { return *this == other.text(); }
    bool operator!=(const AString &other) const { return !(*this == other.text()); }

private:
    static u32 _span(const char *text, u32 length) {
        u32 n = 0;
        while (n < length && text[n])
            ++n;
        return n;
    }
    bool _fit(u32 size) {
        u32 used = _used;
        if (!resize(size))
            return false;
        _used = used;
        return true;
    }
};
