// The XML subset reader: a prolog line, elements with double-quoted attributes,
// comments anywhere, the standard entities in values; no text content.
#include "Core/Config/DataParser.h"

#include "Core/Containers/ArrayRoom.h"

#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace data_text;

// Turns XML text into the nodes and attributes of a DataTree. parse loads a stream and hands it to
// parse_text, which checks the prolog, resets the state and has _read pass the text on to _line, a
// line at a time. _line takes comment marks first, then whole tokens and runs of characters, and
// gives what is left to _feed one character at a time. Both routes fill the tree and move the same
// stack of open node ids, so a change to one must be matched in the other. The state lives in
// members and carries over line breaks; the first error ends the parse with false.
static const char *const Category = "DataParser::XMLParser";

namespace {

// Where the reader stands inside a tag. Being in a comment is not a state but the separate flag
// _in_comment, so a comment can interrupt any of these and the state goes on after it:
// a="x<!--y-->z" gives the value "xz".
enum State {
    StateBetween = 0,
    StateSlash = 1,
    StateTagName = 2,
    StateInTag = 3,
    StateAttributeName = 4,
    StateAfterName = 5,
    StateAfterEquals = 6,
    StateValue = 7
};

// Control characters would garble the log line.
inline char printable(char c) { return u8(c) < ' ' || c == 127 ? '?' : c; }

// The first of `count` characters at or after `at`, or `end`; sixteen bytes at a
// time where the processor can compare them at once.
template <int count>
inline const char *find_any(const char *at, const char *end, const char (&chars)[count]) {
#if defined(__SSE2__)
    __m128i wanted[count];
    for (int i = 0; i < count; ++i)
        wanted[i] = _mm_set1_epi8(chars[i]);
    // Only full blocks of sixteen are loaded, so nothing past `end` is read; the plain loop below
    // takes the remaining characters.
    while (end - at >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
        for (int i = 1; i < count; ++i)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[i]));
        // The mask has one bit per byte, the lowest for the first byte, so the count of trailing
        // zeros is the offset of the first hit: hits at bytes 5 and 9 give 0x220, and the offset
        // 5.
        if (int bits = _mm_movemask_epi8(hits))
            return at + __builtin_ctz(unsigned(bits));
        at += 16;
    }
#endif
    for (; at < end; ++at)
        for (int i = 0; i < count; ++i)
            if (*at == chars[i])
                return at;
    return end;
}

const char LineEnds[] = {'\r', '\n'};
// What ends a run of plain value text: the closing quote, an entity, and the first
// characters of the comment marks.
const char ValueStops[] = {'"', '&', '<', '-'};
// Inside a comment only these can begin a mark.
const char CommentStops[] = {'<', '-'};

// Where the line starting at `at` ends: at a CR or LF, or at `end`.
inline const char *line_end(const char *at, const char *end) { return find_any(at, end, LineEnds); }

// Name characters, '-' left out: it may begin "-->", which the caller must see.
struct NameTable {
    bool plain[256];
    NameTable() : plain() {
        // The table covers all 256 byte values because it is indexed with u8(c), which keeps
        // characters above 127 from becoming negative indexes.
        for (int c = 0; c < 256; ++c)
            plain[c] = c != '-' && xml_name_char(char(c));
    }
};
const NameTable name_table;

