// A program started as a player starts it, for the benchmarks that measure whole
// processes: from an empty folder, with an empty per-user folder (so the
// configuration shipped beside the program is read), sound to the null device. It
// tells of every frame that reached its window by one byte on the socket named by
// VANTAS_FRAME_FD; without a DISPLAY it runs headless on SDL's dummy video driver.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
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

    // Starts `program` with the extra environment `env`; false with the reason in
    // error() when it could not be started.
    bool start(const char *program, const std::vector<std::pair<std::string, std::string>> &env = {}) {
        _program = program;
        char pattern[] = "/tmp/vantas-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return fail("no temporary folder");
        _root = pattern;
        std::string cwd = _root + "/cwd", user = _root + "/xdg/vantas_pc";
        if (system(("mkdir -p '" + cwd + "' '" + user + "'").c_str()) != 0)
            return fail("no folders");
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return fail("no socket pair");
        _begin = std::chrono::steady_clock::now();
        _pid = fork();
        if (_pid == 0) {
            int fd = dup(pair[1]); // without close-on-exec
            if (fd < 0 || chdir(cwd.c_str()) != 0)
                _exit(120);
            setenv("VANTAS_FRAME_FD", std::to_string(fd).c_str(), 1);
            setenv("HOME", _root.c_str(), 1);
            setenv("XDG_DATA_HOME", (_root + "/xdg").c_str(), 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            // Headless would take SDL's dummy driver even where there is a display.
            if (!getenv("DISPLAY")) {
                setenv("VANTAS_HEADLESS", "1", 1);
                setenv("SDL_VIDEODRIVER", "dummy", 1);
            }
            for (const auto &e : env)
                setenv(e.first.c_str(), e.second.c_str(), 1);
            execl(program, program, static_cast<char *>(nullptr));
            _exit(121);
        }
        close(pair[1]);
        _socket = pair[0];
        if (_pid < 0)
            return fail("no fork");
        return true;
    }

    // Waits up to `timeout_ms` for the next frame; false when none came.
    bool wait_frame(int timeout_ms = 60000) {
        pollfd p = {_socket, POLLIN, 0};
        char byte;
        if (poll(&p, 1, timeout_ms) > 0 && recv(_socket, &byte, 1, 0) == 1) {
            ++_frames;
            return true;
        }
        return fail(_program + " showed no frame");
    }

    // Counts the frames shown until `seconds` have passed.
    void count_frames_for(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char bytes[256];
        for (;;) {
            double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return;
            pollfd p = {_socket, POLLIN, 0};
            if (poll(&p, 1, int(left * 1000) + 1) <= 0)
                continue;
            ssize_t n = recv(_socket, bytes, sizeof(bytes), MSG_DONTWAIT);
            if (n <= 0)
                return; // the program has gone
            _frames += size_t(n);
        }
    }

    void stop() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            int status = 0;
            waitpid(_pid, &status, 0);
            _pid = -1;
        }
        if (_socket >= 0)
            close(_socket);
        _socket = -1;
        if (!_root.empty() && system(("rm -rf '" + _root + "'").c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", _root.c_str());
        _root.clear();
    }

    pid_t pid() const { return _pid; }
    // The program's current folder, where its log goes.
    std::string folder() const { return _root + "/cwd"; }
    size_t frames() const { return _frames; }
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
    int _socket = -1;
    size_t _frames = 0;
};

} // namespace bench_program
