// The play stage in the real program, driven by injected keys and clicks only: a
// round is played, paused and left through the pause menu's Quit; the next start
// resumes the same round (cards, score, time), which is then finished and its
// result entered in the hall of fame under a typed name. A damaged saved round, or one
// whose references would make it larger than the game reads, goes aside for a new
// game, and closing the window or a SIGTERM during a round keeps it, as it keeps a
// finished game's result left open. Every game shows the table's best to beat, and a
// kept round is finished only for the table it was dealt for. The play screen
// mid-round, the pause menu, the name dialog and a resumed tournament round are saved
// as PNGs.
#include "LogCapture.h"
#include "ProgramDriver.h"
#include "SettingsShapes.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/Game/LevelPlayStage.h"
#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/ScrambledFile.h"
#include "Driver/Audio/AudioDevice.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Engine/Gui/gui_EditBoxBase.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Scene/NumberVisual.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace program_test {
namespace {

const std::string PlayShots = std::string(VANTAS_SHOTS_DIR) + "/play";

LevelPlayStage *play_stage() {
    MultiStageApp *app = ProgramDriver::app();
    if (!app || app->current_id() != stage_id("LevelPlayStage"))
        return nullptr;
    return static_cast<LevelPlayStage *>(app->current());
}
Vantas *game() {
    LevelPlayStage *stage = play_stage();
    return stage ? stage->game() : nullptr;
}

// What a round is made of, as the player sees it.
struct RoundState {
    std::vector<int> layout, stock, open;
    int score = -1, goal = -1, run = -1, longest = -1;
    u32 round = 0;
    u32 elapsed = 0, duration = 0;
    static RoundState of(const Vantas &g) {
        RoundState s;
        for (u32 i = 0; i < g._layout->node_count(); ++i) {
            const CardVisual *c = g._layout->card_at(i);
            s.layout.push_back(c ? int(c->get_value()) : -1);
        }
        for (u32 i = 0; i < g._lists[0]->count(); ++i)
            s.stock.push_back(int(g._lists[0]->card(i)->get_value()));
        for (u32 i = 0; i < g._lists[1]->count(); ++i)
            s.open.push_back(int(g._lists[1]->card(i)->get_value()));
        s.score = g._score_visual->get_value();
        s.goal = g.next_level_visual->get_value();
        s.run = g.curr_run_visual->get_value();
        s.longest = g.long_run_visual->get_value();
        s.round = g._round;
        s.elapsed = g._timer.elapsed();
        s.duration = g._timer.duration();
        return s;
    }
    // The same round as kept: a clock that ran out stands at the round's length.
    void expect_kept_as(const RoundState &kept) const {
        EXPECT_EQ(kept.layout, layout);
        EXPECT_EQ(kept.stock, stock);
        EXPECT_EQ(kept.open, open);
        EXPECT_EQ(kept.score, score);
        EXPECT_EQ(kept.goal, goal);
        EXPECT_EQ(kept.run, run);
        EXPECT_EQ(kept.longest, longest);
        EXPECT_EQ(kept.round, round);
        EXPECT_EQ(std::min(kept.elapsed, kept.duration), elapsed);
        EXPECT_EQ(kept.duration, duration);
    }
};

// A tournament's file as the service sends it, with an empty table.
void write_tournament(const ProgramDriver &run, u32 id, const char *title) {
    const std::string folder = run.user + "/tournaments";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/tournament" + std::to_string(id) + ".xml")
        << ("<?xml version=\"1.0\" ?>\n<tournament start=\"0\" id=\"" + std::to_string(id) +
            "\" end=\"30\" duration=\"30\" seed=\"0\" synch_date=\"1748736000\" title=\"" + title +
            "\" desc=\"\">\n    <HOF local=\"false\"/>\n</tournament>\n");
}

// From the main menu: Tournaments, and a left click on the row of `title` in the list.
void choose_a_tournament(ProgramDriver &run, const std::string &title) {
    run.click("PUSH_BUTTON_TOURNAMENT");
    run.wait_for_stage("TournamentStage");
    run.wait_ticks(3);
    run.add("choose " + title, [title] {
        auto *list = shown_as<ListBox>("LIST_BOX_1");
        if (!list || list->visible_rows() == 0)
            return false;
        for (u32 row = 0; row < list->row_count(); ++row) {
            if (title != list->text(row, 0).text())
                continue;
            const float fy = (float(i32(row) - list->first()) + 0.5f) / float(list->visible_rows());
            int x = 0, y = 0;
            if (ProgramDriver::centre_of("LIST_BOX_1", &x, &y, 0.3f, fy))
                ProgramDriver::click_at(x, y);
            return true;
        }
        ADD_FAILURE() << title << " is not listed";
        return true;
    });
    run.wait_ticks(2);
    run.check(title + " chosen", [title] {
        auto *list = shown_as<ListBox>("LIST_BOX_1");
        ASSERT_NE(nullptr, list);
        ASSERT_GE(list->selected(), 0);
        EXPECT_EQ(title, list->text(u32(list->selected()), 0).text());
    });
}

// From the main menu into a new game, for `tournament` when one is named.
void start_a_game(ProgramDriver &run, const std::string &tournament = "") {
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
    if (!tournament.empty())
        choose_a_tournament(run, tournament);
    run.click("PUSH_BUTTON_PLAY");
    run.wait_for_stage("LevelPlayStage");
}

// Steps that wait for the round to run, its message gone.
void round_runs(ProgramDriver &run) {
    run.add("the round runs", [] {
        Vantas *g = game();
        return g && g->_round_running && g->_timer.elapsed() > 3500;
    });
}

// Steps that wait for a round of play to stand still (its message gone), then
// plays free cards that fit by clicking them, drawing from the stock when none
// does, until the score has grown.
void play_until_scored(ProgramDriver &run) {
    round_runs(run);
    auto clicks = std::make_shared<int>(0);
    run.add("cards played", [clicks] {
        Vantas *g = game();
        if (!g)
            return false;
        if (g->_score_visual->get_value() > 0 && g->flying_count() == 0)
            return true;
        if (g->flying_count() || ++*clicks % 8 != 0)
            return false; // a move at a time, each after the last has landed
        for (CardVisual *card : g->_layout->free_cards()) {
            if (g->fits(card)) {
                ProgramDriver::click_at(int(card->get_x()), int(card->get_y()));
                return false;
            }
        }
        const CardList *stock = g->_lists[0];
        if (stock->count()) {
            const CardVisual *top = stock->card(stock->count() - 1);
            ProgramDriver::click_at(int(top->get_x()), int(top->get_y()));
        }
        return false;
    });
}

// The round's time runs out (the clock set on, to spare a test the three minutes):
// with cards left on the stock the game is over.
void time_nearly_up(ProgramDriver &run) {
    run.add("time nearly up", [] {
        Vantas *g = game();
        if (!g || !g->_round_running)
            return false;
        g->_timer.set_elapsed(g->_timer.duration() - 300);
        return true;
    });
}

// The player's profile with the alias the service gave the player.
void write_profile(const ProgramDriver &run, const char *alias) {
    run.temp.write("xdg/" + std::string(app_id) + "/GameSettings/game-profile.lcfg",
                   std::string("game-profile\n{\ntournament_owner_alias:s=\"") + alias +
                       "\"\nproduct:s=\"vantas_pc\"\naudio-settings\n{\nvolume:n=0.5\nmusic:b=true\n"
                       "effects:b=true\n}\ngame-settings\n{\ntournament:n=0\nboss_key:n=0\n}\n}\n");
}

bool no_error_lines(const std::string &log, const char *allowed = nullptr) {
    std::istringstream lines(log);
    bool clean = true;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 3, "[E]") == 0 && !(allowed && line.find(allowed) != std::string::npos)) {
            ADD_FAILURE() << line;
            clean = false;
        }
    }
    return clean;
}