// Where the name characters at `at` stop, after at most XmlNameMax of them.
inline const char *scan_name(const char *at, const char *end) {
    // A longer name stops at this limit with a name character still to come, so the caller's test
    // for '=', a blank or '>' fails and the token goes to the state machine.
    const char *limit = end - at > ptrdiff_t(XmlNameMax) ? at + XmlNameMax : end;
#if defined(__SSE2__)
    // Sixteen at a time: letters (folded to lower case), digits, '_' and ':'.
    const __m128i fold = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a' - 1), z = _mm_set1_epi8('z' + 1);
    const __m128i d0 = _mm_set1_epi8('0' - 1), d9 = _mm_set1_epi8('9' + 1);
    const __m128i underscore = _mm_set1_epi8('_'), colon = _mm_set1_epi8(':');
    while (limit - at >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        // Setting bit 0x20 makes 'A' (0x41) into 'a' (0x61). The neighbours stay out: '@' becomes
        // 0x60 and '[' becomes 0x7B, just outside the strict bounds. Bytes from 0x80 up compare as
        // negative and fail too.
        __m128i lower = _mm_or_si128(v, fold);
        __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(lower, a), _mm_cmplt_epi8(lower, z));
        ok = _mm_or_si128(ok, _mm_and_si128(_mm_cmpgt_epi8(v, d0), _mm_cmplt_epi8(v, d9)));
        ok = _mm_or_si128(ok, _mm_or_si128(_mm_cmpeq_epi8(v, underscore), _mm_cmpeq_epi8(v, colon)));
        // Inverts the mask, so that the lowest set bit is the first character outside the set. A
        // character the table would accept but this set lacks also stops the scan here; that costs
        // speed but not correctness, as the caller falls back to the state machine.
        unsigned other = unsigned(_mm_movemask_epi8(ok)) ^ 0xFFFFu;
        if (other)
            return at + __builtin_ctz(other);
        at += 16;
    }
#endif
    while (at < limit && name_table.plain[u8(*at)])
        ++at;
    return at;
}

// Where the blanks (spaces and tabs) at `at` stop.
inline const char *skip_blanks(const char *at, const char *end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
    while (end - at >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        // As in scan_name, the inverted mask marks what is not a blank, and its lowest bit is
        // where the run stops.
        unsigned other =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)))) ^ 0xFFFFu;
        if (other)
            return at + __builtin_ctz(other);
        at += 16;
    }
#endif
    while (at < end && (*at == ' ' || *at == '\t'))
        ++at;
    return at;
}

// Takes the name characters at `at` into `name` while it has room (one byte is kept
// for the NUL); returns where they stop.
inline const char *take_name(const char *at, const char *end, char *name, u32 &length, u32 size) {
    const char *run = at;
    // Needs `length` to be at most size - 1, or the unsigned subtraction wraps. With size 64 and
    // length 10, at most 53 characters are taken. When the buffer is full nothing is taken and
    // `at` comes back, so the caller passes the character to _feed, which reports the name as too
    // long.
    const char *limit = size - 1 - length < u32(end - at) ? at + (size - 1 - length) : end;
    while (run < limit && name_table.plain[u8(*run)])
        ++run;
    memcpy(name + length, at, size_t(run - at));
    length += u32(run - at);
    return run;
}

// Past the line end at `at`: a CR or LF, and with it one more CR or LF (the
// pairs CR LF, LF CR, CR CR and LF LF close one line).
const char *next_line(const char *at, const char *end) {
    if (at < end)
        ++at;
    if (at < end && (*at == '\r' || *at == '\n'))
        ++at;
    return at;
}

const char *find(const char *begin, const char *end, const char *what) {
    size_t n = strlen(what);
    // Stops as soon as fewer than n characters are left, so memcmp stays inside the text, which
    // need not end in a NUL.
    for (const char *p = begin; p + n <= end; ++p)
        if (memcmp(p, what, n) == 0)
            return p;
    return nullptr;
}

// The prolog: "<?xml " first, then version="1.0" followed by a blank or "?>",
// then a "?>". Returns where the prolog ends, or null.
const char *prolog_end(const char *begin, const char *end) {
    static const char version[] = "version=\"1.0\"";
    if (end - begin < 6 || memcmp(begin, "<?xml ", 6) != 0)
        return nullptr;
    const char *v = find(begin, end, version);
    if (!v)
        return nullptr;
    // sizeof counts the NUL of the literal, hence the - 1: `after` is the first character behind
    // the closing quote.
    const char *after = v + sizeof(version) - 1;
    // Other declarations may follow after a blank, as in version="1.0" encoding="..."?>, and are
    // skipped unread; version="1.0"encoding is refused.
    if (!(after < end && (*after == ' ' || (*after == '?' && after + 1 < end && after[1] == '>'))))
        return nullptr;
    // The search starts at `after`, not behind it, so that a "?>" directly after the version is
    // found.
    const char *close = find(after, end, "?>");
    return close ? close + 2 : nullptr;
}

} // namespace

