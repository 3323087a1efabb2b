// Edit boxes: their description and shared settings, the cut of set_text, the window
// of visible characters and the caret geometry, and editing driven through the real
// keyboard and mouse devices with the real clipboard: typing, selecting with keys and
// the mouse, copy, cut, paste, masking and the events the stage sees.
#include "EditBoxFixture.h"

#include "Engine/Gui/gui_PushButton.h"

#include <algorithm>

namespace gui_test {
namespace {

// Text, caret and selection as "text|caret|anchor-end".
std::string state(const WinEditBox &box) {
    return std::string(box.text()) + "|" + std::to_string(box.caret()) + "|" + std::to_string(box.selection_anchor()) +
           "-" + std::to_string(box.selection_end());
}

std::string window(const WinEditBox &box) {
    return std::to_string(box.first_visible()) + "-" + std::to_string(box.end_visible());
}

// A text of n characters from the alphabet.
std::string letters(u32 n) {
    std::string out;
    for (u32 i = 0; i < n; ++i)
        out += char('a' + i % 26);
    return out;
}

TEST_F(EditBoxTest, DescriptionReadsTheBoxAndItsSharedLook) {
    const std::string look =
        settings("look", ten_font, "  left_field = 1\n  right_field = 2\n  top_field = 3\n  bottom_field = 4\n");
    WinEditBox box;
    describe_box(&box, look, "  x = 5\n  y = 7\n  width = 40\n  id:s = \"NAME\"\n");
    EXPECT_EQ(40.0f, box.width());
    const EditBoxBase::Area &area = box.text_area();
    EXPECT_EQ((std::vector<i32>{2, 3, 53, 10}), (std::vector<i32>{area.top, area.left, area.right, area.bottom}));
    EXPECT_TRUE(box.font().is_valid());
    // The font's characters, in code order.
    std::string sorted = Chars;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, box.allowed_chars());
    // The hit rectangle inside the fields, where the box stands.
    EXPECT_EQ("(6, 10)(43, 10)(43, 15)(6, 15)", text_of(box.hot_spot().polygon()));
    EXPECT_FALSE(box.hover_focus());
    EXPECT_EQ(50, box.max_length());
    EXPECT_FALSE(box.is_masked());
    EXPECT_TRUE(log_lines('W', "EditBox").empty());
    EXPECT_TRUE(log_lines('E', "WinEditBox").empty());

