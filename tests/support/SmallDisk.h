// A small file system of a test's own, to fill: seen only by the programs that enter
// it, and by the test through a path of its own.
#pragma once

#include "TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A file system of 8 MiB of its own, mounted on a folder of its own where only the
// programs that enter its namespaces see it: a mount namespace, within a user namespace
// of its own for a user who is not root. Empty when it cannot be made, with the reason
// in `why`.
class SmallDisk {
public:
    SmallDisk() : _dir("small-disk"), _own_user(geteuid() != 0) {
        if (!_dir.ok()) {
            why = "no folder for it";
            return;
        }
        folder = _dir.make_dir("disk");
        for (const char *tool : {"/usr/bin/unshare", "/usr/bin/nsenter", "/bin/sh"})
            if (access(tool, X_OK) != 0) {
                why = std::string("no ") + tool;
                return;
            }
        std::vector<std::string> args = {"unshare", "-m", "--propagation", "private"};
        if (_own_user)
            args.insert(args.begin() + 1, {"-U", "-r"});
        args.insert(args.end(), {"/bin/sh", "-c",
                                 "mount -t tmpfs -o size=8m vantas-test \"$0\" && echo mounted && exec sleep 100000",
                                 folder});
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            execv("/usr/bin/unshare", argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1)
            said += c;
        close(out[0]);
        if (said != "mounted\n") {
            why = "cannot mount a file system of its own: " + said;
            return;
        }
        root = "/proc/" + std::to_string(_pid) + "/root" + folder;
    }
    ~SmallDisk() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    // What a program's command line begins with to see the file system at `folder`.
    std::vector<std::string> runner() const {
        if (_own_user)
            return {"/usr/bin/nsenter", "-t", std::to_string(_pid), "-U", "-m", "--preserve-credentials", "--"};
        return {"/usr/bin/nsenter", "-t", std::to_string(_pid), "-m", "--"};
    }
    // Runs `work` in a child process that sees the file system at `folder`, as
    // programs there do (a path through `root` is no way for SQLite, which follows
    // it back to this process's own view). Called while this process has one thread.
    pid_t run_inside(const std::function<void()> &work) const {
        // A user namespace is entered before the mount namespace it holds.
        std::vector<int> spaces;
        for (const char *space : _own_user ? std::vector<const char *>{"user", "mnt"} : std::vector<const char *>{"mnt"})
            spaces.push_back(open(("/proc/" + std::to_string(_pid) + "/ns/" + space).c_str(), O_RDONLY | O_CLOEXEC));
        const pid_t pid = fork();
        if (pid == 0) {
            for (int space : spaces)
                if (space < 0 || setns(space, 0) != 0)
                    _exit(126);
            work();
            _exit(0);
        }
        for (int space : spaces)
            if (space >= 0)
                close(space);
        return pid;
    }

    std::string why;
    std::string folder; // where the programs inside see the file system
    std::string root;   // the file system's folder, as this process reaches it
private:
    TempDir _dir;
    bool _own_user;
    pid_t _pid = -1;
};

// Writes `file` until the disk has no room left: its descriptor, and the bytes
// written in `filled`; -1 when it cannot be made.
inline int fill_disk(const std::string &file, off_t *filled) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(64 * 1024, 'x');
    *filled = 0;
    for (ssize_t n; fd >= 0 && (n = write(fd, block.data(), block.size())) > 0;)
        *filled += n;
    return fd;
}