// With _whole_tokens on, _line tries complete tokens before the state machine. _opening is true
// except while a closing tag, or the '/' right after a tag name, is being read.
DataParser::XMLParser::XMLParser()
    : _line_no(0), _column(0), _line_begin(nullptr), _file_name(""), _state(StateBetween), _tag_length(0), _attribute_length(0),
      _value_length(0), _value_cut(false), _entity_length(0), _in_entity(false), _in_comment(false),
      _in_tag(false), _opening(true), _whole_tokens(true), _keep_texts(false), _tree(nullptr), _stack(mem_tmp()),
      _warnings(Category) {
    _tag[0] = _attribute[0] = _value[0] = 0;
}

bool DataParser::XMLParser::parse(InStream *stream, const char *file_name, DataTree *tree) {
    Array<char> text(mem_tmp());
    if (!data_text::read_for_parse(stream, tree, file_name, Category, &text))
        return false;
    // The last element of the buffer is not part of the text, so it is left out of the size.
    return parse_text(text.data(), text.count() - 1, file_name, tree);
}

bool DataParser::XMLParser::parse_text(const char *text, u32 size, const char *file_name, DataTree *tree) {
    _file_name = file_name ? file_name : "";
    // A null text of size 0 passes this test but then fails for lack of a prolog, so empty input
    // is an error either way.
    if (!tree || (!text && size)) {
        Log::error(Category, "nothing to parse, aborting\n");
        return false;
    }
    const char *end = text + size;
    const char *first_end = line_end(text, end);
    // Only the first line is searched, so a prolog broken over two lines is refused. The tree is
    // still untouched at this point.
    const char *content = prolog_end(text, first_end);
    if (!content) {
        Log::error(Category, "\"%s\" is not a valid XML file, aborting parsing\n", _file_name);
        return false;
    }

    _tree = tree;
    // Prepares the stack along with the tree. Its bottom entry stands for the root and is not
    // popped by any closing tag, which is why the code below tests for a count above 1 before it
    // closes an element.
    if (!start_tree(tree, &_stack))
        return false;
    // All of this is reset because an earlier parse that failed may have left the parser in the
    // middle of a tag, a comment or an entity.
    _state = StateBetween;
    _opening = true;
    _in_tag = false;
    _in_comment = false;
    _in_entity = false;
    _tag_length = _attribute_length = _value_length = 0;
    _warnings.clear();
    const bool read = _read(text, content, first_end, end);
    // Told after a failed read as well, so warnings gathered before the error are not lost.
    _warnings.tell();
    return read;
}

bool DataParser::XMLParser::_read(const char *text, const char *content, const char *first_end, const char *end) {
    // What follows the prolog on its own line is read like any other line; columns
    // count from the start of the line.
    _line_no = 1;
    _line_begin = text;
    _column = _column_at(content);
    const char *line = content;
    const char *stop = first_end;
    for (;;) {
        // The line is passed without its line end, and the state is kept between calls, so a tag,
        // a value or a comment may go on over several lines.
        if (!_line(line, stop))
            return false;
        if (stop >= end)
            break;
        line = next_line(stop, end);
        // A line end that closes the text does not begin another line, so the line number in the
        // messages below stays that of the last line read.
        if (line >= end)
            break;
        stop = line_end(line, end);
        ++_line_no;
        _line_begin = line;
        _column = 1;
    }

    // Ending inside a tag fails the parse, whereas an open comment or open elements only give a
    // warning and the tree is kept as read.
    if (_state != StateBetween) {
        Log::error(Category, "%s:%i  unexpected end of file inside a tag\n", _file_name, _line_no);
        Log::error(Category, "%s:%i,%i  parsing aborted\n", _file_name, _line_no, _column);
        return false;
    }
    if (_in_comment)
        Log::warning(Category, "%s:%i  comment not closed at the end of the file\n", _file_name, _line_no);
    if (_stack.count() > 1)
        Log::warning(Category, "%s: %u elements not closed at the end of the file\n", _file_name,
                     _stack.count() - 1);
    return true;
}