    // Keys of the box's own node.
    const struct {
        const char *keys;
        i32 effective;
        bool masked;
    } limits[] = {{"", 50, false},
                  {"max_length = 500", 199, false},
                  {"max_length = 7.9", 7, false},
                  {"max_length = -3 masked:b = true", 0, true}};
    for (const auto &c : limits) {
        SCOPED_TRACE(c.keys);
        WinEditBox b;
        describe_box(&b, look, c.keys);
        EXPECT_EQ(c.effective, b.effective_max());
        EXPECT_EQ(c.masked, b.is_masked());
    }
}

TEST_F(EditBoxTest, CharInfoNarrowsTheFontsCharactersAndNamesTheMissingOnes) {
    // The settings narrow the font to "abc#"; '#' is no glyph of the font.
    WinEditBox box;
    describe_box(&box, settings("narrow", ten_font, "  char_info:s = \"abc#\""), "");
    EXPECT_STREQ("abc", box.allowed_chars());
    EXPECT_EQ((std::vector<std::string>{"can't find char # in font\n"}), log_lines('W', "WinEditBox"));
    // The box's own char_info narrows further; a character the look refuses is named.
    CaptureLogOutput::lines().clear();
    WinEditBox own;
    describe_box(&own, settings("narrow", ten_font, "  char_info:s = \"abc#\""), "  char_info:s = \"bd\"");
    EXPECT_STREQ("b", own.allowed_chars());
    EXPECT_EQ((std::vector<std::string>{"can't find char # in font\n", "can't find char d in font\n"}),
              log_lines('W', "WinEditBox"));
    for (int c : {'a', 'c', 'd', '\n', '\t', '\0'})
        EXPECT_FALSE(own.accepts(c)) << c;
    EXPECT_TRUE(own.accepts('b'));
}

TEST_F(EditBoxTest, FaultyDescriptionsGiveABoxThatStillHoldsText) {
    const std::string good = settings("good", ten_font);
    write_text("no_info.lcfg", "other\n{\n}\n");
    write_text("no_colour.lcfg", "text_info\n{\n  font_info:s = \"" + ten_font + "\"\n}\n");
    const struct {
        const char *what;
        std::string node;
        char level;
        const char *category;
        std::string line;
        size_t missing; // background frames the picture lacks
    } cases[] = {
        {"no settings named", "WinEditBox { images:s = \"Gui:widgets.edit_*\" id:s = \"B\" }", 'E', "WinEditBox",
         "\"B\" names no common_settings: it shows no text and takes none\n", 0},
        {"settings missing", box_node(path("missing.lcfg"), "id:s = \"B\""), 'E', "WinEditBox",
         "can't read edit-box settings \"" + path("missing.lcfg") + "\"\n", 0},
        {"no text_info", box_node(path("no_info.lcfg"), ""), 'E', "WinEditBox",
         "\"" + path("no_info.lcfg") + "\" has no text_info node\n", 0},
        {"no colours, no caret", box_node(path("no_colour.lcfg"), ""), 'E', "WinEditBox",
         "\"" + path("no_colour.lcfg") + "\" has no color_info: the text is white\n", 0},
        {"no picture", "WinEditBox { common_settings:s = \"" + good + "\" id:s = \"B\" }", 'E', "EditBox",
         "\"B\" has no images: it is drawn without a background\n", 3},
        {"too few frames", "WinEditBox { images:s = \"Gui:widgets.edit_0\" common_settings:s = \"" + good +
                               "\" id:s = \"B\" }",
         'W', "WinEditBox", "\"B\": \"Gui:widgets.edit_0\" has 1 frames; the background takes 3 and the selection a 4th\n",
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        WinEditBox box;
        Desc desc(c.node);
        ASSERT_TRUE(desc.ok);
        box.process_desc(desc.root()->child(0));
        EXPECT_EQ(std::vector<std::string>{c.line}, log_lines(c.level, c.category));
        box.set_text(AString("hi"));
        EXPECT_STREQ("hi", box.text());
        // Drawn with what it has; each missing frame is the lookup's dummy, which
        // draws nothing and is named in the log, on every frame drawn.
        for (int frame = 1; frame <= 2; ++frame) {
            draw();
            EXPECT_EQ(c.missing * size_t(frame), log_lines('W', "TextureImage").size()) << frame;
        }
    }
    // Without a caret picture the warning comes once per description; while the
    // caret would show, every frame drawn names the missing caret frame.
    CaptureLogOutput::lines().clear();
    WinEditBox caretless;
    describe_box(&caretless, settings("caretless", ten_font, "", false), "");
    EXPECT_EQ(std::vector<std::string>{"can not construct selector\n"}, log_lines('W', "EditBox"));
    draw();
    EXPECT_TRUE(log_lines('W', "TextureImage").empty()) << "no caret shown yet";
    caretless.update(0); // unfocused: the blink starts over
    caretless.set_focus(true, -1);
    caretless.update(2);
    ASSERT_TRUE(caretless.caret_shown());
    draw();
    draw();
    EXPECT_EQ(std::vector<std::string>(2, "invalid frame requested (0/0),returning dummy\n"),
              log_lines('W', "TextureImage"));
}

TEST_F(EditBoxTest, SetTextCutsToTheMaximumAndMasksWithStars) {
    const std::string look = settings("look", ten_font, "  char_info:s = \"ab\"");
    WinEditBox box;
    describe_box(&box, look, "  width = 1000");
    box.set_text(AString(letters(300).c_str()));
    EXPECT_EQ(50u, box.length());
    EXPECT_EQ(50, box.caret());
    EXPECT_EQ(letters(50), box.text());
    // No filter: characters the box refuses to type can still be set.
    box.set_text(AString("xyz"));
    EXPECT_STREQ("xyz", box.text());
    box.set_text(AString());
    EXPECT_STREQ("", box.text());

    EditBoxBase::Text stars;
    box.set_text(AString("abc"));
    EXPECT_STREQ("***", box.masked_text(&stars)->text());
    box.set_text(AString(""));
    EXPECT_STREQ("", box.masked_text(&stars)->text());

    // The base keeps all it can hold.
    EditBoxBase base;
    base.set_text(AString(letters(300).c_str()));
    EXPECT_EQ(199u, base.length());
}

TEST_F(EditBoxTest, TheWindowFollowsTheCaret) {
    // 120 pixels wide: 100 pixels (ten characters) of text fit.
    WinEditBox box;
    describe_box(&box, settings("look", ten_font), "  width = 120");
    box.set_text(AString(letters(15).c_str()));
    EXPECT_EQ("5-15", window(box));
    EXPECT_EQ(3.0f + 100.0f, box.caret_position().x);
    // Left, one step at a time: the window holds until the caret reaches its start,
    // then jumps back five characters.
    const struct {
        int key;
        i32 caret;
        const char *window;
    } steps[] = {{37, 14, "5-15"}, {37, 13, "5-15"}, {37, 12, "5-15"}, {37, 11, "5-15"}, {37, 10, "5-15"},
                 {37, 9, "5-15"},  {37, 8, "5-15"},  {37, 7, "5-15"},  {37, 6, "5-15"},  {37, 5, "0-10"},
                 {37, 4, "0-10"},  {37, 3, "0-10"},  {35, 15, "5-15"}, {36, 0, "0-10"},  {39, 1, "0-10"}};
    for (const auto &s : steps) {
        box.on_key_down(s.key);
        box.on_key_up(s.key);
        EXPECT_EQ(s.caret, box.caret());
        EXPECT_EQ(s.window, window(box)) << "caret " << s.caret;
        EXPECT_GE(box.caret(), box.first_visible());
        EXPECT_LE(box.caret(), box.end_visible());
    }

    // A box without a width shows nothing, and does not stall.
    WinEditBox narrow;
    describe_box(&narrow, settings("look", ten_font), "");
    narrow.set_text(AString("abc"));
    EXPECT_EQ("3-3", window(narrow));
    narrow.on_key_down(36);
    EXPECT_EQ("0-0", window(narrow));

    // Printf signs are characters: "5%d" is three glyphs wide.
    box.set_text(AString("5%d"));
    EXPECT_EQ("0-3", window(box));
    EXPECT_EQ(33.0f, box.char_x(3));
    EXPECT_EQ(3.0f, box.char_x(0));
}

TEST_F(EditBoxTest, TheCaretStandsAtTheTextWhateverTheAlignment) {
    // Text area 3 .. 53; "ab" is 20 pixels wide.
    const struct {
        int alignment;
        f32 start;
    } cases[] = {{3, 3.0f}, {2, 18.0f}, {4, 33.0f}, {9, 0.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alignment);
        WinEditBox box;
        describe_box(&box, settings("aligned", ten_font, "  hor_alignment = " + std::to_string(c.alignment)),
                     "  width = 120");
        box.set_text(AString("ab"));
        EXPECT_EQ(c.start, box.char_x(0));
        EXPECT_EQ(c.start + 20.0f, box.char_x(2));
        EXPECT_EQ(c.start + 20.0f, box.caret_position().x);
        EXPECT_EQ(2.0f, box.caret_position().y);
        // Indices outside the window stand at its ends.
        EXPECT_EQ(c.start + 20.0f, box.char_x(7));
        EXPECT_EQ(c.start, box.char_x(-4));
    }
}

// Numbers beyond any screen in the shared look are brought within reach, with a line
// each, so that the text area's edges and the text's place in it never overflow.
TEST_F(EditBoxTest, LookNumbersBeyondAnyScreenAreHeldWithinReach) {
    write_text("far.lcfg", "text_info\n{\n  x = 2147483647\n  y = -2147483648\n  width = 2147483647\n  height = 3000000000\n"
                           "  hor_alignment = 2\n  ver_alignment = 2\n  font_info:s = \"" +
                               ten_font +
                               "\"\n  selector_info\n  {\n    selector_image:s = \"Gui:widgets.caret\"\n"
                               "    width = 2147483647\n  }\n}\n");
    CaptureLogOutput::lines().clear();
    WinEditBox box;
    describe_box(&box, path("far.lcfg"), "  width = 120");
    const i32 reach = 1 << 20;
    EXPECT_EQ(reach, box.text_area().left);
    EXPECT_EQ(2 * reach, box.text_area().right);
    EXPECT_EQ(-reach, box.text_area().top);
    EXPECT_EQ(0, box.text_area().bottom);
    const std::string warnings = CaptureLogOutput::at_level('W');
    EXPECT_NE(std::string::npos, warnings.find("\"x\" of the text_info is 2.14748e+09, outside -1048576 to 1048576"))
        << warnings;
    EXPECT_NE(std::string::npos, warnings.find("\"width\" of the selector_info is 2.14748e+09")) << warnings;
    box.set_text(AString("ab"));
    // Centred: the 20 pixels of "ab" in the middle of the area.
    EXPECT_EQ(f32(reach + (reach - 20) / 2), box.char_x(0));
    EXPECT_EQ(f32(reach + (reach - 20) / 2 + 20), box.caret_position().x);
}

// A screen with a box of the small font (4 pixels a character, the text starting at
// x 3 of the box) at (2, 4), and a button to take the focus away.
class EditingTest : public EditBoxTest {
protected:
    void open(const std::string &box_keys, const std::string &look_extra = "") {
        const std::string look = settings("small_look", small_font, look_extra);
        build_package({{"button", packwriter::Image(8, 8, Red)}}, {}, "Extra");
        open_screen(box_node(look, "  id:s = \"NAME\"\n  x = 2\n  y = 4\n  z = 40\n  width = 60\n" + box_keys) +
                    "PushButton { id:s = \"OK\" images:s = \"Extra:widgets.button\" x = 50 y = 30 z = 40 }\n");
        box = find("NAME");
        ASSERT_NE(nullptr, box);
        ASSERT_TRUE(box->is_focused());
        // The per-tick list starts every new object with a zero step.
        tick(1);
        stage.take();
    }
    // The screen x of the boundary before character k (the box's text starts at 2 + 3).
    static int boundary(int k) { return 2 + 2 + 4 * k; }

    WinEditBox *box = nullptr;
};

TEST_F(EditingTest, TypingAndSelectingWithShiftAndArrows) {
    open("");
    type("hello");
    EXPECT_EQ("hello|5|0-0", state(*box));
    // Each letter: its key (used) and its character (typed).
    const std::vector<std::string> typed = {"NAME 0 72 1",  "NAME 0 104 2", "NAME 0 69 1",  "NAME 0 101 2",
                                            "NAME 0 76 1",  "NAME 0 108 2", "NAME 0 76 1",  "NAME 0 108 2",
                                            "NAME 0 79 1",  "NAME 0 111 2"};
    EXPECT_EQ(typed, stage.take());

    // Shift held, Left twice, then Backspace removes "lo".
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_LEFT);
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ("hello|3|5-3", state(*box));
    press(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ("hel|3|0-0", state(*box));
    EXPECT_EQ((std::vector<std::string>{"NAME 0 16 1", "NAME 0 37 1", "NAME 0 37 1", "NAME 0 8 1"}), stage.take());

    // The same selection, then a capital typed with Shift still held: it replaces the
    // selection and the selection restarts at the caret.
    key(SDL_SCANCODE_LSHIFT, false);
    box->set_text(AString("hello"));
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_LEFT);
    press(SDL_SCANCODE_LEFT);
    type("A");
    EXPECT_EQ("helA|4|4-4", state(*box));
    key(SDL_SCANCODE_LSHIFT, false);

    // Left at the start drops a selection although the caret stays.
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_HOME);
    key(SDL_SCANCODE_LSHIFT, false);
    EXPECT_EQ("helA|0|4-0", state(*box));
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ("helA|0|0-0", state(*box));

