// The real program's window on an X server of its own (Xvfb), as the server records
// the start: made and shown once, never hidden, destroyed or made again, whether its
// frames reach it through OpenGL or the window surface, in a window or full screen;
// the boss key there, where no window manager minimises anything; and under a window
// manager, full screen on a display smaller than the picture, the first click after
// leaving full screen on one larger than it, and a second copy's message.
#include "FrameWatch.h"
#include "SpawnProgram.h"
#include "TempDir.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct XStart {
    const char *name;
    std::vector<std::string> server; // Xvfb's arguments beyond its screen
    bool full_screen;
    const char *render_driver; // SDL_RENDER_DRIVER as a player may set it; unset when null
};

const XStart XStarts[] = {
    {"OpenGL (drawn in software)", {"+extension", "GLX"}, false, nullptr},
    {"without OpenGL", {"-extension", "GLX"}, false, nullptr},
    {"full screen", {"+extension", "GLX"}, true, nullptr},
    {"full screen without OpenGL", {"-extension", "GLX"}, true, nullptr},
    {"OpenGL ES named by the player", {"+extension", "GLX"}, false, "opengles2"},
};

// The program started as a player starts it on `display`, from `cwd`, its error
// output into `errors`.
pid_t start_on_display(const std::string &display, const TempDir &temp, const std::string &cwd,
                       const std::string &errors, const char *render_driver) {
    std::vector<std::string> env = {"HOME=" + temp.path, "XDG_DATA_HOME=" + temp.path + "/xdg",
                                    "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "ALSOFT_DRIVERS=null"};
    if (render_driver)
        env.push_back(std::string("SDL_RENDER_DRIVER=") + render_driver);
    // The X client libraries keep what they allocate until exit: not the game's leaks.
    const std::vector<std::string> sanitizer = sanitizer_environment("detect_leaks=0");
    env.insert(env.end(), sanitizer.begin(), sanitizer.end());
    return spawn_program(VANTAS_PROGRAM, env, cwd, errors);
}

// The server's record as a person reads it, a line each.
std::string record_text(const std::vector<frame_watch::WindowEvent> &events) {
    static const char *const kinds[] = {"made", "shown", "hidden", "destroyed", "asked to minimise"};
    std::string text;
    for (const frame_watch::WindowEvent &e : events) {
        char line[160];
        snprintf(line, sizeof(line), "  %7.3f s  %-17s %#lx", e.at, kinds[e.kind], e.window);
        text += line;
        if (e.kind == frame_watch::WindowEvent::Made)
            text += " " + std::to_string(e.width) + "x" + std::to_string(e.height);
        text += e.owner == 1 ? " (the game's)\n" : e.owner == 0 ? " (another process's)\n" : " (never said whose)\n";
    }
    return text;
}

// Windows that say nothing of their owner are not the game's own (SDL's are): such as
// the one the OpenGL library makes and drops, never shown, while it loads.
TEST(GameWindowOnX, IsShownOnceAndNeverHiddenOrMadeAgainAsTheGameStarts) {
    for (const XStart &c : XStarts) {
        SCOPED_TRACE(c.name);
        VirtualDisplay display;
        ASSERT_TRUE(display.start("1024x768x24", c.server)) << display.error();
        TempDir temp("window-on-x");
        ASSERT_TRUE(temp.ok());
        const std::string cwd = temp.make_dir("cwd");
        temp.make_dir("xdg/vantas_pc");
        if (c.full_screen)
            temp.write("xdg/vantas_pc/Config.lcfg", "config\n{\n  video\n  {\n    fullscreen:b = true\n  }\n}\n");
        frame_watch::FrameWatch watch;
        ASSERT_TRUE(watch.open(display.name())) << watch.error();
        const std::string errors = temp.file("stderr.txt");
        pid_t pid = start_on_display(display.name(), temp, cwd, errors, c.render_driver);
        ASSERT_GT(pid, 0);
        watch.follow(pid);
        // The first present is where the way to the screen used to be settled; a while
        // after it, what the start did to the window is all in the record.
        const bool framed = watch.wait_frame(60);
        watch.count_for(1.0);
        kill(pid, SIGTERM);
        int status = -1;
        waitpid(pid, &status, 0);
        const std::string record = record_text(watch.window_events());
        ASSERT_TRUE(framed) << watch.error() << "\n" << record << TempDir::read(errors);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << TempDir::read(errors);

        int shown = 0, shown_ours = 0, hidden = 0, destroyed_ours = 0;
        for (const frame_watch::WindowEvent &e : watch.window_events()) {
            shown += e.kind == frame_watch::WindowEvent::Shown;
            shown_ours += e.kind == frame_watch::WindowEvent::Shown && e.owner == 1;
            hidden += e.kind == frame_watch::WindowEvent::Hidden;
            destroyed_ours += e.kind == frame_watch::WindowEvent::Destroyed && e.owner == 1;
        }
        EXPECT_TRUE(shown == 1 && shown_ours == 1 && hidden == 0 && destroyed_ours == 0)
            << "windows shown " << shown << " (the game's " << shown_ours << "), hidden " << hidden
            << ", the game's destroyed " << destroyed_ours << ":\n"
            << record;
    }
}

// The log the program writes in its current folder ("[computer].log"); empty while none.
std::string log_in(const std::string &cwd) {
    std::string text;
    if (DIR *d = opendir(cwd.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                text = TempDir::read(cwd + "/" + name);
        }
        closedir(d);
    }
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Reads what the X server reports while waiting up to `seconds` for `done`.
bool wait_until(frame_watch::FrameWatch &watch, double seconds, const std::function<bool()> &done) {
    const auto begin = std::chrono::steady_clock::now();
    while (!done()) {
        if (seconds_since(begin) > seconds)
            return false;
        watch.count_for(0.05);
    }
    return true;
}

// xdotool on `display`, as a person's clicks and keys reach the server (XTEST); "%W"
// stands for `window`. Its exit status.
int xdotool(const std::string &display, unsigned long window, std::vector<std::string> args) {
    std::vector<std::string> command = {"env", "xdotool"};
    for (std::string &a : args)
        command.push_back(a == "%W" ? std::to_string(window) : a);
    pid_t pid = spawn_program("/usr/bin/env", environment_with({"DISPLAY=" + display}), "", "/dev/null", command);
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The player's profile in the per-user folder of `temp`: the shipped one with F2
// (virtual key 113) as the boss key. False when the shipped one names no key.
bool give_boss_key(const TempDir &temp) {
    std::string profile = TempDir::read(VANTAS_CONTENT_SRC "/GameSettings/game-profile.lcfg");
    const size_t key = profile.find("boss_key:n=0");
    if (key == std::string::npos)
        return false;
    profile.replace(key, 12, "boss_key:n=113");
    temp.write("xdg/vantas_pc/GameSettings/game-profile.lcfg", profile);
    return true;
}

// On an X server without a window manager the game answers a click on the main
// menu's New Game, or Enter on it (the pointer over a button focuses it), by dealing a
// round: right after the start, and after the boss key, which asks for the window to
// be minimised where nothing minimises it.
TEST(GameWindowOnX, WithoutAWindowManagerTheGameAnswersClicksAndKeysAfterItsStartAndTheBossKey) {
    struct Press {
        const char *name;
        bool boss_key; // pressed first
        std::vector<std::string> xdotool;
    } presses[] = {
        {"a click on New Game", false, {"mousemove", "--window", "%W", "400", "192", "click", "1"}},
        {"a click on New Game after the boss key", true, {"mousemove", "--window", "%W", "400", "192", "click", "1"}},
        {"Enter on New Game under the pointer after the boss key", true,
         {"mousemove", "--window", "%W", "400", "192", "key", "Return"}},
    };
    for (const Press &p : presses) {
        SCOPED_TRACE(p.name);
        VirtualDisplay display;
        ASSERT_TRUE(display.start()) << display.error();
        TempDir temp("clicks-on-x");
        ASSERT_TRUE(temp.ok());
        const std::string cwd = temp.make_dir("cwd");
        ASSERT_TRUE(give_boss_key(temp));
        frame_watch::FrameWatch watch;
        ASSERT_TRUE(watch.open(display.name())) << watch.error();
        const std::string errors = temp.file("stderr.txt");
        const auto started = std::chrono::steady_clock::now();
        pid_t pid = start_on_display(display.name(), temp, cwd, errors, nullptr);
        ASSERT_GT(pid, 0);
        watch.follow(pid);

        // What the start takes on this machine, up to the main menu, is what the game
        // is given below to deal a round, twice over.
        auto log_says = [&cwd](const char *line) { return log_in(cwd).find(line) != std::string::npos; };
        const bool menu = wait_until(watch, 120, [&] { return log_says("\"logo\" package unloaded"); });
        const double budget = 2 * seconds_since(started);
        unsigned long window = 0;
        for (const frame_watch::WindowEvent &e : watch.window_events())
            if (e.kind == frame_watch::WindowEvent::Shown && e.owner == 1)
                window = e.window;
        auto asked = [&] {
            for (const frame_watch::WindowEvent &e : watch.window_events())
                if (e.kind == frame_watch::WindowEvent::AskedMinimised && e.window == window)
                    return true;
            return false;
        };
        bool boss_key = !p.boss_key, dealt = false;
        if (menu && window) {
            if (p.boss_key)
                boss_key = xdotool(display.name(), window, {"key", "F2"}) == 0 && wait_until(watch, budget, asked);
            if (boss_key && xdotool(display.name(), window, p.xdotool) == 0)
                dealt = wait_until(watch, budget, [&] { return log_says("dealt with seed"); });
        }
        kill(pid, SIGTERM);
        int status = -1;
        waitpid(pid, &status, 0);
        const std::string record = record_text(watch.window_events());
        ASSERT_TRUE(menu && window) << "no main menu shown\n" << record << TempDir::read(errors);
        ASSERT_TRUE(boss_key) << "the boss key did not ask for the window to be minimised\n" << record;
        EXPECT_TRUE(dealt) << "no round dealt within " << budget << " s of the press\n" << record;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << TempDir::read(errors);
    }
}

// A program found on PATH as a shell finds it; empty when there is none.
std::string on_path(const std::string &name) {
    const char *path = getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string program = (end > at ? folders.substr(at, end - at) : ".") + "/" + name;
        if (access(program.c_str(), X_OK) == 0)
            return program;
        at = end + 1;
    }
    return "";
}

std::string placement_text(const frame_watch::Placement &p) {
    char text[200];
    snprintf(text, sizeof text, "%dx%d at %d,%d on a display of %dx%d, %s, frame %ld %ld %ld %ld\n", p.width, p.height,
             p.x, p.y, p.display_width, p.display_height, p.full_screen ? "full screen" : "not full screen", p.frame[0],
             p.frame[1], p.frame[2], p.frame[3]);
    return text;
}

// The game started as a player starts it on a display of its own under a window manager
// (openbox, which places a full-screen window as its owner asks), with the player's
// `video` settings, and the steps a player takes there; what it started ends with it.
class UnderAWindowManager {
public:
    explicit UnderAWindowManager(const std::string &window_manager) : _window_manager(window_manager) {}
    UnderAWindowManager(const UnderAWindowManager &) = delete;
    UnderAWindowManager &operator=(const UnderAWindowManager &) = delete;
    ~UnderAWindowManager() { stop(); }

    // The display with the window manager on it, the game not yet started; false with
    // what went wrong in `why`.
    bool open(const char *screen, const std::string &video, std::string *why) {
        if (!display.start(screen) || !temp.ok()) {
            *why = display.error();
            return false;
        }
        cwd = temp.make_dir("cwd");
        temp.make_dir("xdg/vantas_pc");
        temp.write("xdg/vantas_pc/Config.lcfg", "config { video { " + video + " } }\n");
        if (!watch.open(display.name())) {
            *why = watch.error();
            return false;
        }
        if (!window_manager_settings.empty())
            temp.write("config/openbox/rc.xml", window_manager_settings);
        _manager = spawn_program(_window_manager,
                                 environment_with({"DISPLAY=" + display.name(), "HOME=" + temp.path,
                                                   "XDG_CONFIG_HOME=" + temp.file("config")}),
                                 cwd, temp.file("window-manager.txt"));
        if (_manager <= 0 || !wait_until(watch, 120, [&] { return watch.window_manager_runs(); })) {
            *why = "the window manager did not start: " + TempDir::read(temp.file("window-manager.txt"));
            return false;
        }
        return true;
    }
    // Up to the main menu; false with what went wrong in `why`.
    bool start(const char *screen, const std::string &video, std::string *why) {
        if (!open(screen, video, why))
            return false;
        const auto started = std::chrono::steady_clock::now();
        _pid = start_on_display(display.name(), temp, cwd, errors(), nullptr);
        watch.follow(_pid);
        const bool menu = _pid > 0 && wait_until(watch, 120, [&] { return log_says("\"logo\" package unloaded"); });
        // What the start takes on this machine, up to the main menu, is what each later
        // step is given, twice over.
        budget = 2 * seconds_since(started);
        window = watch.first_window();
        if (!menu || !window) {
            *why = "no main menu shown\n" + record_text(watch.window_events()) + TempDir::read(errors());
            return false;
        }
        return true;
    }
    // The game's process; -1 once stopped.
    pid_t pid() const { return _pid; }
    // Ends the game as SIGTERM does; its exit status.
    int stop() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, &_status, 0);
            _pid = -1;
        }
        if (_manager > 0) {
            kill(_manager, SIGTERM);
            waitpid(_manager, nullptr, 0);
            _manager = -1;
        }
        return _status;
    }

    // Ends the game with `signal`, sent again every 1.5 s while it runs (the game takes a
    // second SIGTERM that comes a second after the first as the end), for up to `seconds`;
    // its exit status, -1 while it runs.
    int end_with(int signal, double seconds) {
        if (_pid <= 0)
            return _status;
        const auto begin = std::chrono::steady_clock::now();
        auto sent = begin;
        kill(_pid, signal);
        while (_pid > 0) {
            if (waitpid(_pid, &_status, WNOHANG) == _pid) {
                _pid = -1;
                break;
            }
            if (seconds_since(begin) > seconds)
                return -1;
            if (seconds_since(sent) >= 1.5) {
                kill(_pid, signal);
                sent = std::chrono::steady_clock::now();
            }
            watch.count_for(0.05);
        }
        return _status;
    }
    bool log_says(const char *line) { return log_in(cwd).find(line) != std::string::npos; }
    bool frames(int n) {
        while (n-- > 0)
            if (!watch.wait_frame(budget))
                return false;
        return true;
    }
    // A click at a point of the game's window, the pointer moved there in the same go.
    bool click(int x, int y) {
        return xdotool(display.name(), window,
                       {"mousemove", "--window", "%W", std::to_string(x), std::to_string(y), "click", "1"}) == 0;
    }
    bool key(const char *name) { return xdotool(display.name(), window, {"key", name}) == 0; }
    std::string errors() const { return temp.file("stderr.txt"); }
    std::string user_file(const char *relative) const { return TempDir::read(temp.file("xdg/vantas_pc/") + relative); }

    // Openbox's rc.xml, where the window manager is to be set otherwise than as installed.
    std::string window_manager_settings;
    VirtualDisplay display;
    TempDir temp{"under-a-window-manager"};
    std::string cwd;
    frame_watch::FrameWatch watch;
    double budget = 0;
    unsigned long window = 0;

