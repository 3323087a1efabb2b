// The on-screen keyboard and its controller: keys found from the code pixels of
// fixture pictures, what each key does, the highlight moved by keys and a gamepad,
// and a name entered with the mouse into an edit box through the real devices; the
// password box's keyboard shows and tells nothing.
#include "EditBoxFixture.h"

#include "Engine/Gui/gui_EditBoxController.h"
#include "Engine/Gui/gui_VirtualKeyboard.h"

namespace gui_test {
namespace {

const u32 KeyFill = 0xFF406080u, LitFill = 0xFFC0A020u, Dark = 0xFF202020u;

// A picture whose listed rows are code lines ('W' white, 'B' black, anything else
// dark, from column 0); every other pixel is `fill`.
Image code_picture(u32 w, u32 h, const std::vector<std::pair<u32, std::string>> &lines, u32 fill) {
    Image image(w, h, fill);
    for (const auto &line : lines)
        for (u32 x = 0; x < line.second.size() && x < w; ++x)
            image.at(x, line.first) = line.second[x] == 'W' ? White : line.second[x] == 'B' ? Black : Dark;
    return image;
}

// Bands of five keys 7 pixels wide and 6 high under their code lines: 41 x 21.
Image keyboard_picture(u32 fill) {
    std::string code = "W";
    for (int i = 0; i < 5; ++i)
        code += "WWWWWWWB";
    return code_picture(41, 21, {{0, code}, {7, code}, {14, code}}, fill);
}

std::string keys_of(const VirtualKeyboard &vk) {
    std::string out;
    for (u32 i = 0; i < vk.key_count(); ++i) {
        const VirtualKeyboard::_Key &k = vk.key(i);
        out += "[" + std::string(k.value.text()) + " " + std::to_string(k.top) + " " + std::to_string(k.left) + " " +
               std::to_string(k.right) + " " + std::to_string(k.bottom) + "]";
    }
    return out;
}

std::string code(const char *word) { return std::to_string(hash_string(word)); }

class VirtualKeyboardTest : public EditBoxTest {
protected:
    void SetUp() override {
        EditBoxTest::SetUp();
        look = settings("look", small_font);
        build_package({{"kb_0", keyboard_picture(KeyFill)},
                       {"kb_1", keyboard_picture(LitFill)},
                       // Bands at rows 0 and 20 of 40; two keys in the first, a run
                       // to the edge (no key) in the second.
                       {"bands_0", code_picture(30, 40,
                                                {{0, "WWWWWWWWWWWBBWWWWWWWWWWB"}, {20, "W.....WWWWWWWWWWWWWWWWWWWWWWWW"}},
                                                KeyFill)},
                       // Column 1 black: a key of no width first.
                       {"narrow_0", code_picture(12, 6, {{0, "WBWWWB"}}, KeyFill)},
                       // Four keys.
                       {"four_0", code_picture(20, 5, {{0, "WWWBWWWBWWWBWWWB"}}, KeyFill)}},
                      {}, "Keys");
    }

    // A keyboard described alone from its picture and word list.
    void describe_keyboard(VirtualKeyboard *vk, const std::string &images, const std::string &char_set,
                           const std::string &display_keys = "") {
        Desc desc("VirtualKeyboard\n{\n  images:s = \"" + images + "\"\n  char_set:s = \"" + char_set + "\"\n" +
                  box_node(look, "  id:s = \"DISPLAY\"\n  width = 60\n" + display_keys) + "}\n");
        ASSERT_TRUE(desc.ok);
        vk->process_desc(desc.root()->child(0));
    }

