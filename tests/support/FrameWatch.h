// The windows of a program seen from outside it, on an X display (a VirtualDisplay):
// each drawing into them, reported by the X server (the DAMAGE extension), and the
// server's record of the windows made, shown, hidden and destroyed there, and where a
// window is now. The game is watched as a player starts it, with nothing in it that
// tells the watcher.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace frame_watch {

// What the X server did to a top-level window, and what its owner asked of the window
// manager (to minimise it: whether one does so is the window manager's business).
struct WindowEvent {
    enum Kind { Made, Shown, Hidden, Destroyed, AskedMinimised } kind;
    unsigned long window;
    int width, height;  // as made; 0 for the other kinds
    double at;          // seconds since open()
    int owner = -1;     // 1: the followed process's, 0: another's, -1: never said
};

// Where a top-level window is, as the X server has it.
struct Placement {
    int x, y;               // of its inside (the part its owner draws), on the display
    int width, height;      // of its inside
    int display_width, display_height;
    bool full_screen;       // the window manager shows it full screen (_NET_WM_STATE)
    long frame[4];          // the frame the window manager drew round it (left, right, top, bottom)
    bool covers_display() const {
        return x == 0 && y == 0 && width == display_width && height == display_height;
    }
};

// Counts the frames that reach the windows of one process: every drawing request
// into one of its windows is one frame (a present copies the whole frame at once,
// through the window surface or the OpenGL swap alike).
class FrameWatch {
public:
    FrameWatch() = default;
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;
    ~FrameWatch();

    // Connects to `display` and watches every window made there from now on: open it
    // before the program starts. False with the reason in error().
    bool open(const std::string &display);
    // The process whose windows count (the one that sets their _NET_WM_PID, as SDL does);
    // what was found of the windows' owners so far is asked again.
    void follow(pid_t pid) {
        _pid = pid;
        _owner.clear();
    }

    // Waits up to `seconds` for the next frame; false when none came.
    bool wait_frame(double seconds);
    // Counts the frames shown until `seconds` have passed.
    void count_for(double seconds);
    size_t frames() const { return _frames; }
    // Every window made, shown, hidden, destroyed or asked to be minimised on the
    // display so far, in order.
    const std::vector<WindowEvent> &window_events() const { return _events; }
    // The first window the followed process made; 0 while it has made none that said so.
    unsigned long first_window() const;
    // Where `window` is now; false when it is gone.
    bool placement(unsigned long window, Placement *out);
    // Whether a window manager has taken the display (it says so on the root window).
    bool window_manager_runs();
    // The windows the window manager manages, from the bottom to the top as it has
    // stacked them (_NET_CLIENT_LIST_STACKING).
    std::vector<unsigned long> stacking();
    // The process a window says it is of (_NET_WM_PID); -1 when it says none.
    long process_of(unsigned long window);
    // Whether a person sees `window` now: mapped, its frame too (viewable), and on the
    // desktop shown (_NET_WM_DESKTOP, _NET_CURRENT_DESKTOP) where there are desktops.
    bool seen(unsigned long window);
    const std::string &error() const { return _error; }

private:
    // Reads what the server sent until `deadline`, or until a frame came when
    // `until_frame`; true when one came.
    bool pump(std::chrono::steady_clock::time_point deadline, bool until_frame);
    // Whether a window belongs to the followed process (asked until it has said).
    bool ours(unsigned long window);
    void record(WindowEvent::Kind kind, unsigned long window, int width = 0, int height = 0);

    void *_display = nullptr; // Display *
    int _damage_event = 0;
    unsigned long _pid_atom = 0;
    unsigned long _change_state_atom = 0;
    unsigned long _state_atom = 0, _full_screen_atom = 0, _frame_atom = 0, _wm_check_atom = 0;
    pid_t _pid = -1;
    size_t _frames = 0;
    std::chrono::steady_clock::time_point _opened;
    std::map<unsigned long, bool> _owner; // windows whose process is known
    std::map<unsigned long, size_t> _made; // live windows: where their record begins
    std::vector<WindowEvent> _events;
    std::string _error;
};

} // namespace frame_watch
