// The texts of the service: the form bodies the game posts, and the rules a text
// must meet before the service stores it or sends it, so that the game's XML reader
// takes it back as the same text and the game can keep it in its own files; and the
// folder a path names its file in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace service_text {

// Limits of what the service keeps and sends. The game reads at most 511
// characters of an attribute and keeps its alias in a quoted settings value of at
// most 125; its posts leave out a field longer than 256 characters, key included.
enum : size_t {
    LoginMax = 64,
    PasswordMin = 8,
    PasswordMax = 128,
    AliasMax = 32,
    TitleMax = 64,
    DescMax = 480,
    ScoreLogMax = 251,
    ProductMax = 32,
    NumberFieldMax = 32,
    FieldsMax = 16
};

struct Field {
    std::string key;
    std::string value;
};

// An application/x-www-form-urlencoded body: fields "key=value" joined by '&',
// '+' for a space, "%XX" for any byte. Empty fields (the game's bodies begin with
// '&') are skipped. False, with the reason, for a broken escape, a NUL byte, a key
// given twice, or more than FieldsMax fields.
bool decode_form(const char *body, size_t length, std::vector<Field> *fields, std::string *why);
// The value of `key`, or null when the body had no such field.
const std::string *find_field(const std::vector<Field> &fields, const char *key);
// The encoding the game uses: letters, digits and "*-._" as they are, a space as
// '+', every other byte as "%XX".
std::string encode_form_value(const std::string &value);

// What the game's XML reader would take the value for when it is not a text: the
// words "true", "yes", "OK", "false", "no", "FAILED" in any case, and digits with
// one optional leading sign and at most one '.' (a lone sign too).
bool reads_as_bool(const std::string &value);
bool reads_as_number(const std::string &value);

// A text that travels unchanged through an answer and the game's files: valid
// UTF-8 of at most `max` bytes, no control character, none of '"', '&', '<', '>'
// (so no comment marker and no entity either), and not read as a number or a
// bool word. An empty text passes when `allow_empty`.
bool storable_text(const std::string &text, size_t max, bool allow_empty);
// What keeps a text from being storable ("holds U+000A, a control character"),
// empty when nothing does.
std::string text_fault(const std::string &text, size_t max, bool allow_empty);
// The same for a text the administrator gives the players (a tournament's title or
// description), which must also be shown as it is meant: no line or paragraph
// separator (U+2028, U+2029), which readers of logs and listings take as line
// ends, no direction control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), which turns the text around it, and, unless `allow_empty`, a character
// that shows: not only spaces, fillers and characters of no width.
std::string shown_text_fault(const std::string &text, size_t max, bool allow_empty);

// The name the service shows for a player: 1 to AliasMax characters, ASCII
// letters, digits, space, '-', '_' and '.', at least one letter, no blank at
// either end, and no bool word.
bool alias_ok(const std::string &alias);
// What keeps an alias from being one ("holds U+00EB, which is none of ..."), empty
// when nothing does.
std::string alias_fault(const std::string &alias);
// A login: 1 to LoginMax bytes of valid UTF-8 without control characters.
bool login_ok(const std::string &login);

// Length of the UTF-8 sequence starting at `p` (at most `left` bytes, at least
// one), 0 when it is not a valid one: no overlong forms, no surrogates, nothing past
// U+10FFFF. `code` is its code point.
size_t utf8_sequence(const unsigned char *p, size_t left, unsigned *code);

// A whole number of 1 to 10 decimal digits, no sign; false otherwise.
bool parse_unsigned(const std::string &text, unsigned long long *out);
// A decimal number as the game writes it ("%f"): optional '-', digits, an
// optional '.' with digits. False for anything else, NaN and infinity included.
bool parse_decimal(const std::string &text, double *out);
// A number of days as the game reads it: fixed notation with six decimals.
std::string format_days(double days);

// The folder a path names its file in: "." for a bare name, "/" for one at the root.
std::string folder_of(const std::string &path);
// Makes every missing folder of the absolute `folder`, each closed to others (the
// database holds password hashes); false, with the reason, when one cannot be made.
bool make_folders(const std::string &folder, std::string *why);

} // namespace service_text
