// The XML subset reader: a prolog line, elements with double-quoted attributes,
// comments anywhere, the standard entities in values; no text content.
#include "Core/Config/DataParser.h"

#include "Core/Containers/ArrayRoom.h"

#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"

#include <cstring>

using namespace data_text;

static const char *const Category = "DataParser::XMLParser";

namespace {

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

// Where the line starting at `at` ends: at a CR or LF, or at `end`.
const char *line_end(const char *at, const char *end) {
    while (at < end && *at != '\r' && *at != '\n')
        ++at;
    return at;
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
    const char *after = v + sizeof(version) - 1;
    if (!(after < end && (*after == ' ' || (*after == '?' && after + 1 < end && after[1] == '>'))))
        return nullptr;
    const char *close = find(after, end, "?>");
    return close ? close + 2 : nullptr;
}

} // namespace

DataParser::XMLParser::XMLParser()
    : _line_no(0), _column(0), _file_name(""), _state(StateBetween), _tag_length(0), _attribute_length(0),
      _value_length(0), _value_cut(false), _entity_length(0), _in_entity(false), _in_comment(false),
      _in_tag(false), _opening(true), _tree(nullptr), _stack(mem_tmp()) {
    _tag[0] = _attribute[0] = _value[0] = 0;
}

bool DataParser::XMLParser::parse(InStream *stream, const char *file_name, DataTree *tree) {
    Array<char> text(mem_tmp());
    if (!data_text::read_for_parse(stream, tree, file_name, Category, &text))
        return false;
    return parse_text(text.data(), text.count() - 1, file_name, tree);
}

bool DataParser::XMLParser::parse_text(const char *text, u32 size, const char *file_name, DataTree *tree) {
    _file_name = file_name ? file_name : "";
    if (!tree || (!text && size)) {
        Log::error(Category, "nothing to parse, aborting\n");
        return false;
    }
    const char *end = text + size;
    const char *first_end = line_end(text, end);
    const char *content = prolog_end(text, first_end);
    if (!content) {
        Log::error(Category, "\"%s\" is not a valid XML file, aborting parsing\n", _file_name);
        return false;
    }

    _tree = tree;
    if (!start_tree(tree, &_stack))
        return false;
    _state = StateBetween;
    _opening = true;
    _in_tag = false;
    _in_comment = false;
    _in_entity = false;
    _tag_length = _attribute_length = _value_length = 0;

    // What follows the prolog on its own line is read like any other line.
    _line_no = 1;
    _column = i32(content - text) + 1;
    const char *line = content;
    const char *stop = first_end;
    for (;;) {
        if (!_line(line, stop))
            return false;
        if (stop >= end)
            break;
        line = next_line(stop, end);
        if (line >= end)
            break;
        stop = line_end(line, end);
        ++_line_no;
        _column = 1;
    }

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
    while (p < end) {
        if (*p == '<' && end - p >= 4 && memcmp(p, "<!--", 4) == 0) {
            _in_comment = true;
            p += 4;
            _column += 4;
            continue;
        }
        if (*p == '-' && end - p >= 3 && memcmp(p, "-->", 3) == 0) {
            if (!_in_comment) {
                Log::error(Category, "%s:%i,%i closing comment without opening one, parsing aborted\n", _file_name,
                           _line_no, _column);
                return false;
            }
            _in_comment = false;
            p += 3;
            _column += 3;
            continue;
        }
        if (_state == StateValue && !_in_comment && !_in_entity) {
            // The bulk of a document: runs of plain value characters go in at once.
            const char *run = p;
            while (run < end && *run != '"' && *run != '&' && *run != '<' && *run != '-')
                ++run;
            if (run > p) {
                u32 n = u32(run - p);
                u32 room = ValueSize - 1 - _value_length;
                if (n > room)
                    _value_cut = true;
                memcpy(_value + _value_length, p, n < room ? n : room);
                _value_length += n < room ? n : room;
                _column += i32(n);
                p = run;
                continue;
            }
        }
        if (!_in_comment && (_state == StateBetween || _state == StateInTag) && (*p == ' ' || *p == '\t')) {
            ++p;
            ++_column;
            continue;
        }
        if (!_in_comment && (_state == StateAttributeName || (_state == StateTagName && _tag_length > 0))) {
            // Runs of name characters; a '-' goes the slow way, it may begin "-->".
            char *name = _state == StateAttributeName ? _attribute : _tag;
            u32 &length = _state == StateAttributeName ? _attribute_length : _tag_length;
            const char *run = p;
            while (run < end && *run != '-' && xml_name_char(*run) && length + u32(run - p) < NameSize - 1)
                ++run;
            if (run > p) {
                memcpy(name + length, p, size_t(run - p));
                length += u32(run - p);
                _column += i32(run - p);
                p = run;
                continue;
            }
        }
        if (!_in_comment && !_feed(*p)) {
            Log::error(Category, "%s:%i,%i  parsing aborted\n", _file_name, _line_no, _column);
            return false;
        }
        ++p;
        ++_column;
    }
    return true;
}

