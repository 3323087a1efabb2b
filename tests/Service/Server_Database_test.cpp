// The service's database file as an administrator meets it: a damaged file, or
// another program's database, is refused by the service and by every command, by
// name and for what it is, and left byte for byte as it was; a file the service
// cannot use, or beside which stands what SQLite would read and that is none of the
// file's, is refused with what is wrong with it; its own files of earlier versions
// are served.
#include "ServiceFixture.h"

#include "EarlierFiles.h"
#include "PlainUser.h"
#include "Store.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace game_client;

namespace {

// The good file with page `page` (1 the first) overwritten by noise.
std::string with_noise(const std::string &good, size_t page, size_t page_size) {
    std::string damaged = good;
    std::mt19937 noise{unsigned(page)};
    for (size_t i = 0; i < page_size; ++i)
        damaged[(page - 1) * page_size + i] = char(noise() & 0xFF);
    return damaged;
}

// The page size of a database file, from its header (bytes 16 and 17, big-endian; 1 stands for 65536).
size_t page_size_of(const std::string &file) {
    if (file.size() < 100)
        return 0;
    size_t size = size_t(static_cast<unsigned char>(file[16])) << 8 | static_cast<unsigned char>(file[17]);
    return size == 1 ? 65536 : size;
}

// Every administration command, each with what it reads on standard input, and
// whether it makes the database where there is none (it adds).
struct AdminCommand {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    bool makes;
};
const AdminCommand AdminCommands[] = {
    {"add-tournament", {"add-tournament", "--id", "30", "--title", "Cup", "--start", "now", "--duration", "3"}, "",
     true},
    {"add-player", {"add-player", "cid", "Cid"}, "cid-secret\n", true},
    {"import-players", {"import-players"}, "dan\tDan\tdan-secret\n", true},
    {"set-password", {"set-password", "ann"}, "ann-changed\n", false},
    {"remove-player", {"remove-player", "bob"}, "", false},
    {"players", {"players"}, "", false},
    {"tournaments", {"tournaments"}, "", false},
    {"table", {"table", "3"}, "", false},
};
// Serve, as one of them: the service started, and stopped once it listens.
const AdminCommand Serve = {"serve", {}, "", true};

std::vector<const AdminCommand *> every_command_and_serve() {
    std::vector<const AdminCommand *> all;
    for (const AdminCommand &c : AdminCommands)
        all.push_back(&c);
    all.push_back(&Serve);
    return all;
}

// Runs the command `c` on the database of `s`: its exit status, and what it said in `out`.
int run_command(ServiceTestServer &s, const AdminCommand &c, std::string *out) {
    if (&c != &Serve)
        return s.admin(c.args, c.input, out);
    const size_t logged = s.log().size();
    const int status = s.start() ? s.stop() : s.exit_status;
    *out = s.log().substr(logged);
    return status;
}

// Whatever page of a good database is overwritten with noise, the service does not
// start on it and no command runs on it: each ends non-zero with the file's name and
// the word "damaged", and the file keeps every byte it had.
TEST_F(ServiceTest, ADamagedDatabaseIsRefusedByNameAndLeftAsItIs) {
    GameClient ann(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    EXPECT_ACCEPTED(ann.post(3, 1200, "x", 0.5f));
    EXPECT_ACCEPTED(ann.post(0, 700));
    ASSERT_EQ(0, server->stop()) << server->log();
    {
        // Everything in the file itself, none of it in a log beside it.
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(server->db().c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    const std::string good = TempDir::read(server->db());
    const size_t page_size = page_size_of(good);
    ASSERT_GT(page_size, 0u);
    ASSERT_EQ(0u, good.size() % page_size);
    ASSERT_GE(good.size() / page_size, 8u) << "the schema's tables and indexes each have a page";

    for (size_t page = 1; page <= good.size() / page_size; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string damaged = with_noise(good, page, page_size);
        server->dir.write("service.db", damaged);
        unlink((server->db() + "-wal").c_str());
        unlink((server->db() + "-shm").c_str());
        for (const AdminCommand &c : AdminCommands) {
            std::string out;
            EXPECT_EQ(1, server->admin(c.args, c.input, &out)) << c.name << ": " << out;
            EXPECT_NE(std::string::npos, out.find(server->db())) << c.name << ": " << out;
            EXPECT_NE(std::string::npos, out.find("damaged")) << c.name << ": " << out;
            EXPECT_TRUE(TempDir::read(server->db()) == damaged) << c.name << " changed the file";
        }
        const size_t logged = server->log().size();
        EXPECT_FALSE(server->start()) << "serve";
        EXPECT_EQ(1, server->exit_status);
        const std::string said = server->log().substr(logged);
        EXPECT_NE(std::string::npos, said.find(server->db() + " is")) << said;
        EXPECT_NE(std::string::npos, said.find("damaged")) << said;
        EXPECT_TRUE(TempDir::read(server->db()) == damaged) << "serve changed the file";
    }
    // The good file still serves.
    server->dir.write("service.db", good);
    ASSERT_TRUE(server->start()) << server->log();
}

// A file the service cannot use is refused, by the service and by a command, with
// what is wrong with it; what is there stays as it was.
TEST(ServiceDatabase, AFileThatCannotBeUsedIsRefusedWithWhatIsWrong) {
    const PlainUser user;
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    struct Case {
        const char *name;
        // Makes the database at `db` in the folder `folder` (the service user's, writable).
        std::function<void(const std::string &folder, const std::string &db, ServiceTestServer &s)> make;
        const char *said;
    };
    auto good = [](ServiceTestServer &s) { ASSERT_TRUE(s.add_player("cid", "Cid", "cid-secret")) << "a good file"; };
    const Case cases[] = {
        {"a text file",
         [](const std::string &, const std::string &, ServiceTestServer &s) {
             s.dir.write("data/service.db", "players: ann, bob\n");
         },
         "is no database of this service"},
        {"a folder in its place",
         [](const std::string &, const std::string &db, ServiceTestServer &) { mkdir(db.c_str(), 0700); },
         "is a folder, not a database file"},
        {"a folder that does not exist",
         [](const std::string &, const std::string &, ServiceTestServer &s) { s.db_file = s.db() + ".d/service.db"; },
         "does not exist"},
        // SQLite makes the journal beside the file at its first write, and keeps it.
        {"a read-only folder, with no journal beside the file yet",
         [&](const std::string &folder, const std::string &db, ServiceTestServer &s) {
             good(s);
             unlink((db + "-journal").c_str());
             chmod(folder.c_str(), 0500);
         },
         "cannot be written by this user"},
        {"a read-only file",
         [&](const std::string &, const std::string &db, ServiceTestServer &s) {
             good(s);
             chmod(db.c_str(), 0400);
         },
         "cannot be read and written by this user"},
        {"a -journal file of another user, or closed to this one",
         [&](const std::string &, const std::string &db, ServiceTestServer &s) {
             good(s);
             unlink((db + "-journal").c_str());
             s.dir.write("data/service.db-journal", "");
             // As root the file stays root's, as an administrator's command would leave
             // it. A plain user cannot give a file away, and closes its own.
             chmod((db + "-journal").c_str(), user.other ? 0600 : 0000);
         },
         "-journal, which SQLite keeps beside the database, cannot be read and written"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string folder = serve_as(user, s);
        c.make(folder, s.db(), s);
        // What is at the database's place: a file's bytes, nothing for a folder.
        auto held = [&s] {
            return std::filesystem::is_regular_file(s.db()) ? TempDir::read(s.db()) : std::string();
        };
        if (std::filesystem::is_regular_file(s.db()))
            user.own(s.db());
        const std::string before = held();
        std::string out;
        EXPECT_EQ(1, s.admin({"add-tournament", "--id", "30", "--title", "Cup", "--start", "now", "--duration", "3"},
                             "", &out));
        EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        EXPECT_NE(std::string::npos, out.find(s.db())) << out;
        EXPECT_FALSE(s.start());
        EXPECT_EQ(1, s.exit_status);
        EXPECT_NE(std::string::npos, s.log().find(c.said)) << s.log();
        EXPECT_EQ(before, held());
        chmod(folder.c_str(), 0700);
    }
}

// A number SQLite keeps in a database's header (application_id, user_version);
// -1 when it cannot be read.
int header_number(const std::string &path, const char *pragma) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    int value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, (std::string("PRAGMA ") + pragma).c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

bool file_present(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Every administration command and serve refuse the file at the service's database:
// each ends with 1 and says `said` with the file's name, and the file keeps every
// byte, what lies beside it as it was (`beside_as_before`).
void expect_refused_as_it_is(ServiceTestServer &s, const std::string &said,
                             const std::function<bool()> &beside_as_before) {
    const std::string before = TempDir::read(s.db());
    for (const AdminCommand &command : AdminCommands) {
        std::string out;
        EXPECT_EQ(1, s.admin(command.args, command.input, &out)) << command.name << ": " << out;
        EXPECT_NE(std::string::npos, out.find(said)) << command.name << ": " << out;
        EXPECT_NE(std::string::npos, out.find(s.db())) << command.name << ": " << out;
        EXPECT_TRUE(TempDir::read(s.db()) == before) << command.name << " changed the file";
        EXPECT_TRUE(beside_as_before()) << command.name;
    }
    EXPECT_FALSE(s.start()) << "serve";
    EXPECT_EQ(1, s.exit_status);
    EXPECT_NE(std::string::npos, s.log().find(said)) << s.log();
    EXPECT_TRUE(TempDir::read(s.db()) == before) << "serve changed the file";
    EXPECT_TRUE(beside_as_before()) << "serve";
}

// Another program's SQLite database named with --db, as by a typo in a path: the
// service does not start on it and no command runs on it. Each says by name that it
// is not this service's database, and the file keeps every byte, with no log of
// SQLite's left beside it, and a log or journal of the program's own as it was.
TEST(ServiceDatabase, AnotherProgramsDatabaseIsRefusedAndLeftAsItIs) {
    std::string notes = "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL);";
    for (int i = 1; i <= 200; ++i)
        notes += "INSERT INTO notes(text) VALUES('note " + std::to_string(i) + "');";
    // What the program left beside its file.
    enum Left {
        Nothing,
        CrashedLog, // it ended before its log went into the file
        CutWrite,   // it ended in the middle of a write that spilled into the file, in rollback-journal mode
    };
    struct Case {
        const char *name;
        std::string made;  // what the other program ran on its new file
        std::string bytes; // or the file's bytes, when there are any
        Left left;
        // Named through a symlink, "l.db" to "real/s.db": SQLite reads the file
        // with a log and an index beside the file the symlink leads to.
        bool linked = false;
    };
    const Case cases[] = {
        {"notes", notes, "", Nothing},
        {"notes in WAL mode", "PRAGMA journal_mode=WAL;" + notes, "", Nothing},
        {"notes in WAL mode, named through a symlink", "PRAGMA journal_mode=WAL;" + notes, "", Nothing, true},
        {"notes in WAL mode, still in the log of a program that crashed", "PRAGMA journal_mode=WAL;" + notes, "",
         CrashedLog},
        {"notes, with a write cut off in its -journal", notes, "", CutWrite},
        {"notes, marked as that program's", "PRAGMA application_id=1920234350;" + notes, "", Nothing},
        {"tables of the same names, with another schema version",
         "PRAGMA user_version=2;"
         "CREATE TABLE players(name TEXT PRIMARY KEY, rating REAL);"
         "CREATE TABLE tournaments(id INTEGER PRIMARY KEY, place TEXT);"
         "CREATE TABLE results(tournament_id INTEGER, name TEXT, points INTEGER);"
         "CREATE TABLE local_results(name TEXT, points INTEGER);"
         "INSERT INTO players VALUES('ann', 1500.0);",
         "", Nothing},
        // SQLite reads a file of one byte as a database of no pages.
        {"a text of one byte", "", "\n", Nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string at = c.linked ? "real/s.db" : "service.db";
        if (c.linked) {
            s.dir.make_dir("real");
            ASSERT_EQ(0, symlink("real/s.db", s.dir.file("l.db").c_str()));
            s.db_file = s.dir.file("l.db");
        }
        if (c.bytes.empty()) {
            const std::string other = s.dir.file("other.db");
            sqlite3 *db = nullptr;
            ASSERT_EQ(SQLITE_OK, sqlite3_open(other.c_str(), &db));
            ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, c.made.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
            if (c.left == CrashedLog)
                s.dir.write(at + "-wal", TempDir::read(other + "-wal"));
            // A cache of one page spills the change into the file before its end: the
            // journal holds what the file held, and SQLite puts it back at the next read.
            if (c.left == CutWrite) {
                ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE notes SET text = "
                                                      "text || printf('%.500c', '-');",
                                                  nullptr, nullptr, nullptr))
                    << sqlite3_errmsg(db);
                s.dir.write(at + "-journal", TempDir::read(other + "-journal"));
            }
            if (c.left == Nothing)
                sqlite3_close(db);
            s.dir.write(at, TempDir::read(other));
            sqlite3_close(db);
        } else {
            s.dir.write(at, c.bytes);
        }
        const std::string file = s.dir.file(at);
        const char *const kept = c.left == CrashedLog ? "-wal" : c.left == CutWrite ? "-journal" : nullptr;
        const std::string beside = kept ? TempDir::read(file + kept) : "";
        ASSERT_EQ(kept != nullptr, !beside.empty());
        if (c.left == CutWrite) {
            ASSERT_NE(TempDir::read(s.dir.file("other.db")), TempDir::read(s.db())) << "the write reached the file";
        }
        // What is beside the file is as it was: no log, or the program's own log or
        // journal. SQLite leaves an index of a log (-shm), which whoever reads the log
        // next makes anew.
        auto beside_as_before = [&] {
            return kept ? file_present(file + kept) && TempDir::read(file + kept) == beside
                        : !file_present(file + "-wal") && !file_present(file + "-shm");
        };
        expect_refused_as_it_is(s, s.db() + " is not a database of this service", beside_as_before);
    }
}

// The service's own files that it cannot serve: one of a newer version, one whose
// schema version no version of it gives, and ones with its mark whose tables are not
// its own. Each is refused for what it is before anything is written into it: its
// journal mode stays, and so does every other byte.
TEST(ServiceDatabase, FilesOfThisServiceItCannotServeAreRefusedForWhatTheyAre) {
    const std::string version = std::to_string(int(Store::SchemaVersion));
    const std::string newer = std::to_string(int(Store::SchemaVersion) + 1);
    const std::string marked = "is damaged (it carries this service's mark and schema version " + version + ", but ";
    struct Case {
        const char *name;
        std::string changed; // what is run on a file the service made
        std::string said;
    };
    const Case cases[] = {
        {"a newer version's, in rollback-journal mode", "PRAGMA journal_mode=DELETE; PRAGMA user_version=" + newer,
         "was made by a newer version of this service (schema version " + newer},
        {"schema version -5, in rollback-journal mode", "PRAGMA journal_mode=DELETE; PRAGMA user_version=-5",
         "is damaged (it carries this service's mark, but schema version -5"},
        {"the mark and the schema version, without tables",
         "PRAGMA journal_mode=DELETE; DROP TABLE local_results; DROP TABLE results; DROP TABLE tournaments; "
         "DROP TABLE players; VACUUM",
         marked + "the table players is missing"},
        {"the mark and the schema version, without results", "DROP TABLE results; PRAGMA wal_checkpoint(TRUNCATE)",
         marked + "the table results is missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_TRUE(s.add_player("cid", "Cid", "cid-secret"));
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(s.db().c_str(), &db));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, c.changed.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
        sqlite3_close(db);
        ASSERT_FALSE(file_present(s.db() + "-wal"));
        expect_refused_as_it_is(s, c.said, [&s] {
            return !file_present(s.db() + "-wal") && !file_present(s.db() + "-shm") &&
                   !file_present(s.db() + "-journal");
        });
    }
}

// What SQLite keeps beside a database file in `mode` (WAL or TRUNCATE) while a write
// of `sql` into a copy of the file at `path` is its last: the copy's journal or
// write-ahead log as it stands before the copy is closed.
std::string left_beside_a_copy(const std::string &path, const std::string &mode, const std::string &sql) {
    const std::string copy = path + ".copy";
    std::string left;
    sqlite3 *db = nullptr;
    std::ifstream from(path, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << from.rdbuf();
    // A cache of one page: a rollback journal is written out (spilled) before the write ends.
    const std::string steps = "PRAGMA journal_mode=" + mode + "; PRAGMA cache_size=1; BEGIN;" + sql;
    if (sqlite3_open(copy.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, steps.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        if (mode == "WAL" && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            left = TempDir::read(copy + "-wal");
        else if (mode != "WAL")
            left = TempDir::read(copy + "-journal");
    }
    sqlite3_close(db);
    for (const char *beside : {"", "-journal", "-wal", "-shm"})
        unlink((copy + beside).c_str());
    return left;
}

// What stands beside the service's file that SQLite would open or read with it, and
// that is none of the file's: a symbolic link at the name of its journal, of a
// write-ahead log or of the log's index, and a write-ahead log (left by a write into
// a copy of the file in WAL mode) beside the file, which keeps a rollback journal,
// and a journal with a write in it of another user than this one and the file's
// owner (root reads and writes it all the same). Serve and every command refuse it
// by name and for what it is, and leave the file, the link and what it leads to, the
// log or the journal, as they were; once it is gone, they take the file. An earlier
// version's file in WAL mode is read with the log its crash left.
TEST(ServiceDatabase, WhatStandsBesideTheFileThatIsNoneOfItsIsRefusedByName) {
    struct Case {
        const char *name;
        const char *beside; // the name beside the file
        const char *leads_to; // where a link there leads; none: what a copy left at that name
        std::string said;
        const char *log_says;
        uid_t owner = 0; // of what stands there, when not this user
    };
    const Case cases[] = {
        {"a symbolic link at the journal's name", "-journal", "older-journal",
         "-journal is a symbolic link to older-journal, at the name of the journal SQLite keeps beside ",
         "what the link leads to is left as it is"},
        {"a symbolic link at a write-ahead log's name", "-wal", "older-wal",
         "-wal is a symbolic link to older-wal, at the name of a write-ahead log SQLite keeps beside ",
         "what the link leads to is left as it is"},
        {"a symbolic link to no file at the log's index's name", "-shm", "nothere",
         "-shm is a symbolic link to nothere, at the name of the index of a write-ahead log SQLite keeps beside ",
         "what the link leads to is left as it is"},
        {"the write-ahead log of a copy in WAL mode", "-wal", nullptr, "-wal (a file of ",
         "whose header says it keeps a rollback journal"},
        {"a journal of another user with a write in it", "-journal", nullptr, "-journal (a file of ",
         "is user 65534's, at the name of the journal SQLite keeps beside ", 65534},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && geteuid() != 0) {
            std::cout << "skipped, " << c.name << ": not running as root, no file of another user can be made\n";
            continue;
        }
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        const std::string cid = "INSERT INTO players VALUES(9, 'cid', 'Cid', 'unused', 0);";
        const std::string older_journal = left_beside_a_copy(s.db(), "TRUNCATE", cid);
        const std::string older_wal = left_beside_a_copy(s.db(), "WAL", cid);
        ASSERT_FALSE(older_journal.empty());
        ASSERT_FALSE(older_wal.empty());
        s.dir.write("older-journal", older_journal);
        s.dir.write("older-wal", older_wal);
        // In the place of what is there (the empty journal the last command left).
        const std::string name = s.db() + c.beside;
        unlink(name.c_str());
        if (c.leads_to) {
            ASSERT_EQ(0, symlink(c.leads_to, name.c_str()));
        } else {
            s.dir.write(std::string("service.db") + c.beside,
                        std::string(c.beside) == "-journal" ? older_journal : older_wal);
            if (c.owner != 0) {
                ASSERT_EQ(0, lchown(name.c_str(), c.owner, c.owner));
            }
        }
        const std::string held = TempDir::read(name);
        expect_refused_as_it_is(s, s.db() + c.said, [&] {
            std::error_code failed;
            const bool link = std::filesystem::is_symlink(name, failed);
            return link == (c.leads_to != nullptr) &&
                   (!link || std::filesystem::read_symlink(name, failed) == c.leads_to) &&
                   TempDir::read(name) == held && TempDir::read(s.dir.file("older-journal")) == older_journal &&
                   TempDir::read(s.dir.file("older-wal")) == older_wal;
        });
        EXPECT_NE(std::string::npos, s.log().find(c.log_says)) << s.log();
        // Once it is gone, the file is served as it was, Cid not in it.
        EXPECT_EQ(0, unlink(name.c_str()));
        EXPECT_TRUE(s.start()) << s.log();
        EXPECT_EQ(0, s.stop()) << s.log();
        std::string out;
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Ann")) << out;
        EXPECT_EQ(std::string::npos, out.find("Cid")) << out;
    }
    // An earlier version's file in WAL mode: the log its crash left holds Cid, and is read.
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    std::string error;
    ASSERT_TRUE(earlier_files::make(s.db(), 2, "INSERT INTO players VALUES(1, 'ann', 'Ann', 'unused', 0);", &error))
        << error;
    const std::string log =
        left_beside_a_copy(s.db(), "WAL", "INSERT INTO players VALUES(9, 'cid', 'Cid', 'unused', 0);");
    ASSERT_FALSE(log.empty());
    s.dir.write("service.db-wal", log);
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, s.stop()) << s.log();
    std::string out;
    EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("Cid")) << out;
    EXPECT_FALSE(file_present(s.db() + "-wal"));
}

// The service's own files of earlier versions, which carry no mark, and an empty
// file are served: the service opens them first, another player is added while it
// runs, and that player is shown the results the file held. From then on they are
// marked as the service's, as the files it makes are.
TEST(ServiceDatabase, FilesOfEarlierVersionsAndEmptyFilesAreServed) {
    const std::string data = "INSERT INTO players VALUES(1, 'ann', 'Ann', 'unused', 0);"
                             "INSERT INTO tournaments VALUES(3, 'Spring Cup', '', strftime('%s', 'now') - 86400, 7);"
                             "INSERT INTO results VALUES(3, 1, 1200, 'x', 0.5, strftime('%s', 'now') - 3600);";
    struct Case {
        const char *name;
        int version; // 0: an empty file
        std::string data;
    };
    const Case cases[] = {
        {"schema 1", 1, data},
        {"schema 2", 2, data + "INSERT INTO local_results VALUES(1, 800, 'y', 1.5, strftime('%s', 'now') - 60);"},
        {"an empty file", 0, ""},
    };
    ServiceTestServer fresh;
    ASSERT_TRUE(fresh.add_player("cid", "Cid", "cid-secret"));
    const int mark = header_number(fresh.db(), "application_id");
    EXPECT_NE(0, mark);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        std::string error;
        if (c.version) {
            ASSERT_TRUE(earlier_files::make(s.db(), c.version, c.data, &error)) << error;
        } else {
            s.dir.write("service.db", "");
        }
        ASSERT_TRUE(s.start()) << s.log();
        ASSERT_TRUE(s.add_player("bob", "Bob", "bob-secret"));
        GameClient bob(s.port);
        ASSERT_TRUE(bob.logon("bob", "bob-secret").accepted());
        Reply all = bob.list();
        ASSERT_TRUE(all.accepted()) << all.problem;
        if (c.version) {
            ASSERT_EQ(1u, all.tournaments.size());
            EXPECT_EQ("Spring Cup", all.tournaments[0].title);
            ASSERT_EQ(1u, all.tournaments[0].records.size());
            EXPECT_EQ("Ann", all.tournaments[0].records[0].player);
            EXPECT_EQ(1200.0f, all.tournaments[0].records[0].score);
        } else {
            EXPECT_TRUE(all.tournaments.empty());
        }
        Reply local = bob.list(0);
        ASSERT_TRUE(local.accepted()) << local.problem;
        ASSERT_EQ(1u, local.tournaments.size());
        EXPECT_EQ(c.version == 2 ? 1u : 0u, local.tournaments[0].records.size());
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_EQ(mark, header_number(s.db(), "application_id"));
        EXPECT_EQ(int(Store::SchemaVersion), header_number(s.db(), "user_version"));
        std::string out;
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Bob")) << out;
    }
}

// Every command, and serve, where there is no database yet: no file, an empty file,
// a symbolic link to a file that does not exist (in a folder that does, or in one
// that does not exist either). One that adds makes the database there, through the
// link where it leads; one that only looks, or changes a player who must exist, ends
// with 1, says what is there, and leaves the folder as it was: no database, no -wal,
// no -shm, an empty file empty. Where the link leads into no folder, none makes
// anything either.
TEST(ServiceDatabase, OnlyCommandsThatAddMakeADatabase) {
    struct Place {
        const char *name;
        // Makes what is at "service.db" in the folder.
        std::function<void(const std::string &folder)> make;
        // What every command says where it makes none, of the database's path.
        std::function<std::string(const std::string &db)> said;
        // Where a command that adds makes the database, in the folder; nullptr: nowhere.
        const char *made;
    };
    const Place places[] = {
        {"nothing", [](const std::string &) {}, [](const std::string &db) { return "there is no database at " + db; },
         "service.db"},
        {"an empty file", [](const std::string &folder) { std::ofstream(folder + "/service.db"); },
         [](const std::string &db) { return "there is no database at " + db + " yet, only an empty file"; },
         "service.db"},
        {"a symbolic link to a file that does not exist",
         [](const std::string &folder) { ASSERT_EQ(0, symlink("nothere.db", (folder + "/service.db").c_str())); },
         [](const std::string &db) { return db + " is a symbolic link to nothere.db, which does not exist"; },
         "nothere.db"},
        {"a symbolic link into a folder that does not exist",
         [](const std::string &folder) {
             ASSERT_EQ(0, symlink("gone/nothere.db", (folder + "/service.db").c_str()));
         },
         [](const std::string &db) {
             return db + " is a symbolic link to gone/nothere.db, which does not exist, nor does the folder " +
                    db.substr(0, db.rfind('/')) + "/gone";
         },
         nullptr},
    };
    // What is in the folder: each name with its size, a link with where it leads.
    auto listing = [](const std::string &folder) {
        std::map<std::string, std::string> held;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            std::error_code failed;
            held[entry.path().filename().string()] =
                entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path(), failed).string()
                                   : std::to_string(entry.is_regular_file() ? entry.file_size() : 0);
        }
        return held;
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        for (const AdminCommand *c : every_command_and_serve()) {
            SCOPED_TRACE(c->name);
            ServiceTestServer s;
            ASSERT_TRUE(s.dir.ok());
            const std::string folder = s.dir.make_dir("data");
            s.db_file = folder + "/service.db";
            place.make(folder);
            const auto before = listing(folder);
            std::string out;
            const int status = run_command(s, *c, &out);
            if (c->makes && place.made) {
                EXPECT_EQ(0, status) << out;
                const std::string made = folder + "/" + place.made;
                EXPECT_EQ("SQLite format 3", TempDir::read(made).substr(0, 15)) << made;
                EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
                continue;
            }
            EXPECT_EQ(1, status) << out;
            EXPECT_NE(std::string::npos, out.find(place.said(s.db()))) << out;
            EXPECT_EQ(before, listing(folder)) << out;
        }
    }
}

// On a fresh account, whose home has no .local/share yet, the service's first
// command makes the folders of its database, each closed to others, whether it adds
// a player or serves; the player then logs on. A command that only looks makes none.
TEST(ServiceDatabase, TheFirstCommandOnAFreshAccountMakesTheFoldersOfItsDatabase) {
    const bool serve_first[] = {false, true};
    for (bool serving : serve_first) {
        SCOPED_TRACE(serving ? "serve first" : "add-player first");
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string home = s.dir.make_dir("home");
        s.environment = {"HOME=" + home, "XDG_DATA_HOME"};
        s.names_db = false;
        s.db_file = home + "/.local/share/vantas-service/service.db";
        std::string out;
        EXPECT_EQ(1, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find(s.db())) << out;
        EXPECT_FALSE(file_present(home + "/.local")) << "made by a command that only looks";
        if (serving) {
            ASSERT_TRUE(s.start()) << s.log();
            ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        } else {
            ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
            ASSERT_TRUE(s.start()) << s.log();
        }
        GameClient ann(s.port);
        EXPECT_ACCEPTED(ann.logon("ann", "ann-secret"));
        EXPECT_EQ(0, s.stop()) << s.log();
        for (const char *made : {"/.local", "/.local/share", "/.local/share/vantas-service"}) {
            struct stat st;
            ASSERT_EQ(0, stat((home + made).c_str(), &st)) << made;
            EXPECT_EQ(0700u, st.st_mode & 07777u) << made;
        }
    }
}

// The default database where the environment names no absolute folder for it: no
// HOME, an empty or a relative one, and a relative XDG_DATA_HOME, which the XDG rules
// say to ignore. Run from a folder of the test's own, every command and serve ends
// with 1 and asks for --db where nothing else names a database, and nothing is made
// in that folder; beside an absolute HOME, a relative XDG_DATA_HOME leaves the
// database in HOME, where the service serves it.
TEST(ServiceDatabase, TheDefaultDatabaseIsNeverBelowTheCurrentFolder) {
    struct Case {
        const char *name;
        const char *xdg_data_home; // nullptr: not set
        const char *home;          // nullptr: not set; "/": the test's own home folder
        const char *said;          // what every command says; nullptr: the database is in that home
    };
    const Case cases[] = {
        {"no HOME", nullptr, nullptr, "HOME is not set"},
        {"an empty HOME", nullptr, "", "HOME is empty"},
        {"a relative HOME", nullptr, "home", "HOME is \"home\", not an absolute path"},
        {"a relative XDG_DATA_HOME, no HOME", "data", nullptr,
         "XDG_DATA_HOME is \"data\", not an absolute path, and is ignored, and HOME is not set"},
        {"a relative XDG_DATA_HOME", "data", "/", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string home = s.dir.make_dir("home");
        s.names_db = false;
        s.environment = {c.xdg_data_home ? std::string("XDG_DATA_HOME=") + c.xdg_data_home : "XDG_DATA_HOME",
                         !c.home ? std::string("HOME") : std::string("HOME=") + (*c.home == '/' ? home : c.home)};
        s.db_file = home + "/.local/share/vantas-service/service.db";
        const TempDir here("here");
        ASSERT_TRUE(here.ok());
        {
            const CurrentDir in(here.path);
            ASSERT_TRUE(in.ok());
            if (!c.said) {
                ASSERT_TRUE(s.add_player("cid", "Cid", "cid-secret"));
                ASSERT_TRUE(s.start()) << s.log();
                GameClient cid(s.port);
                EXPECT_ACCEPTED(cid.logon("cid", "cid-secret"));
                EXPECT_EQ(0, s.stop()) << s.log();
            } else {
                for (const AdminCommand *command : every_command_and_serve()) {
                    SCOPED_TRACE(command->name);
                    std::string out;
                    EXPECT_EQ(1, run_command(s, *command, &out)) << out;
                    EXPECT_NE(std::string::npos, out.find("there is no default database: " + std::string(c.said)))
                        << out;
                    EXPECT_NE(std::string::npos, out.find("Name the database with --db FILE")) << out;
                }
            }
        }
        for (const auto &made : std::filesystem::directory_iterator(here.path))
            ADD_FAILURE() << made.path() << " was made";
        EXPECT_EQ(c.said == nullptr, file_present(s.db()));
    }
}

} // namespace
