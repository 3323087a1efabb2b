// Start-up to the first frame, side by side: the real program as a new player starts
// it (bin/vantas from an empty folder, with an empty per-user folder, so the
// configuration shipped beside the program is read) and a bare SDL2 program that
// opens an 800x600 window and shows one frame, both with a window on a virtual
// display of their own (Xvfb). The X server tells when a frame reached a window of
// the process; the time runs from its spawn to then, the processor time is that of
// the process's threads until then. The repetitions alternate between them, so all
// meet the same load. The program also starts with a player's settings of an
// unusual shape, blocks nested 50,000 deep or 40,000 blocks side by side, against
// its own plain start.
#include "BenchReport.h"
#include "ProcessRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

VirtualDisplay g_display;

struct Start {
    double seconds = -1; // negative: it failed, the reason in `error`
    double cpu = 0;
    std::string error;
};

// The player's settings: "config{a{a{...}}}" 50,000 blocks deep, or 40,000 blocks
// "nN{b=1}" side by side.
std::string deep_settings() {
    const int levels = 50000;
    std::string text = "config{";
    for (int i = 0; i < levels; ++i)
        text += "a{";
    return text + std::string(levels, '}') + "}\n";
}

std::string wide_settings() {
    std::string text = "config{\n";
    for (int i = 0; i < 40000; ++i)
        text += "n" + std::to_string(i) + "{b=1}\n";
    return text + "}\n";
}

// One start of `program` until its first frame.
Start start_once(const char *program, const std::string &settings) {
    Start result;
    bench_program::Run run;
    if (run.start(program, g_display.name(), settings) && run.wait_frame()) {
        result.seconds = run.since_start();
        result.cpu = bench_program::cpu_seconds(run.pid());
    } else {
        result.error = run.error();
    }
    return result;
}

void run_start(benchmark::State &state, const char *program, const std::string &settings = std::string()) {
    for (auto _ : state) {
        Start start = start_once(program, settings);
        if (start.seconds < 0) {
            state.SkipWithError(start.error.c_str());
            break;
        }
        state.SetIterationTime(start.seconds);
        state.counters["cpu_ms"] = start.cpu * 1e3;
    }
}

void startup_ours(benchmark::State &state) { run_start(state, VANTAS_PROGRAM); }
void startup_bare(benchmark::State &state) { run_start(state, BARE_PROGRAM); }
void startup_deep_settings(benchmark::State &state) {
    static const std::string settings = deep_settings();
    run_start(state, VANTAS_PROGRAM, settings);
}
void startup_wide_settings(benchmark::State &state) {
    static const std::string settings = wide_settings();
    run_start(state, VANTAS_PROGRAM, settings);
}

BENCHMARK(startup_ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(startup_bare)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(startup_deep_settings)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(startup_wide_settings)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then the ratio and our own figures.
int main(int argc, char **argv) {
    if (!g_display.start()) {
        fprintf(stderr, "%s\n", g_display.error().c_str());
        return 1;
    }
    std::vector<char *> args = bench_report::with_repetitions(argc, argv, "--benchmark_repetitions=5");
    int count = int(args.size()) - 1;
    return bench_report::run_benchmarks(count, args.data(), [](const bench_report::RatioReporter &report) {
        report.time_ratio("startup",
                          "bin/vantas as a player starts it, to its first frame in a window on Xvfb, vs a bare SDL2 "
                          "program opening an 800x600 window there and showing one frame",
                          "startup_ours", "startup_bare", bench_report::Metric::real(), "ms");
        report.time_ratio("startup_deep_settings",
                          "bin/vantas with a player's Config.lcfg of blocks nested 50,000 deep, to its first frame, "
                          "vs its start without one",
                          "startup_deep_settings", "startup_ours", bench_report::Metric::real(), "ms");
        report.time_ratio("startup_wide_settings",
                          "bin/vantas with a player's Config.lcfg of 40,000 blocks side by side, to its first frame, "
                          "vs its start without one",
                          "startup_wide_settings", "startup_ours", bench_report::Metric::real(), "ms");
        double ms = report.real_time("startup_ours");
        if (ms > 0)
            printf("time startup_ms %.0f: ms from bin/vantas's start to its first frame on Xvfb "
                   "(%.0f ms of processor time)\n",
                   ms, report.counter("startup_ours", "cpu_ms"));
    });
}