bool DataParser::XMLParser::_line(const char *p, const char *end) {
    // Every character of the line is looked at in this order: the comment marks,
    // then (outside comments) the runs that make up most of a document, then the
    // state machine one character at a time.
    while (p < end) {
        char c = *p;
        if (c == '<' && end - p >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
            // Comments do not nest: a second "<!--" sets the flag again, and the first "-->" ends
            // the comment. All four characters are skipped, so the dashes of "<!-->" cannot also
            // serve as its end.
            _in_comment = true;
            p += 4;
            continue;
        }
        if (c == '-' && end - p >= 3 && p[1] == '-' && p[2] == '>') {
            // This holds in every state, so a "-->" inside a quoted value is an error as well.
            if (!_in_comment) {
                Log::error(Category, "%s:%i,%i closing comment without opening one, parsing aborted\n", _file_name,
                           _line_no, _column_at(p));
                return false;
            }
            _in_comment = false;
            p += 3;
            continue;
        }
        if (_in_comment) {
            // The character at p begins no mark, so the search starts one further on; without the
            // + 1 a lone '-' would be found again and the loop would not advance.
            p = find_any(p + 1, end, CommentStops);
            continue;
        }
        // Whole tokens in one go where they are written the plain way: an attribute
        // name="value" without blanks, entities or marks, an opening tag, "/>" and a
        // closing tag that matches. Anything else is left to the state machine from
        // the token's first character, so both take the same input the same way.
        if (_whole_tokens && _state == StateInTag) {
            if (is_letter(c)) {
                const char *name_end = scan_name(p, end);
                if (end - name_end >= 2 && name_end[0] == '=' && name_end[1] == '"') {
                    const char *value = name_end + 2;
                    const char *close = find_any(value, end, ValueStops);
                    // The value must end at its quote and fit the buffer with its NUL. One that is
                    // too long, or that holds '&', '<' or '-', such as "-1.5", is read from its
                    // name on by the state machine, which decodes entities and cuts long values.
                    if (close < end && *close == '"' && close - value < ptrdiff_t(ValueSize)) {
                        if (!_store_attribute(p, u32(name_end - p), value, u32(close - value)))
                            return _abort_at(close);
                        p = close + 1;
                        continue;
                    }
                }
            } else if (c == '/' && end - p >= 2 && p[1] == '>') {
                if (!_close_node())
                    return _abort_at(p + 1);
                _state = StateBetween;
                _in_tag = false;
                p += 2;
                continue;
            }
        } else if (_whole_tokens && _state == StateBetween && c == '<' && _opening && end - p >= 2) {
            if (is_letter(p[1])) {
                const char *name_end = scan_name(p + 1, end);
                // A name that ends with the line gives 0 here, which matches none of the endings
                // below, so the state machine reads it. So it does for "<a/>", where '/' follows
                // the name.
                char after = name_end < end ? *name_end : 0;
                if (after == ' ' || after == '\t' || after == '>') {
                    if (!_open_node(p + 1, u32(name_end - p - 1)))
                        return _abort_at(name_end);
                    _state = after == '>' ? StateBetween : StateInTag;
                    _in_tag = after != '>';
                    _attribute_length = 0;
                    p = name_end + 1;
                    continue;
                }
            } else if (p[1] == '/' && _stack.count() > 1) {
                const char *name_end = scan_name(p + 2, end);
                const char *open_name = _tree->get_node(i32(_stack.last()))->name();
                u32 length = u32(name_end - p - 2);
                // strncmp alone would let "</ab>" close an element "abc"; the test for the NUL at
                // `length` rules that out. A mismatch is not reported here but by _end_tag_name,
                // after the state machine has read the same tag.
                if (name_end < end && *name_end == '>' && length > 0 && strncmp(open_name, p + 2, length) == 0 &&
                    open_name[length] == 0) {
                    _stack.erase(_stack.count() - 1);
                    p = name_end + 1;
                    continue;
                }
            }
        }
        switch (_state) {
        case StateValue:
            // Inside an entity each character goes to _feed_entity, because the run below would
            // copy its letters into the value undecoded.
            if (_in_entity)
                break;
            if (c == '"') {
                _state = StateInTag;
                if (!_store_attribute())
                    return _abort_at(p);
                ++p;
                continue;
            }
            // An '&', or a '<' or '-' that begins no comment mark, is itself a stop: the run is
            // then empty and _feed takes that one character.
            if (const char *run = find_any(p, end, ValueStops); run > p) {
                u32 n = u32(run - p);
                // _value_length stays at or below ValueSize - 1, so this cannot wrap. With room
                // for 5 and a run of 8, five characters are copied, the cut is noted, and p still
                // passes all eight.
                u32 room = ValueSize - 1 - _value_length;
                if (n > room)
                    _value_cut = true;
                memcpy(_value + _value_length, p, n < room ? n : room);
                _value_length += n < room ? n : room;
                p = run;
                continue;
            }
            break;
        case StateBetween:
        case StateInTag:
            if (c == ' ' || c == '\t') {
                p = skip_blanks(p + 1, end);
                continue;
            }
            if (_state == StateInTag && is_letter(c)) {
                _attribute[0] = c;
                _attribute_length = 1;
                _state = StateAttributeName;
                p = take_name(p + 1, end, _attribute, _attribute_length, NameSize);
                continue;
            }
            break;
        case StateAttributeName:
            if (c == '=') {
                _state = StateAfterEquals;
                ++p;
                continue;
            }
            if (const char *run = take_name(p, end, _attribute, _attribute_length, NameSize); run > p) {
                p = run;
                continue;
            }
            break;
        case StateAfterEquals:
            if (c == '"') {
                _state = StateValue;
                _value_length = 0;
                _value_cut = false;
                _in_entity = false;
                ++p;
                continue;
            }
            break;
        case StateTagName:
            if (_tag_length == 0 && is_letter(c)) {
                _tag[0] = c;
                _tag_length = 1;
                p = take_name(p + 1, end, _tag, _tag_length, NameSize);
                continue;
            }
            if (_tag_length > 0) {
                if (const char *run = take_name(p, end, _tag, _tag_length, NameSize); run > p) {
                    p = run;
                    continue;
                }
            }
            break;
        default:
            break;
        }
        if (!_feed(c))
            return _abort_at(p);
        ++p;
    }
    // Kept for the message _read logs when the text ends inside a tag.
    _column = _column_at(end);
    return true;
}

