// One screen file holding an image, a panel, an image with a gap, a slider, a viewer
// and a list box, from a fixture package of its own pictures: drawn to the expected
// pixels and saved as a PNG, then driven through the real input devices by injected
// SDL events (drags, clicks, keys and, through the DirectInput mouse, wheel steps)
// that change the slider, scroll the viewer and scroll and select the list's rows,
// with the GUI events that reach the stage.
#include "WidgetFixture.h"
#include "Screenshots.h"
#include "Engine/Scene/FontFixture.h"

#include "Win32/SysTime.h"
#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Gui/gui_Slider.h"
#include "Engine/Gui/gui_Viewer.h"

#include <map>

namespace gui_test {
namespace {

using Pix = packwriter::Image;

constexpr int SW = 160, SH = 120;
const u32 PanelGrey = 0xFF808080u, PanelTeal = 0xFF008080u, PanelMagenta = 0xFFFF00FFu, PanelBrown = 0xFF804000u;
const u32 PanelColours[9] = {Red, Green, Blue, Yellow, Cyan, PanelMagenta, White, PanelGrey, PanelBrown};

// a 3 wide, b 2, c 4, all 5 high.
const char *const FontSheet = ".###.##.####";

const char *const Rows[6][2] = {{"a", "b"}, {"aa", "bb"}, {"abc", "c"}, {"cc", "ab"}, {"b", "ca"}, {"ca", "aa"}};

std::string rect_points(int w, int h) {
    return "hot_spot { point { x = 0 y = 0 } point { x = " + std::to_string(w) + " y = 0 } point { x = " +
           std::to_string(w) + " y = " + std::to_string(h) + " } point { x = 0 y = " + std::to_string(h) + " } }";
}

std::string screen_text(const std::string &font, const std::string &colours) {
    const std::string bar = "images:s = \"Gui:widgets.bar_*\" " + rect_points(4, 16);
    return "Image { id:s = \"PICTURE\" images:s = \"Gui:widgets.pic\" x = 4 y = 4 width = 20 height = 8 "
           "great_scale:b = true }\n"
           "Panel { id:s = \"PANEL\" images:s = \"Gui:widgets.panel_*\" x = 30 y = 4 width = 30 height = 20 }\n"
           "ImageWithGap { id:s = \"GAP\" images:s = \"Gui:widgets.frame\" gap_images:s = \"Gui:widgets.hole\" "
           "x = 66 y = 4 width = 30 height = 20 gap_pos_x = 10 gap_pos_y = 6 }\n"
           "Slider { id:s = \"SLIDER_VOLUME\" images:s = \"Gui:widgets.slider_*\" x = 4 y = 34 " +
           rect_points(40, 6) +
           " }\n"
           "Viewer { id:s = \"VIEWER\" x = 100 y = 34\n"
           "  Rect { x = 0 y = 4 width = 20 height = 19 }\n"
           "  Image { images:s = \"Gui:widgets.red\" x = 0 y = 4 }\n"
           "  Image { images:s = \"Gui:widgets.green\" x = 0 y = 14 }\n"
           "  Image { images:s = \"Gui:widgets.blue\" x = 0 y = 24 }\n"
           "  Slider { id:s = \"VIEWER_BAR\" x = 22 y = 0 stride = 0.25 " + bar + " }\n"
           "}\n"
           "ListBox { id:s = \"LIST\" x = 4 y = 60 item_count = 4 item_height = 8\n"
           "  Label { font_info:s = \"" + font + "\" }\n"
           "  Image { images:s = \"Gui:widgets.row_*\" }\n"
           "  Column { width = 20 color_info:s = \"" + colours + "\" }\n"
           "  Column { width = 12 color_info:s = \"" + colours + "\" }\n"
           "  PushButton { id:s = \"UP\" images:s = \"Gui:widgets.up\" x = 44 y = 0 " + rect_points(4, 4) + " }\n"
           "  PushButton { id:s = \"DOWN\" images:s = \"Gui:widgets.down\" x = 44 y = 28 " + rect_points(4, 4) +
           " }\n"
           "  Slider { id:s = \"LIST_BAR\" x = 44 y = 8 " + bar + " }\n"
           "}\n";
}

// GetTickCount and DirectInput's record stamps follow it.
struct ManualClock : PlatformClockSource {
    int64_t ns = int64_t(100000) * 1000000;
    int64_t now_ns() override { return ns; }
    void sleep_ns(int64_t span) override { ns += span; }
};

// The screen's state, from which the expected frame is painted.
struct State {
    f32 volume = 0.5f;
    bool volume_focused = true;
    int page_first = 0; // the page row at the top of the viewer
    f32 viewer_bar = 0.0f;
    int list_first = 0;
    int list_selected = 1;
    f32 list_bar = 0.0f;
    int cursor_x = 150, cursor_y = 110;
};

class WidgetsPixelsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A window large enough for the whole screen, and the input system on it.
        InputSystem::instance()->uninitialize();
        video->shutdown();
        DestroyWindow(hwnd);
        hwnd = make_window(SW, SH, "widgets");
        ASSERT_NE(nullptr, hwnd);
        ASSERT_NE(nullptr, start());
        start_input("MouseWin32");