    // A controller with a name box (at most 4 characters), a password box and the
    // keyboard at (2, 27) whose display holds 8; its fifteenth key has no word.
    void open_controller() {
        open_screen("EditBoxController\n{\n  id:s = \"CONTROLLER\"\n" +
                    box_node(look, "  id:s = \"NAME\"\n  x = 2\n  y = 2\n  z = 40\n  width = 60\n  max_length = 4\n") +
                    box_node(look, "  id:s = \"PASS\"\n  x = 2\n  y = 14\n  z = 40\n  width = 60\n  masked:b = true\n") +
                    "VirtualKeyboard\n{\n  id:s = \"KEYBOARD\"\n  images:s = \"Keys:widgets.kb_*\"\n"
                    "  char_set:s = \"a b c shift capslock space backspace clear copy paste 1 q ok cancel\"\n"
                    "  x = 2\n  y = 27\n  z = 10\n" +
                    box_node(look, "  id:s = \"DISPLAY\"\n  x = 0\n  y = -25\n  width = 60\n  max_length = 8\n") +
                    "}\n}\n");
        controller = find<EditBoxController>("CONTROLLER");
        ASSERT_NE(nullptr, controller);
        vk = controller->keyboard();
        ASSERT_NE(nullptr, vk);
        name = find("NAME");
        pass = find("PASS");
        ASSERT_EQ(15u, vk->key_count()) << "the last key has no word";
        tick(1);
    }

    // Clicks the key in band b, column i of the keyboard at (2, 27).
    void click_key(int band, int column) { click(2 + 1 + 8 * column + 3, 27 + 7 * band + 4); }
    void click_key(const char *word) {
        for (u32 i = 0; i < vk->key_count(); ++i)
            if (strcmp(vk->key(i).value.text(), word) == 0)
                return click_key(int(i / 5), int(i % 5));
        FAIL() << word;
    }
    bool open() const { return vk->visible_flag() && vk->is_active(); }

