// Start-up time of the real program as a new user starts it: headless, from an empty
// folder, with an empty per-user folder (so the configuration shipped beside the
// program is read), until the log line "entering main loop". No library does this
// job, so the line it prints is a time, not a ratio.
#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of the folder's "*.log" file, "" while there is none.
std::string log_in(const std::string &dir) {
    std::string text;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                text = read_file(dir + "/" + name);
        }
        closedir(d);
    }
    return text;
}

// One start: the seconds until the loop was entered, or a negative value with the
// reason in `error`.
double start_once(std::string *error) {
    char pattern[] = "/tmp/vantas-startup-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = "no temporary folder";
        return -1;
    }
    std::string root = pattern, cwd = root + "/cwd", user = root + "/xdg/vantas_pc";
    if (system(("mkdir -p '" + cwd + "' '" + user + "'").c_str()) != 0) {
        *error = "no folders";
        return -1;
    }
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        inotify_add_watch(watch, cwd.c_str(), IN_MODIFY | IN_CREATE);

    auto begin = std::chrono::steady_clock::now();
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
    double seconds = -1;
    std::string log;
    int status = 0;
    bool exited = pid < 0;
    // Woken by every write into the folder; the bound keeps a broken build from hanging.
    for (int waited = 0; !exited && waited < 30000; ++waited) {
        log = log_in(cwd);
        if (log.find("entering main loop") != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        pollfd p = {watch, POLLIN, 0};
        if (poll(&p, watch >= 0 ? 1 : 0, 1) > 0) {
            char events[4096];
            while (read(watch, events, sizeof(events)) > 0) {
            }
        }
    }
    if (seconds < 0)
        *error = exited ? "the program ended before its main loop:\n" + log : "the program never entered its main loop";
    if (!exited) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    if (watch >= 0)
        close(watch);
    if (system(("rm -rf '" + root + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root.c_str());
    return seconds;
}

void startup(benchmark::State &state) {
    for (auto _ : state) {
        std::string error;
        double seconds = start_once(&error);
        if (seconds < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(startup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then the time line.
int main(int argc, char **argv) {
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        double ms = report.real_time("startup");
        if (ms > 0)
            printf("time startup %.0f ms: start-up to \"entering main loop\", headless\n", ms);
        else
            printf("time startup n/a: start-up to \"entering main loop\", headless (did not run)\n");
    });
}
