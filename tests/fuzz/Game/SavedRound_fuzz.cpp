// The saved round ("pause.lcfg") from any text, scrambled with the shipped round key
// as the game writes it, and taken up as the play stage takes it up: a refused file
// gives a new game; a resumed round must save and resume again to the same table
// and counters, and must play on, through its round's end, and save again to a file
// a resume takes back to the same round.
// Input: the plain CFG text of the file.
#include "FuzzSupport.h"
#include "GameSupport.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/ScrambledFile.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/VOEffectManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The round key as the program finds it: "/config/app" "round_key" of the shipped settings.
const std::string &round_key() {
    static std::string key;
    static bool read = false;
    if (!read) {
        read = true;
        DataTree tree;
        DataParser parser;
        const std::string config = std::string(VANTAS_FUZZ_CONTENT) + "/Config.lcfg";
        fuzz::check(parser.parse(config.c_str(), &tree), "the shipped settings read");
        const DataNode *app = tree.get_node_by_path("/config/app");
        const DataAttribute *a = app ? app->find_attribute("round_key") : nullptr;
        fuzz::check(a && a->is_string(), "the shipped settings hold the round key");
        key = static_cast<const char *>(*a);
    }
    return key;
}

// What a save and a resume must carry over, as text for the report: the counters
// (the time held at the round's length, as a save keeps a clock that ran out; the
// points as the file's 32-bit floats hold them), then the table, which a save
// takes off the piles as it writes them.
std::string counters_of(const Vantas &g) {
    auto kept = [](i32 points) { return std::to_string(i64(std::min(f64(f32(points)), 2147483647.0))); };
    const u32 elapsed = std::min(g._timer.elapsed(), g._timer.duration());
    return "round " + std::to_string(g._round) + " vantas " + std::to_string(g.vantas) + " goal " +
           kept(g.next_level) + " run " + std::to_string(g.curr_run) + " long " + std::to_string(g.long_run) +
           " score " + kept(g._score_visual->get_value()) + " time " + std::to_string(elapsed) + "/" +
           std::to_string(g._timer.duration()) + " theme " + std::to_string(g.current_theme()) + "\n";
}

std::string table_of(const Vantas &g) {
    std::string s = "layout";
    for (u32 i = 0; i < g._layout->node_count(); ++i) {
        const CardVisual *c = g._layout->node(i).card;
        s += " " + std::to_string(c ? int(c->get_value()) : -1);
    }
    for (u32 p = 0; p < 2; ++p) {
        s += p ? "\nopen" : "\nstock";
        for (u32 i = 0; i < g._lists[p]->count(); ++i)
            s += " " + std::to_string(g._lists[p]->card(i)->get_value());
    }
    s += "\nnumbers";
    for (const NumberVisual *n : g.vanta_numbers)
        s += " " + std::to_string(n->get_value()) + "@" + std::to_string(n->get_x()) + "," +
             std::to_string(n->get_y());
    return s;
}

std::string state_of(const Vantas &g) { return counters_of(g) + table_of(g); }

void write_scrambled(const uint8_t *data, size_t size) {
    AString path;
    SavedRound::path(&path);
    std::vector<u8> bytes(data, data + size);
    const std::string &key = round_key();
    ByteScrambler scrambler(reinterpret_cast<const u8 *>(key.data()), u32(key.size()));
    scrambler.scramble(bytes.data(), u32(bytes.size()));
    fuzz::put_user_file(SavedRound::FileName, bytes.data(), bytes.size());
}

Vantas *make_game() {
    Vantas *g = new Vantas;
    g->set_round_key(round_key().c_str());
    fuzz::check(g->setup_error() == nullptr, "the shipped table is played", g->setup_error() ? g->setup_error() : "");
    return g;
}

void end_game(Vantas *g) {
    g->close_game();
    delete g;
    VOEffectManager::Instance()->clear();
}

// What a resume checks before it takes a saved round, on the file as it lies (which
// stays); the reason of a refusal in `why`.
bool saved_round_is_taken(u32 places, u32 piles, AString *why) {
    AString path;
    SavedRound::path(&path);
    ScrambledInputDiskFile file;
    file.set_key(round_key().c_str());
    DataTree tree;
    DataParser parser;
    why->set("the file does not read");
    const bool taken = file.open(path.text()) && parser.parse_stream(&file, &tree) && tree.root() &&
                       Vantas::check_saved_round(tree.root()->find_child("game"), places, piles, why);
    return taken;
}

// The play stage's entry: resumed, or a new game when the file is refused. The stage
// sets a refused file aside; here it goes, so that the folder holds one file per input.
Vantas *enter(bool *resumed) {
    Vantas *g = make_game();
    *resumed = g->resume_round();
    fuzz::check(*resumed || *g->round_refused(), "a refused round says why");
    SavedRound::remove();
    if (!*resumed)
        g->new_game();
    g->active = 1;
    return g;
}

} // namespace

// The program's set-up, before the fuzzer times the inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::start_game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    write_scrambled(data, size);
    bool resumed = false;
    Vantas *g = enter(&resumed);
    if (!resumed) {
        fuzz::play(g, 2, 0);
        end_game(g);
        return 0;
    }
    const std::string before = state_of(*g);

    // Left at once: the round comes back as it was taken up.
    fuzz::check(g->save_round(), "a resumed round is saved", before);
    end_game(g);
    g = enter(&resumed);
    fuzz::check(resumed, "a round saved from a resumed one resumes", before);
    fuzz::check(state_of(*g) == before, "saved and resumed: the same round", before + "\n---\n" + state_of(*g));

    // Played on, skipped to its end with the bonuses and the next round, then left:
    // the file must be one a resume takes.
    uint32_t choices = 0;
    for (size_t i = 0; i < size; ++i)
        choices = choices * 31u + data[i];
    fuzz::play(g, 12, choices);
    if (!g->game_over_done) {
        g->skip_round();
        fuzz::run_out(g, 120, g->_round);
    }
    if (!g->game_over_done) {
        const std::string table = table_of(*g);
        const u32 places = g->_layout->node_count(), piles = g->_lists.count();
        fuzz::check(g->save_round(), "a round played on is saved", state_of(*g));
        const std::string played = counters_of(*g) + table;
        AString why;
        fuzz::check(saved_round_is_taken(places, piles, &why), "a round played on is one a resume takes",
                    played + "\n" + why.text());
        end_game(g);
        g = enter(&resumed);
        fuzz::check(resumed, "a round played on resumes", played);
        fuzz::check(state_of(*g) == played, "played on, saved and resumed: the same round",
                    played + "\n---\n" + state_of(*g));
    }
    end_game(g);
    return 0;
}
