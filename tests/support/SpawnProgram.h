// A program started by a test or a benchmark: by posix_spawn, all it is given
// (arguments, environment, file names) made beforehand, so that nothing runs in a
// forked copy of the test program, whose other threads may hold the heap's lock.
#pragma once

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// The test's own environment with `changes` made, as setenv and unsetenv would make
// them: "NAME=value" sets NAME, a bare "NAME" removes it.
inline std::vector<std::string> environment_with(const std::vector<std::string> &changes) {
    auto sets = [](const std::string &change) { return change.find('=') != std::string::npos; };
    auto names = [](const char *variable, const std::string &change) {
        const size_t length = std::min(change.find('='), change.size());
        return strncmp(variable, change.c_str(), length) == 0 && variable[length] == '=';
    };
    std::vector<std::string> env;
    std::vector<bool> placed(changes.size());
    for (char **e = environ; *e; ++e) {
        size_t i = 0;
        while (i < changes.size() && !names(*e, changes[i]))
            ++i;
        if (i == changes.size()) {
            env.push_back(*e);
            continue;
        }
        // A variable set keeps its place; one removed goes wherever it stood.
        if (!placed[i] && sets(changes[i]))
            env.push_back(changes[i]);
        placed[i] = true;
    }
    for (size_t i = 0; i < changes.size(); ++i)
        if (!placed[i] && sets(changes[i]))
            env.push_back(changes[i]);
    return env;
}

// The sanitizers' settings in the test's environment (its ASAN_, UBSAN_ and LSAN_
// variables), for a program started with an environment made from scratch;
// `asan_options` are added to ASAN_OPTIONS, which is then there even when the test
// had none.
inline std::vector<std::string> sanitizer_environment(const std::string &asan_options = "") {
    std::vector<std::string> env;
    std::string options;
    bool has_options = false;
    for (char **e = environ; *e; ++e) {
        if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
            options = *e + 13;
            has_options = true;
        } else if (strncmp(*e, "ASAN_", 5) == 0 || strncmp(*e, "UBSAN_", 6) == 0 || strncmp(*e, "LSAN_", 5) == 0) {
            env.push_back(*e);
        }
    }
    if (!asan_options.empty())
        options += (options.empty() ? "" : ":") + asan_options;
    if (has_options || !asan_options.empty())
        env.push_back("ASAN_OPTIONS=" + options);
    return env;
}

// Starts `program` with the environment `env` and nothing else and the arguments
// `args` (the first the name it is given; none: its name only), in the folder `cwd`,
// its error output into the file `errors`; an empty folder or file keeps the
// caller's. -1 when it could not be started.
inline pid_t spawn_program(const std::string &program, std::vector<std::string> env, const std::string &cwd = "",
                           const std::string &errors = "", std::vector<std::string> args = {}) {
    if (args.empty())
        args.push_back(program);
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts this test program again to run only its test case `name`
// ("Suite.DISABLED_Case": left out of the ordinary runs, it is a child's part), with
// `changes` made to the environment as environment_with makes them. -1 when it could
// not be started.
inline pid_t spawn_test_case(const std::string &name, const std::vector<std::string> &changes = {}) {
    return spawn_program("/proc/self/exe", environment_with(changes), "", "",
                         {name, "--gtest_also_run_disabled_tests", "--gtest_filter=" + name});
}

// Runs the test case `name` as spawn_test_case starts it and waits for its end: its
// exit code; -1 when it could not be started or did not exit.
inline int run_test_case(const std::string &name, const std::vector<std::string> &changes = {}) {
    const pid_t pid = spawn_test_case(name, changes);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
