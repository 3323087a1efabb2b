// A virtual X display of our own (Xvfb) for as long as the object lives: for the
// tests and benchmarks that need a real X server, such as one without a window
// manager or one a benchmark watches the program's frames on.
#pragma once

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;
    ~VirtualDisplay() {
        if (_server > 0) {
            kill(_server, SIGTERM);
            waitpid(_server, nullptr, 0);
        }
    }

    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and the further
    // arguments `extra` (such as {"-extension", "GLX"}), its chatter silenced; false
    // with the reason in error().
    bool start(const char *screen = "1024x768x24", const std::vector<std::string> &extra = {}) {
        // Made by the system in the new process, without a fork of this one: a test
        // program has threads, and a forked copy that allocates may wait forever on a
        // lock another thread held.
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            _error = "no pipe";
            return false;
        }
        // What it says goes to a file of no name, read only when it does not start.
        const int said = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Xvfb writes to a descriptor of its own, free in it, whatever this side's are.
        const int told = std::max({ready[0], ready[1], said}) + 1;
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(told), "-screen", "0", screen,
                                         "-nolisten", "tcp"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], told);
        if (said >= 0)
            posix_spawn_file_actions_adddup2(&actions, said, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t server = -1;
        int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            close(ready[0]);
            if (said >= 0)
                close(said);
            _error = "Xvfb could not be started (tools/deps.sh installs it)";
            return false;
        }
        _server = server;
        // Xvfb writes its display number once it takes connections, then a line's
        // end; it ends itself if it cannot write the whole line, and its end closes
        // the pipe. A loaded machine may take long to start it (its keyboard map is
        // compiled by a program of its own): only its end, or minutes of nothing, is
        // a failure.
        std::string number;
        pollfd p = {ready[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 300000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        const bool started = !number.empty() && c == '\n';
        if (!started) {
            _error = "Xvfb did not start (tools/deps.sh installs it)";
            if (said >= 0) {
                char text[2048];
                const ssize_t got = pread(said, text, sizeof text - 1, 0);
                if (got > 0)
                    _error += ": " + std::string(text, size_t(got));
            }
        }
        if (said >= 0)
            close(said);
        if (!started)
            return false;
        _name = ":" + number;
        return true;
    }
    // ":N", the value of DISPLAY for a client.
    const std::string &name() const { return _name; }
    const std::string &error() const { return _error; }

private:
    pid_t _server = -1;
    std::string _name, _error;
};
