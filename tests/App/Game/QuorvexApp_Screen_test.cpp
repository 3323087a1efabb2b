// The real program shown larger than its 800x600 picture: a window a window manager
// made 1920x1080, then full screen. The picture keeps its aspect between black bars,
// and the pointer is read through the same placement, so a click where a button is
// seen presses that button and the drawn cursor sits under the pointer. Full screen
// in a size the display does not offer plays in a window.
#include "ProgramDriver.h"

#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_Cursor.h"

#include <SDL.h>

#include <cmath>
#include <memory>

namespace program_test {
namespace {

const std::string ScreenShots = std::string(VANTAS_SHOTS_DIR) + "/screen";

// How the window shows the picture: its own size, the scale and the bars left and top.
struct Shown {
    const char *name;
    int width, height;
    float scale;
    int left, top;
};

// A window manager's 1920x1080: 1.8 times, 1440 wide, a bar of 240 on either side.
const Shown Resized = {"window-1920x1080", 1920, 1080, 1.8f, 240, 0};
// Full screen on the dummy driver's only display mode: 1.28 times, no bars.
const Shown FullScreen = {"full-screen-1024x768", 1024, 768, 1.28f, 0, 0};

SDL_Window *sdl_window() { return platform_window_sdl(ProgramDriver::window()); }

// Where the window shows back-buffer pixel (x, y): the middle of its scaled block.
SDL_Point on_window(const Shown &s, float x, float y) {
    return {s.left + int((x + 0.5f) * s.scale), s.top + int((y + 0.5f) * s.scale)};
}

SDL_Point control_on_window(const Shown &s, const char *id) {
    int x = 0, y = 0;
    EXPECT_TRUE(ProgramDriver::centre_of(id, &x, &y)) << id;
    return on_window(s, float(x), float(y));
}

// The window surface against the frame presented last: black outside the picture's
// place, and inside it the frame's pixel at the middle of every scaled block sampled.
void check_shown(const Shown &s) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window(), &w, &h);
    ASSERT_EQ(s.width, w);
    ASSERT_EQ(s.height, h);
    RECT client;
    ASSERT_TRUE(GetClientRect(ProgramDriver::window(), &client));
    EXPECT_EQ(800, client.right) << "the program's client area stays its picture";
    EXPECT_EQ(600, client.bottom);

    RenderDX9 *render = static_cast<RenderDX9 *>(VideoSystem::Instance()->render());
    std::vector<uint32_t> frame;
    UINT fw = 0, fh = 0;
    ASSERT_TRUE(d3d9_test_last_frame(render->_device9(), &frame, &fw, &fh));
    ASSERT_EQ(800u, fw);
    ASSERT_EQ(600u, fh);
    SDL_Surface *surface = SDL_GetWindowSurface(sdl_window());
    ASSERT_NE(nullptr, surface);
    ASSERT_EQ(s.width, surface->w);
    ASSERT_EQ(4, surface->format->BytesPerPixel);
    std::string path = ScreenShots + "/" + s.name + ".bmp";
    EXPECT_EQ(0, SDL_SaveBMP(surface, path.c_str())) << path;

    SDL_LockSurface(surface);
    auto rgb = [surface](int x, int y) {
        Uint32 p = *reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(surface->pixels) +
                                                     y * surface->pitch + x * 4);
        Uint8 r, g, b;
        SDL_GetRGB(p, surface->format, &r, &g, &b);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    };
    const int right = s.left + int(std::lround(800 * s.scale));
    const int bottom = s.top + int(std::lround(600 * s.scale));
    int lit_bars = 0;
    for (int y = 0; y < s.height; y += 3)
        for (int x = 0; x < s.width; x += 3)
            if ((x < s.left || x >= right || y < s.top || y >= bottom) && rgb(x, y) != 0)
                ++lit_bars;
    EXPECT_EQ(0, lit_bars) << "the bars are black";
    int differ = 0, sampled = 0;
    for (int y = 5; y < 600; y += 10)
        for (int x = 5; x < 800; x += 10) {
            SDL_Point at = on_window(s, float(x), float(y));
            ++sampled;
            if (rgb(at.x, at.y) != (frame[size_t(y) * 800 + size_t(x)] & 0xFFFFFFu))
                ++differ;
        }
    SDL_UnlockSurface(surface);
    EXPECT_EQ(0, differ) << "of " << sampled << " pixels sampled, the picture is not where it is expected";
}

// Moves the pointer over a control where the window shows it, checks that the drawn
// cursor follows, and clicks there.
void click_where_seen(ProgramDriver &run, const Shown &s, const char *id) {
    auto at = std::make_shared<SDL_Point>();
    std::string name = id;
    run.add(std::string("point at ") + id, [at, s, name] {
        *at = control_on_window(s, name.c_str());
        platform_inject_mouse_move(ProgramDriver::window(), at->x, at->y);
        return true;
    });
    run.wait_ticks(2);
    run.check(std::string("cursor over ") + id, [s, name] {
        int x = 0, y = 0;
        ASSERT_TRUE(ProgramDriver::centre_of(name.c_str(), &x, &y));
        Cursor *cursor = Cursor::Instance();
        EXPECT_TRUE(cursor->visible);
        EXPECT_NEAR(float(x), cursor->position.x, 1.0f) << s.name;
        EXPECT_NEAR(float(y), cursor->position.y, 1.0f) << s.name;
    });
    run.add(std::string("click ") + id, [at] {
        ProgramDriver::click_window_at(at->x, at->y);
        return true;
    });
}

