// Loading (and unloading) a package of many packaged files through the resource
// cache, against minizip reading the same archive's entry alone, in one run. The
// archive is stored, not deflated: both sides copy the entry into memory and check
// its CRC, and only ours makes the records into resources. The reference does only
// that part of our work, so the ratio says what share of the time the entry's read
// takes, not how we compare with a library that does the same job.
#include "BenchReport.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Resource/ResourceCache.h"
#include "PackageWriter.h"
#include "Win32/DebugOut.h"

#include <benchmark/benchmark.h>
#include <unzip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *const PackageName = "BenchPack";

// A package of `count` data files of 256 to 4 KiB text each, written once per run.
struct Fixture {
    explicit Fixture(int count) {
        char pattern[] = "/tmp/vantas-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        packwriter::PackageWriter writer(PackageName);
        u32 x = 2463534242u;
        for (int i = 0; i < count; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            std::string text;
            size_t length = 256 + x % 3840;
            // Configuration-like text: words from a small set, so it compresses as content does.
            static const char *const words[] = {"width", "= ", "height", "texture", "\n", "0.5", "GUI/", "true"};
            while (text.size() < length) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                text += words[x % 8];
            }
            payload_bytes += text.size();
            char path[64];
            snprintf(path, sizeof(path), "gui/screen%05d.lcfg", i);
            writer.add_data_file(path, packwriter::Bytes(text.begin(), text.end()));
        }
        archive = dir + "/" + PackageName + ".zip";
        entry = std::string(PackageName) + ".zip";
        std::string error;
        if (!writer.write(archive, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            archive.clear();
        }
        records = count;
    }
    ~Fixture() {
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }
    std::string dir, archive, entry;
    size_t payload_bytes = 0;
    int records = 0;
};

Fixture &fixture() {
    static Fixture f(2000);
    return f;
}

void load_ours(benchmark::State &state) {
    Fixture &f = fixture();
    if (f.archive.empty()) {
        state.SkipWithError("no package");
        return;
    }
    ResourceCache *cache = ResourceCache::Instance();
    cache->initialize();
    InputDataFile::register_pool();
    cache->add_package_dir(f.dir.c_str());
    for (auto _ : state) {
        if (!cache->load_package(PackageName)) {
            state.SkipWithError("package did not load");
            break;
        }
        benchmark::DoNotOptimize(InputDataFile::find("GUI/SCREEN00000.LCFG"));
        cache->unload_package(PackageName);
    }
    cache->uninitialize();
    state.SetItemsProcessed(int64_t(state.iterations()) * f.records);
    state.SetBytesProcessed(int64_t(state.iterations() * f.payload_bytes));
}

// The same archive, its stored entry copied into one block by minizip (its CRC
// checked at the close) and nothing more.
void extract_reference(benchmark::State &state) {
    Fixture &f = fixture();
    if (f.archive.empty()) {
        state.SkipWithError("no package");
        return;
    }
    for (auto _ : state) {
        unzFile zip = unzOpen(f.archive.c_str());
        unz_file_info info;
        if (!zip || unzLocateFile(zip, f.entry.c_str(), 1) != UNZ_OK ||
            unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            state.SkipWithError("minizip could not open the entry");
            if (zip)
                unzClose(zip);
            break;
        }
        void *block = malloc(info.uncompressed_size);
        int got = unzReadCurrentFile(zip, block, unsigned(info.uncompressed_size));
        benchmark::DoNotOptimize(got);
        unzCloseCurrentFile(zip);
        unzClose(zip);
        free(block);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.records);
    state.SetBytesProcessed(int64_t(state.iterations() * f.payload_bytes));
}

BENCHMARK(load_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(extract_reference)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then the ratio line.
int main(int argc, char **argv) {
    platform_set_debug_stderr(false);
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        char label[160];
        snprintf(label, sizeof(label),
                 "stored package of %d files: our load+unload (entry read, CRC, records made resources) "
                 "vs minizip reading the same entry into one block with its CRC",
                 fixture().records);
        report.time_ratio("package", label, "load_ours", "extract_reference", bench_report::Metric::cpu(),
                          "ms/run");
    });
}
