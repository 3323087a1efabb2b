// The card table's files from any text, each read in place of the shipped one where
// the game reads it: a game is dealt and played through the mouse, skipped to its
// bonuses and the next round, left and resumed, then timed out to "Game Over"; the
// menus' message panel is shown and faded.
// Input: one byte choosing the file (below, modulo their count), four bytes of the
// player's choices, then the file's text.
#include "FuzzSupport.h"
#include "GameSupport.h"

#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "Engine/Scene/StringVisual.h"
#include "Engine/Scene/VOEffectManager.h"

#include <string>

namespace {

const char *const Files[] = {
    "GUI/game.lcfg",    "GUI/cards.lcfg",
    "GUI/bonuses.lcfg", "GUI/vantas.lcfg",
    "GUI/orden.lcfg",   "GUI/fly_number_to_score.lcfg",
    "GUI/fly_number_to_hi_score.lcfg", "GUI/GameMessanger.lcfg",
    "GUI/Messanger.lcfg",
};
const size_t FileCount = sizeof(Files) / sizeof(Files[0]);
const size_t MenuPanel = FileCount - 1;

void end_game(Vantas *g) {
    g->close_game();
    delete g;
    VOEffectManager::Instance()->clear();
}

// As the login stage shows its progress: the menus' panel built, a message with its
// reason faded in and out.
void show_menu_panel(const char *file) {
    Messanger *panel = Messanger::instance();
    panel->construct(file);
    panel->set_message("Synchronization:");
    panel->set_reason("Succeeded");
    panel->show();
    for (int pass = 0; pass < 30 && panel->message_effect(); ++pass) {
        fuzz::tick(100);
        if (pass % 8 == 0)
            fuzz::draw();
    }
    panel->clear();
}

void play_game(uint32_t choices) {
    Vantas *g = new Vantas;
    g->set_round_key("fuzz");
    if (g->setup_error()) {
        end_game(g);
        return;
    }
    g->new_game();
    g->active = 1;
    fuzz::play(g, 24, choices);
    // Left and taken up again: the numbers on cleared vantas are made anew.
    const bool saved = g->save_round();
    end_game(g);
    g = new Vantas;
    g->set_round_key("fuzz");
    if (!saved || !g->resume_round())
        g->new_game();
    SavedRound::remove();
    g->active = 1;
    fuzz::play(g, 8, choices >> 3);
    if (!g->game_over_done) {
        g->skip_round();
        fuzz::run_out(g, 100, g->_round);
        fuzz::play(g, 4, choices >> 5);
    }
    if (!g->game_over_done && g->_round_running) {
        g->_timer.set_elapsed(g->_timer.duration());
        fuzz::run_out(g, 100);
    }
    end_game(g);
}

} // namespace

// The program's set-up, before the fuzzer times the inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::start_game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5 || size > 1 << 20)
        return 0;
    const size_t which = data[0] % FileCount;
    const uint32_t choices = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                             uint32_t(data[4]) << 24;
    fuzz::put_user_file(Files[which], data + 5, size - 5);
    if (which == MenuPanel)
        show_menu_panel(Files[which]);
    else
        play_game(choices);
    fuzz::remove_user_file(Files[which]);
    return 0;
}