private:
    std::string _window_manager;
    pid_t _manager = -1, _pid = -1;
    int _status = -1;
};

// Full screen on a display smaller than the 800x600 picture (640x480, its only mode),
// under a window manager: a start in full screen and the options' switch alike leave
// the game's window covering the display, the picture whole in it; where the display
// has no mode of the window's size the switch keeps the framed window and says so in
// one line. A window larger than the display is made to fit it, frame and all, the
// picture scaled to it; one that just fits lies within it too. Leaving the options
// stores what their box shows.
TEST(GameWindowOnX, FullScreenOnADisplaySmallerThanThePictureShowsItWholeOrSaysWhy) {
    const std::string window_manager = on_path("openbox");
    if (window_manager.empty())
        GTEST_SKIP() << "openbox, the window manager this runs under, is not installed (tools/deps.sh installs it)";
    const struct {
        const char *name;
        const char *video; // the player's settings
        bool switched;     // full screen is ticked in the options
        bool full_screen;  // the game ends in full screen, else in its framed window
        int width, height; // of the framed window
        float scale_x, scale_y; // of the picture in the window the options are reached in
        const char *said;  // the error output, whole
    } cases[] = {
        {"a start in full screen", "fullscreen:b = true", false, true, 0, 0, 1, 1, ""},
        // The window, larger than the display, is made to fit its usable area less the
        // frame the game allows for (6x25): 607x455; full screen goes to the mode of the
        // size the settings give the window.
        {"the options' switch", "", true, true, 0, 0, 607 / 800.0f, 455 / 600.0f, ""},
        // Laid out for that size too: the options stand where they do in 800x600. Made
        // to fit: 634x444.
        {"the options' switch in a window of a size the display lacks",
         "window { width = 1000 height = 700 } def_size { width = 1000 height = 700 }", true, false, 634, 444,
         634 / 1000.0f, 444 / 700.0f,
         "vantas_pc: the display offers no full-screen mode of 1000x700: the game stays in its window\n"},
        // As large as that frame leaves room for, so not made smaller: put at the usable
        // area's corner all the same, its frame within the display.
        {"a window of the usable area's size less that frame", "window { width = 634 height = 455 }", false, false,
         634, 455, 1, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UnderAWindowManager game(window_manager);
        std::string why;
        ASSERT_TRUE(game.start("640x480x24", c.video, &why)) << why;
        frame_watch::Placement at = {};
        auto shown = [&] {
            if (!game.watch.placement(game.window, &at))
                return false;
            if (c.full_screen)
                return at.full_screen && at.covers_display();
            return !at.full_screen && at.width == c.width && at.height == c.height && at.frame[2] > 0 &&
                   at.x >= at.frame[0] && at.y >= at.frame[2] && at.x + at.width + at.frame[1] <= at.display_width &&
                   at.y + at.height + at.frame[3] <= at.display_height;
        };
        auto chosen = [&] { return game.user_file("Config.lcfg").find("fullscreen:b = true") != std::string::npos; };
        bool ticked = !c.switched, left = !c.switched;
        if (c.switched) {
            // Options in the middle of the main menu; a while of frames later, the options'
            // box of "Full screen" at the right of its row; where the window shows them.
            ticked = game.click(int(400.5f * c.scale_x), int(300.5f * c.scale_y)) && game.frames(30) &&
                     game.click(int(609.5f * c.scale_x), int(149.5f * c.scale_y)) &&
                     wait_until(game.watch, game.budget, [&] {
                         return c.full_screen ? shown() : game.log_says("the display offers no full-screen mode");
                     });
            // Full screen reached is stored as the options are left; a window is as shipped.
            left = ticked &&
                   (!c.full_screen || (game.key("Escape") && wait_until(game.watch, game.budget, chosen)));
        }
        const bool placed = wait_until(game.watch, game.budget, shown);
        const int status = game.stop();
        EXPECT_TRUE(ticked) << "the options' box changed nothing in " << game.budget << " s: " << placement_text(at)
                            << log_in(game.cwd);
        EXPECT_TRUE(left) << "leaving the options stored no full screen: " << game.user_file("Config.lcfg");
        EXPECT_EQ(c.full_screen, chosen()) << game.user_file("Config.lcfg");
        EXPECT_TRUE(placed) << "the game's window is " << placement_text(at);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(c.said, TempDir::read(game.errors()));
    }
}

// Full screen left through the options' box under a window manager: the framed window
// comes back, of the size the settings give as the next start gives it (800x600 as
// shipped, made to fit the display where larger), its frame as the window manager draws
// it within the display, the pointer left where the box was shown in full screen,
// outside the window on 1920x1080 and inside it on 1024x768. A player's first click
// there, on the Music box where the window shows it, the pointer moved to it in the same
// go as a hand does, turns the music off: leaving the options stores that in the profile.
// Under a frame taller than the one the game allows for, the window is made to fit with
// the frame drawn once it can be read, at start and so coming back.
TEST(GameWindowOnX, AfterLeavingFullScreenTheFirstClickInTheWindowTakesEffect) {
    const char *const TallFrame =
        "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><theme>"
        "<font place=\"ActiveWindow\"><name>sans</name><size>28</size></font>"
        "<font place=\"InactiveWindow\"><name>sans</name><size>28</size></font></theme></openbox_config>\n";
    const std::string window_manager = on_path("openbox");
    if (window_manager.empty())
        GTEST_SKIP() << "openbox, the window manager this runs under, is not installed (tools/deps.sh installs it)";
    const struct {
        const char *name;
        const char *screen;
        int width, height;       // of the display
        const char *video;       // the player's settings; full screen from the start, or reached through the options
        int window_w, window_h;  // of the framed window left for
        bool tall_frame;         // the window manager's captions in a large font: a frame taller than 6x25
    } cases[] = {
        {"1920x1080: the pointer is left outside the window", "1920x1080x24", 1920, 1080, "", 800, 600, false},
        {"1024x768: the pointer is left inside the window", "1024x768x24", 1024, 768, "", 800, 600, false},
        {"1920x1080, a start in full screen with a window of 1000x300 in the settings", "1920x1080x24", 1920, 1080,
         "fullscreen:b = true window { width = 1000 height = 300 }", 1000, 300, false},
        // Made to fit the usable area less the frame the game allows for (6x25).
        {"640x480: a window made to fit", "640x480x24", 640, 480, "", 607, 455, false},
        {"1024x768: a window made to fit", "1024x768x24", 1024, 768, "window { width = 1024 height = 768 }", 991,
         743, false},
        {"1024x768, a start in full screen with a window of the usable area's size less that frame", "1024x768x24",
         1024, 768, "fullscreen:b = true window { width = 1018 height = 743 }", 1018, 743, false},
        // Made to fit less the frame drawn once it is read (52 down with openbox's fonts
        // here: 569x427): the size is worked out from the frame seen.
        {"640x480 under a frame taller than the one allowed for: a window made to fit it", "640x480x24", 640, 480, "",
         0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UnderAWindowManager game(window_manager);
        if (c.tall_frame)
            game.window_manager_settings = TallFrame;
        std::string why;
        ASSERT_TRUE(game.start(c.screen, c.video, &why)) << why;
        frame_watch::Placement at = {};
        auto full_screen = [&] { return game.watch.placement(game.window, &at) && at.full_screen && at.covers_display(); };
        // The size of the framed window: the table's, or the largest of the picture's
        // aspect that the frame drawn round it leaves room for, where it takes more down
        // than the 6x25 the game allows for.
        int window_w = c.window_w, window_h = c.window_h;
        auto sized = [&] {
            if (!c.tall_frame)
                return true;
            const long across = std::max(6L, at.frame[0] + at.frame[1]), down = at.frame[2] + at.frame[3];
            if (down <= 25)
                return false;
            const long room_w = c.width - across, room_h = c.height - down;
            window_w = int(room_w * 600 > room_h * 800 ? (room_h * 800 + 300) / 600 : room_w);
            window_h = int(room_w * 600 > room_h * 800 ? room_h : (room_w * 600 + 400) / 800);
            return true;
        };
        auto framed = [&] {
            return game.watch.placement(game.window, &at) && !at.full_screen && at.frame[2] > 0 && sized() &&
                   at.width == window_w && at.height == window_h;
        };
        // The frame's edges as the window manager drew them, on the display.
        auto inside = [&] {
            return at.x - at.frame[0] >= 0 && at.y - at.frame[2] >= 0 &&
                   at.x + at.width + at.frame[1] <= at.display_width &&
                   at.y + at.height + at.frame[3] <= at.display_height;
        };
        // Where full screen shows a point of the picture: scaled with its aspect kept, centred.
        const float scale = std::min(c.width / 800.0f, c.height / 600.0f);
        auto in_full_screen = [&](float x, float y, int *sx, int *sy) {
            *sx = int((c.width - 800 * scale) / 2 + x * scale);
            *sy = int((c.height - 600 * scale) / 2 + y * scale);
        };
        int options_x = 0, options_y = 0, box_x = 0, box_y = 0;
        in_full_screen(400.5f, 300.5f, &options_x, &options_y);
        // The box of "Full screen" (609, 149 in the picture).
        in_full_screen(609.5f, 149.5f, &box_x, &box_y);
        const bool starts_full = std::string(c.video).find("fullscreen:b = true") != std::string::npos;
        // In the window the picture is scaled to it.
        auto in_window = [&](float x, float y) {
            return game.click(int(x * window_w / 800), int(y * window_h / 600));
        };
        const bool went = starts_full ? wait_until(game.watch, game.budget, full_screen) &&
                                            game.click(options_x, options_y) && game.frames(30)
                                      : wait_until(game.watch, game.budget, [&] { return framed() && inside(); }) &&
                                            in_window(400.5f, 300.5f) &&
                                            game.frames(30) && in_window(609.5f, 149.5f) &&
                                            wait_until(game.watch, game.budget, full_screen);
        // Back in the window, where the window manager puts it once it has drawn its frame.
        const bool came_back = went && game.frames(10) && game.click(box_x, box_y) &&
                               wait_until(game.watch, game.budget, [&] { return framed() && inside(); }) &&
                               game.frames(10);
        auto music_off = [&] {
            return game.user_file("GameSettings/game-profile.lcfg").find("music:b=false") != std::string::npos;
        };
        // The Music box (609, 199 in the picture), the picture scaled to the window.
        const int music_x = int(609.5f * window_w / 800), music_y = int(199.5f * window_h / 600);
        const bool stored = came_back && game.click(music_x, music_y) && game.frames(10) && game.key("Escape") &&
                            wait_until(game.watch, game.budget, music_off);
        const int status = game.stop();
        ASSERT_TRUE(went) << "no full screen (or no framed window within the display before it): "
                          << placement_text(at) << log_in(game.cwd);
        ASSERT_TRUE(came_back) << "no framed window back within the display: " << placement_text(at)
                               << log_in(game.cwd);
        EXPECT_TRUE(stored) << "the first click on the Music box changed nothing: "
                            << game.user_file("GameSettings/game-profile.lcfg");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// The calling thread, and every process it starts while the object lives, on the
// first two processors it may use: as on a machine of two, where both copies of the
// game, the X server and the window manager share them.
class OnTwoProcessors {
public:
    OnTwoProcessors() {
        _pinned = sched_getaffinity(0, sizeof(_saved), &_saved) == 0;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, n = 0; _pinned && cpu < CPU_SETSIZE && n < 2; ++cpu)
            if (CPU_ISSET(cpu, &_saved)) {
                CPU_SET(cpu, &two);
                ++n;
            }
        _pinned = _pinned && sched_setaffinity(0, sizeof(two), &two) == 0;
    }
    OnTwoProcessors(const OnTwoProcessors &) = delete;
    OnTwoProcessors &operator=(const OnTwoProcessors &) = delete;
    ~OnTwoProcessors() {
        if (_pinned)
            sched_setaffinity(0, sizeof(_saved), &_saved);
    }

private:
    cpu_set_t _saved;
    bool _pinned = false;
};

// Copies of the game on one display and one per-user folder, as a player met them
// after starting the game again, and what each said on its error output.
struct Copies {
    std::vector<pid_t> pids;
    std::vector<std::string> errors;
    std::vector<int> status; // -1 while running

    void add(pid_t pid, const std::string &said) {
        pids.push_back(pid);
        errors.push_back(said);
        status.push_back(-1);
    }
    bool is_copy(long pid) const { return std::find(pids.begin(), pids.end(), pid_t(pid)) != pids.end(); }
    // Takes the exit of those that ended; how many did.
    int ended() {
        int n = 0;
        for (size_t i = 0; i < pids.size(); ++i) {
            if (status[i] == -1 && (pids[i] <= 0 || waitpid(pids[i], &status[i], WNOHANG) != pids[i]))
                status[i] = -1;
            n += status[i] != -1;
        }
        return n;
    }
    // The one that holds the folder, the only one running; -1 unless all others ended.
    pid_t holder() {
        if (ended() != int(pids.size()) - 1)
            return -1;
        for (size_t i = 0; i < pids.size(); ++i)
            if (status[i] == -1)
                return pids[i];
        return -1;
    }
    // Ends those still running but `kept`: `gently` one that holds the folder as SIGTERM
    // does, any other (or any, unless gently) as SIGKILL does, since a copy waiting on
    // an open box takes a stop only once the box is answered.
    void stop(bool gently) {
        const pid_t holding = holder();
        for (size_t i = 0; i < pids.size(); ++i)
            if (status[i] == -1 && pids[i] > 0 && pids[i] != kept) {
                kill(pids[i], gently && pids[i] == holding ? SIGTERM : SIGKILL);
                waitpid(pids[i], &status[i], 0);
            }
    }
    ~Copies() { stop(false); }

    pid_t kept = -1; // the game of a test's own, which outlives the copies
};

// The top of the display's stacking: a box right above a game's window, itself none of
// the game's nor any window that was there before (`before`); 0 while there is none.
unsigned long box_over_game(frame_watch::FrameWatch &watch, const Copies &copies,
                            const std::vector<unsigned long> &before) {
    const std::vector<unsigned long> stack = watch.stacking();
    if (stack.size() < 2)
        return 0;
    const unsigned long top = stack.back();
    const bool new_window = std::find(before.begin(), before.end(), top) == before.end();
    const bool over_game = copies.is_copy(watch.process_of(stack[stack.size() - 2]));
    return new_window && !copies.is_copy(watch.process_of(top)) && over_game ? top : 0;
}

// A window made since `before` that is none of the game's: the box wherever it is; 0
// when there is none.
unsigned long any_box(frame_watch::FrameWatch &watch, const Copies &copies, const std::vector<unsigned long> &before) {
    for (unsigned long w : watch.stacking())
        if (!copies.is_copy(watch.process_of(w)) && std::find(before.begin(), before.end(), w) == before.end())
            return w;
    return 0;
}

// The stacking as a person reads it, from the bottom.
std::string stacking_text(frame_watch::FrameWatch &watch, const Copies &copies) {
    std::string text;
    for (unsigned long w : watch.stacking()) {
        char line[80];
        snprintf(line, sizeof line, "  %#lx %s\n", w,
                 copies.is_copy(watch.process_of(w)) ? "a game's window" : "another window");
        text += line;
    }
    return text.empty() ? "  nothing\n" : text;
}

// The processes whose parent is `pid`, as the system lists them now.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            const pid_t child = pid_t(atol(e->d_name));
            if (child <= 0)
                continue;
            // "pid (name) state ppid ...": the name may hold anything but its last ')'.
            const std::string stat = TempDir::read("/proc/" + std::to_string(child) + "/stat");
            const size_t name_end = stat.rfind(')');
            int parent = 0;
            char state = 0;
            if (name_end != std::string::npos &&
                sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) == 2 && parent == pid)
                children.push_back(child);
        }
        closedir(d);
    }
    return children;
}

