// The check box's frames for its states, flipping on Enter and on every button,
// and what its events carry.
#include "GuiFixture.h"

#include "Engine/Gui/gui_CheckBox.h"

namespace gui_test {
namespace {

// Builds check boxes from text descriptions over an atlas with sets of two, three and four
// coloured pictures, then checks the frame chosen, the pixels drawn and the events sent. State is
// changed either by writing checked directly or by sending keys and buttons, and only the second
// way is expected to produce events. The package is made after the base SetUp, which starts the
// devices it relies on.
class CheckBoxTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        build_package({{"two_0", packwriter::Image(4, 4, Red)},
                       {"two_1", packwriter::Image(4, 4, Green)},
                       {"three_0", packwriter::Image(4, 4, Red)},
                       {"three_1", packwriter::Image(4, 4, Green)},
                       {"three_2", packwriter::Image(4, 4, Blue)},
                       {"four_0", packwriter::Image(4, 4, Red)},
                       {"four_1", packwriter::Image(4, 4, Green)},
                       {"four_2", packwriter::Image(4, 4, Blue)},
                       {"four_3", packwriter::Image(4, 4, Yellow)}});
    }
};

TEST_F(CheckBoxTest, EachStateShowsItsFrame) {
    // For an active box the index is 2 for focus plus 1 for checked. An index past the set falls
    // back to 0: focused and checked asks for 3, which a set of three lacks. An inactive box shows
    // the last frame of the sets tried here, 3 of four and 2 of three. Only a box both active and
    // focused is shifted.
    const struct {
        const char *images;
        bool active, focused, checked;
        u32 frame;
        bool shifted;
    } cases[] = {
        {"four_*", true, false, false, 0, false},  {"four_*", true, false, true, 1, false},
        {"four_*", true, true, false, 2, true},    {"four_*", true, true, true, 3, true},
        {"four_*", false, true, true, 3, false},   {"four_*", false, false, false, 3, false},
        {"two_*", true, false, true, 1, false},    {"two_*", true, true, false, 0, true},
        {"three_*", true, true, true, 0, true},    {"three_*", false, false, true, 2, false},
    };
    for (const auto &c : cases) {
        CheckBox box;
        describe(&box, std::string("images:s = \"Gui:widgets.") + c.images + "\"\n");
        box.set_focus(c.focused, -1);
        box.set_active(c.active);
        box.checked = c.checked;
        // Starts as the opposite of the expected value, so a state_frame() that never wrote it
        // would fail.
        bool shifted = !c.shifted;
        EXPECT_EQ(c.frame, box.state_frame(&shifted)) << c.images << " " << c.active << c.focused << c.checked;
        EXPECT_EQ(c.shifted, shifted) << c.images << " " << c.active << c.focused << c.checked;
    }
}

TEST_F(CheckBoxTest, AWrittenStateShowsInTheNextFrameWithoutAnEvent) {
    ScreenItem root;
    describe(&root, "CheckBox { images:s = \"Gui:widgets.four_*\" x = 3 y = 2 shift_x = 1 shift_y = 1 }\n");
    CheckBox *box = static_cast<CheckBox *>(root.child_item(0));
    root.add_event_handler(&stage);
    Picture off;
    off.fill(3, 2, 7, 6, Red);
    EXPECT_TRUE(same_frame(draw(), off));
    box->checked = 1;
    Picture on;
    on.fill(3, 2, 7, 6, Green);
    EXPECT_TRUE(same_frame(draw(), on));
    root.set_focus(true, -1);
    Picture focused_on;
    // Focus plus checked selects frame 3, the yellow one, and the shift of 1 moves the 4 x 4
    // picture from (3, 2) to (4, 3).
    focused_on.fill(4, 3, 8, 7, Yellow);
    EXPECT_TRUE(same_frame(draw(), focused_on));
    EXPECT_TRUE(stage.take().empty());
}

TEST_F(CheckBoxTest, EnterAndEveryButtonFlipBeforeTheEvent) {
    ScreenItem root;
    describe(&root, "CheckBox { id:s = \"CHECK_BOX_MUTE\" }\n");
    CheckBox *box = static_cast<CheckBox *>(root.child_item(0));
    // Reads checked while the event is being handled, which is what shows that the flip comes
    // first.
    struct Reader : GuiEventHandler {
        CheckBox *box;
        std::string seen;
        void on_gui_event(GuiEvent &e) override { seen += std::to_string(e.code) + "=" + std::to_string(box->checked) + " "; }
    } reader;
    reader.box = box;
    root.add_event_handler(&reader);
    root.set_focus(true, -1);
    root.on_key_down(13);
    root.on_key_down(32);
    root.on_key_up(13);
    box->on_button_down(0);
    box->on_button_down(1);
    box->on_button_down(2);
    box->on_button_up(2);
    // From 0, Enter (13) flips to 1; 32 is reported without a flip; buttons 0, 1 and 2 flip to 0,
    // 1 and 0. The key and button releases add nothing.
    EXPECT_EQ("13=1 32=1 0=0 1=1 2=0 ", reader.seen) << "the handler sees the new state";
    // Made inactive while focused, it still flips on Enter that reaches it.
    box->set_active(false);
    root.on_key_down(13);
    EXPECT_EQ(1u, box->checked);
}

} // namespace
} // namespace gui_test
