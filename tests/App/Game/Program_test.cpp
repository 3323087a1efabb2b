// The real program, started headless in a folder of its own and stopped by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives "" for a file that can't be opened, and for a log still being written just the part that
// has reached the file.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The one "*.log" file of a folder, "" when there is none.
std::string log_file_in(const std::string &dir) {
    std::string found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            // The size test comes first so that size() - 4 can't wrap round on a shorter name; a
            // file called just ".log" is passed over too.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                found = dir + "/" + name;
        }
        closedir(d);
    }
    return found;
}

// The parameter is the signal that ends the program. Each case has a fresh folder tree under
// `root`, made before the program starts and removed even when an assertion ends the test early.
class ProgramTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the real name over the X's.
        char pattern[] = "/tmp/vantas_program_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        cwd = root + "/cwd";
        std::string user = root + "/xdg/vantas_pc";
        ASSERT_EQ(0, system(("mkdir -p '" + cwd + "' '" + user + "'").c_str()));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // start() forks.
        std::ofstream(user + "/Config.lcfg") << "config\n{\n  app\n  {\n    log_enabled:b = true\n  }\n}\n";
    }
    void TearDown() override { EXPECT_EQ(0, system(("rm -rf '" + root + "'").c_str())); }

    // Gives the child's pid, or -1 when fork fails. The environment and folder change after the
    // fork, so the test process keeps its own. The child leaves only by execl or _exit, and so
    // never runs on into the test framework; a failed exec ends it with 121, which shows in the
    // raw wait status as 121 * 256 = 30976.
    pid_t start() {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(120);
            setenv("HOME", root.c_str(), 1);
            setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            setenv("VANTAS_HEADLESS", "1", 1);
            execl(VANTAS_PROGRAM, VANTAS_PROGRAM, static_cast<char *>(nullptr));
            _exit(121);
        }
        return pid;
    }

    std::string root, cwd;
};

TEST_P(ProgramTest, RunsUntilTheSignalThenShutsDownInOrder) {
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    // Wait for the loop to be entered; the bound only keeps a broken build from
    // hanging the test run.
    std::string log;
    int status = 0;
    bool exited = false;
    // 3000 turns of 10 ms: at least 30 seconds before giving up.
    for (int i = 0; i < 3000 && log.find("entering main loop") == std::string::npos; ++i) {
        // WNOHANG gives 0 while the child runs. Once it gives the pid the child is reaped, and
        // `exited` keeps the code below from killing or awaiting that pid again.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        usleep(10000);
        std::string file = log_file_in(cwd);
        if (!file.empty())
            log = read_file(file);
    }
    if (!exited && log.find("entering main loop") == std::string::npos) {
        // Killed and reaped before FAIL, which returns from the test at once.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program never entered its main loop:\n" << log;
    }
    ASSERT_FALSE(exited) << "the program ended by itself, status " << status << ":\n" << log;

    ASSERT_EQ(0, kill(pid, GetParam()));
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // False when the signal itself killed the process, so the program has to catch it and return
    // normally.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status));

    std::string file = log_file_in(cwd);
    ASSERT_FALSE(file.empty());
    log = read_file(file);
    const char *order[] = {
        "main            > starting up...\n",
        "Core            > initialized\n",
        "WinMain         > app initialized\n",
        "WinMain         > entering main loop\n",
        "WinMain         > app un-initialized\n",
        "WinMain         > app deleted\n",
        "Core            > uninitialized\n",
        "ResourceCache   > un-initialized\n",
        "DebugManager    > uninitialized\n",
        "TOTAL",
        "Log             > closed at ",
    };
    size_t at = 0;
    for (const char *line : order) {
        // Each search starts where the last line was found, so a line present only earlier in the
        // log counts as missing.
        size_t found = log.find(line, at);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
    // The only errors are the lookups of the configuration nodes this file lacks.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, "[E]") == 0) {
            EXPECT_NE(std::string::npos, line.find("DataTree        > \"config\" has no childs named")) << line;
        }
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // Names the cases by signal instead of by index.
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

} // namespace
