// The main menu on its shipped screens: where each button leads, the confirmation
// before a new game replaces the saved round, the asking setting in "Config.lcfg",
// RESUME only with a saved round, the version, and the local table made current.
#include "MenuFixture.h"

#include "App/GameEngine/qa_MainMenuStage.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_Label.h"

namespace menu_test {
namespace {

// Sends hand-made GUI events to the menu stage and checks which stage becomes current, whether the
// saved round survives and what ends up in the user files. Each test prepares the profile or the
// saved round before it calls enter(), because RESUME, the asking box and the local table are
// settled as the stage is entered. Events go straight to on_gui_event, and the outcome is read
// back from app, from the controls and from the files. The confirmation dialog sits between PLAY
// and the new game only while a round is saved and asking is on.
class MainMenuTest : public MenuTest {
protected:
    void enter() { hold(&stage, "MainMenuStage", "IntroStage"); }
    ScreenItem *control(const char *id) { return stage.root_item().find_child_by_name(id); }
    // The cast keeps a null when the box is not found, so a test can assert on the pointer before
    // it reads checked.
    CheckBox *ask_box() { return static_cast<CheckBox *>(stage.confirm_dialog().find_child_by_name("CHECK_BOX_SHOW")); }
    // No test here needs a playable round: the text only has to be non-empty for round_saved() to
    // see it.
    void save_round() { user.write("pause.lcfg", "saved round"); }
    bool round_saved() const { return !TempDir::read(user.file("pause.lcfg")).empty(); }

    MainMenuStage stage;
};

TEST_F(MainMenuTest, EachButtonLeadsToItsStage) {
    struct Case {
        const char *button, *stage;
    } cases[] = {{"PUSH_BUTTON_OPTIONS", "OptionsStage"}, {"PUSH_BUTTON_HOF", "HallOfFameStage"},
                 {"PUSH_BUTTON_TOURNAMENT", "TournamentStage"}, {"PUSH_BUTTON_HELP", "HelpStage"},
                 {"PUSH_BUTTON_PLAY", "LevelPlayStage"}};
    enter();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // The pass before left another stage current, so the menu must be made current again for
        // its next button.
        app.switch_to(stage.id);
        GuiEvent right = click(c.button, 1);
        stage.on_gui_event(right); // only Enter and the left button activate
        GuiEvent space = key(c.button, 32);
        stage.on_gui_event(space);
        EXPECT_TRUE(current_is("MainMenuStage"));
        GuiEvent press = click(c.button);
        stage.on_gui_event(press);
        EXPECT_TRUE(current_is(c.stage));
        EXPECT_FALSE(stage.root_item().is_visible());
    }
    // The last case ended in LevelPlayStage; the menu has to be current again before EXIT is
    // tried.
    app.switch_to(stage.id);
    GuiEvent exit = key("PUSH_BUTTON_EXIT", 13);
    stage.on_gui_event(exit);
    EXPECT_TRUE(app.is_quitting());
}

TEST_F(MainMenuTest, EnteringMakesTheLocalTableCurrentAndShowsTheVersion) {
    // A non-zero id beforehand makes the check tell something: with 0 already there it would pass
    // even if entering changed nothing.
    GameProfile::instance()->data.game_settings.tournament = 12;
    enter();
    EXPECT_EQ(0u, GameProfile::instance()->data.game_settings.tournament);
    auto *version = static_cast<Label *>(control("VERSION"));
    ASSERT_NE(nullptr, version);
    ASSERT_EQ(1u, version->lines().count());
    EXPECT_STREQ("v.1.0.0", version->lines()[0].text());
    EXPECT_FALSE(stage.confirm_dialog().is_visible());
    EXPECT_FALSE(control("PUSH_BUTTON_RESUME")->is_active()) << "no saved round";
}

TEST_F(MainMenuTest, ANewGameAsksBeforeItReplacesTheSavedRound) {
    save_round();
    enter();
    EXPECT_TRUE(control("PUSH_BUTTON_RESUME")->is_active());
    ASSERT_NE(nullptr, ask_box());
    EXPECT_TRUE(ask_box()->checked) << "asking is on when Config.lcfg says nothing";

    GuiEvent play = click("PUSH_BUTTON_PLAY");
    stage.on_gui_event(play);
    EXPECT_TRUE(stage.dialog_open());
    EXPECT_FALSE(stage.root_item().is_active()) << "the menu waits for the answer";
    GuiEvent cancel = key("PUSH_BUTTON_CANCEL", 13);
    stage.on_gui_event(cancel);
    EXPECT_FALSE(stage.dialog_open());
    EXPECT_TRUE(stage.root_item().is_active());

    // The same event is sent again for each attempt, which shows that a refusal is not remembered:
    // the menu asks anew every time.
    stage.on_gui_event(play);
    // The sender is the OK button, yet the key decides: Escape refuses even with OK in focus, and
    // the round stays.
    GuiEvent escape = key("PUSH_BUTTON_OK", 27);
    stage.on_gui_event(escape); // closes the dialog, does not quit
    EXPECT_FALSE(stage.dialog_open());
    EXPECT_FALSE(app.is_quitting());
    EXPECT_TRUE(round_saved());

    stage.on_gui_event(play);
    GuiEvent ok = click("PUSH_BUTTON_OK");
    stage.on_gui_event(ok);
    EXPECT_FALSE(round_saved());
    EXPECT_TRUE(current_is("LevelPlayStage"));
    EXPECT_FALSE(stage.confirm_dialog().is_visible());
}

TEST_F(MainMenuTest, TheAskingSettingIsKeptInTheConfigurationFile) {
    // Unticked in the dialog and kept on leaving; the next new game replaces the
    // saved round without asking.
    save_round();
    enter();
    GuiEvent play = click("PUSH_BUTTON_PLAY");
    stage.on_gui_event(play);
    // The box is changed without an event, so the stage has to read it by itself. Cancel refuses
    // the new game only, not the changed setting.
    ask_box()->checked = 0;
    GuiEvent cancel = click("PUSH_BUTTON_CANCEL");
    stage.on_gui_event(cancel);
    GuiEvent options = click("PUSH_BUTTON_OPTIONS");
    stage.on_gui_event(options);
    EXPECT_NE(std::string::npos, user_file("Config.lcfg").find("confirm:b = false")) << user_file("Config.lcfg");

    app.switch_to(stage.id);
    EXPECT_FALSE(ask_box()->checked);
    stage.on_gui_event(play);
    EXPECT_FALSE(stage.dialog_open());
    EXPECT_FALSE(round_saved());
    EXPECT_TRUE(current_is("LevelPlayStage"));
}

TEST_F(MainMenuTest, WithoutASavedRoundPlayStartsAtOnceAndEscapeQuits) {
    enter();
    GuiEvent play = key("PUSH_BUTTON_PLAY", 13);
    stage.on_gui_event(play);
    EXPECT_TRUE(current_is("LevelPlayStage"));
    // One press of Enter must enter the stage once, not twice.
    EXPECT_EQ(1, entered("LevelPlayStage"));
    // Back in the menu with no dialog open, Escape quits, whereas in the open dialog it only
    // closes the dialog.
    app.switch_to(stage.id);
    GuiEvent escape = key("PUSH_BUTTON_PLAY", 27);
    stage.on_gui_event(escape);
    EXPECT_TRUE(app.is_quitting());
}

} // namespace
} // namespace menu_test
