// The configuration tree: nodes, attributes, lookups, copies and the two writers.
#include "Core/Config/DataTree.h"

#include "Core/Base/Convert.h"
#include "Core/Text/AString.h"
#include "Core/Containers/ArrayRoom.h"
#include "Core/Base/Assert.h"
#include "Core/Config/ConfigFiles.h"
#include "Core/Config/DataText.h"
#include "Core/Debug/Log.h"
#include "Core/Memory/RegionAlloc.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Core/Text/StringUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Builds a tree of named nodes with typed attributes, finds nodes by name, path or pattern, copies
// trees, and writes them as CFG or XML text. Nodes and attributes are constructed inside one
// memory pool and their texts are copied into a second; a node's id is its index in the tree's
// node list. The root has to be added first, because a new node needs an existing parent. Pointers
// handed out stay good until clear(), which drops both pools at once. The writers share one walk
// over the nodes and one buffered output that remembers a failed write.
static const char *const Category = "DataTree";

// --- DataAttribute -------------------------------------------------------------

DataAttribute::DataAttribute(DataTree *tree, const char *name)
    : _name(name), _type(typeNone), _source(nullptr), _tree(tree) {
    // The value's members share their storage, so the pointer is cleared first and no stray bytes
    // remain behind a smaller member.
    _value.text = nullptr;
}

DataAttribute::DataAttribute(DataTree *tree, const char *pooled_name, u32 name_hash)
    : _type(typeNone), _source(nullptr), _tree(tree) {
    _name.refer(pooled_name, name_hash);
    _value.text = nullptr;
}

// The conversions below don't convert between types: a bool or a text isn't turned into a number.
// Check type() before using one.
DataAttribute::operator float() const {
    ASSERT_AT("da_Attribute", 211, _type == typeNumber);
    return _value.number;
}

DataAttribute::operator int() const {
    ASSERT_AT("da_Attribute", 200, _type == typeNumber);
    // Out-of-range values are clamped: the plain conversion would be undefined.
    return clamp_to_i32(_value.number);
}

DataAttribute::operator bool() const {
    ASSERT_AT("da_Attribute", 222, _type == typeBool);
    return _value.boolean != 0;
}

DataAttribute::operator const char *() const {
    ASSERT_AT("da_Attribute", 234, _type == typeString);
    return _value.text;
}

// An attribute that has no value yet, or a type number outside the known ones, is called "value".
const char *DataAttribute::type_name(u32 type) {
    switch (type) {
    case typeNumber:
        return "number";
    case typeBool:
        return "bool";
    case typeString:
        return "string";
    default:
        return "value";
    }
}

// The kept source text belongs to the value being replaced. It has to go, because text_form()
// prefers it to the number and would show the old value.
void DataAttribute::set_number(f32 value) {
    _value.text = nullptr;
    _source = nullptr;
    _value.number = value;
    _type = typeNumber;
}

void DataAttribute::set_bool(bool value) {
    _value.text = nullptr;
    _source = nullptr;
    _value.boolean = value ? 1 : 0;
    _type = typeBool;
}

bool DataAttribute::set_string(const char *text) {
    if (!text)
        text = "";
    return set_string(text, u32(strlen(text)));
}

// The text is copied into the tree's pool, and an earlier text of this attribute keeps its room
// there until clear(). Without a tree or memory the attribute still becomes a string, but an empty
// one, and the result is false.
bool DataAttribute::set_string(const char *text, u32 length) {
    const char *pooled = _tree ? _tree->intern_string(text ? text : "", text ? length : 0) : nullptr;
    _value.text = pooled ? pooled : "";
    _source = nullptr;
    _type = typeString;
    return pooled != nullptr;
}

// Takes what raw_bits() gives, so a number is carried over bit for bit without passing through
// text. It also drops the source text, so keep_source() has to come after it.
void DataAttribute::set_raw(u32 type, u32 bits) {
    _value.text = nullptr;
    _source = nullptr;
    if (type == typeString) {
        // A text has no 32-bit form: never leave a pointer made of bits.
        _value.text = "";
    } else if (type == typeBool) {
        _value.boolean = u8(bits);
    } else {
        _value.number = stream_bytes::to_float(bits);
    }
    _type = type;
}

namespace {

// Whether a value's own text form is the text it was read from: "true", "false",
// and plain integers that a float holds exactly.
bool canonical_source(u32 type, const char *text, u32 length) {
    if (type == DataAttribute::typeBool)
        return (length == 4 && memcmp(text, "true", 4) == 0) || (length == 5 && memcmp(text, "false", 5) == 0);
    // Skips one minus sign; `digits` is what remains. "-5" gives 1 digit and passes, while "+5"
    // fails below on its plus sign.
    u32 at = length > 0 && text[0] == '-' ? 1 : 0;
    const u32 digits = length - at;
    // Seven digits reach 9999999, below 2^24, up to which a float holds integers exactly. Leading
    // zeros ("007") and "-0" are refused because the number would be written back as "7" or "0".
    if (digits == 0 || digits > 7 || (text[at] == '0' && (digits > 1 || at == 1)))
        return false;
    for (; at < length; ++at)
        if (text[at] < '0' || text[at] > '9')
            return false;
    return true;
}

} // namespace

