// The storage file: its schema and versions, the rules of a result post, and the
// looks at the file at the close and at a commit, at moments the test chooses.
#include "Store.h"

#include "EarlierFiles.h"
#include "HookedVfs.h"
#include "ProcessState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <cstring>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
    store.close();
    EXPECT_EQ(int(Store::SchemaVersion), user_version(path));
}

// A file of the second schema in WAL mode, as a crash of that version left it: its
// last results in the -wal alone, and a -shm of no use beside it. The store reads
// them, writes the log into the file and keeps no -wal or -shm; once closed, the file
// alone holds every result, in a rollback journal's mode.
TEST(Store, AnEarlierVersionsFileWithTheLogOfACrashOpensWithItsResults) {
    TempDir dir("store");
    const std::string path = dir.file("s.db");
    std::string error;
    ASSERT_TRUE(earlier_files::make(path, 2,
                                    "INSERT INTO players VALUES(1, 'ann', 'Ann', 'hash', 0);"
                                    "INSERT INTO tournaments VALUES(3, 'Spring Cup', '', 1000, 7);",
                                    &error))
        << error;
    // The results written by a connection that never closed: copies of the file and
    // its log taken while it was open, put back once it has gone.
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0;"
                                          "INSERT INTO results VALUES(3, 1, 700, 'x', 0.5, 2000);"
                                          "INSERT INTO local_results VALUES(1, 300, 'y', 1.5, 2000);",
                                      nullptr, nullptr, nullptr));
    const std::string file = TempDir::read(path), log = TempDir::read(path + "-wal");
    sqlite3_close(db);
    ASSERT_FALSE(log.empty());
    dir.write("s.db", file);
    dir.write("s.db-wal", log);
    dir.write("s.db-shm", std::string(32768, 'x'));
    {
        Store store;
        ASSERT_TRUE(store.open(path, &error)) << error;
        for (const char *beside : {"-wal", "-shm"})
            EXPECT_NE(0, access((path + beside).c_str(), F_OK)) << beside << " left while the store holds the file";
        std::vector<Store::Record> table;
        ASSERT_TRUE(store.table(3, 10, &table));
        ASSERT_EQ(1u, table.size());
        EXPECT_EQ(700, table[0].score);
    }
    // Read by another program with nothing beside the file.
    EXPECT_NE(0, access((path + "-wal").c_str(), F_OK));
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT (SELECT score FROM results), (SELECT score FROM"
                                                " local_results), (SELECT user_version FROM pragma_user_version),"
                                                " (SELECT journal_mode FROM pragma_journal_mode)",
                                            -1, &s, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(s));
    EXPECT_EQ(700, sqlite3_column_int(s, 0));
    EXPECT_EQ(300, sqlite3_column_int(s, 1));
    EXPECT_EQ(int(Store::SchemaVersion), sqlite3_column_int(s, 2));
    EXPECT_STRNE("wal", reinterpret_cast<const char *>(sqlite3_column_text(s, 3)));
    sqlite3_finalize(s);
    sqlite3_close(db);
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

