// The report of every benchmark program: the console table, then the program's own
// lines comparing us with the reference, written from the measurements kept here.
// With repetitions the median stands for a benchmark; a single run stands alone.
// Every ratio is our speed over the reference's: above 1 we are faster.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench_report {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Writes the closing lines; called once every benchmark has run.
    using Lines = std::function<void(const RatioReporter &)>;

    // Colours only for a terminal: bench/run_all reads the lines.
    explicit RatioReporter(Lines lines)
        : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular), _lines(std::move(lines)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median" : run.iterations == 0)
                continue;
            Kept &kept = _kept[run.run_name.function_name];
            kept.real_time = run.GetAdjustedRealTime();
            kept.cpu_time = run.GetAdjustedCPUTime();
            for (const auto &counter : run.counters)
                kept.counters[counter.first] = counter.second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (_lines)
            _lines(*this);
    }

    // What a benchmark measured per iteration, in its own time unit; 0 when it did not
    // run or failed.
    double real_time(const std::string &benchmark) const { return find(benchmark).real_time; }
    double cpu_time(const std::string &benchmark) const { return find(benchmark).cpu_time; }
    // A benchmark's counter ("bytes_per_second", "items_per_second"...); 0 when absent.
    double counter(const std::string &benchmark, const std::string &name) const {
        const Kept &kept = find(benchmark);
        auto it = kept.counters.find(name);
        return it == kept.counters.end() ? 0.0 : it->second;
    }

    // One comparison line, "ratio KEY VALUE: LABEL (ours ..., reference ...)", from two
    // rates (higher is faster) or two times per run (lower is faster). bench/run_all
    // reads these lines; a side that did not run makes the value "n/a".
    void rate_ratio(const char *key, const char *label, double ours, double reference, const char *unit) const {
        print(key, label, ours, reference, ours > 0 && reference > 0 ? ours / reference : 0.0, unit);
    }
    void time_ratio(const char *key, const char *label, double ours, double reference, const char *unit) const {
        print(key, label, ours, reference, ours > 0 && reference > 0 ? reference / ours : 0.0, unit);
    }

private:
    static void print(const char *key, const char *label, double ours, double reference, double ratio,
                      const char *unit) {
        if (ratio > 0)
            printf("ratio %s %.2f: %s (ours %.3g %s, reference %.3g %s)\n", key, ratio, label, ours, unit, reference,
                   unit);
        else
            printf("ratio %s n/a: %s (a side did not run)\n", key, label);
    }

    struct Kept {
        double real_time = 0.0;
        double cpu_time = 0.0;
        std::map<std::string, double> counters;
    };

    const Kept &find(const std::string &benchmark) const {
        static const Kept none;
        auto it = _kept.find(benchmark);
        return it == _kept.end() ? none : it->second;
    }

    Lines _lines;
    std::map<std::string, Kept> _kept;
};

// The body of main: runs the benchmarks the command line selects and reports them.
inline int run_benchmarks(int argc, char **argv, RatioReporter::Lines lines) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(lines));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_report
