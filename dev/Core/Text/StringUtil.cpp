// Path, command-line and number-formatting helpers, and the '*' wildcard match.
#include "Core/Text/StringUtil.h"

#include "Core/Text/AString.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Formats numbers for display, splits and cleans paths, cuts command lines into words and matches
// names against '*' patterns. The functions keep no state between calls, and none of them reads
// through a null text. The splitters hand their pieces to AString outputs through put, which skips
// a null output, while normalize_path, tokenize and split_args rewrite the caller's own buffer.
// The tokens of the last two are pointers into that buffer, so it must outlive them.
char *StringUtil::format_thousands(char *dest, i32 value, char separator) {
    if (!dest)
        return dest;
    // Work on the magnitude so that a negative number gets one leading sign.
    u32 magnitude = value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
    // Lowest group first. The largest magnitude, 2147483648, fills all four: 648, 483, 147, 2.
    u32 groups[4];
    u32 count = 0;
    do {
        groups[count++] = magnitude % 1000;
        magnitude /= 1000;
    } while (magnitude != 0);

    const char sep[2] = {separator, 0};
    u32 used = 0;
    auto put = [&](const char *format, u32 group, bool last) {
        if (used >= ThousandsBufferSize - 1)
            return;
        int n = snprintf(dest + used, ThousandsBufferSize - used, format, group, last ? "" : sep);
        if (n > 0)
            used += static_cast<u32>(n);
    };
    dest[0] = 0;
    if (value < 0) {
        dest[0] = '-';
        dest[1] = 0;
        used = 1;
    }
    // The top group goes out unpadded, the lower ones padded to three digits: -1234567 is held as
    // 567, 234, 1 and becomes -1'234'567 with a ' as separator. Without the padding 1005 would
    // come out as 1'5.
    put("%u%s", groups[count - 1], count == 1);
    for (u32 i = count - 1; i-- > 0;)
        put("%03u%s", groups[i], i == 0);
    return dest;
}

