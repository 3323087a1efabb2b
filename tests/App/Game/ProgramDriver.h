// The whole program run in this process as a player starts it (the content beside
// the built program, a per-user folder of the test's own, the log in a folder of its
// own), driven only by injected keys and clicks: a script of steps runs one per tick
// on the main thread, waits for stages, presses the controls it finds on the screen
// and saves what the window showed as PNG files a person can look at.
#pragma once

#include "App/FramePixels.h"
#include "App/GameEngine/qa_MultiStageApp.h"
#include "App/GameEngine/qa_CasualGameStage.h"
#include "Core/Entry/MainWindow.h"
#include "Core/Runtime/DebugCounterSet.h"
#include "Core/Runtime/Core.h"
#include "Core/Entry/WinMain.h"
#include "Core/Runtime/Updatable.h"
#include "D3D9/D3D9Test.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_GuiScene.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Scene/Scene2D.h"
#include "ProgramRun.h"
#include "SmallDisk.h"
#include "TempDir.h"
#include "Win32/InputInject.h"
#include "Win32/Module.h"
#include "Win32/SysTime.h"
#include "Win32/Window.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

extern const char *const app_id;
extern Application *app_factory();

namespace program_test {

// Time that moves by a fixed step at every reading, so each pass of the main loop
// takes about the same few milliseconds of program time however slow the machine.
struct SteppingClock : PlatformClockSource {
    int64_t ns = int64_t(1000) * 1000000000;
    int64_t step = 4000000;
    std::function<void()> on_sleep;
    int64_t now_ns() override { return ns += step; }
    void sleep_ns(int64_t span) override {
        ns += span;
        if (on_sleep)
            on_sleep();
    }
};

// While it lives, what the process writes to its error output goes to a file.
class ErrorOutputToFile {
public:
    explicit ErrorOutputToFile(const std::string &path) {
        fflush(stderr);
        _saved = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~ErrorOutputToFile() {
        fflush(stderr);
        dup2(_saved, 2);
        close(_saved);
    }
    ErrorOutputToFile(const ErrorOutputToFile &) = delete;
    ErrorOutputToFile &operator=(const ErrorOutputToFile &) = delete;

private:
    int _saved;
};

class ProgramDriver : public Updatable {
public:
    typedef std::function<bool()> Action; // true when the step is done

    // A run in a fresh folder: "xdg" is the application-data folder, "cwd" the
    // current folder; screenshots go to `shots` (made when missing).
    ProgramDriver(const std::string &tag, const std::string &shots) : temp(tag), shot_dir(shots) {
        active = 1;
        xdg = temp.make_dir("xdg");
        cwd = temp.make_dir("cwd");
        user = xdg + "/" + app_id;
        std::string command = "mkdir -p '" + shot_dir + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << "can't make " << shot_dir;
    }

    // Steps of the script, in order.
    void add(const std::string &name, Action action) { steps.push_back({name, std::move(action)}); }

    // Runs the program until it ends; false when the script got stuck.
    int run() {
        const char *old_xdg = getenv("XDG_DATA_HOME");
        std::string saved_xdg = old_xdg ? old_xdg : "";
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        char here[4096];
        if (!getcwd(here, sizeof(here)))
            here[0] = 0;
        EXPECT_EQ(0, chdir(cwd.c_str()));
        const int code = run_program_in_process(program, &clock);
        // What else the process would have dropped at its end, for a later run in it.
        Core::Instance()->unregister_components();
        DebugCounterSet::Instance()->clear();
        // Its picture lay in a package the run has unloaded.
        Cursor::Instance()->visible = false;
        if (here[0] && chdir(here) != 0)
            ADD_FAILURE() << "can't go back to " << here;
        if (old_xdg)
            setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        return code;
    }

    // run(), with what the program writes to its error output in `said`.
    int run_saying(std::string *said) {
        const std::string errors = temp.file("stderr.txt");
        int code;
        {
            ErrorOutputToFile redirect(errors);
            code = run();
        }
        *said = TempDir::read(errors);
        return code;
    }

    void update(int) override {
        if (steps_done())
            return;
        if (++ticks > tick_limit) {
            failure = "stuck at step \"" + steps[at].first + "\"";
            ADD_FAILURE() << failure;
            if (entry::application)
                entry::application->quit();
            at = steps.size();
            return;
        }
        if (steps[at].second())
            ++at;
    }

    bool steps_done() const { return at >= steps.size(); }

    // Called at every sleep of the program, as the main loop sleeps at each pass while
    // the program stands still (and runs no steps).
    void when_idle(std::function<void()> action) { clock.on_sleep = std::move(action); }

    static MultiStageApp *app() { return static_cast<MultiStageApp *>(entry::application); }
    static HWND window() { return entry::main_window; }

