// The configuration tree: named nodes with ordered children and typed attributes,
// addressed by id and by absolute path, written back as CFG text or XML.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Text/HString.h"
#include "Core/Base/Types.h"

class DataTree;
class OutStream;
class RegionAlloc;

class DataAttribute {
public:
    enum : u32 { typeNone = 0, typeNumber = 1, typeBool = 2, typeString = 3 };

    DataAttribute(DataTree *tree, const char *name);
    // With a name that the tree keeps in its pool, and that name's hash.
    DataAttribute(DataTree *tree, const char *pooled_name, u32 name_hash);

    // Typed reads: a read of the wrong type is an assertion.
    operator float() const;
    operator int() const;
    operator bool() const;
    operator const char *() const;

    void set_number(f32 value);
    void set_bool(bool value);
    // The text is copied into the tree's pool; false (and the text "") when no
    // memory was left for it.
    bool set_string(const char *text);
    // The same for the first `length` bytes of `text`.
    bool set_string(const char *text, u32 length);
    // The type code with its 32-bit value, as copied between trees (a text
    // becomes "": texts are copied with set_string).
    void set_raw(u32 type, u32 bits);

    // For the readers, after typing an untyped value as a number or bool: keeps the
    // text it was read from when the value alone would not give it back ("OK",
    // "yes", "007", "-5.0"; not "true" or "12").
    void keep_source(const char *text, u32 length);
    // The readers' typing of an untyped value: a number or bool when the text reads
    // as one (`xml_words`: also the XML words "OK" and "FAILED"), keeping its text
    // when `keep_text` (keep_source), else the text itself. False when the text
    // could not be stored.
    bool set_untyped(const char *text, u32 length, bool xml_words, bool keep_text);
    // The text a number or bool was read from, kept as above; a string's own text;
    // null otherwise.
    const char *source_text() const;
    // The value as the text it stands for, whatever its type: a string's text, the
    // text a number or bool was read from, else the writers' form ("true", "2.5").
    // `buffer` holds TextFormSize bytes and is used for the last case only.
    enum : u32 { TextFormSize = 128 };
    const char *text_form(char *buffer) const;

    u32 type() const { return _type; }
    // "number", "bool", "string", or "value" for none, as messages name the types.
    static const char *type_name(u32 type);
    const char *name() const { return _name.text(); }
    u32 name_hash() const { return _name.hash(); }
    const HString &hname() const { return _name; }
    // The value's 32 bits: the float's bits, the bool as 0/1 (texts have none).
    u32 raw_bits() const;

    bool is_number() const { return _type == typeNumber; }
    bool is_bool() const { return _type == typeBool; }
    bool is_string() const { return _type == typeString; }

private:
    DataAttribute(const DataAttribute &) = delete;
    DataAttribute &operator=(const DataAttribute &) = delete;

    HString _name;
    u32 _type;
    union {
        f32 number;
        u8 boolean;
        const char *text;
    } _value;
    const char *_source; // see keep_source
    DataTree *_tree;
};

class DataNode {
public:
    explicit DataNode(const char *name);
    virtual ~DataNode();

    const char *name() const { return _name; }

    u32 child_count() const { return _children.count(); }
    DataNode *child(u32 i) const { return _children[i]; }
    const Array<DataNode *> &children() const { return _children; }

    u32 attribute_count() const { return _attributes.count(); }
    DataAttribute *attribute(u32 i) const { return _attributes[i]; }
    const Array<DataAttribute *> &attributes() const { return _attributes; }

    // First child of exactly that name, or null.
    DataNode *find_child(const char *name) const;
    // The same for a name given as `length` bytes (not NUL-terminated).
    DataNode *find_child(const char *name, u32 length) const;
    // Empties `out`, then appends the children whose names match the '*' pattern.
    u32 find_children(const char *pattern, Array<DataNode *> &out) const;
    // First attribute whose name hashes like `name`, or null.
    DataAttribute *find_attribute(const char *name) const;
    u32 find_attributes(const char *pattern, Array<DataAttribute *> &out) const;

private:
    friend class DataTree;
    DataNode(const DataNode &) = delete;
    DataNode &operator=(const DataNode &) = delete;

    Array<DataNode *> _children;
    Array<DataAttribute *> _attributes;
    const char *_name;
    i32 _id; // its place in its tree's node list, so that get_node_id need not search
};

