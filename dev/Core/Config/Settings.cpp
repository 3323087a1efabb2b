// Settings in two layers, and the player's files read whole or set aside.
#include "Core/Config/Settings.h"

#include "Core/Containers/ArrayRoom.h"
#include "Core/Config/CountedWarnings.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/InputDiskFile.h"
#include "Core/Text/KeyedHash.h"
#include "Win32/FileOps.h"

#include <cstring>

namespace settings {

namespace {

const char *const Category = "Settings";
const char *const TopNode = "config";
const char *const AsideSuffix = ".damaged";
// ".damaged", then ".damaged.1" and on: an older damaged file is never replaced.
enum : u32 { AsideNames = 100 };

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_folder(const char *name) {
    for (const char *p = name; *p; ++p)
        if (is_separator(*p))
            return true;
    return false;
}

bool is_there(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The size of a file that can be opened, before it is read: an empty file cannot be
// mapped to be read, and one too large is not read at all.
bool file_size(const char *path, u64 *size) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    CloseHandle(file);
    *size = u64(high) << 32 | low;
    return true;
}

bool copy_value(DataAttribute *to, const DataAttribute &from) {
    switch (from.type()) {
    case DataAttribute::typeNumber:
        to->set_number(static_cast<float>(from));
        return true;
    case DataAttribute::typeBool:
        to->set_bool(static_cast<bool>(from));
        return true;
    case DataAttribute::typeString:
        return to->set_string(static_cast<const char *>(from));
    default:
        return true;
    }
}

bool same_value(const DataAttribute &a, const DataAttribute &b) {
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case DataAttribute::typeNumber:
        return static_cast<float>(a) == static_cast<float>(b);
    case DataAttribute::typeBool:
        return static_cast<bool>(a) == static_cast<bool>(b);
    case DataAttribute::typeString:
        return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
    default:
        return true;
    }
}

// A folder as a comparable text: no trailing separator, "." for the current one.
void folder_key(const char *folder, AString *out) {
    out->set(folder && *folder ? folder : ".");
    u32 length = out->length();
    while (length > 1 && is_separator(out->text()[length - 1]))
        --length;
    out->set(out->text(), length);
}

// Finds a node's children and attributes by name without walking its siblings: a
// node's own are entered the first time one of them is looked for, and those added
// later as they are added. Of several of one name the first is found, as find_child
// finds it. The names are the player's: their buckets come from the keyed hash, so
// that no file can choose names that all fall into one.
class Names {
public:
    explicit Names(const DataTree *tree) : _tree(tree), _heads(mem_tmp()), _entries(mem_tmp()), _entered(mem_tmp()) {}
    ~Names() {
        if (settings_hook_names_looked_at)
            settings_hook_names_looked_at(_looked_at);
    }

    // The child of `parent` named `name` into `id`, -1 when there is none. False when
    // there was no memory to look.
    bool child(i32 parent, const char *name, i32 *id) {
        if (!enter(parent))
            return false;
        const Entry *e = find(parent, false, name);
        *id = e ? e->node : -1;
        return true;
    }
    bool attribute(i32 node, const char *name, DataAttribute **a) {
        if (!enter(node))
            return false;
        const Entry *e = find(node, true, name);
        *a = e ? e->attribute : nullptr;
        return true;
    }
    // A child just added to `parent`, which holds none of that name; it holds nothing yet.
    bool added_child(i32 parent, i32 id, const char *name) {
        return add(Entry{0, parent, false, name, id, nullptr, -1}) && mark(id);
    }
    bool added_attribute(i32 node, DataAttribute *a) { return add(Entry{0, node, true, a->name(), -1, a, -1}); }

private:
    struct Entry {
        u32 hash; // keyed_hash of the name
        i32 owner;
        bool is_attribute;
        const char *name;
        i32 node;
        DataAttribute *attribute;
        i32 next; // the next entry of the same bucket, -1 at the end
    };
    enum : u32 { FirstBuckets = 64 };