// The shipped "Config.lcfg" with debug_enabled on, in the run's per-user folder.
bool enable_debugging(const ProgramDriver &run) {
    std::string config = TempDir::read(std::string(VANTAS_CONTENT_BIN) + "/Config.lcfg");
    const std::string off = "debug_enabled:b = false";
    if (config.find(off) == std::string::npos)
        return false;
    config.replace(config.find(off), off.size(), "debug_enabled:b = true");
    run.temp.write("xdg/" + std::string(app_id) + "/Config.lcfg", config);
    return true;
}

TEST(Play, ARoundIsPausedQuitResumedFinishedAndRecordedByKeysAndClicks) {
    auto kept = std::make_shared<RoundState>();
    // The first run's folders (the per-user folder among them) serve the second.
    ProgramDriver first("play", PlayShots);
    const std::string xdg = first.xdg, user = first.user;
    {
        ProgramDriver &run = first;
        start_a_game(run);
        play_until_scored(run);
        run.wait_ticks(3);
        run.shot("01-play-mid-round");
        // Without debug_enabled the code word is only letters.
        run.add("code word typed", [] { return platform_inject_text(ProgramDriver::window(), "skip"); });
        run.wait_ticks(5);
        run.check("the round goes on", [] {
            LevelPlayStage *stage = play_stage();
            ASSERT_NE(nullptr, stage);
            EXPECT_STREQ("skip", stage->typed());
            EXPECT_FALSE(stage->game()->round_skipped);
        });
        run.click("CHECK_BOX_MUTE");
        run.check("muted", [] {
            EXPECT_EQ(0.0f, AudioPlayer::Instance()->volume());
            if (AudioSource *music = OggPlayer::Instance()->source()) {
                EXPECT_EQ(0.0f, music->gain());
            }
        });
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        run.wait_ticks(3);
        run.check("paused with the pause menu", [kept] {
            LevelPlayStage *stage = play_stage();
            ASSERT_NE(nullptr, stage);
            EXPECT_TRUE(stage->is_paused());
            EXPECT_TRUE(stage->pause_menu().is_visible());
            EXPECT_FALSE(stage->in_game_menu().is_active());
            *kept = RoundState::of(*stage->game());
            EXPECT_GT(kept->score, 0);
        });
        run.click("SLIDER_VOLUME", 0.75f);
        run.check("the volume kept, nothing heard while muted", [] {
            EXPECT_NEAR(GameProfile::instance()->data.audio_settings.volume, 0.75f, 0.06f);
            EXPECT_EQ(0.0f, AudioPlayer::Instance()->volume());
        });
        run.shot("02-pause-menu");
        // Losing the window's activation while paused keeps the pause menu. Both in
        // one step: an inactive program runs no steps until it is active again.
        run.add("deactivated and activated again", [] {
            return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_LOST) &&
                   platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED);
        });
        run.wait_ticks(2);
        run.check("still paused", [kept] {
            LevelPlayStage *stage = play_stage();
            ASSERT_NE(nullptr, stage);
            EXPECT_TRUE(stage->is_paused());
            EXPECT_TRUE(stage->pause_menu().is_visible());
            EXPECT_EQ(kept->elapsed, stage->game()->_timer.elapsed()) << "the round's time stood still";
        });
        run.click("PUSH_BUTTON_QUIT");
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string saved = run.user_file(SavedRound::FileName);
        ASSERT_FALSE(saved.empty()) << "Quit keeps the round";
        EXPECT_EQ(std::string::npos, saved.find("card_layout")) << "kept scrambled";
        EXPECT_NE(std::string::npos, run.user_file("GameSettings/game-profile.lcfg").find("volume:n=0.7"));
        no_error_lines(run.log());
    }
    {
        ProgramDriver run("play-resume", PlayShots);
        run.xdg = xdg;
        run.user = user;
        // A player who turned debugging on: the code word ends a round.
        ASSERT_TRUE(enable_debugging(first));
        run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.check("resume offered", [] {
            ScreenItem *resume = ProgramDriver::shown("PUSH_BUTTON_RESUME");
            ASSERT_NE(nullptr, resume);
            EXPECT_TRUE(resume->is_active());
        });
        run.click("PUSH_BUTTON_RESUME");
        run.wait_for_stage("LevelPlayStage");
        run.check("the same round", [kept, user] {
            Vantas *g = game();
            ASSERT_NE(nullptr, g);
            const RoundState now = RoundState::of(*g);
            EXPECT_EQ(kept->layout, now.layout);
            EXPECT_EQ(kept->stock, now.stock);
            EXPECT_EQ(kept->open, now.open);
            EXPECT_EQ(kept->score, now.score);
            EXPECT_EQ(kept->round, now.round);
            EXPECT_NEAR(double(kept->elapsed), double(now.elapsed), 250.0);
            EXPECT_TRUE(TempDir::read(user + "/" + SavedRound::FileName).empty()) << "resumed once";
        });
        run.wait_ticks(40);
        run.shot("03-resumed");
        run.add("code word typed", [] { return platform_inject_text(ProgramDriver::window(), "skip"); });
        run.add("the next round", [kept] {
            Vantas *g = game();
            return g && g->_round == kept->round + 1 && g->_round_running;
        });
        time_nearly_up(run);
        auto final_score = std::make_shared<int>(0);
        run.add("name asked", [final_score] {
            LevelPlayStage *stage = play_stage();
            if (!stage || !stage->record_dialog().is_visible())
                return false;
            *final_score = int(stage->record().score);
            return true;
        });
        run.wait_ticks(3);
        run.add("a digit first is erased", [] { return platform_inject_text(ProgramDriver::window(), "7"); });
        run.wait_ticks(2);
        run.check("no name of a digit", [] {
            auto *box = static_cast<EditBoxBase *>(ProgramDriver::shown("EDIT_BOX_PLAYER_NAME"));
            ASSERT_NE(nullptr, box);
            EXPECT_STREQ("", box->text());
        });
        run.add("name typed", [] { return platform_inject_text(ProgramDriver::window(), "Ada 7"); });
        run.wait_ticks(3);
        run.shot("04-name-dialog");
        // The box draws in front of the dialog's panels: its text shows in its colour.
        run.check("the name seen in its box", [] {
            auto *box = static_cast<WinEditBox *>(ProgramDriver::shown("EDIT_BOX_PLAYER_NAME"));
            ASSERT_NE(nullptr, box);
            EXPECT_STREQ("Ada 7", box->text());
            EXPECT_GT(ProgramDriver::pixels_like("EDIT_BOX_PLAYER_NAME", box->text_colour()), 40);
        });
        run.key(SDL_SCANCODE_RETURN, "Enter");
        run.wait_for_stage("HallOfFameStage");
        run.wait_ticks(5);
        run.shot("05-hall-of-fame");
        run.add("window closed", [] { return platform_inject_quit(); });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string table = run.user_file("tournaments/local_tournament.xml");
        const size_t named = table.find("player=\"Ada 7\"");
        EXPECT_NE(std::string::npos, named) << table;
        EXPECT_EQ(std::string::npos, table.find("player=", named + 1)) << "recorded once: " << table;
        EXPECT_GT(*final_score, kept->score) << "the skipped round's bonuses counted";
        EXPECT_NE(std::string::npos, table.find("score=\"" + std::to_string(*final_score))) << table;
        EXPECT_TRUE(run.user_file(SavedRound::FileName).empty()) << "a finished game is not kept";
        no_error_lines(run.log());
    }
}

