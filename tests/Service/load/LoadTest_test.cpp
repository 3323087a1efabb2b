// The service's load test as its operator runs it: it fails, and says why, when the
// service leaves a share of its log-ons unserved, and passes when every one is served.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

// Runs the load test with `args`; its exit status, its output in `output`.
int run_load_test(const std::vector<std::string> &args, std::string *output) {
    TempDir dir("load");
    std::vector<std::string> all = {"vantas-service-load"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string out = dir.file("out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, VANTAS_SERVICE_LOAD_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    *output = TempDir::read(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServiceLoadTest, FailsWhenLogonsGoUnserved) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exit;
        const char *says;
    };
    const Case cases[] = {
        // One password thread and room for one log-on waiting: most of twenty players
        // that log on without pause are answered busy.
        {"a queue too short for its players",
         {"--players", "20", "--seconds", "3", "--think-ms", "0", "--logons-only", "--serve", "--hash-workers", "1",
          "--hash-queue", "1"},
         1,
         "not served (at most 1.00% allowed): FAILED"},
        {"a few players, all served",
         {"--players", "4", "--seconds", "2", "--think-ms", "300"},
         0,
         "0 refused, 0 busy, 0 unanswered: 0.00% not served"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(c.exit, run_load_test(c.args, &output)) << output;
        EXPECT_NE(std::string::npos, output.find(c.says)) << output;
    }
}

} // namespace
