// The CFG text reader: blocks, typed and untyped pairs, comments, #include,
// #define, $(NAME) references and $(eval ...) arithmetic.
#include "Core/Config/DataParser.h"

#include "Core/Text/AString.h"
#include "Core/Containers/ArrayRoom.h"
#include "Core/Config/ConfigFiles.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Containers/DynArray.h"
#include "Core/Config/Expression.h"
#include "Core/Debug/Log.h"
#include "Core/Memory/RegionAlloc.h"
#include "Core/IO/Stream.h"
#include "Core/Text/StringUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace data_text;

// Reads CFG text into a DataTree in one forward pass. parse_text resets the state of the last run
// and starts _read, which handles comments, line ends, directives and references and passes other
// characters to _feed. That state machine opens and closes nodes and sends finished pairs through
// _store_pair to _add_pair. An include runs _read again with its own position in _at, while the
// node stack, defines and include chain carry on. A failure returns false through all the levels
// and ends the parse.
static const char *const Category = "DataParser::CFGParser";

namespace {

// For "a { b = 1 }" the states run: key, after key, back to between at '{', then key, after key,
// after equals and value for the pair, and between again once it is stored.
enum State { StateBetween = 0, StateKey = 1, StateAfterKey = 2, StateAfterEquals = 3, StateValue = 4 };


// One list shared by all parsers, made on first use and kept between parses. Angle-bracket
// includes search it in the order the folders were added.
DynArray<AString> &include_folders() {
    static DynArray<AString> folders(mem_std());
    return folders;
}

bool starts_with(const char *at, const char *end, const char *word) {
    // The remaining length is compared first because the text ends at end, not at a NUL; memcmp
    // must not read past it.
    size_t n = strlen(word);
    return size_t(end - at) >= n && memcmp(at, word, n) == 0;
}

// A NUL-terminated copy of [text, text + length) for messages and lookups.
AString slice(const char *text, u32 length) { return AString(text, length); }

// Returns false if the array cannot take the text. A zero length succeeds without looking at text,
// so an empty array's data may be passed.
bool append(Array<char> *out, const char *text, u32 length) {
    if (!length)
        return true;
    array_make_room(*out, length);
    return out->insert(out->count(), text, length) != ArrayInsertFailed;
}

} // namespace

// Keeps both pointers without copying, so the strings must outlive the position. Includes pass
// pool copies; the top file's name stays the caller's.
void DataParser::CFGParser::Position::start(const char *folder_text, const char *name) {
    repeat = false;
    folder = folder_text;
    file_name = name;
    line = 1;
    column = 0;
    state = StateBetween;
    key[0] = 0;
    key_length = 0;
    clear_value();
}

// Run at the start of a file, at '=', at a value's first character and after a pair is stored, so
// that no quote or backslash count leaks from one value into the next.
void DataParser::CFGParser::Position::clear_value() {
    value[0] = 0;
    value_length = 0;
    quoted = closed = value_cut = false;
    backslashes = 0;
    last = 0;
}

void DataParser::CFGParser::add_include_folder(const char *folder) {
    if (folder)
        include_folders().append(AString(folder));
}

void DataParser::CFGParser::clear_include_folders() { include_folders().clear(); }

DataParser::CFGParser::CFGParser()
    : _tree(nullptr), _stack(mem_tmp()), _includes_allowed(true), _refused_include(false), _keep_texts(false),
      _largest_text(0), _past_largest_text(false), _pool(nullptr), _text_read(0), _defines(mem_tmp()),
      _include_chain(mem_tmp()), _warnings(Category) {
    // Empty strings rather than null, since the messages print file_name with %s.
    _at.start("", "");
}

DataParser::CFGParser::~CFGParser() { delete _pool; }

