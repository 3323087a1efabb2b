// Edit boxes drawn by the device: the stretched background, the selection behind the
// text, the text itself, the caret and its blink, a masked box right-aligned showing
// stars, compared pixel for pixel and saved as a PNG.
#include "EditBoxFixture.h"

namespace gui_test {
namespace {

class EditBoxPixelsTest : public EditBoxTest {
protected:
    // White text in every state but the disabled one.
    std::string look(const std::string &name, int alignment) {
        write_text(name + ".lcfg", "text_info\n{\n  x = 3\n  y = 2\n  width = 50\n  height = 8\n  font_info:s = \"" +
                                       small_font +
                                       "\"\n  color_info { text_color_active { } text_color_focus { } "
                                       "text_color_disable { r = 0 g = 0 b = 1 } }\n"
                                       "  selector_info { selector_image:s = \"Gui:widgets.caret\" width = 1 }\n"
                                       "  hor_alignment = " +
                                       std::to_string(alignment) + "\n}\n");
        return path(name + ".lcfg");
    }

    // The glyph colour of a character of the fixture font.
    static u32 glyph(char c) { return glyph_colour(u32(strchr(Chars, c) - Chars) + 1); }

    // A box's background at (x, y): caps 4 wide, the middle stretched between them.
    static void background(Picture *p, int x, int y, int width) {
        p->fill(x, y, x + 4, y + 12, Red);
        p->fill(x + 4, y, x + width - 4, y + 12, Green);
        p->fill(x + width - 4, y, x + width, y + 12, Blue);
    }
    // Glyphs 3 wide and 6 high, 4 apart.
    static void text(Picture *p, int x, int y, const std::string &chars) {
        for (size_t i = 0; i < chars.size(); ++i)
            p->fill(x + 4 * int(i), y, x + 4 * int(i) + 3, y + 6, glyph(chars[i]));
    }
};

TEST_F(EditBoxPixelsTest, SelectionTextAndCaretLandOnTheirPixels) {
    open_screen(box_node(look("left", 3), "  id:s = \"NAME\"\n  x = 2\n  y = 4\n  z = 40\n  width = 60\n") +
                box_node(look("right", 4), "  id:s = \"PASS\"\n  x = 2\n  y = 24\n  z = 40\n  width = 60\n"
                                           "  masked:b = true\n"));
    WinEditBox *name = find("NAME"), *pass = find("PASS");
    ASSERT_NE(nullptr, name);
    ASSERT_NE(nullptr, pass);
    ASSERT_TRUE(name->is_focused());
    move_mouse(63, 47);
    tick(1);
    type("abcd");
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_LEFT);
    press(SDL_SCANCODE_LEFT);
    key(SDL_SCANCODE_LSHIFT, false);
    pass->set_text(AString("ab"));

    Picture want;
    background(&want, 2, 4, 60);
    // "cd" selected: from the caret (between b and c, item x 10) to the end (x 18).
    want.fill(12, 4, 20, 16, Grey);
    // The text is centred in the 8-pixel area: 1 pixel below its top.
    text(&want, 5, 7, "abcd");
    want.fill(12, 6, 13, 14, Yellow);
    // The masked box: two stars flush right in its area (ending at item x 53).
    background(&want, 2, 24, 60);
    text(&want, 2 + 53 - 7, 27, "**");
    want.fill(63, 47, 64, 48, White);
    EXPECT_TRUE(same_frame(draw(), want));
    const std::string shot = path("editboxes.png");
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str()));
    const Bytes file = read_file(shot);
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(0, memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8));

    // Half a second on, the caret is in the hidden half of its blink.
    tick(501);
    want.fill(12, 6, 13, 14, Grey);
    text(&want, 5, 7, "abcd");
    EXPECT_TRUE(same_frame(draw(), want));

    // Disabled, the text takes the disabled colour and no caret shows; the focus and
    // its selection have gone.
    root.set_focus(false, -1);
    tick(1);
    name->set_active(false);
    Picture off;
    background(&off, 2, 4, 60);
    background(&off, 2, 24, 60);
    for (int i = 0; i < 4; ++i)
        off.fill(5 + 4 * i, 7, 8 + 4 * i, 13, glyph("abcd"[i]) & 0xFF0000FFu);
    text(&off, 2 + 53 - 7, 27, "**");
    off.fill(63, 47, 64, 48, White);
    EXPECT_TRUE(same_frame(draw(), off));
}

} // namespace
} // namespace gui_test
