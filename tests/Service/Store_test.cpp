// The storage file: its schema and versions, and the rules of a result post, at
// moments the test chooses.
#include "Store.h"

#include "EarlierFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

int user_version(const std::string &path) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    int v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

void set_user_version(const std::string &path, int v) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(v)).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Tournament 5, running for two days.
Store::Tournament cup() {
    Store::Tournament t;
    t.id = 5;
    t.title = "Cup";
    t.start = 1000000;
    t.duration = 2;
    return t;
}

// A store opened at `path` with cup() and the players ann and bob in it.
void open_with_cup(Store &store, const std::string &path, Store::Player *ann, Store::Player *bob) {
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    ASSERT_TRUE(store.add_tournament(cup(), &error)) << error;
    ASSERT_TRUE(store.add_player("ann", "Ann", "h", &error)) << error;
    ASSERT_TRUE(store.add_player("bob", "Bob", "h", &error)) << error;
    ASSERT_EQ(Store::Found, store.find_player("ann", ann));
    ASSERT_EQ(Store::Found, store.find_player("bob", bob));
}

TEST(Store, TheSchemaIsMadeOnceAndANewerFileIsLeftAlone) {
    TempDir dir("store");
    std::string path = dir.file("s.db"), error;
    {
        Store store;
        ASSERT_TRUE(store.open(path, &error)) << error;
        ASSERT_TRUE(store.add_player("ann", "Ann", "hash", &error)) << error;
    }
    EXPECT_EQ(int(Store::SchemaVersion), user_version(path));
    {
        Store store;
        ASSERT_TRUE(store.open(path, &error)) << error;
        Store::Player p;
        EXPECT_EQ(Store::Found, store.find_player("ANN", &p));
        EXPECT_EQ("Ann", p.alias);
        EXPECT_EQ(Store::Missing, store.find_player("bob", &p));
        EXPECT_FALSE(store.add_player("Ann", "Other", "hash", &error));
        EXPECT_NE(std::string::npos, error.find("login")) << error;
        EXPECT_FALSE(store.add_player("other", "ANN", "hash", &error));
        EXPECT_NE(std::string::npos, error.find("alias")) << error;
    }
    set_user_version(path, Store::SchemaVersion + 1);
    Store store;
    EXPECT_FALSE(store.open(path, &error));
    EXPECT_NE(std::string::npos, error.find("newer")) << error;
    EXPECT_EQ(int(Store::SchemaVersion) + 1, user_version(path));
    EXPECT_FALSE(store.open(dir.file("missing-folder/s.db"), &error));
}

// A file of the first schema, as the service of that time left it, opens with its
// data and takes local results (tournament 0) from then on.
TEST(Store, AFileOfTheFirstSchemaIsUpgradedWithItsData) {
    TempDir dir("store");
    std::string path = dir.file("s.db"), error;
    // Equal scores as that version ranked them: by the second they came, then by player.
    ASSERT_TRUE(earlier_files::make(path, 1,
                                    "INSERT INTO players VALUES(1, 'ann', 'Ann', 'hash', 0);"
                                    "INSERT INTO players VALUES(2, 'bob', 'Bob', 'hash', 0);"
                                    "INSERT INTO players VALUES(3, 'cid', 'Cid', 'hash', 0);"
                                    "INSERT INTO players VALUES(4, 'dan', 'Dan', 'hash', 0);"
                                    "INSERT INTO tournaments VALUES(3, 'Spring Cup', '', 1000, 7);"
                                    "INSERT INTO results VALUES(3, 2, 500, 'x', 0.5, 2000);"
                                    "INSERT INTO results VALUES(3, 1, 500, 'x', 0.5, 2000);"
                                    "INSERT INTO results VALUES(3, 3, 500, 'x', 0.5, 1990);",
                                    &error))
        << error;
    Store store;
    ASSERT_TRUE(store.open(path, &error)) << error;
    EXPECT_EQ(int(Store::SchemaVersion), user_version(path));
    // Those stay in that order, and an equal score that comes now stands behind them,
    // whatever second the clock gives it.
    EXPECT_EQ(Store::PostStored, store.post_result(3, 4, 500, "", 1.0, 1000));
    std::vector<Store::Record> table;
    ASSERT_TRUE(store.table(3, 10, &table));
    ASSERT_EQ(4u, table.size());
    const char *const ranked[] = {"Cid", "Ann", "Bob", "Dan"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ranked[i], table[i].player) << i;
        EXPECT_EQ(500, table[i].score);
    }
    // The local table, open at any moment.
    Store::Tournament local;
    ASSERT_EQ(Store::Found, store.find_tournament(0, &local));
    EXPECT_EQ(Store::PostStored, store.post_result(0, 1, 300, "", 1.0, 0));
    EXPECT_EQ(Store::PostKept, store.post_result(0, 1, 200, "", 1.0, 0));
    ASSERT_TRUE(store.table(0, 10, &table));
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ(300, table[0].score);
    // A removed player's results go with the player, the local one too.
    ASSERT_TRUE(store.remove_player("ANN", &error)) << error;
    ASSERT_TRUE(store.table(0, 10, &table));
    EXPECT_TRUE(table.empty());
    ASSERT_TRUE(store.table(3, 10, &table));
    EXPECT_EQ(3u, table.size());
}

