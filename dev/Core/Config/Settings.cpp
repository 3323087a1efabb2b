// Settings in two layers, and the player's files read whole or set aside.
#include "Core/Config/Settings.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/InputDiskFile.h"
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

// An empty file cannot be mapped to be read: it is told apart first.
bool is_empty_file(const char *path) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    CloseHandle(file);
    return low == 0 && high == 0;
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

// `file` null: every attribute replaces its namesake, whatever its type.
bool overlay_node(DataTree *base, i32 base_id, const DataNode &over, AString *path, const char *file) {
    DataNode *node = base->get_node(base_id);
    if (!node)
        return false;
    for (const DataAttribute *a : over.attributes()) {
        if (a->type() == DataAttribute::typeNone)
            continue;
        DataAttribute *old = node->find_attribute(a->name());
        if (old && file && old->type() != a->type()) {
            Log::warning(Category, "\"%s\" of \"%s\" in \"%s\" is a %s, not a %s: the shipped value stands\n",
                         a->name(), path->is_empty() ? "/" : path->text(), file, DataAttribute::type_name(a->type()),
                         DataAttribute::type_name(old->type()));
            continue;
        }
        DataAttribute *target = old ? old : base->add_attribute(base_id, a->name());
        if (!target || !copy_value(target, *a))
            return false;
    }
    for (const DataNode *child : over.children()) {
        DataNode *existing = node->find_child(child->name());
        const i32 id = existing ? base->get_node_id(existing) : base->add_node(base_id, child->name());
        if (id < 0)
            return false;
        const u32 length = path->length();
        path->append("/");
        path->append(child->name());
        const bool ok = overlay_node(base, id, *child, path, file);
        path->set(path->text(), length);
        if (!ok)
            return false;
    }
    return true;
}

// The node of `out` standing for `over`'s node, made (with those above it) on first
// use: `made` is its id, -1 until then.
struct Target {
    Target *parent;
    const char *name;
    i32 made;
};

i32 target_id(DataTree *out, Target *t) {
    if (t->made >= 0)
        return t->made;
    const i32 parent = t->parent ? target_id(out, t->parent) : out->root_id();
    if (parent < 0)
        return -1;
    t->made = out->add_node(parent, t->name);
    return t->made;
}

bool differences_of(const DataNode &over, const DataNode *base, DataTree *out, Target *target) {
    for (const DataAttribute *a : over.attributes()) {
        if (a->type() == DataAttribute::typeNone)
            continue;
        const DataAttribute *old = base ? base->find_attribute(a->name()) : nullptr;
        if (old && same_value(*old, *a))
            continue;
        const i32 id = target_id(out, target);
        DataAttribute *copy = id >= 0 ? out->add_attribute(id, a->name()) : nullptr;
        if (!copy || !copy_value(copy, *a))
            return false;
    }
    for (const DataNode *child : over.children()) {
        Target inner = {target, child->name(), -1};
        if (!differences_of(*child, base ? base->find_child(child->name()) : nullptr, out, &inner))
            return false;
    }
    return true;
}

} // namespace

FileState read_whole(const char *path, DataTree *tree, AString *why) {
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
    if (is_empty_file(path)) {
        why->set("it is empty");
        return FileDamaged;
    }
    InputDiskFile file;
    Array<char> text(mem_tmp());
    if (!file.open(path) || !data_text::read_all(&file, &text)) {
        why->set("it cannot be read");
        return FileDamaged;
    }
    DataParser parser;
    if (!parser.parse_text(text.data(), text.count() - 1, path, tree)) {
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
    const FileState state = read_whole(path, tree, why);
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
    return FileRead;
}

bool overlay(DataTree *base, const DataTree &over, const char *file) {
    if (over.is_empty())
        return true;
    if (base->is_empty())
        base->add_root();
    AString path;
    return overlay_node(base, base->root_id(), *over.root(), &path, file ? file : "");
}

bool replace(DataTree *base, const DataTree &over) {
    if (over.is_empty())
        return true;
    if (base->is_empty())
        base->add_root();
    AString path;
    return overlay_node(base, base->root_id(), *over.root(), &path, nullptr);
}

bool differences(const DataTree &over, const DataTree &base, DataTree *out) {
    out->clear();
    out->add_root();
    if (over.is_empty())
        return true;
    Target root = {nullptr, nullptr, out->root_id()};
    return differences_of(*over.root(), base.root(), out, &root);
}

bool load(const char *name, DataTree *tree) {
    if (!name || !tree)
        return false;
    if (has_folder(name))
        return LoadConfig(name, tree);
    AString shipped, player, why;
    shipped_path(name, &shipped);
    player_path(name, &player);
    const FileState base = read_whole(shipped.text(), tree, &why);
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
    if (!overlay(tree, mine, player.text())) {
        Log::error(Category, "no room to read \"%s\" over \"%s\"\n", player.text(), shipped.text());
        return false;
    }
    return true;
}

} // namespace settings
