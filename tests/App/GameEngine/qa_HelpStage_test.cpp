// The help screen: PLAY starts a game, MENU and Escape go back, other keys and
// buttons do nothing; the rules are there to read.
#include "MenuFixture.h"

#include "App/GameEngine/qa_HelpStage.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_Viewer.h"

namespace menu_test {
namespace {

TEST_F(MenuTest, HelpPlaysGoesBackAndShowsTheRules) {
    HelpStage stage;
    hold(&stage, "HelpStage", "OptionsStage");
    ScreenItem *text = stage.root_item().find_child_by_name("HELP_TEXT");
    ASSERT_NE(nullptr, text);
    // Every paragraph read from its file beside the program.
    u32 lines = 0;
    for (u32 i = 0; i < text->child_count(); ++i)
        if (text->child_item(i)->class_id == Label::ClassId())
            lines += static_cast<Label *>(text->child_item(i))->lines().count();
    EXPECT_GT(lines, 25u);

    GuiEvent right = click("PUSH_BUTTON_PLAY", 1);
    stage.on_gui_event(right);
    GuiEvent letter = key("PUSH_BUTTON_MENU", 'A');
    stage.on_gui_event(letter);
    EXPECT_TRUE(current_is("HelpStage"));

    GuiEvent play = click("PUSH_BUTTON_PLAY");
    stage.on_gui_event(play);
    EXPECT_TRUE(current_is("LevelPlayStage"));

    for (GuiEvent back : {key("PUSH_BUTTON_MENU", 13), key("HELP_SCROLL", 27)}) {
        app.switch_to(stage_id("OptionsStage"));
        app.switch_to(stage.id);
        stage.on_gui_event(back);
        EXPECT_TRUE(current_is("OptionsStage")) << back.sender_id.text();
    }
    for (const CapturedLine &line : CaptureLogOutput::lines())
        EXPECT_TRUE(line.level != 'E' && line.level != 'W') << line.category << ": " << line.text;
}

} // namespace
} // namespace menu_test
