// The frames a program shows, seen from outside it: its windows on an X display (a
// VirtualDisplay of tests/support), each drawing into them reported by the X server
// (the DAMAGE extension). The game is measured as a player starts it, with nothing
// in it that tells the benchmark.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>

namespace bench_watch {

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
    // The process whose windows count (the one that sets their _NET_WM_PID, as SDL does).
    void follow(pid_t pid) { _pid = pid; }

    // Waits up to `seconds` for the next frame; false when none came.
    bool wait_frame(double seconds);
    // Counts the frames shown until `seconds` have passed.
    void count_for(double seconds);
    size_t frames() const { return _frames; }
    const std::string &error() const { return _error; }

private:
    // Reads what the server sent until `deadline`, or until a frame came when
    // `until_frame`; true when one came.
    bool pump(std::chrono::steady_clock::time_point deadline, bool until_frame);
    // Whether a window belongs to the followed process (asked once it has said).
    bool ours(unsigned long window);

    void *_display = nullptr; // Display *
    int _damage_event = 0;
    pid_t _pid = -1;
    size_t _frames = 0;
    std::map<unsigned long, bool> _owner; // windows whose process is known
    std::string _error;
};

} // namespace bench_watch