// Remembers how a number or bool was spelled, for example "1.50" or "yes", when its own form would
// differ. Call it after the value is set, since the setters clear the source. If the pool has no
// room the value stays and only the spelling is lost.
void DataAttribute::keep_source(const char *text, u32 length) {
    _source = nullptr;
    if (!text || (_type != typeNumber && _type != typeBool) || canonical_source(_type, text, length))
        return;
    _source = _tree ? _tree->intern_string(text, length) : nullptr;
}

// False comes only from a text that could not be stored. A number or bool whose spelling could not
// be kept still counts as set.
bool DataAttribute::set_untyped(const char *text, u32 length, bool xml_words, bool keep_text) {
    f32 number = 0.0f;
    bool flag = false;
    switch (data_text::classify(text, length, xml_words, &number, &flag)) {
    case data_text::KindNumber:
        set_number(number);
        break;
    case data_text::KindBool:
        set_bool(flag);
        break;
    default:
        return set_string(text, length);
    }
    if (keep_text)
        keep_source(text, length);
    return true;
}

// Null for a number or bool means that no separate spelling is kept, either because its own form
// is the same or because none was given.
const char *DataAttribute::source_text() const { return _type == typeString ? _value.text : _source; }

// `buffer` needs NumberTextSize characters and is filled only for a number without a kept
// spelling. The result may therefore be the buffer, a literal or a text of the tree, so use the
// returned pointer and not the buffer.
const char *DataAttribute::text_form(char *buffer) const {
    if (const char *text = source_text())
        return text;
    if (_type == typeBool)
        return _value.boolean ? "true" : "false";
    if (_type != typeNumber || !buffer)
        return "";
    DataTree::format_number(_value.number, buffer);
    return buffer;
}

// The counterpart of set_raw(). A text gives 0 because its value is a pointer, which means nothing
// in another tree.
u32 DataAttribute::raw_bits() const {
    if (_type == typeBool)
        return _value.boolean;
    if (_type == typeString)
        return 0;
    return stream_bytes::float_bits(_value.number);
}

// --- DataNode ------------------------------------------------------------------

DataNode::DataNode(const char *name) : _children(mem_tmp()), _attributes(mem_tmp()), _name(name), _id(-1) {}

DataNode::~DataNode() {}

// Siblings may share a name; the one added first is found.
DataNode *DataNode::find_child(const char *name) const {
    if (!name)
        return nullptr;
    for (DataNode *child : _children)
        if (strcmp(child->_name, name) == 0)
            return child;
    return nullptr;
}

// For a name that is part of a longer text, such as one step of a path. With "video" and length 5,
// a child "videos" agrees on five characters but has 's' where the end should be, and is passed
// over.
DataNode *DataNode::find_child(const char *name, u32 length) const {
    for (DataNode *child : _children)
        if (strncmp(child->_name, name, length) == 0 && child->_name[length] == 0)
            return child;
    return nullptr;
}

// Gives the matching children in their order, same-named ones included. Whatever `out` held before
// is dropped, even when nothing matches.
u32 DataNode::find_children(const char *pattern, Array<DataNode *> &out) const {
    out.clear();
    for (DataNode *child : _children)
        if (WildcardMatch(pattern, child->_name)) {
            array_make_room(out);
            out.append(child);
        }
    return out.count();
}

DataAttribute *DataNode::find_attribute(const char *name) const {
    if (!name)
        return nullptr;
    // The stored hashes come from hash_bytes() in _attribute_name(), so both hash functions have
    // to agree on the same name or no attribute would be found.
    u32 hash = hash_string(name);
    for (DataAttribute *attribute : _attributes)
        if (attribute->name_hash() == hash)
            return attribute;
    return nullptr;
}

u32 DataNode::find_attributes(const char *pattern, Array<DataAttribute *> &out) const {
    out.clear();
    for (DataAttribute *attribute : _attributes)
        if (WildcardMatch(pattern, attribute->name())) {
            array_make_room(out);
            out.append(attribute);
        }
    return out.count();
}

// --- DataTree: building and lookups ------------------------------------------

DataTree::DataTree()
    : _root_id(-1), _nodes(mem_tmp()), _attributes(mem_tmp()), _pool(nullptr), _objects(nullptr), _names(nullptr) {}

DataTree::~DataTree() { clear(); }

// The objects were constructed in pool memory, so their destructors are called by hand, and before
// the pools holding them and their texts are deleted. The name table lies in the object pool too
// and is only forgotten. The carvers are reset because they still point into the deleted blocks.
void DataTree::clear() {
    for (DataNode *node : _nodes)
        node->~DataNode();
    for (DataAttribute *attribute : _attributes)
        attribute->~DataAttribute();
    _nodes.clear();
    _attributes.clear();
    delete _pool;
    _pool = nullptr;
    delete _objects;
    _objects = nullptr;
    _object_carver = Carver();
    _text_carver = Carver();
    _names = nullptr;
    _root_id = -1;
}

bool DataTree::Carver::refill(RegionAlloc *pool, u32 size) {
    // Small trees stay small; large ones take few, large blocks.
    u32 block = blocks == 0 ? 512u : 8192u;
    // A request larger than the usual block gets a block of exactly its size: 600 bytes as the
    // first request take 600, not 512. What was left of the previous block is given up.
    if (block < size)
        block = size;
    at = static_cast<u8 *>(pool->alloc(block));
    if (!at) {
        // With nothing left, the next request comes back here instead of carving from a null
        // block.
        left = 0;
        return false;
    }
    left = block;
    ++blocks;
    return true;
}