// A saved round the game cannot read (noise, or a real one cut in half) goes aside
// whole when Resume takes it up, numbered as the player's other damaged files, with
// one line in the log and on the error output, and a new game is dealt; the window
// closed or the terminal's SIGTERM during a round keeps that round as the pause
// menu's Quit does.
TEST(Play, ADamagedRoundGoesAsideForANewGameAndEveryWayOutKeepsTheRound) {
    ProgramDriver first("play-damaged", PlayShots);
    const std::string xdg = first.xdg, user = first.user;
    const std::string pause = user + "/" + SavedRound::FileName;
    const std::string noise("\x13\x7f not a round {{ ", 16);
    const struct {
        const char *way_out;
        std::function<bool()> leave;
        const char *aside;
    } runs[] = {
        {"window closed", [] { return platform_inject_quit(); }, ".damaged"},
        {"SIGTERM", [] { return raise(SIGTERM) == 0; }, ".damaged.1"},
    };
    std::vector<std::pair<std::string, std::string>> set_aside; // each aside's name and bytes
    for (size_t i = 0; i < sizeof(runs) / sizeof(runs[0]); ++i) {
        SCOPED_TRACE(runs[i].way_out);
        ProgramDriver second("play-damaged-again", PlayShots);
        second.xdg = xdg;
        second.user = user;
        ProgramDriver &run = i == 0 ? first : second;
        // Noise first; then the round the first run kept, cut in half.
        const std::string kept = TempDir::read(pause);
        const std::string damaged = i == 0 ? noise : kept.substr(0, kept.size() / 2);
        ASSERT_FALSE(damaged.empty());
        std::filesystem::create_directories(user);
        std::ofstream(pause, std::ios::binary | std::ios::trunc) << damaged;
        set_aside.push_back({pause + runs[i].aside, damaged});
        run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.check("resume offered", [] {
            ScreenItem *resume = ProgramDriver::shown("PUSH_BUTTON_RESUME");
            ASSERT_NE(nullptr, resume);
            EXPECT_TRUE(resume->is_active());
        });
        run.click("PUSH_BUTTON_RESUME");
        run.wait_for_stage("LevelPlayStage");
        run.check("a new game, the damaged round aside", [pause, set_aside] {
            Vantas *g = game();
            ASSERT_NE(nullptr, g);
            EXPECT_TRUE(g->_round_running);
            EXPECT_EQ(1u, g->_round);
            EXPECT_EQ(0, g->_score_visual->get_value()) << "a new game";
            EXPECT_FALSE(std::ifstream(pause).good());
            for (const auto &aside : set_aside)
                EXPECT_EQ(aside.second, TempDir::read(aside.first)) << aside.first << " kept whole";
        });
        run.wait_ticks(20);
        run.add(runs[i].way_out, runs[i].leave);
        std::string said;
        ASSERT_EQ(0, run.run_saying(&said));
        EXPECT_TRUE(run.steps_done()) << run.failure;
        EXPECT_FALSE(run.user_file(SavedRound::FileName).empty()) << "the round is kept";
        const std::string line = "\"" + pause + "\" is damaged (";
        const std::string aside = "set aside as \"" + pause + runs[i].aside + "\", a new game is dealt\n";
        const std::string log = run.log();
        EXPECT_EQ(1u, count_of(log, line)) << log;
        EXPECT_NE(std::string::npos, log.find(aside)) << log;
        EXPECT_EQ(1u, count_of(said, "vantas_pc: " + line)) << said;
        EXPECT_NE(std::string::npos, said.find(aside)) << said;
        no_error_lines(log);
    }
}

// A saved round larger than the heap (sparse, so cheap to make) is measured before
// it is read: Resume sets it aside whole, with the reason, and deals a new game.
TEST(Play, ARoundLargerThanTheHeapGoesAsideUnread) {
    ProgramDriver run("play-huge-round", PlayShots);
    const std::string pause = run.user + "/" + SavedRound::FileName;
    const uintmax_t size = 300000000;
    std::filesystem::create_directories(run.user);
    std::ofstream(pause, std::ios::binary) << "not scrambled";
    std::filesystem::resize_file(pause, size);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
    run.click("PUSH_BUTTON_RESUME");
    run.wait_for_stage("LevelPlayStage");
    run.check("a new game, the round aside", [pause, size] {
        Vantas *g = game();
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(1u, g->_round);
        EXPECT_EQ(0, g->_score_visual->get_value()) << "a new game";
        std::error_code error;
        EXPECT_EQ(size, std::filesystem::file_size(pause + ".damaged", error)) << "kept whole";
    });
    run.add("window closed", [] { return platform_inject_quit(); });
    std::string said;
    ASSERT_EQ(0, run.run_saying(&said));
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string line = "\"" + pause + "\" is damaged (it is larger than 1 MiB): set aside as \"" + pause +
                             ".damaged\", a new game is dealt\n";
    EXPECT_EQ(1u, count_of(run.log(), line)) << run.log();
    EXPECT_EQ(1u, count_of(said, "vantas_pc: " + line)) << said;
}