    static u32 bucket_key(u32 hash, i32 owner, bool is_attribute) {
        return (hash ^ (u32(owner) * 0x9E3779B1u)) + (is_attribute ? 0x7F4A7C15u : 0u);
    }

    static u32 name_hash(const char *name) { return u32(keyed_hash(name, u32(strlen(name)))); }

    const Entry *find(i32 owner, bool is_attribute, const char *name) const {
        if (!_heads.count())
            return nullptr;
        const u32 hash = name_hash(name);
        for (i32 at = _heads[bucket_key(hash, owner, is_attribute) & (_heads.count() - 1)]; at >= 0;
             at = _entries[u32(at)].next) {
            ++_looked_at;
            const Entry &e = _entries[u32(at)];
            if (e.hash == hash && e.owner == owner && e.is_attribute == is_attribute && strcmp(e.name, name) == 0)
                return &e;
        }
        return nullptr;
    }

    bool add(Entry e) {
        e.hash = name_hash(e.name);
        if (_entries.count() >= _heads.count() && !rehash(_heads.count() ? _heads.count() * 2 : u32(FirstBuckets)))
            return false;
        i32 &head = _heads[bucket_key(e.hash, e.owner, e.is_attribute) & (_heads.count() - 1)];
        e.next = head;
        if (!array_append_grown(_entries, e))
            return false;
        head = i32(_entries.count() - 1);
        return true;
    }

    bool rehash(u32 buckets) {
        if (!_heads.resize(buckets))
            return false;
        for (u32 i = 0; i < buckets; ++i)
            _heads[i] = -1;
        for (u32 i = 0; i < _entries.count(); ++i) {
            Entry &e = _entries[i];
            i32 &head = _heads[bucket_key(e.hash, e.owner, e.is_attribute) & (buckets - 1)];
            e.next = head;
            head = i32(i);
        }
        return true;
    }

    bool mark(i32 id) {
        const u32 at = u32(id);
        if (at >= _entered.count()) {
            const u32 was = _entered.count();
            array_make_room(_entered, at + 1 - was);
            if (!_entered.resize(at + 1))
                return false;
            memset(_entered.data() + was, 0, at + 1 - was);
        }
        _entered[at] = 1;
        return true;
    }

    // Enters the node's children and attributes, once; false when memory ran out.
    bool enter(i32 id) {
        if (u32(id) < _entered.count() && _entered[u32(id)])
            return true;
        const DataNode *node = _tree->get_node(id);
        if (!node || !mark(id))
            return false;
        for (const DataNode *child : node->children()) {
            const Entry e = {0, id, false, child->name(), _tree->get_node_id(child), nullptr, -1};
            if (!find(id, false, child->name()) && !add(e))
                return false;
        }
        for (DataAttribute *a : node->attributes())
            if (!find(id, true, a->name()) && !add(Entry{0, id, true, a->name(), -1, a, -1}))
                return false;
        return true;
    }

