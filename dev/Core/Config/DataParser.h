// Reads configuration files into a DataTree: the CFG text form and the XML
// subset, chosen by the first two bytes ("<?" means XML).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"
#include "Core/Config/CountedWarnings.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DefineTable.h"

class DataTree;
class InStream;
class RegionAlloc;

class DataParser {
public:
    enum : u32 { FirstBytesXml = 2 };

    class XMLParser {
    public:
        enum : u32 {
            NameSize = data_text::XmlNameMax + 1,
            ValueSize = data_text::XmlValueMax + 1,
            EntitySize = data_text::XmlEntityMax
        };

        XMLParser();
        bool parse(InStream *stream, const char *file_name, DataTree *tree);
        // The same over a block of `size` bytes in memory.
        bool parse_text(const char *text, u32 size, const char *file_name, DataTree *tree);

        // On by default: plainly written tokens are taken whole. Off, every character
        // goes through the state machine; both read every input alike (tests compare).
        void set_whole_tokens(bool on) { _whole_tokens = on; }
        // See DataParser::set_keep_texts.
        void set_keep_texts(bool on) { _keep_texts = on; }
        // Elements the last parse left open at the end of its text.
        u32 open_blocks() const { return _stack.count() > 1 ? _stack.count() - 1 : 0; }

    private:
        // The lines from `content` on (the prolog's line ends at `first_end`).
        bool _read(const char *text, const char *content, const char *first_end, const char *end);
        bool _line(const char *begin, const char *end);
        // Logs "parsing aborted" at the character `at`; false.
        bool _abort_at(const char *at);
        i32 _column_at(const char *at) const { return i32(at - _line_begin) + 1; }
        // One character through the state machine, by the state it is in.
        bool _feed(char c);
        bool _feed_between(char c);
        bool _feed_tag_name(char c);
        bool _end_tag_name(char c);
        bool _feed_in_tag(char c);
        bool _feed_slash(char c);
        bool _feed_attribute_name(char c);
        bool _feed_after_name(char c);
        bool _feed_after_equals(char c);
        bool _feed_value(char c);
        bool _feed_entity(char c);
        bool _open_node();
        bool _open_node(const char *name, u32 length);
        bool _close_node();
        bool _store_attribute();
        bool _store_attribute(const char *name, u32 name_length, const char *value, u32 length);
        void _append_value(char c);
        void _flush_entity();
        bool _fail_unexpected(char c);

        i32 _line_no;
        i32 _column;
        const char *_line_begin; // where columns count from
        const char *_file_name;
        u32 _state;
        char _tag[NameSize];
        u32 _tag_length;
        char _attribute[NameSize];
        u32 _attribute_length;
        char _value[ValueSize];
        u32 _value_length;
        bool _value_cut;
        char _entity[EntitySize];
        u32 _entity_length;
        bool _in_entity;
        bool _in_comment;
        bool _in_tag;
        bool _opening;
        bool _whole_tokens;
        bool _keep_texts;
        DataTree *_tree;
        Array<unsigned int> _stack;
        // Told when the parse ends, one line per kind.
        CountedWarnings _warnings;
    };

    class CFGParser {
    public:
        enum : u32 {
            KeySize = data_text::CfgKeyMax + 1,
            ValueSize = data_text::CfgValueMax + 1,
            DefineTextSize = 256,
            ReferenceSize = 256,
            MaxIncludeDepth = 16
        };

        CFGParser();
        ~CFGParser();
        bool parse(InStream *stream, const char *file_name, DataTree *tree);
        bool parse_text(const char *text, u32 size, const char *file_name, DataTree *tree);

        // Off for texts from outside (network answers, the player's files): they may
        // not make us read files.
        void set_includes_allowed(bool allowed) { _includes_allowed = allowed; }
        // Whether the last parse stopped at an #include it was not allowed to follow.
        bool refused_include() const { return _refused_include; }
        // The most characters one parse reads: its files' bytes and the texts its
        // references and evaluations are replaced with, all counted. For texts from
        // outside, whose few bytes could otherwise grow into any number. 0: any.
        void set_largest_text(u64 characters) { _largest_text = characters; }
        // Whether the last parse stopped at that bound.
        bool past_largest_text() const { return _past_largest_text; }
        // See DataParser::set_keep_texts.
        void set_keep_texts(bool on) { _keep_texts = on; }
        // Blocks the last parse left open at the end of its text.
        u32 open_blocks() const { return _stack.count() > 1 ? _stack.count() - 1 : 0; }