TEST(Store, APostCountsWhileTheTournamentRunsAndKeepsTheBest) {
    TempDir dir("store");
    std::string error;
    Store store;
    Store::Player ann, bob;
    ASSERT_NO_FATAL_FAILURE(open_with_cup(store, dir.file("s.db"), &ann, &bob));
    const Store::Tournament t = cup();

    const int64_t end = t.start + 2 * 86400;
    struct Case {
        const char *name;
        int64_t tid, player, score, now;
        Store::PostOutcome outcome;
    };
    const Case cases[] = {
        {"before the start", 5, ann.id, 100, t.start - 1, Store::PostNotStarted},
        {"at the start", 5, ann.id, 100, t.start, Store::PostStored},
        {"lower", 5, ann.id, 90, t.start + 10, Store::PostKept},
        {"equal", 5, ann.id, 100, t.start + 20, Store::PostKept},
        {"higher", 5, ann.id, 150, t.start + 30, Store::PostStored},
        {"another player, same score", 5, bob.id, 150, t.start + 40, Store::PostStored},
        {"last second", 5, bob.id, 160, end - 1, Store::PostStored},
        {"at the end", 5, bob.id, 999, end, Store::PostOver},
        {"unknown tournament", 6, bob.id, 999, t.start, Store::PostNoTournament},
        {"unknown player", 5, 999, 999, t.start, Store::PostFailed},
        {"score past the limit", 5, ann.id, Store::ScoreMax + 1, t.start, Store::PostFailed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.outcome, store.post_result(c.tid, c.player, c.score, "log", 0.5, c.now)) << c.name;

    std::vector<Store::Record> table;
    ASSERT_TRUE(store.table(5, 10, &table));
    ASSERT_EQ(2u, table.size());
    EXPECT_EQ("Bob", table[0].player);
    EXPECT_EQ(160, table[0].score);
    EXPECT_EQ("Ann", table[1].player);
    EXPECT_EQ(150, table[1].score);
    EXPECT_EQ(t.start + 30, table[1].posted);
    ASSERT_TRUE(store.table(5, 1, &table));
    EXPECT_EQ(1u, table.size());

    // Equal scores stand in the order they came, also within one second, and one
    // that reaches a score later stands behind those that had it before.
    struct Order {
        const char *name;
        int64_t tid, bob_at, ann_at;
        int64_t ann_before; // a lower score Ann had, 0 for none
    };
    const Order orders[] = {
        {"seconds apart", 6, 5, 9, 0},
        {"within one second", 7, 5, 5, 0},
        {"within one second, in the local table", Store::LocalId, 5, 5, 0},
        {"Ann's earlier lower score raised within the second", 8, 5, 5, 60},
    };
    for (const Order &o : orders) {
        SCOPED_TRACE(o.name);
        if (o.tid != Store::LocalId) {
            Store::Tournament u = t;
            u.id = o.tid;
            ASSERT_TRUE(store.add_tournament(u, &error));
        }
        if (o.ann_before) {
            EXPECT_EQ(Store::PostStored, store.post_result(o.tid, ann.id, o.ann_before, "", 0, t.start + 1));
        }
        EXPECT_EQ(Store::PostStored, store.post_result(o.tid, bob.id, 70, "", 0, t.start + o.bob_at));
        EXPECT_EQ(Store::PostStored, store.post_result(o.tid, ann.id, 70, "", 0, t.start + o.ann_at));
        ASSERT_TRUE(store.table(o.tid, 10, &table));
        ASSERT_EQ(2u, table.size());
        EXPECT_EQ("Bob", table[0].player);
        EXPECT_EQ("Ann", table[1].player);
    }

    std::vector<Store::Tournament> listed;
    ASSERT_TRUE(store.tournaments(end - 1, 10, &listed));
    EXPECT_EQ(4u, listed.size());
    ASSERT_TRUE(store.tournaments(end, 10, &listed));
    EXPECT_EQ(0u, listed.size());
    EXPECT_FALSE(store.add_tournament(t, &error));
    EXPECT_NE(std::string::npos, error.find("exists"));
}

// The store writes its log into the file once it holds 1,000 pages, as SQLite's own
// automatic checkpoint would (which the store's own replaces): posts that fill five
// times that leave the log no longer than about 1,000 pages.
TEST(Store, TheLogIsWrittenIntoTheFileAsPostsFillIt) {
    TempDir dir("store");
    const std::string path = dir.file("s.db");
    Store store;
    Store::Player ann, bob;
    ASSERT_NO_FATAL_FAILURE(open_with_cup(store, path, &ann, &bob));
    const Store::Tournament t = cup();
    // Each post a new best with a log of four pages and more.
    const std::string log(16384, 'x');
    const int posts = 1600;
    for (int score = 1; score <= posts; ++score)
        ASSERT_EQ(Store::PostStored, store.post_result(5, ann.id, score, log, 0.5, t.start + 10)) << score;
    const long page = 4096, most = 1000 + 50;
    EXPECT_LE(file_size(path + "-wal"), 32 + most * (24 + page)) << "after " << posts << " posts";
}

// Once the files are lost, a post that waited for its turn meanwhile writes nothing:
// its write would go into a log that no longer lies beside the file. Two posts wait
// behind a write held by another connection while the log and its index are removed;
// whichever order they came in, at most the one that had the turn when the loss was
// noticed may have written, so the file holds at most one of the two results.
TEST(Store, APostThatWaitedForItsTurnWhileTheFilesWereLostWritesNothing) {
    TempDir dir("store");
    const std::string path = dir.file("s.db");
    Store store;
    Store::Player players[2];
    ASSERT_NO_FATAL_FAILURE(open_with_cup(store, path, &players[0], &players[1]));
    const Store::Tournament t = cup();
    sqlite3 *outside = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &outside));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(outside, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    std::atomic<int> outcomes[2];
    std::thread posts[2];
    for (size_t i = 0; i < 2; ++i) {
        outcomes[i] = -1;
        posts[i] = std::thread([&, i] {
            outcomes[i] = store.post_result(5, players[i].id, 100 + int64_t(i), "log", 0.5, t.start + 10);
        });
    }
    // Both most likely wait by now, one for the write held, one for its turn; the
    // assertion holds in any case.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(0, unlink((path + "-wal").c_str()));
    ASSERT_EQ(0, unlink((path + "-shm").c_str()));
    store.tend();
    sqlite3_exec(outside, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(outside);
    for (std::thread &p : posts)
        p.join();
    store.close();
    for (int outcome : {outcomes[0].load(), outcomes[1].load()})
        EXPECT_NE(Store::PostStored, outcome) << "a result answered as taken once the files were lost";
    sqlite3 *next = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &next, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(next, "SELECT count(*) FROM results", -1, &s, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(s));
    EXPECT_LE(sqlite3_column_int(s, 0), 1) << "a post that waited for its turn wrote once the files were lost";
    sqlite3_finalize(s);
    sqlite3_close(next);
}

} // namespace