namespace {

inline bool is_separator(char c) { return c == '\\' || c == '/'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline void put(AString *out, const char *text, u32 length) {
    if (out)
        out->set(text, length);
}

// Removes `count` characters at `at` from a text of `length` characters.
inline void cut(char *text, u32 &length, u32 at, u32 count) {
    // The extra 1 moves the NUL as well, so the text stays terminated; at + count must not exceed
    // length.
    memmove(text + at, text + at + count, length - at - count + 1);
    length -= count;
}

} // namespace

void StringUtil::split_path(const char *path, AString *directory, AString *file_name) {
    if (!path)
        path = "";
    u32 length = static_cast<u32>(strlen(path));
    // The scan ends at index 0 whether or not a separator is there, so "name" and "/name" both go
    // whole to file_name. "a/b.txt" stops at 1 and gives "a" and "b.txt".
    u32 pos = length ? length - 1 : 0;
    while (pos > 0 && !is_separator(path[pos]))
        --pos;
    if (pos > 0) {
        put(directory, path, pos);
        put(file_name, path + pos + 1, length - pos - 1);
    } else {
        put(directory, "", 0);
        put(file_name, path, length);
    }
}

void StringUtil::split_extension(const char *name, AString *base, AString *extension) {
    if (!name)
        name = "";
    // "archive.tar.gz" gives "archive.tar" and "gz". A dot in a directory counts as well: "a.b/c"
    // gives "a" and "b/c".
    const char *dot = strrchr(name, '.');
    if (dot) {
        put(base, name, static_cast<u32>(dot - name));
        put(extension, dot + 1, AString::WholeText);
    } else {
        put(base, name, AString::WholeText);
        put(extension, "", 0);
    }
}

void StringUtil::split_prefix(const char *text, AString *prefix, AString *rest) {
    const char *colon = text ? strchr(text, ':') : nullptr;
    if (!colon)
        return;
    put(prefix, text, static_cast<u32>(colon - text));
    put(rest, colon + 1, AString::WholeText);
}

void StringUtil::normalize_path(char *path) {
    if (!path)
        return;
    u32 length = static_cast<u32>(strlen(path));

    // Blanks and one pair of quotes at a time, until nothing changes.
    for (bool changed = true; changed;) {
        // Taking off quotes can bare new blanks inside them, hence another round. A round that
        // changes something also shortens the text, so the loop ends; a quote without a partner
        // stays.
        changed = false;
        u32 lead = 0;
        while (lead < length && is_blank(path[lead]))
            ++lead;
        if (lead) {
            cut(path, length, 0, lead);
            changed = true;
        }
        while (length && is_blank(path[length - 1])) {
            path[--length] = 0;
            changed = true;
        }
        char *first = strchr(path, '"');
        char *second = first ? strchr(first + 1, '"') : nullptr;
        if (second) {
            u32 b = static_cast<u32>(second - path);
            // The later quote goes first: cutting the earlier one would shift it away from index
            // b.
            cut(path, length, b, 1);
            cut(path, length, static_cast<u32>(first - path), 1);
            changed = true;
        }
    }

    // Has to come before the steps below, which look for '/' alone. Index 0 is left out, so a
    // leading backslash stays.
    if (length > 1)
        for (u32 i = 1; i < length; ++i)
            if (path[i] == '\\')
                path[i] = '/';

    if (length > 1) {
        for (u32 i = 1; i < length;) {
            // i stays put after a cut, so a longer run such as "a///b" still shrinks to "a/b".
            if (path[i] == '/' && path[i - 1] == '/')
                cut(path, length, i, 1);
            else
                ++i;
        }
        if (length > 1 && path[0] == '.' && path[1] != '.')
            cut(path, length, 0, path[1] == '/' ? 2 : 1);
    }

    // "./" components after the first character.
    if (length > 1) {
        for (u32 i = 1; i < length;) {
            bool single = path[i] == '.' && (path[i - 1] == '/' || path[i - 1] == ':') &&
                          (path[i + 1] == '/' || path[i + 1] == 0);
            // "a/./b" loses "./" and becomes "a/b"; a final "." goes alone, so "a/." becomes "a/".
            if (single)
                cut(path, length, i, path[i + 1] ? 2 : 1);
            else
                ++i;
        }
    }

    // "name/.." pairs.
    if (length >= 3) {
        for (u32 i = 0; i + 2 < length;) {
            // The loop's bound keeps path[i + 3] at the NUL or before it.
            bool up = path[i] == '/' && path[i + 1] == '.' && path[i + 2] == '.' &&
                      (path[i + 3] == '/' || path[i + 3] == 0);
            if (!up) {
                ++i;
                continue;
            }
            u32 start = i;
            while (start > 0 && path[start - 1] != '/' && path[start - 1] != ':')
                --start;
            u32 component = i - start;
            // A ".." before us cannot be undone by this one.
            bool parent = component == 2 && path[start] == '.' && path[start + 1] == '.';
            // Here there is no name to take away: the ".." follows a root such as "/" or "C:/", or
            // another ".." that was kept.
            if (component == 0 || parent) {
                ++i;
                continue;
            }
            // For "a/b/../c" i is 3 and start is 2: five characters go, the name, "/.." and the
            // separator after it, leaving "a/c".
            cut(path, length, start, component + 3 + (path[i + 3] ? 1 : 0));
            // Look again from the separator before the removed component.
            i = start ? start - 1 : 0;
        }
    }
}

bool StringUtil::is_absolute_path(const char *text) {
    // Each test guards the next read, so a text that ends early fails before anything past its NUL
    // is looked at. The cast is there because isalpha takes no negative character values.
    return text && isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && is_separator(text[2]);
}

u32 StringUtil::tokenize(char *text, const char *delimiters, Array<const char *> *tokens) {
    if (!text || !*text)
        return 0;
    if (!delimiters)
        delimiters = "";
    u32 count = 0;
    char *p = text;
    for (;;) {
        // The test of *p is needed because strchr also finds the NUL that ends delimiters. The
        // zeros written here end the token before, and a run of delimiters yields no empty token:
        // "a,,b" cut at ',' gives two.
        while (*p && strchr(delimiters, *p))
            *p++ = 0;
        if (!*p)
            return count;
        if (tokens)
            tokens->append(p);
        ++count;
        p += strcspn(p, delimiters);
    }
}

bool StringUtil::split_args(char *text, Array<const char *> *tokens, bool keep_quotes) {
    if (!text || !*text)
        return true;
    char *p = text;
    for (;;) {
        while (*p && isspace(static_cast<unsigned char>(*p)))
            *p++ = 0;
        if (!*p)
            return true;
        if (*p == '"') {
            if (p[1] == '"')
                return false;
            // p remains on the opening quote for the search below; only the word handed out moves
            // past it.
            char *start = p;
            if (!keep_quotes) {
                *p = 0;
                start = p + 1;
            }
            if (tokens)
                tokens->append(start);
            char *close = strchr(p + 1, '"');
            // The word was appended already, so on false the caller holds a partial list and a
            // text partly cut.
            if (!close)
                return false;
            if (!keep_quotes)
                *close = 0;
            p = close + 1;
        } else {
            if (tokens)
                tokens->append(p);
            p += strcspn(p, " \t");
        }
    }
}

bool WildcardMatch(const char *pattern, const char *text) {
    if (!text)
        text = "";
    const char *str = pattern ? pattern : "";
    // Limits the pattern to 2047 characters.
    ASSERT_AS("StringUtil", 412, 2 * strlen(str) < 4096, "countof(pattern_groups) > 2*strlen(str)");

    // Groups are taken straight from the pattern: a literal, then for each '*'
    // the first occurrence of the literal after it, never backtracking.
    const char *pos = text;
    const char *p = str;
    for (;;) {
        // After a '*', pos already stands on the occurrence found below, so this comparison
        // succeeds and the literal is merely stepped over.
        size_t length = strcspn(p, "*");
        if (strncmp(pos, p, length) != 0)
            return false;
        pos += length;
        p += length;
        // No '*' is left, so the text must end here too. Since the first occurrence was taken,
        // "*ab" refuses "abab".
        if (!*p)
            return *pos == 0;
        ++p; // the '*'
        if (!*p)
            return true;
        size_t next = strcspn(p, "*");
        const char *found = pos;
        while (*found && strncmp(found, p, next) != 0)
            ++found;
        // Tells a match from a search that ran out of text. An empty literal, as between the stars
        // of "a**", matches even at the end.
        if (strncmp(found, p, next) != 0)
            return false;
        pos = found;
    }
}