    const DataTree *_tree;
    Array<i32> _heads;
    Array<Entry> _entries;
    Array<u8> _entered; // by node id
    mutable u64 _looked_at = 0; // entries the searches have looked at
};

// The child of `parent` in `tree` named `name` into `id`, added when there is none
// (`names` looks in `tree`). False when there was no memory.
bool child_or_added(DataTree *tree, Names *names, i32 parent, const char *name, i32 *id) {
    if (!names->child(parent, name, id))
        return false;
    if (*id >= 0)
        return true;
    *id = tree->add_node(parent, name);
    return *id >= 0 && names->added_child(parent, *id, name);
}

// A node of the tree being walked and where its walk stands.
struct Step {
    const DataNode *node;
    i32 other; // the node of the tree being written it stands for; -1 when none (yet)
    i32 base;  // for differences: the node of the same path in the tree compared with, or -1
    u32 next;  // the next child to walk to
};

// The path of the node the last step stands on ("/config/video"), for messages: made
// only when one is said, never at every level.
void path_of(const Array<Step> &steps, AString *out) {
    out->clear();
    for (u32 i = 1; i < steps.count(); ++i) {
        out->append("/");
        out->append(steps[i].node->name());
    }
    if (out->is_empty())
        out->set("/");
}

// Walks `tree` depth first with a list of its own, so that no nesting can exhaust
// the stack. `child_step(steps, &step)` fills in the step of a node's child before it
// is walked to, the list ending with its parent; `visit(steps)` gets the list with the
// node just reached last, the root first. False as soon as either is (or memory ran out).
template <class ChildStep, class Visit>
bool walk(const DataTree &tree, Step root, ChildStep child_step, Visit visit) {
    Array<Step> steps(mem_tmp());
    root.node = tree.root();
    steps.append(root);
    if (steps.count() != 1 || !visit(steps))
        return false;
    while (steps.count()) {
        Step &top = steps.last();
        if (top.next == top.node->child_count()) {
            steps.erase(steps.count() - 1);
            continue;
        }
        Step step = {top.node->child(top.next++), -1, -1, 0};
        if (!child_step(steps, &step) || !array_append_grown(steps, step) || !visit(steps))
            return false;
    }
    return true;
}

// A name as a log line may show it: a control character becomes '?'.
void shown_name(const char *name, AString *out) {
    out->set(name);
    for (char *p = out->data(); *p; ++p)
        if (u8(*p) < ' ' || *p == 127)
            *p = '?';
}

// Whether the player's setting or block named `name` can be written back where the
// reader takes it again (a setting with its type suffix); one that cannot is left out
// with a warning, as one of another type is, so that what the settings give is never
// what the menus' rewrite would lose.
bool writable(const char *name, bool setting, const Array<Step> &steps, const char *file,
              CountedWarnings *warnings) {
    if (data_text::cfg_name_ok(name, setting ? 2 : 0))
        return true;
    AString path, shown;
    path_of(steps, &path);
    shown_name(name, &shown);
    if (setting)
        warnings->add(file, "\"%s\" of \"%s\" in \"%s\" is a name no setting can be written with: left out",
                      shown.text(), path.text(), file);
    else
        warnings->add(file,
                      "\"%s\" of \"%s\" in \"%s\" is a name no block can be written with: left out with all it holds",
                      shown.text(), path.text(), file);
    return false;
}

// The attributes of `over`'s node onto the one of `base` it stands for. `file` null:
// every attribute replaces its namesake, whatever its type; else one of another type,
// or of a name that cannot be written back, is left out and counted in `warnings`.
bool overlay_attributes(DataTree *base, Names *names, const Array<Step> &steps, const char *file,
                        CountedWarnings *warnings) {
    const Step &step = steps.last();
    if (step.other < 0)
        return true; // in a block left out
    for (const DataAttribute *a : step.node->attributes()) {
        if (a->type() == DataAttribute::typeNone)
            continue;
        if (file && !writable(a->name(), true, steps, file, warnings))
            continue;
        DataAttribute *old = nullptr;
        if (!names->attribute(step.other, a->name(), &old))
            return false;
        if (old && file && old->type() != a->type()) {
            AString path;
            path_of(steps, &path);
            warnings->add(file, "\"%s\" of \"%s\" in \"%s\" is a %s, not a %s: the shipped value stands",
                          a->name(), path.text(), file, DataAttribute::type_name(a->type()),
                          DataAttribute::type_name(old->type()));
            continue;
        }
        DataAttribute *target = old;
        if (!target) {
            target = base->add_attribute(step.other, a->name());
            if (!target || !names->added_attribute(step.other, target))
                return false;
        }
        if (!copy_value(target, *a))
            return false;
    }
    return true;
}

bool overlay_tree(DataTree *base, const DataTree &over, const char *file) {
    if (over.is_empty())
        return true;
    if (base->is_empty())
        base->add_root();
    Names names(base);
    // A file that gives one setting another type thousands of times is told in one line.
    CountedWarnings warnings(Category);
    const bool overlaid = walk(
        over, Step{nullptr, base->root_id(), -1, 0},
        [base, &names, file, &warnings](const Array<Step> &steps, Step *step) {
            const Step &parent = steps.last();
            const char *name = step->node->name();
            if (parent.other < 0 || (file && !writable(name, false, steps, file, &warnings)))
                return true; // left out, with all below it
            return child_or_added(base, &names, parent.other, name, &step->other);
        },
        [base, &names, file, &warnings](Array<Step> &steps) {
            return overlay_attributes(base, &names, steps, file, &warnings);
        });
    warnings.tell();
    return overlaid;
}

// The node of `out` for the last step, made with those above it on first use: a node
// of `over` appears in `out` only when something below it differs.
i32 made_node(DataTree *out, Array<Step> &steps) {
    u32 from = steps.count() - 1;
    while (steps[from].other < 0)
        --from; // the root's is always made
    for (u32 i = from + 1; i < steps.count(); ++i) {
        steps[i].other = out->add_node(steps[i - 1].other, steps[i].node->name());
        if (steps[i].other < 0)
            return -1;
    }
    return steps.last().other;
}

// The attributes of the last step's node that `base` lacks or holds with another
// value, into `out`.
bool differing_attributes(Names *names, Array<Step> &steps, DataTree *out) {
    for (const DataAttribute *a : steps.last().node->attributes()) {
        if (a->type() == DataAttribute::typeNone)
            continue;
        DataAttribute *old = nullptr;
        if (steps.last().base >= 0 && !names->attribute(steps.last().base, a->name(), &old))
            return false;
        if (old && same_value(*old, *a))
            continue;
        const i32 id = made_node(out, steps);
        DataAttribute *copy = id >= 0 ? out->add_attribute(id, a->name()) : nullptr;
        if (!copy || !copy_value(copy, *a))
            return false;
    }
    return true;
}

bool differences_tree(const DataTree &over, const DataTree &base, DataTree *out) {
    Names names(&base);
    return walk(
        over, Step{nullptr, out->root_id(), base.root_id(), 0},
        [&names](const Array<Step> &steps, Step *step) {
            const Step &parent = steps.last();
            return parent.base < 0 || names.child(parent.base, step->node->name(), &step->base);
        },
        [&names, out](Array<Step> &steps) { return differing_attributes(&names, steps, out); });
}

// The settings of the last step's node into the one of `out` it stands for, each name
// once: with the value `read` holds where that is of its type (the reader took the
// last of them), else, while none of its type came, the last one (left out again
// when read, as it was).
bool taken_attributes(Names *read_names, Names *out_names, const Step &step, DataTree *out) {
    if (step.other < 0)
        return true; // in a block the reader left out
    for (const DataAttribute *a : step.node->attributes()) {
        if (a->type() == DataAttribute::typeNone || !data_text::cfg_name_ok(a->name(), 2))
            continue;
        DataAttribute *taken = nullptr, *mine = nullptr;
        if ((step.base >= 0 && !read_names->attribute(step.base, a->name(), &taken)) ||
            !out_names->attribute(step.other, a->name(), &mine))
            return false;
        const bool read_as_this = taken && taken->type() == a->type();
        if (mine && taken && !read_as_this && mine->type() == taken->type())
            continue; // one the reader took came before
        if (!mine) {
            mine = out->add_attribute(step.other, a->name());
            if (!mine || !out_names->added_attribute(step.other, mine))
                return false;
        }
        if (!copy_value(mine, read_as_this ? *taken : *a))
            return false;
    }
    return true;
}

bool taken_tree(const DataTree &over, const DataTree &read, DataTree *out) {
    Names read_names(&read), out_names(out);
    return walk(
        over, Step{nullptr, out->root_id(), read.root_id(), 0},
        [&read_names, &out_names, out](const Array<Step> &steps, Step *step) {
            const Step &parent = steps.last();
            const char *name = step->node->name();
            if (parent.other < 0 || !data_text::cfg_name_ok(name, 0))
                return true; // left out by the reader, with all below it
            if (parent.base >= 0 && !read_names.child(parent.base, name, &step->base))
                return false;
            return child_or_added(out, &out_names, parent.other, name, &step->other);
        },
        [&read_names, &out_names, out](Array<Step> &steps) {
            return taken_attributes(&read_names, &out_names, steps.last(), out);
        });
}

// Whether any block of `tree` lies more than `levels` blocks deep (the root's children
// are one deep).
bool deeper_than(const DataTree &tree, u32 levels) {
    if (tree.is_empty())
        return false;
    // Stopped by a block too deep, or by no room to look: either is refused.
    return !walk(
        tree, Step{nullptr, -1, -1, 0}, [](const Array<Step> &, Step *) { return true; },
        [levels](Array<Step> &steps) { return steps.count() - 1 <= levels; });
}

// More than the choices add to a rewrite, whatever the file: "config", "video" and
// their two bools with the lines that open and close them.
enum : u32 { ChoicesRoom = 256 };

// The size of the menus' rewrite of the player's `tree` at its largest, every choice
// set to its longer value; counted to just past `most`.
u64 rewrite_size(const DataTree &tree, u64 most) {
    const u64 plain = tree.lcfg_size(most);
    if (plain > most || plain + ChoicesRoom <= most)
        return plain; // as good as exact, without a copy of a large tree
    DataTree chosen;
    if (!chosen.copy_from(tree))
        return most + 1;
    for (const Choice &c : Choices)
        if (!put_bool(&chosen, c.path, c.key, false))
            return most + 1;
    return chosen.lcfg_size(most);
}

// The settings held while the program starts (see hold()), and their name.
const DataTree *g_held = nullptr;
const char *g_held_name = nullptr;

} // namespace

