// Test helper: the real tournament web service (build/bin/vantas-service) run as a
// child process on 127.0.0.1 with a free port and a database in a temporary
// folder, and its administration commands. Password hashing runs at a low cost
// here unless `hash_cost` is emptied; the service checks hashes the same way
// whatever their cost. The service and its commands keep their registry of running
// services in a folder of their own (XDG_RUNTIME_DIR), not in the user's, which
// copies of the tests run at once would share.
#pragma once

#include "SpawnProgram.h"
#include "TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef VANTAS_SERVICE_BINARY
#error "the build names the service program in VANTAS_SERVICE_BINARY"
#endif

extern char **environ;

class ServiceTestServer {
public:
    // `options` are added to "serve" (limits, time-outs).
    explicit ServiceTestServer(std::vector<std::string> options = {})
        : dir("service"), runtime("run"), _options(std::move(options)) {}
    ~ServiceTestServer() { stop(); }
    ServiceTestServer(const ServiceTestServer &) = delete;
    ServiceTestServer &operator=(const ServiceTestServer &) = delete;

    std::string db() const { return db_file.empty() ? dir.file("service.db") : db_file; }
    std::string log() const { return TempDir::read(dir.file("service.log")); }
    bool running() const { return _pid > 0 && port != 0; }
    pid_t pid() const { return _pid; }

    // Starts the service and waits for the line that names its port.
    bool start() {
        if (!dir.ok())
            return false;
        std::vector<std::string> args = base_args();
        args.push_back("serve");
        args.push_back("--port");
        args.push_back("0");
        args.insert(args.end(), _options.begin(), _options.end());
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (log_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, dir.file("service.log").c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
        int spawned = spawn(args, &actions, &_pid, own_group);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            _pid = -1;
            return false;
        }
        std::string line;
        pollfd p = {out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char c[128];
            ssize_t n = read(out[0], c, sizeof(c));
            if (n <= 0)
                break;
            line.append(c, size_t(n));
        }
        close(out[0]);
        size_t at = line.find("127.0.0.1:");
        port = at == std::string::npos ? 0 : static_cast<unsigned short>(atoi(line.c_str() + at + 10));
        if (port == 0)
            stop();
        return port != 0;
    }

    // SIGTERM and a wait for the end; the exit status, -1 when it did not run.
    int stop() { return end(SIGTERM); }
    // The service dies at once, as in a crash or a power cut of the process.
    int kill_hard() { return end(SIGKILL); }

    // Runs an administration command against the same database; `input` is its
    // standard input. The exit status; the output (both streams) in `output`.
    int admin(const std::vector<std::string> &command, const std::string &input = "", std::string *output = nullptr) {
        return admin_to(command, input, output, nullptr);
    }
    // The same with its standard output in `output` and its standard error apart, in `errors`.
    int admin_to(const std::vector<std::string> &command, const std::string &input, std::string *output,
                 std::string *errors) {
        return admin_end(admin_begin(command, input, errors != nullptr), output, errors);
    }
    // The command started, not waited for: its process, -1 when it could not start.
    // `apart`: its standard error apart from its output. admin_end() waits for it, and
    // says what admin_to() says; one command at a time.
    pid_t admin_begin(const std::vector<std::string> &command, const std::string &input, bool apart = false) {
        std::string in_file = dir.write("admin.in", input);
        std::string out_file = dir.file("admin.out");
        std::string err_file = dir.file("admin.err");
        std::vector<std::string> args = base_args();
        args.insert(args.end(), command.begin(), command.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (apart)
            posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int spawned = spawn(args, &actions, &pid);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }
    int admin_end(pid_t pid, std::string *output, std::string *errors = nullptr) {
        if (pid <= 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        if (output)
            *output = TempDir::read(dir.file("admin.out"));
        if (errors)
            *errors = TempDir::read(dir.file("admin.err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool add_player(const std::string &login, const std::string &alias, const std::string &password) {
        return admin({"add-player", login, alias}, password + "\n") == 0;
    }
    bool add_tournament(unsigned id, const std::string &title, const std::string &start, unsigned days,
                        const std::string &desc = "") {
        return admin({"add-tournament", "--id", std::to_string(id), "--title", title, "--desc", desc, "--start",
                      start, "--duration", std::to_string(days)}) == 0;
    }

    TempDir dir;
    // XDG_RUNTIME_DIR of the service and its commands, mode 0700, unless `environment` names that variable.
    TempDir runtime;
    unsigned short port = 0;
    std::vector<std::string> hash_cost = {"--hash-ops", "1", "--hash-mem-mib", "8"};
    std::string binary = VANTAS_SERVICE_BINARY;
    // A program and its arguments that run the service in its place, the service's
    // path and arguments after them (setpriv, to run it as another user).
    std::vector<std::string> runner;
    // The database, when not "service.db" in the folder.
    std::string db_file;
    // When false, the service is not told its database (--db) and finds its own;
    // db_file then says where that is.
    bool names_db = true;
    // Changes to the environment the service and its commands run in, as
    // environment_with takes them ("NAME=value", or "NAME" to remove it).
    std::vector<std::string> environment;
    // How the service ended when it was last stopped, or ended before it listened; -1
    // when it did not exit by itself (a signal) or never ran.
    int exit_status = -1;
    // When set, the service's standard error goes there (a pipe the test reads), not to its log file.
    int log_fd = -1;
    // When set, the service (not its commands) runs in a process group of its own, for a
    // test that holds it still (SIGSTOP). In the test's group, the shell that started the
    // tests ending meanwhile would leave that group orphaned with a stopped member, and the
    // kernel then sends the whole group SIGHUP and SIGCONT: the held service would go on,
    // and stop. Alone, its group is orphaned only when the test ends.
    bool own_group = false;

private:
    std::vector<std::string> base_args() const {
        std::vector<std::string> args = {"vantas-service"};
        if (names_db)
            args.insert(args.end(), {"--db", db()});
        args.insert(args.end(), hash_cost.begin(), hash_cost.end());
        return args;
    }
    int spawn(std::vector<std::string> args, const posix_spawn_file_actions_t *actions, pid_t *pid,
              bool group_of_its_own = false) const {
        std::string program = binary;
        if (!runner.empty()) {
            args[0] = binary;
            args.insert(args.begin(), runner.begin(), runner.end());
            program = runner[0];
        }
        std::vector<char *> argv = pointers(args);
        std::vector<std::string> changes = environment;
        if (std::none_of(changes.begin(), changes.end(), [](const std::string &change) {
                return change.compare(0, change.find('='), "XDG_RUNTIME_DIR") == 0;
            }))
            changes.push_back("XDG_RUNTIME_DIR=" + runtime.path);
        std::vector<std::string> env = environment_with(changes);
        std::vector<char *> envp = pointers(env);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (group_of_its_own) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        const int spawned = posix_spawn(pid, program.c_str(), actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        return spawned;
    }
    static std::vector<char *> pointers(std::vector<std::string> &args) {
        std::vector<char *> out;
        for (std::string &a : args)
            out.push_back(&a[0]);
        out.push_back(nullptr);
        return out;
    }
    int end(int signal_number) {
        if (_pid <= 0)
            return -1;
        kill(_pid, signal_number);
        // A service a failed test left held still takes the signal too.
        kill(_pid, SIGCONT);
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        port = 0;
        exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_status;
    }

    std::vector<std::string> _options;
    pid_t _pid = -1;
};
