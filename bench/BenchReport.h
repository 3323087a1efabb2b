// The report of every benchmark program: the console table, then the program's own
// lines comparing us with the reference, written from the measurements kept here.
// With repetitions the median stands for a benchmark and the spread of the
// repetitions goes with it; a single run stands alone. Every ratio is our speed over
// the reference's: above 1 we are faster.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench_report {

// What one run of a benchmark measured, per iteration in its own time unit.
struct Sample {
    double real_time = 0.0;
    double cpu_time = 0.0;
    std::map<std::string, double> counters;
};

// Which figure of a sample a comparison reads, times a scale.
struct Metric {
    enum Of { RealTime, CpuTime, Counter } of;
    const char *counter;
    double scale;

    static Metric real(double scale = 1.0) { return {RealTime, nullptr, scale}; }
    static Metric cpu(double scale = 1.0) { return {CpuTime, nullptr, scale}; }
    // "bytes_per_second", "items_per_second" or a counter of the benchmark's own.
    static Metric of_counter(const char *name, double scale = 1.0) { return {Counter, name, scale}; }

    double operator()(const Sample &s) const {
        if (of == RealTime)
            return s.real_time * scale;
        if (of == CpuTime)
            return s.cpu_time * scale;
        auto it = s.counters.find(counter);
        return it == s.counters.end() ? 0.0 : it->second * scale;
    }
};

// The median of some values (the mean of the middle two for an even count).
inline double median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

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
            Kept &kept = _kept[run.run_name.function_name];
            Sample sample;
            sample.real_time = run.GetAdjustedRealTime();
            sample.cpu_time = run.GetAdjustedCPUTime();
            for (const auto &counter : run.counters)
                sample.counters[counter.first] = counter.second.value;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    kept.median = sample, kept.has_median = true;
            } else if (run.iterations != 0) {
                kept.repetitions.push_back(sample);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (_lines)
            _lines(*this);
    }

    // What a benchmark measured per iteration (the median of its repetitions), in
    // its own time unit; 0 when it did not run or failed.
    double real_time(const std::string &benchmark) const { return Metric::real()(find(benchmark)); }
    double cpu_time(const std::string &benchmark) const { return Metric::cpu()(find(benchmark)); }
    // A benchmark's counter ("bytes_per_second", "items_per_second"...); 0 when absent.
    double counter(const std::string &benchmark, const std::string &name) const {
        return Metric::of_counter(name.c_str())(find(benchmark));
    }
    // Every repetition's figure, in the order they ran.
    std::vector<double> repetitions(const std::string &benchmark, Metric metric) const {
        std::vector<double> out;
        auto it = _kept.find(benchmark);
        if (it != _kept.end())
            for (const Sample &s : it->second.repetitions)
                out.push_back(metric(s));
        return out;
    }

    // One comparison line, "ratio KEY VALUE (LOW-HIGH over N): LABEL (ours ...,
    // reference ...)", from a rate (higher is faster) or a time per run (lower is
    // faster) of two benchmarks. VALUE compares the medians; LOW and HIGH are the
    // smallest and largest ratio of the repetitions taken pairwise (the n-th of ours
    // against the n-th of the reference, which ran next to it). bench/run_all reads
    // these lines; a side that did not run makes the value "n/a".
    void rate_ratio(const char *key, const char *label, const char *ours, const char *reference, Metric metric,
                    const char *unit) const {
        compare(key, label, ours, reference, metric, unit, false);
    }
    void time_ratio(const char *key, const char *label, const char *ours, const char *reference, Metric metric,
                    const char *unit) const {
        compare(key, label, ours, reference, metric, unit, true);
    }

    // The same line from figures measured elsewhere: each pair is (ours, reference)
    // of one repetition.
    static void print_ratio(const char *key, const char *label, const std::vector<std::pair<double, double>> &pairs,
                            const char *unit, bool lower_is_faster) {
        std::vector<double> ours, reference, ratios;
        for (const auto &p : pairs) {
            if (p.first <= 0 || p.second <= 0)
                continue;
            ours.push_back(p.first);
            reference.push_back(p.second);
            ratios.push_back(lower_is_faster ? p.second / p.first : p.first / p.second);
        }
        print(key, label, median(ours), median(reference), ratios, unit, lower_is_faster);
    }

private:
    struct Kept {
        Sample median;
        bool has_median = false;
        std::vector<Sample> repetitions;
    };

    void compare(const char *key, const char *label, const char *ours, const char *reference, Metric metric,
                 const char *unit, bool lower_is_faster) const {
        std::vector<double> a = repetitions(ours, metric), b = repetitions(reference, metric), ratios;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] > 0 && b[i] > 0)
                ratios.push_back(lower_is_faster ? b[i] / a[i] : a[i] / b[i]);
        print(key, label, metric(find(ours)), metric(find(reference)), ratios, unit, lower_is_faster);
    }

    static void print(const char *key, const char *label, double ours, double reference,
                      const std::vector<double> &ratios, const char *unit, bool lower_is_faster) {
        if (ours <= 0 || reference <= 0) {
            printf("ratio %s n/a: %s (a side did not run)\n", key, label);
            return;
        }
        double ratio = lower_is_faster ? reference / ours : ours / reference;
        double low = ratio, high = ratio;
        if (!ratios.empty()) {
            low = *std::min_element(ratios.begin(), ratios.end());
            high = *std::max_element(ratios.begin(), ratios.end());
        }
        printf("ratio %s %.2f (%.2f-%.2f over %zu): %s (ours %.3g %s, reference %.3g %s)\n", key, ratio, low, high,
               ratios.empty() ? size_t(1) : ratios.size(), label, ours, unit, reference, unit);
    }

    const Sample &find(const std::string &benchmark) const {
        static const Sample none;
        auto it = _kept.find(benchmark);
        if (it == _kept.end())
            return none;
        if (it->second.has_median)
            return it->second.median;
        return it->second.repetitions.empty() ? none : it->second.repetitions.front();
    }

    Lines _lines;
    std::map<std::string, Kept> _kept;
};

// The command line with `repetitions` ("--benchmark_repetitions=N") added unless it
// names its own, and the repetitions interleaved so that ours and the reference's
// share whatever else the machine does. Ends with a null, as argv does.
inline std::vector<char *> with_repetitions(int argc, char **argv, const char *repetitions) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> args(argv, argv + argc);
    bool has_repetitions = false;
    for (int i = 1; i < argc; ++i)
        has_repetitions |= strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!has_repetitions)
        args.push_back(const_cast<char *>(repetitions));
    args.push_back(interleave);
    args.push_back(nullptr);
    return args;
}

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