    std::string look;
    EditBoxController *controller = nullptr;
    VirtualKeyboard *vk = nullptr;
    WinEditBox *name = nullptr, *pass = nullptr;
};

TEST_F(VirtualKeyboardTest, KeysComeFromTheCodePixels) {
    const struct {
        const char *what;
        const char *images;
        const char *char_set;
        const char *keys;
    } cases[] = {
        {"two bands, a run to the edge", "Keys:widgets.bands_*", "one two three",
         "[one 1 1 11 20][two 1 13 23 20]"},
        {"a key of no width", "Keys:widgets.narrow_*", "x y", "[x 1 1 1 6][y 1 2 5 6]"},
        {"fewer words than keys", "Keys:widgets.four_*", "a b c", "[a 1 1 3 5][b 1 4 7 5][c 1 8 11 5][ 1 12 15 5]"},
        {"runs of spaces", "Keys:widgets.four_*", "  a    b c  d  ", "[a 1 1 3 5][b 1 4 7 5][c 1 8 11 5][d 1 12 15 5]"},
        {"a long word is cut", "Keys:widgets.narrow_*", "x abcdefghijkl",
         "[x 1 1 1 6][abcdefghi 1 2 5 6]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VirtualKeyboard kb;
        describe_keyboard(&kb, c.images, c.char_set);
        EXPECT_EQ(c.keys, keys_of(kb));
        ASSERT_NE(nullptr, kb.edit_box());
        EXPECT_FALSE(kb.edit_box()->is_active()) << "the display only shows";
    }
    // The hit region covers the window.
    VirtualKeyboard kb;
    EXPECT_EQ("(0, 0)(64, 0)(64, 48)(0, 48)", text_of(kb.hot_spot().polygon()));
    // A second description adds its keys after the first ones.
    describe_keyboard(&kb, "Keys:widgets.narrow_*", "x y");
    describe_keyboard(&kb, "Keys:widgets.narrow_*", "z");
    EXPECT_EQ("[x 1 1 1 6][y 1 2 5 6][z 1 1 1 6][ 1 2 5 6]", keys_of(kb));

    // Faults: no picture, no words, no display box.
    CaptureLogOutput::lines().clear();
    VirtualKeyboard bare;
    Desc none("VirtualKeyboard { id:s = \"K\" char_set:s = \"a\" }");
    bare.process_desc(none.root()->child(0));
    EXPECT_EQ((std::vector<std::string>{"\"K\" has no images: it has no keys\n",
                                        "\"K\" has no WinEditBox to show its text: its keys type nothing\n"}),
              log_lines('E', "VirtualKeyboard"));
    EXPECT_EQ(0u, bare.key_count());
    bare.set_text(AString("x"));
    EXPECT_STREQ("", bare.get_text());
    bare.press_key(0);
}

TEST_F(VirtualKeyboardTest, WhatEachKeyDoes) {
    VirtualKeyboard kb;
    describe_keyboard(&kb, "Keys:widgets.kb_*", "a b c shift capslock space backspace clear copy paste 1 q ok cancel",
                      "  max_length = 8");
    kb.add_event_handler(&stage);
    auto press = [&](const char *word) {
        for (u32 i = 0; i < kb.key_count(); ++i)
            if (strcmp(kb.key(i).value.text(), word) == 0)
                return kb.press_key(i32(i));
        FAIL() << word;
    };
    const struct {
        const char *key;
        const char *text;
        bool caps, shift;
    } steps[] = {
        {"backspace", "", false, false}, // nothing to remove, still an event
        {"a", "a", false, false},
        {"shift", "a", false, true},
        {"b", "aB", false, false}, // shift lasts one key
        {"capslock", "aB", true, false},
        {"q", "aBQ", true, false},
        {"shift", "aBQ", true, true},
        {"q", "aBQq", true, false}, // both: small again
        {"1", "aBQq1", true, false},
        {"capslock", "aBQq1", false, false},
        {"space", "aBQq1 ", false, false},
        {"backspace", "aBQq1", false, false},
        {"c", "aBQq1c", false, false},
        {"ok", "aBQq1cok", false, false}, // an ordinary word: typed like any other
        {"a", "aBQq1cok", false, false},  // the display holds 8
        {"clear", "", false, false},
    };
    std::vector<std::string> want;
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.key) + " -> " + s.text);
        press(s.key);
        EXPECT_STREQ(s.text, kb.get_text());
        EXPECT_EQ(s.caps, kb.caps_lock());
        EXPECT_EQ(s.shift, kb.shift());
        want.push_back(std::string(kb.id().text()) + " 1 " + code(s.key) + " 0");
    }
    EXPECT_EQ(want, stage.take());

    // Copy and paste go through the clipboard; paste keeps what the display accepts.
    kb.set_text(AString("abc"));
    press("copy");
    EXPECT_EQ("abc", clipboard());
    set_clipboard("x\r\ny#z");
    press("paste");
    EXPECT_STREQ("xyz", kb.get_text());
    // A masked display copies nothing and names no typed key in its events.
    kb.edit_box()->set_masked(true);
    set_clipboard("keep");
    press("copy");
    EXPECT_EQ("keep", clipboard());
    stage.take();
    press("a");
    press("space");
    press("backspace");
    press("cancel");
    EXPECT_EQ((std::vector<std::string>{std::string(kb.id().text()) + " 1 " + code("*") + " 0",
                                        std::string(kb.id().text()) + " 1 " + code("*") + " 0",
                                        std::string(kb.id().text()) + " 1 " + code("backspace") + " 0",
                                        std::string(kb.id().text()) + " 1 " + code("cancel") + " 0"}),
              stage.take());
}

