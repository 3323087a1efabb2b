// Configuration parsing: one tournament-shaped XML document of about 2.5 MB read
// into a DataTree and, in the same run, into a pugixml document; prints MB/s and
// our speed relative to pugixml. The same tree as CFG text is timed as well.
#include "BenchReport.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "Core/IO/OutMemStream.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

// A server answer with every tournament: "/data" with "sync" and many
// "tournament" children, each with its hall-of-fame rows.
void build_tournaments(DataTree *tree) {
    static const char *const players[] = {"Alice", "Bob", "Carol & Dave", "Eve \"the ace\"", "Mallory",
                                          "Trent", "Peggy", "Victor", "Walter", "Zo\xc3\xab"};
    tree->clear();
    tree->add_root();
    i32 data = tree->add_node(tree->root_id(), "data");
    i32 sync = tree->add_node(data, "sync");
    tree->add_attribute(sync, "state")->set_bool(true);
    tree->add_attribute(sync, "msg")->set_string("");
    tree->add_attribute(sync, "alias")->set_string("bench_player");
    u32 seed = 2024;
    for (int t = 0; t < 230; ++t) {
        i32 tournament = tree->add_node(data, "tournament");
        char text[128];
        tree->add_attribute(tournament, "id")->set_number(f32(1000 + t));
        tree->add_attribute(tournament, "start")->set_number(19000.25f + f32(t));
        tree->add_attribute(tournament, "duration")->set_number(7);
        snprintf(text, sizeof(text), "Weekly cup #%d <open>", t);
        tree->add_attribute(tournament, "title")->set_string(text);
        tree->add_attribute(tournament, "desc")->set_string("Clear the vantas, keep the run going & beat the clock");
        tree->add_attribute(tournament, "synch_date")->set_number(1700000000.0f + f32(t) * 3600.0f);
        tree->add_attribute(tournament, "seed")->set_number(0);
        i32 hof = tree->add_node(tournament, "HOF");
        for (int r = 0; r < 100; ++r) {
            seed = seed * 1103515245u + 12345u;
            i32 record = tree->add_node(hof, "record");
            tree->add_attribute(record, "name")->set_string(players[(seed >> 8) % 10]);
            tree->add_attribute(record, "score")->set_number(f32((seed >> 4) % 250000));
            tree->add_attribute(record, "date")->set_number(f32((seed >> 12) % 7000) / 1000.0f);
            snprintf(text, sizeof(text), "r%u;c%u;b%u", (seed >> 3) % 60, (seed >> 9) % 52, (seed >> 15) % 9000);
            tree->add_attribute(record, "score_log")->set_string(text);
            tree->add_attribute(record, "synch")->set_bool(r % 3 != 0);
        }
    }
}

std::string write(const DataTree &tree, bool xml) {
    std::vector<char> block(16u << 20);
    OutMemStream stream(block.data(), u32(block.size()));
    if (xml)
        tree.write_xml(&stream);
    else
        tree.write_lcfg(&stream);
    return std::string(block.data(), stream.cur_pos());
}

const std::string &document(bool xml) {
    static std::string texts[2];
    if (texts[0].empty()) {
        DataTree tree;
        build_tournaments(&tree);
        texts[0] = write(tree, false);
        texts[1] = write(tree, true);
    }
    return texts[xml ? 1 : 0];
}

// Our parser on the document as XML or as CFG text.
void parse_ours(benchmark::State &state, bool xml) {
    const std::string &text = document(xml);
    DataParser parser;
    DataTree tree;
    for (auto _ : state) {
        // Through a stream, as the program reads a file or an answer.
        InMemStream stream(text.data(), u32(text.size()));
        if (!parser.parse_stream(&stream, &tree)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(tree.node_count());
    }
    state.counters["nodes"] = tree.node_count();
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void xml_ours(benchmark::State &state) { parse_ours(state, true); }

void xml_reference(benchmark::State &state) {
    const std::string &text = document(true);
    size_t nodes = 0;
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
        if (!result) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(doc.first_child());
        nodes = 0;
        for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
            ++nodes;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void cfg_ours(benchmark::State &state) { parse_ours(state, false); }

BENCHMARK(xml_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(xml_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(cfg_ours)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then the ratio to pugixml and the CFG reader's own rate (no
// reference reads CFG text).
int main(int argc, char **argv) {
    // pugixml takes its blocks from the C heap, which would hand large ones back to
    // the system after every document and fault them in anew; our heap keeps its
    // memory. Let the C heap keep its memory too, so only the parsing is compared.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        const auto rate = bench_report::Metric::of_counter("bytes_per_second", 1e-6);
        char label[160];
        snprintf(label, sizeof(label),
                 "the same %.2f MB XML document parsed: into a DataTree vs into a pugixml document",
                 document(true).size() / 1e6);
        report.rate_ratio("xml", label, "xml_ours", "xml_reference", rate, "MB/s");
        double cfg = report.counter("cfg_ours", "bytes_per_second") / 1e6;
        if (cfg > 0)
            printf("rate cfg %.1f MB/s: CFG text into a DataTree, the same tree (%.2f MB)\n", cfg,
                   document(false).size() / 1e6);
    });
}
