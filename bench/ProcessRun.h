// A program started as a player starts it, for the benchmarks that measure whole
// processes: from an empty folder, with an empty per-user folder (so the
// configuration shipped beside the program is read) or one that holds only the
// player's settings, its window on an X display,
// sound to the null device. The frames that reach its window are seen from outside,
// through the X server (tests/support/FrameWatch.h).
#pragma once

#include "FrameWatch.h"
#include "SpawnProgram.h"
#include "VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench_program {

// Processor time in seconds of one thread (`tid`) or, with tid 0, of every live
// thread of a process: the scheduler's nanosecond count, finer than clock ticks.
inline double cpu_seconds(pid_t pid, pid_t tid = 0) {
    auto of_task = [](const std::string &task) {
        std::ifstream in(task + "/schedstat");
        double ns = 0;
        return in >> ns ? ns / 1e9 : 0.0;
    };
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (tid)
        return of_task(tasks + "/" + std::to_string(tid));
    double total = 0;
    if (DIR *d = opendir(tasks.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                total += of_task(tasks + "/" + e->d_name);
        closedir(d);
    }
    return total;
}

inline double seconds_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

class Run {
public:
    Run() = default;
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run() { stop(); }

    // Starts `program` on the X display `display`; false with the reason in error()
    // when it could not be started. The player's files, by their paths in the
    // per-user folder ("Config.lcfg" for the settings, "tournaments/..." for a
    // table), are written there first.
    typedef std::vector<std::pair<std::string, std::string>> Files;
    bool start(const char *program, const std::string &display, const Files &files = Files()) {
        _program = program;
        char pattern[] = "/tmp/vantas-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return fail("no temporary folder");
        _root = pattern;
        std::string cwd = _root + "/cwd", user = _root + "/xdg/vantas_pc";
        if (system(("mkdir -p '" + cwd + "' '" + user + "'").c_str()) != 0)
            return fail("no folders");
        for (const auto &file : files) {
            const std::string path = user + "/" + file.first, folder = path.substr(0, path.rfind('/'));
            if (folder != user && system(("mkdir -p '" + folder + "'").c_str()) != 0)
                return fail("no folder for the player's " + file.first);
            std::ofstream out(path, std::ios::binary);
            if (!(out << file.second) || !(out.flush()))
                return fail("no player's " + file.first);
        }
        // Watching before the program starts, so that its first window is seen made.
        if (!_watch.open(display))
            return fail(_watch.error());
        // A player's window: not the dummy driver bench/run_all sets for the others.
        std::vector<std::string> env = environment_with(
            {"HOME=" + _root, "XDG_DATA_HOME=" + _root + "/xdg", "DISPLAY=" + display, "ALSOFT_DRIVERS=null",
             "SDL_VIDEODRIVER"});
        _begin = std::chrono::steady_clock::now();
        _pid = spawn_program(program, std::move(env), cwd);
        if (_pid < 0)
            return fail("could not start " + _program);
        _watch.follow(_pid);
        return true;
    }

    // Waits up to `timeout_ms` for the next frame; false when none came.
    bool wait_frame(int timeout_ms = 60000) {
        if (_watch.wait_frame(timeout_ms / 1e3))
            return true;
        return fail(_program + " showed no frame");
    }

    // Counts the frames shown until `seconds` have passed.
    void count_frames_for(double seconds) { _watch.count_for(seconds); }

    void stop() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            int status = 0;
            waitpid(_pid, &status, 0);
            _pid = -1;
        }
        if (!_root.empty() && system(("rm -rf '" + _root + "'").c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", _root.c_str());
        _root.clear();
    }

    pid_t pid() const { return _pid; }
    // The program's current folder, where its log goes.
    std::string folder() const { return _root + "/cwd"; }
    size_t frames() const { return _watch.frames(); }
    double since_start() const { return seconds_since(_begin); }
    const std::string &error() const { return _error; }

private:
    bool fail(const std::string &why) {
        _error = why;
        return false;
    }

    std::string _program, _root, _error;
    std::chrono::steady_clock::time_point _begin;
    pid_t _pid = -1;
    frame_watch::FrameWatch _watch;
};

} // namespace bench_program
