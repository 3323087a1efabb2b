// Test helpers for network code: the HTTP test server (tests/support/http_test_server.py)
// run as a child process on 127.0.0.1, and a port on which nothing listens.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VANTAS_TEST_HTTP_SERVER
#error "the build names the test server script in VANTAS_TEST_HTTP_SERVER"
#endif

extern char **environ;

class HttpTestServer {
public:
    HttpTestServer() {}
    ~HttpTestServer() { stop(); }

    // One server for the whole test program, started on first use and stopped at exit.
    static HttpTestServer &shared() {
        static HttpTestServer server;
        static bool started = server.start();
        (void)started;
        return server;
    }
    bool running() const { return port != 0; }
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    // Starts the server and waits for its port; false (with `error`) when it does not come up.
    bool start() {
        int out[2];
        if (pipe(out) != 0)
            return fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char *script = VANTAS_TEST_HTTP_SERVER;
        char *argv[] = {const_cast<char *>("python3"), const_cast<char *>(script), nullptr};
        int spawned = posix_spawnp(&_pid, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            _pid = -1;
            return fail("cannot run python3");
        }
        std::string line;
        pollfd p = {out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
            char c[64];
            ssize_t n = read(out[0], c, sizeof(c));
            if (n <= 0)
                break;
            line.append(c, size_t(n));
        }
        close(out[0]);
        if (line.compare(0, 5, "PORT ") != 0)
            return fail("the server did not report its port");
        port = static_cast<unsigned short>(atoi(line.c_str() + 5));
        return port != 0;
    }

    void stop() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            int status = 0;
            waitpid(_pid, &status, 0);
            _pid = -1;
        }
    }

    unsigned short port = 0;
    std::string error;

private:
    bool fail(const char *what) {
        error = what;
        return false;
    }
    pid_t _pid = -1;
};

// A loopback port that refuses connections: bound by this object, never listening.
class RefusingPort {
public:
    RefusingPort() {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        if (_fd >= 0 && bind(_fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
            port = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (_fd >= 0)
            close(_fd);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    unsigned short port = 0;

private:
    int _fd;
};

// Decodes the hex texts of the server's echo answer.
inline std::string unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}