    // Ctrl+Right and Ctrl+Left jump to the ends; Ctrl+A types nothing.
    stage.take();
    ctrl(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(4, box->caret());
    ctrl(SDL_SCANCODE_LEFT);
    EXPECT_EQ(0, box->caret());
    ctrl(SDL_SCANCODE_A);
    EXPECT_STREQ("helA", box->text());
    EXPECT_EQ((std::vector<std::string>{"NAME 0 17 1", "NAME 0 39 1", "NAME 0 17 1", "NAME 0 37 1", "NAME 0 17 1",
                                        "NAME 0 65 1"}),
              stage.take());

    // Delete at the caret, End, and Delete at the end doing nothing.
    press(SDL_SCANCODE_DELETE);
    EXPECT_EQ("elA|0|0-0", state(*box));
    press(SDL_SCANCODE_END);
    press(SDL_SCANCODE_DELETE);
    EXPECT_EQ("elA|3|0-0", state(*box));

    // Enter and F5 go to the stage untouched; Up and Tab are used (and change nothing).
    stage.take();
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_F5);
    press(SDL_SCANCODE_UP);
    EXPECT_EQ("elA|3|0-0", state(*box));
    EXPECT_EQ((std::vector<std::string>{"NAME 0 13 0", "NAME 0 116 0", "NAME 0 38 1"}), stage.take());
}