// The text need not end in a NUL; the copy does. Copies stay valid until the next parse_text or
// the destructor deletes the pool, and null means out of memory.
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
    // The last element of the buffer is not counted as text.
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
    // A null text is accepted with size zero and read as an empty file.
    if (!tree || (!text && size)) {
        Log::error(Category, "nothing to parse, aborting\n");
        return false;
    }
    const char *name = file_name ? file_name : "";
    _tree = tree;
    if (!start_tree(tree, &_stack))
        return false;

    _refused_include = false;
    _past_largest_text = false;
    // The count starts with the top file's size; _grow adds include files and replacements to it.
    _text_read = size;
    // Texts of an earlier parse are not needed any more.
    delete _pool;
    _pool = nullptr;
    // The defines and the chain point into the pool just deleted, so they must be emptied before
    // anything looks at them.
    _defines.clear();
    _include_chain.clear();
    _warnings.clear();

    AString folder = folder_of(name);
    const char *pooled_folder = _pool_copy(folder.text(), folder.length());
    AString chain(name);
    StringUtil::normalize_path(chain.data());
    // The path was normalized in the raw characters, so its length is measured again instead of
    // taken from the AString.
    const char *first = _pool_copy(chain.text(), u32(strlen(chain.text())));
    if (!pooled_folder || !first) {
        Log::error(Category, "out of memory reading \"%s\"\n", name);
        return false;
    }
    // The top file stands first in the chain, which lets _include catch a file that includes
    // itself.
    _include_chain.append(first);
    _at.start(pooled_folder, name);
    const bool read = _read(text ? text : "", size);
    // Collected warnings are told whether or not the reading succeeded.
    _warnings.tell();
    return read;
}

// --- The reading loop ------------------------------------------------------------

bool DataParser::CFGParser::_read(const char *text, u32 size) {
    const char *p = text;
    const char *end = text + size;
    // Both comment flags are local to this call, so a comment cannot run from an include into the
    // file around it.
    bool in_line = false;
    bool in_block = false;
    u32 block_line = 0, block_column = 0;
    while (p < end) {
        char c = *p;
        char next = p + 1 < end ? p[1] : 0;
        ++_at.column;
        if (c == '*' && next == '/') {
            if (!in_block) {
                Log::error(Category, "%s(%u:%u): error: expected an expression\n", _at.file_name, _at.line, _at.column);
                return false;
            }
            in_block = false;
            p += 2;
            ++_at.column;
            continue;
        }
        if (!in_block && !in_line) {
            if (c == '/' && (next == '/' || next == '*')) {
                // A value being read ends here, as at a blank.
                if (_at.state == StateValue) {
                    if (!_store_pair())
                        return false;
                    _at.state = StateBetween;
                }
                if (next == '/') {
                    in_line = true;
                } else {
                    in_block = true;
                    block_line = _at.line;
                    block_column = _at.column;
                }
                p += 2;
                ++_at.column;
                continue;
            }
            // Only between entries does '#' begin a directive; within a key or value it is an
            // ordinary character for _feed to judge.
            if (c == '#' && _at.state == StateBetween) {
                const char *stop = p;
                while (stop < end && *stop != '\n' && *stop != '\r')
                    ++stop;
                u32 used = 0;
                if (!_directive(p, stop, &used))
                    return false;
                p += used;
                // The loop has already counted one column for this character, hence the minus one.
                _at.column += used - 1;
                continue;
            }
            // Works in every state outside comments, so references are replaced inside keys and
            // quoted strings too.
            if (c == '$' && next == '(') {
                u32 used = 0;
                if (!_reference(p, end, &used))
                    return false;
                p += used;
                _at.column += used - 1;
                continue;
            }
            // A CR LF pair is one line end, also inside a string; only an escaped
            // CR stays what it is.
            bool pair_cr =
                c == '\r' && next == '\n' && !(_at.state == StateValue && _at.quoted && (_at.backslashes & 1));
            if (!pair_cr && !_feed(c))
                return false;
        } else if (in_line && (c == '\n' || c == '\r')) {
            in_line = false; // the line end belongs to the comment
        }
        // CR LF, a lone CR and a lone LF each end one line.
        if (c == '\n' || (c == '\r' && next != '\n')) {
            // Counted after the character was fed, so a message about a line end names the line it
            // closes.
            ++_at.line;
            _at.column = 0;
        }
        ++p;
    }
    if (in_block) {
        Log::error(Category, "%s(%u:%u): error: unclosed multi-line comment\n", _at.file_name, block_line,
                   block_column);
        return false;
    }
    // The blank fed below ends an unquoted last value, but inside an open string it is only one
    // more character, so that pair is never stored.
    if (_at.state == StateValue && _at.quoted)
        Log::warning(Category, "%s(%u:%u): warning: string value of %.*s not closed at the end, dropped\n",
                     _at.file_name, _at.line, _at.column, int(_at.key_length), _at.key);
    // Stands in for a missing last line end: a file that stops right after "a = 5" still gets its
    // pair.
    return _feed(' ');
}