        font = write_font_info(*this, "small", install_sheet(*this, "Small", sheet_of({FontSheet}, 5)), "abc");
        write_text("colours.lcfg", "color-info\n{\n  text_color_active { r = 1 g = 1 b = 1 }\n"
                                   "  text_color_focus { r = 1 g = 1 b = 0 }\n}\n");
        std::vector<std::pair<std::string, Pix>> images = {
            {"pic", Pix(7, 6, Blue)},     {"frame", Pix(6, 6, PanelTeal)},     {"hole", Pix(8, 6, Yellow)},
            {"slider_0", Pix(40, 6, Blue)}, {"slider_1", Pix(40, 6, Cyan)}, {"slider_2", Pix(1, 1, Red)},
            {"slider_3", Pix(40, 6, Green)}, {"slider_4", Pix(40, 6, Yellow)}, {"slider_5", Pix(1, 1, Red)},
            {"slider_6", Pix(4, 8, White)}, {"red", Pix(20, 10, Red)},     {"green", Pix(20, 10, Green)},
            {"blue", Pix(20, 11, Blue)},    {"bar_0", Pix(4, 16, PanelGrey)},    {"bar_1", Pix(4, 16, PanelGrey)},
            {"bar_2", Pix(1, 1, PanelGrey)},     {"bar_3", Pix(4, 16, 0)},       {"bar_4", Pix(4, 16, 0)},
            {"bar_5", Pix(1, 1, PanelGrey)},     {"bar_6", Pix(4, 4, White)},    {"row_0", Pix(40, 6, PanelBrown)},
            {"row_1", Pix(40, 6, PanelTeal)},    {"up", Pix(4, 4, Red)},         {"down", Pix(4, 4, PanelMagenta)},
            {"arrow", Pix(3, 3, White)}};
        for (u32 i = 0; i < 9; ++i)
            images.push_back({"panel_" + std::to_string(i), Pix(4, 4, PanelColours[i])});
        build_package(images, {{"GUI/menu-Widgets.lcfg", screen_text(font, path("colours.lcfg"))}});
        Desc cursor("images:s = \"Gui:widgets.arrow\"\nwin_mouse_mode:b = true\n");
        ASSERT_TRUE(Cursor::Instance()->process_desc(cursor.root()));
        move_mouse(150, 110);
        CaptureLogOutput::lines().clear();
    }

    void start_input(const char *mouse_class) {
        Desc input(std::string("InputSystem\n{\n  mouse\n  {\n    class:s = \"") + mouse_class + "\"\n  }\n}\n");
        ASSERT_TRUE(input.ok);
        ASSERT_TRUE(InputSystem::instance()->initialize(input.tree.root()->child(0)));
        ASSERT_TRUE(platform_inject_window_event(hwnd, SDL_WINDOWEVENT_FOCUS_GAINED));
        pump();
    }

    // Opens the screen as a stage does and fills the list.
    void open() {
        ASSERT_TRUE(root.construct_from_cfg("GUI/menu-Widgets.lcfg"));
        root.add_event_handler(&stage);
        volume = static_cast<Slider *>(root.find_child(hash_string("SLIDER_VOLUME")));
        viewer = static_cast<Viewer *>(root.find_child(hash_string("VIEWER")));
        list = static_cast<ListBox *>(root.find_child(hash_string("LIST")));
        ASSERT_TRUE(volume && viewer && list);
        volume->value = 0.5f;
        for (const auto &row : Rows)
            list->add_row(row, 2);
        list->set_selection(1);
        root.set_visible(true);
        root.set_focus(true, -1);
        root.set_active(true);
        tick();
    }

    void tick() { Core::Instance()->update(16); }

    // A text of the small font at (x, y) in the cell colour.
    static void text(Canvas &c, int x, int y, const char *t, u32 colour) {
        const std::map<char, std::pair<int, u32>> glyphs = {
            {'a', {3, glyph_colour(1)}}, {'b', {2, glyph_colour(2)}}, {'c', {4, glyph_colour(3)}}};
        for (; *t; ++t) {
            const auto &g = glyphs.at(*t);
            c.fill(x, y, x + g.first, y + 5, g.second & colour);
            x += g.first;
        }
    }

