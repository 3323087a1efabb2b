// The player's files through the real program: a damaged settings file in the
// per-user folder goes aside and the shipped settings are used, the menus store only
// the player's choices, a per-user folder deleted during a round is made again and
// the round resumed, and a write that cannot be made is shown to the player and
// logged with its reason.
#include "ProgramDriver.h"
#include "SettingsShapes.h"
#include "SmallDisk.h"

#include "App/Game/LevelPlayStage.h"
#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_MainMenuStage.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Engine/Gui/gui_PushButton.h"
#include "Engine/Internet/InternetSystem.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/StringVisual.h"

#include <csignal>
#include <filesystem>

namespace program_test {
namespace {

const std::string PlayerFilesShots = std::string(VANTAS_SHOTS_DIR) + "/player-files";

// The shipped settings as an earlier version copied them into the per-user folder
// on leaving the main menu: the whole tree, written back by the tree's writer.
std::string full_copy_of_the_shipped_settings(const TempDir &temp) {
    DataTree tree;
    DataParser parser;
    EXPECT_TRUE(parser.parse((std::string(VANTAS_CONTENT_BIN) + "/Config.lcfg").c_str(), &tree));
    const std::string path = temp.file("full-copy.lcfg");
    EXPECT_TRUE(tree.save_lcfg(path.c_str()));
    return TempDir::read(path);
}

// A box of back-buffer pixels.
struct Box {
    float left, top, right, bottom;
    bool overlaps(const Box &o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// The box of a text centred on its anchor: its corner mirrored about the anchor.
Box centred_box(const VisualObject *visual) {
    return {visual->get_left(), visual->get_top(), 2 * visual->get_x() - visual->get_left(),
            2 * visual->get_y() - visual->get_top()};
}

// The box of a picture: its corner and its frame's size, scaled.
Box picture_box(VisualObject *visual) {
    const Vector2<float> size = visual->image().get_frame(visual->get_frame()).size();
    return {visual->get_left(), visual->get_top(), visual->get_left() + size.x * visual->get_scale_x(),
            visual->get_top() + size.y * visual->get_scale_y()};
}

// The pixels of the frame presented last inside the box, row by row.
std::vector<uint32_t> frame_in(const Box &box) {
    RenderDX9 *render = static_cast<RenderDX9 *>(VideoSystem::Instance()->render());
    std::vector<uint32_t> pixels, inside;
    UINT w = 0, h = 0;
    if (!render || !d3d9_test_last_frame(render->_device9(), &pixels, &w, &h))
        return inside;
    for (int y = std::max(0, int(box.top)); y < std::min(int(h), int(box.bottom)); ++y)
        for (int x = std::max(0, int(box.left)); x < std::min(int(w), int(box.right)); ++x)
            inside.push_back(pixels[size_t(y) * w + size_t(x)]);
    return inside;
}

// The share of two equal-sized pictures' pixels that differ.
double share_changed(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.empty() || a.size() != b.size())
        return -1.0;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        changed += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    return double(changed) / double(a.size());
}

void focus(ProgramDriver &run) {
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
}

// From the main menu: "ask before replacing" switched in the options, and back.
void switch_confirm_in_the_options(ProgramDriver &run) {
    run.click("PUSH_BUTTON_OPTIONS");
    run.wait_for_stage("OptionsStage");
    run.wait_ticks(3);
    run.click("CHECK_BOX_SHOW_CONFIRM");
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    run.wait_for_stage("MainMenuStage");
}

// From the main menu: a round played to its end with a place in the local table (points
// on the score and the round's time nearly out) and a name typed; `before_stored` runs
// just before Enter stores the result.
void a_place_in_the_local_table(ProgramDriver &run, const std::function<void(ProgramDriver &)> &before_stored) {
    run.click("PUSH_BUTTON_PLAY");
    run.wait_for_stage("LevelPlayStage");
    run.add("points scored, time nearly up", [] {
        auto *stage = static_cast<LevelPlayStage *>(ProgramDriver::app()->current());
        Vantas *g = stage ? stage->game() : nullptr;
        if (!g || !g->_round_running)
            return false;
        g->_score_visual->set_value(120);
        g->_timer.set_elapsed(g->_timer.duration() - 300);
        return true;
    });
    run.add("name asked", [] {
        auto *stage = static_cast<LevelPlayStage *>(ProgramDriver::app()->current());
        return stage && stage->record_dialog().is_visible();
    });
    run.wait_ticks(3);
    run.add("name typed", [] { return platform_inject_text(ProgramDriver::window(), "Alpha"); });
    run.wait_ticks(3);
    before_stored(run);
    run.key(SDL_SCANCODE_RETURN, "Enter");
}

TEST(PlayerFiles, ADamagedSettingsFileGoesAsideAndTheShippedSettingsAreUsed) {
    std::string noise;
    unsigned state = 39;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        noise += char(state >> 16);
    }
    TempDir scratch("full-copy");
    const std::string cut = full_copy_of_the_shipped_settings(scratch).substr(0, 700);
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {{"random-bytes", noise}, {"cut-short", cut}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run(std::string("damaged-") + c.what, PlayerFilesShots);
        run.temp.write("xdg/vantas_pc/Config.lcfg", c.bytes);
        focus(run);
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.shot(std::string("damaged-settings-") + c.what);
        run.check("the shipped settings", [] {
            Core *core = Core::Instance();
            EXPECT_EQ(800, core->width());
            EXPECT_EQ(600, core->height());
            EXPECT_STREQ("Vantas", core->caption());
            EXPECT_FALSE(core->is_fullscreen());
            EXPECT_STREQ("127.0.0.1", InternetSystem::Instance()->service_host());
            EXPECT_EQ(8080, InternetSystem::Instance()->settings().port);
        });
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        std::string said;
        ASSERT_EQ(0, run.run_saying(&said));
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string log = run.log();
        ASSERT_FALSE(log.empty()) << "the shipped settings keep a log";
        EXPECT_NE(std::string::npos, log.find("InputSystem     > created \"MouseWin32\" mouse\n")) << log;
        const std::string line = "\"" + run.user + "/Config.lcfg\" is damaged (";
        const std::string aside = "set aside as \"" + run.user + "/Config.lcfg.damaged\", the shipped settings are used\n";
        EXPECT_EQ(1u, count_of(log, line)) << log;
        EXPECT_NE(std::string::npos, log.find(aside)) << log;
        EXPECT_EQ(1u, count_of(said, "vantas_pc: " + line)) << said;
        EXPECT_NE(std::string::npos, said.find(aside)) << said;
        EXPECT_EQ(c.bytes, run.user_file("Config.lcfg.damaged")) << "kept whole";
        // The player chose nothing: no settings of the player's are written.
        EXPECT_FALSE(std::filesystem::exists(run.user + "/Config.lcfg")) << run.user_file("Config.lcfg");
    }
}

// The other files of the player's that the game reads at start: a profile cut short
// and a local table that holds no table go aside whole, the shipped ones stand in
// their place, and the log says so once for each.
TEST(PlayerFiles, ADamagedProfileAndTableGoAsideAtStart) {
    ProgramDriver run("damaged-profile", PlayerFilesShots);
    const std::string cut_profile = "game-profile\n{\ntournament_owner_alias:s=\"Ann\"\naudio-settings\n{\nvolume:n=0.2";
    const std::string no_table = "<?xml version=\"1.0\" ?>\n<tournament id=\"0\"/>\n";
    run.temp.write("xdg/vantas_pc/GameSettings/game-profile.lcfg", cut_profile);
    run.temp.write("xdg/vantas_pc/tournaments/local_tournament.xml", no_table);
    focus(run);
    run.wait_for_stage("MainMenuStage");
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string bin = VANTAS_CONTENT_BIN;
    EXPECT_EQ(cut_profile, run.user_file("GameSettings/game-profile.lcfg.damaged"));
    EXPECT_EQ(TempDir::read(bin + "/GameSettings/game-profile.lcfg"), run.user_file("GameSettings/game-profile.lcfg"));
    EXPECT_EQ(no_table, run.user_file("tournaments/local_tournament.xml.damaged"));
    EXPECT_EQ(TempDir::read(bin + "/tournaments/local_tournament.xml"), run.user_file("tournaments/local_tournament.xml"));
    const std::string log = run.log();
    for (const char *file : {"GameSettings/game-profile.lcfg", "tournaments/local_tournament.xml"})
        EXPECT_EQ(1u, count_of(log, "\"" + run.user + "/" + file + "\" is damaged (")) << file << " in\n" << log;
}

// Tables whose records are mostly empty: each is read, what is left out counted in
// one line that names the table, and the game starts with the records that remain.
TEST(PlayerFiles, EmptyRecordsOfATableAreCountedInOneLine) {
    ProgramDriver run("empty-records", PlayerFilesShots);
    const struct {
        const char *file;
        const char *head;
        const char *record; // the one whole record
        int empty;
    } tables[] = {
        {"tournaments/local_tournament.xml", "<tournament id=\"0\" title=\"\">\n<HOF local=\"true\">\n",
         "<record player=\"Ann\" score=\"7500\"/>\n", 20000},
        {"tournaments/tournament7.xml", "<tournament id=\"7\" title=\"Seven\">\n<HOF local=\"false\">\n",
         "<record player=\"Theo\" score=\"310500\"/>\n", 5000},
    };
    for (const auto &t : tables) {
        std::string text = std::string("<?xml version=\"1.0\" ?>\n") + t.head + t.record;
        for (int i = 0; i < t.empty; ++i)
            text += "<record/>\n";
        run.temp.write(std::string("xdg/vantas_pc/") + t.file, text + "</HOF>\n</tournament>\n");
    }
    focus(run);
    run.wait_for_stage("MainMenuStage");
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string log = run.log();
    for (const auto &t : tables) {
        SCOPED_TRACE(t.file);
        const std::string line = "\"" + run.user + "/" + t.file + "\": " + std::to_string(t.empty) +
                                 " of the table's " + std::to_string(t.empty + 1) +
                                 " records are left out (the first, record 2, has no player)\n";
        EXPECT_EQ(1u, count_of(log, line)) << log.substr(0, 4000);
        EXPECT_FALSE(std::filesystem::exists(run.user + "/" + t.file + ".damaged"));
    }
    EXPECT_EQ(2u, count_of(log, "left out")) << "one line a table";
}

// A folder in the place of a table or of the saved round goes aside whole, in one line,
// where the game meets it: the tables at start, the saved round when a game begins or
// when the round is stored (a folder made there during the round). The round left for
// the main menu is then stored.
TEST(PlayerFiles, AFolderInAFilesPlaceGoesAsideAndTheRoundIsStored) {
    const struct {
        const char *what;
        std::vector<std::pair<const char *, const char *>> at_start; // folder, what the game does instead
        const char *in_play; // null: none
    } cases[] = {
        {"found at start",
         {{"tournaments/local_tournament.xml", "an empty local table takes its place"},
          {"tournaments/tournament7.xml", "the tournament comes again with the next synchronization"},
          {"pause.lcfg", "a new game is dealt"}},
         nullptr},
        {"made during a round", {}, "the round is stored in its place"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run(std::string("folder-in-place-") + (c.in_play ? "in-play" : "at-start"), PlayerFilesShots);
        for (const auto &folder : c.at_start)
            run.temp.write(std::string("xdg/vantas_pc/") + folder.first + "/kept.txt", folder.first);
        focus(run);
        run.wait_for_stage("MainMenuStage");
        run.click("PUSH_BUTTON_PLAY");
        run.wait_for_stage("LevelPlayStage");
        run.wait_ticks(30);
        if (c.in_play)
            run.check("a folder made", [&run] { run.temp.write("xdg/vantas_pc/pause.lcfg/kept.txt", "pause.lcfg"); });
        run.click("PUSH_BUTTON_PAUSE_MENU");
        run.wait_ticks(3);
        run.click("PUSH_BUTTON_MAIN_MENU");
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.check("the round stored", [&run] {
            EXPECT_TRUE(std::filesystem::is_regular_file(run.user + "/pause.lcfg"));
            EXPECT_TRUE(ProgramDriver::shown("PUSH_BUTTON_RESUME")->is_active());
        });
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        std::string said;
        ASSERT_EQ(0, run.run_saying(&said));
        EXPECT_TRUE(run.steps_done()) << run.failure;
        std::vector<std::pair<const char *, const char *>> folders = c.at_start;
        if (c.in_play)
            folders.push_back({"pause.lcfg", c.in_play});
        const std::string log = run.log();
        for (const auto &folder : folders) {
            SCOPED_TRACE(folder.first);
            const std::string path = run.user + "/" + folder.first;
            const std::string line = "\"" + path + "\" is damaged (it is a folder): set aside as \"" + path +
                                     ".damaged\", " + folder.second + "\n";
            EXPECT_EQ(1u, count_of(log, line)) << log;
            EXPECT_EQ(1u, count_of(said, "vantas_pc: " + line)) << said;
            EXPECT_EQ(folder.first, TempDir::read(path + ".damaged/kept.txt")) << "kept whole";
        }
        EXPECT_EQ(std::string::npos, log.find("could not be written")) << log;
        if (!c.at_start.empty()) {
            EXPECT_EQ(TempDir::read(std::string(VANTAS_CONTENT_BIN) + "/tournaments/local_tournament.xml"),
                      run.user_file("tournaments/local_tournament.xml"));
        }
    }
}

// However the per-user file started (none, or a whole copy of an earlier version's
// settings with the service moved by hand), after the menus it holds the player's
// choices and what differs from the shipped settings, nothing else.
TEST(PlayerFiles, TheMenusStoreOnlyThePlayersChoices) {
    TempDir scratch("full-copy");
    std::string copy = full_copy_of_the_shipped_settings(scratch);
    const std::string port = "port:n = 8080";
    ASSERT_NE(std::string::npos, copy.find(port));
    copy.replace(copy.find(port), port.size(), "port:n = 9090");
    const struct {
        const char *what;
        const char *file; // null: none
    } cases[] = {{"fresh", nullptr}, {"earlier-copy", copy.c_str()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run(std::string("choices-") + c.what, PlayerFilesShots);
        if (c.file)
            run.temp.write("xdg/vantas_pc/Config.lcfg", c.file);
        const bool moved = c.file != nullptr;
        focus(run);
        run.wait_for_stage("MainMenuStage");
        run.check("the service", [moved] {
            EXPECT_EQ(moved ? 9090 : 8080, InternetSystem::Instance()->settings().port);
        });
        switch_confirm_in_the_options(run);
        auto only_the_players = [moved](const std::string &stored) {
            EXPECT_NE(std::string::npos, stored.find("confirm:b = false")) << stored;
            EXPECT_NE(std::string::npos, stored.find("fullscreen:b = false")) << stored;
            EXPECT_EQ(moved, stored.find("port:n = 9090") != std::string::npos) << stored;
            for (const char *shipped : {"log_enabled", "round_key", "max_fps", "host", "caption", "MouseWin32"})
                EXPECT_EQ(std::string::npos, stored.find(shipped)) << shipped << " in\n" << stored;
        };
        run.check("stored on leaving the options", [&run, only_the_players] {
            only_the_players(run.user_file("Config.lcfg"));
        });
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        only_the_players(run.user_file("Config.lcfg"));
    }
}

// Settings that the menus' rewrite would make larger than the game reads (40,000
// small blocks side by side, 470 KB, or 5,455 chains of blocks 62 deep, 1 MB: 1.6 MB
// and 132 MB once indented) go aside at start as the player wrote them. A choice then
// stored in the options is in the file the game writes, and the next start takes
// that file: nothing the game wrote is ever set aside.
TEST(PlayerFiles, WhatTheMenusStoreTheNextStartReads) {
    const std::string wide = settings_shapes::side_by_side(40000), chains = settings_shapes::chains(5455, 62);
    const struct {
        const char *what;
        const std::string &bytes;
    } cases[] = {{"wide", wide}, {"chains", chains}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run(std::string("rewritten-") + c.what, PlayerFilesShots);
        run.temp.write("xdg/vantas_pc/Config.lcfg", c.bytes);
        focus(run);
        run.wait_for_stage("MainMenuStage");
        switch_confirm_in_the_options(run);
        run.wait_ticks(3);
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string stored = run.user_file("Config.lcfg");
        EXPECT_NE(std::string::npos, stored.find("confirm:b = false")) << stored.substr(0, 300);
        // Compared whole, shown by size: the files are large.
        const std::string aside = run.user_file("Config.lcfg.damaged");
        EXPECT_TRUE(aside == c.bytes) << aside.size() << " bytes set aside, not the player's " << c.bytes.size();
        EXPECT_FALSE(std::filesystem::exists(run.user + "/Config.lcfg.damaged.1"));
        const std::string said = "Config.lcfg\" is damaged (rewritten as the menus store it, it would be larger "
                                 "than 1 MiB): set aside as";
        EXPECT_EQ(1u, count_of(run.log(), said)) << run.log();

        ProgramDriver next(std::string("rewritten-") + c.what + "-next", PlayerFilesShots);
        next.xdg = run.xdg;
        next.user = run.user;
        focus(next);
        next.wait_for_stage("MainMenuStage");
        next.check("the choice read", [] {
            auto *menu = static_cast<MainMenuStage *>(ProgramDriver::app()->current());
            EXPECT_FALSE(menu->asks_before_new_game());
        });
        next.key(SDL_SCANCODE_ESCAPE, "Escape");
        ASSERT_EQ(0, next.run());
        EXPECT_TRUE(next.steps_done()) << next.failure;
        EXPECT_EQ(std::string::npos, next.log().find("is damaged")) << next.log();
        EXPECT_EQ(stored, next.user_file("Config.lcfg"));
        EXPECT_FALSE(std::filesystem::exists(run.user + "/Config.lcfg.damaged.1"));
    }
}

// A player who chose nothing has nothing stored: a start that passes the main menu
// and is ended by SIGTERM writes no settings, and leaving the main menu while the
// per-user folder cannot be written tells the player of nothing.
TEST(PlayerFiles, NothingChosenNothingStored) {
    const struct {
        const char *what;
        bool folder_replaced;
    } cases[] = {{"ended at the main menu", false}, {"the main menu left, nothing writable", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run(std::string("nothing-chosen-") + (c.folder_replaced ? "unwritable" : "ended"),
                          PlayerFilesShots);
        focus(run);
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        if (c.folder_replaced) {
            run.check("a file in the folder's place", [&run] {
                std::filesystem::remove_all(run.user);
                run.temp.write("xdg/vantas_pc", "not a folder");
            });
            run.click("PUSH_BUTTON_HOF");
            run.wait_for_stage("HallOfFameStage");
            run.wait_ticks(3);
            run.check("nothing told", [] {
                const StringVisual *message = Messanger::instance()->message();
                EXPECT_FALSE(message && Messanger::instance()->scene()->contains(message)) << message->text();
            });
        }
        run.add("SIGTERM", [] { return raise(SIGTERM) == 0; });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        EXPECT_FALSE(std::filesystem::exists(run.user + "/Config.lcfg"));
        EXPECT_EQ(std::string::npos, run.log().find("setting could not be stored")) << run.log();
    }
}

TEST(PlayerFiles, AFolderDeletedDuringARoundIsMadeAgainAndTheRoundResumed) {
    ProgramDriver first("deleted-folder", PlayerFilesShots);
    const std::string xdg = first.xdg, user = first.user;
    auto round = std::make_shared<u32>(0);
    {
        ProgramDriver &run = first;
        focus(run);
        run.wait_for_stage("MainMenuStage");
        run.click("PUSH_BUTTON_PLAY");
        run.wait_for_stage("LevelPlayStage");
        run.wait_ticks(30);
        run.check("the folder deleted", [user, round] {
            auto *stage = static_cast<LevelPlayStage *>(ProgramDriver::app()->current());
            ASSERT_NE(nullptr, stage->game());
            *round = stage->game()->_round;
            std::filesystem::remove_all(user);
            ASSERT_FALSE(std::filesystem::exists(user));
        });
        run.click("PUSH_BUTTON_PAUSE_MENU");
        run.wait_ticks(3);
        run.click("PUSH_BUTTON_MAIN_MENU");
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.check("the round kept", [&run] {
            EXPECT_FALSE(run.user_file(SavedRound::FileName).empty());
            EXPECT_TRUE(ProgramDriver::shown("PUSH_BUTTON_RESUME")->is_active());
        });
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string log = run.log();
        EXPECT_NE(std::string::npos, log.find("\"" + user + "\" was missing: made again\n")) << log;
        EXPECT_EQ(std::string::npos, log.find("FAILED")) << log;
        EXPECT_EQ(std::string::npos, log.find(user + "\\")) << "paths with one separator:\n" << log;
        // The profile went back into it at exit too; of the settings the player
        // chose none, so there are none to write.
        EXPECT_FALSE(run.user_file("GameSettings/game-profile.lcfg").empty());
        EXPECT_FALSE(std::filesystem::exists(user + "/Config.lcfg"));
    }
    {
        ProgramDriver run("deleted-folder-resumed", PlayerFilesShots);
        run.xdg = xdg;
        run.user = user;
        focus(run);
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.click("PUSH_BUTTON_RESUME");
        run.wait_for_stage("LevelPlayStage");
        run.wait_ticks(3);
        run.shot("resumed-after-the-folder-was-deleted");
        run.check("the same round", [round] {
            auto *stage = static_cast<LevelPlayStage *>(ProgramDriver::app()->current());
            ASSERT_NE(nullptr, stage->game());
            EXPECT_EQ(*round, stage->game()->_round);
        });
        run.add("window closed", [] { return platform_inject_quit(); });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        EXPECT_NE(std::string::npos, run.log().find("SavedRound      > round " + std::to_string(*round) + " resumed\n"))
            << run.log();
    }
}

// A per-user folder that cannot be made again (a file stands in its place) while
// the player is at a round, the options or the name dialog of a result: what could
// not be stored is told over the next screen, and nothing stored before is lost.
TEST(PlayerFiles, WhatCannotBeStoredIsShownToThePlayer) {
    auto folder_replaced = [](ProgramDriver &run) {
        run.check("a file in the folder's place", [&run] {
            std::filesystem::remove_all(run.user);
            run.temp.write("xdg/vantas_pc", "not a folder");
        });
    };
    const struct {
        const char *what;
        const char *message;
        const char *stage; // where the player is told
        std::function<void(ProgramDriver &)> steps;
    } cases[] = {
        {"round", "The round could not be stored", "MainMenuStage",
         [folder_replaced](ProgramDriver &run) {
             run.click("PUSH_BUTTON_PLAY");
             run.wait_for_stage("LevelPlayStage");
             run.wait_ticks(30);
             folder_replaced(run);
             run.click("PUSH_BUTTON_PAUSE_MENU");
             run.wait_ticks(3);
             run.click("PUSH_BUTTON_MAIN_MENU");
         }},
        {"settings", "The settings could not be stored", "MainMenuStage",
         [folder_replaced](ProgramDriver &run) {
             run.click("PUSH_BUTTON_OPTIONS");
             run.wait_for_stage("OptionsStage");
             run.wait_ticks(3);
             folder_replaced(run);
             run.click("CHECK_BOX_SHOW_CONFIRM");
             run.key(SDL_SCANCODE_ESCAPE, "Escape");
         }},
        {"result", "The result could not be stored", "HallOfFameStage",
         [folder_replaced](ProgramDriver &run) { a_place_in_the_local_table(run, folder_replaced); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run(std::string("unwritable-folder-") + c.what, PlayerFilesShots);
        focus(run);
        run.wait_for_stage("MainMenuStage");
        c.steps(run);
        run.wait_for_stage(c.stage);
        // Through the middle of its fade the warning is drawn opaque.
        run.add("the warning opaque", [] {
            Messanger *panel = Messanger::instance();
            return panel->message_effect() && panel->message() && (panel->message()->color() >> 24) == 0xFF;
        });
        run.shot(std::string("not-stored-") + c.what);
        const std::string message = c.message;
        const bool round = std::string(c.what) == "round";
        // What the warning's band covers while it shows, after it has gone, and with the
        // panel taken out by hand.
        auto band = std::make_shared<Box>();
        auto shown = std::make_shared<std::vector<uint32_t>>();
        auto gone = std::make_shared<std::vector<uint32_t>>();
        run.check("the warning shown", [message, round, band, shown] {
            Messanger *panel = Messanger::instance();
            ASSERT_NE(nullptr, panel->message());
            EXPECT_EQ(message, panel->message()->text());
            EXPECT_TRUE(panel->scene()->contains(panel->panel()));
            if (round) {
                EXPECT_FALSE(ProgramDriver::shown("PUSH_BUTTON_RESUME")->is_active()) << "no round to resume";
            }
            // Neither the text nor its backdrop lies across a button.
            const Box text = centred_box(panel->message());
            *band = picture_box(panel->panel());
            EXPECT_TRUE(band->left <= text.left && text.right <= band->right && band->top <= text.top &&
                        text.bottom <= band->bottom)
                << "the text runs off its backdrop";
            Scene2D *gui = GuiScene::Instance()->scene();
            int buttons = 0;
            for (u32 i = 0; i < gui->count(); ++i) {
                auto *button = dynamic_cast<PushButton *>(static_cast<ScreenItem *>(gui->node(i)));
                float l, t, r, b;
                if (!button || !button->is_visible() || !ProgramDriver::bounds_of(button->id().text(), &l, &t, &r, &b))
                    continue;
                ++buttons;
                EXPECT_FALSE(Box({l, t, r, b}).overlaps(*band)) << "the warning lies across " << button->id().text();
            }
            EXPECT_GT(buttons, 0);
            *shown = frame_in(*band);
        });
        run.add("the warning's fade over", [] { return Messanger::instance()->message_effect() == nullptr; });
        run.wait_ticks(3);
        run.shot(std::string("not-stored-") + c.what + "-gone");
        run.check("nothing of it left", [band, shown, gone] {
            Messanger *panel = Messanger::instance();
            EXPECT_FALSE(panel->scene()->contains(panel->message()));
            EXPECT_FALSE(panel->scene()->contains(panel->panel()));
            *gone = frame_in(*band);
            // A backdrop changes most of its band, a bare line of text a small part.
            EXPECT_GT(share_changed(*shown, *gone), 0.6) << "no backdrop behind the text";
            panel->hide();
        });
        run.wait_ticks(3);
        run.check("the screen as without the warning", [band, gone] {
            EXPECT_EQ(0.0, share_changed(*gone, frame_in(*band))) << "a ghost of the warning stays";
        });
        run.add("window closed", [] { return platform_inject_quit(); });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string log = run.log();
        EXPECT_NE(std::string::npos, log.find("Messanger       > shown: " + message + "\n")) << log;
        EXPECT_EQ("not a folder", TempDir::read(run.user)) << "nothing stored is lost";
    }
}

// A disk that fills while the game runs: what it cannot store there (the round left
// for the main menu, a result in the local table, and the profile at exit) is told to
// the player as ever, and the log names each file with the system's reason, "No space
// left on device", as it does for every other failed store. The per-user folder is on
// a small file system of the test's own, filled by another file.
TEST(PlayerFiles, WhatAFullDiskCannotStoreIsLoggedWithItsReason) {
    auto fill = [](const std::string &filler) {
        return [filler](ProgramDriver &run) { fill_the_disk(run, filler); };
    };
    const struct {
        const char *what;
        const char *file;    // in the per-user folder
        const char *message; // shown to the player
        const char *stage;   // where the player is told
        std::function<void(ProgramDriver &, const std::function<void(ProgramDriver &)> &)> steps;
    } cases[] = {
        {"round", "pause.lcfg", "The round could not be stored", "MainMenuStage",
         [](ProgramDriver &run, const std::function<void(ProgramDriver &)> &filled) {
             run.click("PUSH_BUTTON_PLAY");
             run.wait_for_stage("LevelPlayStage");
             run.wait_ticks(30);
             filled(run);
             run.click("PUSH_BUTTON_PAUSE_MENU");
             run.wait_ticks(3);
             run.click("PUSH_BUTTON_MAIN_MENU");
         }},
        {"result", "tournaments/local_tournament.xml", "The result could not be stored", "HallOfFameStage",
         [](ProgramDriver &run, const std::function<void(ProgramDriver &)> &filled) {
             a_place_in_the_local_table(run, filled);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SmallDisk disk;
        if (disk.root.empty())
            GTEST_SKIP() << disk.why;
        ProgramDriver run(std::string("full-disk-") + c.what, PlayerFilesShots);
        run.xdg = disk.root + "/xdg";
        run.user = run.xdg + "/" + app_id;
        ASSERT_TRUE(std::filesystem::create_directories(run.xdg));
        focus(run);
        run.wait_for_stage("MainMenuStage");
        c.steps(run, fill(disk.root + "/filler"));
        run.wait_for_stage(c.stage);
        run.wait_ticks(3);
        run.add("window closed", [] { return platform_inject_quit(); });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string log = run.log();
        EXPECT_NE(std::string::npos, log.find("Messanger       > shown: " + std::string(c.message) + "\n")) << log;
        for (const std::string &file : {std::string(c.file), std::string("GameSettings/game-profile.lcfg")}) {
            const std::string line = "[E] OutputDiskFile  > FAILED to write \"" + run.user + "/" + file +
                                     "\" (No space left on device), it stays as it was\n";
            EXPECT_EQ(1u, count_of(log, line)) << line << log;
        }
        EXPECT_EQ(std::string::npos, log.find("Input/output error")) << log;
    }
}

} // namespace
} // namespace program_test