// --- The state machine -----------------------------------------------------------

bool DataParser::CFGParser::_feed(char c) {
    // A carriage return counts as a line feed, except escaped inside a string.
    if (c == '\r' && !(_at.state == StateValue && _at.quoted && (_at.backslashes & 1)))
        c = '\n';
    // A state that sets repeat wants the same character looked at again in the next state;
    // otherwise one pass is enough. In "a{" the brace first ends the key and then, on the second
    // pass, opens the node.
    for (;;) {
        _at.repeat = false;
        switch (_at.state) {
        case StateBetween:
            if (is_space(c))
                return true;
            // The character is looked at again as part of a key, so that StateKey also deals with
            // a '}' between entries.
            _at.state = StateKey;
            _at.key_length = 0;
            _at.repeat = true;
            break;

        case StateKey:
            if (is_space(c)) {
                _at.state = StateAfterKey;
                return true;
            }
            if (c == '{' || c == '=') {
                _at.state = StateAfterKey;
                _at.repeat = true;
                break;
            }
            if (c == '}') {
                // The bottom of the stack is the node the parse began with. It must stay, because
                // new nodes and pairs are added to _stack.last().
                if (_stack.count() <= 1) {
                    Log::error(Category, "%s(%u:%u): error: '}' without an open block\n", _at.file_name, _at.line,
                               _at.column);
                    return false;
                }
                if (_at.key_length)
                    _warnings.add(_at.file_name, "%s(%u:%u): warning: key %.*s has no value, dropped", _at.file_name,
                                  _at.line, _at.column, int(_at.key_length), _at.key);
                _stack.erase(_stack.count() - 1);
                _at.key_length = 0;
                _at.state = StateBetween;
                return true;
            }
            // Leaves one place for the NUL that is written once the key is complete.
            if (_at.key_length >= KeySize - 1) {
                Log::error(Category, "%s(%u:%u): error: key longer than %u characters\n", _at.file_name, _at.line,
                           _at.column, u32(KeySize - 1));
                return false;
            }
            _at.key[_at.key_length++] = c;
            return true;

        case StateAfterKey:
            if (is_space(c))
                return true;
            if (c == '{') {
                _at.key[_at.key_length] = 0;
                i32 id = _tree->add_node(i32(_stack.last()), _at.key);
                if (id < 0)
                    return false;
                // The new node becomes the parent of whatever follows until its '}' takes it off
                // again.
                if (!array_append_grown(_stack, u32(id)))
                    return false;
                _at.state = StateBetween;
                _at.key_length = 0;
                return true;
            }
            if (c == '=') {
                _at.state = StateAfterEquals;
                _at.clear_value();
                return true;
            }
            Log::error(Category, "%s(%u:%u): error: expected '{' or '='\n", _at.file_name, _at.line, _at.column);
            return false;

        case StateAfterEquals:
            if (is_space(c))
                return true;
            // The first character is looked at again in StateValue, which tells an opening quote
            // from plain text. For "a = }" it stores an empty value and then closes the block.
            _at.state = StateValue;
            _at.clear_value();
            _at.repeat = true;
            break;

        case StateValue:
            if (_at.quoted) {
                // Backslashes are only counted here, because what they mean depends on the
                // character after them.
                if (c == '\\') {
                    ++_at.backslashes;
                    return true;
                }
                bool escaped = false;
                if (_at.backslashes) {
                    bool sequence = cfg_escapes(_at.last, c);
                    // If cfg_escapes accepts the pair of characters, each two backslashes give one
                    // and an odd one escapes c: three before a quote leave one backslash and a
                    // literal quote, while two leave one and the quote closes the string. If it
                    // does not, all of them are kept as written.
                    u32 keep = sequence ? _at.backslashes / 2 : _at.backslashes;
                    escaped = sequence && (_at.backslashes & 1);
                    _at.backslashes = 0;
                    while (keep--)
                        _append_value('\\');
                }
                if (c == '"' && !escaped) {
                    _at.closed = true;
                    _at.state = StateBetween;
                    return _store_pair();
                }
                // Blanks and line ends are taken too, so a quoted value may run over several
                // lines.
                _append_value(c);
                return true;
            }
            if (is_space(c)) {
                _at.state = StateBetween;
                return _store_pair();
            }
            // A quote opens a string only as the first character of the value.
            if (c == '"' && _at.value_length == 0) {
                _at.quoted = true;
                return true;
            }
            if (cfg_value_char(c)) {
                _append_value(c);
                return true;
            }
            // One '}' does two jobs: it ends the value, then repeats through StateBetween and
            // StateKey, where it closes the block. So "{a=1}" needs no blank before the brace.
            if (c == '}') {
                _at.state = StateBetween;
                if (!_store_pair())
                    return false;
                _at.repeat = true;
                break;
            }
            Log::error(Category, "%s(%u:%u): error: unexpected character\n", _at.file_name, _at.line, _at.column);
            return false;

        default:
            return false;
        }
        if (!_at.repeat)
            return true;
    }
}