// Adds the position to an error already logged, and returns false so that a caller can return the
// call itself.
bool DataParser::XMLParser::_abort_at(const char *at) {
    Log::error(Category, "%s:%i,%i  parsing aborted\n", _file_name, _line_no, _column_at(at));
    return false;
}

bool DataParser::XMLParser::_fail_unexpected(char c) {
    Log::error(Category, "%s:%i  unexpected character '%c'\n", _file_name, _line_no, printable(c));
    return false;
}

bool DataParser::XMLParser::_open_node() { return _open_node(_tag, _tag_length); }

bool DataParser::XMLParser::_open_node(const char *name, u32 length) {
    // The new node goes under the innermost open element. `name` may point straight into the text,
    // without a NUL, so its length must go with it.
    i32 id = _tree->add_node(i32(_stack.last()), name, length);
    if (id < 0)
        return false;
    return array_append_grown(_stack, u32(id));
}

bool DataParser::XMLParser::_close_node() {
    if (_stack.count() <= 1) {
        Log::error(Category, "internal error\n");
        return false;
    }
    _stack.erase(_stack.count() - 1);
    return true;
}

void DataParser::XMLParser::_append_value(char c) {
    // One byte stays free for the NUL that _store_attribute writes. Further characters are dropped
    // and the cut is remembered for the warning.
    if (_value_length < ValueSize - 1)
        _value[_value_length++] = c;
    else
        _value_cut = true;
}

void DataParser::XMLParser::_flush_entity() {
    // Puts back the '&' and what was collected after it, so text that turns out to be no entity
    // stays in the value as written.
    _append_value('&');
    for (u32 i = 0; i < _entity_length; ++i)
        _append_value(_entity[i]);
    _in_entity = false;
    _entity_length = 0;
}