// `text` scrambled or unscrambled with the shipped settings' round key, as the game
// keeps and reads its round.
std::string with_round_key(std::string text, bool scramble) {
    DataTree tree;
    DataParser parser;
    const std::string config = std::string(VANTAS_CONTENT_BIN) + "/Config.lcfg";
    const DataNode *app = parser.parse(config.c_str(), &tree) ? tree.get_node_by_path("/config/app") : nullptr;
    const DataAttribute *a = app ? app->find_attribute("round_key") : nullptr;
    const std::string key = a && a->is_string() ? static_cast<const char *>(*a) : "";
    EXPECT_FALSE(key.empty()) << "the shipped settings hold the round key";
    ByteScrambler scrambler(reinterpret_cast<const u8 *>(key.data()), u32(key.size()));
    u8 *bytes = reinterpret_cast<u8 *>(&text[0]);
    if (scramble)
        scrambler.scramble(bytes, u32(text.size()));
    else
        scrambler.descramble(bytes, u32(text.size()));
    return text;
}

// From a round through the pause menu to the main menu, which keeps the round.
void back_to_the_main_menu(ProgramDriver &run) {
    run.click("PUSH_BUTTON_PAUSE_MENU");
    run.wait_ticks(3);
    run.click("PUSH_BUTTON_MAIN_MENU");
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
}

// A saved round is bounded by what it becomes as it is read. One define of 255
// characters and 32,748 references to it (128 KiB that would come to 8 MB), or a kept
// round that names a file to include, goes aside when Resume takes it up, with the
// reason the player's other files give: a new game is dealt and no box is shown. A
// kept round with 20,000 defines and 18,000 evaluations beside it, its level one of
// them, is resumed. Each case from the main menu of one run.
TEST(Play, ARoundIsBoundedByWhatItsReferencesMakeOfIt) {
    ProgramDriver run("play-growing-round", PlayShots);
    const std::string pause = run.user + "/" + SavedRound::FileName;
    MessageBoxRecorder boxes;
    const std::string grows = settings_shapes::references(settings_shapes::blocks_define(), 32748);
    const std::string evaluations = settings_shapes::evaluations(20000, 18000, 2);
    const struct {
        const char *what;
        std::function<std::string(const std::string &kept)> text;
        const char *why; // why it is set aside; null when it is resumed
    } cases[] = {
        {"32,748 references", [&grows](const std::string &) { return grows; },
         "its references replaced by what they stand for, it would be larger than 1 MiB"},
        {"an include", [](const std::string &kept) { return "#include \"Config.lcfg\"\n" + kept; },
         "it names another file to include, which a player's file may not"},
        {"20,000 defines and 18,000 evaluations",
         [&evaluations](std::string kept) {
             const size_t level = kept.find("level:n");
             if (level == std::string::npos)
                 return std::string();
             kept.replace(level, kept.find('\n', level) - level, "level:n = $(eval d0 + d1 + d2)");
             return evaluations + kept;
         },
         nullptr},
    };
    start_a_game(run);
    round_runs(run);
    back_to_the_main_menu(run);
    auto kept = std::make_shared<std::string>();
    run.check("the round kept", [pause, kept] {
        *kept = with_round_key(TempDir::read(pause), false);
        EXPECT_NE(std::string::npos, kept->find("card_layout")) << *kept;
    });
    std::vector<std::string> lines; // what the log and the error output must say once each
    for (const auto &c : cases) {
        std::string aside;
        if (c.why) {
            aside = pause + ".damaged" + (lines.empty() ? "" : "." + std::to_string(lines.size()));
            lines.push_back("\"" + pause + "\" is damaged (" + c.why + "): set aside as \"" + aside +
                            "\", a new game is dealt\n");
        }
        auto text = std::make_shared<std::string>();
        const std::function<std::string(const std::string &)> &make = c.text;
        run.check(std::string(c.what) + ": kept as the round", [pause, kept, text, make] {
            *text = make(*kept);
            ASSERT_FALSE(text->empty());
            ASSERT_LE(text->size(), size_t(1) << 20);
            std::ofstream(pause, std::ios::binary | std::ios::trunc) << with_round_key(*text, true);
        });
        run.click("PUSH_BUTTON_RESUME");
        run.wait_for_stage("LevelPlayStage");
        const std::string what = c.what;
        const bool taken = !c.why;
        run.check(what + ": resumed, or a new game", [what, taken, text, aside] {
            Vantas *g = game();
            ASSERT_NE(nullptr, g) << what;
            EXPECT_TRUE(g->_round_running) << what;
            EXPECT_EQ(taken ? 3u : 1u, g->_round) << what;
            if (!taken) {
                EXPECT_EQ(0, g->_score_visual->get_value()) << what << ": a new game";
                EXPECT_TRUE(with_round_key(*text, true) == TempDir::read(aside))
                    << what << ": " << aside << " kept whole";
            }
        });
        back_to_the_main_menu(run);
    }
    run.add("window closed", [] { return platform_inject_quit(); });
    std::string said;
    ASSERT_EQ(0, run.run_saying(&said));
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string log = run.log();
    for (const std::string &line : lines) {
        EXPECT_EQ(1u, count_of(log, line)) << log;
        EXPECT_EQ(1u, count_of(said, "vantas_pc: " + line)) << said;
    }
    EXPECT_NE(std::string::npos, log.find("SavedRound      > round 3 resumed\n")) << log;
    EXPECT_EQ(0u, boxes.boxes.size()) << boxes.boxes[0].text;
}

