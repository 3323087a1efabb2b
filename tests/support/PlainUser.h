// The user a program under test runs as where permissions must hold. Root passes
// every permission check, so as root the program runs as the user "nobody" (through
// setpriv), and the files that should be its own are given to it. The user may not
// pass through the folders above the build (a checkout in root's home): a program
// that reads its own folder is started from a copy (program_folder::copy_whole).
#pragma once

#include "SpawnProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct PlainUser {
    bool other = geteuid() == 0;
    uid_t uid = 65534;
    gid_t gid = 65534;

    // Why the program cannot be run so; empty when it can.
    std::string unavailable() const {
        if (other && access("/usr/bin/setpriv", X_OK) != 0)
            return "running as root, and no setpriv to run the program as another user";
        return "";
    }
    // What the program's command line begins with.
    std::vector<std::string> runner() const {
        if (!other)
            return {};
        return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                "--clear-groups", "--"};
    }
    // Why the user cannot start `program` (a folder above it closed to the user, a
    // file system that runs no programs); empty when it can.
    std::string cannot_start(const std::string &program) const {
        if (!other)
            return "";
        std::vector<std::string> args = runner();
        args.insert(args.end(), {"/usr/bin/test", "-x", program});
        int status = -1;
        const pid_t pid = spawn_program(args.front(), environment_with({}), "", "", args);
        if (pid > 0)
            waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return "";
        return "the user " + std::to_string(uid) + " cannot start \"" + program + "\" where the test put it";
    }
    // Makes `path` the user's.
    void own(const std::string &path) const {
        if (other) {
            EXPECT_EQ(0, chown(path.c_str(), uid, gid)) << path;
        }
    }
    // The program as the user can run it: a copy in `folder` (one the user can pass
    // through) when it runs as another user, whose way to the build may be closed.
    std::string reachable(const std::string &program, const std::string &folder) const {
        if (!other)
            return program;
        const std::string copy = folder + "/" + std::filesystem::path(program).filename().string();
        std::error_code failed;
        std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, failed);
        EXPECT_FALSE(failed) << copy << ": " << failed.message();
        chmod(copy.c_str(), 0755);
        return copy;
    }
};
