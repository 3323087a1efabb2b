// The game class's set-up: the theme folders and their rotation, what a theme load
// configures, the round's message and goal, and the refusal without themes.
#include "VantasFixture.h"

#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/StringVisual.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/VOEffectManager.h"

#include <algorithm>
#include <map>
#include <regex>

namespace table_test {
namespace {

TEST_F(VantasTest, ThemesAreTakenInSortedOrderAndRotateEveryOtherRound) {
    themes({"theme2", "theme10", "theme1"});
    folder.write("Themes/themefile", "not a folder");
    folder.make_dir("Themes/other");
    Game g;
    ASSERT_EQ(nullptr, g.setup_error());
    ASSERT_EQ(3u, g.themes().count());
    EXPECT_STREQ("Themes/theme1", g.themes()[0].text());
    EXPECT_STREQ("Themes/theme10", g.themes()[1].text());
    EXPECT_STREQ("Themes/theme2", g.themes()[2].text());
    const u32 round_theme[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 0}};
    for (const auto &r : round_theme)
        EXPECT_EQ(r[1], g.theme_of_round(r[0])) << "round " << r[0];

    g.new_game();
    EXPECT_EQ(1u, g._round);
    EXPECT_EQ(0u, g.current_theme());
    EXPECT_EQ((std::vector<std::string>{"Themes/theme1/theme.data"}), g.loads);
    EXPECT_TRUE(g.is_loaded());
    for (u32 round = 2; round <= 7; ++round) {
        gather(g);
        g.next_round();
        EXPECT_EQ(round, g._round);
        EXPECT_EQ(g.theme_of_round(round), g.current_theme()) << "round " << round;
    }
    EXPECT_EQ((std::vector<std::string>{"Themes/theme1/theme.data", "Themes/theme10/theme.data",
                                        "Themes/theme2/theme.data", "Themes/theme1/theme.data"}),
              g.loads);
    g.close_game();
    EXPECT_FALSE(g.is_loaded());
}

TEST_F(VantasTest, WithoutAThemeFolderTheGameIsRefusedNotAborted) {
    folder.write("Themes/theme1", "a file, not a folder");
    Game g;
    ASSERT_NE(nullptr, g.setup_error());
    EXPECT_NE(std::string::npos, std::string(g.setup_error()).find("No themes"));
    g.new_game();
    g.next_round();
    EXPECT_TRUE(g.loads.empty());
    g.close_game();
}

TEST_F(VantasTest, EachRoundShowsItsNumberAndRaisesTheGoal) {
    themes({"theme1"});
    Game g;
    g.new_game();
    Messanger *panel = Messanger::instance();
    EXPECT_STREQ("Round 1", panel->message()->text());
    EXPECT_STREQ("", panel->reason()->text());
    EXPECT_EQ(u32(Vantas::MessageDisplayMs), panel->display_time());
    ASSERT_NE(nullptr, panel->message_effect());
    EXPECT_EQ(Vantas::MessageDisplayMs, panel->message_effect()->duration());
    EXPECT_EQ(80000, g.next_level);
    EXPECT_EQ(80000, g.next_level_visual->get_value());
    EXPECT_TRUE(g._round_running);
    EXPECT_EQ(u32(Vantas::TimerEventId), g._timer.get_event_id());
    EXPECT_EQ(2000, g.quick_bonus.get_current());
    EXPECT_STREQ("GameSounds:start", g.sound_name(Vantas::SoundStart));
    EXPECT_STREQ("", g.sound_name(Vantas::SoundButton));

    // A score above the goal raises the next goal from the score.
    gather(g);
    g._score = 100000;
    g.next_round();
    EXPECT_STREQ("Round 2", panel->message()->text());
    EXPECT_EQ(100000 + 70000 + 20000, g.next_level);
    gather(g);
    g._score = 5;
    g.next_round();
    EXPECT_EQ(190000 + 70000 + 20000, g.next_level);

    // The panel's end starts the music while the round runs and clears the panel.
    g.on_timed_finish(Messanger::ShownEventId, nullptr);
    EXPECT_STREQ("", panel->message()->text());
    EXPECT_FALSE(panel->scene()->contains(panel->message()));
    // A round's message that outlasts its round (one resumed with its time up) ends
    // nothing; after "Game Over" the panel's end is the game's.
    g._round_running = false;
    g.on_timed_finish(Messanger::ShownEventId, nullptr);
    EXPECT_FALSE(g.game_over_done);
    g.game_over_shown = true;
    g.on_timed_finish(Messanger::ShownEventId, nullptr);
    EXPECT_TRUE(g.game_over_done);
    g.close_game();
}

TEST_F(VantasTest, ASecondLoadDoesNothingAndTheDisplaysKeepTheirValuesOverAnUnload) {
    themes({"theme1"});
    Game g;
    g.new_game();
    g.curr_run_visual->set_value(7);
    g.long_run_visual->set_value(9);
    const u32 loads = u32(g.loads.size());
    g.load("Themes/theme1/theme.data");
    EXPECT_EQ(g.curr_run_visual->get_value(), 7); // not configured again
    g.unload(Vantas::ThemePackage);
    EXPECT_FALSE(g.is_loaded());
    EXPECT_EQ(7, g.curr_run);
    EXPECT_EQ(9, g.long_run);
    g.unload(Vantas::ThemePackage); // nothing loaded: nothing happens
    g.load("Themes/theme1/theme.data");
    EXPECT_TRUE(g.is_loaded());
    EXPECT_EQ(7, g.curr_run_visual->get_value());
    EXPECT_EQ(loads + 2, g.loads.size());

    // The reset pair keeps what the displays show.
    g._score_visual->set_value(1234);
    g.before_reset();
    EXPECT_FALSE(g.is_loaded());
    g._score_visual->set_value(0);
    g.after_reset();
    EXPECT_TRUE(g.is_loaded());
    EXPECT_EQ(1234, g._score_visual->get_value());
    EXPECT_EQ(9, g.long_run_visual->get_value());
    g.close_game();
}

TEST_F(VantasTest, ASoundOfTheWrongTypeGivesNoSoundNotAnAbort) {
    themes({"theme1"});
    Game g;
    Cfg cfg("sounds { card_move = 5 start:s = \"GameSounds:start\" }");
    ASSERT_TRUE(cfg.ok);
    g.read_sounds(cfg.node("/sounds"));
    EXPECT_STREQ("", g.sound_name(Vantas::SoundCardMove));
    EXPECT_STREQ("GameSounds:start", g.sound_name(Vantas::SoundStart));
    EXPECT_NE("", CaptureLogOutput::at_level('W'));
    g.read_sounds(nullptr); // nothing read, nothing changed
    EXPECT_STREQ("GameSounds:start", g.sound_name(Vantas::SoundStart));
}

// The help screen's words on the vantas hold for the shipped table: the places the
// rules count as vantas are the one card of the top row and the two outer cards of
// the row under it.
TEST_F(VantasTest, TheHelpNamesThePlacesTheRulesCountAsVantas) {
    themes({"theme1"});
    Game g;
    g.new_game();
    std::map<i32, std::vector<std::pair<i32, bool>>> rows; // by height: each place's x, and whether a vanta
    u32 vanta_places = 0;
    for (u32 i = 1; i < g._layout->node_count(); ++i) {
        const CardLayout::Node &place = g._layout->node(i);
        ASSERT_NE(nullptr, place.card) << "place " << i << " dealt";
        const bool vanta = g._layout->is_vanta_card(place.card);
        rows[place.y].push_back({place.x, vanta});
        vanta_places += vanta ? 1 : 0;
    }
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(3u, vanta_places);
    auto row = rows.begin();
    ASSERT_EQ(1u, row->second.size()) << "one top card";
    EXPECT_TRUE(row->second[0].second) << "the top card is a vanta";
    std::vector<std::pair<i32, bool>> under = (++row)->second;
    std::sort(under.begin(), under.end());
    ASSERT_GE(under.size(), 3u);
    for (size_t i = 0; i < under.size(); ++i)
        EXPECT_EQ(i == 0 || i + 1 == under.size(), under[i].second) << "place " << i + 1 << " of the row under it";
    g.close_game();

    // The paragraphs the help screen shows, each line joined to the next.
    const std::string bin = VANTAS_CONTENT_BIN;
    const std::string screen = TempDir::read(bin + "/GUI/menu-Help.lcfg");
    std::string help;
    const std::regex paragraph("text:s = \"(GUI/help/[^\"]+)\"");
    for (std::sregex_iterator it(screen.begin(), screen.end(), paragraph), end; it != end; ++it)
        help += TempDir::read(bin + "/" + (*it)[1].str()) + " ";
    std::replace(help.begin(), help.end(), '\n', ' ');
    EXPECT_NE(std::string::npos,
              help.find("The top card of the layout and the two outer cards of the row under it are the vantas."))
        << help;
}

} // namespace
} // namespace table_test
