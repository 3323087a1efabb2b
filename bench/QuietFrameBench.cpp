// What a quiet frame costs, side by side on a virtual X display: the real program
// presenting as it does, and the same game through SDL's renderer whatever it is
// (vantas-via-renderer, the path it took before it learnt to tell OpenGL drawn in
// software), each showing its main menu left alone, and showing a round in play
// (New Game clicked on the menu as a player clicks it, through xdotool). After a
// settling second, a few seconds are measured: the processor time of all the
// process's threads per second, the main thread's per frame shown, and the frames a
// second, the frames seen by the X server. It runs on a virtual display of its own
// (Xvfb). The repetitions alternate.
#include "BenchReport.h"
#include "ProcessRun.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

VirtualDisplay g_display;

const double SettleSeconds = 1.5;
const double MeasureSeconds = 4.0;
const double RoundTimeoutSeconds = 40.0;
// New Game, the first button of the main menu, in the window's 800x600 client area.
const int NewGameX = 400, NewGameY = 192;

struct Quiet {
    double cpu_percent = 0, frame_ms = 0, fps = 0;
    std::string error;
};

// Whether the program's log (the one .log file in its current folder) says `text`.
bool log_says(const std::string &folder, const char *text) {
    DIR *d = opendir(folder.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0)
            continue;
        std::ifstream in(folder + "/" + name);
        std::stringstream text_of;
        text_of << in.rdbuf();
        found = found || text_of.str().find(text) != std::string::npos;
    }
    closedir(d);
    return found;
}

// Into play as a player gets there: once the intro has gone, New Game is clicked
// until the log tells of the round dealt; a click that found no window yet is tried
// again at the next turn.
bool start_round(bench_program::Run &run, std::string &error) {
    std::string click_error;
    auto begin = std::chrono::steady_clock::now();
    while (bench_program::seconds_since(begin) < RoundTimeoutSeconds) {
        run.count_frames_for(0.5);
        if (log_says(run.folder(), "dealt with seed"))
            return true;
        if (!log_says(run.folder(), "\"logo\" package unloaded"))
            continue; // the intro is still on
        std::string click = "DISPLAY=" + g_display.name() + " xdotool search --all --onlyvisible --pid " +
                            std::to_string(run.pid()) + " --name '^Vantas$' mousemove --window %1 " +
                            std::to_string(NewGameX) + " " + std::to_string(NewGameY) + " click 1 >/dev/null 2>&1";
        if (system(click.c_str()) != 0)
            click_error = "xdotool could not click New Game";
    }
    error = click_error.empty() ? "no round dealt after New Game" : click_error;
    return false;
}

Quiet measure(bool via_renderer, bool in_play) {
    Quiet q;
    bench_program::Run run;
    if (!run.start(via_renderer ? REFERENCE_PROGRAM : VANTAS_PROGRAM, g_display.name()) || !run.wait_frame()) {
        q.error = run.error();
        return q;
    }
    if (in_play && !start_round(run, q.error))
        return q;
    run.count_frames_for(SettleSeconds);
    const pid_t pid = run.pid();
    double cpu0 = bench_program::cpu_seconds(pid), main0 = bench_program::cpu_seconds(pid, pid);
    size_t frames0 = run.frames();
    auto begin = std::chrono::steady_clock::now();
    run.count_frames_for(MeasureSeconds);
    double wall = bench_program::seconds_since(begin);
    double cpu = bench_program::cpu_seconds(pid) - cpu0, main = bench_program::cpu_seconds(pid, pid) - main0;
    size_t frames = run.frames() - frames0;
    if (frames == 0) {
        q.error = "no frame while measuring";
        return q;
    }
    q.cpu_percent = 100.0 * cpu / wall;
    q.frame_ms = 1e3 * main / double(frames);
    q.fps = double(frames) / wall;
    return q;
}

void quiet_frames(benchmark::State &state, bool via_renderer, bool in_play) {
    for (auto _ : state) {
        Quiet q = measure(via_renderer, in_play);
        if (!q.error.empty()) {
            state.SkipWithError(q.error.c_str());
            break;
        }
        state.SetIterationTime(q.cpu_percent / 100.0); // processor seconds per second
        state.counters["cpu_percent"] = q.cpu_percent;
        state.counters["frame_ms"] = q.frame_ms;
        state.counters["fps"] = q.fps;
    }
}

void quiet_menu_ours(benchmark::State &state) { quiet_frames(state, false, false); }
void quiet_menu_renderer(benchmark::State &state) { quiet_frames(state, true, false); }
void play_ours(benchmark::State &state) { quiet_frames(state, false, true); }
void play_renderer(benchmark::State &state) { quiet_frames(state, true, true); }

BENCHMARK(quiet_menu_ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(quiet_menu_renderer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(play_ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(play_renderer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (!g_display.start()) {
        fprintf(stderr, "%s\n", g_display.error().c_str());
        return 1;
    }
    std::vector<char *> args = bench_report::with_repetitions(argc, argv, "--benchmark_repetitions=3");
    int count = int(args.size()) - 1;
    int status = bench_report::run_benchmarks(count, args.data(), [](const bench_report::RatioReporter &report) {
        using bench_report::Metric;
        report.time_ratio("quiet_menu",
                          "processor time of the main menu left alone on Xvfb, frames to the window surface, "
                          "vs the same game through SDL's renderer",
                          "quiet_menu_ours", "quiet_menu_renderer", Metric::of_counter("cpu_percent"), "%");
        report.time_ratio("menu_frame",
                          "main thread's time per menu frame on Xvfb, frames to the window surface, vs the same "
                          "game through SDL's renderer",
                          "quiet_menu_ours", "quiet_menu_renderer", Metric::of_counter("frame_ms"), "ms");
        report.time_ratio("play_frame",
                          "main thread's time per frame in play on Xvfb, frames to the window surface, vs the same "
                          "game through SDL's renderer",
                          "play_ours", "play_renderer", Metric::of_counter("frame_ms"), "ms");
        auto figure = [&](const char *ours, const char *theirs, const char *key, const char *counter,
                          const char *label) {
            std::vector<double> v = report.repetitions(ours, Metric::of_counter(counter));
            if (v.empty())
                return;
            double low = *std::min_element(v.begin(), v.end()), high = *std::max_element(v.begin(), v.end());
            printf("time %s %.3g (%.3g-%.3g over %zu): %s (through SDL's renderer: %.3g)\n", key,
                   bench_report::median(v), low, high, v.size(), label,
                   bench_report::median(report.repetitions(theirs, Metric::of_counter(counter))));
        };
        const char *menu = "quiet_menu_ours", *menu_ref = "quiet_menu_renderer";
        figure(menu, menu_ref, "menu_cpu_percent", "cpu_percent",
               "percent of a core the main menu takes left alone, virtual display");
        figure(menu, menu_ref, "menu_frame_ms", "frame_ms", "main thread's ms per menu frame");
        figure(menu, menu_ref, "menu_fps", "fps", "menu frames a second");
        figure("play_ours", "play_renderer", "play_cpu_percent", "cpu_percent",
               "percent of a core a round in play takes, virtual display");
        figure("play_ours", "play_renderer", "play_frame_ms", "frame_ms", "main thread's ms per frame in play");
        figure("play_ours", "play_renderer", "play_fps", "fps", "frames a second in play");
    });
    return status;
}