bool DataParser::XMLParser::_store_attribute() {
    _attribute[_attribute_length] = 0;
    if (_value_cut) {
        // The cut falls at a byte count, which may lie inside a multi-byte UTF-8 character, so the
        // length is adjusted before the NUL is written.
        _value_length = utf8_complete(_value, _value_length);
        _warnings.add(_file_name, "%s:%i  value of \"%s\" is longer than %u characters, cut", _file_name, _line_no,
                      _attribute, u32(ValueSize - 1));
    }
    _value[_value_length] = 0;
    return _store_attribute(_attribute, _attribute_length, _value, _value_length);
}

bool DataParser::XMLParser::_store_attribute(const char *name, u32 name_length, const char *value, u32 length) {
    DataAttribute *attribute = _tree->add_attribute(i32(_stack.last()), name, name_length);
    // Without an attribute, or when its value cannot be set, this is false and the parse is
    // aborted. The value arrives as text, and set_untyped settles what it becomes.
    return attribute && attribute->set_untyped(value, length, true, _keep_texts);
}

bool DataParser::XMLParser::_feed(char c) {
    switch (_state) {
    case StateBetween:
        return _feed_between(c);
    case StateTagName:
        return _feed_tag_name(c);
    case StateInTag:
        return _feed_in_tag(c);
    case StateSlash:
        return _feed_slash(c);
    case StateAttributeName:
        return _feed_attribute_name(c);
    case StateAfterName:
        return _feed_after_name(c);
    case StateAfterEquals:
        return _feed_after_equals(c);
    case StateValue:
        return _feed_value(c);
    }
    return _fail_unexpected(c);
}

bool DataParser::XMLParser::_feed_between(char c) {
    if (is_space(c))
        return true;
    if (c == '<') {
        _state = StateTagName;
        // Length 0 tells _feed_tag_name that the first character is still to come, where a letter
        // or the '/' of a closing tag is allowed.
        _tag_length = 0;
        return true;
    }
    return _fail_unexpected(c);
}

bool DataParser::XMLParser::_feed_tag_name(char c) {
    if (_tag_length == 0) {
        if (is_letter(c)) {
            _tag[_tag_length++] = c;
            return true;
        }
        if (c == '/') {
            // The length stays 0, so the next letter begins the name of the closing tag.
            _opening = false;
            return true;
        }
        Log::error(Category, "%s:%i  node name cannot start with '%c'\n", _file_name, _line_no, printable(c));
        return false;
    }
    if (xml_name_char(c)) {
        if (_tag_length >= NameSize - 1) {
            Log::error(Category, "%s:%i  node name is longer than %u characters\n", _file_name, _line_no,
                       u32(NameSize - 1));
            return false;
        }
        _tag[_tag_length++] = c;
        return true;
    }
    if (c == '/') {
        if (!_opening)
            return _fail_unexpected(c);
        // For "<br/>" the node is opened here and _opening turned off; the '>' then goes to
        // _end_tag_name as if it ended "</br>", finds the same name in _tag and pops the node
        // again.
        if (!_open_node())
            return false;
        _opening = false;
        return true;
    }
    if (c == '>' || is_space(c))
        return _end_tag_name(c);
    return _fail_unexpected(c);
}

// The name is whole: a closing tag must match the open element; an opening one opens
// it, then its attributes follow or it is done.
bool DataParser::XMLParser::_end_tag_name(char c) {
    _tag[_tag_length] = 0;
    if (!_opening) {
        // A closing tag with no element open, such as a stray "</a>" at the top, ends here;
        // popping would remove the root's entry.
        if (_stack.count() <= 1) {
            Log::error(Category, "internal error\n");
            return false;
        }
        const char *open_name = _tree->get_node(i32(_stack.last()))->name();
        if (strcmp(open_name, _tag) != 0) {
            Log::error(Category, "opening/closing node mismatch: \"%s\"/\"%s\"\n", open_name, _tag);
            return false;
        }
        _stack.erase(_stack.count() - 1);
        _state = StateBetween;
        // Must be set back, or the next tag would be taken for a closing one.
        _opening = true;
        return true;
    }
    if (!_open_node())
        return false;
    if (c == '>') {
        _state = StateBetween;
    } else {
        _state = StateInTag;
        _in_tag = true;
        _attribute_length = 0;
    }
    return true;
}