// The pool is made on first use, so an empty tree holds none. Objects have a carver apart from the
// texts, whose odd lengths would upset their alignment; here 20 bytes take 24.
void *DataTree::_object_room(u32 size) {
    if (!_objects) {
        _objects = RegionAlloc::create(ObjectPoolSize, NextObjectPoolSize);
        if (!_objects)
            return nullptr;
    }
    // Sizes kept to whole words, so every object stays aligned.
    return _object_carver.take(_objects, (size + 7u) & ~7u);
}

// Does nothing when a root exists. It returns no result, so callers check is_empty() afterwards; a
// failure leaves the tree empty.
void DataTree::add_root() {
    if (_root_id >= 0 || _nodes.count())
        return;
    void *room = _object_room(sizeof(DataNode));
    DataNode *root = room ? new (room) DataNode("/") : nullptr;
    if (!root) {
        Log::error(Category, "out of memory adding the root node\n");
        return;
    }
    _nodes.append(root);
    // The count tells whether the append found memory. If not, the root is destroyed by hand,
    // because clear() reaches only listed nodes.
    if (_nodes.count() != 1) {
        Log::error(Category, "out of memory adding the root node\n");
        root->~DataNode();
        return;
    }
    root->_id = 0;
    _root_id = 0;
}

const char *DataTree::intern_string(const char *text) {
    if (!text)
        return nullptr;
    size_t length = strlen(text);
    // The limit keeps `length + 1` and small roundings within 32 bits, so a huge text is refused
    // and never wraps to a small size.
    if (length >= 0xFFFFFF00u) {
        Log::error(Category, "text of %zu characters is too long to keep\n", length);
        return nullptr;
    }
    return intern_string(text, u32(length));
}