namespace {

// The size a file may not pass, said as a player reads it: "1 MiB", "300 bytes".
void size_text(u32 bytes, AString *out) {
    if (bytes % (1u << 20) == 0)
        out->format("%u MiB", bytes >> 20);
    else
        out->format("%u bytes", bytes);
}

// A player's file is read within `largest`; the program's own files as they are.
FileState read_file(const char *path, DataTree *tree, AString *why, u32 largest, bool players) {
    tree->clear();
    why->clear();
    if (!path || !*path)
        return FileMissing;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileMissing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        why->set("it is a folder");
        return FileDamaged;
    }
    u64 size = 0;
    if (file_size(path, &size) && size == 0) {
        why->set("it is empty");
        return FileDamaged;
    }
    if (larger_than(path, largest, why))
        return FileDamaged;
    InputDiskFile file;
    Array<char> text(mem_tmp());
    if (!file.open(path) || !data_text::read_all(&file, &text)) {
        why->set("it cannot be read");
        return FileDamaged;
    }
    DataParser parser;
    if (players)
        bound_players_file(&parser, largest);
    if (!parser.parse_text(text.data(), text.count() - 1, path, tree)) {
        if (!refused_players_file(parser, largest, why))
            why->set("it does not parse");
        tree->clear();
        return FileDamaged;
    }
    if (parser.open_blocks()) {
        why->format("it ends inside %u open block%s: cut short", parser.open_blocks(),
                    parser.open_blocks() == 1 ? "" : "s");
        tree->clear();
        return FileDamaged;
    }
    return FileRead;
}

} // namespace