TEST_F(EditingTest, TheMaximumLengthStopsTypingButNotReplacing) {
    open("  max_length = 5");
    type("abcdefg");
    EXPECT_EQ("abcde|5|0-0", state(*box));
    // The refused characters raise nothing; their keys still do.
    const std::vector<std::string> events = stage.take();
    EXPECT_EQ(12u, events.size());
    EXPECT_EQ("NAME 0 71 1", events.back());
    // "bc" selected: typing x replaces it.
    press(SDL_SCANCODE_HOME);
    press(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_RIGHT);
    press(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_LSHIFT, false);
    type("x");
    EXPECT_EQ("axde|2|0-0", state(*box));
}

TEST_F(EditingTest, CopyCutAndPasteThroughTheClipboard) {
    open("  max_length = 8");
    type("hello");
    // Select "ell" and copy it.
    press(SDL_SCANCODE_HOME);
    press(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_LSHIFT, true);
    for (int i = 0; i < 3; ++i)
        press(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_LSHIFT, false);
    ctrl(SDL_SCANCODE_C);
    EXPECT_EQ("ell", clipboard());
    EXPECT_EQ("hello|4|1-4", state(*box));
    // Cut takes it out.
    ctrl(SDL_SCANCODE_X);
    EXPECT_EQ("ell", clipboard());
    EXPECT_EQ("ho|1|0-0", state(*box));
    // Paste puts it back at the caret.
    ctrl(SDL_SCANCODE_V);
    EXPECT_EQ("hello|4|0-0", state(*box));
    // Only accepted characters come in: no line breaks, tabs or signs the font lacks.
    set_clipboard("a\r\nb\t#c");
    ctrl(SDL_SCANCODE_V);
    EXPECT_EQ("hellabco|7|0-0", state(*box));
    // A paste that would pass the maximum changes nothing.
    set_clipboard("xy");
    ctrl(SDL_SCANCODE_V);
    EXPECT_EQ("hellabco|7|0-0", state(*box));
    // Replacing a selection makes room.
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_HOME);
    key(SDL_SCANCODE_LSHIFT, false);
    ctrl(SDL_SCANCODE_V);
    EXPECT_EQ("xyo|2|0-0", state(*box));
    // An empty clipboard text deletes the selection.
    set_clipboard("");
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_END);
    key(SDL_SCANCODE_LSHIFT, false);
    ctrl(SDL_SCANCODE_V);
    EXPECT_EQ("xy|2|0-0", state(*box));
    // Ctrl+V raises the keys it came with, and nothing typed.
    const std::vector<std::string> last = stage.take();
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ("NAME 0 17 1", last[last.size() - 2]);
    EXPECT_EQ("NAME 0 86 1", last.back());
}

