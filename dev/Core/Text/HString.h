// A text that carries its hash; equality and ordering go by the hash alone.
#pragma once

#include "Core/Text/Hash.h"
#include "Core/Base/Types.h"

class HString {
public:
    HString() : _hash(0), _text(nullptr), _owns(0) {}
    explicit HString(const char *text, u32 length = 0) : _hash(0), _text(nullptr), _owns(0) {
        _construct(text, length);
    }
    HString(const HString &other) : _hash(0), _text(nullptr), _owns(0) { *this = other; }
    HString &operator=(const HString &other);
    ~HString() {
        if (_text && _owns)
            _release();
    }

    // Gives the string its text (`length` characters, or the whole text when 0)
    // in a block of its own from "HStrMem"; a null text only clears the hash.
    void _construct(const char *text, u32 length = 0);
    // Points the string at a text that its keeper holds for longer than the string
    // lives, with that text's hash: nothing is copied, and nothing freed later.
    void refer(const char *text, u32 hash) {
        if (_text && _owns)
            _release();
        _text = const_cast<char *>(text);
        _owns = 0;
        _hash = hash;
    }

    u32 hash() const { return _hash; }
    // The text, or "" when none was given.
    const char *text() const { return _text ? _text : ""; }
    bool has_text() const { return _text != nullptr; }

    bool operator==(const HString &other) const { return _hash == other._hash; }
    bool operator!=(const HString &other) const { return _hash != other._hash; }
    bool operator<(const HString &other) const { return _hash < other._hash; }

private:
    void _release();

    u32 _hash;
    char *_text;
    u8 _owns;
};