    static Canvas expected(const State &s) {
        Canvas c(SW, SH);
        c.fill(4, 4, 24, 12, Blue);
        // The panel: 4 x 4 corners, stretched edges and centre.
        const int px[4] = {30, 34, 56, 60}, py[4] = {4, 8, 20, 24};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                c.fill(px[k], py[r], px[k + 1], py[r + 1], PanelColours[r * 3 + k]);
        c.fill(66, 4, 96, 24, PanelTeal);
        c.fill(76, 10, 84, 16, Yellow);
        // The volume slider: track, fill cut at the value, thumb along (4, 37)-(44, 37).
        c.fill(4, 34, 44, 40, s.volume_focused ? Cyan : Blue);
        c.fill(4, 34, 4 + int(s.volume * 40), 40, s.volume_focused ? Yellow : Green);
        const int tx = 2 + int(40 * s.volume);
        c.fill(tx, 33, tx + 4, 41, White);
        // The viewer: page rows from page_first in (100, 34)-(120, 49), its bar beside it.
        const struct {
            int top, bottom;
            u32 colour;
        } content[] = {{0, 10, Red}, {10, 20, Green}, {20, 31, Blue}};
        for (const auto &k : content)
            c.fill(100, 34 + std::max(k.top - s.page_first, 0), 120, 34 + std::min(k.bottom - s.page_first, 15),
                   k.colour);
        c.fill(122, 34, 126, 50, PanelGrey);
        const int vy = 32 + int(16 * s.viewer_bar);
        c.fill(122, vy, 126, vy + 4, White);
        // The list: four slots 8 apart, the selected row lit, its buttons and bar.
        for (int k = 0; k < 4; ++k) {
            const int r = s.list_first + k, y = 60 + 8 * k;
            const bool lit = r == s.list_selected;
            c.fill(4, y, 44, y + 6, lit ? PanelTeal : PanelBrown);
            text(c, 4, y, Rows[r][0], lit ? 0xFFFFFF00u : White);
            text(c, 24, y, Rows[r][1], lit ? 0xFFFFFF00u : White);
        }
        c.fill(48, 60, 52, 64, Red);
        c.fill(48, 88, 52, 92, PanelMagenta);
        c.fill(48, 68, 52, 84, PanelGrey);
        const int ly = 66 + int(16 * s.list_bar);
        c.fill(48, ly, 52, ly + 4, White);
        c.fill(s.cursor_x, s.cursor_y, s.cursor_x + 3, s.cursor_y + 3, White);
        return c;
    }

    void press_at(int x, int y, bool down) {
        ASSERT_TRUE(platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, down, x, y));
        pump();
    }

    std::string font;
    ScreenItem root;
    Slider *volume = nullptr;
    Viewer *viewer = nullptr;
    ListBox *list = nullptr;
};

