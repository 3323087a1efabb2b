// What the service's store adds to each result it takes: Store::post_result (the
// connection's lock, the looks that the path and the journal still lead to the files
// it opened, that the journal holds nothing another program wrote and that the file
// can be written, the file's length noted after the commit) against a bare SQLite
// connection set up as the store's is (the file held alone, a rollback journal kept
// at no bytes, full syncs), doing the same statements on a copy of the same file in
// the same run. Each post beats the player's best, so each is a write. The files are
// on a memory file system where there is one, so that the disk's syncs, alike for
// both, do not hide what the store adds; VANTAS_BENCH_DIR names another folder for
// both (a disk's, to count its syncs).
#include "BenchReport.h"
#include "Store.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

const int Players = 200;
const int64_t Tournament = 3, Now = 1000000000 + 86400;

std::string parent() {
    const char *chosen = getenv("VANTAS_BENCH_DIR");
    if (chosen && *chosen)
        return chosen;
    struct stat st;
    return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
}

TempDir &folder() {
    static TempDir dir("store-post-bench", parent());
    return dir;
}

// A database of the service with its players and a running tournament, made once
// through the store; the reference's file is a copy of it.
const std::string &database() {
    static const std::string path = [] {
        // Without its folder a name below it would be one at the root.
        if (!folder().ok()) {
            fprintf(stderr, "cannot make a folder in %s\n", parent().c_str());
            return std::string();
        }
        const std::string file = folder().file("service.db");
        Store store;
        std::string error;
        if (!store.open(file, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return std::string();
        }
        const std::string hash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$" + std::string(43, 'h');
        for (int p = 1; p <= Players; ++p)
            if (!store.add_player("player-" + std::to_string(p), "Player " + std::to_string(p), hash, &error)) {
                fprintf(stderr, "%s\n", error.c_str());
                return std::string();
            }
        Store::Tournament t;
        t.id = Tournament;
        t.title = "Spring Cup";
        t.start = 1000000000;
        t.duration = 30;
        if (!store.add_tournament(t, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return std::string();
        }
        store.close();
        std::ofstream(folder().file("reference.db"), std::ios::binary)
            << std::ifstream(file, std::ios::binary).rdbuf();
        return file;
    }();
    return path;
}

const std::string ScoreLog = "r3 runs 12 4 7 vantas 2 bonus 311";

// Ours: the store's post, the service's only write per request.
void store_post(benchmark::State &state) {
    if (database().empty()) {
        state.SkipWithError("no database");
        return;
    }
    Store store;
    std::string error;
    if (!store.open(database(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    static int64_t score = 0;
    int64_t player = 0;
    for (auto _ : state) {
        player = player % Players + 1;
        if (store.post_result(Tournament, player, ++score, ScoreLog, 1.25, Now) != Store::PostStored) {
            state.SkipWithError("a post was not stored");
            break;
        }
    }
}

// The reference: one connection set up as the store's, the same statements.
void sqlite_post(benchmark::State &state) {
    if (database().empty()) {
        state.SkipWithError("no database");
        return;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(folder().file("reference.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the reference's file");
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db,
                     "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=FULL;"
                     " PRAGMA foreign_keys=ON;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt *running = nullptr, *upsert = nullptr;
    sqlite3_prepare_v3(db, "SELECT start, duration FROM tournaments WHERE id = ?", -1, SQLITE_PREPARE_PERSISTENT,
                       &running, nullptr);
    sqlite3_prepare_v3(db,
                       "INSERT INTO results(tournament_id, player_id, score, score_log, date, posted, arrival)"
                       " VALUES(?1, ?2, ?3, ?4, ?5, ?6, (SELECT ifnull(max(arrival), 0) + 1 FROM results"
                       " WHERE tournament_id = ?1 AND score = ?3))"
                       " ON CONFLICT(tournament_id, player_id) DO UPDATE SET score = excluded.score,"
                       " score_log = excluded.score_log, date = excluded.date, posted = excluded.posted,"
                       " arrival = excluded.arrival WHERE excluded.score > results.score",
                       -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
    static int64_t score = 0;
    int64_t player = 0;
    for (auto _ : state) {
        player = player % Players + 1;
        bool stored = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_int64(running, 1, Tournament);
        stored = stored && sqlite3_step(running) == SQLITE_ROW &&
                 Now < sqlite3_column_int64(running, 0) + sqlite3_column_int64(running, 1) * 86400;
        sqlite3_reset(running);
        sqlite3_bind_int64(upsert, 1, Tournament);
        sqlite3_bind_int64(upsert, 2, player);
        sqlite3_bind_int64(upsert, 3, ++score);
        sqlite3_bind_text(upsert, 4, ScoreLog.data(), int(ScoreLog.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(upsert, 5, 1.25);
        sqlite3_bind_int64(upsert, 6, Now);
        stored = stored && sqlite3_step(upsert) == SQLITE_DONE && sqlite3_changes(db) == 1;
        sqlite3_reset(upsert);
        stored = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && stored;
        if (!stored) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
    }
    sqlite3_finalize(running);
    sqlite3_finalize(upsert);
    sqlite3_close(db);
}

BENCHMARK(store_post)->Unit(benchmark::kMicrosecond);
BENCHMARK(sqlite_post)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> args = bench_report::with_repetitions(argc, argv, "--benchmark_repetitions=5");
    int count = int(args.size()) - 1;
    return bench_report::run_benchmarks(count, args.data(), [](const bench_report::RatioReporter &report) {
        printf("time store_post_us %.1f: us for the store to take a result that beats the player's best, on %s\n",
               report.real_time("store_post"), parent().c_str());
        report.time_ratio("store_post", "Store::post_result vs the same statements on a bare SQLite connection",
                          "store_post", "sqlite_post", bench_report::Metric::real(), "us");
    });
}