// Played for an online tournament with debugging on: the code word ends nothing, a
// window that loses activation stops the round's time until it is active again, and
// the result goes into the tournament's table under the player's alias.
TEST(Play, ATournamentRoundIgnoresTheCodeWordAndIsRecordedUnderTheAlias) {
    ProgramDriver run("play-tournament", PlayShots);
    ASSERT_TRUE(enable_debugging(run));
    write_tournament(run, 3, "Spring Cup");
    write_profile(run, "quorra");
    start_a_game(run, "Spring Cup");
    play_until_scored(run);
    run.add("code word typed", [] { return platform_inject_text(ProgramDriver::window(), "skip"); });
    run.wait_ticks(5);
    run.check("the round goes on", [] {
        LevelPlayStage *stage = play_stage();
        ASSERT_NE(nullptr, stage);
        EXPECT_EQ(3u, GameProfile::instance()->data.game_settings.tournament);
        EXPECT_STREQ("skip", stage->typed());
        EXPECT_EQ(nullptr, stage->active_code_word());
        EXPECT_FALSE(stage->game()->round_skipped);
        EXPECT_EQ(1u, stage->game()->_round);
    });
    run.check("only Enter and a left click press a button", [] {
        LevelPlayStage *stage = play_stage();
        ASSERT_NE(nullptr, stage);
        GuiEvent ignored[] = {GuiEvent("PUSH_BUTTON_PAUSE_MENU", GuiEvent::DeviceMouse, 1),
                              GuiEvent("PUSH_BUTTON_PAUSE_MENU", GuiEvent::DeviceKeyboard, 'a'),
                              GuiEvent("PUSH_BUTTON_QUIT", GuiEvent::DeviceMouse, 2)};
        for (GuiEvent &e : ignored)
            stage->on_gui_event(e);
        EXPECT_FALSE(stage->pause_requested());
        EXPECT_FALSE(stage->pause_menu().is_visible());
        EXPECT_NE(nullptr, stage->game());
    });
    auto elapsed = std::make_shared<u32>(0);
    run.add("the window loses activation", [elapsed] {
        LevelPlayStage *stage = play_stage();
        if (stage)
            stage->on__deactivate();
        return true;
    });
    // The pause takes hold after the pass it was asked in.
    run.wait_ticks(2);
    run.add("time taken", [elapsed] {
        Vantas *g = game();
        *elapsed = g ? g->_timer.elapsed() : 0;
        return true;
    });
    run.wait_ticks(20);
    run.check("the time stands still, no pause menu", [elapsed] {
        LevelPlayStage *stage = play_stage();
        ASSERT_NE(nullptr, stage);
        EXPECT_EQ(*elapsed, stage->game()->_timer.elapsed());
        EXPECT_FALSE(stage->is_paused()) << "not a pause the player asked for";
        EXPECT_FALSE(stage->pause_menu().is_visible());
        stage->on__activate();
    });
    run.wait_ticks(20);
    run.check("the time runs again", [elapsed] {
        LevelPlayStage *stage = play_stage();
        ASSERT_NE(nullptr, stage);
        EXPECT_GT(stage->game()->_timer.elapsed(), *elapsed);
    });
    time_nearly_up(run);
    run.wait_for_stage("HallOfFameStage");
    run.wait_ticks(3);
    run.add("window closed", [] { return platform_inject_quit(); });
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string table = run.user_file("tournaments/tournament3.xml");
    EXPECT_NE(std::string::npos, table.find("player=\"quorra\"")) << table;
    EXPECT_NE(std::string::npos, table.find("synch=\"false\"")) << "waits to be sent: " << table;
    EXPECT_TRUE(run.user_file(SavedRound::FileName).empty()) << "a finished game is not kept";
    no_error_lines(run.log());
}

// Left through the pause menu for the main menu as the round's clock runs out, the
// round is kept and Resume takes it up as it was left: paused in the very tick the
// clock ran out (a step past its end), it resumes with its time used up, then ends
// as it would have: "Game Over" with "Timer is finished!" when the goal was missed,
// its bonuses and the next round when it was reached. Paused one tick later, at
// "Game Over" nothing is kept; during the bonuses the next round is. A next round
// is left and taken up once more.
TEST(Play, ARoundLeftAsItsClockRunsOutIsResumedAsItWasLeft) {
    enum Kept { SameRound, NextRound, Nothing };
    const struct {
        const char *what;
        int ticks; // the game's ticks after the one the clock ran out in, before the pause
        bool goal_reached;
        Kept kept;
    } cases[] = {
        {"paused in the tick the clock ran out, the goal missed", 0, false, SameRound},
        {"paused in the tick the clock ran out, the goal reached", 0, true, SameRound},
        {"paused at \"Game Over\"", 1, false, Nothing},
        {"paused as the bonuses of the goal reached come in", 1, true, NextRound},
    };
    auto clock_runs_out = [] {
        Vantas *g = game();
        if (g)
            g->_timer.set_elapsed(g->_timer.duration() - 1);
        return true;
    };
    // Once the pause holds the game (from the end of the tick after the one it was
    // asked in), the round as it stands.
    auto when_paused = [](ProgramDriver &run, std::function<void(const Vantas &)> take) {
        run.add("paused", [] {
            LevelPlayStage *stage = play_stage();
            return stage && stage->is_paused();
        });
        run.wait_ticks(1);
        run.check("the round as it stands", [take] {
            LevelPlayStage *stage = play_stage();
            ASSERT_TRUE(stage && stage->game());
            take(*stage->game());
        });
    };
    // Left through the pause menu for the main menu, then Resume.
    auto leave_and_resume = [](ProgramDriver &run) {
        run.click("PUSH_BUTTON_MAIN_MENU");
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.click("PUSH_BUTTON_RESUME");
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run("play-clock-out", PlayShots);
        auto kept = std::make_shared<RoundState>();
        start_a_game(run);
        play_until_scored(run);
        // The run closed by a draw and its points landed, so that nothing is under
        // way when the clock runs out.
        run.add("a card drawn", [] {
            Vantas *g = game();
            const CardList *stock = g ? g->_lists[0] : nullptr;
            EXPECT_TRUE(stock && stock->count());
            if (stock && stock->count()) {
                const CardVisual *top = stock->card(stock->count() - 1);
                ProgramDriver::click_at(int(top->get_x()), int(top->get_y()));
            }
            return true;
        });
        run.add("everything landed", [] {
            Vantas *g = game();
            return g && g->curr_run == 0 && g->flying_count() == 0;
        });
        if (c.goal_reached) {
            run.check("the goal at the score", [] {
                Vantas *g = game();
                ASSERT_NE(nullptr, g);
                g->next_level = g->_score_visual->get_value();
                g->next_level_visual->set_value(g->next_level);
            });
        }
        // The clock runs out in the last tick before the pause holds, or in the one
        // before it.
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        run.add("the clock runs out", [&c, clock_runs_out] {
            LevelPlayStage *stage = play_stage();
            if (c.ticks == 0 && !(stage && stage->is_paused()))
                return false;
            return clock_runs_out();
        });
        when_paused(run, [kept, &c](const Vantas &g) {
            *kept = RoundState::of(g);
            EXPECT_TRUE(g._timer.is_finished());
            if (c.ticks == 0) {
                EXPECT_TRUE(g._round_running) << "the time-out comes with the next tick";
                EXPECT_GT(kept->elapsed, kept->duration) << "the tick passed the end";
            } else {
                EXPECT_EQ(!c.goal_reached, g.game_over_shown);
            }
        });
        run.shot(std::string("08-clock-out-paused-") + (c.goal_reached ? "goal" : "no-goal") +
                 std::to_string(c.ticks));
        leave_and_resume(run);
        if (c.kept == Nothing) {
            run.check("nothing to resume", [&run] {
                ScreenItem *resume = ProgramDriver::shown("PUSH_BUTTON_RESUME");
                ASSERT_NE(nullptr, resume);
                EXPECT_FALSE(resume->is_active());
                EXPECT_TRUE(run.user_file(SavedRound::FileName).empty()) << "a finished game is not kept";
            });
        } else {
            // Checked before the game's first tick in the stage.
            run.add("resumed", [kept, &c] {
                Vantas *g = game();
                if (!g)
                    return false;
                EXPECT_TRUE(g->_round_running);
                const RoundState now = RoundState::of(*g);
                if (c.kept == SameRound) {
                    now.expect_kept_as(*kept);
                } else {
                    EXPECT_EQ(kept->round + 1, now.round);
                    EXPECT_GT(now.score, kept->score) << "the bonuses are on the score";
                    EXPECT_EQ(0u, now.elapsed);
                }
                return true;
            });
            if (c.goal_reached) {
                auto next = std::make_shared<RoundState>();
                run.add("the next round runs", [kept, next] {
                    Vantas *g = game();
                    if (!g || g->_round != kept->round + 1 || !g->_round_running)
                        return false;
                    *next = RoundState::of(*g);
                    return true;
                });
                run.key(SDL_SCANCODE_ESCAPE, "Escape");
                when_paused(run, [next](const Vantas &g) { *next = RoundState::of(g); });
                leave_and_resume(run);
                run.add("resumed again", [next] {
                    Vantas *g = game();
                    if (!g)
                        return false;
                    RoundState::of(*g).expect_kept_as(*next);
                    return true;
                });
            } else {
                run.add("\"Game Over\" with \"Timer is finished!\"", [] {
                    Vantas *g = game();
                    if (!g || !g->game_over_shown)
                        return false;
                    EXPECT_EQ(Vantas::ReasonTimeOut, g->game_over_reason);
                    return true;
                });
            }
        }
        run.add("window closed", [] { return platform_inject_quit(); });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        const std::string log = run.log();
        EXPECT_EQ(std::string::npos, log.find("is refused")) << log;
        no_error_lines(log);
    }
}

