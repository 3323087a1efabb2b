// The menus of the real program, end to end: started with a fresh per-user folder
// and driven by injected keys and clicks only, from the intro through the main
// menu, the options (each setting changed and stored), the help, the hall of fame
// and the tournament list to the exit; every screen is saved as a PNG.
#include "ProgramDriver.h"
#include "ProgramFolder.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_HallOfFameStage.h"
#include "App/GameEngine/qa_IntroStage.h"
#include "App/GameEngine/qa_TournamentStage.h"
#include "Core/Debug/Log.h"
#include "Driver/Audio/AudioDevice.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Gui/gui_Slider.h"

#include <memory>
#include <sstream>

namespace program_test {
namespace {

const std::string MenuShots = std::string(VANTAS_SHOTS_DIR) + "/menus";

TEST(Menus, FirstRunThroughEveryMenuByKeysAndClicks) {
    ProgramDriver run("menus", MenuShots);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("IntroStage");
    // Each logo early in its turn, before it has faded much.
    for (int logo = 0; logo < 2; ++logo) {
        run.add("intro logo " + std::to_string(logo), [logo] {
            auto *intro = static_cast<IntroStage *>(ProgramDriver::app()->current());
            return intro->elapsed() >= intro->interval() * logo + intro->interval() / 8;
        });
        run.shot("01-intro-" + std::to_string(logo));
    }
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(5);
    run.shot("02-main-menu");
    run.check("main menu state", [&run] {
        ScreenItem *resume = ProgramDriver::shown("PUSH_BUTTON_RESUME");
        ASSERT_NE(nullptr, resume);
        EXPECT_FALSE(resume->is_active()) << "no saved round on a first run";
        // The version shown is the one the log's start-up report gives.
        auto *version = shown_as<Label>("VERSION");
        ASSERT_NE(nullptr, version);
        ASSERT_EQ(1u, version->lines().count());
        const std::string shown = version->lines()[0].text();
        ASSERT_EQ(0u, shown.compare(0, 2, "v.")) << shown;
        const std::string log = run.log();
        EXPECT_NE(std::string::npos, log.find("Core            > version " + shown.substr(2) + " compiled")) << log;
    });

    run.click("PUSH_BUTTON_OPTIONS");
    run.wait_for_stage("OptionsStage");
    run.wait_ticks(3);
    run.shot("03-options");
    run.click("CHECK_BOX_MUSIC");
    run.click("CHECK_BOX_EFFECTS");
    run.click("SLIDER_VOLUME", 0.25f);
    run.click("CHECK_BOX_SHOW_CONFIRM");
    run.click("CHECK_BOX_FULL_SCREEN");
    run.click("BOSS_KEY_EDIT_BOX");
    run.key(SDL_SCANCODE_F5, "F5");
    run.wait_ticks(3);
    run.shot("04-options-changed");
    run.check("options heard at once", [] {
        // Music off plays on, silent: the player is neither stopped nor paused and
        // its looped track stays queued. Whether the source sounds at this instant
        // is not asked: that depends on how fast the machine ran the frames since
        // the last refill (a screenshot, say), against the device's real time.
        OggPlayer *player = OggPlayer::Instance();
        AudioSource *music = player->source();
        ASSERT_NE(nullptr, music);
        EXPECT_TRUE(player->active);
        EXPECT_FALSE(player->is_paused());
        EXPECT_EQ(0, player->current());
        EXPECT_NE(0u, music->queued_buffers());
        EXPECT_FALSE(music->is_paused());
        EXPECT_EQ(0.0f, music->gain());
        EXPECT_EQ(0.0f, AudioPlayer::Instance()->volume()) << "effects off";
    });
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    run.wait_for_stage("MainMenuStage");
    run.check("options stored", [&run] {
        const GameProfile::AudioSettings &audio = GameProfile::instance()->data.audio_settings;
        EXPECT_FALSE(audio.music);
        EXPECT_FALSE(audio.effects);
        EXPECT_NEAR(audio.volume, 0.25f, 0.05f);
        std::string profile = run.user_file("GameSettings/game-profile.lcfg");
        EXPECT_NE(std::string::npos, profile.find("music:b=false")) << profile;
        EXPECT_NE(std::string::npos, profile.find("effects:b=false")) << profile;
        EXPECT_NE(std::string::npos, profile.find("boss_key:n=116")) << profile;
        std::string config = run.user_file("Config.lcfg");
        EXPECT_NE(std::string::npos, config.find("confirm:b = false")) << config;
        EXPECT_NE(std::string::npos, config.find("fullscreen:b = true")) << config;
    });

    run.click("PUSH_BUTTON_HELP");
    run.wait_for_stage("HelpStage");
    run.wait_ticks(3);
    run.shot("05-help");
    run.click("HELP_SCROLL", 0.5f, 0.97f);
    run.wait_ticks(3);
    run.shot("06-help-scrolled");
    run.click("PUSH_BUTTON_MENU");
    run.wait_for_stage("MainMenuStage");

    // A round is begun and left through the pause menu for the main menu, which then
    // offers it back (whole rounds are played in the play stage's own test). Then the
    // hall of fame and the tournament list as a new player finds them: the local
    // table empty, no tournament stored yet.
    run.click("PUSH_BUTTON_PLAY");
    run.wait_for_stage("LevelPlayStage");
    run.wait_ticks(30);
    run.click("PUSH_BUTTON_PAUSE_MENU");
    run.wait_ticks(3);
    run.click("PUSH_BUTTON_MAIN_MENU");
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
    run.check("the round offered back", [&run] {
        ScreenItem *resume = ProgramDriver::shown("PUSH_BUTTON_RESUME");
        ASSERT_NE(nullptr, resume);
        EXPECT_TRUE(resume->is_active());
        EXPECT_FALSE(run.user_file("pause.lcfg").empty());
    });
    run.click("PUSH_BUTTON_HOF");
    run.wait_for_stage("HallOfFameStage");
    run.wait_ticks(3);
    run.shot("07-hall-of-fame-empty");
    run.check("empty local table", [] {
        auto *list = shown_as<ListBox>("LIST_BOX_HOF");
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(0u, list->row_count());
        EXPECT_EQ(nullptr, ProgramDriver::shown("TOURNAMENT_LABEL"));
        ASSERT_NE(nullptr, ProgramDriver::shown("PUSH_BUTTON_CLEAR"));
    });
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    run.wait_for_stage("MainMenuStage");
    run.click("PUSH_BUTTON_TOURNAMENT");
    run.wait_for_stage("TournamentStage");
    run.wait_ticks(3);
    run.shot("08-tournaments-none");
    run.check("no tournament stored", [] {
        auto *list = shown_as<ListBox>("LIST_BOX_1");
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(0u, list->row_count());
    });
    run.click("PUSH_BUTTON_MENU");
    run.wait_for_stage("MainMenuStage");

    run.click("PUSH_BUTTON_EXIT");
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    std::string log = run.log();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(0u, line.compare(0, 3, "[E]")) << line;
}

// The pointer resting on the help's text leaves the focus on the button it came
// from: Enter then presses that button.
TEST(Menus, ThePointerOnTheHelpTextLeavesTheFocusOnTheButtons) {
    ProgramDriver run("menus-help", MenuShots);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.click("PUSH_BUTTON_HELP");
    run.wait_for_stage("HelpStage");
    run.wait_ticks(3);
    // A rest on each: Back, the rules picture, a paragraph (left of the scroll bar).
    struct Rest {
        const char *id;
        float fx, fy;
        int x; // 0: the middle of the control
    };
    for (const Rest &r : {Rest{"PUSH_BUTTON_MENU", 0.5f, 0.5f, 0}, Rest{"HELP_SCROLL", 0.5f, 0.3f, 400},
                          Rest{"HELP_SCROLL", 0.5f, 0.7f, 200}}) {
        run.add(std::string("pointer by ") + r.id, [r] {
            int x = 0, y = 0;
            if (!ProgramDriver::centre_of(r.id, &x, &y, r.fx, r.fy)) {
                ADD_FAILURE() << "no control " << r.id << " shown";
                return true;
            }
            return platform_inject_mouse_move(ProgramDriver::window(), r.x ? r.x : x, y);
        });
        run.wait_ticks(2);
        if (r.x == 0)
            run.check("Back focused", [] { EXPECT_TRUE(ProgramDriver::shown("PUSH_BUTTON_MENU")->is_focused()); });
    }
    run.shot("09-help-pointer-on-text");
    run.check("Back still focused", [] {
        EXPECT_TRUE(ProgramDriver::shown("PUSH_BUTTON_MENU")->is_focused());
        EXPECT_FALSE(ProgramDriver::shown("HELP_TEXT")->is_focused());
    });
    run.key(SDL_SCANCODE_RETURN, "Enter");
    run.wait_for_stage("MainMenuStage");
    run.click("PUSH_BUTTON_EXIT");
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
}

// Days of 2025-06-01 00:00 UTC since 1970, and its second.
const int June2025 = 20240;
const char *const June2025Seconds = "1748736000";

// A player who has played before: a local table (one result stored without a date),
// two downloaded tournaments and a saved round.
void seed_returning_player(const ProgramDriver &run) {
    const std::string day = std::to_string(June2025);
    run.temp.write("xdg/vantas_pc/tournaments/local_tournament.xml",
                   "<?xml version=\"1.0\" ?>\n"
                   "<tournament start=\"0\" id=\"0\" end=\"0\" duration=\"0\" seed=\"0\" synch_date=\"0\" "
                   "title=\"\" desc=\"\">\n"
                   "    <HOF local=\"true\">\n"
                   "        <record player=\"Marguerite\" score=\"412500\" score_log=\"\" date=\"" + day +
                       ".8125\" synch=\"false\"/>\n"
                   "        <record player=\"Theo\" score=\"305000\" score_log=\"\" date=\"" + day +
                       ".375\" synch=\"false\"/>\n"
                   "        <record player=\"Marguerite\" score=\"98500\" score_log=\"\" synch=\"false\"/>\n"
                   "        <record player=\"Ann\" score=\"7500\" score_log=\"\" date=\"" + std::to_string(June2025 + 3) +
                       ".5\" synch=\"false\"/>\n"
                   "    </HOF>\n</tournament>\n");
    run.temp.write("xdg/vantas_pc/tournaments/tournament3.xml",
                   std::string("<?xml version=\"1.0\" ?>\n"
                               "<tournament start=\"-2\" id=\"3\" end=\"12\" duration=\"14\" seed=\"0\" synch_date=\"") +
                       June2025Seconds +
                       "\" title=\"Spring Cup\" desc=\"Fourteen days\">\n"
                       "    <HOF local=\"false\">\n"
                       "        <record player=\"quorra\" score=\"520000\" score_log=\"\" date=\"1.25\" synch=\"true\"/>\n"
                       "        <record player=\"Theo\" score=\"310500\" score_log=\"\" date=\"2.5\" synch=\"false\"/>\n"
                       "    </HOF>\n</tournament>\n");
    run.temp.write("xdg/vantas_pc/tournaments/tournament15.xml",
                   std::string("<?xml version=\"1.0\" ?>\n"
                               "<tournament start=\"0\" id=\"15\" end=\"7\" duration=\"7\" seed=\"0\" synch_date=\"") +
                       June2025Seconds +
                       "\" title=\"Autumn Open\" desc=\"\">\n    <HOF local=\"false\"/>\n</tournament>\n");
    run.temp.write("xdg/vantas_pc/GameSettings/game-profile.lcfg",
                   "game-profile\n{\ntournament_owner_alias:s=\"Theo\"\nproduct:s=\"vantas_pc\"\naudio-settings\n{\n"
                   "volume:n=0.500000\nmusic:b=true\neffects:b=true\n}\ngame-settings\n{\ntournament:n=0\n"
                   "boss_key:n=0\n}\n}\n");
    run.temp.write("xdg/vantas_pc/pause.lcfg", "a saved round");
}

// The row of the tournament list that shows tournament `id`, or -1.
int row_of_tournament(u32 id) {
    auto *stage = static_cast<TournamentStage *>(ProgramDriver::app()->current());
    for (u32 i = 0; i < stage->row_ids().count(); ++i)
        if (stage->row_ids()[i] == id)
            return int(i);
    return -1;
}

TEST(Menus, AReturningPlayersTablesTournamentsAndSavedRound) {
    setenv("TZ", "UTC", 1); // the dates as the test reads them
    ProgramDriver run("menus-again", MenuShots);
    seed_returning_player(run);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
    run.shot("10-main-menu-saved-round");
    run.check("resume offered", [] { EXPECT_TRUE(ProgramDriver::shown("PUSH_BUTTON_RESUME")->is_active()); });

    // A new game would replace the saved round: asked first, and cancelled.
    run.click("PUSH_BUTTON_PLAY");
    run.wait_ticks(3);
    run.shot("11-confirm-new-game");
    run.check("asked", [] { ASSERT_NE(nullptr, ProgramDriver::shown("CHECK_BOX_SHOW")); });
    run.click("PUSH_BUTTON_CANCEL");
    run.wait_ticks(2);
    run.check("not replaced", [&run] {
        EXPECT_EQ(nullptr, ProgramDriver::shown("PUSH_BUTTON_CANCEL"));
        EXPECT_TRUE(ProgramDriver::app()->current_id() == stage_id("MainMenuStage"));
        EXPECT_EQ("a saved round", run.user_file("pause.lcfg"));
    });

    run.click("PUSH_BUTTON_HOF");
    run.wait_for_stage("HallOfFameStage");
    run.wait_ticks(3);
    run.shot("12-hall-of-fame-local");
    run.check("local table", [] {
        auto *list = shown_as<ListBox>("LIST_BOX_HOF");
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(4u, list->row_count());
        EXPECT_STREQ("Marguerite", list->text(0, 0).text());
        EXPECT_STREQ("  412500  ", list->text(0, 1).text());
        EXPECT_STREQ("06/01/2025 19:30", list->text(0, 2).text());
        EXPECT_STREQ("06/01/2025 09:00", list->text(1, 2).text());
        EXPECT_STREQ(HallOfFameStage::NoDate, list->text(2, 2).text()) << "stored without a date";
        EXPECT_STREQ("06/04/2025 12:00", list->text(3, 2).text());
        EXPECT_EQ(-1, list->selected());
    });
    run.click("PUSH_BUTTON_MENU");
    run.wait_for_stage("MainMenuStage");

    run.click("PUSH_BUTTON_TOURNAMENT");
    run.wait_for_stage("TournamentStage");
    run.wait_ticks(3);
    run.check("two tournaments", [] {
        auto *list = shown_as<ListBox>("LIST_BOX_1");
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(2u, list->row_count());
        EXPECT_EQ(-1, list->selected()) << "the local table is current";
        EXPECT_GE(row_of_tournament(3), 0);
        EXPECT_GE(row_of_tournament(15), 0);
    });
    run.add("choose the Spring Cup", [] {
        const int row = row_of_tournament(3);
        int x = 0, y = 0;
        if (row < 0 || !ProgramDriver::centre_of("LIST_BOX_1", &x, &y, 0.3f, (row + 0.5f) / 10.0f))
            return true; // reported by the checks
        ProgramDriver::click_at(x, y);
        return true;
    });
    run.wait_ticks(2);
    run.shot("13-tournaments-chosen");
    run.click("PUSH_BUTTON_HOF");
    run.wait_for_stage("HallOfFameStage");
    run.wait_ticks(3);
    run.shot("14-hall-of-fame-tournament");
    run.check("the tournament's table", [] {
        EXPECT_EQ(3u, GameProfile::instance()->data.game_settings.tournament);
        auto *label = shown_as<Label>("TOURNAMENT_LABEL");
        ASSERT_NE(nullptr, label);
        ASSERT_EQ(1u, label->lines().count());
        EXPECT_STREQ("Tournament: Spring Cup", label->lines()[0].text());
        EXPECT_EQ(nullptr, ProgramDriver::shown("PUSH_BUTTON_CLEAR"));
        auto *list = shown_as<ListBox>("LIST_BOX_HOF");
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(2u, list->row_count());
        EXPECT_STREQ("quorra", list->text(0, 0).text());
        // 2025-06-01 less two days, plus 1.25 days.
        EXPECT_STREQ("05/31/2025 06:00", list->text(0, 2).text());
    });
    // Back goes to the list the table came from, which still has it chosen; the main
    // menu makes the local table current again.
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    run.wait_for_stage("TournamentStage");
    run.check("still chosen", [] {
        EXPECT_EQ(row_of_tournament(3), shown_as<ListBox>("LIST_BOX_1")->selected());
    });
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    run.wait_for_stage("MainMenuStage");
    run.check("local again", [] { EXPECT_EQ(0u, GameProfile::instance()->data.game_settings.tournament); });
    run.key(SDL_SCANCODE_ESCAPE, "Escape"); // the main menu's Escape ends the program

    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    EXPECT_EQ("a saved round", run.user_file("pause.lcfg"));
    EXPECT_NE(std::string::npos, run.user_file("tournaments/local_tournament.xml").find("Marguerite"));
    std::istringstream lines(run.log());
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(0u, line.compare(0, 3, "[E]")) << line;
}

// The band of the frame presented last that a label's first line covers, across the
// whole screen.
std::vector<uint32_t> band_of(Label *label) {
    const int top = int(label->world_transform()->m[5]), bottom = top + label->font().line_height();
    RenderDX9 *render = static_cast<RenderDX9 *>(VideoSystem::Instance()->render());
    std::vector<uint32_t> pixels, band;
    UINT w = 0, h = 0;
    if (!render || !d3d9_test_last_frame(render->_device9(), &pixels, &w, &h))
        return band;
    for (int y = std::max(0, top); y < std::min(int(h), bottom); ++y)
        band.insert(band.end(), pixels.begin() + ptrdiff_t(y) * w, pixels.begin() + ptrdiff_t(y + 1) * w);
    return band;
}

// A font whose kerning the reader takes, beside the program: 200 spreads a line of
// some forty letters over more than the largest texture the device makes (8192
// pixels), as the confirmation's lines are. The game reaches its main menu and
// draws it: the version's letters, far apart, are on the screen.
TEST(Menus, AWidelyKernedFontDrawsTheMainMenu) {
    ProgramDriver run("menus-kerning", MenuShots);
    const std::string font = "GUI/fonts/small.xml";
    run.program = program_folder::copy(VANTAS_PROGRAM, run.temp.make_dir("game"), {font});
    std::string description = TempDir::read(std::string(VANTAS_CONTENT_BIN) + "/" + font);
    const std::string kerning = "kerning=\"0\"";
    ASSERT_NE(std::string::npos, description.find(kerning)) << description;
    description.replace(description.find(kerning), kerning.size(), "kerning=\"200\"");
    run.temp.write("game/" + font, description);

    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(5);
    run.shot("10-main-menu-kerning-200");
    struct Seen {
        Label *version = nullptr;
        std::vector<uint32_t> band;
    };
    auto seen = std::make_shared<Seen>();
    run.check("the version drawn", [seen] {
        seen->version = shown_as<Label>("VERSION");
        ASSERT_NE(nullptr, seen->version);
        EXPECT_EQ(200, seen->version->font().kerning());
        ASSERT_EQ(1u, seen->version->line_textures().count());
        ASSERT_NE(nullptr, seen->version->line_textures()[0].texture);
        seen->band = band_of(seen->version);
        seen->version->set_visible(false);
    });
    run.wait_ticks(3);
    run.check("its letters on the screen", [seen] {
        ASSERT_NE(nullptr, seen->version);
        const std::vector<uint32_t> without = band_of(seen->version);
        seen->version->set_visible(true);
        ASSERT_EQ(seen->band.size(), without.size());
        // The columns the letters changed, from the first to the last: hundreds of
        // pixels apart (the shipped font writes the version in some fifty).
        size_t first = 800, last = 0;
        for (size_t i = 0; i < without.size(); ++i)
            if (seen->band[i] != without[i]) {
                first = std::min(first, i % 800);
                last = std::max(last, i % 800);
            }
        EXPECT_GT(last > first ? last - first : 0, 300u) << "from " << first << " to " << last;
    });
    run.click("PUSH_BUTTON_EXIT");
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string log = run.log();
    EXPECT_EQ(std::string::npos, log.find("CreateTexture failed")) << log;
}

} // namespace
} // namespace program_test
