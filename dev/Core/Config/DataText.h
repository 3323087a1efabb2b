// The text rules of the configuration files, shared by the CFG and XML readers and
// the writers of DataTree, so that what one writes the other reads back: blanks,
// name and value characters, the CFG escapes, the XML entities, the limits, and how
// an untyped value gets its type.
#pragma once

#include "Core/Base/Types.h"

class DataTree;
class InStream;
template <class T> class Array;

namespace data_text {

// What the readers keep; the writers warn about anything longer.
enum : u32 {
    CfgKeyMax = 63,    // characters of a CFG key, its type suffix included
    CfgValueMax = 127, // characters of a CFG value, without its quotes
    XmlNameMax = 63,   // characters of an XML element or attribute name
    XmlValueMax = 511, // characters of an XML attribute value, entities decoded
    XmlEntityMax = 12  // characters between '&' and ';' that may still be an entity
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(char c) { return is_digit(c) || is_letter(c); }
// Blanks between tokens, line ends included.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Blanks within one line (directives).
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// --- CFG text

// The characters of an unquoted value.
inline bool cfg_value_char(char c) { return is_alnum(c) || c == '_' || c == '.' || c == '-'; }

// A name the reader takes back as the same key: no blanks or structure characters,
// no comment or reference openers, not a directive, within the key buffer together
// with a type suffix of `suffix` characters.
bool cfg_name_ok(const char *name, u32 suffix);

// Inside a quoted value a backslash matters only before a character that would
// otherwise end the value or be read as syntax: a double quote, a carriage return
// (else read as a line end), and the second character of "//", "/*", "*/" and "$("
// (`previous` is the value's character before the backslashes). A run of n
// backslashes before such a character stands for n / 2 backslashes, and when n is
// odd the character is taken as it is; any other backslash stays a backslash, so
// texts written before the escapes ("\\server\share") read as they did.
inline bool cfg_escapes(char previous, char c) {
    return c == '"' || c == '\r' || (c == '/' && (previous == '/' || previous == '*')) ||
           (c == '*' && previous == '/') || (c == '(' && previous == '$');
}

// The body of a quoted value (without its quotes) as the reader takes it back,
// handed to put(const char *text, u32 length) in pieces.
template <class Put> void cfg_put_quoted(const char *text, Put put) {
    char previous = 0;
    u32 run = 0; // backslashes not written yet
    for (const char *p = text;; ++p) {
        char c = *p;
        if (c == '\\') {
            ++run;
            continue;
        }
        // A quote or a carriage return always needs its backslash; the syntax
        // pairs only when nothing stands between them.
        bool escape = c && cfg_escapes(previous, c);
        bool lone = c == '"' || c == '\r' || run == 0;
        u32 backslashes = c == 0 || escape ? 2 * run + (escape && lone ? 1 : 0) : run;
        for (; backslashes; --backslashes)
            put("\\", 1);
        if (!c)
            return; // the closing quote follows
        put(p, 1);
        previous = c;
        run = 0;
    }
}

// --- XML

inline bool xml_name_char(char c) { return is_alnum(c) || c == '-' || c == '_' || c == ':'; }
// A name the writer can put where the reader takes it back: a letter, then name
// characters, at most XmlNameMax, not ending in "--" (before '>' that ends a comment).
bool xml_name_ok(const char *name);

// The entity the writer puts for `c`, or null when the character stands as it is.
inline const char *xml_entity(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    default: return nullptr;
    }
}

// The text an entity name (between '&' and ';') stands for, UTF-8, at most four
// bytes; false for a name that is no standard entity or character reference.
bool xml_decode_entity(const char *name, u32 length, char *out, u32 *out_length);

// --- Values and texts

// The value of an untyped entry: the bool words ("true"/"yes", "false"/"no", and
// with xml_words also "OK"/"FAILED", in any case), digits with an optional sign
// and at most one '.', or else a text.
enum ValueKind { KindText, KindNumber, KindBool };
ValueKind classify(const char *value, bool xml_words, f32 *number, bool *flag);
// The same for a value of `length` characters (a NUL among them ends it).
ValueKind classify(const char *value, u32 length, bool xml_words, f32 *number, bool *flag);

// The length of `text` without a UTF-8 sequence left incomplete at its end, so a
// text cut at a byte count stays valid.
u32 utf8_complete(const char *text, u32 length);

// Everything from the stream's position to its end, with a NUL after it and a
// leading UTF-8 byte-order mark dropped. False when no memory could be had.
bool read_all(InStream *stream, Array<char> *out);

// Where every parse starts: `tree` emptied to its root alone, which becomes the one
// entry of `stack`. False when that could not be made.
bool start_tree(DataTree *tree, Array<u32> *stack);

// The front of every parse of a stream: read_all, with a missing stream or tree and a
// failed read logged under `category` (the read naming `name`). False after the log.
bool read_for_parse(InStream *stream, const DataTree *tree, const char *name, const char *category, Array<char> *out);

} // namespace data_text