FileState read_whole(const char *path, DataTree *tree, AString *why, u32 largest) {
    return read_file(path, tree, why, largest, true);
}

FileState read_shipped(const char *path, DataTree *tree, AString *why) {
    return read_file(path, tree, why, 0xFFFFFFFFu, false);
}

void bound_players_file(DataParser *parser, u32 largest) {
    parser->set_largest(largest);
    parser->cfg().set_includes_allowed(false);
}

bool refused_players_file(const DataParser &parser, u32 largest, AString *why) {
    if (parser.cfg().refused_include()) {
        why->set("it names another file to include, which a player's file may not");
        return true;
    }
    if (parser.cfg().past_largest_text()) {
        AString size;
        size_text(largest, &size);
        why->format("its references replaced by what they stand for, it would be larger than %s", size.text());
        return true;
    }
    return false;
}

bool larger_than(const char *path, u32 largest, AString *why) {
    u64 size = 0;
    if (!path || !*path || !file_size(path, &size) || size <= largest)
        return false;
    AString text;
    size_text(largest, &text);
    why->format("it is larger than %s", text.text());
    return true;
}

bool set_aside(const char *path, AString *aside) {
    for (u32 i = 0; i < AsideNames; ++i) {
        aside->set(path);
        aside->append(AsideSuffix);
        if (i) {
            AString number;
            number.format(".%u", i);
            aside->append(number.text());
        }
        if (is_there(aside->text()))
            continue;
        if (MoveFileExA(path, aside->text(), 0))
            return true;
        break;
    }
    aside->clear();
    return false;
}

