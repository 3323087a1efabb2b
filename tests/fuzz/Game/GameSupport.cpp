// The headless program around the card game for the fuzz targets, set up as the
// replay tool sets it up, and a simple player that clicks through the mouse device.
#include "GameSupport.h"

#include "FuzzSupport.h"
#include "GameHost.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/Game/QuorvexApp.h"
#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_CasualGameStage.h"
#include "Core/Config/DataTree.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Core/IO/FileSystem.h"
#include "Core/Runtime/Core.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Scene/VOEffectManager.h"
#include "HeadlessWindow.h"
#include "Win32/InputInject.h"
#include "Win32/Window.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef VANTAS_FUZZ_CONTENT
#error "VANTAS_FUZZ_CONTENT names the build's program folder with its content"
#endif

namespace fuzz {

namespace {

const int ScreenW = 800, ScreenH = 600;

// The state the functions below share. `app` stays null until start_game has started the program,
// so it also marks whether the set-up was done; the other functions rely on it without a test, and
// start_game must come first.
struct Program {
    HWND window = nullptr;
    DataTree settings;
    QuorvexApp *app = nullptr;
    game_host::HostStage stage;
    std::string user;
};

// Allocated once and never deleted, so no destructor of the stage or the settings runs at process
// exit.
Program &program() {
    static Program *p = new Program;
    return *p;
}

} // namespace

void start_game() {
    Program &p = program();
    if (p.app)
        return;
    start_core();
    // As a new player starts the program: the settings and content beside it, an
    // empty per-user folder.
    const std::string xdg = scratch_dir() + "xdg";
    // The last argument, 1, replaces a value from the environment, so the run does not use the
    // real player's folder.
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    p.user = xdg + "/" + app_id;
    std::filesystem::create_directories(p.user);

    p.window = make_headless_window("FuzzGame", "fuzz", ScreenW, ScreenH);
    check(p.window != nullptr, "window created");

    FileSystem *files = FileSystem::Instance();
    files->set_program_dir(VANTAS_FUZZ_CONTENT);
    files->set_working_dir(p.user.c_str());
    std::string problem;
    p.app = game_host::start_app(VANTAS_FUZZ_CONTENT, &p.settings, &problem);
    check(p.app != nullptr, "the shipped settings read", problem);
    check(VideoSystem::Instance()->render() != nullptr, "video device made");
    QuorvexApp::_prepare_user_folder();
    check(game_host::load_shipped_content(&problem), "shipped packages loaded", problem);
    game_host::host_stage(p.app, &p.stage, "FuzzHostStage", p.window);
    tick(1);
}

const std::string &user_dir() { return program().user; }

// `relative` must not start with '/': joining an absolute path would drop the per-user folder.
// Missing parents are made, so "GUI/game.lcfg" also creates "GUI".
std::string put_user_file(const char *relative, const uint8_t *data, size_t size) {
    const std::filesystem::path path = std::filesystem::path(program().user) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    out.close();
    check(out.good(), "per-user file written", path.string());
    return path.string();
}

// Takes away the file alone, leaving its folders; a file that is not there is no error.
void remove_user_file(const char *relative) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(program().user) / relative, ignored);
}

void enter_stage(CasualGameStage *stage, const char *name) {
    Program &p = program();
    const u32 id = stage_id(name);
    // The name decides: a later call with another stage under the same name enters the one added
    // first.
    if (!p.app->find_stage(id))
        p.app->add_stage(stage, id);
    p.app->switch_to(id);
    tick(1);
}

void leave_stage() {
    // The name has to match the one start_game gave to host_stage.
    program().app->switch_to(stage_id("FuzzHostStage"));
    tick(1);
}

// Input is pumped before the two updates, so events injected since the last pass are delivered
// ahead of the step that follows them.
void tick(int ms) {
    Win32EventHandler::PumpInput();
    Core::Instance()->update(ms);
    program().app->update(ms);
}

void draw() { program().app->visualize(); }

void click(int x, int y, bool right) { game_host::click(program().window, x, y, right); }

// Press and release are both queued before the one pump, and no time passes here: the program
// steps at the next tick.
void key(int scancode) {
    HWND window = program().window;
    platform_inject_key(window, SDL_Scancode(scancode), true);
    platform_inject_key(window, SDL_Scancode(scancode), false);
    Win32EventHandler::PumpInput();
}

void wheel(int steps) {
    platform_inject_mouse_wheel(program().window, steps);
    Win32EventHandler::PumpInput();
}

namespace {

void click_card(const CardVisual *card) { click(int(card->get_x()), int(card->get_y())); }

// The top of a pile, or its place when it is empty.
void click_pile(const CardList *pile) {
    if (pile->count())
        click_card(pile->card(pile->count() - 1));
    else
        click(pile->x, pile->y);
}

} // namespace

// A pass without a running round clicks nothing but still ticks, so the game's time moves on until
// a round runs or the passes are used up.
void play(Vantas *game, int passes, uint32_t choices) {
    for (int pass = 0; pass < passes && !game->game_over_done; ++pass) {
        // Bit `pass` decides whether this pass strays, and the two bits starting seven higher say
        // how; the modulo keeps both shifts below 32. With choices = 0x81, pass 0 finds bit 0 set
        // and reads bits 7 and 8 as 1, while pass 1 finds bit 1 clear and gets 0, plain play.
        // Choices of 0 play plainly throughout.
        const uint32_t choice = (choices >> (pass % 32)) & 1u ? (choices >> ((pass + 7) % 32)) & 3u : 0u;
        if (game->_round_running && game->_layout && game->_lists.count() >= 2) {
            const CardVisual *fitting = nullptr, *other = nullptr;
            for (const CardVisual *card : game->_layout->free_cards()) {
                // fits() is asked only until one card fits; `other` is the first free card not
                // taken as `fitting`.
                if (!fitting && game->fits(card))
                    fitting = card;
                else if (!other)
                    other = card;
            }
            // A choice of 1 with no `other` card falls through to plain play: the fitting card,
            // else the stock.
            if (choice == 1 && other)
                click_card(other);
            else if (choice == 2)
                click_pile(game->_lists[CardManager::OpenPile]);
            else if (choice == 3)
                click(ScreenW - 10, 10, true);
            else if (fitting)
                click_card(fitting);
            else
                click_pile(game->_lists[CardManager::Stock]);
        }
        tick(100);
        // Draws on passes 0, 16, 32 and so on, so a call of 24 passes draws at most twice.
        if (pass % 16 == 0)
            draw();
    }
}

void run_out(Vantas *game, int passes, uint32_t round) {
    for (int pass = 0; pass < passes; ++pass) {
        // Tested before the tick, so a game that is over with no effects left costs no pass at
        // all.
        if (game->game_over_done && VOEffectManager::Instance()->count() == 0)
            return;
        // The default `round` of 0xFFFFFFFF switches this exit off. Otherwise the round number
        // must have grown and the new round be running: with round = 1, it returns once round 2
        // runs.
        if (round != 0xFFFFFFFFu && game->_round > round && game->_round_running)
            return;
        tick(100);
        if (pass % 16 == 0)
            draw();
    }
}

} // namespace fuzz