// Characters past the limit are dropped and the cut is noted for _store_pair. last is updated even
// then, so later backslashes are judged by the text as written, not by what was kept.
void DataParser::CFGParser::_append_value(char c) {
    if (_at.value_length < ValueSize - 1)
        _at.value[_at.value_length++] = c;
    else
        _at.value_cut = true;
    _at.last = c;
}

// Takes the finished value out of _at, splits the type letter from the key and passes both on. The
// state is left alone, so callers set StateBetween themselves. For a string cut short by a
// comment, as in a = "ab//c, the stored text is "ab with its opening quote.
bool DataParser::CFGParser::_store_pair() {
    // The value as text: a closed string without its quotes; a string cut short
    // by a comment keeps its opening quote, as it always did.
    char text[ValueSize + 2];
    // The buffer has room for a kept quote, a full value of ValueSize - 1 characters and the NUL.
    u32 length = 0;
    if (_at.quoted && !_at.closed) {
        text[length++] = '"';
        // Backslashes still waiting for a next character will not get one, so they are kept as
        // plain characters.
        for (; _at.backslashes; --_at.backslashes)
            _append_value('\\');
    }
    bool cut = _at.value_cut;
    // Only a cut value needs this, since the cut may fall inside a multi-byte character.
    if (cut)
        _at.value_length = utf8_complete(_at.value, _at.value_length);
    memcpy(text + length, _at.value, _at.value_length);
    length += _at.value_length;
    if (_at.quoted && !_at.closed && length >= 2 && text[length - 1] == '"') {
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
        _warnings.add(_at.file_name, "%s(%u:%u): warning: value of %.*s is longer than %u characters, cut",
                      _at.file_name, _at.line, _at.column, int(_at.key_length), _at.key, u32(ValueSize - 1));
    text[length] = 0;
    // The value now lives in text, so _at is ready for the next one; the key is still needed
    // below.
    _at.clear_value();

    char suffix = 0;
    // "w:n" becomes key "w" with suffix 'n'. At least one character must stand before the colon,
    // so ":n" is a whole name, and "a:1" stays whole because the last character must be a letter.
    if (_at.key_length >= 3 && _at.key[_at.key_length - 2] == ':' && is_letter(_at.key[_at.key_length - 1])) {
        suffix = _at.key[_at.key_length - 1];
        _at.key_length -= 2;
    }
    _at.key[_at.key_length] = 0;
    _at.key_length = 0;
    return _add_pair(_at.key, text, suffix);
}

bool DataParser::CFGParser::_add_pair(const char *name, const char *value, char suffix) {
    i32 node = i32(_stack.last());
    bool flag = false;
    // The suffix and the boolean word are checked before the attribute is added, so a refused pair
    // leaves nothing in the tree.
    if (suffix == 'b') {
        if (!strcasecmp(value, "true") || !strcasecmp(value, "yes") || !strcasecmp(value, "on")) {
            flag = true;
        } else if (!strcasecmp(value, "false") || !strcasecmp(value, "no") || !strcasecmp(value, "off")) {
            flag = false;
        } else {
            Log::error(Category, "%s(%u): error: invalid boolean value specification (\"%s\")\n", _at.file_name,
                       _at.line, value);
            return false;
        }
    } else if (suffix && suffix != 's' && suffix != 'n') {
        Log::error(Category, "%s(%u): error: invalid type specifier '%c'\n", _at.file_name, _at.line, suffix);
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
        // Text that does not begin with a number gives 0, because atof reports no error.
        attribute->set_number(f32(atof(value)));
        return true;
    case 'b':
        attribute->set_bool(flag);
        return true;
    default:
        break;
    }
    // Without a suffix the value goes in as untyped text, whatever it looks like.
    return attribute->set_untyped(value, u32(strlen(value)), false, _keep_texts);
}

// --- Directives ------------------------------------------------------------------

bool DataParser::CFGParser::_directive(const char *at, const char *line_end, u32 *used) {
    if (starts_with(at, line_end, "#include")) {
        if (!_includes_allowed) {
            // Records that the parse failed because of a refused include and not some other error;
            // parse_text clears it.
            _refused_include = true;
            Log::error(Category, "%s(%u:%u): error: #include is not allowed here\n", _at.file_name, _at.line,
                       _at.column);
            return false;
        }
        return _include(at, line_end, used);
    }
    // The define takes the whole line. An include uses only the part up to its closing quote or
    // bracket, and the rest of that line is read as ordinary text.
    if (starts_with(at, line_end, "#define")) {
        *used = u32(line_end - at);
        return _define(at, line_end);
    }
    AString line = slice(at, u32(line_end - at));
    Log::error(Category, "%s(%u:%u): error: unknown directive %s\n", _at.file_name, _at.line, _at.column, line.text());
    return false;
}

bool DataParser::CFGParser::_include(const char *at, const char *line_end, u32 *used) {
    // Steps over the eight characters of "#include"; blanks before the name are optional.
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
        Log::error(Category, "%s(%u:%u): error: malformed include %s\n", _at.file_name, _at.line, _at.column,
                   line.text());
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
    // Quoted names come straight here, and so do angle-bracket names that no include folder has.
    // Relative names are looked up beside the file being read, not beside the top file.
    if (!found) {
        if (config_files::is_absolute_path(name.text())) {
            path = name;
        } else {
            path = _at.folder;
            path += name;
        }
    }

    // The normalized copy is for comparing with the open files only; the file is opened, and named
    // in messages, by path as built.
    AString normal(path);
    StringUtil::normalize_path(normal.data());
    for (const char *open : _include_chain) {
        if (strcmp(open, normal.text()) == 0) {
            Log::error(Category, "%s(%u:%u): error: recursive include of %s\n", _at.file_name, _at.line, _at.column,
                       path.text());
            return false;
        }
    }
    // The chain also holds the top file, so its count is one more than the current depth. With a
    // limit of 2, the top file and two nested includes may be open, and a third include is
    // refused.
    if (_include_chain.count() > MaxIncludeDepth) {
        Log::error(Category, "%s(%u:%u): error: includes nested deeper than %u levels at %s\n", _at.file_name, _at.line,
                   _at.column, u32(MaxIncludeDepth), path.text());
        return false;
    }

    // Opened first, so that a packaged file counts even without a disk file.
    InStream *stream = config_files::open_input(path.text());
    if (!stream) {
        // Decides only which message is given; the include has failed either way.
        if (!config_files::exists(path.text()))
            Log::error(Category, "%s(%u:%u): error: can`t find include file %s\n", _at.file_name, _at.line, _at.column,
                       path.text());
        else
            Log::error(Category, "%s(%u:%u): error: can`t open include file %s\n", _at.file_name, _at.line, _at.column,
                       path.text());
        return false;
    }
    Array<char> text(mem_tmp());
    bool read = read_all(stream, &text);
    config_files::close(stream);
    // _grow has logged the reason itself, so no second message follows.
    if (read && !_grow(text.count() - 1))
        return false;

    // path and normal are locals, while _at and _include_chain keep bare pointers, hence the
    // copies in the pool.
    AString folder = folder_of(path.text());
    const char *pooled_folder = _pool_copy(folder.text(), folder.length());
    const char *pooled_name = _pool_copy(path.text(), path.length());
    const char *pooled_chain = _pool_copy(normal.text(), u32(strlen(normal.text())));
    // Serves twice: an unchanged count below means the chain could not grow, and later it is the
    // index of the entry to erase.
    u32 depth = _include_chain.count();
    if (read && pooled_chain)
        _include_chain.append(pooled_chain);
    if (!read || !pooled_folder || !pooled_name || _include_chain.count() == depth) {
        Log::error(Category, "%s(%u:%u): error: out of memory reading include file %s\n", _at.file_name, _at.line,
                   _at.column, path.text());
        return false;
    }

    // The included file is read as a file of its own; then the reading goes on
    // where it stood.
    const Position saved = _at;
    _at.start(pooled_folder, pooled_name);
    // The node stack is not reset, so the file's entries land in the block that is open at the
    // #include. Its defines remain for the text after it.
    bool parsed = _read(text.data(), text.count() - 1);
    // Taken off on failure as well. The chain holds only files still being read, so including one
    // file twice in a row is allowed.
    _include_chain.erase(depth);
    // Restored before the message below, which therefore names the line of the #include. A failure
    // deep down is reported again at each level on the way out.
    _at = saved;

    if (!parsed) {
        Log::error(Category, "%s(%u:%u): error: can`t parse include file %s\n", _at.file_name, _at.line, _at.column,
                   path.text());
        return false;
    }
    return true;
}

bool DataParser::CFGParser::_define(const char *at, const char *line_end) {
    const char *p = at + 7;
    while (p < line_end && is_blank(*p))
        ++p;
    // The name runs to the next blank, whatever it contains: "#define A(x) 1" defines "A(x)".
    const char *name_begin = p;
    while (p < line_end && !is_blank(*p))
        ++p;
    u32 name_length = u32(p - name_begin);
    while (p < line_end && is_blank(*p))
        ++p;
    if (!name_length) {
        Log::error(Category, "%s(%u:%u): error: #define without a name\n", _at.file_name, _at.line, _at.column);
        return false;
    }
    // Named in the messages as it stands in the line: no copy of it is made unless
    // it is a new define's.
    const int shown = int(name_length);

    Array<char> text(mem_tmp());
    // References are replaced now, not when the define is used. After "#define B 2" and "#define A
    // $(B)0", A stays "20" even if B is defined anew.
    if (!_expand(p, u32(line_end - p), true, &text))
        return false;
    u32 length = text.count();
    if (length > DefineTextSize - 1) {
        length = utf8_complete(text.data(), DefineTextSize - 1);
        _warnings.add(_at.file_name, "%s(%u:%u): warning: text of %.*s is longer than %u characters, cut",
                      _at.file_name, _at.line, _at.column, shown, name_begin, u32(DefineTextSize - 1));
    }
    // An empty text is a valid define; the literal avoids passing the data of an empty array.
    const char *value = _pool_copy(length ? text.data() : "", length);
    if (!value) {
        Log::error(Category, "%s(%u:%u): error: out of memory for %.*s\n", _at.file_name, _at.line, _at.column,
                   shown, name_begin);
        return false;
    }

    if (DefineTable::Define *old = _defines.find(name_begin, name_length)) {
        _warnings.add(_at.file_name, "%s(%u:%u): warning: %.*s redifinition", _at.file_name, _at.line, _at.column,
                      shown, name_begin);
        // References read from here on get the new text, while text already expanded keeps the
        // old. The old copy stays in the pool until the pool is deleted.
        old->text = value;
        return true;
    }
    // The line may lie in an include's buffer, which is freed when that file ends, while the
    // define lives on; so the name needs its own copy.
    const char *pooled_name = _pool_copy(name_begin, name_length);
    if (!pooled_name || !_defines.add(pooled_name, name_length, value)) {
        Log::error(Category, "%s(%u:%u): error: out of memory for %.*s\n", _at.file_name, _at.line, _at.column,
                   shown, name_begin);
        return false;
    }
    return true;
}

// --- References ------------------------------------------------------------------

bool DataParser::CFGParser::_reference(const char *at, const char *end, u32 *used) {
    // The reference and what it holds lie within ReferenceSize characters.
    u32 window = u32(end - at) < ReferenceSize ? u32(end - at) : u32(ReferenceSize);
    // Zero can mean "not found" because the text begins with "$(" and no closing bracket can stand
    // there.
    u32 close = 0;
    i32 depth = 0;
    // Plain brackets are counted too, so "$(eval (1+2)*3)" ends at its last ')' and not after the
    // 2.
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
        // The message shows the reference only to its line end, though the search may have gone on
        // over further lines.
        while (shown < window && at[shown] != '\n' && at[shown] != '\r')
            ++shown;
        AString text = slice(at, shown);
        Log::error(Category, "%s(%u:%u): error: incorrect define reference %s\n", _at.file_name, _at.line, _at.column,
                   text.text());
        return false;
    }
    *used = close + 1;
    // The replacement may hold more than a value: with X defined as "1 2", "a = $(X)" stores a = 1
    // at the blank, and the 2 begins the next key.
    Array<char> replacement(mem_tmp());
    if (!_expand(at, close + 1, false, &replacement))
        return false;
    // Read as if it stood in the text, without comments, directives or references.
    for (char c : replacement)
        if (!_feed(c))
            return false;
    return true;
}