void damage_line(const char *path, const char *why, const char *aside, const char *instead, AString *out) {
    // Built piece by piece: two paths may together be longer than one formatted text.
    out->set("\"");
    out->append(path);
    out->append("\" is damaged (");
    out->append(why);
    if (aside && *aside) {
        out->append("): set aside as \"");
        out->append(aside);
        out->append("\", ");
    } else {
        out->append(") and could not be set aside: ");
    }
    out->append(instead);
    out->append("\n");
}

const Choice Choices[ChoiceCount] = {{"/config", "confirm"}, {"/config/video", "fullscreen"}};

DataNode *node_at(DataTree *tree, const char *path, bool make) {
    if (tree->is_empty()) {
        if (!make)
            return nullptr;
        tree->add_root();
    }
    if (!path || path[0] != '/')
        return nullptr;
    DataNode *node = tree->root();
    for (const char *at = path + 1; node && *at;) {
        const char *end = strchr(at, '/');
        const u32 length = u32(end ? end - at : strlen(at));
        if (length == 0)
            return nullptr;
        DataNode *child = node->find_child(at, length);
        if (!child && make)
            child = tree->get_node(tree->add_node(tree->get_node_id(node), at, length));
        node = child;
        at = end ? end + 1 : at + length;
    }
    return node;
}

namespace {

DataAttribute *put(DataTree *tree, const char *path, const char *key) {
    DataNode *node = node_at(tree, path, true);
    if (!node || !key)
        return nullptr;
    DataAttribute *a = node->find_attribute(key);
    return a ? a : tree->add_attribute(tree->get_node_id(node), key);
}

} // namespace

bool put_bool(DataTree *tree, const char *path, const char *key, bool value) {
    DataAttribute *a = put(tree, path, key);
    if (a)
        a->set_bool(value);
    return a != nullptr;
}

bool put_number(DataTree *tree, const char *path, const char *key, f32 value) {
    DataAttribute *a = put(tree, path, key);
    if (a)
        a->set_number(value);
    return a != nullptr;
}

const Side WindowSides[SideCount] = {{"/config/video/window", "width"},
                                     {"/config/video/window", "height"},
                                     {"/config/video/screen", "xres"},
                                     {"/config/video/screen", "yres"}};

bool side_in_range(f32 value) { return value >= 1.0f && value <= f32(LargestSide); }

void keep_window_sides(DataTree *shipped, DataTree *mine, const char *file) {
    CountedWarnings warnings(Category);
    for (const Side &side : WindowSides) {
        DataNode *node = node_at(mine, side.path, false);
        DataAttribute *a = node ? node->find_attribute(side.key) : nullptr;
        if (!a || !a->is_number() || side_in_range(float(*a)))
            continue;
        DataNode *base = node_at(shipped, side.path, false);
        const DataAttribute *b = base ? base->find_attribute(side.key) : nullptr;
        if (!b || !b->is_number())
            continue;
        char text[DataAttribute::TextFormSize];
        warnings.add(file, "\"%s\" of \"%s\" in \"%s\" is %s, not a size of 1 to %u pixels: the shipped value stands",
                     side.key, side.path, file, a->text_form(text), u32(LargestSide));
        a->set_number(float(*b));
    }
    warnings.tell();
}