// Whether a process still runs: one that ended holds nothing, though its parent has not
// taken its exit yet (an orphan's new parent may never take it).
bool runs(pid_t pid) {
    const std::string stat = TempDir::read("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    char state = 0;
    return name_end != std::string::npos && sscanf(stat.c_str() + name_end + 1, " %c", &state) == 1 &&
           state != 'Z' && state != 'X';
}

// Where the main menu's New Game is in the game's window, the picture (800x600) scaled
// to it; false when the window is gone.
bool new_game_in(UnderAWindowManager &game, int *x, int *y) {
    frame_watch::Placement at = {};
    if (!game.watch.placement(game.window, &at))
        return false;
    const float scale = std::min(at.width / 800.0f, at.height / 600.0f);
    *x = int((at.width - 800 * scale) / 2 + 400.5f * scale);
    *y = int((at.height - 600 * scale) / 2 + 192.5f * scale);
    return true;
}

// Where the first copy's window is when the second copy comes, as the player left it.
enum class Away {
    Shown,           // on the screen
    Minimised,       // by the window manager (xdotool windowminimize)
    BossKey,         // hidden by the boss key (F2 in the player's profile)
    OtherDesktop,    // moved to another desktop than the one shown
    DesktopSwitched, // the player went to another desktop
};

// The window taken off the screen as `away` says; false when it stayed seen.
bool take_away(UnderAWindowManager &game, Away away) {
    const std::string &display = game.display.name();
    bool done = true;
    switch (away) {
    case Away::Shown:
        return true;
    case Away::Minimised:
        done = xdotool(display, game.window, {"windowminimize", "%W"}) == 0;
        break;
    case Away::BossKey:
        done = game.key("F2");
        break;
    case Away::OtherDesktop:
        done = xdotool(display, game.window, {"set_desktop_for_window", "%W", "1"}) == 0;
        break;
    case Away::DesktopSwitched:
        done = xdotool(display, game.window, {"set_desktop", "1"}) == 0;
        break;
    }
    return done && wait_until(game.watch, game.budget, [&] { return !game.watch.seen(game.window); });
}

// What the player does while the box is open, before one more copy comes.
enum class Meanwhile {
    Nothing,
    BoxMinimised,    // minimises the box, as the window manager's button on it does
    DesktopSwitched, // goes to another desktop
};

// The box and the game's window taken off the screen as `meanwhile` says; false when
// either stayed seen.
bool take_away_with_box(UnderAWindowManager &game, unsigned long box, Meanwhile meanwhile) {
    const std::string &display = game.display.name();
    bool done = true;
    switch (meanwhile) {
    case Meanwhile::Nothing:
        return true;
    case Meanwhile::BoxMinimised:
        done = xdotool(display, box, {"windowminimize", "%W"}) == 0;
        break;
    case Meanwhile::DesktopSwitched:
        done = xdotool(display, box, {"set_desktop", "1"}) == 0;
        break;
    }
    return done && wait_until(game.watch, game.budget,
                              [&] { return !game.watch.seen(box) && !game.watch.seen(game.window); });
}

// How the notice ends.
enum class Ending {
    Answered,     // the player presses Return on it
    Killed,       // SIGKILL to the game
    StoppedTwice, // SIGTERM, and again a while later, which ends a game that waits on it
};

// A second copy started on the same folder while the game is at its main menu (in a
// window, and full screen), and both copies started at once from one folder, each
// copy, the X server and the window manager on the same two processors: one copy ends
// by itself at once (13) saying so on its error output, and the other's window comes
// up with the box "The game is already running." right above it, on top of the
// display, however the two raced. Answered, the box goes and the game goes on. A box
// of the second copy's own could be stacked below the window raised after it, and
// that copy stayed until it was answered.
// The game's window is brought back to the desktop shown, box over it, wherever the
// player left it: minimised, hidden by the boss key (in a window and full screen), on
// another desktop; then the game answers a click on New Game, no longer hidden. A
// request used to be answered only while the window was shown: nothing came.
// A game that ends while its box is open, killed or stopped twice, takes the box, its
// window and every process of its own with it: the box's process used to stay, parent
// 1, with the game's X connection, its window on the screen.
// A third copy, once the player minimised the box (which takes the game's window off
// with it) or went to another desktop, brings both back to the desktop shown as the
// second did, the box over the window; they used to stay where they were, the game
// waiting on a box no one could see.
TEST(GameWindowOnX, ASecondCopyEndsAndItsMessageIsOnTopOfTheGamesWindow) {
    const std::string window_manager = on_path("openbox");
    if (window_manager.empty())
        GTEST_SKIP() << "openbox, the window manager this runs under, is not installed (tools/deps.sh installs it)";
    const struct {
        const char *name;
        bool at_once; // else the second copy comes at the first one's main menu
        int runs;
        const char *video; // the player's settings
        Away away;
        Ending ending;
        Meanwhile meanwhile = Meanwhile::Nothing; // then a third copy comes
    } cases[] = {
        {"a second copy at the main menu", false, 3, "", Away::Shown, Ending::Answered},
        {"a second copy at the main menu in full screen", false, 1, "fullscreen:b = true", Away::Shown,
         Ending::Answered},
        {"both copies at once", true, 2, "", Away::Shown, Ending::Answered},
        {"the window minimised", false, 1, "", Away::Minimised, Ending::Answered},
        {"the window hidden by the boss key", false, 1, "", Away::BossKey, Ending::Answered},
        {"the window hidden by the boss key in full screen", false, 1, "fullscreen:b = true", Away::BossKey,
         Ending::Answered},
        {"the window on another desktop", false, 1, "", Away::OtherDesktop, Ending::Answered},
        {"another desktop shown", false, 1, "", Away::DesktopSwitched, Ending::Answered},
        {"the game killed while its box is open", false, 1, "", Away::Shown, Ending::Killed},
        {"the game stopped twice while its box is open", false, 1, "", Away::Shown, Ending::StoppedTwice},
        {"a third copy after the box was minimised", false, 1, "", Away::Shown, Ending::Answered,
         Meanwhile::BoxMinimised},
        {"a third copy after another desktop was shown over the box", false, 1, "", Away::Shown, Ending::Answered,
         Meanwhile::DesktopSwitched},
    };
    OnTwoProcessors two;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UnderAWindowManager> game;
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            std::string why;
            if (c.at_once || !game) {
                game.reset(new UnderAWindowManager(window_manager));
                ASSERT_TRUE(c.away != Away::BossKey || give_boss_key(game->temp));
                ASSERT_TRUE(c.at_once ? game->open("1024x768x24", c.video, &why)
                                      : game->start("1024x768x24", c.video, &why))
                    << why;
            }
            // At the main menu each step has what the start took, twice over; at once, a
            // start's worst on a loaded machine.
            const double budget = c.at_once ? 120 : game->budget;
            ASSERT_TRUE(take_away(*game, c.away)) << "the game's window stayed on the screen";
            const std::vector<unsigned long> before = game->watch.stacking();
            Copies copies;
            if (!c.at_once) {
                copies.add(game->pid(), game->errors());
                copies.kept = game->pid();
            }
            for (int i = c.at_once ? 0 : 1; i < 2; ++i) {
                const std::string said = game->temp.file("copy" + std::to_string(i) + "-" + std::to_string(run) + ".txt");
                copies.add(start_on_display(game->display.name(), game->temp, game->cwd, said, nullptr), said);
            }
            ASSERT_GT(*std::min_element(copies.pids.begin(), copies.pids.end()), 0);

            unsigned long box = 0;
            auto box_shown = [&] {
                box = box_over_game(game->watch, copies, before);
                return copies.holder() > 0 && box && game->watch.seen(box) &&
                       (c.at_once || game->watch.seen(game->window));
            };
            bool shown = wait_until(game->watch, budget, box_shown);
            bool taken_away = true;
            if (shown && c.meanwhile != Meanwhile::Nothing) {
                taken_away = take_away_with_box(*game, box, c.meanwhile);
                const std::string said = game->temp.file("copy2-" + std::to_string(run) + ".txt");
                copies.add(start_on_display(game->display.name(), game->temp, game->cwd, said, nullptr), said);
                ASSERT_GT(copies.pids.back(), 0);
                shown = taken_away && wait_until(game->watch, budget, box_shown);
            }
            const pid_t holder = copies.holder();
            const int ended = copies.ended();
            const std::string seen = stacking_text(game->watch, copies);
            const bool window_seen = c.at_once || game->watch.seen(game->window);
            // Answered as a player answers it, wherever it is; the copy that showed it
            // goes on, or ends.
            box = box ? box : any_box(game->watch, copies, before);
            if (c.ending != Ending::Answered) {
                // The game with its box open, and what the game runs meanwhile: the box's
                // process among them.
                const std::vector<pid_t> own = children_of(game->pid());
                const int status = game->end_with(c.ending == Ending::Killed ? SIGKILL : SIGTERM, budget);
                if (status == -1)
                    game->end_with(SIGKILL, budget);
                std::string left;
                const bool gone = wait_until(game->watch, budget, [&] {
                    left.clear();
                    for (unsigned long w : game->watch.stacking())
                        if (w == game->window || w == box)
                            left += w == box ? "  the box\n" : "  the game's window\n";
                    for (pid_t p : own)
                        if (runs(p))
                            left += "  process " + std::to_string(p) + "\n";
                    return left.empty();
                });
                for (pid_t p : own)
                    if (runs(p))
                        kill(p, SIGKILL); // an orphan of this test's own game
                copies.stop(false);
                EXPECT_TRUE(shown) << "no box over the game's window:\n" << seen;
                EXPECT_NE(-1, status) << "the game did not end";
                EXPECT_TRUE(gone) << "in " << budget << " s after the game ended, still there:\n" << left;
                game.reset();
                continue;
            }
            const bool answered = box && xdotool(game->display.name(), box, {"key", "--window", "%W", "Return"}) == 0 &&
                                  wait_until(game->watch, budget, [&] {
                                      const std::vector<unsigned long> stack = game->watch.stacking();
                                      return std::find(stack.begin(), stack.end(), box) == stack.end();
                                  });
            bool goes_on = false;
            if (shown && c.away == Away::Shown && c.meanwhile == Meanwhile::Nothing) {
                game->watch.follow(holder);
                goes_on = game->watch.wait_frame(budget);
            } else if (shown) {
                // Back from where the player left it, the game is no longer hidden: it deals.
                // The window manager gives the focus back to the window as the box goes, and
                // may take it once more right after (openbox does, at times, where the box
                // goes at once): a click meanwhile counts for nothing, and the player clicks
                // again.
                int x = 0, y = 0;
                const auto begin = std::chrono::steady_clock::now();
                while (answered && !goes_on && seconds_since(begin) < budget && new_game_in(*game, &x, &y) &&
                       game->click(x, y))
                    goes_on = wait_until(game->watch, 0.5, [&] { return game->log_says("dealt with seed"); });
            }
            copies.stop(answered);
            if (!answered && !c.at_once) {
                // Its box open, the game would take no stop: the next run starts anew.
                kill(game->pid(), SIGKILL);
                game.reset();
            }

            EXPECT_TRUE(taken_away) << "the box or the game's window stayed on the screen";
            EXPECT_TRUE(shown) << "in " << budget << " s, " << ended << " of " << copies.pids.size()
                               << " copies ended by themselves, the game's window was "
                               << (window_seen ? "seen" : "not seen") << ", and the display from the bottom up is:\n"
                               << seen;
            EXPECT_TRUE(answered) << "the box stayed after Return";
            const bool drawing = c.away == Away::Shown && c.meanwhile == Meanwhile::Nothing;
            EXPECT_TRUE(!shown || goes_on) << (drawing ? "the game drew nothing after the box was answered"
                                                       : "the game dealt no round after the box was answered");
            for (size_t i = 0; shown && i < copies.pids.size(); ++i) {
                if (copies.pids[i] == holder)
                    continue;
                EXPECT_TRUE(WIFEXITED(copies.status[i]) && WEXITSTATUS(copies.status[i]) == 13) << copies.status[i];
                EXPECT_EQ("vantas_pc: The game is already running.\n", TempDir::read(copies.errors[i]));
            }
            if (c.at_once) {
                const size_t kept = holder == copies.pids[0] ? 0 : 1;
                EXPECT_TRUE(!shown || (WIFEXITED(copies.status[kept]) && WEXITSTATUS(copies.status[kept]) == 0))
                    << copies.status[kept];
            }
        }
        if (!c.at_once && game) {
            const int status = game->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
}

} // namespace
