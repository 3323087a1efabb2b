// Shared by the edit-box tests: fonts painted from code lines (every glyph a block of
// one colour), the box's pictures in a fixture package, its settings file, a screen
// holding boxes, and typing through the real keyboard device.
#pragma once

#include "GuiFixture.h"
#include "Engine/Scene/FontFixture.h"

#include "Core/Runtime/Clipboard.h"
#include "Core/Runtime/Updatable.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_WinEditBox.h"

#include <string>

namespace gui_test {

// A sheet whose every glyph is `width` pixels wide and `height` high, one per
// character of `chars`, in one band.
inline Image block_sheet(u32 count, u32 width, u32 height) {
    std::string line = ".";
    for (u32 i = 0; i < count; ++i)
        line += std::string(width, '#') + ".";
    return sheet_of({line}, height);
}

class EditBoxTest : public GuiTest {
public:
    // Characters of the fixture fonts: letters, digits, a space, '*', '%' and '.'.
    static constexpr const char *Chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 *%.";

    void SetUp() override {
        GuiTest::SetUp();
        const u32 n = u32(strlen(Chars));
        // A font of 10-pixel glyphs without kerning, and a small one of 3-pixel glyphs
        // with one pixel between them.
        ten_font = write_font_info(*this, "ten", install_sheet(*this, "Ten", block_sheet(n, 10, 8), 1024), Chars);
        small_font = write_font_info(*this, "small", install_sheet(*this, "Small", block_sheet(n, 3, 6), 512), Chars,
                                     "kerning=\"1\"");
        build_package({{"edit_0", Image(4, 12, Red)},
                       {"edit_1", Image(4, 12, Green)},
                       {"edit_2", Image(4, 12, Blue)},
                       {"edit_3", Image(4, 12, Grey)},
                       {"caret", Image(1, 8, Yellow)},
                       {"arrow", Image(1, 1, White)}});
        // The cursor follows the pointer; its one pixel lies under the click.
        Desc cursor("images:s = \"Gui:widgets.arrow\"\nwin_mouse_mode:b = true\n");
        ASSERT_TRUE(Cursor::Instance()->process_desc(cursor.root()));
    }

    // A settings file; `extra` holds further keys of "text_info".
    // The text area is (3, 2) to (53, 10); the caret is the fixture's 1 x 8 picture.
    std::string settings(const std::string &name, const std::string &font, const std::string &extra = "",
                         bool caret = true) {
        const std::string selector =
            caret ? "  selector_info\n  {\n    selector_image:s = \"Gui:widgets.caret\"\n    width = 1\n  }\n" : "";
        write_text(name + ".lcfg", "text_info\n{\n  x = 3\n  y = 2\n  width = 50\n  height = 8\n  font_info:s = \"" + font +
                                       "\"\n  color_info\n  {\n    text_color_active { r = 0.5 g = 0.5 b = 0.5 }\n"
                                       "    text_color_focus { }\n    text_color_disable { r = 0 g = 0 b = 1 }\n  }\n" +
                                       selector + extra + "\n}\n");
        return path(name + ".lcfg");
    }

    // The node of a box: "WinEditBox { ... }" with the fixture picture.
    static std::string box_node(const std::string &settings_file, const std::string &keys) {
        return "WinEditBox\n{\n  images:s = \"Gui:widgets.edit_*\"\n  common_settings:s = \"" + settings_file +
               "\"\n" + keys + "\n}\n";
    }

    // A box described alone, for what needs no input.
    void describe_box(WinEditBox *box, const std::string &settings_file, const std::string &keys) {
        Desc desc(box_node(settings_file, keys));
        ASSERT_TRUE(desc.ok) << keys;
        box->process_desc(desc.root()->child(0));
    }

    // A root screen holding the given nodes, shown, focused and active, with the
    // recording stage listening.
    void open_screen(const std::string &nodes) {
        write_text("screen.lcfg", "z = 100\n" + nodes);
        ASSERT_TRUE(root.construct_from_cfg(path("screen.lcfg").c_str()));
        root.add_event_handler(&stage);
        root.set_visible(true);
        root.set_focus(true, -1);
        root.set_active(true);
    }
    template <class T = WinEditBox> T *find(const char *id) {
        return static_cast<T *>(root.find_child(hash_string(id)));
    }

    // Key presses with the character they type (a letter's key, or text alone).
    void key(SDL_Scancode code, bool down) {
        ASSERT_TRUE(platform_inject_key(hwnd, code, down));
        pump();
    }
    void type(const std::string &text) {
        for (char c : text) {
            SDL_Scancode code = SDL_SCANCODE_UNKNOWN;
            const char lower = char(tolower(static_cast<unsigned char>(c)));
            if (lower >= 'a' && lower <= 'z')
                code = SDL_Scancode(SDL_SCANCODE_A + (lower - 'a'));
            else if (c >= '1' && c <= '9')
                code = SDL_Scancode(SDL_SCANCODE_1 + (c - '1'));
            else if (c == '0')
                code = SDL_SCANCODE_0;
            else if (c == ' ')
                code = SDL_SCANCODE_SPACE;
            const std::string one(1, c);
            if (code != SDL_SCANCODE_UNKNOWN) {
                ASSERT_TRUE(platform_inject_key(hwnd, code, true));
            }
            ASSERT_TRUE(platform_inject_text(hwnd, one.c_str()));
            if (code != SDL_SCANCODE_UNKNOWN) {
                ASSERT_TRUE(platform_inject_key(hwnd, code, false));
            }
            pump();
        }
    }
    // A key pressed with Ctrl held.
    void ctrl(SDL_Scancode code) {
        key(SDL_SCANCODE_LCTRL, true);
        press(code);
        key(SDL_SCANCODE_LCTRL, false);
    }
    // One tick of the per-tick list.
    static void tick(int ms) { Updatable::update_all(ms); }

    static void set_clipboard(const char *text) { ASSERT_TRUE(set_clipboard_text(AString(text))); }
    static std::string clipboard() {
        AString text;
        EXPECT_TRUE(get_clipboard_text(&text));
        return text.text();
    }

    static constexpr u32 Grey = 0xFF808080u;
    std::string ten_font, small_font;
    ScreenItem root;
};

} // namespace gui_test