// A file a store holds, in another process or in this one, is refused to a second
// store at once (no wait for the lock is asked), as in use by the process that holds
// it, and the file is left as it was; once the first store has let go, it opens.
TEST(Store, ASecondOpenOfAHeldFileIsRefusedAtOnceAsLocked) {
    TempDir dir("store");
    const std::string path = dir.file("s.db");
    {
        Store first;
        Store::Player ann, bob;
        ASSERT_NO_FATAL_FAILURE(open_with_cup(first, path, &ann, &bob));
    }
    int ready[2], hold[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(hold));
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        close(hold[1]);
        Store held;
        std::string error;
        const char said = held.open(path, &error) ? 'y' : 'n';
        char c;
        if (write(ready[1], &said, 1) == 1 && read(hold[0], &c, 1) >= 0) {
        }
        held.close();
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char said = 0;
    ASSERT_EQ(1, read(ready[0], &said, 1));
    close(ready[0]);
    ASSERT_EQ('y', said);
    const std::string before = TempDir::read(path);
    struct Case {
        const char *name;
        bool here; // a second store of this process holds it too
    };
    Store here;
    for (const Case &c : {Case{"held by another process", false}, Case{"held in this process as well", true}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        if (c.here) {
            // The child let go, and this process holds it now.
            close(hold[1]);
            int status = 0;
            ASSERT_EQ(holder, waitpid(holder, &status, 0));
            ASSERT_TRUE(here.open(path, &error)) << error;
        }
        Store second;
        second.set_lock_wait(0);
        EXPECT_FALSE(second.open(path, &error));
        EXPECT_TRUE(second.open_failed_locked()) << error;
        const pid_t by = c.here ? getpid() : holder;
        EXPECT_NE(std::string::npos, error.find(path + " is in use by " +
                                                (c.here ? std::string("this process") : "process " + std::to_string(by))))
            << error;
        EXPECT_NE(std::string::npos, error.find("database is locked")) << error;
        if (!c.here) {
            EXPECT_TRUE(TempDir::read(path) == before) << "written into";
        }
    }
    std::vector<Store::Player> players = here.players();
    EXPECT_EQ(2u, players.size());
}

// open_with_cup(), and a result of Ann's, 700, taken.
void open_with_a_result(Store &store, const std::string &path, Store::Player *ann) {
    Store::Player bob;
    ASSERT_NO_FATAL_FAILURE(open_with_cup(store, path, ann, &bob));
    ASSERT_EQ(Store::PostStored, store.post_result(5, ann->id, 700, "log", 0.5, cup().start + 10));
}

// The names of the files in `folder` that begin with `start`.
std::vector<std::string> files_beginning(const std::string &folder, const std::string &start) {
    std::vector<std::string> out;
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(folder, failed))
        if (entry.path().filename().string().rfind(start, 0) == 0)
            out.push_back(entry.path().string());
    return out;
}