TEST_F(VirtualKeyboardTest, ANameEnteredWithTheMouse) {
    open_controller();
    name->set_text(AString("jo"));
    EXPECT_FALSE(open());

    // A click on the box opens the keyboard on its text; the stage sees the click.
    click(20, 6);
    EXPECT_TRUE(open());
    EXPECT_TRUE(vk->is_focused());
    EXPECT_FALSE(name->is_active());
    EXPECT_FALSE(name->is_focused());
    EXPECT_EQ(name, controller->current_box());
    EXPECT_STREQ("jo", vk->get_text());
    EXPECT_EQ((std::vector<std::string>{"NAME 1 0 0"}), stage.take());

    // Every key goes into the box at once; the box's maximum holds both to four.
    click_key("shift");
    click_key("a");
    EXPECT_STREQ("joA", name->text());
    EXPECT_STREQ("joA", vk->get_text());
    click_key("b");
    click_key("c");
    EXPECT_STREQ("joAb", name->text());
    EXPECT_STREQ("joAb", vk->get_text());
    EXPECT_EQ((std::vector<std::string>{"KEYBOARD 1 " + code("shift") + " 0", "KEYBOARD 1 " + code("a") + " 0",
                                        "KEYBOARD 1 " + code("b") + " 0", "KEYBOARD 1 " + code("c") + " 0"}),
              stage.take());
    // The edges of a key belong to it: its black column, the code line below it.
    click_key("backspace");
    click(2 + 8, 27 + 4); // the column that ends "a"
    EXPECT_STREQ("joAa", name->text());
    click_key("backspace");
    click(2 + 4, 27 + 7); // the code line under "a"
    EXPECT_STREQ("joAa", name->text());
    // Pressed on a key and let go off the keys: nothing.
    stage.take();
    move_mouse(2 + 12, 27 + 4);
    ASSERT_TRUE(platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, true, 2 + 12, 27 + 4));
    pump();
    EXPECT_EQ(1, vk->selected_key());
    move_mouse(60, 30);
    EXPECT_EQ(-1, vk->selected_key());
    ASSERT_TRUE(platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, false, 60, 30));
    pump();
    EXPECT_STREQ("joAa", name->text());
    EXPECT_TRUE(stage.take().empty());

    // "ok" keeps the typed name and closes; the stage does not see it.
    click_key("ok");
    EXPECT_FALSE(open());
    EXPECT_FALSE(vk->visible_flag());
    EXPECT_STREQ("joAa", name->text());
    EXPECT_TRUE(name->is_active());
    EXPECT_TRUE(name->is_focused());
    EXPECT_TRUE(stage.take().empty());

    // Enter in the box opens it too, and reaches the stage.
    press(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(open());
    EXPECT_EQ((std::vector<std::string>{"NAME 0 13 0"}), stage.take());
    click_key("clear");
    click_key("q");
    EXPECT_STREQ("q", name->text());
    // "cancel" brings the old name back.
    click_key("cancel");
    EXPECT_FALSE(open());
    EXPECT_STREQ("joAa", name->text());
    EXPECT_TRUE(name->is_focused());

    // Escape while the keyboard has the focus is cancel, Enter is ok.
    press(SDL_SCANCODE_RETURN);
    click_key("clear");
    click_key("1");
    EXPECT_STREQ("1", name->text());
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(open());
    EXPECT_STREQ("joAa", name->text());
    press(SDL_SCANCODE_RETURN);
    click_key("clear");
    click_key("b");
    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(open());
    EXPECT_STREQ("b", name->text());
    // The boxes take typing again.
    type("cd");
    EXPECT_STREQ("bcd", name->text());
}

TEST_F(VirtualKeyboardTest, ThePasswordsKeyboardShowsAndTellsNothing) {
    open_controller();
    set_clipboard("keep");
    click(20, 20);
    ASSERT_TRUE(open());
    EXPECT_EQ(pass, controller->current_box());
    EXPECT_TRUE(vk->edit_box()->is_masked());
    click_key("a");
    click_key("1");
    click_key("copy");
    EXPECT_STREQ("a1", pass->text());
    EXPECT_EQ("keep", clipboard());
    EditBoxBase::Text shown;
    EXPECT_STREQ("**", vk->edit_box()->display_text(&shown)->text());
    // The stage sees that keys were pressed, not which.
    const std::string star = "KEYBOARD 1 " + code("*") + " 0";
    EXPECT_EQ((std::vector<std::string>{"PASS 1 0 0", star, star, "KEYBOARD 1 " + code("copy") + " 0"}),
              stage.take());
    // Physical character keys pressed at the keyboard are not named either.
    press(SDL_SCANCODE_Z);
    EXPECT_EQ((std::vector<std::string>{"KEYBOARD 0 0 0"}), stage.take());
    click_key("ok");
    EXPECT_STREQ("a1", pass->text());
    // Opened for the name box, the display is plain again.
    click(20, 6);
    EXPECT_FALSE(vk->edit_box()->is_masked());
}

