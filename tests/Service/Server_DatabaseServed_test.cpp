// The service's database while the service serves it and players post: the file
// removed or another one put in its place, the file read-only for a moment, its
// disk full and room made again. What the service answered as taken is in the file
// it opened; what it could not keep it answers 503, and it says so in few lines.
#include "ServiceFixture.h"

#include "PlainUser.h"
#include "PostingPlayers.h"
#include "SmallDisk.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace game_client;

namespace {

// The first line of the log that holds `text`; empty when none does.
std::string log_line_with(const std::string &log, const std::string &text) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            return line;
    return std::string();
}

bool at_path(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

size_t log_lines_with(const std::string &log, const std::string &text) {
    std::istringstream lines(log);
    size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

// Connections to the service that send nothing, and when the service closed each.
class SilentConnections {
public:
    using Clock = std::chrono::steady_clock;
    explicit SilentConnections(unsigned short port) : _port(port) {}
    ~SilentConnections() {
        for (const Silent &c : _all)
            if (c.fd >= 0)
                close(c.fd);
    }
    SilentConnections(const SilentConnections &) = delete;
    SilentConnections &operator=(const SilentConnections &) = delete;

    bool open_one() {
        Silent c;
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(_port);
        if (c.fd >= 0 && connect(c.fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0) {
            close(c.fd);
            c.fd = -1;
        }
        c.opened = Clock::now();
        _all.push_back(c);
        return c.fd >= 0;
    }
    // Watches them until `until`, noting when each is closed.
    void watch_until(Clock::time_point until) {
        for (;;) {
            std::vector<pollfd> open;
            for (const Silent &c : _all)
                if (c.fd >= 0 && c.closed < 0.0)
                    open.push_back({c.fd, POLLIN, 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (open.empty() || left < 0 || poll(open.data(), open.size(), int(left)) <= 0)
                return;
            for (const pollfd &p : open)
                for (Silent &c : _all)
                    if (c.fd == p.fd && p.revents) {
                        char byte;
                        const ssize_t n = recv(c.fd, &byte, 1, MSG_DONTWAIT);
                        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                            c.closed = std::chrono::duration<double>(Clock::now() - c.opened).count();
                    }
        }
    }
    // Watches them until the last opened has had `seconds`, and wants each closed by
    // the service within its `seconds`.
    void expect_each_closed_within(double seconds) {
        const Clock::time_point last = _all.empty() ? Clock::now() : _all.back().opened;
        watch_until(last + std::chrono::milliseconds(int(seconds * 1000)));
        for (size_t i = 0; i < _all.size(); ++i)
            EXPECT_TRUE(_all[i].closed >= 0.0 && _all[i].closed < seconds)
                << "silent connection " << i << " closed after " << _all[i].closed << " s (-1: not closed)";
    }

private:
    struct Silent {
        int fd = -1;
        Clock::time_point opened;
        double closed = -1.0;
    };
    unsigned short _port;
    std::vector<Silent> _all;
};

// Stops the process (SIGSTOP) and waits until every thread of it has stopped.
bool stop_process(pid_t pid) {
    if (kill(pid, SIGSTOP) != 0)
        return false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        bool all = true;
        std::error_code failed;
        for (const auto &task : std::filesystem::directory_iterator(tasks, failed)) {
            // The state follows the name in parentheses, which may hold blanks of its own.
            const std::string stat = TempDir::read(task.path().string() + "/stat");
            const size_t end = stat.rfind(") ");
            const char state = end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
            all = all && (state == 'T' || state == 't');
        }
        if (failed || all || std::chrono::steady_clock::now() > until)
            return !failed && all;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What `PRAGMA integrity_check` says of the file at `path`, read with its log.
std::string integrity(const std::string &path) {
    std::string said;
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK)
        said = std::string("cannot check: ") + sqlite3_errmsg(db);
    for (int rc; s && (rc = sqlite3_step(s)) != SQLITE_DONE;) {
        if (rc != SQLITE_ROW) {
            said += std::string(said.empty() ? "" : "; ") + sqlite3_errmsg(db);
            break;
        }
        said += std::string(said.empty() ? "" : "; ") + reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return said;
}

// The exit status of the sqlite3 tool run on `path` to read it without waiting for a
// lock (not 0 when the file is locked); 127 when there is no such tool.
int sqlite3_tool_reads(const std::string &path) {
    const char *const args[] = {"sqlite3", path.c_str(), "SELECT count(*) FROM results;", nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "sqlite3", &quiet, nullptr, const_cast<char *const *>(args), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    if (failed != 0 || waitpid(pid, &status, 0) != pid)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The number `sql` counts in the file at `path`, read with its log; -1 when it cannot.
long count_in(const std::string &path, const char *sql) {
    long n = -1;
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = long(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// The number a line of the log gives of the results answered as taken that are not
// in the file as the next program reads it; -1 when no line gives one.
long said_not_in_file(const std::string &log) {
    const std::string line = log_line_with(log, "not in it as the next program reads it");
    const size_t at = line.find(" results answered as taken") != std::string::npos
                          ? line.find(" results answered as taken")
                          : line.find(" result answered as taken");
    if (line.empty() || at == std::string::npos)
        return -1;
    size_t from = at;
    while (from > 0 && isdigit(static_cast<unsigned char>(line[from - 1])))
        --from;
    return from == at ? -1 : atol(line.c_str() + from);
}

// The database, or a file SQLite keeps beside it, removed, moved or replaced while
// eight players post, the database named by its own path or through a symlink.
// Every post sent after that is answered 503, not one as taken; the service says in
// one line what became of the file, what it does about it and what to do, and writes
// nothing into a file put at its path: what it had taken is in the file it opened,
// wherever a name still leads to that file, unless another program made a log of
// its own beside that file since: then the service writes nothing into it, and says
// how many results taken are not in it. The file is sound afterwards. Another program
// that reads or writes the file holds up no sweep of the connections' deadlines,
// and loses nothing; one that reads on into the service's stop is waited for.
TEST(ServiceDatabaseServed, AFileRemovedOrReplacedWhileServedIsNoticedAndLeftAlone) {
    const int players = 8;
    // For a read or write held outside: the request deadline, and how much later than
    // it a connection that sends nothing may be closed. Far more than closing takes
    // (0.2 s at most with four copies of the sanitizer build's test at once on two
    // cores of a busy machine), and below the 10 s the service waited for that read,
    // sweep after sweep, or that a post waits for the write.
    const int deadline = 2;
    const double within = 5.0;
    // How long a post waits for a write held outside (the service's lock wait).
    const double lock_wait = 10.0;
    // OlderLogPutBack: a copy of the -wal made before the players began renamed over
    // it; LogEmptied: the -wal emptied in place (`: > service.db-wal`).
    enum Change {
        Removed,
        Moved,
        Replaced,
        RenamedOver,
        LogRemoved,
        IndexRemoved,
        LogAndIndexRemoved,
        OlderLogPutBack,
        LogEmptied
    };
    // Another program that has the file open from before the change: it reads (a
    // transaction begun, rows read) or writes (a transaction that changed a row, not
    // yet committed) until connections that send nothing have met their deadline
    // after the change, or reads on until the service's stop has begun.
    enum Outside { NoOne, Reads, Writes, ReadsIntoTheStop };
    // 300 players imported by the command once the change is made: at once, or with
    // the service stopped (SIGSTOP) until the command is done, as when it comes between
    // the change and the moment the service notices it; or, the service stopped so,
    // a row changed by another program (this one, through SQLite) that knows nothing
    // of the service, as an operator's sqlite3 does.
    // Or 3,000 rows written so, into the tournaments (pages the service's log does
    // not hold) or the results (pages it holds), and the other program's log then
    // written into the file and emptied (PRAGMA wal_checkpoint(TRUNCATE)).
    enum Import {
        NoImport,
        AtOnce,
        BeforeItNotices,
        WrittenOutsideBeforeItNotices,
        TournamentsCheckpointedOutside,
        ResultsCheckpointedOutside
    };
    struct Case {
        const char *name;
        Change change;
        // The database named as "l.db", a symlink to "real/s.db", where SQLite keeps
        // the -wal and -shm; else as "service.db".
        bool linked;
        // The file put in the database's place, in the service's folder, for Replaced
        // and RenamedOver.
        const char *put;
        std::function<void(ServiceTestServer &s, const std::string &file)> make;
        // What the line about the file says of it, of what the service does and of what to do.
        std::vector<std::string> words;
        // What the commands make of the file at the path once the service has stopped.
        std::function<void(ServiceTestServer &s)> after;
        Outside outside = NoOne;
        // When the line says what the service waits for: what a later line says became of the results.
        std::vector<std::string> then = {};
        Import import = NoImport;
        // Players who post a result each before the others begin: the file grows
        // by the pages they fill, in the service's log.
        int early = 0;
        // The change made once the players have stopped, and seen by the service's sweep.
        bool idle = false;
        // Players a command imports through the service's log before the change.
        int members = 0;
    };
    // It serves as it was: its players, and the results that were taken.
    const auto serves_all = [](ServiceTestServer &s) {
        std::string out;
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Player 7")) << out;
        EXPECT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Player 7")) << out;
    };
    // It serves as the backup was: its players, no result.
    const auto serves_the_backup = [](ServiceTestServer &s) {
        std::string out;
        EXPECT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
        EXPECT_EQ(std::string::npos, out.find("Player ")) << out;
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Player 7")) << out;
    };
    const std::string moved_on = "went into the file it had opened, which has another name now";
    const std::vector<std::string> kept_in_place = {"still leads to the file the service opened",
                                                    "nothing answered as taken is lost", "answers 503",
                                                    "Restart the service"};
    const std::vector<std::string> waits_for_the_read = {"still leads to the file the service opened",
                                                         "once the other program that has it open has ended its read",
                                                         "stop waits for that", "SIGKILL", "answers 503"};
    const Case cases[] = {
        {"removed, with its -wal and -shm", Removed, false, nullptr, nullptr,
         {" was removed", "no other name leads to", "is gone", "answers 503", "restore the database from a backup"},
         nullptr},
        {"moved away, with its -wal and -shm", Moved, false, nullptr, nullptr,
         {" was moved away", moved_on, "answers 503", "put that file back"}, nullptr},
        {"moved away, with its -wal and -shm, while another program reads it", Moved, false, nullptr, nullptr,
         {" was moved away", "once the other program that has it open has ended its read", "answers 503",
          "put that file back"},
         nullptr, Reads, {moved_on, "nothing answered as taken is lost"}},
        {"a backup put in its place", Replaced, false, "backup.db",
         [](ServiceTestServer &s, const std::string &file) { s.dir.write(file, TempDir::read(s.db())); },
         {"another file was put in the place of", moved_on, "writes nothing into the file now at", "answers 503"},
         serves_the_backup},
        {"a backup renamed over it, no other name left to it", RenamedOver, false, "backup.db",
         [](ServiceTestServer &s, const std::string &file) { s.dir.write(file, TempDir::read(s.db())); },
         {"another file was put in the place of", "no other name leads to the file it had opened", "is gone",
          "writes nothing into the file now at", "empties its own write-ahead log so that that file is not read",
          "answers 503", "which is checked then: the results posted since that file was made are not in it"},
         serves_the_backup},
        {"another program's file put in its place", Replaced, false, "notes.db",
         [](ServiceTestServer &s, const std::string &file) {
             sqlite3 *db = nullptr;
             ASSERT_EQ(SQLITE_OK, sqlite3_open(s.dir.file(file).c_str(), &db));
             ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                               "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
                                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                                               " WHERE i < 500) INSERT INTO notes(text) SELECT 'note ' || i FROM n;",
                                               nullptr, nullptr, nullptr));
             sqlite3_close(db);
         },
         {"another file was put in the place of", "writes nothing into the file now at", "answers 503"},
         [](ServiceTestServer &s) {
             std::string out;
             EXPECT_EQ(1, s.admin({"players"}, "", &out)) << out;
             EXPECT_NE(std::string::npos, out.find("is not a database of this service")) << out;
             EXPECT_TRUE(TempDir::read(s.db()) == TempDir::read(s.dir.file("notes.db")));
         }},
        {"its -wal removed", LogRemoved, false, nullptr, nullptr, kept_in_place, serves_all},
        {"its -wal removed, named through a symlink", LogRemoved, true, nullptr, nullptr, kept_in_place, serves_all},
        {"its -shm removed, named through a symlink", IndexRemoved, true, nullptr, nullptr, kept_in_place,
         serves_all},
        {"its -wal removed while another program reads it, into the service's stop", LogRemoved, false, nullptr,
         nullptr, waits_for_the_read, serves_all, ReadsIntoTheStop, {"nothing answered as taken is lost"}},
        {"its -wal removed while another program holds a write that posts wait for", LogRemoved, false, nullptr,
         nullptr, {"still leads to the file the service opened", "answers 503"}, serves_all, Writes},
        {"its -wal and -shm removed, 300 players imported at once", LogAndIndexRemoved, false, nullptr, nullptr,
         {"still leads to the file the service opened", "answers 503", "Restart the service"}, nullptr, NoOne, {},
         AtOnce, 200},
        // The command finds the service's log taken away, and writes nothing.
        {"its -wal and -shm removed, 300 players imported before the service notices", LogAndIndexRemoved, false,
         nullptr, nullptr, kept_in_place, serves_all, NoOne, {}, BeforeItNotices, 200},
        {"its -wal and -shm removed, written by another program before the service notices", LogAndIndexRemoved,
         false, nullptr, nullptr,
         {"another file was put in the place of", "still leads to the file the service opened",
          "a write-ahead log that is not the service's, holding writes", "writes nothing into that file",
          "answers 503", "Restart the service"},
         [](ServiceTestServer &s) {
             // The other program's write is in the file, read with its own log.
             std::string out;
             EXPECT_EQ(0, s.admin({"tournaments"}, "", &out)) << out;
             EXPECT_NE(std::string::npos, out.find("Cup written outside")) << out;
         },
         NoOne, {}, WrittenOutsideBeforeItNotices, 200, false, 100},
        // The other program's log left empty: what it wrote is in the file, which the
        // service's log, made against the file before, would damage or undo.
        {"its -wal and -shm removed, 3,000 tournaments written and checkpointed by another program", LogAndIndexRemoved,
         false, nullptr, nullptr,
         {"another program wrote into", "size or modification time changed", "writes nothing into that file",
          "whether the players and tournaments that commands wrote through its log are in it cannot be told",
          "they are kept in", "answers 503", "Restart the service"},
         [](ServiceTestServer &s) {
             EXPECT_EQ(3000, count_in(s.db(), "SELECT count(*) FROM tournaments WHERE id >= 100"));
             std::string out;
             EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
         },
         NoOne, {}, TournamentsCheckpointedOutside, 200},
        {"its -wal and -shm removed, 3,000 results written and checkpointed by another program", LogAndIndexRemoved,
         false, nullptr, nullptr,
         {"another program wrote into", "writes nothing into that file", "answers 503", "Restart the service"},
         [](ServiceTestServer &s) {
             EXPECT_EQ(3000, count_in(s.db(), "SELECT count(*) FROM results WHERE tournament_id >= 4"));
             std::string out;
             EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
         },
         NoOne, {}, ResultsCheckpointedOutside, 200},
        // The next program reads the older log over the file: what it lacks then is
        // counted and kept, and no line says another program wrote.
        {"an older copy of its -wal put back", OlderLogPutBack, false, nullptr, nullptr,
         {"another file was put in the place of", "a write-ahead log that is not the service's, holding writes",
          "or one put there", "writes nothing into that file", "not in it as the next program reads it",
          "they are kept in", "answers 503"},
         nullptr, NoOne, {}, NoImport, 200},
        {"its -wal emptied in place while players post", LogEmptied, false, nullptr, nullptr,
         {"was emptied or cut in place", "writes nothing of that log into", "answers 503", "Restart the service"},
         nullptr, NoOne, {}, NoImport, 200},
        {"its -wal emptied in place, idle", LogEmptied, false, nullptr, nullptr,
         {"was emptied or cut in place", "writes nothing of that log into", "answers 503", "Restart the service"},
         nullptr, NoOne, {}, NoImport, 200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A post that waits for a write held outside holds up its request thread (and
        // the connections that thread serves): threads to spare take the others.
        std::vector<std::string> options;
        if (c.outside != NoOne)
            options = {"--request-deadline", std::to_string(deadline)};
        if (c.outside == Writes)
            options.insert(options.end(), {"--threads", "16"});
        ServiceTestServer s(options);
        ASSERT_TRUE(s.dir.ok());
        if (c.linked)
            s.db_file = s.dir.make_dir("real") + "/s.db";
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players + c.early)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        if (c.linked) {
            ASSERT_EQ(0, symlink("real/s.db", s.dir.file("l.db").c_str()));
            s.db_file = s.dir.file("l.db");
        }
        // The database as SQLite names it, past every symlink: its -wal and -shm are beside it.
        char *resolved = realpath(s.db().c_str(), nullptr);
        ASSERT_NE(nullptr, resolved) << s.db();
        const std::string file = resolved;
        free(resolved);
        if (c.put)
            c.make(s, c.put);
        // The service held still while another program writes.
        const bool held_still = c.import == BeforeItNotices || c.import == WrittenOutsideBeforeItNotices ||
                                c.import == TournamentsCheckpointedOutside || c.import == ResultsCheckpointedOutside;
        s.own_group = held_still;
        ASSERT_TRUE(s.start()) << s.log();
        // Where the file the service opened is read afterwards, under a name of the
        // test's; empty when no name leads to it any more.
        const std::string kept = c.change == Moved || c.change == Replaced           ? s.dir.file("kept.db")
                                 : c.change == Removed || c.change == RenamedOver ? ""
                                                                                   : file;
        // The name of the file the line is about.
        const std::string named = c.change == LogRemoved || c.change == LogAndIndexRemoved ||
                                          c.change == OlderLogPutBack || c.change == LogEmptied
                                      ? file + "-wal"
                                  : c.change == IndexRemoved                               ? file + "-shm"
                                                                                           : s.db();
        // This process as the other program: its read or write begun before the
        // players' first post, which the service's log then holds beyond it.
        std::unique_ptr<sqlite3, int (*)(sqlite3 *)> outside(nullptr, sqlite3_close);
        RawClient lister(s.port);
        if (c.outside != NoOne) {
            sqlite3 *db = nullptr;
            const int opened = sqlite3_open_v2(s.db().c_str(), &db,
                                               c.outside == Writes ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                                               nullptr);
            outside.reset(db);
            ASSERT_EQ(SQLITE_OK, opened);
            // Its write waits its turn after the posts under way.
            sqlite3_busy_timeout(db, 30000);
            if (c.outside != Writes) {
                ASSERT_EQ(SQLITE_OK,
                          sqlite3_exec(db, "BEGIN; SELECT count(*) FROM results;", nullptr, nullptr, nullptr));
            }
            ASSERT_TRUE(read_document(lister.logon("p0", "secret-0").body).accepted());
        }
        std::vector<bool> early_taken;
        for (int i = players; i < players + c.early; ++i) {
            RawClient early(s.port);
            const std::string login = "p" + std::to_string(i), password = "secret-" + std::to_string(i);
            ASSERT_TRUE(read_document(early.logon(login, password).body).accepted());
            early_taken.push_back(read_document(early.post(3, 1).body).accepted());
        }
        if (c.members > 0) {
            std::string list, out;
            for (int i = 0; i < c.members; ++i)
                list += "m" + std::to_string(i) + "\tMember " + std::to_string(i) + "\tmember-" + std::to_string(i) +
                        "\n";
            ASSERT_EQ(0, s.admin({"import-players"}, list, &out)) << out;
        }
        // The log as it stands before the players post: put back later.
        if (c.change == OlderLogPutBack)
            s.dir.write("older-wal", TempDir::read(file + "-wal"));
        // The players the command imports, and what it answered.
        const int newcomers = 300;
        std::string imported;
        int import_status = -1;
        // The results answered as taken that the file does not hold.
        size_t missing = 0;
        {
            // A pause between posts spares the machine while the silent connections wait.
            PostingPlayers posting(s.port, players, 3, std::chrono::milliseconds(c.outside != NoOne ? 10 : 0));
            const auto change = [&] {
                if (held_still) {
                    EXPECT_TRUE(stop_process(s.pid()));
                }
                // Posts wait for this write from now on, each for as long as SQLite waits for a lock.
                if (c.outside == Writes) {
                    ASSERT_EQ(SQLITE_OK, sqlite3_exec(outside.get(),
                                                      "BEGIN IMMEDIATE; UPDATE tournaments SET title ="
                                                      " 'Cup written outside' WHERE id = 3;",
                                                      nullptr, nullptr, nullptr));
                }
                switch (c.change) {
                case Removed:
                    for (const char *beside : {"", "-wal", "-shm"})
                        ASSERT_EQ(0, unlink((file + beside).c_str())) << beside;
                    break;
                case Moved:
                    for (const char *beside : {"", "-wal", "-shm"})
                        ASSERT_EQ(0, rename((file + beside).c_str(), (kept + beside).c_str())) << beside;
                    break;
                case Replaced:
                    // The file the service opened, and its log, stay reachable under another name.
                    ASSERT_EQ(0, link(s.db().c_str(), kept.c_str()));
                    ASSERT_EQ(0, link((s.db() + "-wal").c_str(), (kept + "-wal").c_str()));
                    [[fallthrough]];
                case RenamedOver:
                    s.dir.write("in-place.db", TempDir::read(s.dir.file(c.put)));
                    ASSERT_EQ(0, rename(s.dir.file("in-place.db").c_str(), s.db().c_str())) << strerror(errno);
                    break;
                case LogRemoved:
                case IndexRemoved:
                    ASSERT_EQ(0, unlink(named.c_str())) << named;
                    break;
                case LogAndIndexRemoved:
                    for (const char *beside : {"-wal", "-shm"})
                        EXPECT_EQ(0, unlink((file + beside).c_str())) << beside;
                    break;
                case OlderLogPutBack:
                    ASSERT_EQ(0, rename(s.dir.file("older-wal").c_str(), named.c_str())) << strerror(errno);
                    break;
                case LogEmptied:
                    ASSERT_EQ(0, truncate(named.c_str(), 0)) << strerror(errno);
                    break;
                }
                if (c.import == TournamentsCheckpointedOutside || c.import == ResultsCheckpointedOutside) {
                    const char *const rows =
                        c.import == TournamentsCheckpointedOutside
                            ? "INSERT INTO tournaments(id, title, description, start, duration)"
                              " SELECT 100 + i, 'Cup ' || (100 + i), '', 0, 1 FROM n;"
                            : "INSERT INTO results(tournament_id, player_id, score, score_log, date, posted, arrival)"
                              " SELECT 4 + i / 200, 1 + i % 200, 1 + i, '', 0, 0, 1 FROM n;";
                    sqlite3 *db = nullptr;
                    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(s.db().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
                    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db,
                                                      (std::string("BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL"
                                                                   " SELECT i + 1 FROM n WHERE i < 2999) ") +
                                                       rows + " COMMIT; PRAGMA wal_checkpoint(TRUNCATE);")
                                                          .c_str(),
                                                      nullptr, nullptr, nullptr))
                        << sqlite3_errmsg(db);
                    sqlite3_close(db);
                }
                if (c.import == WrittenOutsideBeforeItNotices) {
                    sqlite3 *db = nullptr;
                    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(s.db().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
                    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "UPDATE tournaments SET title = 'Cup written outside'"
                                                          " WHERE id = 3;",
                                                      nullptr, nullptr, nullptr))
                        << sqlite3_errmsg(db);
                    sqlite3_close(db);
                } else if (c.import != NoImport) {
                    std::string list;
                    for (int i = 0; i < newcomers; ++i)
                        list += "n" + std::to_string(i) + "\tNewcomer " + std::to_string(i) + "\tnew-secret-" +
                                std::to_string(i) + "\n";
                    import_status = s.admin({"import-players"}, list, &imported);
                }
                if (held_still)
                    kill(s.pid(), SIGCONT);
            };
            if (!c.idle) {
                posting.next_phase_after(5, change);
            } else {
                // Seen by the sweep alone: the line comes before the stop.
                posting.finish_after(5);
                change();
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (log_line_with(s.log(), named + " was ").empty() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (c.outside != NoOne) {
                // A connection that sends nothing, and a list, every half second for
                // longer than the margin: a sweep held up by the read or the write misses some.
                SilentConnections silent(s.port);
                for (int i = 0; i < 16; ++i) {
                    const auto began = std::chrono::steady_clock::now();
                    ASSERT_TRUE(silent.open_one()) << strerror(errno);
                    // From the file opened until the service notices the move, then 503;
                    // after a post that waits for the write on the same thread.
                    RawAnswer listed = lister.list(3);
                    EXPECT_EQ(read_document(listed.body).accepted() ? 200 : 503, listed.status) << "list " << i;
                    EXPECT_LT(listed.seconds, c.outside == Writes ? lock_wait + within : within) << "list " << i;
                    silent.watch_until(began + std::chrono::milliseconds(500));
                }
                silent.expect_each_closed_within(deadline + within);
                // While the service waits for that read, no other program opens the file,
                // which it would read without what the service's log holds then.
                if (c.outside == Reads) {
                    EXPECT_NE("", log_line_with(s.log(), "once the other program that has it open has ended its read"))
                        << s.log();
                    const int read = sqlite3_tool_reads(kept);
                    if (read != 127) {
                        EXPECT_NE(0, read) << "the sqlite3 tool read the file while the service waited for the read";
                    }
                }
                if (c.outside == Writes) {
                    EXPECT_EQ(SQLITE_OK, sqlite3_exec(outside.get(), "COMMIT", nullptr, nullptr, nullptr))
                        << sqlite3_errmsg(outside.get());
                }
                if (c.outside != ReadsIntoTheStop)
                    outside.reset();
            }
            if (!c.idle)
                posting.finish_after(10);
            if (c.outside == ReadsIntoTheStop) {
                // The stop begins while the read goes on, and ends once it has ended.
                ASSERT_EQ(0, kill(s.pid(), SIGTERM));
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (log_line_with(s.log(), "waits to stop").empty() &&
                       log_line_with(s.log(), "could not be emptied").empty() &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EXPECT_NE("", log_line_with(s.log(), "waits to stop")) << s.log();
                outside.reset();
            }
            ASSERT_EQ(0, s.stop()) << s.log();
            const std::vector<long> stored = kept.empty() ? std::vector<long>(size_t(players + c.early), 0)
                                                          : stored_bests(kept, players + c.early, 3);
            for (int i = 0; i < c.early; ++i)
                missing += early_taken[size_t(i)] && stored[size_t(players + i)] < 1;
            for (int i = 0; i < players; ++i) {
                SCOPED_TRACE("player " + std::to_string(i));
                ASSERT_TRUE(posting.logged_on[size_t(i)]);
                for (const PostingPlayers::Post &p : posting.posts[size_t(i)]) {
                    if (p.phase == 1) {
                        EXPECT_FALSE(p.accepted) << p.score << " was taken after " << named << " was gone";
                        EXPECT_EQ(503, p.status) << p.score;
                    }
                    missing += p.accepted && long(p.score) > stored[size_t(i)];
                }
                EXPECT_GT(posting.best_accepted(size_t(i)), 0u);
            }
            const std::string log = s.log();
            if (!kept.empty()) {
                EXPECT_EQ("ok", integrity(kept));
                const long said = said_not_in_file(log);
                EXPECT_EQ(said < 0 ? 0 : said, long(missing)) << "results taken, not in the file\n" << log;
                // The stop's last line says it again.
                if (said > 0) {
                    EXPECT_NE(std::string::npos, log.substr(log.rfind('\n', log.size() - 2)).find(
                                                     std::to_string(said) + " result"))
                        << log;
                }
                // The players a command imported through the service's log that the file
                // lacks (none once the service's log went into it before the change).
                if (c.members > 0) {
                    const long lacking = c.members - count_in(kept, "SELECT count(*) FROM players WHERE login LIKE 'm%'");
                    const std::string told = std::to_string(lacking) + (lacking == 1 ? " player" : " players") +
                                             " that commands wrote through its log";
                    EXPECT_EQ(lacking > 0, log.find(told) != std::string::npos) << told << "\n" << log;
                }
                // What the file lacked is kept beside it, and goes into it as ordinary
                // writes through sqlite3: every result answered as taken is in it then.
                const std::string told = log_line_with(log, "they are kept in ");
                const size_t from = told.find("they are kept in ") + 17;
                const std::string sql = told.empty() ? "" : told.substr(from, told.find(',', from) - from);
                if (!sql.empty()) {
                    sqlite3 *db = nullptr;
                    EXPECT_EQ(SQLITE_OK, sqlite3_open(kept.c_str(), &db));
                    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, TempDir::read(sql).c_str(), nullptr, nullptr, nullptr))
                        << sqlite3_errmsg(db) << " in " << sql;
                    sqlite3_close(db);
                    EXPECT_EQ(c.members, count_in(kept, "SELECT count(*) FROM players WHERE login LIKE 'm%'"));
                    const std::vector<long> put = stored_bests(kept, players, 3);
                    for (int i = 0; i < players; ++i)
                        EXPECT_LE(long(posting.best_accepted(size_t(i))), put[size_t(i)]) << i << " after " << sql;
                    EXPECT_EQ("ok", integrity(kept));
                }
            }
        }
        if (c.import == BeforeItNotices) {
            EXPECT_NE(0, import_status) << imported;
            EXPECT_NE(std::string::npos, imported.find("then run the command again")) << imported;
        }
        if (c.import == AtOnce || c.import == BeforeItNotices) {
            // Whatever the command answered holds.
            std::string out;
            EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
            for (int i = 0; i < newcomers; i += 37)
                EXPECT_EQ(import_status == 0, out.find(" n" + std::to_string(i) + "\n") != std::string::npos)
                    << i << ": " << imported;
            EXPECT_NE(std::string::npos, out.find("Player 7")) << out;
        }
        if (c.outside == Writes) {
            // The other program's write is in the file as well.
            std::string out;
            EXPECT_EQ(0, s.admin({"tournaments"}, "", &out)) << out;
            EXPECT_NE(std::string::npos, out.find("Cup written outside")) << out;
        }
        const std::string log = s.log();
        // The first line about the files is the one about the file that went, or that
        // another program's log replaced.
        const std::string said = log_lines_with(log, named + " was ") ? named + " was "
                                                                      : "another file was put in the place of " + named;
        EXPECT_EQ(1u, log_lines_with(log, said)) << log;
        EXPECT_EQ(0u, log_lines_with(log, "could not be emptied")) << log;
        const std::string line = log_line_with(log, said);
        for (const std::string &words : c.words)
            EXPECT_NE(std::string::npos, line.find(words)) << "\"" << words << "\" not in: " << line;
        // No line says nothing is lost unless it is so; once the line says what the
        // service waits for, another says what came of it.
        EXPECT_LE(log_lines_with(log, "nothing answered as taken is lost"), missing ? 0u : 1u) << log;
        const std::string then = log_line_with(log, "after the files of " + s.db() + " were lost");
        if (line.find("stop waits for that") != std::string::npos) {
            EXPECT_NE("", then) << log;
        }
        for (const std::string &words : c.then)
            EXPECT_NE(std::string::npos, then.find(words)) << "\"" << words << "\" not in: " << then << "\n" << log;
        if (c.change == Removed || c.change == Moved) {
            for (const char *beside : {"", "-wal", "-shm"})
                EXPECT_FALSE(at_path(file + beside)) << beside << " made anew";
        } else if (c.change == Replaced || c.change == RenamedOver) {
            // The file put there keeps its bytes, and nothing of the service's is read
            // with it: the log beside it is empty.
            EXPECT_TRUE(TempDir::read(s.db()) == TempDir::read(s.dir.file(c.put)));
            EXPECT_EQ("", TempDir::read(s.db() + "-wal"));
            EXPECT_EQ("ok", integrity(s.db()));
        }
        if (c.after)
            c.after(s);
    }
}

// The database made read-only right after the start, as a backup tool's chmod does,
// and writable again once 200 posts were refused: from then on every post is taken,
// without a restart, and the moment leaves a few lines in the log, not one a post.
// The service runs as a user whom permissions bind, with room for 128 open files,
// a few score more than it needs: a file handle kept for each post refused would use
// them up. While the file is read-only a post is taken only on a connection opened
// before, which can still write.
TEST(ServiceDatabaseServed, AFileReadOnlyForAMomentTakesPostsAgainOnceWritable) {
    const PlainUser user;
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    const char *const limit = "/usr/bin/prlimit";
    if (access(limit, X_OK) != 0)
        GTEST_SKIP() << "no " << limit << " to bound the files the service may open";
    const int players = 8;
    const auto began = std::chrono::steady_clock::now();
    ServiceTestServer s({"--threads", "8"});
    ASSERT_TRUE(s.dir.ok());
    serve_as(user, s);
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    // Some 30 files of its own, the players' connections and the database's handles.
    s.runner.insert(s.runner.begin(), {limit, "--nofile=128:128", "--"});
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, chmod(s.db().c_str(), 0400));
    PostingPlayers posting(s.port, players, 3);
    posting.next_phase_after_refused(200, 2000, [&] { ASSERT_EQ(0, chmod(s.db().c_str(), 0600)); });
    posting.finish_after(10);
    ASSERT_EQ(0, s.stop()) << s.log();
    const std::string log = s.log();
    for (int i = 0; i < players; ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        ASSERT_TRUE(posting.logged_on[size_t(i)]);
        std::map<long, size_t> refused; // by status
        for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
            if (p.phase == 1 && !p.accepted)
                ++refused[p.status];
        std::string said;
        for (const auto &r : refused)
            said += std::to_string(r.second) + " answered " + std::to_string(r.first) + "; ";
        EXPECT_EQ("", said) << "of the posts sent once the file could be written\n" << log;
    }
    // The first of each kind at once, then their counts once a minute and at the stop.
    const size_t minutes = size_t(std::chrono::duration_cast<std::chrono::minutes>(
                                      std::chrono::steady_clock::now() - began)
                                      .count());
    EXPECT_LE(log_lines_with(log, "readonly") + log_lines_with(log, "cannot be read and written"),
              2 * (minutes + 2))
        << log;
    std::string out;
    ASSERT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
    for (int i = 0; i < players; ++i)
        EXPECT_NE(std::string::npos, out.find(std::to_string(posting.best_accepted(size_t(i))))) << i << "\n" << out;
}

// How many of the files a process holds open are the file at `path`.
size_t held_open(pid_t pid, const std::string &path) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    size_t n = 0;
    std::error_code failed;
    for (const auto &fd : std::filesystem::directory_iterator(folder, failed)) {
        std::error_code gone;
        n += std::filesystem::read_symlink(fd.path(), gone) == path;
    }
    return n;
}

// The write-ahead log made read-only for a moment while the file stays writable, as
// a backup tool that gives the files their rights back one by one leaves it: a
// connection the service opens meanwhile reads, but cannot write, and goes at its
// first write; once the log can be written again, every post is taken. Two log-ons
// that each store their password's hash anew (the players were added at another
// cost) are held at their write by another program's, so that the second needs a
// connection of its own.
TEST(ServiceDatabaseServed, AConnectionThatCannotWriteTheLogGoesAtItsFirstWrite) {
    const PlainUser user;
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    ServiceTestServer s({"--hash-workers", "2"});
    ASSERT_TRUE(s.dir.ok());
    serve_as(user, s);
    const std::vector<std::string> cost = s.hash_cost;
    s.hash_cost = {"--hash-ops", "1", "--hash-mem-mib", "4"};
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    ASSERT_TRUE(s.add_player("bob", "Bob", "bob-secret"));
    s.hash_cost = cost;
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    const std::string log_file = std::filesystem::canonical(s.db()).string() + "-wal";
    ASSERT_EQ(1u, held_open(s.pid(), log_file)) << "the service's first connection holds its log";

    sqlite3 *other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(s.db().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) << sqlite3_errmsg(other);
    ASSERT_EQ(0, chmod(log_file.c_str(), 0400));
    RawClient ann(s.port), bob(s.port);
    bool ann_in = false, bob_in = false;
    std::thread ann_logs_on([&] { ann_in = read_document(ann.logon("ann", "ann-secret").body).accepted(); });
    std::thread bob_logs_on([&] { bob_in = read_document(bob.logon("bob", "bob-secret").body).accepted(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held_open(s.pid(), log_file) < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(held_open(s.pid(), log_file), 2u) << "a second connection, opened while the log was read-only";
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_close(other);
    ann_logs_on.join();
    bob_logs_on.join();
    ASSERT_TRUE(ann_in);
    ASSERT_TRUE(bob_in);

    ASSERT_EQ(0, chmod(log_file.c_str(), 0600));
    unsigned best = 0;
    for (unsigned score = 100; score < 120; ++score) {
        RawAnswer a = (score % 2 ? ann : bob).post(3, score);
        EXPECT_TRUE(read_document(a.body).accepted()) << score << ": " << a.status;
        best = score;
    }
    ASSERT_EQ(0, s.stop()) << s.log();
    std::string out;
    ASSERT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
    EXPECT_NE(std::string::npos, out.find(" " + std::to_string(best) + " ")) << out;
    EXPECT_NE(std::string::npos, out.find(" " + std::to_string(best - 1) + " ")) << out;
}

// A player posts while the service's small disk is filled by another file: posts are
// answered 503 while no room is left, and once 1 MiB is freed the posts are taken
// again, never two refused in a row, for as long as the player posts. Nothing taken
// is lost, and the refusals are counted in a few lines of the log.
TEST(ServiceDatabaseServed, RoomFreedOnAFullDiskBringsPostsBack) {
    const SmallDisk disk;
    if (disk.root.empty())
        GTEST_SKIP() << disk.why;
    const auto began = std::chrono::steady_clock::now();
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    s.db_file = disk.folder + "/service.db";
    s.runner = disk.runner();
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    RawClient ann(s.port);
    ASSERT_TRUE(read_document(ann.logon("ann", "ann-secret").body).accepted());
    unsigned score = 0, best = 0;
    size_t refused = 0;
    // Whether the next post is taken; 503 when it is not.
    auto post = [&] {
        RawAnswer a = ann.post(3, ++score);
        const bool taken = read_document(a.body).accepted();
        if (taken)
            best = score;
        else
            ++refused;
        EXPECT_EQ(taken ? 200 : 503, a.status) << score;
        return taken;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(post());

    // The rest of the disk filled.
    const std::string filler = disk.root + "/filler";
    off_t filled = 0;
    const int fd = fill_disk(filler, &filled);
    ASSERT_GE(fd, 0) << filler << ": " << strerror(errno);
    ASSERT_EQ(ENOSPC, errno);
    // Posts go on until one finds no room.
    bool full = false;
    for (int i = 0; i < 100000 && !full; ++i)
        full = !post();
    ASSERT_TRUE(full) << "a post found no room";

    ASSERT_EQ(0, ftruncate(fd, filled - 1024 * 1024));
    close(fd);
    int in_a_row = 0, most_in_a_row = 0;
    const size_t refused_before = refused;
    for (int i = 0; i < 2000; ++i) {
        in_a_row = post() ? 0 : in_a_row + 1;
        most_in_a_row = std::max(most_in_a_row, in_a_row);
    }
    EXPECT_LE(most_in_a_row, 1) << refused - refused_before << " of 2000 refused once 1 MiB was freed";

    RawAnswer listed = ann.list(3);
    Reply r = read_document(listed.body);
    ASSERT_TRUE(r.accepted()) << listed.status << " " << listed.body;
    ASSERT_EQ(1u, r.tournaments.size());
    ASSERT_EQ(1u, r.tournaments[0].records.size());
    EXPECT_EQ(float(best), r.tournaments[0].records[0].score);
    ASSERT_EQ(0, s.stop()) << s.log();
    std::string out;
    ASSERT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
    EXPECT_NE(std::string::npos, out.find(" " + std::to_string(best) + " ")) << best << "\n" << out;
    const size_t minutes = size_t(std::chrono::duration_cast<std::chrono::minutes>(
                                      std::chrono::steady_clock::now() - began)
                                      .count());
    const std::string log = s.log();
    EXPECT_LE(log_lines_with(log, "full"), 2 * (minutes + 2)) << refused << " refused\n" << log;
}

// Another program that holds a read of the database open, a transaction begun and
// rows read, or a write, a transaction that waits to write begun, until it is let
// go; it sees the file system as the service does.
class OutsideHolder {
public:
    OutsideHolder(const SmallDisk &disk, const std::string &path, bool writes) {
        int ready[2], hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (pipe2(hold, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        _pid = disk.run_inside([&] {
            sqlite3 *db = nullptr;
            bool held = sqlite3_open_v2(path.c_str(), &db, writes ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                                        nullptr) == SQLITE_OK;
            // A write waits its turn after the posts under way.
            sqlite3_busy_timeout(db, 30000);
            held = held && sqlite3_exec(db, writes ? "BEGIN IMMEDIATE" : "BEGIN; SELECT count(*) FROM results;",
                                        nullptr, nullptr, nullptr) == SQLITE_OK;
            const char said = held ? 'r' : 'x';
            close(hold[1]);
            // Held until the test writes to `hold` or closes it (a holder forked later
            // holds its end of this one's pipe too).
            char c;
            if (write(ready[1], &said, 1) == 1 && read(hold[0], &c, 1) < 0) {
            }
            sqlite3_close(db);
        });
        close(ready[1]);
        close(hold[0]);
        _hold = hold[1];
        char said = 0;
        holding = _pid > 0 && read(ready[0], &said, 1) == 1 && said == 'r';
        close(ready[0]);
    }
    ~OutsideHolder() { end(); }
    // The read or write ends, and the program with it.
    void end() {
        const char stop = 's';
        if (_hold >= 0 && write(_hold, &stop, 1) < 0) {
        }
        if (_hold >= 0)
            close(_hold);
        _hold = -1;
        if (_pid > 0)
            waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

    bool holding = false;

private:
    pid_t _pid = -1;
    int _hold = -1;
};

// The 8 MiB disk filled while another program holds a read of the database open,
// which keeps the service from writing its write-ahead log from its start again, or
// a write, which does the same and makes each post wait for it as long as SQLite
// waits for a lock: no sweep and no other request waits for that program. Eight
// players post, and every post is answered, 503 while no room is left, within a few
// seconds (after SQLite's wait, for the write); a list is answered as usual, and
// connections that send nothing are closed at their deadline. The first failure of
// each kind is a line of the log at once. Once the read or write ends and room is
// made, every post is taken, and nothing taken is lost.
TEST(ServiceDatabaseServed, AFullDiskUnderAnOutsideReadOrWriteHoldsUpNoRequest) {
    const int players = 8;
    // Far more than an answer takes (milliseconds; at most 3.7 s with four copies of the
    // sanitizer build's test at once on two cores of a busy machine), and below the 10 s
    // and more that each post waited for the reader.
    const double within = 6.0;
    // How long a post waits for a write held outside (the service's lock wait).
    const double lock_wait = 10.0;
    const int deadline = 2;
    const SmallDisk disk;
    if (disk.root.empty())
        GTEST_SKIP() << disk.why;
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "a write held outside" : "a read held outside");
        // A post that waits for the write holds up its request thread (and the
        // connections that thread serves): threads to spare take the other connections.
        ServiceTestServer s({"--threads", writes ? "16" : "2", "--request-deadline", std::to_string(deadline)});
        ASSERT_TRUE(s.dir.ok());
        const std::string name = writes ? "written.db" : "read.db";
        s.db_file = disk.folder + "/" + name;
        s.runner = disk.runner();
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players + 1)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        ASSERT_TRUE(s.start()) << s.log();
        const std::string lister = "p" + std::to_string(players);
        RawClient other(s.port);
        ASSERT_TRUE(read_document(other.logon(lister, "secret-" + std::to_string(players)).body).accepted());
        ASSERT_TRUE(read_document(other.post(3, 1).body).accepted());

        // The read keeps the log as it is from the first post that finds no room; the
        // write, begun meanwhile, keeps it so once the read has ended.
        OutsideHolder reader(disk, s.db_file, false);
        ASSERT_TRUE(reader.holding) << "the outside reader holds no read";
        const std::string filler = disk.root + "/filler";
        off_t filled = 0;
        const int fd = fill_disk(filler, &filled);
        ASSERT_GE(fd, 0) << filler << ": " << strerror(errno);
        ASSERT_EQ(ENOSPC, errno);
        close(fd);
        bool full = false;
        for (unsigned score = 2; score < 100000 && !full; ++score)
            full = !read_document(other.post(3, score).body).accepted();
        ASSERT_TRUE(full) << "a post found no room";
        std::unique_ptr<OutsideHolder> writer;
        if (writes) {
            writer.reset(new OutsideHolder(disk, s.db_file, true));
            ASSERT_TRUE(writer->holding) << "the outside writer holds no write";
            reader.end();
        }

        {
            // A pause between posts spares the machine, not the service: up to 800 posts a second.
            PostingPlayers posting(s.port, players, 3, std::chrono::milliseconds(10));
            // Meanwhile a list, and a connection that sends nothing, every half second.
            SilentConnections silent(s.port);
            for (int i = 0; i < 12; ++i) {
                const auto began = std::chrono::steady_clock::now();
                ASSERT_TRUE(silent.open_one()) << strerror(errno);
                // The list waits when its thread serves a post that waits for the write.
                RawAnswer listed = other.list(3);
                EXPECT_TRUE(read_document(listed.body).accepted()) << "list " << i << ": " << listed.status;
                EXPECT_LT(listed.seconds, writes ? lock_wait + within : within) << "list " << i;
                if (listed.seconds >= within)
                    break;
                silent.watch_until(began + std::chrono::milliseconds(500));
            }
            silent.expect_each_closed_within(deadline + within);
            posting.next_phase_after(0, [&] {
                reader.end();
                writer.reset();
                ASSERT_EQ(0, unlink(filler.c_str())) << strerror(errno);
            });
            posting.finish_after(5);
            const double most = writes ? lock_wait + within : within;
            size_t refused = 0;
            for (int i = 0; i < players; ++i) {
                SCOPED_TRACE("player " + std::to_string(i));
                ASSERT_TRUE(posting.logged_on[size_t(i)]);
                size_t late = 0;
                double latest = 0.0;
                for (const PostingPlayers::Post &p : posting.posts[size_t(i)]) {
                    if (p.phase == 0) {
                        EXPECT_EQ(p.accepted ? 200 : 503, p.status) << p.score;
                        refused += !p.accepted;
                        late += p.seconds >= most;
                        latest = std::max(latest, p.seconds);
                    } else {
                        EXPECT_TRUE(p.accepted)
                            << p.score << ": " << p.status << " once the read or write ended and room was made";
                    }
                }
                EXPECT_EQ(0u, late) << "posts answered after " << most << " s or more, the latest after " << latest
                                    << " s";
            }
            // Posts that waited for the write are taken once it ends and room is made.
            if (!writes) {
                EXPECT_GT(refused, 0u) << "no post found the disk full";
            }
            ASSERT_EQ(0, s.stop()) << s.log();
            std::string out;
            ASSERT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
            for (int i = 0; i < players; ++i)
                EXPECT_NE(std::string::npos, out.find(" " + std::to_string(posting.best_accepted(size_t(i))) + " "))
                    << i << "\n" << out;
        }
        // The first failure of each kind is a line at once, not only a count of the minute:
        // the disk full, and the log kept as it is by the other program's lock.
        const std::string log = s.log();
        for (const char *kind : {"database or disk is full", "resetting the write-ahead log: database is locked"}) {
            std::istringstream lines(log);
            bool at_once = false;
            for (std::string line; std::getline(lines, line);)
                at_once = at_once || (line.find(kind) != std::string::npos &&
                                      line.find("within the last minute") == std::string::npos);
            EXPECT_TRUE(at_once) << kind << "\n" << log;
        }
        // Room for the next case.
        for (const char *beside : {"", "-wal", "-shm"})
            unlink((disk.root + "/" + name + beside).c_str());
    }
}

} // namespace
