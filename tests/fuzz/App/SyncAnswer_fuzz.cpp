// Answers of the web service from any bytes, read as the connection reads them and
// checked as the tournament run checks them. Whatever the checks let through must
// be kept as it came: an alias through the profile file, a tournament through its
// file, with its id, texts and every record of its table.
#include "FuzzSupport.h"

#include "App/GameEngine/Internet/internet_SyncAnswer.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/AString.h"

#include <string>

namespace {

// A missing attribute gives an empty text, so the comparisons below expect an absent text to be
// stored as empty.
std::string text_of(const DataNode *node, const char *name) {
    const DataAttribute *a = node->find_attribute(name);
    return a ? static_cast<const char *>(*a) : "";
}

void alias_is_kept(const char *alias) {
    // Starting from an empty file keeps what an earlier input saved out of this profile.
    const std::string file = fuzz::put_file("profile.lcfg", nullptr, 0);
    GameProfile profile;
    profile.set_file(file.c_str());
    profile.data.tournament_owner_alias = alias;
    fuzz::check(profile.save(), "a profile with an accepted alias is saved");
    GameProfile again;
    fuzz::check(again.set_file(file.c_str()), "a profile with an accepted alias reads back");
    // Compared in a second profile object, so the alias must have come through the file and not
    // from memory.
    fuzz::check(again.data.tournament_owner_alias == alias, "an accepted alias comes back unchanged",
                std::string(alias) + "\n---\n" + again.data.tournament_owner_alias.text());
}

// The node must have passed check_tournament(), which gave the id: the HOF child is used below
// without a test for null.
void tournament_is_kept(const DataNode *node, u32 id) {
    Tournament received;
    fuzz::check(received.read(node, "the answer"), "an accepted tournament is read");
    Array<DataNode *> records(mem_tmp());
    node->find_child("HOF")->find_children("record", records);
    fuzz::check(received.data.id == id && received.hof.count() == records.count(),
                "an accepted tournament keeps its id and every record");
    const std::string file = fuzz::scratch_dir() + "received.xml";
    fuzz::check(received.save(file.c_str()), "an accepted tournament is stored");
    Tournament stored;
    fuzz::check(stored.load(file.c_str()), "a stored tournament reads back");
    // The stored copy is compared with the answer's node rather than with the received object, so
    // a text changed by read() shows up as well as one lost in save() or load().
    fuzz::check(stored.data.title == text_of(node, "title").c_str() &&
                    stored.data.desc == text_of(node, "desc").c_str() && stored.hof.count() == records.count(),
                "a stored tournament keeps its texts and records");
    // Records are matched by index, so their order must survive too. The counts were found equal
    // above, which keeps i within both tables.
    for (u32 i = 0; i < records.count(); ++i) {
        const HOF::Record &r = stored.hof.record(i32(i));
        fuzz::check(r.player == text_of(records[i], "player").c_str() &&
                        r.score_log == text_of(records[i], "score_log").c_str(),
                    "a stored record keeps its texts");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    DataTree tree;
    DataParser parser;
    // Must be set before parsing: a text that comes from the web service may not pull in other
    // files.
    parser.cfg().set_includes_allowed(false);
    if (!parser.parse_text(reinterpret_cast<const char *>(data), u32(size), "answer", &tree))
        return 0;
    sync_answer::Sync sync;
    AString problem;
    if (!sync_answer::read_sync(tree, &sync, &problem))
        return 0;
    // A refusal carries no alias or tournament to keep; only its message is checked, and the null
    // test comes first.
    if (!sync.state) {
        fuzz::check(sync.msg && sync_answer::is_plain_text(sync.msg, sync_answer::MaxFileText),
                    "a refusal has a reason to show");
        return 0;
    }
    const char *alias = nullptr;
    // The alias and the tournaments are judged apart: a rejected alias leaves the loop below to
    // run.
    if (sync_answer::read_alias(sync.node, &alias, &problem))
        alias_is_kept(alias);
    Array<DataNode *> tournaments(mem_tmp());
    // Relies on read_sync() accepting only a tree that has this node.
    tree.get_node_by_path("/data")->find_children("tournament", tournaments);
    for (const DataNode *node : tournaments) {
        u32 id = 0;
        if (sync_answer::check_tournament(node, 1750000000u, &id, &problem))
            tournament_is_kept(node, id);
    }
    return 0;
}
