// Tournament files: names, reading and writing, the list of stored tournaments and
// the replacement of a file by the web service's copy.
#include "App/GameEngine/qa_Tournament.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/Settings.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/Text/StringUtil.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

const char *const Category = "Tournament";
const char *const LocalName = "/tournaments/local_tournament.xml";
const char *const NamePattern = "/tournaments/tournament*.xml";
const char *const NamePrefix = "tournament";

// The per-user folder: the file system's working folder, which the program entry
// sets to the user's application-data folder joined with the program's folder name.
void append_user_folder(AString *out) { out->append(FileSystem::Instance()->working_dir()); }

// The text of a "tournament" node's title, or null when it has none.
const char *title_of(const DataNode *node, char *buffer) {
    const DataAttribute *a = node ? node->find_attribute("title") : nullptr;
    return a ? a->text_form(buffer) : nullptr;
}

// Reads a table file, one of the player's: measured first, reading no other file,
// and a player or title like "007" kept as written. False when it cannot (said).
bool parse_table(const char *path, DataTree *tree) {
    DataParser parser;
    parser.set_keep_texts(true);
    settings::bound_players_file(&parser, Tournament::LargestFile);
    return path && parser.parse(path, tree);
}

} // namespace

// --- Tournament::Data ------------------------------------------------------------

void Tournament::Data::describe(Descriptor &d) {
    d.name = "Tournament::Data";
    d.add("id", &Data::id);
    d.add("title", &Data::title);
    d.add("desc", &Data::desc);
    d.add("start", &Data::start);
    d.add("end", &Data::end);
    d.add("duration", &Data::duration);
    d.add("seed", &Data::seed);
    d.add("synch_date", &Data::synch_date);
}

void Tournament::Data::reset() {
    id = NoId;
    title.clear();
    desc.clear();
    start = 0.0f;
    end = 0;
    duration = 0;
    seed = 0;
    synch_date = 0;
}

f32 Tournament::Data::days_since_start(u32 now) const {
    // In double: a float holds seconds of these years only to 128 s.
    const f64 begins = std::trunc(f64(synch_date) + f64(start) * f64(SecondsPerDay));
    const f64 since = f64(now) - begins;
    // A start still ahead counts as the start itself, not as a wrapped count.
    if (!(since > 0.0) || !std::isfinite(since))
        return 0.0f;
    return f32(since / f64(SecondsPerDay));
}

// --- file names ------------------------------------------------------------------

void _TournamentFilename(u32 id, AString *out) {
    ASSERT(out);
    append_user_folder(out);
    if (id == Tournament::LocalId) {
        out->append(LocalName);
        return;
    }
    AString name;
    name.format("/tournaments/tournament%u.xml", id);
    out->append(name.text());
}

// --- Tournament ------------------------------------------------------------------

Tournament *Tournament::instance() {
    static Tournament *shared = new Tournament; // kept until the process ends
    return shared;
}

Tournament::Tournament() { reset(); }

Tournament::~Tournament() {}

void Tournament::reset() {
    data.reset();
    hof.reset();
}

bool Tournament::save(const char *path) {
    DataTree tree;
    tree.add_root();
    const i32 node_id = tree.add_node(tree.root_id(), "tournament");
    DataNode *node = tree.get_node(node_id);
    if (!node || !data.to_tree(node, &tree) || !hof.to_tree(node, &tree))
        return false;
    // Never a file that would not be read again: the one there stays.
    if (tree.xml_size(LargestFile) > LargestFile) {
        Log::error(Category, "tournament %u is not stored in \"%s\": its file would be larger than %u MiB\n", data.id,
                   path ? path : "", u32(LargestFile >> 20));
        return false;
    }
    // The file system writes beside the file and renames only a whole file over it.
    return tree.save_xml(path);
}

bool Tournament::load(const char *path) {
    DataTree tree;
    if (!parse_table(path, &tree))
        return false;
    const DataNode *node = tree.get_node_by_path("/tournament");
    AString source("\"");
    source.append(path);
    source.append("\"");
    return node && read(node, source.text());
}

bool Tournament::read(const DataNode *node, const char *source) {
    if (!data.from_tree(node))
        return false;
    if (!hof.from_tree(node)) {
        Log::warning(Category, "tournament %u has no hall-of-fame table\n", data.id);
        return false;
    }
    const HOF::LeftOut &left = hof.left_out();
    if (left.count)
        Log::warning(Category, "%s: %u of the table's %u records are left out (the first, record %u, has %s)\n",
                     source, left.count, left.of, left.first, left.why);
    for (u32 kind = 0; kind < HOF::MistypedKinds; ++kind) {
        const HOF::Mistyped &m = hof.mistyped(kind);
        if (m.count)
            Log::warning(Category,
                         "%s: \"%s\" of %u of the table's %u records is not a %s (the first, record %u, is a %s): "
                         "kept as it was\n",
                         source, m.name, m.count, left.of, DataAttribute::type_name(m.type), m.first, m.first_is);
    }
    hof.local = data.id == LocalId;
    return true;
}

