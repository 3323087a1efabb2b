// Stored tables: one tournament file of 16,000 and one of 40,000 records (3.9 MB, near
// the 4 MiB the game reads of a table) read into a Tournament (its hall of fame) as the
// game reads it, and in the same run into a pugixml document whose records are taken
// into a vector; one ratio line for each length. Reading in proportion to the length
// keeps the two ratios alike.
#include "BenchReport.h"
#include "App/GameEngine/qa_Tournament.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int Short = 16000, Long = 40000;

// A tournament file as the game writes it, with `records` records, in a folder of
// its own that goes at exit.
struct TableFile {
    std::string path;
    explicit TableFile(int records) {
        char folder[] = "/tmp/vantas-tablebench-XXXXXX";
        if (!mkdtemp(folder))
            return;
        path = std::string(folder) + "/tournament7.xml";
        FILE *out = fopen(path.c_str(), "w");
        if (!out) {
            path.clear();
            return;
        }
        fputs("<?xml version=\"1.0\" ?>\n<tournament start=\"-3\" id=\"7\" end=\"4\" duration=\"7\" seed=\"0\" "
              "synch_date=\"1700000000\" title=\"Weekly cup\" desc=\"Seven days\">\n    <HOF local=\"false\">\n",
              out);
        for (int i = 0; i < records; ++i)
            fprintf(out,
                    "        <record player=\"Player %d\" score=\"%d\" score_log=\"r%d;c%d\" date=\"%d.25\" "
                    "synch=\"%s\"/>\n",
                    i, 2 * (records - i), i % 60, i % 52, i % 7, i % 3 ? "true" : "false");
        fputs("    </HOF>\n</tournament>\n", out);
        fclose(out);
    }
    ~TableFile() {
        if (path.empty())
            return;
        remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

const TableFile &table(int records) {
    static TableFile short_table(Short), long_table(Long);
    return records == Short ? short_table : long_table;
}

void table_ours(benchmark::State &state, int records) {
    const std::string &path = table(records).path;
    Tournament tournament;
    for (auto _ : state) {
        if (!tournament.load(path.c_str()) || tournament.hof.count() != u32(records)) {
            state.SkipWithError("the table did not read");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}

struct Record {
    std::string player, score_log;
    unsigned score;
    float date;
    bool synch;
};

void table_reference(benchmark::State &state, int records) {
    const std::string &path = table(records).path;
    std::vector<Record> read;
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str())) {
            state.SkipWithError("the table did not read");
            break;
        }
        read.clear();
        for (pugi::xml_node r : doc.child("tournament").child("HOF").children("record"))
            read.push_back({r.attribute("player").value(), r.attribute("score_log").value(),
                            r.attribute("score").as_uint(), r.attribute("date").as_float(-1.0f),
                            r.attribute("synch").as_bool()});
        if (read.size() != size_t(records)) {
            state.SkipWithError("the table did not read");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}

BENCHMARK_CAPTURE(table_ours, 16k, Short)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(table_reference, 16k, Short)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(table_ours, 40k, Long)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(table_reference, 40k, Long)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // As in the configuration benchmark: the C heap keeps its memory between
    // documents, as ours does, so that only the reading is compared.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        const auto rate = bench_report::Metric::of_counter("items_per_second", 1e-3);
        for (int records : {Short, Long}) {
            char key[32], label[160], ours[48], reference[48];
            snprintf(key, sizeof(key), "table_%dk", records / 1000);
            snprintf(label, sizeof(label),
                     "a stored tournament file of %d records read into its table vs pugixml into a vector", records);
            snprintf(ours, sizeof(ours), "table_ours/%dk", records / 1000);
            snprintf(reference, sizeof(reference), "table_reference/%dk", records / 1000);
            report.rate_ratio(key, label, ours, reference, rate, "k records/s");
        }
    });
}
