// The CFG text reader: blocks, typed and untyped pairs, comments, #include,
// #define, $(NAME) references and $(eval ...) arithmetic.
#include "Core/Config/DataParser.h"

#include "Core/Text/AString.h"
#include "Core/Containers/ArrayRoom.h"
#include "Core/Debug/Assert.h"
#include "Core/Config/ConfigFiles.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Containers/DynArray.h"
#include "Core/Config/Expression.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Core/Memory/RegionAlloc.h"
#include "Core/IO/Stream.h"
#include "Core/Text/StringUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace data_text;

static const char *const Category = "DataParser::CFGParser";

namespace {

enum State { StateBetween = 0, StateKey = 1, StateAfterKey = 2, StateAfterEquals = 3, StateValue = 4 };


DynArray<AString> &include_folders() {
    static DynArray<AString> folders(mem_std());
    return folders;
}

bool starts_with(const char *at, const char *end, const char *word) {
    size_t n = strlen(word);
    return size_t(end - at) >= n && memcmp(at, word, n) == 0;
}

// A NUL-terminated copy of [text, text + length) for messages and lookups.
AString slice(const char *text, u32 length) { return AString(text, length); }

bool append(Array<char> *out, const char *text, u32 length) {
    if (!length)
        return true;
    array_make_room(*out, length);
    return out->insert(out->count(), text, length) != ArrayInsertFailed;
}

} // namespace

// Everything an #include saves and restores around the included file.
struct DataParser::CFGParser::Position {
    bool repeat;
    const char *folder;
    const char *file_name;
    u32 line;
    u32 column;
    u32 state;
    char key[KeySize];
    u32 key_length;
    char value[ValueSize];
    u32 value_length;
    bool quoted, closed;
    u32 backslashes;
    char last;
    bool value_cut;
};

void DataParser::CFGParser::add_include_folder(const char *folder) {
    if (folder)
        include_folders().append(AString(folder));
}

void DataParser::CFGParser::clear_include_folders() { include_folders().clear(); }

DataParser::CFGParser::CFGParser()
    : _repeat(false), _folder(""), _file_name(""), _line(1), _column(0), _tree(nullptr), _stack(mem_tmp()),
      _state(StateBetween), _key_length(0), _value_length(0), _quoted(false), _closed(false), _backslashes(0),
      _last(0), _value_cut(false), _includes_allowed(true), _pool(nullptr), _define_names(mem_tmp()), _defines(mem_tmp()),
      _include_chain(mem_tmp()) {
    _key[0] = _value[0] = 0;
}

DataParser::CFGParser::~CFGParser() { delete _pool; }