TEST_F(EditingTest, PasteKeepsOnlyWhatTheBoxAccepts) {
    open("  max_length = 4", "  char_info:s = \"0123456789\"");
    set_clipboard("12ab");
    ctrl(SDL_SCANCODE_V);
    EXPECT_EQ("12|2|0-0", state(*box));
    // Kept characters stop at the maximum: "345678" keeps "3456", too many for 2 more.
    set_clipboard("345678");
    ctrl(SDL_SCANCODE_V);
    EXPECT_STREQ("12", box->text());
    set_clipboard("3x4");
    ctrl(SDL_SCANCODE_V);
    EXPECT_STREQ("1234", box->text());
    // Control characters never come in, even where a box lists them.
    WinEditBox bare;
    bare.set_allowed_chars("ab\n\t");
    set_clipboard("a\nb\tab");
    bare.paste();
    EXPECT_STREQ("abab", bare.text());
}

TEST_F(EditingTest, AMaskedBoxLetsItsTextOutNowhere) {
    open("  masked:b = true");
    type("pw1");
    EXPECT_STREQ("pw1", box->text());
    // No event names a character: keys of characters carry 0, typed ones '*'.
    EXPECT_EQ((std::vector<std::string>{"NAME 0 0 1", "NAME 0 42 2", "NAME 0 0 1", "NAME 0 42 2", "NAME 0 0 1",
                                        "NAME 0 42 2"}),
              stage.take());
    EditBoxBase::Text shown;
    EXPECT_STREQ("***", box->display_text(&shown)->text());
    // Copy and cut put nothing on the clipboard; cut still removes the selection.
    set_clipboard("keep");
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_HOME);
    key(SDL_SCANCODE_LSHIFT, false);
    ctrl(SDL_SCANCODE_C);
    EXPECT_EQ("keep", clipboard());
    ctrl(SDL_SCANCODE_X);
    EXPECT_EQ("keep", clipboard());
    EXPECT_STREQ("", box->text());
    // Paste works into it; Enter and Escape still reach the stage.
    ctrl(SDL_SCANCODE_V);
    EXPECT_STREQ("keep", box->text());
    stage.take();
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ((std::vector<std::string>{"NAME 0 13 0"}), stage.take());
    // Nothing logged the text.
    for (const CapturedLine &line : CaptureLogOutput::lines())
        EXPECT_EQ(std::string::npos, line.text.find("pw1")) << line.text;
}