        // Folders searched first for `#include <name>` (none unless added).
        static void add_include_folder(const char *folder);
        static void clear_include_folders();

    private:
        bool _read(const char *text, u32 size);
        bool _feed(char c);
        void _append_value(char c);
        bool _store_pair();
        bool _add_pair(const char *name, const char *value, char suffix);
        bool _directive(const char *at, const char *line_end, u32 *used);
        bool _include(const char *at, const char *line_end, u32 *used);
        bool _define(const char *at, const char *line_end);
        bool _reference(const char *at, const char *end, u32 *used);
        bool _expand(const char *text, u32 length, bool in_define, Array<char> *out);
        bool _resolve(const char *inner, u32 length, Array<char> *out);
        bool _parse_eval(const char *expression, Array<char> *out);
        // Counts `length` more characters read; false (said) past the largest text.
        bool _grow(u64 length);
        const char *_pool_copy(const char *text, u32 length);

        // Where the reading stands in the current file, and the entry it is in the
        // middle of: an #include saves it whole and puts it back afterwards.
        struct Position {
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
            bool quoted;
            bool closed;
            u32 backslashes; // a run inside a quoted value, not yet taken
            char last;       // the value's last character before that run
            bool value_cut;

            // The start of a file: line 1, between entries.
            void start(const char *folder, const char *file_name);
            // An empty value, about to be read.
            void clear_value();
        };

        Position _at;
        DataTree *_tree;
        Array<unsigned int> _stack;
        bool _includes_allowed;
        bool _refused_include;
        bool _keep_texts;
        u64 _largest_text;
        bool _past_largest_text;
        RegionAlloc *_pool;

        // Per top-level parse, shared with the files it includes.
        u64 _text_read;
        DefineTable _defines;
        Array<const char *> _include_chain;
        // Told when the parse ends, one line per kind and file.
        CountedWarnings _warnings;
    };

    DataParser();
    ~DataParser();

    bool parse(const char *path, DataTree *tree);
    bool parse_stream(InStream *stream, DataTree *tree);
    // A block of `size` bytes in memory, its form chosen as for a file.
    bool parse_text(const char *text, u32 size, const char *file_name, DataTree *tree);

    XMLParser &xml() { return _xml; }
    CFGParser &cfg() { return _cfg; }
    const CFGParser &cfg() const { return _cfg; }

    // Blocks or elements the last parse left open at the end of its text: both forms
    // accept that, but a file that ends inside a block was most likely cut short.
    u32 open_blocks() const { return _open_blocks; }

    // The most bytes parse() and parse_stream() take from a file or stream; a larger
    // one is refused with a line before a byte of it is read. A CFG text may come to
    // no more than that either, with its references replaced (CFGParser's largest
    // text). 0 (the default): any.
    void set_largest(u32 bytes) {
        _largest = bytes;
        _cfg.set_largest_text(bytes);
    }

    // Off by default. On, a value typed from untyped text as a number or bool also
    // keeps that text (DataAttribute::keep_source), for readers of records whose
    // texts may look like numbers or bools ("OK", "007" as a name).
    void set_keep_texts(bool on) {
        _xml.set_keep_texts(on);
        _cfg.set_keep_texts(on);
    }

private:
    DataParser(const DataParser &) = delete;
    DataParser &operator=(const DataParser &) = delete;

    // Whether the stream's bytes from its position on are within _largest (logged
    // when not).
    bool _within_largest(InStream *stream, const char *name) const;

    XMLParser _xml;
    CFGParser _cfg;
    u32 _open_blocks;
    u32 _largest;
};

// Parses a configuration file into the tree with one parser kept for the whole run.
bool LoadConfig(const char *path, DataTree *tree);