void shipped_path(const char *name, AString *out) {
    const char *program = FileSystem::Instance()->program_dir();
    if (!*program) {
        out->set(name);
        return;
    }
    out->set(program);
    out->append("/");
    out->append(name);
}

void player_path(const char *name, AString *out) {
    FileSystem *files = FileSystem::Instance();
    AString program, working;
    folder_key(files->program_dir(), &program);
    folder_key(files->working_dir(), &working);
    if (strcmp(program.text(), working.text()) == 0) {
        out->clear();
        return;
    }
    out->set(files->working_dir());
    out->append("/");
    out->append(name);
}

FileState read_overrides(const char *path, DataTree *tree, AString *why) {
    const FileState state = read_whole(path, tree, why, LargestFile);
    if (state == FileMissing) {
        tree->add_root();
        return state;
    }
    if (state != FileRead)
        return state;
    const DataNode *root = tree->root();
    if (root->attribute_count()) {
        why->format("\"%s\" stands outside \"%s\"", root->attribute(0)->name(), TopNode);
        tree->clear();
        return FileDamaged;
    }
    for (const DataNode *child : root->children())
        if (strcmp(child->name(), TopNode) != 0) {
            why->format("\"%s\" stands outside \"%s\"", child->name(), TopNode);
            tree->clear();
            return FileDamaged;
        }
    if (deeper_than(*tree, DeepestBlock)) {
        why->format("its blocks nest deeper than %u levels", u32(DeepestBlock));
        tree->clear();
        return FileDamaged;
    }
    // Many small blocks, or blocks nested deep, grow several times over in the
    // rewrite's indented form: refused now, not once the game has written it.
    if (rewrite_size(*tree, LargestFile) > LargestFile) {
        why->format("rewritten as the menus store it, it would be larger than %u MiB", u32(LargestFile >> 20));
        tree->clear();
        return FileDamaged;
    }
    return FileRead;
}

bool overlay(DataTree *base, const DataTree &over, const char *file) {
    return overlay_tree(base, over, file ? file : "");
}

bool replace(DataTree *base, const DataTree &over) { return overlay_tree(base, over, nullptr); }

bool differences(const DataTree &over, const DataTree &base, DataTree *out) {
    out->clear();
    out->add_root();
    if (over.is_empty())
        return true;
    return differences_tree(over, base, out);
}

bool taken(const DataTree &over, const DataTree &read, DataTree *out) {
    out->clear();
    out->add_root();
    if (over.is_empty())
        return true;
    return taken_tree(over, read, out);
}

void hold(const char *name, const DataTree *tree) {
    g_held = name && tree && !tree->is_empty() ? tree : nullptr;
    g_held_name = g_held ? name : nullptr;
}

bool load(const char *name, DataTree *tree) {
    if (!name || !tree)
        return false;
    if (g_held && strcmp(name, g_held_name) == 0)
        return tree->copy_from(*g_held) && !tree->is_empty();
    if (has_folder(name))
        return LoadConfig(name, tree);
    AString shipped, player, why;
    shipped_path(name, &shipped);
    player_path(name, &player);
    const FileState base = read_shipped(shipped.text(), tree, &why);
    if (base == FileDamaged)
        Log::error(Category, "\"%s\" cannot be used (%s)\n", shipped.text(), why.text());
    if (player.is_empty())
        return base == FileRead;
    DataTree mine;
    const FileState own = read_overrides(player.text(), &mine, &why);
    if (own == FileDamaged)
        Log::warning(Category, "\"%s\" is damaged (%s): left out\n", player.text(), why.text());
    if (own != FileRead)
        return base == FileRead;
    keep_window_sides(tree, &mine, player.text());
    if (!overlay(tree, mine, player.text())) {
        Log::error(Category, "no room to read \"%s\" over \"%s\"\n", player.text(), shipped.text());
        return false;
    }
    return true;
}

} // namespace settings