TEST_F(EditingTest, TheMousePlacesTheCaretAndDragsASelection) {
    open("");
    type("abcdef");
    stage.take();
    const int y = 8;
    // Halfway between two boundaries the left one wins; left of the text, the start.
    const struct {
        int x;
        i32 caret;
    } clicks[] = {{boundary(1) + 2, 1}, {boundary(2) - 1, 2}, {0 + 3, 0}, {60, 6}, {boundary(4), 4}};
    for (const auto &c : clicks) {
        click(c.x, y);
        EXPECT_EQ(c.caret, box->caret()) << "x " << c.x;
        EXPECT_FALSE(box->has_selection());
        EXPECT_FALSE(box->is_dragging());
    }
    EXPECT_EQ(5u, stage.take().size()) << "one event per press";

    // Press at boundary 1, drag to boundary 4, release: "bcd" selected.
    move_mouse(boundary(1), y);
    ASSERT_TRUE(platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, true, boundary(1), y));
    pump();
    EXPECT_TRUE(box->is_dragging());
    move_mouse(boundary(4), y);
    // Keys are ignored while the button is held.
    type("z");
    press(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ("abcdef|4|1-4", state(*box));
    EXPECT_EQ((std::vector<std::string>{"NAME 1 0 0"}), stage.take());
    // Released below the box, the release still ends the drag (only x places the caret).
    move_mouse(boundary(4), 40);
    ASSERT_TRUE(platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, false, boundary(4), 40));
    pump();
    EXPECT_FALSE(box->is_dragging());
    EXPECT_EQ("abcdef|4|1-4", state(*box));
    ctrl(SDL_SCANCODE_C);
    EXPECT_EQ("bcd", clipboard());
    // A right click does nothing to the box.
    click(boundary(0), y, SDL_BUTTON_RIGHT);
    EXPECT_EQ("abcdef|4|1-4", state(*box));
}

TEST_F(EditingTest, TheCaretBlinksOnlyWhileFocused) {
    open("");
    type("ab");
    EXPECT_TRUE(box->caret_shown());
    // Blinks every 500 ms.
    tick(300);
    EXPECT_TRUE(box->caret_shown());
    tick(201);
    EXPECT_FALSE(box->caret_shown());
    tick(501);
    EXPECT_TRUE(box->caret_shown());
    // Selection made, then the focus goes to the button: hidden, selection dropped.
    key(SDL_SCANCODE_LSHIFT, true);
    press(SDL_SCANCODE_LEFT);
    EXPECT_TRUE(box->has_selection());
    click(52, 32);
    EXPECT_FALSE(box->is_focused());
    key(SDL_SCANCODE_LSHIFT, false);
    tick(16);
    EXPECT_FALSE(box->caret_shown());
    EXPECT_EQ("ab|1|0-0", state(*box));
    // Back on the box: the caret shows at the first tick.
    click(boundary(2), 8);
    tick(2);
    EXPECT_TRUE(box->caret_shown());
}

TEST_F(EditingTest, AKeyHeldWhenTheFocusLeftIsForgotten) {
    open("");
    type("ab");
    // Ctrl goes down on the box, the focus moves away, Ctrl comes up elsewhere.
    key(SDL_SCANCODE_LCTRL, true);
    click(52, 32);
    key(SDL_SCANCODE_LCTRL, false);
    tick(16);
    click(boundary(2), 8);
    // Typing works again: Ctrl is not taken as still held.
    type("c");
    EXPECT_STREQ("abc", box->text());
}

} // namespace
} // namespace gui_test