TEST_F(VirtualKeyboardTest, ArrowKeysAndAGamepadDriveTheHighlight) {
    open_controller();
    name->set_text(AString(""));
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(open());
    stage.take();
    // The first arrow lights the first key, the others move to the nearest key.
    const struct {
        SDL_Scancode key;
        const char *lit;
    } walk[] = {{SDL_SCANCODE_RIGHT, "a"}, {SDL_SCANCODE_RIGHT, "b"}, {SDL_SCANCODE_DOWN, "backspace"},
                {SDL_SCANCODE_LEFT, "space"}, {SDL_SCANCODE_LEFT, "space"}, {SDL_SCANCODE_UP, "a"}};
    for (const auto &w : walk) {
        press(w.key);
        ASSERT_GE(vk->highlighted_key(), 0);
        EXPECT_STREQ(w.lit, vk->key(u32(vk->highlighted_key())).value.text());
    }
    // Space presses the lit key; the arrows and Space raise nothing of their own.
    press(SDL_SCANCODE_SPACE);
    EXPECT_STREQ("a", name->text());
    EXPECT_EQ((std::vector<std::string>{"KEYBOARD 1 " + code("a") + " 0"}), stage.take());

    // The gamepad: the hat and the stick move, button 0 presses, button 1 is Escape.
    vk->on_pov_down(1, 0);
    vk->on_button_down(0, 0);
    EXPECT_STREQ("ab", name->text());
    vk->on_stick(0, 0.6f, 0.0f, 16, 0); // pushed right: one step
    vk->on_stick(0, 0.2f, 0.0f, 16, 0); // further: no step until it rests
    vk->on_stick(0, -0.7f, 0.0f, 16, 0);
    vk->on_stick(0, 0.6f, 0.0f, 16, 0);
    vk->on_stick(0, 0.0f, 0.6f, 16, 0); // down
    EXPECT_STREQ("copy", vk->key(u32(vk->highlighted_key())).value.text());
    vk->on_button_down(1, 0);
    EXPECT_FALSE(open());
    EXPECT_STREQ("", name->text());
    // Closed, the keyboard ignores the gamepad.
    vk->on_button_down(0, 0);
    EXPECT_STREQ("", name->text());
}

TEST_F(VirtualKeyboardTest, TheKeysAreDrawnFromTheirPictures) {
    open_controller();
    name->set_text(AString(""));
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(open());
    press(SDL_SCANCODE_RIGHT);
    press(SDL_SCANCODE_DOWN);
    move_mouse(63, 0);
    // Only the key rectangles of the picture are drawn, the lit one from frame 1.
    Picture want;
    for (int band = 0; band < 3; ++band)
        for (int column = 0; column < 5; ++column) {
            const int x = 2 + 1 + 8 * column, y = 27 + 7 * band + 1;
            want.fill(x, y, x + 7, y + 6, band == 1 && column == 0 ? LitFill : KeyFill);
        }
    const std::vector<u32> got = draw();
    // The boxes behind are not compared here; the keyboard's rows are.
    for (int y = 27; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(want.px[size_t(y) * 64 + x], got[size_t(y) * 64 + x]) << x << ", " << y;
    const std::string shot = path("keyboard.png");
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str()));
}

} // namespace
} // namespace gui_test