// What the sweep meets while a store holds its file is met at its close all the same
// (a command run without a service closes its store with no sweep before): the file
// removed (what it took is copied beside the path before it goes), a log put beside
// it (set aside), its journal written into in place between two writes (emptied).
// The next open finds every result, and nothing beside the file that it would read.
TEST(Store, TheCloseLooksAtTheFileAsTheSweepDoes) {
    struct Case {
        const char *name;
        std::function<void(TempDir &dir, const std::string &path)> change;
        bool copied;           // the results are in a copy beside the path once the store closed
        const char *set_aside; // the start of the name of what was set aside, if anything
    };
    const Case cases[] = {
        {"the file removed", [](TempDir &, const std::string &path) { unlink(path.c_str()); }, true, nullptr},
        {"a write-ahead log put beside it",
         [](TempDir &dir, const std::string &) { dir.write("s.db-wal", std::string(4152, 'w')); }, false,
         "s.db-wal.foreign-"},
        {"its journal written into in place",
         [](TempDir &, const std::string &path) {
             std::fstream journal(path + "-journal", std::ios::in | std::ios::out | std::ios::binary);
             journal << std::string(4096, 'j');
         },
         false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("store");
        const std::string path = dir.file("s.db");
        {
            Store store;
            Store::Player ann;
            ASSERT_NO_FATAL_FAILURE(open_with_a_result(store, path, &ann));
            c.change(dir, path);
        }
        const std::vector<std::string> kept =
            c.copied ? files_beginning(dir.path, "s.db.served-") : std::vector<std::string>{path};
        ASSERT_EQ(1u, kept.size());
        EXPECT_NE(0, access((path + "-wal").c_str(), F_OK));
        if (c.set_aside) {
            EXPECT_EQ(1u, files_beginning(dir.path, c.set_aside).size());
        }
        struct stat st;
        EXPECT_TRUE(stat((path + "-journal").c_str(), &st) != 0 || st.st_size == 0) << "a journal left to play back";
        Store next;
        std::string error;
        ASSERT_TRUE(next.open(kept[0], &error)) << error;
        std::vector<Store::Record> table;
        ASSERT_TRUE(next.table(5, 10, &table));
        ASSERT_EQ(1u, table.size());
        EXPECT_EQ(700, table[0].score);
    }
}


// The file cut in place by another program while a post's write is under way, after
// the look before that write: the commit looks again before it writes into the file,
// so the post is not taken (and not answered as taken) and the store loses the file.
TEST(Store, AFileCutWhileAWriteIsUnderWayIsSeenBeforeItsCommitWrites) {
    hooked_vfs::install();
    TempDir dir("store");
    const std::string path = dir.file("s.db");
    Store store;
    Store::Player ann;
    ASSERT_NO_FATAL_FAILURE(open_with_a_result(store, path, &ann));
    bool cut = false;
    hooked_vfs::at_database_call = [&] { cut = ::truncate(path.c_str(), 4096) == 0; };
    EXPECT_EQ(Store::PostFailed, store.post_result(5, ann.id, 800, "log", 0.5, cup().start + 20));
    EXPECT_TRUE(cut);
    EXPECT_TRUE(store.lost());
}

// The bytes the process's heap holds, those of its large blocks (mapped apart) too.
size_t heap_in_use() {
    const struct mallinfo2 now = mallinfo2();
    return now.uordblks + now.hblkhd;
}

// What a store holds does not grow with the results it takes: 5,000 new bests of one
// player leave the heap as 1,000 did, give or take what SQLite's cache of a few pages
// may take.
TEST(Store, TheHeapDoesNotGrowWithThePostsTaken) {
    TempDir dir("store");
    const std::string path = dir.file("s.db");
    Store store;
    Store::Player ann, bob;
    ASSERT_NO_FATAL_FAILURE(open_with_cup(store, path, &ann, &bob));
    const Store::Tournament t = cup();
    int64_t score = 0;
    auto post = [&](int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(Store::PostStored, store.post_result(5, ann.id, ++score, "log", 0.5, t.start + 10)) << score;
    };
    ASSERT_NO_FATAL_FAILURE(post(1000));
    const size_t before = heap_in_use();
    ASSERT_NO_FATAL_FAILURE(post(4000));
    const size_t after = heap_in_use();
    EXPECT_LT(after, before + 32 * 1024) << "the heap grew by " << long(after) - long(before)
                                         << " bytes over 4,000 posts";
}

// A write-ahead log (of a copy of the file in WAL mode, with Ann's result changed) put
// beside a file that keeps a rollback journal in the moment between the open's look
// beside the file and SQLite's first read, which reads a log it finds then whatever
// the file's header says: the open refuses the file, nothing of the log goes into it,
// and the log is left as it was.
TEST(Store, ALogPutBesideTheFileWhileItIsOpenedIsRefused) {
    hooked_vfs::install();
    TempDir dir("store");
    const std::string path = dir.file("s.db");
    {
        Store store;
        Store::Player ann;
        ASSERT_NO_FATAL_FAILURE(open_with_a_result(store, path, &ann));
    }
    dir.write("copy.db", TempDir::read(path));
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir.file("copy.db").c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA journal_mode=WAL; UPDATE results SET score = 1", nullptr, nullptr,
                                      nullptr));
    const std::string log = TempDir::read(dir.file("copy.db-wal"));
    sqlite3_close(db);
    ASSERT_FALSE(log.empty());
    const std::string before = TempDir::read(path);
    hooked_vfs::at_access = [&](const std::string &name) {
        if (name == path + "-wal" && access(name.c_str(), F_OK) != 0)
            dir.write("s.db-wal", log);
    };
    Store store;
    std::string error;
    EXPECT_FALSE(store.open(path, &error));
    EXPECT_NE(std::string::npos, error.find(path + "-wal, a write-ahead log, was put beside " + path)) << error;
    hooked_vfs::at_access = nullptr;
    EXPECT_TRUE(TempDir::read(path) == before) << "written into";
    EXPECT_TRUE(TempDir::read(path + "-wal") == log);
}

} // namespace