    // Common steps.
    void wait_for_stage(const char *name) {
        const u32 id = stage_id(name);
        add(std::string("stage ") + name, [id] { return app() && app()->current_id() == id; });
    }
    void wait_ticks(int n) {
        auto left = std::make_shared<int>(n);
        add("wait " + std::to_string(n), [left] { return --*left <= 0; });
    }
    void check(const std::string &name, std::function<void()> body) {
        add(name, [body] {
            body();
            return true;
        });
    }
    // A shown control by id: the frontmost visible item of the GUI scene.
    static ScreenItem *shown(const char *id) {
        Scene2D *scene = GuiScene::Instance()->scene();
        ScreenItem *best = nullptr;
        for (u32 i = 0; scene && i < scene->count(); ++i) {
            ScreenItem *item = static_cast<ScreenItem *>(scene->node(i));
            if (item && item->id() == id && (!best || item->z < best->z))
                best = item;
        }
        return best;
    }
    // The box round a control's hit region, in back-buffer pixels.
    static bool bounds_of(const char *id, float *left, float *top, float *right, float *bottom) {
        ScreenItem *item = shown(id);
        if (!item || item->hot_spot().polygon().count() == 0)
            return false;
        *left = *top = 1e9f;
        *right = *bottom = -1e9f;
        for (const Vector2<float> &v : item->hot_spot().polygon()) {
            *left = std::min(*left, v.x);
            *right = std::max(*right, v.x);
            *top = std::min(*top, v.y);
            *bottom = std::max(*bottom, v.y);
        }
        return true;
    }
    // The middle of a control's hit region, in back-buffer pixels.
    static bool centre_of(const char *id, int *x, int *y, float fx = 0.5f, float fy = 0.5f) {
        float left, top, right, bottom;
        if (!bounds_of(id, &left, &top, &right, &bottom))
            return false;
        *x = int(left + (right - left) * fx);
        *y = int(top + (bottom - top) * fy);
        return true;
    }
    // Pixels of the frame presented last, inside a control's hit region, near
    // `colour`; -1 when the control is not shown.
    static int pixels_like(const char *id, uint32_t colour) {
        ScreenItem *item = shown(id);
        return item ? frame_pixels_like(item->hot_spot(), colour) : -1;
    }
    // A left click on the control (at fx of its width, fy of its height); fails the
    // script when it is not shown.
    void click(const char *id, float fx = 0.5f, float fy = 0.5f) {
        std::string name = id;
        add(std::string("click ") + id, [name, fx, fy] {
            int x = 0, y = 0;
            if (!centre_of(name.c_str(), &x, &y, fx, fy)) {
                ADD_FAILURE() << "no control " << name << " shown";
                return true;
            }
            click_at(x, y);
            return true;
        });
    }
    // A click on a back-buffer pixel, wherever the window shows it (full screen or a
    // resized window show the picture scaled).
    static void click_at(int x, int y) {
        POINT p = {x, y};
        ClientToScreen(window(), &p);
        int left = 0, top = 0;
        SDL_GetWindowPosition(platform_window_sdl(window()), &left, &top);
        click_window_at(p.x - left, p.y - top);
    }
    // A click at a point of the window's own pixels, as the window system reports it.
    static void click_window_at(int x, int y) {
        platform_inject_mouse_move(window(), x, y);
        platform_inject_mouse_button(window(), SDL_BUTTON_LEFT, true, x, y);
        platform_inject_mouse_button(window(), SDL_BUTTON_LEFT, false, x, y);
    }
    void key(SDL_Scancode code, const char *name) {
        add(std::string("key ") + name, [code] {
            platform_inject_key(window(), code, true);
            platform_inject_key(window(), code, false);
            return true;
        });
    }
    // The frame presented last, as "<shots>/<name>.png".
    void shot(const std::string &name) {
        add("shot " + name, [this, name] {
            RenderDX9 *render = static_cast<RenderDX9 *>(VideoSystem::Instance()->render());
            std::string path = shot_dir + "/" + name + ".png";
            EXPECT_TRUE(render && d3d9_test_save_png(render->_device9(), path.c_str())) << path;
            shots.push_back(path);
            return true;
        });
    }

    // The log the run wrote in its current folder.
    std::string log() const {
        std::string found;
        if (DIR *d = opendir(cwd.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                    found = cwd + "/" + name;
            }
            closedir(d);
        }
        return found.empty() ? std::string() : TempDir::read(found);
    }
    std::string user_file(const std::string &relative) const { return TempDir::read(user + "/" + relative); }

    TempDir temp;
    std::string xdg, cwd, user, shot_dir;
    std::string program = VANTAS_PROGRAM; // its content lies beside it
    std::vector<std::string> shots;
    std::string failure;
    int ticks = 0;
    int tick_limit = 20000;

private:
    SteppingClock clock;
    std::vector<std::pair<std::string, Action>> steps;
    size_t at = 0;
};

// A step that fills the disk of `filler` (a SmallDisk's) until it has no room left.
inline void fill_the_disk(ProgramDriver &run, const std::string &filler) {
    run.check("the disk filled", [filler] {
        off_t filled = 0;
        const int fd = fill_disk(filler, &filled);
        ASSERT_GE(fd, 0) << filler;
        close(fd);
        EXPECT_GT(filled, 0);
    });
}

// How often `part` occurs in `text` (a log, the error output).
inline size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The widget shown with `id`, as the class the test knows it to be.
template <class W> W *shown_as(const char *id) { return static_cast<W *>(ProgramDriver::shown(id)); }

} // namespace program_test