// A local table with a best result, as a player who has played before has it.
const int TableBest = 412500;
void seed_local_table(const ProgramDriver &run) {
    run.temp.write("xdg/" + std::string(app_id) + "/tournaments/local_tournament.xml",
                   "<?xml version=\"1.0\" ?>\n"
                   "<tournament start=\"0\" id=\"0\" end=\"0\" duration=\"0\" seed=\"0\" synch_date=\"0\" "
                   "title=\"\" desc=\"\">\n"
                   "    <HOF local=\"true\">\n"
                   "        <record player=\"Marguerite\" score=\"412500\" score_log=\"\" synch=\"false\"/>\n"
                   "        <record player=\"Theo\" score=\"305000\" score_log=\"\" synch=\"false\"/>\n"
                   "    </HOF>\n</tournament>\n");
}

// The first game of a session, and the round resumed in the next session, show the
// table's best as the score to beat (BEST), not 0.
TEST(Play, TheFirstGameOfASessionAndAResumedRoundShowTheTablesBest) {
    ProgramDriver first("play-best", PlayShots);
    const std::string xdg = first.xdg, user = first.user;
    seed_local_table(first);
    auto best_shown = [](const char *what) {
        Vantas *g = game();
        ASSERT_NE(nullptr, g) << what;
        EXPECT_EQ(TableBest, g->_hi_score_visual->get_value()) << what;
        EXPECT_EQ(u32(TableBest), g->_hi_score) << what;
    };
    {
        ProgramDriver &run = first;
        start_a_game(run);
        round_runs(run);
        run.shot("06-first-game-best");
        run.check("a new game's best", [best_shown] { best_shown("new game"); });
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        run.wait_ticks(3);
        run.click("PUSH_BUTTON_QUIT");
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        ASSERT_FALSE(run.user_file(SavedRound::FileName).empty()) << "Quit keeps the round";
    }
    {
        ProgramDriver run("play-best-resumed", PlayShots);
        run.xdg = xdg;
        run.user = user;
        run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        run.click("PUSH_BUTTON_RESUME");
        run.wait_for_stage("LevelPlayStage");
        run.wait_ticks(40);
        run.shot("07-resumed-round-best");
        run.check("a resumed round's best", [best_shown] { best_shown("resumed round"); });
        run.add("window closed", [] { return platform_inject_quit(); });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        no_error_lines(run.log());
    }
}

