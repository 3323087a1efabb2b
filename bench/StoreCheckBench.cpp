// What the service's check of its database costs each time it opens it (at serve and
// before every command): Store::open, PRAGMA quick_check included, on a file of
// 100,000 results, against SQLite's full PRAGMA integrity_check of the same file in
// the same run. The file is in the system's cache, as it is for a service that runs.
#include "BenchReport.h"
#include "Store.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

const int Players = 1000, Tournaments = 100; // a result of every player in every tournament

// The database, made once: the service's schema through the store, the rows in one transaction.
const std::string &database() {
    static TempDir dir("store-bench");
    static const std::string path = [] {
        const std::string file = dir.file("service.db");
        Store store;
        std::string error;
        if (!store.open(file, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return std::string();
        }
        store.close();
        sqlite3 *db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO players(id, login, alias, pass_hash, created) VALUES(?, ?, ?, ?, 0)", -1,
                           &s, nullptr);
        const std::string hash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$" + std::string(43, 'h');
        for (int p = 1; p <= Players; ++p) {
            const std::string login = "player-" + std::to_string(p), alias = "Player " + std::to_string(p);
            sqlite3_bind_int(s, 1, p);
            sqlite3_bind_text(s, 2, login.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, alias.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 4, hash.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "INSERT INTO tournaments VALUES(?, ?, '', 1000000000, 30)", -1, &s, nullptr);
        for (int t = 1; t <= Tournaments; ++t) {
            const std::string title = "Cup " + std::to_string(t);
            sqlite3_bind_int(s, 1, t);
            sqlite3_bind_text(s, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db,
                           "INSERT INTO results(tournament_id, player_id, score, score_log, date, posted)"
                           " VALUES(?, ?, ?, ?, ?, ?)",
                           -1, &s, nullptr);
        for (int t = 1; t <= Tournaments; ++t)
            for (int p = 1; p <= Players; ++p) {
                const std::string log = "r" + std::to_string(t * 7 % 13) + " runs 12 4 7 vantas 2 bonus " +
                                        std::to_string(p * 31 % 997);
                sqlite3_bind_int(s, 1, t);
                sqlite3_bind_int(s, 2, p);
                sqlite3_bind_int(s, 3, 1 + (t * 7919 + p * 104729) % 100000);
                sqlite3_bind_text(s, 4, log.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(s, 5, (p % 30) + 0.25);
                sqlite3_bind_int(s, 6, 1000000000 + p * 60);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return file;
    }();
    return path;
}

long long file_bytes(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    fseek(f, 0, SEEK_END);
    long long size = ftell(f);
    fclose(f);
    return size;
}

// Ours: the open of the service and its commands, the check of every page included.
void open_checked(benchmark::State &state) {
    const std::string &path = database();
    for (auto _ : state) {
        Store store;
        std::string error;
        if (!store.open(path, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

// The reference: SQLite's whole check, which also compares every index with its table.
void integrity_check(benchmark::State &state) {
    const std::string &path = database();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
        std::string said;
        while (sqlite3_step(s) == SQLITE_ROW)
            said = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (said != "ok") {
            state.SkipWithError(("integrity_check: " + said).c_str());
            break;
        }
    }
}

BENCHMARK(open_checked)->Unit(benchmark::kMillisecond);
BENCHMARK(integrity_check)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> args = bench_report::with_repetitions(argc, argv, "--benchmark_repetitions=5");
    int count = int(args.size()) - 1;
    return bench_report::run_benchmarks(count, args.data(), [](const bench_report::RatioReporter &report) {
        printf("time store_check_ms %.1f: ms to open and check a database of %d results (%.1f MiB), %.1f ms of "
               "it on the processor\n",
               report.real_time("open_checked"), Players * Tournaments,
               double(file_bytes(database())) / (1024.0 * 1024.0), report.cpu_time("open_checked"));
        report.time_ratio("store_check", "Store::open with quick_check vs SQLite's integrity_check, 100,000 results",
                          "open_checked", "integrity_check", bench_report::Metric::real(), "ms");
    });
}