bool DataParser::XMLParser::_fail_unexpected(char c) {
    Log::error(Category, "%s:%i  unexpected character '%c'\n", _file_name, _line_no, printable(c));
    return false;
}

bool DataParser::XMLParser::_open_node() {
    _tag[_tag_length] = 0;
    i32 id = _tree->add_node(i32(_stack.last()), _tag);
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
    if (_value_length < ValueSize - 1)
        _value[_value_length++] = c;
    else
        _value_cut = true;
}

void DataParser::XMLParser::_flush_entity() {
    _append_value('&');
    for (u32 i = 0; i < _entity_length; ++i)
        _append_value(_entity[i]);
    _in_entity = false;
    _entity_length = 0;
}

bool DataParser::XMLParser::_store_attribute() {
    _attribute[_attribute_length] = 0;
    if (_value_cut) {
        _value_length = utf8_complete(_value, _value_length);
        Log::warning(Category, "%s:%i  value of \"%s\" is longer than %u characters, cut\n", _file_name, _line_no,
                     _attribute, u32(ValueSize - 1));
    }
    _value[_value_length] = 0;
    DataAttribute *attribute = _tree->add_attribute(i32(_stack.last()), _attribute);
    if (!attribute)
        return false;
    f32 number = 0.0f;
    bool flag = false;
    switch (classify(_value, true, &number, &flag)) {
    case KindNumber:
        attribute->set_number(number);
        break;
    case KindBool:
        attribute->set_bool(flag);
        break;
    default:
        if (!attribute->set_string(_value, _value_length))
            return false;
    }
    return true;
}

bool DataParser::XMLParser::_feed(char c) {
    switch (_state) {
    case StateBetween:
        if (is_space(c))
            return true;
        if (c == '<') {
            _state = StateTagName;
            _tag_length = 0;
            return true;
        }
        return _fail_unexpected(c);

    case StateTagName:
        if (_tag_length == 0) {
            if (is_letter(c)) {
                _tag[_tag_length++] = c;
                return true;
            }
            if (c == '/') {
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
            if (!_open_node())
                return false;
            _opening = false;
            return true;
        }
        if (c == '>' || is_space(c)) {
            _tag[_tag_length] = 0;
            if (!_opening) {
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
        return _fail_unexpected(c);

    case StateInTag:
        if (is_space(c))
            return true;
        if (is_letter(c)) {
            _attribute_length = 0;
            _attribute[_attribute_length++] = c;
            _state = StateAttributeName;
            return true;
        }
        if (c == '/') {
            _state = StateSlash;
            return true;
        }
        if (c == '>') {
            _state = StateBetween;
            _in_tag = false;
            return true;
        }
        return _fail_unexpected(c);

    case StateSlash:
        if (c != '>')
            return _fail_unexpected(c);
        if (!_close_node())
            return false;
        _state = StateBetween;
        _in_tag = false;
        return true;

    case StateAttributeName:
        if (xml_name_char(c)) {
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

    case StateAfterName:
        if (is_space(c))
            return true;
        if (c == '=') {
            _state = StateAfterEquals;
            return true;
        }
        return _fail_unexpected(c);

    case StateAfterEquals:
        if (is_space(c))
            return true;
        if (c == '"') {
            _state = StateValue;
            _value_length = 0;
            _value_cut = false;
            _in_entity = false;
            return true;
        }
        return _fail_unexpected(c);

    case StateValue:
        if (_in_entity) {
            if (c == ';') {
                char decoded[4];
                u32 length = 0;
                if (xml_decode_entity(_entity, _entity_length, decoded, &length)) {
                    for (u32 i = 0; i < length; ++i)
                        _append_value(decoded[i]);
                    _in_entity = false;
                    _entity_length = 0;
                } else {
                    _flush_entity();
                    _append_value(';');
                }
                return true;
            }
            if ((is_alnum(c) || c == '#') && _entity_length < EntitySize) {
                _entity[_entity_length++] = c;
                return true;
            }
            // Not an entity after all: the '&' and what followed it stay as they were.
            _flush_entity();
        }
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
    return _fail_unexpected(c);
}