bool DataParser::XMLParser::_feed_in_tag(char c) {
    if (is_space(c))
        return true;
    if (is_letter(c)) {
        _attribute_length = 0;
        _attribute[_attribute_length++] = c;
        _state = StateAttributeName;
        return true;
    }
    if (c == '/') {
        // Reached although _line takes "/>" whole, for instance when a line end or a comment
        // stands between the '/' and the '>'.
        _state = StateSlash;
        return true;
    }
    if (c == '>') {
        _state = StateBetween;
        _in_tag = false;
        return true;
    }
    return _fail_unexpected(c);
}

bool DataParser::XMLParser::_feed_slash(char c) {
    // Not even a blank is allowed between the '/' and the '>'.
    if (c != '>')
        return _fail_unexpected(c);
    if (!_close_node())
        return false;
    _state = StateBetween;
    _in_tag = false;
    return true;
}

bool DataParser::XMLParser::_feed_attribute_name(char c) {
    if (xml_name_char(c)) {
        // An over-long name is an error, unlike an over-long value, which is cut with a warning.
        if (_attribute_length >= NameSize - 1) {
            Log::error(Category, "%s:%i  attribute name is longer than %u characters\n", _file_name, _line_no,
                       u32(NameSize - 1));
            return false;
        }
        _attribute[_attribute_length++] = c;
        return true;
    }
    if (is_space(c)) {
        _state = StateAfterName;
        return true;
    }
    if (c == '=') {
        _state = StateAfterEquals;
        return true;
    }
    return _fail_unexpected(c);
}

bool DataParser::XMLParser::_feed_after_name(char c) {
    if (is_space(c))
        return true;
    if (c == '=') {
        _state = StateAfterEquals;
        return true;
    }
    // An attribute must have a value: in <a b c="1"> the c after the blank is refused.
    return _fail_unexpected(c);
}

bool DataParser::XMLParser::_feed_after_equals(char c) {
    if (is_space(c))
        return true;
    // Only double quotes open a value; a single quote is an unexpected character.
    if (c == '"') {
        _state = StateValue;
        _value_length = 0;
        _value_cut = false;
        _in_entity = false;
        return true;
    }
    return _fail_unexpected(c);
}

bool DataParser::XMLParser::_feed_value(char c) {
    // When _feed_entity does not take c, it has already put the collected text back, and c is
    // handled below like any other. In "a&b c" the blank ends the attempt and the value stays "a&b
    // c"; in "&a&lt;" the second '&' starts a new entity, giving "&a<".
    if (_in_entity && _feed_entity(c))
        return true;
    if (c == '"') {
        _state = StateInTag;
        return _store_attribute();
    }
    if (c == '&') {
        _in_entity = true;
        _entity_length = 0;
        return true;
    }
    _append_value(c);
    return true;
}

// Inside "&...;": true when c was taken. Otherwise the '&' and what followed it stay
// as they were, and c is read as a plain character of the value.
bool DataParser::XMLParser::_feed_entity(char c) {
    if (c == ';') {
        char decoded[4];
        u32 length = 0;
        if (xml_decode_entity(_entity, _entity_length, decoded, &length)) {
            for (u32 i = 0; i < length; ++i)
                _append_value(decoded[i]);
            _in_entity = false;
            _entity_length = 0;
        } else {
            // An entity that cannot be decoded is no error: "&foo;" stays in the value as those
            // five characters.
            _flush_entity();
            _append_value(';');
        }
        return true;
    }
    // The length test keeps the write inside _entity. A longer run is given up as an entity and
    // stays plain text.
    if ((is_alnum(c) || c == '#') && _entity_length < EntitySize) {
        _entity[_entity_length++] = c;
        return true;
    }
    _flush_entity();
    return false;
}
