// What a failed log-on's bookkeeping costs (the wait asked for, then the failure
// noted) when the table of failed logins is full of logins chosen to share one
// bucket under the standard library's string hash, against the same table full of
// ordinary logins, in the same run; and what a look-up by this run's keyed hash costs
// against one by the standard library's hash, in tables of the same logins.
#include "BenchReport.h"
#include "KeyedHash.h"
#include "RateLimit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const size_t Logins = 4096; // the table's cap here, each login in it

// Short lowercase logins, one for each number.
std::string login(size_t i) {
    std::string text = "p";
    do {
        text += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
        i /= 36;
    } while (i);
    return text;
}

const std::vector<std::string> &ordinary_logins() {
    static const std::vector<std::string> logins = [] {
        std::vector<std::string> v;
        for (size_t i = 0; i < Logins; ++i)
            v.push_back(login(i));
        return v;
    }();
    return logins;
}

// The first logins whose standard hash falls into the first bucket of a table of
// `Logins` keys: what a client who knew that hash would send.
const std::vector<std::string> &chosen_logins() {
    static const std::vector<std::string> logins = [] {
        std::unordered_map<std::string, int> table;
        for (const std::string &l : ordinary_logins())
            table[l];
        const size_t buckets = table.bucket_count();
        std::vector<std::string> v;
        for (size_t i = 0; v.size() < Logins; ++i) {
            std::string l = login(i);
            if (std::hash<std::string>()(l) % buckets == 0)
                v.push_back(std::move(l));
        }
        return v;
    }();
    return logins;
}

void failed_logons(benchmark::State &state, const std::vector<std::string> &logins) {
    LoginDelays::Settings s;
    s.max_keys = Logins;
    LoginDelays delays(s);
    for (const std::string &l : logins)
        delays.failed(l, "203.0.113.5", 0.0);
    size_t i = 0;
    for (auto _ : state) {
        const std::string &l = logins[i++ % logins.size()];
        benchmark::DoNotOptimize(delays.wait(l, "203.0.113.5", 0.0));
        delays.failed(l, "203.0.113.5", 0.0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Ours: the table full of logins chosen to share a bucket.
void failed_logons_chosen(benchmark::State &state) { failed_logons(state, chosen_logins()); }
// The reference: the same table full of ordinary logins.
void failed_logons_ordinary(benchmark::State &state) { failed_logons(state, ordinary_logins()); }

template <class Hash> void look_ups(benchmark::State &state) {
    std::unordered_map<std::string, int, Hash> table;
    for (const std::string &l : ordinary_logins())
        table[l] = 1;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.find(ordinary_logins()[i++ % Logins]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Ours: the service's tables hash with this run's key.
void look_up_keyed(benchmark::State &state) { look_ups<KeyedHash>(state); }
// The reference: the standard library's hash, the same on every machine.
void look_up_standard(benchmark::State &state) { look_ups<std::hash<std::string>>(state); }

BENCHMARK(failed_logons_chosen);
BENCHMARK(failed_logons_ordinary);
BENCHMARK(look_up_keyed);
BENCHMARK(look_up_standard);

} // namespace

int main(int argc, char **argv) {
    chosen_logins(); // found before any benchmark runs
    std::vector<char *> args = bench_report::with_repetitions(argc, argv, "--benchmark_repetitions=5");
    int count = int(args.size()) - 1;
    return bench_report::run_benchmarks(count, args.data(), [](const bench_report::RatioReporter &report) {
        report.rate_ratio("logon_table", "failed log-ons on 4,096 logins chosen to share a bucket vs ordinary ones",
                          "failed_logons_chosen", "failed_logons_ordinary",
                          bench_report::Metric::of_counter("items_per_second", 1e-6), "M/s");
        report.rate_ratio("logon_hash", "look-ups by the run's keyed hash vs the standard library's hash",
                          "look_up_keyed", "look_up_standard",
                          bench_report::Metric::of_counter("items_per_second", 1e-6), "M/s");
    });
}
