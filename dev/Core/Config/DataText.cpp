// The shared text rules of the configuration readers and writers.
#include "Core/Config/DataText.h"

#include "Core/Containers/Array.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/Memory/Memory.h"

#include <cstdlib>
#include <cstring>

namespace data_text {

namespace {

// The value of `length` characters is the word, in any case (the words are
// lower-case letters).
inline bool is_word(const char *value, u32 length, const char *word) {
    u32 i = 0;
    for (; i < length && word[i]; ++i)
        if ((value[i] | 0x20) != word[i])
            return false;
    return !word[i] && (i == length || !value[i]); // a NUL ends the value
}

// Appends the character of a numeric reference as UTF-8; false for code points
// that have no place in a text (NUL, surrogates, beyond Unicode).
bool encode_utf8(u32 code, char *out, u32 *length) {
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return false;
    if (code < 0x80) {
        out[0] = char(code);
        *length = 1;
    } else if (code < 0x800) {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
        *length = 2;
    } else if (code < 0x10000) {
        out[0] = char(0xE0 | (code >> 12));
        out[1] = char(0x80 | ((code >> 6) & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        *length = 3;
    } else {
        out[0] = char(0xF0 | (code >> 18));
        out[1] = char(0x80 | ((code >> 12) & 0x3F));
        out[2] = char(0x80 | ((code >> 6) & 0x3F));
        out[3] = char(0x80 | (code & 0x3F));
        *length = 4;
    }
    return true;
}

} // namespace

bool cfg_name_ok(const char *name, u32 suffix) {
    size_t length = strlen(name);
    if (length == 0 || length + suffix > CfgKeyMax || name[0] == '#')
        return false;
    for (const char *p = name; *p; ++p) {
        u8 c = u8(*p);
        if (c <= ' ' || c == 127 || c == '{' || c == '=' || c == '}')
            return false;
        if ((c == '/' && (p[1] == '/' || p[1] == '*')) || (c == '*' && p[1] == '/') || (c == '$' && p[1] == '('))
            return false;
    }
    return true;
}

bool xml_name_ok(const char *name) {
    size_t length = strlen(name);
    if (length == 0 || length > XmlNameMax || !is_letter(name[0]))
        return false;
    // Before a tag's '>' a name ending in "--" would read as the end of a comment.
    if (length >= 2 && name[length - 1] == '-' && name[length - 2] == '-')
        return false;
    for (const char *p = name; *p; ++p)
        if (!xml_name_char(*p))
            return false;
    return true;
}

bool xml_decode_entity(const char *name, u32 length, char *out, u32 *out_length) {
    static const struct {
        const char *name;
        char c;
    } named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &entry : named) {
        if (strlen(entry.name) == length && memcmp(entry.name, name, length) == 0) {
            out[0] = entry.c;
            *out_length = 1;
            return true;
        }
    }
    if (length < 2 || name[0] != '#')
        return false;
    bool hex = name[1] == 'x' || name[1] == 'X';
    u32 i = hex ? 2 : 1;
    if (i == length)
        return false;
    u32 code = 0;
    for (; i < length; ++i) {
        char c = name[i];
        u32 digit;
        if (is_digit(c))
            digit = u32(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = u32(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = u32(c - 'A' + 10);
        else
            return false;
        code = code * (hex ? 16 : 10) + digit;
        if (code > 0x10FFFF)
            return false;
    }
    return encode_utf8(code, out, out_length);
}

ValueKind classify(const char *value, bool xml_words, f32 *number, bool *flag) {
    return value ? classify(value, u32(strlen(value)), xml_words, number, flag) : KindText;
}

ValueKind classify(const char *value, u32 length, bool xml_words, f32 *number, bool *flag) {
    // A NUL ends the value, as it would end a C text.
    if (!value || length == 0 || !value[0])
        return KindText;
    u32 n = length;
    // Every bool word starts with one of these letters: most values skip the compares.
    char first = char(value[0] | 0x20);
    if (first == 't' || first == 'y' || first == 'o' || first == 'f' || first == 'n') {
        if (is_word(value, n, "true") || is_word(value, n, "yes") || (xml_words && is_word(value, n, "ok"))) {
            *flag = true;
            return KindBool;
        }
        if (is_word(value, n, "false") || is_word(value, n, "no") || (xml_words && is_word(value, n, "failed"))) {
            *flag = false;
            return KindBool;
        }
        return KindText;
    }
    // Digits with an optional sign and '.' characters, read in one pass; the digits
    // are kept as an integer while it stays exact in a double (15 of them).
    const char *p = value, *end = value + n;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    u32 digits = 0, dots = 0, decimals = 0;
    u64 mantissa = 0;
    for (; p < end; ++p) {
        char c = *p;
        if (is_digit(c)) {
            mantissa = mantissa * 10 + u64(c - '0');
            ++digits;
            decimals += dots ? 1 : 0;
        } else if (c == '.') {
            ++dots;
        } else if (c == 0) {
            break;
        } else {
            return KindText;
        }
        if (digits > 15) { // too long for the exact forms; the rest is checked below
            ++p;
            break;
        }
    }
    for (; p < end && *p; ++p)
        if (!is_digit(*p) && *p != '.')
            return KindText;
        else if (*p == '.')
            ++dots;
        else
            ++digits;
    n = u32(p - value);
    if (dots == 0 && digits > 0 && digits <= 9) {
        // Small integers directly: exact, and what strtod would give.
        i32 whole = i32(mantissa);
        *number = f32(negative ? -whole : whole);
        return KindNumber;
    }
    // A lone sign counts as the number 0; a decimal point needs a digit with it.
    if (dots == 0 || (dots == 1 && digits > 0)) {
        static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        if (digits > 0 && digits <= 15) {
            // Digits and power of ten are both exact in a double, so the one correctly
            // rounded division gives what strtod gives.
            double v = double(mantissa) / powers[decimals];
            *number = f32(negative ? -v : v);
            return KindNumber;
        }
        // strtod rather than atoi: an integer past the int range keeps its magnitude.
        char room[XmlValueMax + 1];
        char *text = n < sizeof(room) ? room : static_cast<char *>(mem_tmp()->alloc(n + 1));
        if (!text)
            return KindText;
        memcpy(text, value, n);
        text[n] = 0;
        *number = f32(strtod(text, nullptr));
        if (text != room)
            mem_tmp()->free(text);
        return KindNumber;
    }
    return KindText;
}

u32 utf8_complete(const char *text, u32 length) {
    // Find the last lead byte within the final four and see whether all the
    // continuation bytes it announces are there.
    u32 start = length;
    while (start > 0 && length - start < 4) {
        --start;
        u8 c = u8(text[start]);
        if ((c & 0xC0) == 0x80)
            continue;
        u32 need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length - start < need ? start : length;
    }
    return length;
}

bool read_all(InStream *stream, Array<char> *out) {
    out->clear();
    u32 size = stream->size();
    u32 pos = stream->cur_pos();
    u32 remaining = pos < size ? size - pos : 0;
    if (!out->resize(remaining + 1))
        return false;
    u32 got = remaining ? stream->read_bytes(remaining, out->data()) : 0;
    char *data = out->data();
    data[got] = 0;
    u32 skip = 0;
    if (got >= 3 && u8(data[0]) == 0xEF && u8(data[1]) == 0xBB && u8(data[2]) == 0xBF)
        skip = 3;
    if (skip)
        memmove(data, data + skip, got + 1 - skip);
    out->resize(got + 1 - skip);
    return true;
}

bool start_tree(DataTree *tree, Array<u32> *stack) {
    tree->clear();
    tree->add_root();
    stack->clear();
    stack->append(u32(tree->root_id()));
    return tree->root_id() >= 0 && stack->count() == 1;
}

bool read_for_parse(InStream *stream, const DataTree *tree, const char *name, const char *category, Array<char> *out) {
    if (!stream || !tree) {
        Log::error(category, "nothing to parse, aborting\n");
        return false;
    }
    if (!read_all(stream, out)) {
        Log::error(category, "out of memory reading \"%s\"\n", name ? name : "");
        return false;
    }
    return true;
}

} // namespace data_text