// A game over whose result belongs in the table keeps it when the program is closed
// or ended at "Game Over" or in the name dialog, or the game is left for the main
// menu before the dialog: under the name typed there, else the player's alias, else
// "Player".
TEST(Play, AResultLeftOpenAtTheEndIsKeptWhenTheProgramEnds) {
    enum When { AtGameOver, InTheDialog };
    enum Way { WindowClosed, Sigterm, PauseMenuToMainMenu };
    const struct {
        const char *what;
        When when;
        const char *alias; // null: the shipped profile, without one
        const char *typed; // in the dialog; null: nothing
        Way way;
        const char *player;
    } cases[] = {
        {"the window closed at \"Game Over\"", AtGameOver, nullptr, nullptr, WindowClosed, "Player"},
        {"SIGTERM in the name dialog with a name typed", InTheDialog, "quorra", "Zed", Sigterm, "Zed"},
        {"the window closed in the name dialog before a name", InTheDialog, "quorra", nullptr, WindowClosed, "quorra"},
        {"the pause menu's main menu at \"Game Over\"", AtGameOver, "quorra", nullptr, PauseMenuToMainMenu, "quorra"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run("play-left-open", PlayShots);
        if (c.alias)
            write_profile(run, c.alias);
        start_a_game(run);
        play_until_scored(run);
        time_nearly_up(run);
        auto score = std::make_shared<int>(0);
        if (c.when == AtGameOver) {
            run.add("\"Game Over\" shown", [score] {
                Vantas *g = game();
                if (!g || !g->game_over_shown || g->game_over_done)
                    return false;
                *score = g->_score_visual->get_value();
                return true;
            });
        } else {
            run.add("name asked", [score] {
                LevelPlayStage *stage = play_stage();
                if (!stage || !stage->record_dialog().is_visible())
                    return false;
                *score = int(stage->record().score);
                return true;
            });
            if (c.typed) {
                const std::string typed = c.typed;
                run.add("name typed", [typed] { return platform_inject_text(ProgramDriver::window(), typed.c_str()); });
                run.wait_ticks(3);
            }
        }
        if (c.way == Sigterm) {
            run.add("SIGTERM", [] { return raise(SIGTERM) == 0; });
        } else if (c.way == WindowClosed) {
            run.add("window closed", [] { return platform_inject_quit(); });
        } else {
            run.key(SDL_SCANCODE_ESCAPE, "Escape");
            run.wait_ticks(3);
            run.click("PUSH_BUTTON_MAIN_MENU");
            run.wait_for_stage("MainMenuStage");
            run.add("window closed", [] { return platform_inject_quit(); });
        }
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        EXPECT_GT(*score, 0);
        const std::string table = run.user_file("tournaments/local_tournament.xml");
        const size_t record = table.find(std::string("<record player=\"") + c.player + "\"");
        ASSERT_NE(std::string::npos, record) << table;
        const std::string line = table.substr(record, table.find('\n', record) - record);
        EXPECT_NE(std::string::npos, line.find("score=\"" + std::to_string(*score) + "\"")) << line;
        EXPECT_TRUE(run.user_file(SavedRound::FileName).empty()) << "a finished game is not kept";
        const std::string log = run.log();
        EXPECT_NE(std::string::npos, log.find("the game was left at its end: " + std::to_string(*score) +
                                              " points recorded under \"" + c.player + "\""))
            << log;
        no_error_lines(log);
    }
}

// A kept round is finished only for the table it was dealt for. Kept for the local
// table, for the Spring Cup (tournament 3) or for none (as an earlier version kept
// it), it meets the buttons that start play: New Game or Resume in the main menu,
// Play in the tournament list for a tournament, Play in a hall of fame. Resume takes
// it up for its own table; Play takes it up only for that table, and otherwise
// deals anew for its own and leaves the round to Resume; New Game replaces it. A
// resumed round has its cards and score, and its result goes into its table's file;
// a new deal ended without points leaves the kept round to Resume, for its table.
TEST(Play, ASavedRoundIsFinishedOnlyForTheTableItWasDealtFor) {
    enum : u32 { Local = 0, SpringCup = 3, WeekendRace = 7, NoTable = 0xFFFFFFFFu };
    enum Button { NewGame, Resume, PlayInTheList, PlayInTheHallOfFame };
    enum Follows { Resumed, DealtRoundKept, DealtRoundReplaced };
    const struct {
        const char *what;
        u32 saved_for;
        Button button;
        u32 chosen; // the tournament chosen in the list, or the hall of fame's table
        Follows follows;
        u32 played_for;
    } cases[] = {
        {"local round, New Game", Local, NewGame, Local, DealtRoundReplaced, Local},
        {"local round, Resume", Local, Resume, Local, Resumed, Local},
        {"local round, Play in the list for the Spring Cup", Local, PlayInTheList, SpringCup, DealtRoundKept, SpringCup},
        {"local round, Play in the local hall of fame", Local, PlayInTheHallOfFame, Local, Resumed, Local},
        {"Spring Cup round, New Game", SpringCup, NewGame, Local, DealtRoundReplaced, Local},
        {"Spring Cup round, Resume", SpringCup, Resume, Local, Resumed, SpringCup},
        {"Spring Cup round, Play in the list for the Spring Cup", SpringCup, PlayInTheList, SpringCup, Resumed,
         SpringCup},
        {"Spring Cup round, Play in the list for the Weekend Race", SpringCup, PlayInTheList, WeekendRace,
         DealtRoundKept, WeekendRace},
        {"Spring Cup round, Play in the Spring Cup's hall of fame", SpringCup, PlayInTheHallOfFame, SpringCup,
         Resumed, SpringCup},
        {"Spring Cup round, Play in the local hall of fame", SpringCup, PlayInTheHallOfFame, Local, DealtRoundKept,
         Local},
        {"earlier version's round, Resume", NoTable, Resume, Local, Resumed, Local},
        {"earlier version's round, Play in the local hall of fame", NoTable, PlayInTheHallOfFame, Local,
         DealtRoundKept, Local},
        {"earlier version's round, Play in the list for the Spring Cup", NoTable, PlayInTheList, SpringCup,
         DealtRoundKept, SpringCup},
    };
    auto title = [](u32 id) { return std::string(id == SpringCup ? "Spring Cup" : "Weekend Race"); };
    auto table_file = [](u32 id) {
        return id == Local ? std::string("tournaments/local_tournament.xml")
                           : "tournaments/tournament" + std::to_string(id) + ".xml";
    };
    // The table the play stage plays for: the profile's and the one read for it.
    auto played_for = [](u32 id, const std::string &what) {
        EXPECT_EQ(id, GameProfile::instance()->data.game_settings.tournament) << what;
        EXPECT_EQ(id, Tournament::instance()->data.id) << what;
    };
    auto same_round = [](const RoundState &kept, const std::string &what) {
        Vantas *g = game();
        ASSERT_NE(nullptr, g) << what;
        const RoundState now = RoundState::of(*g);
        EXPECT_EQ(kept.layout, now.layout) << what;
        EXPECT_EQ(kept.stock, now.stock) << what;
        EXPECT_EQ(kept.open, now.open) << what;
        EXPECT_EQ(kept.score, now.score) << what;
        EXPECT_EQ(kept.goal, now.goal) << what;
        EXPECT_EQ(kept.round, now.round) << what;
        EXPECT_NEAR(double(kept.elapsed), double(now.elapsed), 250.0) << what;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        ProgramDriver run("play-table-of-round", PlayShots);
        const std::string pause = run.user + "/" + SavedRound::FileName;
        write_profile(run, "quorra");
        write_tournament(run, SpringCup, "Spring Cup");
        write_tournament(run, WeekendRace, "Weekend Race");

        // The round is dealt for its table, played a little and left for the main menu.
        start_a_game(run, c.saved_for == SpringCup ? title(SpringCup) : std::string());
        play_until_scored(run);
        run.click("PUSH_BUTTON_PAUSE_MENU");
        run.wait_ticks(3);
        auto kept = std::make_shared<RoundState>();
        run.check("the round as left", [kept] {
            ASSERT_NE(nullptr, game());
            *kept = RoundState::of(*game());
            EXPECT_GT(kept->score, 0);
        });
        run.click("PUSH_BUTTON_MAIN_MENU");
        run.wait_for_stage("MainMenuStage");
        run.wait_ticks(3);
        auto kept_file = std::make_shared<std::string>();
        const bool earlier_version = c.saved_for == NoTable;
        run.check("the round kept", [pause, kept_file, earlier_version] {
            std::string text = with_round_key(TempDir::read(pause), false);
            ASSERT_NE(std::string::npos, text.find("card_layout")) << text;
            if (earlier_version) {
                // As an earlier version wrote it: no table named.
                const size_t table = text.find("tournament:");
                if (table != std::string::npos)
                    text.erase(table, text.find('\n', table) + 1 - table);
                std::ofstream(pause, std::ios::binary | std::ios::trunc) << with_round_key(text, true);
            }
            *kept_file = TempDir::read(pause);
        });

        // The button.
        if (c.button == NewGame) {
            run.click("PUSH_BUTTON_PLAY");
            run.wait_ticks(3);
            run.click("PUSH_BUTTON_OK"); // the confirmation: a new game replaces the round
        } else if (c.button == Resume) {
            run.click("PUSH_BUTTON_RESUME");
        } else if (c.button == PlayInTheHallOfFame && c.chosen == Local) {
            run.click("PUSH_BUTTON_HOF");
            run.wait_for_stage("HallOfFameStage");
            run.wait_ticks(3);
            run.click("PUSH_BUTTON_PLAY");
        } else {
            choose_a_tournament(run, title(c.chosen));
            if (c.button == PlayInTheHallOfFame) {
                run.click("PUSH_BUTTON_HOF");
                run.wait_for_stage("HallOfFameStage");
                run.wait_ticks(3);
            }
            run.click("PUSH_BUTTON_PLAY");
        }
        run.wait_for_stage("LevelPlayStage");

        // What follows.
        const u32 table = c.played_for;
        if (c.follows == Resumed) {
            run.check("resumed for its table", [kept, same_round, played_for, table, pause, what] {
                same_round(*kept, what);
                played_for(table, what);
                EXPECT_FALSE(std::ifstream(pause).good()) << "resumed once";
            });
            if (c.saved_for == SpringCup && c.button == Resume) {
                run.wait_ticks(40);
                run.shot("08-resumed-for-its-tournament");
            }
            time_nearly_up(run);
            if (table == Local) {
                run.add("name asked", [] {
                    LevelPlayStage *stage = play_stage();
                    return stage && stage->record_dialog().is_visible();
                });
                run.wait_ticks(3);
                run.add("name typed", [] { return platform_inject_text(ProgramDriver::window(), "Ada"); });
                run.wait_ticks(3);
                run.key(SDL_SCANCODE_RETURN, "Enter");
            }
            run.wait_for_stage("HallOfFameStage");
            run.wait_ticks(3);
            run.check("its table shown", [table, played_for, what] {
                EXPECT_EQ(table, GameProfile::instance()->data.game_settings.tournament) << what;
                auto *list = shown_as<ListBox>("LIST_BOX_HOF");
                ASSERT_NE(nullptr, list);
                EXPECT_EQ(1u, list->row_count()) << what;
            });
        } else {
            const bool kept_too = c.follows == DealtRoundKept;
            run.check("a new deal for the table chosen", [played_for, table, pause, kept_file, kept_too, what] {
                Vantas *g = game();
                ASSERT_NE(nullptr, g) << what;
                EXPECT_EQ(1u, g->_round) << what;
                EXPECT_EQ(0, g->_score_visual->get_value()) << what;
                EXPECT_EQ(1u, g->_lists[1]->count()) << what << ": one card on the open pile";
                played_for(table, what);
                if (kept_too) {
                    EXPECT_TRUE(*kept_file == TempDir::read(pause)) << what << ": the round is kept";
                } else {
                    EXPECT_FALSE(std::ifstream(pause).good()) << what << ": the round is replaced";
                }
            });
            // Ended without points, the game goes to the main menu and keeps nothing.
            time_nearly_up(run);
            run.wait_for_stage("MainMenuStage");
            run.wait_ticks(3);
            run.check("Resume offered while a round is kept", [kept_too, what] {
                ScreenItem *resume = ProgramDriver::shown("PUSH_BUTTON_RESUME");
                ASSERT_NE(nullptr, resume);
                EXPECT_EQ(kept_too, resume->is_active()) << what;
            });
            if (kept_too) {
                const u32 own = c.saved_for == NoTable ? Local : c.saved_for;
                run.click("PUSH_BUTTON_RESUME");
                run.wait_for_stage("LevelPlayStage");
                run.check("the kept round resumed for its table", [kept, same_round, played_for, own, what] {
                    same_round(*kept, what);
                    played_for(own, what);
                });
            }
        }
        run.add("window closed", [] { return platform_inject_quit(); });
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        // A result only in the table the round was played for.
        for (u32 id : {Local, SpringCup, WeekendRace}) {
            const std::string file = run.user_file(table_file(id));
            const bool recorded = c.follows == Resumed && id == table;
            const std::string player = id == Local ? "Ada" : "quorra";
            EXPECT_EQ(recorded, file.find("<record player=\"" + player + "\"") != std::string::npos)
                << table_file(id) << ":\n" << file;
            if (!recorded) {
                EXPECT_EQ(std::string::npos, file.find("<record")) << table_file(id) << ":\n" << file;
            }
        }
        no_error_lines(run.log());
    }
}

// A round left on a full disk while the round of another table is kept for Resume:
// the new round cannot be stored, and the player is told so, though a file of that
// name is there: the kept round, which stays as it was.
TEST(Play, ARoundThatCannotBeStoredBesideAKeptRoundIsSaidToBeLost) {
    const SmallDisk disk;
    if (disk.root.empty())
        GTEST_SKIP() << disk.why;
    ProgramDriver run("play-full-disk-beside-a-kept-round", PlayShots);
    run.xdg = disk.root + "/xdg";
    run.user = run.xdg + "/" + app_id;
    const std::string pause = run.user + "/" + SavedRound::FileName;
    write_tournament(run, 3, "Spring Cup");
    // A Spring Cup round, left for the main menu.
    start_a_game(run, "Spring Cup");
    play_until_scored(run);
    run.click("PUSH_BUTTON_PAUSE_MENU");
    run.wait_ticks(3);
    run.click("PUSH_BUTTON_MAIN_MENU");
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
    auto kept = std::make_shared<std::string>();
    run.check("the Spring Cup round kept", [pause, kept] {
        *kept = TempDir::read(pause);
        EXPECT_FALSE(kept->empty());
    });
    // A local round, dealt anew beside it, then left on a full disk.
    run.click("PUSH_BUTTON_HOF");
    run.wait_for_stage("HallOfFameStage");
    run.wait_ticks(3);
    run.click("PUSH_BUTTON_PLAY");
    run.wait_for_stage("LevelPlayStage");
    run.wait_ticks(30);
    fill_the_disk(run, disk.root + "/filler");
    run.click("PUSH_BUTTON_PAUSE_MENU");
    run.wait_ticks(3);
    run.click("PUSH_BUTTON_MAIN_MENU");
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
    run.add("window closed", [] { return platform_inject_quit(); });
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string log = run.log();
    EXPECT_NE(std::string::npos, log.find("Messanger       > shown: The round could not be stored\n")) << log;
    EXPECT_NE(std::string::npos, log.find("FAILED to write \"" + pause + "\" (No space left on device)")) << log;
    EXPECT_EQ(1u, count_of(log, "round 1 saved\n")) << "the Spring Cup round alone\n" << log;
    EXPECT_EQ(*kept, TempDir::read(pause)) << "the kept round stays as it was";
}

} // namespace
} // namespace program_test