// With W defined as 4, "$(eval $(W)*2)" is copied until the first ')', where "$(W" in the output
// becomes "4". At the last ')' the output is "$(eval 4*2", which becomes "8.000000". Replaced text
// is not searched again for references.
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
            // Plain brackets are remembered too, so that their ')' is not taken for the end of the
            // reference around them.
            open.append(Open{out->count(), false});
        } else if (c == ')' && open.count()) {
            Open last = open.last();
            open.erase(open.count() - 1);
            if (last.reference) {
                // A buffer of its own is needed because the inner text still lies in out, which is
                // cut back and refilled only after _resolve is done.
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
    // A plain '(' left open is just text; only an unfinished reference is an error.
    for (const Open &left : open) {
        if (!left.reference)
            continue;
        AString shown = slice(text, length);
        if (in_define)
            Log::error(Category, "%s(%u:%u): error: unclosed define reference %s\n", _at.file_name, _at.line,
                       _at.column, shown.text());
        else
            Log::error(Category, "%s(%u:%u): error: incorrect define reference %s\n", _at.file_name, _at.line,
                       _at.column, shown.text());
        return false;
    }
    return true;
}

bool DataParser::CFGParser::_resolve(const char *inner, u32 length, Array<char> *out) {
    // A blank must follow the word, so "$(eval)" and "$(evaluate)" are looked up as ordinary
    // define names.
    if (length > 4 && memcmp(inner, "eval", 4) == 0 && is_space(inner[4])) {
        AString expression = slice(inner + 4, length - 4);
        return _parse_eval(expression.text(), out);
    }
    // The name is matched as written, blanks included; "$( A )" does not find A.
    const DefineTable::Define *define = _defines.find(inner, length);
    if (!define) {
        AString name = slice(inner, length);
        Log::error(Category, "%s(%u:%u): error: unknown identifier %s\n", _at.file_name, _at.line, _at.column,
                   name.text());
        return false;
    }
    const u32 size = u32(strlen(define->text));
    // Counted before it is copied, so a text past the limit is refused without being built.
    return _grow(size) && append(out, define->text, size);
}

namespace {

// Gives an expression only the defines it names: given every define, each evaluation
// cost what the defines count, however short it was.
class DefineEvaluator : public ExpressionEvaluator {
public:
    explicit DefineEvaluator(const DefineTable &defines) : _defines(defines) {}

protected:
    // Called for names in the expression. A define whose text is not a number counts as 0, since
    // atof gives that; an unknown name returns false.
    bool find_variable(const char *name, f32 *value) override {
        const DefineTable::Define *define = _defines.find(name, u32(strlen(name)));
        if (!define)
            return false;
        *value = f32(atof(define->text));
        return true;
    }

private:
    // Only referred to, so the table must outlive the evaluator, which _parse_eval keeps as a
    // local.
    const DefineTable &_defines;
};

} // namespace

bool DataParser::CFGParser::_parse_eval(const char *expression, Array<char> *out) {
    DefineEvaluator evaluator(_defines);
    f32 result = 0.0f;
    if (!evaluator.evaluate(expression, &result)) {
        Log::error(Category, "%s(%u:%u): error: cannot evaluate expression\n", _at.file_name, _at.line, _at.column);
        char listing[2048];
        if (evaluator.error_text(listing, sizeof(listing)))
            Log::error(Category, "%s\n", listing);
        return false;
    }
    char number[64];
    // Six decimals in every case: a result of 8 is written "8.000000" and a third "0.333333". Even
    // the largest f32 takes 39 digits before the point, so it fits the buffer.
    int n = snprintf(number, sizeof(number), "%f", double(result));
    if (n < 0 || u32(n) >= sizeof(number)) {
        Log::error(Category, "%s(%u:%u): error: cannot evaluate expression\n", _at.file_name, _at.line, _at.column);
        return false;
    }
    return _grow(u32(n)) && append(out, number, u32(n));
}

// Adds to the running total of the whole parse and fails once it passes the limit; a limit of zero
// means none. With a limit of 100 and 90 characters read, a replacement of 10 passes and one of 11
// fails. A text put into a define counts there and again at each use, which bounds defines built
// from one another.
bool DataParser::CFGParser::_grow(u64 length) {
    _text_read += length;
    if (!_largest_text || _text_read <= _largest_text)
        return true;
    // Kept apart from the false result, so that this cause can be told from other errors;
    // parse_text clears it.
    _past_largest_text = true;
    Log::error(Category, "%s(%u:%u): error: with its references replaced the text is longer than %llu characters\n",
               _at.file_name, _at.line, _at.column, static_cast<unsigned long long>(_largest_text));
    return false;
}
