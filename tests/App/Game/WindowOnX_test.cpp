// The real program's window on an X server of its own (Xvfb), as the server records
// the start: made and shown once, never hidden, destroyed or made again, whether its
// frames reach it through OpenGL or the window surface, in a window or full screen.
#include "FrameWatch.h"
#include "SpawnProgram.h"
#include "TempDir.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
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
    static const char *const kinds[] = {"made", "shown", "hidden", "destroyed"};
    std::string text;
    for (const frame_watch::WindowEvent &e : events) {
        char line[160];
        snprintf(line, sizeof(line), "  %7.3f s  %-9s %#lx", e.at, kinds[e.kind], e.window);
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

} // namespace
