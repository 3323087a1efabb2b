// The hall of fame on its shipped screen: dates as the list shows them, the local
// table with its newest result highlighted once and emptied by CLEAR, a
// tournament's table under its title, and where Escape leads.
#include "MenuFixture.h"

#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_HallOfFameStage.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_ListBox.h"

#include <cstdlib>

namespace menu_test {
namespace {

TEST(HallOfFameDates, LocalMonthDayYearHoursMinutesOrAPlaceholder) {
    setenv("TZ", "UTC", 1);
    struct Case {
        u32 synch_date;
        f32 start, date;
        const char *text;
    } cases[] = {
        {0, 0.0f, 1.5f, "01/02/1970 12:00"},
        {1748736000u, -2.0f, 1.25f, "05/31/2025 06:00"},        // a tournament begun before its last sync
        {0, 0.0f, 20254.4375f, "06/15/2025 10:30"},
        {1000000000u, 0.0f, 0.0f, "09/09/2001 01:46"},          // leading zeros
        {0, 0.0f, -1.0f, HallOfFameStage::NoDate},              // stored without a date
        {0, -3.0f, 1.0f, HallOfFameStage::NoDate},              // before 1970
        {4294900000u, 0.0f, 30.0f, HallOfFameStage::NoDate},    // past what 32-bit seconds hold
    };
    for (const Case &c : cases) {
        AString text;
        HallOfFameStage::date_text(c.synch_date, c.start, c.date, &text);
        EXPECT_STREQ(c.text, text.text()) << c.synch_date << " " << c.start << " " << c.date;
    }
}

class HallOfFameTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        Tournament::instance()->reset();
    }
    void local_table(const std::string &records) {
        user.write("tournaments/local_tournament.xml",
                   "<?xml version=\"1.0\" ?>\n<tournament start=\"0\" id=\"0\" end=\"0\" duration=\"0\" seed=\"0\" "
                   "synch_date=\"0\" title=\"\" desc=\"\">\n<HOF local=\"true\">\n" + records + "</HOF>\n</tournament>\n");
    }
    static std::string record(const char *player, int score) {
        return std::string("<record player=\"") + player + "\" score=\"" + std::to_string(score) +
               "\" score_log=\"\" date=\"1.5\" synch=\"false\"/>\n";
    }
    void enter(u32 tournament, const char *from = "MainMenuStage") {
        GameProfile::instance()->data.game_settings.tournament = tournament;
        if (!app.find_stage(stage_id("HallOfFameStage")))
            hold(&stage, "HallOfFameStage", from);
        else {
            app.switch_to(stage_id(from));
            app.switch_to(stage.id);
        }
    }
    ListBox *list() { return static_cast<ListBox *>(stage.root_item().find_child_by_name("LIST_BOX_HOF")); }
    ScreenItem *control(const char *id) { return stage.root_item().find_child_by_name(id); }

    HallOfFameStage stage;
};

TEST_F(HallOfFameTest, TheLocalTableWithItsNewestResultHighlightedOnce) {
    local_table(record("Ann", 900) + record("Bo", 500) + record("Cy", 500));
    Tournament::instance()->hof.last_place = 2; // as a round that just entered place 2 leaves it
    enter(0);
    ASSERT_NE(nullptr, list());
    EXPECT_FALSE(list()->is_active());
    ASSERT_EQ(3u, list()->row_count());
    EXPECT_STREQ("Bo", list()->text(1, 0).text());
    EXPECT_STREQ("  500  ", list()->text(1, 1).text());
    EXPECT_EQ(1, list()->selected());
    EXPECT_FALSE(control("TOURNAMENT_LABEL")->is_visible());
    EXPECT_TRUE(control("PUSH_BUTTON_CLEAR")->is_visible());
    EXPECT_TRUE(control("PUSH_BUTTON_CLEAR")->is_active());
    EXPECT_TRUE(stage.shows_local_table());

    GuiEvent escape = key("PUSH_BUTTON_PLAY", 27);
    stage.on_gui_event(escape);
    EXPECT_TRUE(current_is("MainMenuStage"));
    EXPECT_EQ(0u, Tournament::instance()->hof.last_place);
    enter(0);
    EXPECT_EQ(-1, list()->selected()) << "shown once";
}

TEST_F(HallOfFameTest, ClearEmptiesTheLocalTableAndItsFile) {
    local_table(record("Ann", 900) + record("Bo", 500));
    enter(0);
    GuiEvent right = click("PUSH_BUTTON_CLEAR", 1);
    stage.on_gui_event(right);
    EXPECT_EQ(2u, list()->row_count());
    GuiEvent clear = key("PUSH_BUTTON_CLEAR", 13);
    stage.on_gui_event(clear);
    EXPECT_EQ(0u, list()->row_count());
    const std::string file = user_file("tournaments/local_tournament.xml");
    EXPECT_EQ(std::string::npos, file.find("record")) << file;
    EXPECT_NE(std::string::npos, file.find("<HOF local=\"true\"")) << file;
    EXPECT_TRUE(current_is("HallOfFameStage"));
}