bool Tournament::load_by_id(u32 id) {
    AString path;
    _TournamentFilename(id, &path);
    return instance()->load(path.text());
}

bool Tournament::save_by_id(u32 id) {
    AString path;
    _TournamentFilename(id, &path);
    return instance()->save(path.text());
}

bool Tournament::remove_file(u32 id) {
    if (id == LocalId)
        return false;
    AString path;
    _TournamentFilename(id, &path);
    return FileSystem::Instance()->delete_file(path.text());
}

bool Tournament::remove_file_by_id(u32 id) { return remove_file(id); }

void Tournament::clear_records() { instance()->hof.clear(); }

void Tournament::load_list(DynArray<TournamentLoadInfo> *list) {
    AString pattern;
    append_user_folder(&pattern);
    pattern.append(NamePattern);
    DynArray<AString> files(mem_tmp());
    if (!FileSystem::Instance()->enum_files(pattern.text(), &files) || files.is_empty())
        return;

    char buffer[DataAttribute::TextFormSize];
    for (const AString &file : files) {
        AString folder, name;
        StringUtil::split_path(file.text(), &folder, &name);
        // The id follows the letters of "tournament"; none gives 0.
        const char *digits = name.length() >= strlen(NamePrefix) ? name.text() + strlen(NamePrefix) : "";
        const u32 id = u32(strtoul(digits, nullptr, 10));
        if (!list)
            continue;
        DataTree tree;
        if (!parse_table(file.text(), &tree))
            continue; // the parser said why
        const char *title = title_of(tree.get_node_by_path("/tournament"), buffer);
        if (!title) {
            Log::warning(Category, "\"%s\" holds no tournament title: not listed\n", file.text());
            continue;
        }
        TournamentLoadInfo entry;
        entry.title.set(title);
        entry.id = id;
        list->append(entry);
    }
}

bool Tournament::import_tree(DataTree *tree) { return _import(tree, nullptr); }

bool Tournament::replace_from_response(u32 id, DataTree *tree) { return _import(tree, &id); }

bool Tournament::_import(DataTree *tree, const u32 *replaced) {
    const DataNode *root = tree ? tree->root() : nullptr;
    Array<DataNode *> nodes(mem_tmp());
    if (!root || root->find_children("tournament", nodes) == 0)
        return false;

    // Every received tournament is read before any file is touched, so one that
    // cannot be read leaves every stored file as it was.
    Array<Tournament *> received(mem_tmp());
    bool readable = received.reserve(nodes.count());
    if (!readable)
        Log::error(Category, "no memory for %u received tournaments\n", nodes.count());
    for (u32 i = 0; i < nodes.count() && readable; ++i) {
        const DataAttribute *id = nodes[i]->find_attribute("id");
        Tournament *t = new (std::nothrow) Tournament;
        if (!t) {
            Log::error(Category, "no memory for a received tournament\n");
            readable = false;
            break;
        }
        received.append(t);
        AString source;
        source.format("received tournament %u", i + 1);
        if (!id || !id->is_number()) {
            Log::warning(Category, "received tournament %u has no id: nothing stored\n", i + 1);
            readable = false;
        } else if (!t->read(nodes[i], source.text())) {
            Log::warning(Category, "received tournament %u cannot be read: nothing stored\n", i + 1);
            readable = false;
        }
    }

    // Each file is replaced by renaming its whole successor over it, so the file
    // being replaced is never deleted first.
    bool stored = readable;
    bool replaced_own = false;
    for (u32 i = 0; readable && i < received.count(); ++i) {
        Tournament *t = received[i];
        AString path;
        _TournamentFilename(t->data.id, &path);
        if (t->save(path.text()))
            replaced_own = replaced_own || (replaced && t->data.id == *replaced);
        else {
            Log::error(Category, "tournament %u could not be stored in \"%s\"\n", t->data.id, path.text());
            stored = false;
        }
    }
    for (Tournament *t : received)
        delete t;
    // The replaced tournament did not come back: its file goes once the others are safe.
    if (stored && replaced && !replaced_own)
        remove_file(*replaced);
    return stored;
}
