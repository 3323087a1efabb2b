// A program started by a test as a player's shell starts it: by posix_spawn, so that
// nothing runs in a forked copy of the test program, whose other threads may hold
// the heap's lock.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <vector>

// Starts `program` with no argument but its name, in the folder `cwd`, its error
// output into the file `errors`, with the environment `env` and nothing else; -1
// when it could not be started.
inline pid_t spawn_program(const char *program, std::vector<std::string> env, const std::string &cwd,
                           const std::string &errors) {
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string name = program;
    char *argv[] = {&name[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