TEST_F(HallOfFameTest, AnUnreadableLocalTableIsShownEmptyAndNotOverwritten) {
    // A tournament read before stays in memory; it must neither show as the local
    // table nor be written over the damaged file by CLEAR.
    user.write("tournaments/tournament7.xml",
               "<?xml version=\"1.0\" ?>\n<tournament start=\"0\" id=\"7\" end=\"7\" duration=\"7\" seed=\"0\" "
               "synch_date=\"0\" title=\"Cup\" desc=\"\">\n<HOF local=\"false\">\n" + record("Zed", 700) +
                   "</HOF>\n</tournament>\n");
    ASSERT_TRUE(Tournament::load_by_id(7));
    user.write("tournaments/local_tournament.xml", "<tournament id=");
    enter(0);
    EXPECT_EQ(0u, list()->row_count());
    EXPECT_TRUE(stage.shows_local_table());
    GuiEvent clear = click("PUSH_BUTTON_CLEAR");
    stage.on_gui_event(clear);
    EXPECT_EQ("<tournament id=", user_file("tournaments/local_tournament.xml"));
    // A synchronization is for the table shown, not for the one left in memory.
    GuiEvent synchronize = click("PUSH_BUTTON_SYNCHRONIZE");
    stage.on_gui_event(synchronize);
    ASSERT_EQ(1u, TournamentSynchronizer::instance()->ids().count());
    EXPECT_EQ(0u, TournamentSynchronizer::instance()->ids()[0]);
}

TEST_F(HallOfFameTest, ATournamentsTableUnderItsTitleWithoutClear) {
    user.write("tournaments/tournament12.xml",
               "<?xml version=\"1.0\" ?>\n<tournament start=\"0\" id=\"12\" end=\"7\" duration=\"7\" seed=\"0\" "
               "synch_date=\"0\" title=\"Spring Cup\" desc=\"\">\n<HOF local=\"false\">\n" + record("Ann", 900) +
                   "</HOF>\n</tournament>\n");
    enter(12, "TournamentStage");
    EXPECT_FALSE(stage.shows_local_table());
    auto *label = static_cast<Label *>(control("TOURNAMENT_LABEL"));
    ASSERT_TRUE(label->is_visible());
    ASSERT_EQ(1u, label->lines().count());
    EXPECT_STREQ("Tournament: Spring Cup", label->lines()[0].text());
    EXPECT_FALSE(control("PUSH_BUTTON_CLEAR")->is_visible());
    EXPECT_FALSE(control("PUSH_BUTTON_CLEAR")->is_active());
    EXPECT_EQ(1u, list()->row_count());

    GuiEvent clear = click("PUSH_BUTTON_CLEAR"); // not there to press, and refused all the same
    stage.on_gui_event(clear);
    EXPECT_NE(std::string::npos, user_file("tournaments/tournament12.xml").find("Ann"));

    struct Case {
        const char *sender;
        u32 code;
        const char *to;
    } cases[] = {{"PUSH_BUTTON_MENU", 13, "TournamentStage"},
                 {"LIST_BOX_HOF", 27, "TournamentStage"},
                 {"PUSH_BUTTON_PLAY", 13, "LevelPlayStage"},
                 {"PUSH_BUTTON_SYNCHRONIZE", 13, "LoginStage"}};
    for (const Case &c : cases) {
        enter(12, "TournamentStage");
        GuiEvent e = key(c.sender, c.code);
        stage.on_gui_event(e);
        EXPECT_TRUE(current_is(c.to)) << c.sender;
    }
    // SYNCHRONIZE prepared a run of the shown tournament alone.
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    ASSERT_EQ(1u, synchronizer->ids().count());
    EXPECT_EQ(12u, synchronizer->ids()[0]);
    EXPECT_FALSE(synchronizer->full_list());
    EXPECT_TRUE(synchronizer->receive_after_send());
}

// A stored table of any length is read and listed in work that follows its length.
// Counted, not timed: the calls that grow a block of the allocator the table and
// the list are built in. Each such step copies the block it grows, so steps in
// proportion to the records would copy in proportion to their square; a table four
// times as long takes only a few steps more.
TEST_F(HallOfFameTest, ALongTableIsReadAndListedInAFewGrowthSteps) {
    auto growth_steps = [this](int records) {
        std::string rows;
        for (int i = 0; i < records; ++i)
            rows += record(("P" + std::to_string(i)).c_str(), records - i);
        local_table(rows);
        const Allocator *tmp = mem_tmp();
        const u32 before = tmp->expand_calls + tmp->realloc_calls;
        enter(0);
        const u32 steps = tmp->expand_calls + tmp->realloc_calls - before;
        EXPECT_EQ(u32(records), list()->row_count());
        EXPECT_STREQ(("P" + std::to_string(records - 1)).c_str(), list()->text(u32(records) - 1, 0).text());
        return steps;
    };
    const u32 n = growth_steps(1000), four_n = growth_steps(4000);
    EXPECT_LE(four_n, n + 24) << n << " growth steps for 1000 records, " << four_n << " for 4000";
}

} // namespace
} // namespace menu_test
