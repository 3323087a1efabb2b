// A virtual X display of our own (Xvfb) for as long as the object lives: for the
// tests and benchmarks that need a real X server, such as one without a window
// manager or one a benchmark watches the program's frames on.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH"), its chatter
    // silenced; false with the reason in error().
    bool start(const char *screen = "1024x768x24") {
        int ready[2];
        if (pipe(ready) != 0) {
            _error = "no pipe";
            return false;
        }
        _server = fork();
        if (_server == 0) {
            close(ready[0]);
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                dup2(quiet, 2);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(121);
        }
        close(ready[1]);
        // Xvfb writes its display number once it takes connections, then a line's
        // end; it ends itself if it cannot write the whole line.
        std::string number;
        pollfd p = {ready[0], POLLIN, 0};
        char c = 0;
        while (_server > 0 && poll(&p, 1, 20000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty() || c != '\n') {
            _error = "Xvfb did not start (tools/deps.sh installs it)";
            return false;
        }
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
