// A screen of buttons and check boxes from a fixture package, drawn by the device and
// driven through the real input devices by injected SDL events: the pixels, a PNG,
// focus on the arrows, clicks at the cursor, and a faulty screen file.
#include "GuiFixture.h"

#include "Driver/Input/Keyboard.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_PushButton.h"

namespace gui_test {
namespace {

const u32 DarkGrey = 0xFF404040u, ItemMagenta = 0xFFFF00FFu;

const char *const ItemScreen = "z = 100\n"
                           "nav_mode:s = \"navVertical\"\n"
                           "PushButton\n{\n  id:s = \"PUSH_BUTTON_OK\"\n  images:s = \"Gui:widgets.button_*\"\n"
                           "  x = 4\n  y = 4\n  z = 40\n  shift_x = 1\n  shift_y = 1\n}\n"
                           "PushButton\n{\n  id:s = \"PUSH_BUTTON_BACK\"\n  images:s = \"Gui:widgets.button_*\"\n"
                           "  x = 4\n  y = 16\n  z = 40\n  shift_x = 1\n  shift_y = 1\n}\n"
                           "CheckBox\n{\n  id:s = \"CHECK_BOX_MUSIC\"\n  images:s = \"Gui:widgets.check_*\"\n"
                           "  x = 30\n  y = 4\n  z = 40\n}\n"
                           "PushButton\n{\n  id:s = \"PUSH_BUTTON_OFF\"\n  images:s = \"Gui:widgets.button_*\"\n"
                           "  x = 30\n  y = 20\n  active:b = false\n}\n";

class ScreenPixelsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        build_package({{"button_0", packwriter::Image(16, 8, Red)},
                       {"button_1", packwriter::Image(16, 8, Green)},
                       {"button_2", packwriter::Image(16, 8, Blue)},
                       {"check_0", packwriter::Image(8, 8, DarkGrey)},
                       {"check_1", packwriter::Image(8, 8, Yellow)},
                       {"check_2", packwriter::Image(8, 8, Cyan)},
                       {"check_3", packwriter::Image(8, 8, ItemMagenta)},
                       {"arrow", packwriter::Image(3, 3, White)}},
                      {{"GUI/menu-Test.lcfg", ItemScreen}});
        // The cursor follows the pointer; it listens before any screen does.
        Desc cursor("images:s = \"Gui:widgets.arrow\"\nwin_mouse_mode:b = true\n");
        ASSERT_TRUE(Cursor::Instance()->process_desc(cursor.root()));
        move_mouse(60, 44);
    }

    // The screen as opened: OK focused and shifted, the check box unchecked, the
    // disabled button in its third frame, the cursor where the pointer is.
    Picture opened() const {
        Picture p;
        p.fill(5, 5, 21, 13, Green);
        p.fill(4, 16, 20, 24, Red);
        p.fill(30, 4, 38, 12, DarkGrey);
        p.fill(30, 20, 46, 28, Blue);
        p.fill(60, 44, 63, 47, White);
        return p;
    }
    std::string focused_id() const {
        const i32 f = root.focused_child_index();
        return f < 0 ? "" : root.child_item(u32(f))->id().text();
    }

    ScreenItem root;
};

TEST_F(ScreenPixelsTest, AScreenFromAPackageDrawsAndAnswersTheDevices) {
    ASSERT_TRUE(root.construct_from_cfg("GUI/menu-Test.lcfg"));
    root.add_event_handler(&stage);
    root.set_visible(true);
    root.set_focus(true, -1);
    root.set_active(true);
    EXPECT_EQ("PUSH_BUTTON_OK", focused_id());
    EXPECT_TRUE(same_frame(draw(), opened()));

    const std::string png = path("screen.png");
    ASSERT_TRUE(d3d9_test_save_png(device(), png.c_str()));
    const Bytes file = read_file(png);
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(0, memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8));

    // Down and Up walk the column, wrapping round and passing over the disabled button.
    const struct {
        SDL_Scancode key;
        const char *focus;
    } walk[] = {{SDL_SCANCODE_DOWN, "PUSH_BUTTON_BACK"},
                {SDL_SCANCODE_DOWN, "CHECK_BOX_MUSIC"},
                {SDL_SCANCODE_DOWN, "PUSH_BUTTON_OK"},
                {SDL_SCANCODE_UP, "CHECK_BOX_MUSIC"}};
    for (const auto &step : walk) {
        press(step.key);
        EXPECT_EQ(step.focus, focused_id());
    }
    EXPECT_TRUE(stage.take().empty()) << "focus moves are not passed on";
    Picture on_check;
    on_check.fill(4, 4, 20, 12, Red);
    on_check.fill(4, 16, 20, 24, Red);
    on_check.fill(30, 4, 38, 12, Cyan);
    on_check.fill(30, 20, 46, 28, Blue);
    on_check.fill(60, 44, 63, 47, White);
    EXPECT_TRUE(same_frame(draw(), on_check));

    // Enter flips the check box; Escape does not.
    CheckBox *check = static_cast<CheckBox *>(root.find_child(hash_string("CHECK_BOX_MUSIC")));
    ASSERT_NE(nullptr, check);
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(1u, check->checked);
    EXPECT_EQ((std::vector<std::string>{"CHECK_BOX_MUSIC 0 13 0", "CHECK_BOX_MUSIC 0 27 0"}), stage.take());
    on_check.fill(30, 4, 38, 12, ItemMagenta);
    EXPECT_TRUE(same_frame(draw(), on_check));

    // The mouse: passing over BACK takes the focus there, a click reports it.
    move_mouse(10, 19);
    EXPECT_EQ("PUSH_BUTTON_BACK", focused_id());
    EXPECT_TRUE(stage.take().empty());
    click(10, 19);
    EXPECT_EQ((std::vector<std::string>{"PUSH_BUTTON_BACK 1 0 0"}), stage.take());
    // Outside every hot spot, and on the disabled button: nothing.
    click(60, 44);
    click(35, 23);
    click(21, 12); // on the OK picture's edge, outside its traced region
    EXPECT_TRUE(stage.take().empty());
    EXPECT_EQ("PUSH_BUTTON_BACK", focused_id());
    // A right click flips the check box back.
    click(33, 7, SDL_BUTTON_RIGHT);
    EXPECT_EQ(0u, check->checked);
    EXPECT_EQ((std::vector<std::string>{"CHECK_BOX_MUSIC 1 1 0"}), stage.take());
    Picture end;
    end.fill(4, 4, 20, 12, Red);
    end.fill(4, 16, 20, 24, Red);
    end.fill(30, 4, 38, 12, Cyan);
    end.fill(30, 20, 46, 28, Blue);
    end.fill(33, 7, 36, 10, White);
    EXPECT_TRUE(same_frame(draw(), end));

    // Hidden, unfocused and inactive, the screen draws nothing and hears nothing.
    root.set_visible(false);
    root.set_focus(false, -1);
    root.set_active(false);
    press(SDL_SCANCODE_RETURN);
    click(10, 19);
    EXPECT_TRUE(stage.take().empty());
    Picture cursor_only;
    cursor_only.fill(10, 19, 13, 22, White);
    EXPECT_TRUE(same_frame(draw(), cursor_only));
}

