// Name-hash throughput on short names and on 4 KiB texts, against the standard
// library's string hash in the same run; prints MB/s and our speed relative to it.
#include "BenchReport.h"
#include "Core/Text/Hash.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The list is built on the first call and shared afterwards, so both name benchmarks hash the same
// strings in the same order.
const std::vector<std::string> &short_names() {
    static const std::vector<std::string> names = [] {
        const char *base[] = {"Core", "InputSystem", "VideoSystem", "AudioSystem", "World2D", "InternetSystem",
                              "RenderDX9", "Render2DDX9", "MouseDX7", "KeyboardWin32", "ConnectionHttp",
                              "ResourceCache", "TextureAtlas", "FileLogOutput", "LevelPlayStage",
                              "PUSH_BUTTON_RESUME_GAME", "CHECK_BOX_MUTE", "SLIDER_VOLUME", "Texture",
                              "GUI/cursor.lcfg", "Default:vdecl", "InputDataFile", "MainMenu", "Game"};
        return std::vector<std::string>(std::begin(base), std::end(base));
    }();
    return names;
}

// The seed is fixed, so the text is the same 4096 characters in every run and for both text
// benchmarks.
const std::string &big_text() {
    static const std::string text = [] {
        std::string t(4096, ' ');
        u32 x = 12345;
        for (char &c : t) {
            x = x * 1103515245u + 12345u;
            // The remainder is 0 to 94, so characters run from space (32) to '~' (126). The first
            // step gives x >> 16 = 54236, remainder 86, hence 'v' (118). No NUL can occur; one
            // would end the c_str() reads early while t.size() still counted 4096 bytes.
            c = char(' ' + (x >> 16) % 95);
        }
        return t;
    }();
    return text;
}

void names_ours(benchmark::State &state) {
    const auto &names = short_names();
    size_t bytes = 0;
    // Summed outside the timed loop; terminators are not counted.
    for (const auto &n : names)
        bytes += n.size();
    // One iteration hashes the whole list, which is why the total below is iterations times the
    // list's bytes. DoNotOptimize keeps the unused results from being optimised away.
    for (auto _ : state)
        for (const auto &n : names)
            benchmark::DoNotOptimize(hash_string(n.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void names_reference(benchmark::State &state) {
    const auto &names = short_names();
    size_t bytes = 0;
    for (const auto &n : names)
        bytes += n.size();
    std::hash<std::string_view> h;
    for (auto _ : state)
        for (const auto &n : names)
            // Same work as ours: the length is found from the NUL.
            benchmark::DoNotOptimize(h(std::string_view(n.c_str())));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void text_ours(benchmark::State &state) {
    const std::string &t = big_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(hash_string(t.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
}

void text_reference(benchmark::State &state) {
    const std::string &t = big_text();
    // The view is made from the bare pointer inside the loop, so the search for the NUL is timed
    // here too.
    std::hash<std::string_view> h;
    for (auto _ : state)
        benchmark::DoNotOptimize(h(std::string_view(t.c_str())));
    state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
}

// The registered names are the function names, and main looks the results up by those strings;
// rename both together.
BENCHMARK(names_ours);
BENCHMARK(names_reference);
BENCHMARK(text_ours);
BENCHMARK(text_reference);

} // namespace

// The console report, then one ratio line per pair.
int main(int argc, char **argv) {
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        // SetBytesProcessed yields this counter; the factor turns 250,000,000 bytes a second into
        // 250 MB/s.
        const auto rate = bench_report::Metric::of_counter("bytes_per_second", 1e-6);
        report.rate_ratio("hash_names", "hash_string on short names vs std::hash<string_view>", "names_ours",
                          "names_reference", rate, "MB/s");
        report.rate_ratio("hash_text", "hash_string on 4 KiB texts vs std::hash<string_view>", "text_ours",
                          "text_reference", rate, "MB/s");
    });
}
