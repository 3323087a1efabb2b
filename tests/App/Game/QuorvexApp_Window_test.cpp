// The main window in the real program. Its activation, driven by the window system's
// reports as SDL gives them: a window restored while another window keeps the focus
// stands still, and is not left running deaf to the mouse; once the focus is back it
// goes on and a click on the main menu starts a game. Its size, from the settings:
// one out of range in the player's file leaves the shipped one, and whatever the size,
// the picture is whole in it and a click lands where it is seen.
#include "ProgramDriver.h"

#include "Driver/Video/Render2D.h"

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace program_test {
namespace {

const std::string WindowShots = std::string(VANTAS_SHOTS_DIR) + "/window";

TEST(GameWindow, RestoredWithoutTheFocusItStandsStillUntilTheFocusIsBackThenAnswersClicks) {
    ProgramDriver run("window-focus", WindowShots);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(5);
    // Another window takes the focus; ours is minimised and restored while the other
    // keeps it. The player comes back a while later: the program's twentieth sleep.
    struct Away {
        bool away = false;
        int sleeps = 0;
    };
    auto away = std::make_shared<Away>();
    run.add("restored while another window keeps the focus", [&run, away] {
        HWND window = ProgramDriver::window();
        away->away = platform_inject_window_event(window, SDL_WINDOWEVENT_FOCUS_LOST) &&
                     platform_inject_window_event(window, SDL_WINDOWEVENT_MINIMIZED) &&
                     platform_inject_window_event(window, SDL_WINDOWEVENT_RESTORED);
        run.when_idle([away] {
            if (away->away && ++away->sleeps == 20) {
                away->away = false;
                platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED);
            }
        });
        return true;
    });
    run.check("stood still until the focus was back", [away] {
        EXPECT_FALSE(away->away) << "ran, deaf to the mouse, while another window had the focus";
    });
    run.click("PUSH_BUTTON_PLAY");
    run.wait_for_stage("LevelPlayStage");
    run.add("quit", [] {
        ProgramDriver::app()->quit();
        return true;
    });
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
}

// The frame presented last, with its size.
struct Frame {
    std::vector<uint32_t> pixels;
    UINT width = 0, height = 0;
};

Frame last_frame() {
    Frame f;
    RenderDX9 *render = static_cast<RenderDX9 *>(VideoSystem::Instance()->render());
    EXPECT_TRUE(render && d3d9_test_last_frame(render->_device9(), &f.pixels, &f.width, &f.height));
    return f;
}

// How many points of a grid over the 800x600 picture `shown` shows as `picture` does,
// scaled to its own size, each colour within `tolerance`; of how many.
int alike(const Frame &picture, const Frame &shown, int *points, int tolerance = 40) {
    int same = 0;
    *points = 0;
    for (UINT y = 5; y < 600; y += 10)
        for (UINT x = 5; x < 800; x += 10) {
            ++*points;
            const UINT sx = x * shown.width / 800, sy = y * shown.height / 600;
            if (sx >= shown.width || sy >= shown.height || picture.pixels.size() < 800u * 600u)
                continue;
            const uint32_t a = picture.pixels[size_t(y) * 800 + x], b = shown.pixels[size_t(sy) * shown.width + sx];
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) <= tolerance;
            same += near;
        }
    return same;
}

// The main menu as the shipped settings show it, for the runs below to be held against.
Frame shipped_main_menu() {
    ProgramDriver run("window-shipped", WindowShots);
    auto frame = std::make_shared<Frame>();
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(30);
    run.check("the picture", [frame] { *frame = last_frame(); });
    run.add("quit", [] {
        ProgramDriver::app()->quit();
        return true;
    });
    EXPECT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    return *frame;
}

// The log's lines about the window's size are `said`, each once (the player's file for
// "%s"), and no other: a side refused, a window made to fit the display.
void check_said(ProgramDriver &run, const std::vector<std::string> &said) {
    const std::string log = run.log();
    size_t refused = 0;
    for (const std::string &line : said) {
        char text[1024];
        snprintf(text, sizeof text, line.c_str(), (run.user + "/Config.lcfg").c_str());
        EXPECT_EQ(1u, count_of(log, text)) << text << "\nin\n" << log;
        refused += line.find("the shipped value stands") != std::string::npos;
    }
    EXPECT_EQ(refused, count_of(log, "pixels: the shipped value stands")) << log;
    EXPECT_EQ(said.size() - refused, count_of(log, "does not fit the display's usable area")) << log;
    EXPECT_EQ(0u, count_of(log, "out of range, using")) << log;
    EXPECT_EQ(0u, count_of(log, "is not a screen size")) << log;
}

