// The push button's frames for its states, its drawing with the shift, and the
// events it raises.
#include "GuiFixture.h"

#include "Engine/Gui/gui_PushButton.h"

namespace gui_test {
namespace {

// Builds one package per test with image sets of one, two and four frames. The wildcard in a
// button's images key picks the set, and the number of frames found decides which states have a
// picture of their own.
class PushButtonTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        build_package({{"one_0", packwriter::Image(4, 4, Red)},
                       {"two_0", packwriter::Image(4, 4, Red)},
                       {"two_1", packwriter::Image(4, 4, Green)},
                       {"three_0", packwriter::Image(4, 4, Red)},
                       {"three_1", packwriter::Image(4, 4, Green)},
                       {"three_2", packwriter::Image(4, 4, Blue)},
                       {"three_3", packwriter::Image(4, 4, Yellow)}});
    }
};

// An inactive button takes frame 2 if the set has it and otherwise 0, never shifted. An active
// focused one takes frame 1 or falls back to 0, and is shifted either way: one_* gives frame 0
// with the shift.
TEST_F(PushButtonTest, EachStateShowsItsFrame) {
    const struct {
        const char *images;
        bool active, focused;
        u32 frame;
        bool shifted;
    } cases[] = {
        {"three_*", true, false, 0, false}, {"three_*", true, true, 1, true},   {"three_*", false, false, 2, false},
        {"three_*", false, true, 2, false}, {"two_*", true, false, 0, false},   {"two_*", true, true, 1, true},
        {"two_*", false, false, 0, false},  {"one_*", true, true, 0, true},     {"one_*", false, false, 0, false},
    };
    for (const auto &c : cases) {
        PushButton button;
        describe(&button, std::string("images:s = \"Gui:widgets.") + c.images + "\"\n");
        // Focus is given while the button is still active, so the row with active false and
        // focused true covers a button disabled after it got the focus.
        button.set_focus(c.focused, -1);
        button.set_active(c.active);
        // Starts as the opposite of the expected value, so a state_frame that failed to write its
        // result would be caught.
        bool shifted = !c.shifted;
        EXPECT_EQ(c.frame, button.state_frame(&shifted)) << c.images << " " << c.active << c.focused;
        EXPECT_EQ(c.shifted, shifted) << c.images << " " << c.active << c.focused;
    }
}

// The resting place is 10 + 5 and 10 + 6, so (15, 16). The shift of 2 and -3 moves the focused
// picture to (17, 13).
TEST_F(PushButtonTest, TheFocusedFrameIsDrawnShiftedUnderTheWorldTransform) {
    ScreenItem root;
    describe(&root, "x = 10 y = 10\nPushButton { id:s = \"B\" images:s = \"Gui:widgets.three_*\" x = 5 y = 6 "
                    "shift_x = 2 shift_y = -3 }\n");
    ScreenItem *button = root.child_item(0);
    Picture normal;
    normal.fill(15, 16, 19, 20, Red);
    EXPECT_TRUE(same_frame(draw(), normal));
    // The focus is set on the root, which hands it down to its child; that is why the button turns
    // green.
    root.set_focus(true, -1);
    Picture focused;
    focused.fill(17, 13, 21, 17, Green);
    EXPECT_TRUE(same_frame(draw(), focused));
    button->set_active(false);
    Picture disabled;
    disabled.fill(15, 16, 19, 20, Blue);
    EXPECT_TRUE(same_frame(draw(), disabled)) << "disabled wins over focused, without the shift";
}

TEST_F(PushButtonTest, WithoutFramesItDrawsNothingAndSaysSo) {
    ScreenItem root;
    describe(&root, "PushButton { }\n");
    // Emptied after the description is read, so the single warning below belongs to the one draw.
    // Its 0/0 is frame 0 asked of an image with no frames.
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(same_frame(draw(), Picture()));
    EXPECT_EQ((std::vector<std::string>{"invalid frame requested (0/0),returning dummy\n"}),
              log_lines('W', "TextureImage"));
}

// Six calls give three records, because key releases, button releases and characters raise nothing
// here. A record reads sender id, device (0 keyboard, 1 mouse), key or button, and a last number
// that is 0 for a press.
TEST_F(PushButtonTest, EveryKeyAndEveryPressIsReportedOnce) {
    PushButton button;
    describe(&button, "id:s = \"PUSH_BUTTON_SYNCHRONIZE\"\n");
    button.add_event_handler(&stage);
    button.on_key_down(40);
    button.on_key_up(40);
    button.on_button_down(1);
    button.on_button_down(2);
    button.on_button_up(1);
    button.on_char('a');
    EXPECT_EQ((std::vector<std::string>{"PUSH_BUTTON_SYNCHRONIZE 0 40 0", "PUSH_BUTTON_SYNCHRONIZE 1 1 0",
                                        "PUSH_BUTTON_SYNCHRONIZE 1 2 0"}),
              stage.take());
}

} // namespace
} // namespace gui_test
