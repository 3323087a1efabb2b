// The tournament list on its shipped screen: one row per stored tournament, the
// current one selected, the chosen row made current on leaving, and a chosen
// tournament whose file went away meanwhile leaving the current one as it was.
#include "MenuFixture.h"

#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_TournamentStage.h"
#include "Engine/Gui/gui_ListBox.h"

#include <cstdio>

namespace menu_test {
namespace {

// Puts tournament files into a temporary user folder and follows them through the list: to its
// rows, to the current tournament in the profile and to the ids given to the synchronizer. The
// rows are made when the stage is entered, so store() has to come before enter(). A test then
// selects a row directly, and the event that leaves the stage makes the selection count. Rows are
// looked up by id through row_ids(), so no test relies on the order in which the files are found.
class TournamentListTest : public MenuTest {
protected:
    // The id goes into both the file name and the attribute, and the two must agree. The title is
    // inserted as it is, so it must hold no characters that are special in XML.
    void store(u32 id, const char *title) {
        user.write("tournaments/tournament" + std::to_string(id) + ".xml",
                   "<?xml version=\"1.0\" ?>\n<tournament start=\"0\" id=\"" + std::to_string(id) +
                       "\" end=\"7\" duration=\"7\" seed=\"0\" synch_date=\"0\" title=\"" + title +
                       "\" desc=\"\">\n<HOF local=\"false\"/>\n</tournament>\n");
    }
    void enter(u32 current) {
        // Set before the stage is entered, because entering selects the row of the current
        // tournament.
        GameProfile::instance()->data.game_settings.tournament = current;
        // A test may enter several times: the first call brings the stage into the machine, later
        // ones only switch to it.
        if (!app.find_stage(stage_id("TournamentStage")))
            hold(&stage, "TournamentStage");
        else
            app.switch_to(stage.id);
    }
    ListBox *list() { return static_cast<ListBox *>(stage.root_item().find_child_by_name("LIST_BOX_1")); }
    // Gives -1 when no row has the id. Tests that use the result as an index assert on it first,
    // since -1 turned into u32 would be a huge row number.
    int row_of(u32 id) {
        for (u32 i = 0; i < stage.row_ids().count(); ++i)
            if (stage.row_ids()[i] == id)
                return int(i);
        return -1;
    }
    u32 current() const { return GameProfile::instance()->data.game_settings.tournament; }

    TournamentStage stage;
};

TEST_F(TournamentListTest, TheStoredTournamentsWithTheCurrentOneSelected) {
    store(7, "Seven");
    store(12, "Twelve");
    // The local table lies in the same folder but must not become a row, so the count below stays
    // at two.
    user.write("tournaments/local_tournament.xml", "<?xml version=\"1.0\" ?>\n<tournament id=\"0\"/>\n");
    enter(12);
    ASSERT_EQ(2u, list()->row_count());
    ASSERT_GE(row_of(12), 0);
    EXPECT_STREQ("Twelve", list()->text(u32(row_of(12)), 0).text());
    EXPECT_EQ(row_of(12), list()->selected());

    // Choosing another and going to its table makes it current before the table is read.
    list()->set_selection(row_of(7));
    GuiEvent hof = click("PUSH_BUTTON_HOF");
    stage.on_gui_event(hof);
    EXPECT_TRUE(current_is("HallOfFameStage"));
    EXPECT_EQ(7u, current());

    enter(0);
    EXPECT_EQ(-1, list()->selected()) << "the local table is no row";
    GuiEvent escape = key("LIST_BOX_1", 27);
    stage.on_gui_event(escape);
    EXPECT_TRUE(current_is("MainMenuStage"));
    EXPECT_EQ(0u, current()) << "nothing chosen, nothing changed";
}

TEST_F(TournamentListTest, AChosenTournamentThatWentAwayKeepsThePreviousOne) {
    store(3, "Three");
    store(15, "Fifteen");
    enter(3);
    const int row = row_of(15);
    ASSERT_GE(row, 0);
    list()->set_selection(row);
    // The file goes after its row was made and selected but before the stage is left, so only a
    // fresh look on leaving can notice it.
    std::remove(user.file("tournaments/tournament15.xml").c_str());
    GuiEvent play = key("PUSH_BUTTON_PLAY", 13);
    stage.on_gui_event(play);
    EXPECT_TRUE(current_is("LevelPlayStage"));
    // Row 15 was selected, yet 3 stays current; the missing file does not stop the way to the game
    // either.
    EXPECT_EQ(3u, current());
    EXPECT_TRUE(CaptureLogOutput::contains("no longer stored"));
}

TEST_F(TournamentListTest, EachButtonLeadsToItsStage) {
    struct Case {
        const char *button, *to;
    } cases[] = {{"PUSH_BUTTON_PLAY", "LevelPlayStage"},
                 {"PUSH_BUTTON_MENU", "MainMenuStage"},
                 {"PUSH_BUTTON_HOF", "HallOfFameStage"},
                 {"PUSH_BUTTON_SYNCHRONIZE", "LoginStage"}};
    for (const Case &c : cases) {
        // Without stored tournaments there is no row to select, so leaving tests the button alone;
        // entering again also undoes the switch of the pass before.
        enter(0);
        GuiEvent right = click(c.button, 1);
        stage.on_gui_event(right);
        EXPECT_TRUE(current_is("TournamentStage"));
        GuiEvent press = click(c.button);
        stage.on_gui_event(press);
        EXPECT_TRUE(current_is(c.to)) << c.button;
    }
}

TEST_F(TournamentListTest, SynchronizePreparesARunOfEveryStoredTournamentAndTheWholeList) {
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    synchronizer->ids().clear();
    // The synchronizer is shared, and this stray id stands for an earlier run. It must be gone
    // after the press, which shows that the ids are replaced and not added to.
    synchronizer->ids().append(99);
    enter(0);
    GuiEvent none = click("PUSH_BUTTON_SYNCHRONIZE");
    stage.on_gui_event(none);
    EXPECT_EQ(0u, synchronizer->ids().count()) << "no stored tournament: the whole list all the same";
    EXPECT_TRUE(synchronizer->full_list());
    EXPECT_TRUE(synchronizer->receive_after_send());

    store(7, "Seven");
    store(12, "Twelve");
    // The stage has to be entered again for the two new files to become rows; the ids handed over
    // are those of the rows.
    enter(0);
    GuiEvent press = click("PUSH_BUTTON_SYNCHRONIZE");
    stage.on_gui_event(press);
    ASSERT_EQ(2u, synchronizer->ids().count());
    // The ids are compared with the rows and not with 7 and 12, because only the common order
    // matters.
    EXPECT_EQ(stage.row_ids()[0], synchronizer->ids()[0]);
    EXPECT_EQ(stage.row_ids()[1], synchronizer->ids()[1]);
    EXPECT_FALSE(synchronizer->is_running()) << "the login starts it";
}

} // namespace
} // namespace menu_test