TEST_F(ScreenPixelsTest, AFaultyScreenFileShowsWhatItCan) {
    write_text("faulty.lcfg", "z = 100\n"
                              "Button { images:s = \"Gui:widgets.button_*\" x = 40 y = 30 }\n"
                              "PushButton { id:s = \"NO_IMAGE\" images:s = \"Gui:widgets.nothing_*\" x = 40 y = 4 }\n"
                              "PushButton { id:s = \"BAD_X\" images:s = \"Gui:widgets.button_*\" x:s = \"12\" y = 30 "
                              "active = 1 }\n"
                              "CheckBox { id:s = \"GOOD\" images:s = \"Gui:widgets.check_*\" x = 50 y = 4 }\n");
    ASSERT_TRUE(root.construct_from_cfg(path("faulty.lcfg").c_str()));
    root.set_visible(true);
    root.set_focus(true, -1);
    root.set_active(true);
    ASSERT_EQ(3u, root.child_count());
    Picture want;
    want.fill(0, 30, 16, 38, Red); // x fell back to 0
    want.fill(50, 4, 58, 12, DarkGrey);
    want.fill(60, 44, 63, 47, White);
    EXPECT_TRUE(same_frame(draw(), want));
    EXPECT_EQ((std::vector<std::string>{"can't construct images: Gui:widgets.nothing_*\n"}),
              log_lines('E', "ScreenItem"));
    EXPECT_EQ((std::vector<std::string>{"key \"active\" of \"PushButton\" is a number, not a bool: ignored\n",
                                        "key \"x\" of \"PushButton\" is a string, not a number: ignored\n"}),
              log_lines('W', "ScreenItem"));
    // The controls that could be built answer the mouse.
    root.add_event_handler(&stage);
    click(53, 7);
    click(44, 6); // the button without a picture has no hot spot
    EXPECT_EQ((std::vector<std::string>{"GOOD 1 0 0"}), stage.take());
}

TEST_F(ScreenPixelsTest, RootsHearTheDevicesInTheOrderTheyWereActivated) {
    Keyboard *keyboard = InputSystem::instance()->keyboard();
    Mouse *mouse = InputSystem::instance()->mouse();
    ScreenItem first, second;
    const u32 before = keyboard->handler_count();
    first.set_active(true);
    second.set_active(true);
    ASSERT_EQ(before + 2, keyboard->handler_count());
    EXPECT_EQ(static_cast<KeyboardEventHandler *>(&first), keyboard->handler(before));
    EXPECT_EQ(static_cast<KeyboardEventHandler *>(&second), keyboard->handler(before + 1));
    first.set_active(true);
    EXPECT_EQ(static_cast<KeyboardEventHandler *>(&second), keyboard->handler(before));
    EXPECT_EQ(static_cast<KeyboardEventHandler *>(&first), keyboard->handler(before + 1));
    EXPECT_EQ(static_cast<MouseEventHandler *>(&first), mouse->handler(mouse->handler_count() - 1));
    second.set_active(false);
    EXPECT_EQ(before + 2, keyboard->handler_count()) << "a deactivated root stays listed";
    {
        ScreenItem gone;
        gone.set_active(true);
        EXPECT_EQ(before + 3, keyboard->handler_count());
    }
    EXPECT_EQ(before + 2, keyboard->handler_count()) << "a destroyed root leaves";
}

TEST_F(ScreenPixelsTest, TheHitRegionOutlineIsDrawnWhenAColourIsSet) {
    ASSERT_TRUE(root.construct_from_cfg("GUI/menu-Test.lcfg"));
    root.set_visible(true);
    ScreenItem *ok = root.find_child_by_name("PUSH_BUTTON_OK");
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ("(5.5, 5.5)(17.5, 5.5)(17.5, 8.5)(5.5, 8.5)", text_of(ok->hot_spot().polygon()));

    Render2D *r2d = video->render2d();
    r2d->begin();
    ok->visualize(r2d);
    EXPECT_EQ(0u, r2d->lines().count());
    ok->hot_spot().outline_color = 0xFFFFFFFFu;
    ok->visualize(r2d);
    EXPECT_EQ(8u, r2d->lines().count());
    r2d->end();
}

} // namespace
} // namespace gui_test