// A side of the player's `window` or `screen` under `video` out of range (1 to 16384)
// is left out with one line and the shipped 800x600 stands, for the window and the
// picture alike; sizes in range of another shape, in a window and in full screen from
// the start, show the picture whole too, scaled to them. A window larger than the
// display's usable area (the dummy driver's 1024x768, less the window's frame of 6x25)
// is made to fit it with its aspect kept, in one line, and so is its picture. A click on
// Options where the window shows it opens the options.
TEST(GameWindow, ASizeOutOfRangeLeavesTheShippedOneAndAnySizeShowsThePictureWholeWithClicksWhereSeen) {
    const Frame shipped = shipped_main_menu();
    ASSERT_EQ(800u, shipped.width);
    ASSERT_EQ(600u, shipped.height);
    const char *const Fitted = "a window of %ix%i does not fit the display's usable area of 1024x768: the game plays "
                               "in a window of %ix%i, the picture scaled to it\n";
    auto fitted = [Fitted](int asked_w, int asked_h, int w, int h) {
        char line[256];
        snprintf(line, sizeof line, Fitted, asked_w, asked_h, w, h);
        return std::string(line);
    };
    const struct {
        const char *what;
        const char *video;     // the player's settings
        int width, height;     // of the window and the picture in it
        bool full_screen;
        std::vector<std::string> said; // the log's lines about the size, each once
        bool seen;                     // large enough to be held against the shipped picture and clicked
    } cases[] = {
        {"width 0", "window { width = 0 }", 800, 600, false,
         {"\"width\" of \"/config/video/window\" in \"%s\" is 0, not a size of 1 to 16384 pixels: the shipped "
          "value stands\n"},
         true},
        {"height -5", "window { height = -5 }", 800, 600, false,
         {"\"height\" of \"/config/video/window\" in \"%s\" is -5, not a size of 1 to 16384 pixels: the shipped "
          "value stands\n"},
         true},
        {"width 100000 and height -5", "window { width = 100000 height = -5 }", 800, 600, false,
         {"\"width\" of \"/config/video/window\" in \"%s\" is 100000, not a size of 1 to 16384 pixels: the shipped "
          "value stands (the first of 2 such warnings in the file)\n"},
         true},
        {"width 0.5", "window { width = 0.5 }", 800, 600, false,
         {"\"width\" of \"/config/video/window\" in \"%s\" is 0.5, not a size of 1 to 16384 pixels: the shipped "
          "value stands\n"},
         true},
        {"height 16385", "window { height = 16385 }", 800, 600, false,
         {"\"height\" of \"/config/video/window\" in \"%s\" is 16385, not a size of 1 to 16384 pixels: the shipped "
          "value stands\n"},
         true},
        {"full screen 100000 wide", "fullscreen:b = true screen { xres = 100000 }", 800, 600, true,
         {"\"xres\" of \"/config/video/screen\" in \"%s\" is 100000, not a size of 1 to 16384 pixels: the shipped "
          "value stands\n"},
         true},
        {"a window of 1000x300", "window { width = 1000 height = 300 }", 1000, 300, false, {}, true},
        {"full screen of 1024x768 from the start", "fullscreen:b = true screen { xres = 1024 yres = 768 }", 1024, 768,
         true, {}, true},
        {"width 1", "window { width = 1 }", 1, 600, false, {}, false},
        {"a window of 3000x2000", "window { width = 3000 height = 2000 }", 1018, 679, false,
         {fitted(3000, 2000, 1018, 679)}, true},
        {"a window of 16384x16384", "window { width = 16384 height = 16384 }", 743, 743, false,
         {fitted(16384, 16384, 743, 743)}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver run("window-size", WindowShots);
        run.temp.write("xdg/vantas_pc/Config.lcfg", std::string("config { video { ") + c.video + " } }\n");
        run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
        run.wait_for_stage("MainMenuStage");
        // The drawn cursor is made once in a process, and keeps the scale of the first
        // program it met there: as a program started afresh makes it, with this one's.
        run.check("the cursor as a fresh start makes it", [] {
            Cursor::Instance()->inverse_screen_transform =
                VideoSystem::Instance()->render2d()->screen_transform.inverse();
        });
        run.wait_ticks(30);
        run.shot(std::string("size-") + std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
                 std::to_string(&c - cases));
        run.check("the window and the picture whole in it", [&c, &shipped] {
            EXPECT_EQ(c.full_screen, Core::Instance()->is_fullscreen());
            RECT client;
            ASSERT_TRUE(GetClientRect(ProgramDriver::window(), &client));
            EXPECT_EQ(c.width, client.right);
            EXPECT_EQ(c.height, client.bottom);
            const Frame frame = last_frame();
            EXPECT_EQ(UINT(c.width), frame.width);
            EXPECT_EQ(UINT(c.height), frame.height);
            if (!c.seen)
                return;
            int points = 0;
            const int same = alike(shipped, frame, &points);
            EXPECT_GE(same, points * 17 / 20) << "of " << points << " points of the picture, " << same
                                             << " are shown where they belong";
        });
        // Where the window shows the button: its middle in the picture, scaled as the
        // picture is to the window's size.
        if (!c.seen) {
            run.key(SDL_SCANCODE_ESCAPE, "Escape");
            ASSERT_EQ(0, run.run());
            EXPECT_TRUE(run.steps_done()) << run.failure;
            check_said(run, c.said);
            continue;
        }
        run.add("click Options where it is seen", [&c] {
            int x = 0, y = 0;
            EXPECT_TRUE(ProgramDriver::centre_of("PUSH_BUTTON_OPTIONS", &x, &y));
            x = x * c.width / 800;
            y = y * c.height / 600;
            RECT client;
            EXPECT_TRUE(GetClientRect(ProgramDriver::window(), &client));
            if (x >= client.right || y >= client.bottom) {
                ADD_FAILURE() << "Options lies at " << x << "," << y << ", out of the window's reach";
                ProgramDriver::app()->quit();
            }
            ProgramDriver::click_at(x, y);
            return true;
        });
        run.wait_for_stage("OptionsStage");
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        run.wait_for_stage("MainMenuStage");
        run.key(SDL_SCANCODE_ESCAPE, "Escape");
        ASSERT_EQ(0, run.run());
        EXPECT_TRUE(run.steps_done()) << run.failure;
        check_said(run, c.said);
    }
}

} // namespace
} // namespace program_test