namespace {

// What SQLite's journal holds while a write into a copy of the closed file at `path`
// is under way (a cache of one page spills it): the copy's pages as they were, which,
// played back into the file, would take its results back to the copy's.
std::string journal_of_a_write_into_a_copy(const TempDir &dir, const std::string &name) {
    const std::string copy = dir.write(name + ".copy", TempDir::read(dir.file(name)));
    std::string held;
    sqlite3 *db = nullptr;
    if (sqlite3_open(copy.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE results SET score = 1; UPDATE players SET pass_hash = 'x'",
                     nullptr, nullptr, nullptr) == SQLITE_OK)
        held = TempDir::read(copy + "-journal");
    sqlite3_close(db);
    for (const char *beside : {"", "-journal"})
        unlink((copy + beside).c_str());
    return held;
}

} // namespace

// A file put at the journal's name in the moment between the open's look beside the
// file and SQLite's first use of the journal (the first read asks whether one is there,
// then opens it to see whether it holds a write): another user's journal with a write
// in it, another user's empty file (which SQLite would keep the file's journal in,
// where that user may write into it), or a journal with a second name. The open refuses
// the file, saying why, and nothing of the journal goes into it; the journal is left as
// it was.
TEST(Store, AJournalPutAtItsNameWhileTheFileIsOpenedIsRefused) {
    struct Case {
        const char *name;
        bool write_in_it;
        uid_t owner; // 0: this user's
        bool second_name;
        const char *said;
    };
    const Case cases[] = {
        {"another user's journal with a write in it", true, 65534, false,
         "is user 65534's, at the name of the journal SQLite keeps beside "},
        {"another user's empty file", false, 65534, false, "keep the file's journal in it, which that user may write"},
        {"a journal with a second name", true, 0, true, "has 2 names (hard links), at the name of the journal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && geteuid() != 0) {
            std::cout << "skipped, " << c.name << ": not running as root, no file of another user can be made\n";
            continue;
        }
        hooked_vfs::install();
        TempDir dir("store");
        const std::string path = dir.file("s.db"), journal = path + "-journal";
        std::string planted;
        {
            Store store;
            Store::Player ann;
            ASSERT_NO_FATAL_FAILURE(open_with_a_result(store, path, &ann));
            store.close();
            planted = c.write_in_it ? journal_of_a_write_into_a_copy(dir, "s.db") : std::string();
            ASSERT_TRUE(!c.write_in_it || !planted.empty());
            std::string error;
            ASSERT_TRUE(store.open(path, &error)) << error;
            ASSERT_EQ(Store::PostStored, store.post_result(5, ann.id, 800, "log", 0.5, cup().start + 20));
        }
        unlink(journal.c_str());
        const std::string before = TempDir::read(path);
        hooked_vfs::at_access = [&](const std::string &name) {
            if (name != journal || access(name.c_str(), F_OK) == 0)
                return;
            const std::string made = c.second_name ? dir.file("held-journal") : journal;
            dir.write(made.substr(made.rfind('/') + 1), planted);
            if (c.second_name) {
                EXPECT_EQ(0, link(made.c_str(), journal.c_str()));
            }
            if (c.owner != 0) {
                EXPECT_EQ(0, lchown(journal.c_str(), c.owner, c.owner));
            }
        };
        Store store;
        std::string error;
        EXPECT_FALSE(store.open(path, &error));
        hooked_vfs::at_access = nullptr;
        EXPECT_NE(std::string::npos, error.find(journal + " (")) << error;
        EXPECT_NE(std::string::npos, error.find(c.said)) << error;
        EXPECT_NE(std::string::npos, error.find("Nothing of it was read into " + path)) << error;
        EXPECT_TRUE(TempDir::read(path) == before) << "written into";
        EXPECT_TRUE(TempDir::read(journal) == planted) << "the journal changed";
        struct stat st;
        ASSERT_EQ(0, lstat(journal.c_str(), &st));
        EXPECT_EQ(c.owner != 0 ? c.owner : geteuid(), st.st_uid);
    }
}
