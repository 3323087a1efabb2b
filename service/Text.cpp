// Form decoding, the text rules of the service, and the folder of a path.
#include "Text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace service_text {

namespace {

// Turns a form body into decoded fields and judges whether texts, names and numbers can be taken.
// A body goes through decode_form, which decodes each key and value and refuses duplicates; a
// caller then looks values up with find_field and puts them through the check that fits. The
// checks that read characters share one UTF-8 reader, utf8_sequence, so that they agree on what is
// malformed. The fault functions return words for a message, and an empty string means the text
// passes. The file keeps no state between calls; its last two functions deal with folders of a
// path.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the bytes from `at` up to, not including, `end`. When it returns false, `out` may hold
// the part decoded before the fault.
bool decode_part(const char *at, const char *end, std::string *out) {
    out->clear();
    for (; at < end; ++at) {
        char c = *at;
        if (c == '+') {
            out->push_back(' ');
        } else if (c == '%') {
            // The '%' and its two digits must all lie before `end`: for "%4" only 2 bytes are
            // left, and reading at[2] would run into the next field or past the body.
            if (end - at < 3)
                return false;
            int high = hex_value(at[1]), low = hex_value(at[2]);
            if (high < 0 || low < 0)
                return false;
            // For "%41" the digits are 4 and 1: 4 * 16 + 1 = 65, the letter 'A'.
            c = char(high * 16 + low);
            // An escaped NUL is refused like a raw one below: decode_form looks keys up through
            // c_str(), which would end at it.
            if (c == 0)
                return false;
            out->push_back(c);
            // Skips the two digits; the loop's own step passes the '%'.
            at += 2;
        } else if (c == 0) {
            return false;
        } else {
            out->push_back(c);
        }
    }
    return true;
}

// Only `value` is lowered, so `word` must be given in lower case. ASCII letters alone are folded,
// whatever the locale.
bool same_word(const std::string &value, const char *word) {
    size_t n = strlen(word);
    if (value.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = value[i], b = word[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Empty text passes; callers that need some text check for that themselves.
bool clean_utf8(const std::string &text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t left = text.size();
    while (left) {
        unsigned code = 0;
        size_t n = utf8_sequence(p, left, &code);
        // C0 and C1 controls and DEL: line breaks and tabs included.
        if (!n || code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// "U+00EB": how a message names a character without writing it.
std::string code_name(unsigned code) {
    // The largest code utf8_sequence gives, 0x10FFFF, takes 8 characters and the final NUL, so 16
    // bytes are enough.
    char text[16];
    snprintf(text, sizeof(text), "U+%04X", code);
    return text;
}

// The direction controls (Unicode's Bidi_Control): each turns or isolates the
// text around it, the marks (U+061C, U+200E, U+200F) as much as the others.
bool direction_control(unsigned code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// Characters that show nothing by themselves, so that a title of them alone is
// blank: the space separators (Zs); the default-ignorable code points, which a
// renderer draws as nothing (joiners, the soft hyphen, U+034F, variation selectors,
// the Hangul fillers U+115F, U+1160, U+3164, U+FFA0, tags, and the places kept for
// more of them); the format characters (Cf), which steer the text around them and
// have no glyph; and U+2800, the Braille pattern without dots. The format
// characters that are drawn as signs over the digits after them (Unicode's
// Prepended_Concatenation_Mark: U+0600 to U+0605, U+06DD, U+070F, U+0890, U+0891,
// U+08E2, U+110BD, U+110CD) do show.
bool blank(unsigned code) {
    struct Range {
        unsigned first, last;
    };
    // Both ends of a range belong to it. U+2028 and U+2029 are not listed, as shown_text_fault
    // refuses them before it asks whether a character is blank.
    static const Range Blanks[] = {
        {0x0020, 0x0020},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
        {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},
        {0x202A, 0x202F},   {0x205F, 0x206F},   {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x13430, 0x1343F},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Range &r : Blanks)
        if (code >= r.first && code <= r.last)
            return true;
    return false;
}

} // namespace

// Reads one character and returns its length in bytes, or 0 when it is malformed or cut off, with
// `code` then left as it was. `left` must be at least 1, since the first byte is read at once. For
// C3 AB the lead byte gives 3, and 3 << 6 | 0x2B is 0xEB.
size_t utf8_sequence(const unsigned char *p, size_t left, unsigned *code) {
    unsigned char c = p[0];
    if (c < 0x80) {
        *code = c;
        return 1;
    }
    size_t n;
    unsigned value, min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, value = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, value = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, value = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads n - 1 bytes more without looking at `left` again.
    if (left < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    // `min` refuses a character written longer than it needs: C0 80 gives 0, below 0x80. The upper
    // bound also catches the lead bytes F5 to F7, which pass the mask above, and the last test
    // refuses the UTF-16 surrogates.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return n;
}

// On failure `why` says what was wrong, and `fields` keeps those read before the fault, so a
// caller must go by the result.
bool decode_form(const char *body, size_t length, std::vector<Field> *fields, std::string *why) {
    fields->clear();
    const char *at = body, *end = body + length;
    while (at < end) {
        const char *stop = static_cast<const char *>(memchr(at, '&', size_t(end - at)));
        if (!stop)
            stop = end;
        // An empty piece, as in "a=1&&b=2" or after a last '&', is skipped and not counted as a
        // field.
        if (stop > at) {
            const char *equals = static_cast<const char *>(memchr(at, '=', size_t(stop - at)));
            Field field;
            // The split is at the first '=', so "a=b=c" gives the value "b=c"; a piece without one
            // is a key with an empty value. Splitting comes before decoding, so that an escaped
            // '&' or '=' stays part of the text.
            if (!decode_part(at, equals ? equals : stop, &field.key) ||
                (equals && !decode_part(equals + 1, stop, &field.value))) {
                *why = "broken escape or NUL byte";
                return false;
            }
            // Keys are compared decoded: "a=1&%61=2" gives "a" twice.
            if (find_field(*fields, field.key.c_str())) {
                *why = "field \"" + field.key + "\" given twice";
                return false;
            }
            if (fields->size() >= FieldsMax) {
                *why = "too many fields";
                return false;
            }
            fields->push_back(std::move(field));
        }
        at = stop + 1;
    }
    return true;
}

// The pointer leads into `fields` and holds only while that vector is unchanged. Null means the
// key is absent; a field given without a value yields an empty string instead.
const std::string *find_field(const std::vector<Field> &fields, const char *key) {
    for (const Field &f : fields)
        if (f.key == key)
            return &f.value;
    return nullptr;
}

// The reverse of decode_part: '+' itself becomes "%2B", as it would otherwise come back as a
// space.
std::string encode_form_value(const std::string &value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : value) {
        // As a plain char, a byte above 0x7F can be negative, and its shift would then index
        // before `digits`. Unsigned, 0xC3 gives digits 12 and 3: "%C3".
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[u >> 4]);
            out.push_back(digits[u & 15]);
        }
    }
    return out;
}

bool reads_as_bool(const std::string &value) {
    static const char *const words[] = {"true", "yes", "ok", "false", "no", "failed"};
    for (const char *word : words)
        if (same_word(value, word))
            return true;
    return false;
}

bool reads_as_number(const std::string &value) {
    if (value.empty())
        return false;
    size_t i = value[0] == '+' || value[0] == '-' ? 1 : 0;
    size_t dots = 0, digits = 0;
    for (; i < value.size(); ++i) {
        if (value[i] == '.')
            ++dots;
        else if (value[i] >= '0' && value[i] <= '9')
            ++digits;
        else
            return false;
    }
    // A sign alone or "5." counts as a number, while "." and "1.2.3" do not. Empty text was turned
    // away above.
    return dots == 0 || (dots == 1 && digits > 0);
}

// `max` counts bytes, not characters. A rule added here needs its words in text_fault, which takes
// any refusal it cannot place for a number or a yes/no word.
bool storable_text(const std::string &text, size_t max, bool allow_empty) {
    if (text.empty())
        return allow_empty;
    if (text.size() > max || !clean_utf8(text))
        return false;
    if (text.find_first_of("\"&<>") != std::string::npos)
        return false;
    return !reads_as_bool(text) && !reads_as_number(text);
}

std::string text_fault(const std::string &text, size_t max, bool allow_empty) {
    if (storable_text(text, max, allow_empty))
        return std::string();
    if (text.empty())
        return "is empty";
    if (text.size() > max)
        return "has " + std::to_string(text.size()) + " bytes";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t at = 0, left = text.size(); left;) {
        unsigned code = 0;
        size_t n = utf8_sequence(p + at, left, &code);
        // The position is counted from 1: a bad byte right after "a" is byte 2.
        if (!n)
            return "is not valid UTF-8 (byte " + std::to_string(at + 1) + ")";
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return "holds " + code_name(code) + ", a control character";
        if (code == '"' || code == '&' || code == '<' || code == '>')
            return std::string("holds '") + char(code) + "'";
        at += n;
        left -= n;
    }
    // storable_text refused the text and nothing above explains it, so one of its last two tests
    // did.
    return reads_as_number(text) ? "reads as a number to the game" : "reads as a yes/no word to the game";
}

std::string shown_text_fault(const std::string &text, size_t max, bool allow_empty) {
    std::string fault = text_fault(text, max, allow_empty);
    if (!fault.empty())
        return fault;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    bool shown = false;
    for (size_t at = 0, left = text.size(); left;) {
        unsigned code = 0;
        // `n` cannot be 0 here, which would keep the loop from ending: text_fault has already
        // refused malformed text.
        size_t n = utf8_sequence(p + at, left, &code);
        if (code == 0x2028 || code == 0x2029)
            return "holds " + code_name(code) + (code == 0x2028 ? ", a line separator" : ", a paragraph separator");
        if (direction_control(code))
            return "holds " + code_name(code) + ", a direction control";
        shown = shown || !blank(code);
        at += n;
        left -= n;
    }
    // Empty text gets this far only when `allow_empty` let it through.
    if (!shown && !text.empty())
        return "has no character that shows";
    return std::string();
}

bool alias_ok(const std::string &alias) { return alias_fault(alias).empty(); }

std::string alias_fault(const std::string &alias) {
    if (alias.empty())
        return "is empty";
    bool letter = false;
    size_t characters = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(alias.data());
    for (size_t at = 0, left = alias.size(); left; ++characters) {
        unsigned code = 0;
        size_t n = utf8_sequence(p + at, left, &code);
        if (!n)
            return "is not valid UTF-8 (byte " + std::to_string(at + 1) + ")";
        bool is_letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
        letter = letter || is_letter;
        // Only ASCII passes, so a character past this test is one byte.
        if (!is_letter && !(code >= '0' && code <= '9') && code != ' ' && code != '-' && code != '_' && code != '.')
            return code > 0x20 && code < 0x7F ? std::string("holds '") + char(code) + "'"
                                              : "holds " + code_name(code);
        at += n;
        left -= n;
    }
    if (characters > AliasMax)
        return "has " + std::to_string(characters) + " characters";
    if (alias.front() == ' ' || alias.back() == ' ')
        return "begins or ends with a space";
    // This also keeps out numbers such as "12.5", so reads_as_number need not be asked.
    if (!letter)
        return "has no letter";
    if (reads_as_bool(alias))
        return "is a yes/no word to the game";
    return std::string();
}

// Looser than storable_text: quotes, '&', numbers and yes/no words are all let through.
bool login_ok(const std::string &login) {
    return !login.empty() && login.size() <= LoginMax && clean_utf8(login);
}

bool parse_unsigned(const std::string &text, unsigned long long *out) {
    // Ten digits make at most 9999999999, which cannot overflow `value` but is more than 32 bits
    // hold: a caller that narrows the result must check its range.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    *out = value;
    return true;
}

// Stricter than strtod, which would also take spaces, exponents, hex, "inf" and "nan". "5.", ".5"
// and "-2" pass; "+2" and "-" do not. `out` is written only on success.
bool parse_decimal(const std::string &text, double *out) {
    if (text.empty() || text.size() > NumberFieldMax)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    size_t digits = 0, dots = 0;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] == '.')
            ++dots;
        else if (text[j] >= '0' && text[j] <= '9')
            ++digits;
        else
            return false;
    }
    if (digits == 0 || dots > 1)
        return false;
    double value = strtod(text.c_str(), nullptr);
    if (!std::isfinite(value))
        return false;
    *out = value;
    return true;
}

std::string format_days(double days) {
    // Infinity and NaN would print as words, which parse_decimal refuses.
    if (!std::isfinite(days))
        days = 0.0;
    char text[64];
    snprintf(text, sizeof(text), "%.6f", days);
    // "-0.000000" reads as a number too, but plain 0 is what was meant.
    if (strcmp(text, "-0.000000") == 0)
        return "0.000000";
    return text;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".". Nothing is looked up on disk.
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool make_folders(const std::string &folder, std::string *why) {
    // The search starts at 1 so that a leading '/' does not make an empty first part: "/a/b" is
    // tried as "/a", then as "/a/b". Parents must come first, as mkdir makes one level only.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        struct stat st;
        // EEXIST is no failure: something else may have made the folder between the stat and the
        // mkdir. New folders are open to their owner alone, and those already made stay when a
        // later one fails.
        if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = "cannot make the folder " + part + " (" + strerror(errno) + ")";
            return false;
        }
        if (end == std::string::npos)
            return true;
    }
}

} // namespace service_text