class DataTree {
public:
    enum : u32 {
        PoolSize = 128,
        // Texts and objects of large trees come from larger pools after the first.
        NextPoolSize = 32768,
        ObjectPoolSize = 1024,
        NextObjectPoolSize = 32768,
        // Indentation stops growing here, so a very deep tree cannot blow up a file.
        MaxIndentLevels = 255
    };

    DataTree();
    virtual ~DataTree();

    void clear();
    void add_root();
    // The new node's id, or -1.
    i32 add_node(i32 parent_id, const char *name);
    // The same for a name of `length` bytes (followed by anything).
    i32 add_node(i32 parent_id, const char *name, u32 length);
    DataAttribute *add_attribute(i32 node_id, const char *name);
    // The same for a name of `length` bytes (followed by anything).
    DataAttribute *add_attribute(i32 node_id, const char *name, u32 length);
    const char *intern_string(const char *text);
    const char *intern_string(const char *text, u32 length);

    i32 root_id() const { return _root_id; }
    bool is_empty() const { return _root_id < 0; }
    DataNode *root() const { return get_node(_root_id); }
    u32 node_count() const { return _nodes.count(); }
    u32 attribute_count() const { return _attributes.count(); }

    DataNode *get_node(i32 id) const;
    i32 get_node_id(const DataNode *node) const;
    DataNode *get_node_by_path(const char *path) const;
    i32 get_node_id_by_path(const char *path) const;
    // Breadth-first from `start` (the root when null), `start` itself first.
    DataNode *find_node(const char *pattern, DataNode *start = nullptr) const;
    bool copy_subtree(i32 parent_id, const DataNode *source, bool recursive);
    // Makes this tree a copy of `from`, node for node: siblings of one name stay
    // apart, attributes keep their types and texts. False when there was no room.
    bool copy_from(const DataTree &from);

    bool save_lcfg(const char *path) const;
    bool write_lcfg(OutStream *stream) const;
    bool save_xml(const char *path) const;
    bool write_xml(OutStream *stream) const;
    // The bytes write_lcfg or write_xml would write, counted without writing and
    // without their log lines; the count stops just past `most` (a result above
    // `most` means "more than that").
    u64 lcfg_size(u64 most) const;
    u64 xml_size(u64 most) const;

    // The number text both writers use: "%.6f" without trailing zeros, with more
    // decimals only when six would not read back as the same float; infinity as the
    // digits of 2^128, which read back as infinity. Returns the length; `buffer`
    // must hold NumberTextSize bytes.
    enum : u32 { NumberTextSize = 128 };
    static u32 format_number(f32 value, char *buffer);

private:
    DataTree(const DataTree &) = delete;
    DataTree &operator=(const DataTree &) = delete;

    bool _copy_nodes(i32 parent_id, const DataNode *source, bool recursive);
    bool _copy_attributes(i32 id, const DataNode *source);
    // Room for one node or attribute from the object pool; null when memory ran out.
    void *_object_room(u32 size);
    // Pieces of a larger block taken from a pool: one pool call per many texts or
    // objects instead of one each.
    struct Carver {
        u8 *at = nullptr;
        u32 left = 0;
        u32 blocks = 0;
        // `size` bytes from the carver's block, a new block from `pool` when it has no
        // room (the rest of the old one stays unused); null when the pool has none.
        void *take(RegionAlloc *pool, u32 size) {
            if (size > left && !refill(pool, size))
                return nullptr;
            void *piece = at;
            at += size;
            left -= size;
            return piece;
        }
        bool refill(RegionAlloc *pool, u32 size);
    };
    // The pooled copy of an attribute name, shared by every attribute of that name;
    // null when memory ran out.
    const char *_attribute_name(const char *name, u32 length, u32 *hash);

    // Attribute names seen so far, by hash: a tree of thousands of records holds
    // each name once. In the object pool; null until the first attribute.
    struct NameSlot {
        u32 key;    // a quick hash of the name, to find the slot
        u32 length;
        u32 hash;   // the name's hash_string, for its HString
        const char *text;
    };
    enum : u32 { NameSlots = 256, NameProbes = 8 };

    i32 _root_id;
    Array<DataNode *> _nodes;
    Array<DataAttribute *> _attributes;
    RegionAlloc *_pool;
    // Nodes and attributes live here; they die with the pool when the tree is cleared.
    RegionAlloc *_objects;
    Carver _object_carver;
    Carver _text_carver;
    NameSlot *_names;
};