// Makes a new copy on every call, without looking for an equal text. An empty text gives a pointer
// to a lone NUL, so null means failure and nothing else.
const char *DataTree::intern_string(const char *text, u32 length) {
    if (!text || length >= 0xFFFFFF00u)
        return nullptr;
    if (!_pool) {
        _pool = RegionAlloc::create(PoolSize, NextPoolSize);
        if (!_pool) {
            Log::error(Category, "out of memory for the string pool\n");
            return nullptr;
        }
    }
    char *copy = static_cast<char *>(_text_carver.take(_pool, length + 1));
    if (!copy) {
        Log::error(Category, "out of memory for a text of %u characters\n", length);
        return nullptr;
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

i32 DataTree::add_node(i32 parent_id, const char *name) {
    if (name) {
        size_t length = strlen(name);
        if (length >= 0xFFFFFF00u) {
            Log::error(Category, "text of %zu characters is too long to keep\n", length);
            return -1;
        }
        return add_node(parent_id, name, u32(length));
    }
    // As unsigned, a negative id becomes a very large number, so this one comparison refuses both
    // -1 and ids past the end.
    if (u32(parent_id) >= _nodes.count()) {
        Log::error(Category, "invalid parent ID (%u), aborting add_node()\n", u32(parent_id));
        return -1;
    }
    Log::error(Category, "node without a name, aborting add_node()\n");
    return -1;
}

// Returns the new node's id, or -1 with nothing added to the tree. Names are not compared with
// those of the siblings, so duplicates are allowed.
i32 DataTree::add_node(i32 parent_id, const char *name, u32 length) {
    if (u32(parent_id) >= _nodes.count()) {
        Log::error(Category, "invalid parent ID (%u), aborting add_node()\n", u32(parent_id));
        return -1;
    }
    if (!name) {
        Log::error(Category, "node without a name, aborting add_node()\n");
        return -1;
    }
    const char *pooled = intern_string(name, length);
    if (!pooled)
        return -1;
    void *room = _object_room(sizeof(DataNode));
    DataNode *node = room ? new (room) DataNode(pooled) : nullptr;
    if (!node) {
        Log::error(Category, "out of memory adding node \"%s\"\n", pooled);
        return -1;
    }
    // The id is the place the node is about to take in the list. Ids stay valid because nodes are
    // only appended, and the one erased below is the last.
    u32 id = _nodes.count();
    if (!array_append_grown(_nodes, node)) {
        Log::error(Category, "out of memory adding node \"%s\"\n", pooled);
        node->~DataNode();
        return -1;
    }
    Array<DataNode *> &siblings = _nodes[u32(parent_id)]->_children;
    if (!array_append_grown(siblings, node)) {
        Log::error(Category, "out of memory adding node \"%s\"\n", pooled);
        // The node must not stay listed without a parent. Being the last entry, it goes without
        // moving other nodes from their ids; its room and name stay in the pool until clear().
        _nodes.erase(id);
        node->~DataNode();
        return -1;
    }
    node->_id = i32(id);
    return i32(id);
}

const char *DataTree::_attribute_name(const char *name, u32 length, u32 *hash) {
    if (!_names) {
        _names = static_cast<NameSlot *>(_object_room(sizeof(NameSlot) * NameSlots));
        // A zeroed slot has a null text, which is how an empty slot is known. If the table could
        // not be had, the search below is skipped and names are simply copied.
        if (_names)
            memset(_names, 0, sizeof(NameSlot) * NameSlots);
    }
    // The slot from the length and three of the characters: far cheaper than the
    // name hash, which a name seen before need not pay; equal keys are compared.
    u32 key = length;
    // For "width" the bytes are length 5, 'w', 'd' and 'h'. The multiplication carries the lower
    // bytes into the top one, which picks the slot; without it the last character alone would
    // nearly decide.
    if (length)
        key = (length | u32(u8(name[0])) << 8 | u32(u8(name[length / 2])) << 16 | u32(u8(name[length - 1])) << 24) *
              0x9E3779B1u;
    NameSlot *free_slot = nullptr;
    for (u32 i = 0; _names && i < NameProbes; ++i) {
        NameSlot &slot = _names[((key >> 24) + i) % NameSlots];
        // Slots are never emptied one by one, and a new name takes the first empty one it meets.
        // An empty slot therefore proves that the name isn't in the table.
        if (!slot.text) {
            free_slot = &slot;
            break;
        }
        if (slot.key != key || slot.length != length)
            continue;
        // An equal key fixes only the length and three characters: "width" and "wedth" share one,
        // so the whole text is compared.
        u32 same = 0;
        while (same < length && slot.text[same] == name[same])
            ++same;
        if (same == length) {
            *hash = slot.hash;
            return slot.text;
        }
    }
    // A full neighbourhood only costs a copy of its own.
    *hash = hash_bytes(name, length);
    const char *pooled = intern_string(name, length);
    // The slot is filled only once the copy exists. Later attributes of the same name then share
    // that copy and its hash.
    if (pooled && free_slot)
        *free_slot = NameSlot{key, length, *hash, pooled};
    return pooled;
}

DataAttribute *DataTree::add_attribute(i32 node_id, const char *name) {
    if (!name) {
        if (u32(node_id) >= _nodes.count()) {
            Log::error(Category, "invalid node ID (%u), aborting add_attribute()\n", u32(node_id));
            return nullptr;
        }
        Log::error(Category, "attribute without a name, aborting add_attribute()\n");
        return nullptr;
    }
    size_t length = strlen(name);
    // A name too long for 32 bits is passed on with the first length intern_string() refuses, so
    // the call fails instead of keeping a shortened name.
    return add_attribute(node_id, name, length < 0xFFFFFF00u ? u32(length) : 0xFFFFFF00u);
}

// The new attribute has no type until one of the setters is called, and the writers pass over it
// until then. A name used twice on a node gives two attributes, of which find_attribute() returns
// the first.
DataAttribute *DataTree::add_attribute(i32 node_id, const char *name, u32 length) {
    if (u32(node_id) >= _nodes.count()) {
        Log::error(Category, "invalid node ID (%u), aborting add_attribute()\n", u32(node_id));
        return nullptr;
    }
    if (!name) {
        Log::error(Category, "attribute without a name, aborting add_attribute()\n");
        return nullptr;
    }
    u32 hash = 0;
    const char *pooled = _attribute_name(name, length, &hash);
    void *room = pooled ? _object_room(sizeof(DataAttribute)) : nullptr;
    DataAttribute *attribute = room ? new (room) DataAttribute(this, pooled, hash) : nullptr;
    if (!attribute) {
        Log::error(Category, "out of memory adding attribute \"%s\"\n", pooled ? pooled : "");
        return nullptr;
    }
    u32 at = _attributes.count();
    if (!array_append_grown(_attributes, attribute)) {
        Log::error(Category, "out of memory adding attribute \"%s\"\n", pooled ? pooled : "");
        attribute->~DataAttribute();
        return nullptr;
    }
    Array<DataAttribute *> &own = _nodes[u32(node_id)]->_attributes;
    if (!array_append_grown(own, attribute)) {
        Log::error(Category, "out of memory adding attribute \"%s\"\n", pooled ? pooled : "");
        // As in add_node(), the list entry is taken back so that the attribute isn't destroyed a
        // second time by clear().
        _attributes.erase(at);
        attribute->~DataAttribute();
        return nullptr;
    }
    return attribute;
}

DataNode *DataTree::get_node(i32 id) const { return u32(id) < _nodes.count() ? _nodes[u32(id)] : nullptr; }

i32 DataTree::get_node_id(const DataNode *node) const {
    if (!node)
        return -1;
    // A node of another tree may hold the same number: it must be ours at that place.
    const u32 id = u32(node->_id);
    return id < _nodes.count() && _nodes[id] == node ? i32(id) : -1;
}

// For "/video/mode" the root is asked for "video", then that node for "mode"; "/" alone is the
// root. Each step takes the first child of that name and doesn't go back, so a second "video" is
// not tried when the first has no "mode". A closing '/' asks for a child with an empty name.
DataNode *DataTree::get_node_by_path(const char *path) const {
    if (!path || path[0] != '/') {
        Log::error(Category, "invalid path (%s), should start with '/'\n", path ? path : "");
        return nullptr;
    }
    if (_root_id < 0) {
        Log::error(Category, "attempt to get node in empty tree, aborting\n");
        return nullptr;
    }
    DataNode *node = _nodes[u32(_root_id)];
    if (path[1] == 0)
        return node;
    // Components are compared in place, so a path of any length can be walked.
    const char *part = path + 1;
    for (;;) {
        const char *end = strchr(part, '/');
        u32 length = end ? u32(end - part) : u32(strlen(part));
        DataNode *child = node->find_child(part, length);
        if (!child) {
            AString name(part, length);
            Log::error(Category, "\"%s\" has no childs named \"%s\"\n", node->name(), name.text());
            return nullptr;
        }
        node = child;
        if (!end)
            return node;
        part = end + 1;
    }
}

i32 DataTree::get_node_id_by_path(const char *path) const { return get_node_id(get_node_by_path(path)); }

// Searches level by level, so the match nearest to `start` wins, and among equals the earlier one.
// `start` itself is tested first, and one from another tree gives null.
DataNode *DataTree::find_node(const char *pattern, DataNode *start) const {
    if (!start) {
        if (_root_id < 0)
            return nullptr;
        start = _nodes[u32(_root_id)];
    } else if (get_node_id(start) < 0) {
        return nullptr;
    }
    // The queue is the caller's own, so searches may nest.
    Array<DataNode *> queue(mem_tmp());
    queue.append(start);
    for (u32 next = 0; next < queue.count(); ++next) {
        // The node is taken out by index before the queue grows, as growing may move the entries.
        DataNode *node = queue[next];
        if (WildcardMatch(pattern, node->name()))
            return node;
        u32 before = queue.count();
        array_make_room(queue, node->child_count());
        if (node->child_count() && queue.insert(before, node->children().data(), node->child_count()) ==
                                       ArrayInsertFailed) {
            Log::error(Category, "out of memory searching for \"%s\"\n", pattern ? pattern : "");
            return nullptr;
        }
    }
    return nullptr;
}

// --- DataTree: copies ----------------------------------------------------------

bool DataTree::copy_subtree(i32 parent_id, const DataNode *source, bool recursive) {
    // On failure the nodes already copied stay in the tree, so false can mean a partial copy.
    if (parent_id == -1 || !source)
        return false;
    if (get_node_id(source) >= 0) {
        // Copying out of ourselves: take it aside first, so the copy never reads
        // nodes it is adding.
        DataTree aside;
        aside.add_root();
        bool first = aside._copy_nodes(aside.root_id(), source, recursive);
        // The root of `aside` has id 0, so the first node copied into it has id 1. It is null when
        // nothing could be copied.
        DataNode *copied = aside.get_node(1);
        bool second = copied && _copy_nodes(parent_id, copied, recursive);
        return first && second;
    }
    return _copy_nodes(parent_id, source, recursive);
}

bool DataTree::copy_from(const DataTree &from) {
    // Without this test, clear() would destroy the source before it is read.
    if (&from == this)
        return true;
    clear();
    if (from.is_empty())
        return true;
    add_root();
    const DataNode *root = from.root();
    // The new root already exists with its fixed name, so only its attributes are copied here and
    // its children below. False may leave part of the copy in place.
    if (is_empty() || !_copy_attributes(_root_id, root))
        return false;
    for (const DataNode *child : root->children())
        if (!_copy_nodes(_root_id, child, true))
            return false;
    return true;
}

bool DataTree::_copy_attributes(i32 id, const DataNode *source) {
    for (const DataAttribute *from : source->attributes()) {
        DataAttribute *to = add_attribute(id, from->name());
        if (!to)
            return false;
        if (from->type() == DataAttribute::typeString) {
            if (!to->set_string(static_cast<const char *>(*from)))
                return false;
        } else {
            // The order matters: set_raw() clears the source text that keep_source() then stores
            // in this tree's own pool.
            to->set_raw(from->type(), from->raw_bits());
            if (const char *text = from->source_text())
                to->keep_source(text, u32(strlen(text)));
        }
    }
    return true;
}

bool DataTree::_copy_nodes(i32 parent_id, const DataNode *source, bool recursive) {
    // Depth-first with a stack of our own: a deep tree cannot exhaust the call stack.
    struct Step {
        const DataNode *source;
        i32 parent;
    };
    Array<Step> pending(mem_tmp());
    pending.append(Step{source, parent_id});
    while (pending.count()) {
        // Taken by value, since the entry is erased at once and the pushes below reuse its place.
        Step step = pending.last();
        pending.erase(pending.count() - 1);
        i32 id = add_node(step.parent, step.source->name());
        if (id < 0 || !_copy_attributes(id, step.source))
            return false;
        if (!recursive)
            continue;
        // Pushed last to first, so the children are copied in their order.
        const Array<DataNode *> &children = step.source->children();
        for (u32 i = children.count(); i-- > 0;) {
            if (!array_append_grown(pending, Step{children[i], id})) {
                Log::error(Category, "out of memory copying \"%s\"\n", source->name());
                return false;
            }
        }
    }
    return true;
}

// --- Writers -------------------------------------------------------------------

u32 DataTree::format_number(f32 value, char *buffer) {
    if (std::isinf(value)) {
        // 2^128 in digits: the readers take it as a number, and the nearest float to
        // it is infinity, so an infinite value comes back as itself and as a number.
        const char *digits = value < 0 ? "-340282366920938463463374607431768211456"
                                       : "340282366920938463463374607431768211456";
        u32 length = u32(strlen(digits));
        memcpy(buffer, digits, length + 1);
        return length;
    }
    // A NaN is unequal to itself, so the comparison in the loop below could never end the search
    // for enough decimals.
    if (std::isnan(value))
        return u32(snprintf(buffer, NumberTextSize, "%.6f", double(value)));
    // Negative zero keeps its point: the readers take a whole "-0" as the integer 0.
    if (value == 0.0f && std::signbit(value)) {
        memcpy(buffer, "-0.0", 5);
        return 4;
    }
    // Six decimals as ever; more only when six would not give the same float back.
    u32 length = 0;
    // 0.5 prints as "0.500000" and is cut to "0.5". 1e-7 gives "0" with six decimals, which reads
    // back wrong, so a seventh is tried and "0.0000001" fits.
    for (int decimals = 6; decimals <= 60; ++decimals) {
        int n = snprintf(buffer, NumberTextSize, "%.*f", decimals, double(value));
        if (n <= 0 || u32(n) >= NumberTextSize)
            break;
        length = u32(n);
        // The point stops this loop, so zeros before it are kept: "100.000000" becomes "100." and
        // then "100".
        while (length > 1 && buffer[length - 1] == '0')
            --length;
        if (buffer[length - 1] == '.')
            --length;
        buffer[length] = 0;
        if (f32(strtod(buffer, nullptr)) == value)
            break;
    }
    return length;
}

namespace {

const u32 IndentStep = 4;

// Collects output in a block of its own and hands it to the stream in large
// writes; remembers whether every write got through.
class TextOut {
public:
    // `quiet`: a count of the bytes only, which says nothing of what it leaves out.
    explicit TextOut(OutStream *stream, bool quiet = false) : _stream(stream), _used(0), _ok(true), _quiet(quiet) {}
    // Writes the rest but cannot report a failure, so callers that need the outcome call ok()
    // first.
    ~TextOut() { flush(); }

    bool quiet() const { return _quiet; }

    void put(const char *text, u32 length) {
        if (!_ok)
            return; // nothing more gets through
        while (length) {
            // A text may cross the end of the buffer: with 4000 of 4096 bytes used, 200 more are
            // split into 96, a flush, and 104.
            if (_used == sizeof(_buffer))
                flush();
            u32 n = u32(sizeof(_buffer)) - _used;
            if (n > length)
                n = length;
            memcpy(_buffer + _used, text, n);
            _used += n;
            text += n;
            length -= n;
        }
    }
    void put(const char *text) { put(text, u32(strlen(text))); }
    void put(char c) { put(&c, 1); }
    void indent(u32 depth) {
        static const char spaces[] = "                                                                ";
        // Deeper levels share the last indentation, so in a very deep tree the lines stop getting
        // longer.
        if (depth > DataTree::MaxIndentLevels)
            depth = DataTree::MaxIndentLevels;
        u32 n = depth * IndentStep;
        while (n) {
            u32 step = n < sizeof(spaces) - 1 ? n : u32(sizeof(spaces) - 1);
            put(spaces, step);
            n -= step;
        }
    }
    void flush() {
        // A short write counts as a failure, and after one nothing more is sent, so the stream
        // gets no text with a gap in it.
        if (_used && _ok && _stream->write_bytes(_buffer, _used) != _used)
            _ok = false;
        // Emptied even after a failure; otherwise put() would find no room and loop without end.
        _used = 0;
    }
    bool ok() {
        flush();
        return _ok;
    }

private:
    OutStream *_stream;
    u32 _used;
    bool _ok;
    bool _quiet;
    char _buffer[4096];
};

// Counts what is written to it, up to a bound; past it every write fails, which
// stops the writer's output.
class Tally : public OutStream {
public:
    explicit Tally(u64 most) : _most(most), _count(0) {}
    u64 count() const { return _count; }

    u32 size() const override { return u32(_count < 0xFFFFFFFFu ? _count : 0xFFFFFFFFu); }
    u32 cur_pos() const override { return size(); }
    bool is_eof() const override { return false; }
    bool seek(u32) override { return false; }
    void skip(u32) override {}
    void back(u32) override {}
    u32 write_bytes(const void *, u32 count) override {
        // Counted even when refused, so a count above the bound tells the caller that it was
        // passed. Output arrives in blocks, so such a count is not the real size.
        _count += count;
        return _count <= _most ? count : 0;
    }
    u32 fill(u32 count, u8) override { return write_bytes(nullptr, count); }
    u32 printf(const char *, ...) override { return 0; }

private:
    u64 _most;
    u64 _count;
};

// --- CFG text

void cfg_put_text(TextOut &out, const char *text) {
    // Only the body is written here; cfg_attribute() puts the quotes around it. The text say "hi"
    // becomes say \"hi\".
    data_text::cfg_put_quoted(text, [&out](const char *piece, u32 length) { out.put(piece, length); });
}

// A number, bool or text value as both forms write it. Texts go through put_text;
// one longer than `keep` characters, all that readers keep of it, is warned about.
void put_value(TextOut &out, const DataAttribute *attribute, u32 keep, void (*put_text)(TextOut &, const char *)) {
    // Callers have already left out attributes without a value, so whatever is neither number nor
    // bool is a text. An overlong text is warned about but still written whole.
    u32 type = attribute->type();
    if (type == DataAttribute::typeNumber) {
        char number[DataTree::NumberTextSize];
        out.put(number, DataTree::format_number(static_cast<float>(*attribute), number));
    } else if (type == DataAttribute::typeBool) {
        out.put(static_cast<bool>(*attribute) ? "true" : "false");
    } else {
        const char *text = static_cast<const char *>(*attribute);
        size_t length = strlen(text);
        if (length > keep && !out.quiet())
            Log::warning(Category, "text of \"%s\" has %zu characters; readers keep %u of them\n", attribute->name(),
                         length, keep);
        put_text(out, text);
    }
}

bool cfg_attribute(TextOut &out, const DataAttribute *attribute, u32 depth) {
    // Indexed by the attribute type, so the order has to follow the type constants. A number
    // `width` of 1280 becomes width:n = 1280, and the text form also opens the quote closed below.
    static const char *const suffix[] = {nullptr, ":n = ", ":b = ", ":s = \""};
    u32 type = attribute->type();
    // An attribute without a value has nothing to lose, so leaving it out still counts as
    // complete.
    if (type == DataAttribute::typeNone || type > DataAttribute::typeString)
        return true;
    // The 2 stands for the type mark such as ":n", which shares the key limit of 63 characters and
    // leaves 61 for the name.
    if (!data_text::cfg_name_ok(attribute->name(), 2)) {
        if (!out.quiet())
            Log::error(Category, "attribute name \"%s\" cannot be written as CFG text, left out\n",
                       attribute->name());
        return false;
    }
    out.indent(depth);
    out.put(attribute->name());
    out.put(suffix[type]);
    put_value(out, attribute, data_text::CfgValueMax, cfg_put_text);
    if (type == DataAttribute::typeString)
        out.put('"');
    out.put('\n');
    return true;
}

bool cfg_open_block(TextOut &out, const DataNode *node, u32 depth) {
    out.indent(depth);
    out.put(node->name());
    out.put('\n');
    out.indent(depth);
    out.put("{\n");
    bool all = true;
    // The call stands before `&& all`, so the remaining attributes are written even after one was
    // left out.
    for (const DataAttribute *attribute : node->attributes())
        all = cfg_attribute(out, attribute, depth + 1) && all;
    return all;
}

void cfg_close_block(TextOut &out, const DataNode *node, u32 depth) {
    u32 attributes = node->attribute_count();
    // The block's own attributes and those of its direct children decide whether the closing brace
    // gets the name: 2 of its own and 6 in a child make 8 and do.
    for (const DataNode *child : node->children())
        attributes += child->attribute_count();
    out.indent(depth);
    out.put('}');
    if (attributes >= 8 || node->child_count() >= 3) {
        out.put(" // ");
        out.put(node->name());
    }
    out.put("\n\n");
}

// --- XML

void xml_put_text(TextOut &out, const char *text) {
    // `run` marks the start of the characters not written yet, so plain stretches go out in one
    // piece: "a<b" is written as "a", "&lt;" and "b".
    const char *run = text;
    for (const char *p = text; *p; ++p) {
        if (const char *entity = data_text::xml_entity(*p)) {
            out.put(run, u32(p - run));
            out.put(entity);
            run = p + 1;
        }
    }
    out.put(run, u32(strlen(run)));
}

bool xml_open_element(TextOut &out, const DataNode *node, u32 depth) {
    out.indent(depth);
    out.put('<');
    out.put(node->name());
    bool all = true;
    for (const DataAttribute *attribute : node->attributes()) {
        u32 type = attribute->type();
        if (type == DataAttribute::typeNone || type > DataAttribute::typeString)
            continue;
        if (!data_text::xml_name_ok(attribute->name())) {
            if (!out.quiet())
                Log::error(Category, "attribute name \"%s\" cannot be written as XML, left out\n", attribute->name());
            all = false;
            continue;
        }
        // XML has no type marks: a NaN would read back as the text "nan".
        if (type == DataAttribute::typeNumber && std::isnan(static_cast<float>(*attribute))) {
            if (!out.quiet())
                Log::error(Category, "number \"%s\" is not a number and has no XML form, left out\n",
                           attribute->name());
            all = false;
            continue;
        }
        out.put(' ');
        out.put(attribute->name());
        out.put("=\"");
        put_value(out, attribute, data_text::XmlValueMax, xml_put_text);
        out.put("\" ");
    }
    // An element without children is closed right here. xml_close_element() makes the same test,
    // and the two must agree or an end tag would be doubled or missing.
    out.put(node->child_count() ? ">\n" : "/>\n");
    return all;
}

void xml_close_element(TextOut &out, const DataNode *node, u32 depth) {
    if (!node->child_count())
        return;
    out.indent(depth);
    out.put("</");
    out.put(node->name());
    out.put(">\n");
}

// Walks the subtrees below the root in document order without recursion: `open`
// writes a node's head (false when part of it was left out), `close` its tail.
// A node whose name cannot be written is left out with all it holds.
template <class NameOk, class Open, class Close>
bool walk(const DataNode *root, const char *format, bool quiet, NameOk name_ok, Open open, Close close) {
    // `next` is the index of the child to visit next, so a node resumes where it stopped once a
    // child's subtree is done.
    struct Frame {
        const DataNode *node;
        u32 next;
    };
    bool all = true;
    Array<Frame> frames(mem_tmp());
    frames.append(Frame{root, 0});
    while (frames.count()) {
        u32 depth = frames.count() - 1; // the root's children stand at depth 0
        Frame &top = frames.last();
        if (top.next < top.node->child_count()) {
            // The index moves on before the frame of the child is appended, because growing the
            // array may leave `top` pointing at old memory.
            const DataNode *child = top.node->child(top.next++);
            if (!name_ok(child->name())) {
                if (!quiet)
                    Log::error(Category, "node name \"%s\" cannot be written as %s, left out\n", child->name(),
                               format);
                // No frame is pushed for this node, so its subtree is never visited.
                all = false;
                continue;
            }
            all = open(child, depth) && all;
            if (!array_append_grown(frames, Frame{child, 0})) {
                if (!quiet)
                    Log::error(Category, "out of memory writing \"%s\"\n", child->name());
                return false;
            }
        } else {
            // The root has no head and so gets no tail. For a child of the root two frames stand,
            // so the depth is 1 and its tail gets 0, the same depth as its head.
            if (depth > 0)
                close(top.node, depth - 1);
            frames.erase(frames.count() - 1);
        }
    }
    return all;
}

} // namespace

namespace {

bool lcfg_to(TextOut &out, const DataNode *root) {
    bool all = true;
    // The root has no block of its own: its attributes stand at the top level, before the first
    // block.
    for (const DataAttribute *attribute : root->attributes())
        all = cfg_attribute(out, attribute, 0) && all;
    return walk(
               root, "CFG text", out.quiet(), [](const char *name) { return data_text::cfg_name_ok(name, 0); },
               [&out](const DataNode *node, u32 depth) { return cfg_open_block(out, node, depth); },
               [&out](const DataNode *node, u32 depth) { cfg_close_block(out, node, depth); }) &&
           all;
}

// The prolog, then the root's children (a null root: the prolog alone, false).
bool xml_to(TextOut &out, const DataNode *root) {
    out.put("<?xml version=\"1.0\" ?>\n");
    if (!root)
        return false;
    bool all = true;
    if (root->attribute_count()) {
        if (!out.quiet())
            Log::error(Category, "the root's %u attributes have no place in XML, left out\n",
                       root->attribute_count());
        all = false;
    }
    return walk(
               root, "XML", out.quiet(), [](const char *name) { return data_text::xml_name_ok(name); },
               [&out](const DataNode *node, u32 depth) { return xml_open_element(out, node, depth); },
               [&out](const DataNode *node, u32 depth) { xml_close_element(out, node, depth); }) &&
           all;
}

// What `write` would write of `root`, counted.
u64 tally(bool (*write)(TextOut &, const DataNode *), const DataNode *root, u64 most) {
    Tally count(most);
    {
        TextOut out(&count, true);
        write(out, root);
        // Sends the last partly filled buffer to the counter; without a flush a short text would
        // count as 0. The result of `write` isn't needed, since parts left out are simply not
        // counted.
        out.ok();
    }
    return count.count();
}

} // namespace

// False can also mean that the text was written but some names had no CFG form and were left out.
// The stream stays open for the caller.
bool DataTree::write_lcfg(OutStream *stream) const {
    if (!stream || _root_id < 0)
        return false;
    TextOut out(stream);
    const bool all = lcfg_to(out, _nodes[u32(_root_id)]);
    if (!out.ok()) {
        Log::error(Category, "failed to write the CFG text\n");
        return false;
    }
    return all;
}

bool DataTree::write_xml(OutStream *stream) const {
    if (!stream)
        return false;
    TextOut out(stream);
    // An empty tree still gets the prolog, and the result is false.
    const bool all = xml_to(out, _root_id < 0 ? nullptr : _nodes[u32(_root_id)]);
    if (!out.ok()) {
        Log::error(Category, "failed to write the XML text\n");
        return false;
    }
    return all;
}

// A result above `most` says only that the text is longer than that; up to `most` it is the exact
// number of bytes write_lcfg() would produce.
u64 DataTree::lcfg_size(u64 most) const {
    return _root_id < 0 ? 0 : tally(&lcfg_to, _nodes[u32(_root_id)], most);
}

// Unlike the CFG size, an empty tree doesn't give 0 but the 23 bytes of the prolog, when `most`
// allows that many.
u64 DataTree::xml_size(u64 most) const {
    return tally(&xml_to, _root_id < 0 ? nullptr : _nodes[u32(_root_id)], most);
}

namespace {

bool save(const DataTree *tree, const char *path, bool (DataTree::*write)(OutStream *) const) {
    OutStream *stream = config_files::open_output(path);
    if (!stream)
        return false;
    bool written = (tree->*write)(stream);
    // close() stands first so that the stream is closed even when writing failed, and its own
    // result counts too.
    return config_files::close(stream) && written;
}

} // namespace

bool DataTree::save_lcfg(const char *path) const { return save(this, path, &DataTree::write_lcfg); }

bool DataTree::save_xml(const char *path) const { return save(this, path, &DataTree::write_xml); }