TEST(Screen, ShownLargerThePictureKeepsItsAspectAndClicksLandWhereTheyAreSeen) {
    ProgramDriver run("screen", ScreenShots);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");

    run.add("a window manager resizes the window", [] {
        SDL_SetWindowSize(sdl_window(), Resized.width, Resized.height);
        return true;
    });
    run.wait_ticks(3);
    run.check("shown in 1920x1080", [] { check_shown(Resized); });
    click_where_seen(run, Resized, "PUSH_BUTTON_OPTIONS");
    run.wait_for_stage("OptionsStage");

    click_where_seen(run, Resized, "CHECK_BOX_FULL_SCREEN");
    run.wait_ticks(3);
    run.check("full screen", [] {
        EXPECT_TRUE(Core::Instance()->is_fullscreen());
        EXPECT_TRUE(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN);
        check_shown(FullScreen);
    });
    click_where_seen(run, FullScreen, "PUSH_BUTTON_MENU");
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(3);
    click_where_seen(run, FullScreen, "PUSH_BUTTON_EXIT");

    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    EXPECT_NE(std::string::npos, run.user_file("Config.lcfg").find("fullscreen:b = true"));
}

// Full screen in a size the display does not offer (the dummy driver's stand-in list
// has neither 1000x700 nor 800x1), asked for by the options' switch or by the settings
// at start: the game plays on in a window and says so in one line, the log's and the
// error output's. The options' box shows the window, that is what they store, and a
// switch to a size the display has goes to full screen.
TEST(Screen, FullScreenInASizeTheDisplayLacksKeepsTheGameInAWindow) {
    const struct {
        const char *what;
        const char *video;  // the player's settings
        int width, height;  // of the window the game plays in
        const char *line;   // the log's, once
        const char *said;   // the error output's, whole
        bool tick;          // the options' box is ticked
        bool full_screen;   // and the game is then in full screen
    } cases[] = {
        // Laid out for that size too, so that the picture is not scaled (the drawn
        // cursor keeps the first scale it meets, for every run in this process).
        {"the switch, in a window of a size the display lacks",
         "window { width = 1000 height = 700 } def_size { width = 1000 height = 700 }", 1000, 700,
         "[W] RenderDX9       > the display offers no full-screen mode of 1000x700: the game stays in its window\n",
         "vantas_pc: the display offers no full-screen mode of 1000x700: the game stays in its window\n", true, false},
        {"the settings at start, one pixel high, then the box ticked", "fullscreen:b = true screen { yres = 1 }", 800,
         600,
         "[W] WinMain         > the display offers no full-screen mode of 800x1: the game plays in a window of "
         "800x600\n",
         "vantas_pc: the display offers no full-screen mode of 800x1: the game plays in a window of 800x600\n", true,
         true},
        {"the settings at start, one pixel high, the box left as shown", "fullscreen:b = true screen { yres = 1 }", 800,
         600,
         "[W] WinMain         > the display offers no full-screen mode of 800x1: the game plays in a window of "
         "800x600\n",
         "vantas_pc: the display offers no full-screen mode of 800x1: the game plays in a window of 800x600\n", false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run("screen-lacking", ScreenShots);
        run.temp.write("xdg/vantas_pc/Config.lcfg", std::string("config { video { ") + c.video + " } }\n");
        run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
        run.wait_for_stage("MainMenuStage");
        auto in_a_window = [c] {
            EXPECT_FALSE(Core::Instance()->is_fullscreen());
            EXPECT_FALSE(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN);
            RECT client;
            ASSERT_TRUE(GetClientRect(ProgramDriver::window(), &client));
            EXPECT_EQ(c.width, client.right);
            EXPECT_EQ(c.height, client.bottom);
        };
        run.check("in a window", in_a_window);
        run.click("PUSH_BUTTON_OPTIONS");
        run.wait_for_stage("OptionsStage");
        run.wait_ticks(3);
        run.check("the box shows the window",
                  [] { EXPECT_FALSE(shown_as<CheckBox>("CHECK_BOX_FULL_SCREEN")->checked); });
        if (c.tick) {
            run.click("CHECK_BOX_FULL_SCREEN");
            run.wait_ticks(3);
        }
        run.shot(std::string("lacking-") + (c.tick ? "ticked-" : "") + (c.full_screen ? "full-screen" : "window"));
        run.check("after the box", [c, in_a_window] {
            EXPECT_EQ(c.full_screen, shown_as<CheckBox>("CHECK_BOX_FULL_SCREEN")->checked != 0);
            if (!c.full_screen) {
                in_a_window();
                return;
            }
            EXPECT_TRUE(Core::Instance()->is_fullscreen());
            EXPECT_TRUE(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN);
            EXPECT_EQ(800, Core::Instance()->width());
            EXPECT_EQ(600, Core::Instance()->height());
        });
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        run.wait_for_stage("MainMenuStage");
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        std::string said;
        ASSERT_EQ(0, run.run_saying(&said));
        EXPECT_TRUE(run.steps_done()) << run.failure;
        EXPECT_EQ(c.said, said);
        const std::string log = run.log();
        EXPECT_EQ(1u, count_of(log, c.line)) << log;
        EXPECT_EQ(1u, count_of(log, "the display offers no full-screen mode")) << log;
        EXPECT_EQ(0u, count_of(log, "can't switch")) << log;
        // What is stored is what the player has: full screen only where it was reached.
        const std::string stored = run.user_file("Config.lcfg");
        EXPECT_EQ(c.full_screen, stored.find("fullscreen:b = true") != std::string::npos) << stored;
    }
}

} // namespace
} // namespace program_test