const char *DataParser::CFGParser::_pool_copy(const char *text, u32 length) {
    if (!_pool) {
        _pool = RegionAlloc::create(512, 256);
        if (!_pool)
            return nullptr;
    }
    char *copy = static_cast<char *>(_pool->alloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

bool DataParser::CFGParser::parse(InStream *stream, const char *file_name, DataTree *tree) {
    Array<char> text(mem_tmp());
    if (!data_text::read_for_parse(stream, tree, file_name, Category, &text))
        return false;
    return parse_text(text.data(), text.count() - 1, file_name, tree);
}

namespace {

// The folder of a file, ending with '/': "./" for a bare name.
AString folder_of(const char *file_name) {
    AString directory, name;
    StringUtil::split_path(file_name, &directory, &name);
    if (directory.is_empty())
        directory = (file_name[0] == '/' || file_name[0] == '\\') ? "" : ".";
    directory.append('/');
    return directory;
}

} // namespace

bool DataParser::CFGParser::parse_text(const char *text, u32 size, const char *file_name, DataTree *tree) {
    if (!tree || (!text && size)) {
        Log::error(Category, "nothing to parse, aborting\n");
        return false;
    }
    _file_name = file_name ? file_name : "";
    _tree = tree;
    if (!start_tree(tree, &_stack))
        return false;

    // Texts of an earlier parse are not needed any more.
    delete _pool;
    _pool = nullptr;
    _define_names.clear();
    _defines.clear();
    _include_chain.clear();

    AString folder = folder_of(_file_name);
    _folder = _pool_copy(folder.text(), folder.length());
    AString chain(_file_name);
    StringUtil::normalize_path(chain.data());
    const char *first = _pool_copy(chain.text(), u32(strlen(chain.text())));
    if (!_folder || !first) {
        Log::error(Category, "out of memory reading \"%s\"\n", _file_name);
        return false;
    }
    _include_chain.append(first);

    _line = 1;
    _column = 0;
    _state = StateBetween;
    _repeat = false;
    _key_length = 0;
    _value_length = 0;
    _quoted = _closed = _value_cut = false;
    _backslashes = 0;
    _last = 0;
    return _read(text ? text : "", size);
}

// --- The reading loop ------------------------------------------------------------

bool DataParser::CFGParser::_read(const char *text, u32 size) {
    const char *p = text;
    const char *end = text + size;
    bool in_line = false;
    bool in_block = false;
    u32 block_line = 0, block_column = 0;
    while (p < end) {
        char c = *p;
        char next = p + 1 < end ? p[1] : 0;
        ++_column;
        if (c == '*' && next == '/') {
            if (!in_block) {
                Log::error(Category, "%s(%u:%u): error: expected an expression\n", _file_name, _line, _column);
                return false;
            }
            in_block = false;
            p += 2;
            ++_column;
            continue;
        }
        if (!in_block && !in_line) {
            if (c == '/' && (next == '/' || next == '*')) {
                // A value being read ends here, as at a blank.
                if (_state == StateValue) {
                    if (!_store_pair())
                        return false;
                    _state = StateBetween;
                }
                if (next == '/') {
                    in_line = true;
                } else {
                    in_block = true;
                    block_line = _line;
                    block_column = _column;
                }
                p += 2;
                ++_column;
                continue;
            }
            if (c == '#' && _state == StateBetween) {
                const char *stop = p;
                while (stop < end && *stop != '\n' && *stop != '\r')
                    ++stop;
                u32 used = 0;
                if (!_directive(p, stop, &used))
                    return false;
                p += used;
                _column += used - 1;
                continue;
            }
            if (c == '$' && next == '(') {
                u32 used = 0;
                if (!_reference(p, end, &used))
                    return false;
                p += used;
                _column += used - 1;
                continue;
            }
            // A CR LF pair is one line end, also inside a string; only an escaped
            // CR stays what it is.
            bool pair_cr = c == '\r' && next == '\n' && !(_state == StateValue && _quoted && (_backslashes & 1));
            if (!pair_cr && !_feed(c))
                return false;
        } else if (in_line && (c == '\n' || c == '\r')) {
            in_line = false; // the line end belongs to the comment
        }
        // CR LF, a lone CR and a lone LF each end one line.
        if (c == '\n' || (c == '\r' && next != '\n')) {
            ++_line;
            _column = 0;
        }
        ++p;
    }
    if (in_block) {
        Log::error(Category, "%s(%u:%u): error: unclosed multi-line comment\n", _file_name, block_line,
                   block_column);
        return false;
    }
    if (_state == StateValue && _quoted)
        Log::warning(Category, "%s(%u:%u): warning: string value of %.*s not closed at the end, dropped\n",
                     _file_name, _line, _column, int(_key_length), _key);
    return _feed(' ');
}

// --- The state machine -----------------------------------------------------------

bool DataParser::CFGParser::_feed(char c) {
    // A carriage return counts as a line feed, except escaped inside a string.
    if (c == '\r' && !(_state == StateValue && _quoted && (_backslashes & 1)))
        c = '\n';
    for (;;) {
        _repeat = false;
        switch (_state) {
        case StateBetween:
            if (is_space(c))
                return true;
            _state = StateKey;
            _key_length = 0;
            _repeat = true;
            break;

        case StateKey:
            if (is_space(c)) {
                _state = StateAfterKey;
                return true;
            }
            if (c == '{' || c == '=') {
                _state = StateAfterKey;
                _repeat = true;
                break;
            }
            if (c == '}') {
                if (_stack.count() <= 1) {
                    Log::error(Category, "%s(%u:%u): error: '}' without an open block\n", _file_name, _line,
                               _column);
                    return false;
                }
                if (_key_length)
                    Log::warning(Category, "%s(%u:%u): warning: key %.*s has no value, dropped\n", _file_name, _line,
                                 _column, int(_key_length), _key);
                _stack.erase(_stack.count() - 1);
                _key_length = 0;
                _state = StateBetween;
                return true;
            }
            if (_key_length >= KeySize - 1) {
                Log::error(Category, "%s(%u:%u): error: key longer than %u characters\n", _file_name, _line, _column,
                           u32(KeySize - 1));
                return false;
            }
            _key[_key_length++] = c;
            return true;

        case StateAfterKey:
            if (is_space(c))
                return true;
            if (c == '{') {
                _key[_key_length] = 0;
                i32 id = _tree->add_node(i32(_stack.last()), _key);
                if (id < 0)
                    return false;
                if (!array_append_grown(_stack, u32(id)))
                    return false;
                _state = StateBetween;
                _key_length = 0;
                return true;
            }
            if (c == '=') {
                _state = StateAfterEquals;
                _value_length = 0;
                _quoted = _closed = _value_cut = false;
                _backslashes = 0;
                _last = 0;
                return true;
            }
            Log::error(Category, "%s(%u:%u): error: expected '{' or '='\n", _file_name, _line, _column);
            return false;

        case StateAfterEquals:
            if (is_space(c))
                return true;
            _state = StateValue;
            _value_length = 0;
            _quoted = _closed = _value_cut = false;
            _backslashes = 0;
            _last = 0;
            _repeat = true;
            break;

        case StateValue:
            if (_quoted) {
                if (c == '\\') {
                    ++_backslashes;
                    return true;
                }
                bool escaped = false;
                if (_backslashes) {
                    bool sequence = cfg_escapes(_last, c);
                    u32 keep = sequence ? _backslashes / 2 : _backslashes;
                    escaped = sequence && (_backslashes & 1);
                    _backslashes = 0;
                    while (keep--)
                        _append_value('\\');
                }
                if (c == '"' && !escaped) {
                    _closed = true;
                    _state = StateBetween;
                    return _store_pair();
                }
                _append_value(c);
                return true;
            }
            if (is_space(c)) {
                _state = StateBetween;
                return _store_pair();
            }
            if (c == '"' && _value_length == 0) {
                _quoted = true;
                return true;
            }
            if (cfg_value_char(c)) {
                _append_value(c);
                return true;
            }
            if (c == '}') {
                _state = StateBetween;
                if (!_store_pair())
                    return false;
                _repeat = true;
                break;
            }
            Log::error(Category, "%s(%u:%u): error: unexpected character\n", _file_name, _line, _column);
            return false;

        default:
            return false;
        }
        if (!_repeat)
            return true;
    }
}

void DataParser::CFGParser::_append_value(char c) {
    if (_value_length < ValueSize - 1)
        _value[_value_length++] = c;
    else
        _value_cut = true;
    _last = c;
}

bool DataParser::CFGParser::_store_pair() {
    // The value as text: a closed string without its quotes; a string cut short
    // by a comment keeps its opening quote, as it always did.
    char text[ValueSize + 2];
    u32 length = 0;
    if (_quoted && !_closed) {
        text[length++] = '"';
        for (; _backslashes; --_backslashes)
            _append_value('\\');
    }
    bool cut = _value_cut;
    if (cut)
        _value_length = utf8_complete(_value, _value_length);
    memcpy(text + length, _value, _value_length);
    length += _value_length;
    if (_quoted && !_closed && length >= 2 && text[length - 1] == '"') {
        // Both ends quoted after all: the quotes go, as for a closed string.
        memmove(text, text + 1, length - 2);
        length -= 2;
    }
    if (length > ValueSize - 1) {
        // The kept opening quote counts too: no text read here is longer than a
        // value can be, so whatever is read can be written and read back whole.
        length = utf8_complete(text, ValueSize - 1);
        cut = true;
    }
    if (cut)
        Log::warning(Category, "%s(%u:%u): warning: value of %.*s is longer than %u characters, cut\n", _file_name,
                     _line, _column, int(_key_length), _key, u32(ValueSize - 1));
    text[length] = 0;
    _value_length = 0;
    _quoted = _closed = _value_cut = false;
    _backslashes = 0;
    _last = 0;

    char suffix = 0;
    if (_key_length >= 3 && _key[_key_length - 2] == ':' && is_letter(_key[_key_length - 1])) {
        suffix = _key[_key_length - 1];
        _key_length -= 2;
    }
    _key[_key_length] = 0;
    _key_length = 0;
    return _add_pair(_key, text, suffix);
}

bool DataParser::CFGParser::_add_pair(const char *name, const char *value, char suffix) {
    i32 node = i32(_stack.last());
    bool flag = false;
    if (suffix == 'b') {
        if (!strcasecmp(value, "true") || !strcasecmp(value, "yes") || !strcasecmp(value, "on")) {
            flag = true;
        } else if (!strcasecmp(value, "false") || !strcasecmp(value, "no") || !strcasecmp(value, "off")) {
            flag = false;
        } else {
            Log::error(Category, "%s(%u): error: invalid boolean value specification (\"%s\")\n", _file_name, _line,
                       value);
            return false;
        }
    } else if (suffix && suffix != 's' && suffix != 'n') {
        Log::error(Category, "%s(%u): error: invalid type specifier '%c'\n", _file_name, _line, suffix);
        return false;
    }
    DataAttribute *attribute = _tree->add_attribute(node, name);
    if (!attribute) {
        Log::error(Category, "internal error\n");
        return false;
    }
    switch (suffix) {
    case 's':
        return attribute->set_string(value);
    case 'n':
        attribute->set_number(f32(atof(value)));
        return true;
    case 'b':
        attribute->set_bool(flag);
        return true;
    default:
        break;
    }
    f32 number = 0.0f;
    switch (classify(value, false, &number, &flag)) {
    case KindNumber:
        attribute->set_number(number);
        return true;
    case KindBool:
        attribute->set_bool(flag);
        return true;
    default:
        return attribute->set_string(value);
    }
}

// --- Directives ------------------------------------------------------------------

bool DataParser::CFGParser::_directive(const char *at, const char *line_end, u32 *used) {
    if (starts_with(at, line_end, "#include")) {
        if (!_includes_allowed) {
            Log::error(Category, "%s(%u:%u): error: #include is not allowed here\n", _file_name, _line, _column);
            return false;
        }
        return _include(at, line_end, used);
    }
    if (starts_with(at, line_end, "#define")) {
        *used = u32(line_end - at);
        return _define(at, line_end);
    }
    AString line = slice(at, u32(line_end - at));
    Log::error(Category, "%s(%u:%u): error: unknown directive %s\n", _file_name, _line, _column, line.text());
    return false;
}

bool DataParser::CFGParser::_include(const char *at, const char *line_end, u32 *used) {
    const char *p = at + 8;
    while (p < line_end && is_blank(*p))
        ++p;
    const char *close = nullptr;
    bool angle = p < line_end && *p == '<';
    if (p < line_end && (*p == '"' || angle)) {
        char closing = angle ? '>' : '"';
        for (const char *q = p + 1; q < line_end; ++q)
            if (*q == closing) {
                close = q;
                break;
            }
    }
    if (!close) {
        AString line = slice(at, u32(line_end - at));
        Log::error(Category, "%s(%u:%u): error: malformed include %s\n", _file_name, _line, _column, line.text());
        return false;
    }
    *used = u32(close + 1 - at);
    AString name = slice(p + 1, u32(close - p - 1));

    AString path;
    bool found = false;
    if (angle) {
        for (const AString &folder : include_folders()) {
            AString candidate(folder);
            candidate += "//";
            candidate += name;
            if (config_files::exists(candidate.text())) {
                path = candidate;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        if (config_files::is_absolute_path(name.text())) {
            path = name;
        } else {
            path = _folder;
            path += name;
        }
    }

    AString normal(path);
    StringUtil::normalize_path(normal.data());
    for (const char *open : _include_chain) {
        if (strcmp(open, normal.text()) == 0) {
            Log::error(Category, "%s(%u:%u): error: recursive include of %s\n", _file_name, _line, _column,
                       path.text());
            return false;
        }
    }
    if (_include_chain.count() > MaxIncludeDepth) {
        Log::error(Category, "%s(%u:%u): error: includes nested deeper than %u levels at %s\n", _file_name, _line,
                   _column, u32(MaxIncludeDepth), path.text());
        return false;
    }

    // Opened first, so that a packaged file counts even without a disk file.
    InStream *stream = config_files::open_input(path.text());
    if (!stream) {
        if (!config_files::exists(path.text()))
            Log::error(Category, "%s(%u:%u): error: can`t find include file %s\n", _file_name, _line, _column,
                       path.text());
        else
            Log::error(Category, "%s(%u:%u): error: can`t open include file %s\n", _file_name, _line, _column,
                       path.text());
        return false;
    }
    Array<char> text(mem_tmp());
    bool read = read_all(stream, &text);
    config_files::close(stream);

    AString folder = folder_of(path.text());
    const char *pooled_folder = _pool_copy(folder.text(), folder.length());
    const char *pooled_name = _pool_copy(path.text(), path.length());
    const char *pooled_chain = _pool_copy(normal.text(), u32(strlen(normal.text())));
    u32 depth = _include_chain.count();
    if (read && pooled_chain)
        _include_chain.append(pooled_chain);
    if (!read || !pooled_folder || !pooled_name || _include_chain.count() == depth) {
        Log::error(Category, "%s(%u:%u): error: out of memory reading include file %s\n", _file_name, _line, _column,
                   path.text());
        return false;
    }

    Position saved;
    saved.repeat = _repeat;
    saved.folder = _folder;
    saved.file_name = _file_name;
    saved.line = _line;
    saved.column = _column;
    saved.state = _state;
    memcpy(saved.key, _key, sizeof(_key));
    saved.key_length = _key_length;
    memcpy(saved.value, _value, sizeof(_value));
    saved.value_length = _value_length;
    saved.quoted = _quoted;
    saved.closed = _closed;
    saved.backslashes = _backslashes;
    saved.last = _last;
    saved.value_cut = _value_cut;

    _folder = pooled_folder;
    _file_name = pooled_name;
    _line = 1;
    _column = 0;
    _state = StateBetween;
    _repeat = false;
    _key_length = _value_length = 0;
    _quoted = _closed = _value_cut = false;
    _backslashes = 0;
    _last = 0;
    bool parsed = _read(text.data(), text.count() - 1);

    _include_chain.erase(depth);
    _repeat = saved.repeat;
    _folder = saved.folder;
    _file_name = saved.file_name;
    _line = saved.line;
    _column = saved.column;
    _state = saved.state;
    memcpy(_key, saved.key, sizeof(_key));
    _key_length = saved.key_length;
    memcpy(_value, saved.value, sizeof(_value));
    _value_length = saved.value_length;
    _quoted = saved.quoted;
    _closed = saved.closed;
    _backslashes = saved.backslashes;
    _last = saved.last;
    _value_cut = saved.value_cut;

    if (!parsed) {
        Log::error(Category, "%s(%u:%u): error: can`t parse include file %s\n", _file_name, _line, _column,
                   path.text());
        return false;
    }
    return true;
}

bool DataParser::CFGParser::_define(const char *at, const char *line_end) {
    const char *p = at + 7;
    while (p < line_end && is_blank(*p))
        ++p;
    const char *name_begin = p;
    while (p < line_end && !is_blank(*p))
        ++p;
    u32 name_length = u32(p - name_begin);
    while (p < line_end && is_blank(*p))
        ++p;
    if (!name_length) {
        Log::error(Category, "%s(%u:%u): error: #define without a name\n", _file_name, _line, _column);
        return false;
    }
    AString name = slice(name_begin, name_length);

    Array<char> text(mem_tmp());
    if (!_expand(p, u32(line_end - p), true, &text))
        return false;
    u32 length = text.count();
    if (length > DefineTextSize - 1) {
        length = utf8_complete(text.data(), DefineTextSize - 1);
        Log::warning(Category, "%s(%u:%u): warning: text of %s is longer than %u characters, cut\n", _file_name,
                     _line, _column, name.text(), u32(DefineTextSize - 1));
    }
    const char *value = _pool_copy(length ? text.data() : "", length);
    if (!value) {
        Log::error(Category, "%s(%u:%u): error: out of memory for %s\n", _file_name, _line, _column, name.text());
        return false;
    }

    u32 key = hash_string(name.text());
    if (_defines.find(key)) {
        Log::warning(Category, "%s(%u:%u): warning: %s redifinition\n", _file_name, _line, _column, name.text());
    } else {
        const char *pooled_name = _pool_copy(name.text(), name.length());
        u32 before = _define_names.count();
        if (pooled_name) {
            array_make_room(_define_names);
            _define_names.append(pooled_name);
        }
        if (_define_names.count() == before) {
            Log::error(Category, "%s(%u:%u): error: out of memory for %s\n", _file_name, _line, _column, name.text());
            return false;
        }
    }
    if (!_defines.insert(key, value)) {
        Log::error(Category, "%s(%u:%u): error: out of memory for %s\n", _file_name, _line, _column, name.text());
        return false;
    }
    return true;
}

// --- References ------------------------------------------------------------------

bool DataParser::CFGParser::_reference(const char *at, const char *end, u32 *used) {
    // The reference and what it holds lie within ReferenceSize characters.
    u32 window = u32(end - at) < ReferenceSize ? u32(end - at) : u32(ReferenceSize);
    u32 close = 0;
    i32 depth = 0;
    for (u32 k = 1; k < window; ++k) {
        if (at[k] == '(')
            ++depth;
        else if (at[k] == ')' && --depth == 0) {
            close = k;
            break;
        }
    }
    if (!close) {
        u32 shown = 0;
        while (shown < window && at[shown] != '\n' && at[shown] != '\r')
            ++shown;
        AString text = slice(at, shown);
        Log::error(Category, "%s(%u:%u): error: incorrect define reference %s\n", _file_name, _line, _column,
                   text.text());
        return false;
    }
    *used = close + 1;
    Array<char> replacement(mem_tmp());
    if (!_expand(at, close + 1, false, &replacement))
        return false;
    // Read as if it stood in the text, without comments, directives or references.
    for (char c : replacement)
        if (!_feed(c))
            return false;
    return true;
}

bool DataParser::CFGParser::_expand(const char *text, u32 length, bool in_define, Array<char> *out) {
    // Innermost first without recursion: every '(' is remembered with where it
    // started in the output; the ')' of a reference replaces it there.
    struct Open {
        u32 at;
        bool reference;
    };
    Array<Open> open(mem_tmp());
    out->clear();
    for (u32 i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '$' && i + 1 < length && text[i + 1] == '(') {
            array_make_room(open);
            open.append(Open{out->count(), true});
            if (!append(out, "$(", 2))
                return false;
            ++i;
            continue;
        }
        if (c == '(') {
            array_make_room(open);
            open.append(Open{out->count(), false});
        } else if (c == ')' && open.count()) {
            Open last = open.last();
            open.erase(open.count() - 1);
            if (last.reference) {
                Array<char> replacement(mem_tmp());
                u32 inner = last.at + 2;
                if (!_resolve(out->data() + inner, out->count() - inner, &replacement))
                    return false;
                out->resize(last.at);
                if (!append(out, replacement.data(), replacement.count()))
                    return false;
                continue;
            }
        }
        array_make_room(*out);
        out->append(c);
    }
    for (const Open &left : open) {
        if (!left.reference)
            continue;
        AString shown = slice(text, length);
        if (in_define)
            Log::error(Category, "%s(%u:%u): error: unclosed define reference %s\n", _file_name, _line, _column,
                       shown.text());
        else
            Log::error(Category, "%s(%u:%u): error: incorrect define reference %s\n", _file_name, _line, _column,
                       shown.text());
        return false;
    }
    return true;
}

bool DataParser::CFGParser::_resolve(const char *inner, u32 length, Array<char> *out) {
    if (length > 4 && memcmp(inner, "eval", 4) == 0 && is_space(inner[4])) {
        AString expression = slice(inner + 4, length - 4);
        return _parse_eval(expression.text(), out);
    }
    AString name = slice(inner, length);
    const char *const *value = _defines.find(hash_string(name.text()));
    if (!value) {
        Log::error(Category, "%s(%u:%u): error: unknown identifier %s\n", _file_name, _line, _column, name.text());
        return false;
    }
    return append(out, *value, u32(strlen(*value)));
}

bool DataParser::CFGParser::_parse_eval(const char *expression, Array<char> *out) {
    ExpressionEvaluator evaluator;
    for (const char *name : _define_names) {
        const char *const *define_value = _defines.find(hash_string(name));
        ASSERT_AT("da_Parser", 1370, define_value && "Table of defines is damaged!");
        evaluator.set_variable(name, f32(atof(*define_value)));
    }
    f32 result = 0.0f;
    if (!evaluator.evaluate(expression, &result)) {
        Log::error(Category, "%s(%u:%u): error: cannot evaluate expression\n", _file_name, _line, _column);
        char listing[2048];
        if (evaluator.error_text(listing, sizeof(listing)))
            Log::error(Category, "%s\n", listing);
        return false;
    }
    char number[64];
    int n = snprintf(number, sizeof(number), "%f", double(result));
    if (n < 0 || u32(n) >= sizeof(number)) {
        Log::error(Category, "%s(%u:%u): error: cannot evaluate expression\n", _file_name, _line, _column);
        return false;
    }
    return append(out, number, u32(n));
}
