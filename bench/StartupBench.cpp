// Start-up to the first frame, side by side: the real program as a new player starts
// it (bin/vantas from an empty folder, with an empty per-user folder, so the
// configuration shipped beside the program is read) and a bare SDL2 program that
// opens an 800x600 window and shows one frame, both with a window on a virtual
// display of their own (Xvfb). The X server tells when a frame reached a window of
// the process; the time runs from its spawn to then, the processor time is that of
// the process's threads until then. The repetitions alternate between them, so all
// meet the same load. The program also starts with a player's settings of an
// unusual shape (blocks nested 50,000 deep, 40,000 blocks side by side, the largest
// file it takes, 40 includes of a 1 MB file, 1 MB of chains 62 blocks deep, defines,
// evaluations and references that make all the text it reads, 1 MiB of defines,
// 1 MiB of defines of names chosen to crowd one run of a table placing them by
// lookup2), and with a tournament table of 4 MiB of defines, against its own plain
// start.
#include "BenchReport.h"
#include "ProcessRun.h"
#include "SettingsShapes.h"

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

typedef bench_program::Run::Files Files;

// The player's settings: "config{a{a{...}}}" 50,000 blocks deep, or 40 lines that
// include a file of 86,000 blocks "nN{b=1}" beside it.
Files deep_settings() {
    const int levels = 50000;
    std::string text = "config{";
    for (int i = 0; i < levels; ++i)
        text += "a{";
    return {{"Config.lcfg", text + std::string(levels, '}') + "}\n"}};
}

Files included_settings() {
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "#include \"wide.lcfg\"\n";
    return {{"Config.lcfg", lines}, {"wide.lcfg", settings_shapes::side_by_side(86000)}};
}

Files settings_only(const std::string &text) { return {{"Config.lcfg", text}}; }

// A player's settings at the bound on what their text may come to: 20,000 defines and
// 10,000 evaluations of them in "config", then references to a define of blocks 60
// deep that bring the text, each reference and evaluation replaced, to the 1 MiB the
// game reads.
Files bounded_settings() {
    const size_t largest = size_t(1) << 20, evaluations = 10000;
    std::string before = settings_shapes::evaluations(20000, int(evaluations), 2);
    before.resize(before.size() - 2); // without its "}\n": the references stand in "config"
    const std::string deep = settings_shapes::nested(60), after = "}\n";
    const size_t made = evaluations * std::string("2.000000").size(),
                 fixed = std::string("#define A \n").size() + deep.size() + before.size() + after.size() + made;
    const int count = int((largest - fixed) / (deep.size() + std::string("$(A)").size()));
    return settings_only(settings_shapes::references(deep, count, before, after));
}

// 1 MiB of defines "#define dN 1": the define table at its largest (each define takes
// its place in order among the others, a cost that grows with the square of their
// count). Of the files the bounds take, the one slowest to start found.
Files defined_settings() {
    std::string text;
    for (int i = 0;; ++i) {
        const std::string line = "#define d" + std::to_string(i) + " 1\n";
        if (text.size() + line.size() > (size_t(1) << 20))
            return settings_only(text);
        text += line;
    }
}

// A tournament table of 4 MiB of short defines, nothing referenced: the most defines a
// player's file holds.
Files defined_table() {
    return {{"tournaments/tournament7.xml",
             settings_shapes::defined_table(size_t(4) << 20, settings_shapes::seven_table())}};
}

// Each start with a player's settings of an unusual shape, against the plain start.
struct Shape {
    const char *key; // the benchmark's name and its ratio's
    const char *what; // the player's file
    Files files;
};
const std::vector<Shape> &shapes() {
    static const std::vector<Shape> all = {
        {"startup_deep_settings", "Config.lcfg of blocks nested 50,000 deep", deep_settings()},
        {"startup_wide_settings", "Config.lcfg of 40,000 blocks side by side",
         settings_only(settings_shapes::side_by_side(40000))},
        {"startup_largest_settings",
         "Config.lcfg as large as it takes (26,489 blocks side by side, 1 MiB once rewritten)",
         settings_only(settings_shapes::side_by_side(26489))},
        {"startup_included_settings", "Config.lcfg of 40 includes of a 1 MB file beside it", included_settings()},
        {"startup_chained_settings", "Config.lcfg of 1 MB of chains of blocks 62 deep",
         settings_only(settings_shapes::chains(5455, 62))},
        {"startup_bounded_settings",
         "Config.lcfg of 20,000 defines, 10,000 evaluations and references that make its text 1 MiB (the most it "
         "reads)",
         bounded_settings()},
        {"startup_defined_settings", "Config.lcfg of 1 MiB of defines (62,334 of them)", defined_settings()},
        {"startup_defined_table", "tournament table of 4 MiB of defines (296,028 of them)", defined_table()},
        {"startup_alike_defines",
         "Config.lcfg of 1 MiB of defines of names alike by lookup2 (their hash on every machine) in their low 19 "
         "bits",
         settings_only(settings_shapes::alike_defines(size_t(1) << 20))},
    };
    return all;
}

// One start of `program` until its first frame.
Start start_once(const char *program, const Files &files) {
    Start result;
    bench_program::Run run;
    if (run.start(program, g_display.name(), files) && run.wait_frame()) {
        result.seconds = run.since_start();
        result.cpu = bench_program::cpu_seconds(run.pid());
    } else {
        result.error = run.error();
    }
    return result;
}

void run_start(benchmark::State &state, const char *program, const Files &files = Files()) {
    for (auto _ : state) {
        Start start = start_once(program, files);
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
BENCHMARK(startup_ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(startup_bare)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then the ratio and our own figures.
int main(int argc, char **argv) {
    if (!g_display.start()) {
        fprintf(stderr, "%s\n", g_display.error().c_str());
        return 1;
    }
    for (const Shape &shape : shapes())
        benchmark::RegisterBenchmark(
            shape.key, [&shape](benchmark::State &state) { run_start(state, VANTAS_PROGRAM, shape.files); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    std::vector<char *> args = bench_report::with_repetitions(argc, argv, "--benchmark_repetitions=5");
    int count = int(args.size()) - 1;
    return bench_report::run_benchmarks(count, args.data(), [](const bench_report::RatioReporter &report) {
        report.time_ratio("startup",
                          "bin/vantas as a player starts it, to its first frame in a window on Xvfb, vs a bare SDL2 "
                          "program opening an 800x600 window there and showing one frame",
                          "startup_ours", "startup_bare", bench_report::Metric::real(), "ms");
        for (const Shape &shape : shapes()) {
            const std::string label = std::string("bin/vantas with a player's ") + shape.what +
                                      ", to its first frame, vs its start without one";
            report.time_ratio(shape.key, label.c_str(), shape.key, "startup_ours", bench_report::Metric::real(), "ms");
        }
        double ms = report.real_time("startup_ours");
        if (ms > 0)
            printf("time startup_ms %.0f: ms from bin/vantas's start to its first frame on Xvfb "
                   "(%.0f ms of processor time)\n",
                   ms, report.counter("startup_ours", "cpu_ms"));
    });
}