TEST_F(WidgetsPixelsTest, TheScreenDrawsAndAnswersDragsClicksAndKeys) {
    open();
    EXPECT_TRUE(log_lines('E', "ListBox").empty());
    State s;
    EXPECT_TRUE(same_frame(draw(), expected(s)));
    const std::string shot = screenshot_folder("gui") + "/widgets_screen.png";
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str())) << shot;
    RecordProperty("screenshot", shot);

    // A drag along the volume slider, out past its end; the release ends it.
    move_mouse(14, 37);
    press_at(14, 37, true);
    move_mouse(34, 37);
    move_mouse(80, 37);
    press_at(80, 37, false);
    move_mouse(60, 37);
    EXPECT_FLOAT_EQ(1.0f, volume->value);
    EXPECT_EQ((std::vector<std::string>{"SLIDER_VOLUME 1 0 0", "SLIDER_VOLUME 1 0 1", "SLIDER_VOLUME 1 0 1"}),
              stage.take());
    press(SDL_SCANCODE_LEFT);
    EXPECT_FLOAT_EQ(0.9f, volume->value);
    EXPECT_EQ(std::vector<std::string>{"SLIDER_VOLUME 0 37 0"}, stage.take());
    s.volume = 0.9f;
    s.cursor_x = 60, s.cursor_y = 37;
    EXPECT_TRUE(same_frame(draw(), expected(s)));

    // The viewer's bar dragged halfway: the content moves up by half its 16 rows.
    move_mouse(124, 34);
    press_at(124, 34, true);
    move_mouse(124, 42);
    press_at(124, 42, false);
    EXPECT_EQ((std::vector<std::string>{"VIEWER_BAR 1 0 0", "VIEWER_BAR 1 0 1"}), stage.take());
    tick();
    s.volume_focused = false;
    s.page_first = 8;
    s.viewer_bar = 0.5f;
    s.cursor_x = 124, s.cursor_y = 42;
    EXPECT_TRUE(same_frame(draw(), expected(s)));
    // Its keys step it by its stride.
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(std::vector<std::string>{"VIEWER_BAR 0 39 0"}, stage.take());
    tick();
    s.page_first = 12;
    s.viewer_bar = 0.75f;
    EXPECT_TRUE(same_frame(draw(), expected(s)));

    // A click on the list's third slot selects row 2; Down moves on; Escape is raised.
    click(10, 77);
    EXPECT_EQ(2, list->selected());
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(3, list->selected());
    EXPECT_TRUE(stage.take().empty());
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(std::vector<std::string>{"LIST 0 27 0"}, stage.take());
    // The down button scrolls the window by a row; the event goes on under the list's id.
    click(50, 90);
    EXPECT_EQ(1, list->first());
    EXPECT_EQ(std::vector<std::string>{"LIST 1 0 0"}, stage.take());
    tick();
    s.list_first = 1;
    s.list_selected = 3;
    s.list_bar = 0.5f;
    s.cursor_x = 50, s.cursor_y = 90;
    EXPECT_TRUE(same_frame(draw(), expected(s)));
    // The list's bar dragged to its end shows the last rows.
    move_mouse(50, 70);
    press_at(50, 70, true);
    move_mouse(50, 84);
    press_at(50, 84, false);
    EXPECT_EQ(2, list->first());
    EXPECT_EQ((std::vector<std::string>{"LIST 1 0 0", "LIST 1 0 1"}), stage.take());
    tick();
    s.list_first = 2;
    s.list_bar = 1.0f;
    s.cursor_x = 50, s.cursor_y = 84;
    EXPECT_TRUE(same_frame(draw(), expected(s)));
}

TEST_F(WidgetsPixelsTest, WheelStepsFromTheDirectInputMouse) {
    // The DirectInput mouse has the wheel; the cursor follows its relative motion,
    // which it reports over the time between its records.
    ManualClock clock;
    platform_set_clock_source(&clock);
    InputSystem::instance()->uninitialize();
    start_input("MouseDX7");
    Desc cursor("images:s = \"Gui:widgets.arrow\"\nclip_area_width = 160\nclip_area_height = 120\n");
    ASSERT_TRUE(Cursor::Instance()->process_desc(cursor.root()));
    open();
    auto push = [](SDL_Event &event) { ASSERT_EQ(1, SDL_PushEvent(&event)) << SDL_GetError(); };
    auto frame = [&]() {
        clock.ns += 16000000;
        InputSystem::instance()->update(16);
        tick();
    };
    auto go_to = [&](int x, int y) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.xrel = -1000;
        event.motion.yrel = -1000;
        push(event); // pinned to the clip area's corner first
        frame();
        event.motion.xrel = x;
        event.motion.yrel = y;
        push(event);
        frame();
    };
    auto wheel = [&](int notches) {
        SDL_Event event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = notches;
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        push(event);
        frame();
    };
    frame(); // the device is acquired
    stage.take();

    go_to(20, 37);
    wheel(1);
    EXPECT_FLOAT_EQ(0.6f, volume->value);
    wheel(-1);
    wheel(-1);
    EXPECT_FLOAT_EQ(0.4f, volume->value);
    EXPECT_EQ((std::vector<std::string>{"SLIDER_VOLUME 1 0 1", "SLIDER_VOLUME 1 0 1", "SLIDER_VOLUME 1 0 1"}),
              stage.take());

    go_to(110, 40); // over the page: the viewer's bar steps down
    wheel(-1);
    EXPECT_FLOAT_EQ(0.25f, viewer->slider()->value);
    EXPECT_EQ(std::vector<std::string>{"VIEWER_BAR 1 0 1"}, stage.take());

    go_to(10, 70); // over the rows: the window moves, nothing is raised
    wheel(-1);
    wheel(-1);
    wheel(-1);
    EXPECT_EQ(2, list->first());
    wheel(1);
    EXPECT_EQ(1, list->first());
    EXPECT_TRUE(stage.take().empty());

    State s;
    s.volume = 0.4f;
    s.volume_focused = false; // the focus followed the cursor to the list
    s.page_first = 4;
    s.viewer_bar = 0.25f;
    s.list_first = 1;
    s.list_bar = 0.5f;
    s.cursor_x = 10, s.cursor_y = 70;
    EXPECT_TRUE(same_frame(draw(), expected(s)));
    InputSystem::instance()->uninitialize();
    platform_set_clock_source(nullptr);
}

} // namespace
} // namespace gui_test
