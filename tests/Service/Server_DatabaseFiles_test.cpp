// The database's files as an operator handles them around a service that serves it
// while players post: its write-ahead log taken away, a second name given to the
// file (a hard link), a backup restored through a symbolic link after a crash. No
// command writes into a file whose newest results are in another process's log, or
// into one that two names lead to; no refusal calls a sound file damaged; the
// README's restore gives back what the backup held.
#include "ServiceFixture.h"

#include "PostingPlayers.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace game_client;

#ifndef VANTAS_README
#error "the build names the project's README in VANTAS_README"
#endif

namespace {

// SQLite's whole check of the file at `path`, with its log: "ok" for a sound one.
std::string integrity_of(const std::string &path) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    std::string said;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK) {
        said = std::string("cannot check: ") + sqlite3_errmsg(db);
    } else {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            said += (said.empty() ? "" : "; ") + std::string(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        if (rc != SQLITE_DONE)
            said += std::string(said.empty() ? "" : "; ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return said;
}

// Every player's best result taken by the service is in the file at `path`.
void expect_every_result_taken_in(const PostingPlayers &posting, int players, const std::string &path) {
    const std::vector<long> stored = stored_bests(path, players, 3);
    for (int i = 0; i < players; ++i) {
        EXPECT_GT(posting.best_accepted(size_t(i)), 0u) << "player " << i;
        EXPECT_GE(stored[size_t(i)], long(posting.best_accepted(size_t(i))))
            << "player " << i << ": a result taken was lost";
    }
}

// The service held still, as a loaded machine may hold it for a moment, until let go
// (at the latest when this ends: a service held still would never stop): meanwhile
// it notices nothing and answers nothing.
class HeldStill {
public:
    explicit HeldStill(pid_t service) : _service(service) {
        int status = 0;
        held = kill(service, SIGSTOP) == 0 && waitpid(service, &status, WUNTRACED) == service && WIFSTOPPED(status);
    }
    ~HeldStill() { let_go(); }
    HeldStill(const HeldStill &) = delete;
    HeldStill &operator=(const HeldStill &) = delete;
    void let_go() {
        if (_service > 0)
            kill(_service, SIGCONT);
        _service = -1;
    }

    bool held = false;

private:
    pid_t _service;
};

// Runs `script` with /bin/sh in `folder`: its exit status, and what it wrote in `said`.
int shell_in(const std::string &folder, const std::string &script, std::string *said) {
    const std::string errors = folder + "/shell.err";
    const pid_t pid = spawn_program("/bin/sh", environment_with({}), folder, errors, {"sh", "-c", script});
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    *said = TempDir::read(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The README's example of a backup and a restore, as an operator copies it: its
// backup, the first line, and its restore, the others.
bool readme_backup_and_restore(std::string *backup, std::string *restore) {
    std::istringstream readme(TempDir::read(VANTAS_README));
    std::vector<std::string> block;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("```", 0) == 0) {
            if (inside && !block.empty() && block[0].find(".backup") != std::string::npos)
                break;
            inside = !inside;
            block.clear();
        } else if (inside) {
            block.push_back(line);
        }
    }
    if (block.size() < 2 || block[0].find(".backup") == std::string::npos)
        return false;
    *backup = block[0];
    restore->clear();
    for (size_t i = 1; i < block.size(); ++i)
        *restore += block[i] + "\n";
    return true;
}

// The `-wal`, the `-shm` or both removed while the service serves eight players, the
// database named by its own path or through a symbolic link, then, as an operator
// may, a look at it with the sqlite3 tool (which makes a log and an index of its own
// there) or a `touch` of what went, and a command run on the file: held still until
// the command has ended, the service cannot notice its files gone, as a loaded
// machine can keep it from noticing for a while, and the command says it waits for
// the service to let go, is refused with what to do, makes nothing and writes
// nothing; run at once, it comes before or after the service noticed, and is refused
// so or runs on a file that holds everything taken. Never is the file called
// damaged. Once the service has stopped, the command run again does its work, the
// file is sound and every result taken is in it.
TEST(ServiceDatabaseFiles, ACommandOnAFileWhoseLogWasTakenAwayIsRefusedWithWhatToDo) {
    const int players = 8;
    struct Case {
        const char *name;
        std::vector<const char *> gone; // beside the file
        bool held;
        std::vector<std::string> command;
        std::string input;
        const char *added; // the alias it adds, nullptr for a look
        // The database named as "l.db", a symbolic link to "real/s.db", beside which
        // SQLite keeps the -wal and -shm; else as "service.db".
        bool linked = false;
        // After the removal: "look", the sqlite3 tool reads the file; "touch", what
        // went is made again, empty; nullptr, nothing.
        const char *then = nullptr;
    };
    const std::vector<std::string> add = {"add-player", "cid", "Cid"};
    const Case cases[] = {
        {"-wal and -shm removed, import-players while the service is held", {"-wal", "-shm"}, true, {"import-players"},
         "cid\tCid\tcid-secret\n", "Cid"},
        {"-wal removed, players while the service is held", {"-wal"}, true, {"players"}, "", nullptr},
        {"-wal removed, add-player while the service is held", {"-wal"}, true, add, "cid-secret\n", "Cid"},
        {"-shm removed, add-player while the service is held", {"-shm"}, true, add, "cid-secret\n", "Cid"},
        {"-wal removed, named through a symbolic link, players while the service is held", {"-wal"}, true,
         {"players"}, "", nullptr, true},
        {"-wal and -shm removed, import-players at once", {"-wal", "-shm"}, false, {"import-players"},
         "cid\tCid\tcid-secret\n", "Cid"},
        {"-wal removed, players at once", {"-wal"}, false, {"players"}, "", nullptr},
        {"-wal removed, add-player at once", {"-wal"}, false, add, "cid-secret\n", "Cid"},
        {"-wal and -shm removed, the sqlite3 tool looks, add-player while the service is held", {"-wal", "-shm"},
         true, add, "cid-secret\n", "Cid", false, "look"},
        {"-wal and -shm removed and touched, add-player while the service is held", {"-wal", "-shm"}, true, add,
         "cid-secret\n", "Cid", false, "touch"},
        {"-wal removed, the sqlite3 tool looks, players while the service is held", {"-wal"}, true, {"players"}, "",
         nullptr, false, "look"},
        {"-wal removed and touched, players while the service is held", {"-wal"}, true, {"players"}, "", nullptr,
         false, "touch"},
        {"-wal and -shm removed, the sqlite3 tool looks, add-player at once", {"-wal", "-shm"}, false, add,
         "cid-secret\n", "Cid", false, "look"},
    };
    std::string said;
    const bool tool = shell_in(TempDir("tool").path, "command -v sqlite3", &said) == 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.then && std::string(c.then) == "look" && !tool) {
            ADD_FAILURE() << "no sqlite3 tool to look at the database with";
            continue;
        }
        ServiceTestServer s;
        s.own_group = c.held;
        ASSERT_TRUE(s.dir.ok());
        // The file itself, whatever names it.
        const std::string file = c.linked ? s.dir.make_dir("real") + "/s.db" : s.db();
        s.db_file = file;
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        if (c.linked) {
            ASSERT_EQ(0, symlink("real/s.db", s.dir.file("l.db").c_str()));
            s.db_file = s.dir.file("l.db");
        }
        ASSERT_TRUE(s.start()) << s.log();
        PostingPlayers posting(s.port, players, 3);
        posting.finish_after(5);
        // What was taken is in the log alone: SQLite writes it into the file at 1,000 pages.
        const std::string before = TempDir::read(file);
        std::unique_ptr<HeldStill> still;
        if (c.held) {
            still.reset(new HeldStill(s.pid()));
            ASSERT_TRUE(still->held);
        }
        for (const char *beside : c.gone)
            ASSERT_EQ(0, unlink((file + beside).c_str())) << beside;
        // Another program's log and index there, as the service's never are: the tool's look
        // at the file without the service's log can fail, its log gone (a disk I/O error).
        std::vector<std::string> made;
        if (c.then && std::string(c.then) == "look") {
            shell_in(s.dir.path, "sqlite3 '" + file + "' 'SELECT count(*) FROM players' >/dev/null", &said);
            made = {"-wal", "-shm"};
        } else if (c.then) {
            for (const char *beside : c.gone) {
                ASSERT_EQ(0, shell_in(s.dir.path, "touch '" + file + beside + "'", &said)) << said;
                made.push_back(beside);
            }
        }
        std::string made_before[2];
        for (size_t i = 0; i < made.size(); ++i)
            made_before[i] = TempDir::read(file + made[i]);
        std::string out;
        const int status = s.admin(c.command, c.input, &out);
        // Refused by name, the files gone named where SQLite keeps them.
        bool refused = status == 1 && out.find(s.db() + " is open in process ") != std::string::npos &&
                       out.find("removed or moved away") != std::string::npos &&
                       out.find("Stop the service") != std::string::npos &&
                       out.find("run the command again") != std::string::npos;
        for (const char *beside : c.gone)
            refused = refused && out.find(file + beside) != std::string::npos;
        if (c.held) {
            EXPECT_TRUE(refused) << status << ": " << out << "\nthe service said:\n" << s.log();
            // Before it is refused, it waits for the service to let go, and says so.
            EXPECT_NE(std::string::npos, out.find("waiting up to a second for it to let go")) << out;
            for (const char *beside : c.gone) {
                if (std::find(made.begin(), made.end(), std::string(beside)) == made.end()) {
                    EXPECT_NE(0, access((file + beside).c_str(), F_OK)) << beside << " made anew";
                }
            }
            for (size_t i = 0; i < made.size(); ++i)
                EXPECT_TRUE(TempDir::read(file + made[i]) == made_before[i]) << made[i] << " written into";
            EXPECT_TRUE(TempDir::read(file) == before) << "written into";
            still->let_go();
        } else {
            EXPECT_TRUE(status == 0 || refused) << status << ": " << out;
        }
        EXPECT_EQ(std::string::npos, out.find("damaged")) << out;
        EXPECT_EQ(std::string::npos, out.find("cannot open")) << out;
        ASSERT_EQ(0, s.stop()) << s.log();
        if (status != 0) {
            EXPECT_EQ(0, s.admin(c.command, c.input, &out)) << "run again: " << out;
        }
        EXPECT_EQ("ok", integrity_of(s.db()));
        expect_every_result_taken_in(posting, players, s.db());
        if (c.added) {
            EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
            EXPECT_NE(std::string::npos, out.find(c.added)) << out;
        }
    }
}

// The `-shm` emptied in place (`: > service.db-shm`) while eight players post: SQLite
// reads that index of the log through a mapping of it, which then ends the process
// (SIGBUS) at once. The service ends with one line that names the file and says what
// to do, and with its own exit code; started again, it makes the index anew and
// every result it took is in the file.
TEST(ServiceDatabaseFiles, AnIndexEmptiedWhileServedEndsTheServiceWithWhatToDo) {
    const int players = 8;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    char *resolved = realpath(s.db().c_str(), nullptr);
    ASSERT_TRUE(resolved);
    const std::string index = std::string(resolved) + "-shm";
    free(resolved);
    {
        PostingPlayers posting(s.port, players, 3);
        posting.next_phase_after(5, [&] {
            const int fd = open(index.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0) << strerror(errno);
            close(fd);
        });
        // Every post reads the index: it ends at the next. Not reaped here (the stop does).
        siginfo_t ended = {};
        for (int tries = 0; tries < 6000 && ended.si_pid == 0; ++tries) {
            ASSERT_EQ(0, waitid(P_PID, id_t(s.pid()), &ended, WEXITED | WNOHANG | WNOWAIT)) << strerror(errno);
            if (ended.si_pid == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        posting.finish();
        ASSERT_NE(0, ended.si_pid) << "the service did not end";
        EXPECT_EQ(CLD_EXITED, ended.si_code) << "ended by signal " << ended.si_status;
        EXPECT_EQ(75, s.stop());
        std::istringstream lines(s.log());
        std::string last;
        for (std::string line; std::getline(lines, line);)
            last = line;
        EXPECT_NE(std::string::npos, last.find(index + ", the index of the write-ahead log")) << s.log();
        EXPECT_NE(std::string::npos, last.find("(exit code 75)")) << last;
        EXPECT_NE(std::string::npos, last.find("Start the service again")) << last;
        ASSERT_TRUE(s.start()) << s.log();
        ASSERT_EQ(0, s.stop()) << s.log();
        EXPECT_EQ("ok", integrity_of(s.db()));
        expect_every_result_taken_in(posting, players, s.db());
    }
}

// An sqlite3 tool session holds the file open while a command writes a player into
// the log they share; the `-wal` is then removed and made again at its name, empty,
// by a `touch` or by another look with the tool. The index still tells of the pages
// in the log removed, so a command's check cannot read them: it says so as an
// input/output error, names the process that holds the file and what to do, calls
// nothing damaged and writes nothing. Once the session has ended, the command runs,
// the file is sound and holds the player.
TEST(ServiceDatabaseFiles, APageTheCheckCannotReadIsNotCalledDamage) {
    const char *const ways[] = {"touch", "look"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        std::string said;
        if (shell_in(s.dir.path, "command -v sqlite3 >/dev/null", &said) != 0) {
            ADD_FAILURE() << "no sqlite3 tool to hold the database open with";
            return;
        }
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(2)));
        // The session tells it has the file open through one pipe and ends when the other is closed.
        const std::string opened = s.dir.file("opened"), go = s.dir.file("go");
        ASSERT_EQ(0, mkfifo(opened.c_str(), 0600));
        ASSERT_EQ(0, mkfifo(go.c_str(), 0600));
        const std::string session = "printf 'SELECT count(*) FROM players;\n.shell echo >opened; cat go\n' | "
                                    "sqlite3 service.db >/dev/null";
        const pid_t holder = spawn_program("/bin/sh", environment_with({}), s.dir.path, s.dir.file("session.err"),
                                           {"sh", "-c", session});
        ASSERT_GT(holder, 0);
        // A tool that cannot run the shell command ends instead: not waited for forever.
        const int open_now = open(opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(open_now, 0);
        pollfd told = {open_now, POLLIN, 0};
        char byte = 0;
        const bool waiting = poll(&told, 1, 60000) == 1 && read(open_now, &byte, 1) == 1;
        close(open_now);
        if (!waiting) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        ASSERT_TRUE(waiting) << TempDir::read(s.dir.file("session.err"));
        std::string out;
        ASSERT_EQ(0, s.admin({"add-player", "dan", "Dan"}, "dan-secret\n", &out)) << out;
        ASSERT_EQ(0, unlink((s.db() + "-wal").c_str()));
        if (std::string(way) == "touch")
            ASSERT_EQ(0, shell_in(s.dir.path, "touch service.db-wal", &said)) << said;
        else
            shell_in(s.dir.path, "sqlite3 service.db 'SELECT count(*) FROM players' >/dev/null", &said);
        const std::string before = TempDir::read(s.db()), log_before = TempDir::read(s.db() + "-wal");
        EXPECT_EQ(1, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find(s.db() + " could not be read (")) << out;
        EXPECT_NE(std::string::npos, out.find("input/output error")) << out;
        EXPECT_NE(std::string::npos, out.find("It is open in process ")) << out;
        EXPECT_NE(std::string::npos, out.find("run the command again")) << out;
        EXPECT_EQ(std::string::npos, out.find("damaged")) << out;
        EXPECT_TRUE(TempDir::read(s.db()) == before) << "written into";
        EXPECT_TRUE(TempDir::read(s.db() + "-wal") == log_before) << "its log written into";
        const int end_now = open(go.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(end_now, 0);
        close(end_now);
        int status = -1;
        ASSERT_EQ(holder, waitpid(holder, &status, 0));
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Dan")) << out;
        EXPECT_EQ("ok", integrity_of(s.db()));
    }
}

// A file with a second name (a hard link): SQLite keeps a log and its index beside
// each name a file is opened by, so two programs that open it by two names write past
// each other. The service does not start on such a file, by either name, and no
// command runs on it, each saying why; made while the service serves and players
// post, the second name keeps every command off the file, by either name. Once the
// name is gone, the commands run again, the file is sound and every result taken is
// in it.
TEST(ServiceDatabaseFiles, AFileWithASecondNameIsRefusedByServeAndEveryCommand) {
    const int players = 8;
    struct Case {
        const char *name;
        bool serving; // the second name made while the service serves
    };
    const Case cases[] = {
        {"a second name made before the service starts", false},
        {"a second name made while the service serves", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string file = s.dir.make_dir("real") + "/s.db";
        const std::string other = s.dir.file("h.db");
        s.db_file = file;
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        // Each command on each name: refused, saying why, with no log of its own made
        // beside the other name; while the service does not serve, the file keeps its
        // bytes (what the commands would have added is looked for at the end).
        auto expect_refused = [&] {
            const std::string before = TempDir::read(file);
            for (const std::string &name : {file, other}) {
                s.db_file = name;
                for (const std::vector<std::string> &command :
                     {std::vector<std::string>{"import-players"}, std::vector<std::string>{"players"}}) {
                    std::string out;
                    EXPECT_EQ(1, s.admin(command, "cid\tCid\tcid-secret\n", &out)) << command[0] << " on " << name;
                    EXPECT_NE(std::string::npos, out.find(name + " has 2 names (hard links)")) << out;
                    EXPECT_NE(std::string::npos, out.find("write past each other")) << out;
                }
            }
            s.db_file = file;
            for (const char *beside : {"-wal", "-shm"})
                EXPECT_NE(0, access((other + beside).c_str(), F_OK)) << beside << " made beside " << other;
            if (!c.serving) {
                EXPECT_TRUE(TempDir::read(file) == before) << "written into";
            }
        };
        if (!c.serving) {
            ASSERT_EQ(0, link(file.c_str(), other.c_str()));
            for (const std::string &name : {file, other}) {
                s.db_file = name;
                const size_t logged = s.log().size();
                // One that starts all the same is stopped before the next.
                EXPECT_FALSE(s.start() && s.stop() >= 0) << "serve on " << name;
                EXPECT_EQ(1, s.exit_status);
                EXPECT_NE(std::string::npos, s.log().find(name + " has 2 names (hard links)", logged)) << s.log();
            }
            s.db_file = file;
            expect_refused();
            ASSERT_EQ(0, unlink(other.c_str()));
        }
        ASSERT_TRUE(s.start()) << s.log();
        {
            PostingPlayers posting(s.port, players, 3);
            if (c.serving)
                posting.next_phase_after(5, [&] {
                    ASSERT_EQ(0, link(file.c_str(), other.c_str()));
                    expect_refused();
                    ASSERT_EQ(0, unlink(other.c_str()));
                });
            posting.finish_after(5);
            ASSERT_EQ(0, s.stop()) << s.log();
            EXPECT_EQ("ok", integrity_of(file));
            expect_every_result_taken_in(posting, players, file);
        }
        // Cid was not added while the file had two names.
        std::string out;
        EXPECT_EQ(0, s.admin({"import-players"}, "cid\tCid\tcid-secret\n", &out)) << out;
    }
}

// The service named through a symbolic link (service.db, leading to real/s.db) is
// backed up while eight players post, and killed as in a crash while they post on:
// its log beside real/s.db holds what it took after the backup. Restored as the
// README's example says, line by line in a shell, with the sqlite3 tool, the service
// serves what the backup held, and nothing of the log of the crash.
TEST(ServiceDatabaseFiles, TheReadmesRestoreThroughASymbolicLinkGivesTheBackup) {
    const int players = 8;
    std::string backup, restore, said;
    ASSERT_TRUE(readme_backup_and_restore(&backup, &restore)) << "no example of a backup in " << VANTAS_README;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    if (shell_in(s.dir.path, "command -v sqlite3", &said) != 0)
        GTEST_SKIP() << "no sqlite3 tool to back the database up with";
    s.db_file = s.dir.make_dir("real") + "/s.db";
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_EQ(0, symlink("real/s.db", s.dir.file("service.db").c_str()));
    s.db_file = s.dir.file("service.db");
    ASSERT_TRUE(s.start()) << s.log();
    {
        PostingPlayers posting(s.port, players, 3);
        posting.next_phase_after(5, [&] {
            ASSERT_EQ(0, shell_in(s.dir.path, backup, &said)) << backup << ": " << said;
        });
        posting.next_phase_after(5, [&] { s.kill_hard(); });
        posting.finish();
        const std::vector<long> backed_up = stored_bests(s.dir.file("backup.db"), players, 3);
        for (int i = 0; i < players; ++i)
            ASSERT_GT(long(posting.best_accepted(size_t(i))), backed_up[size_t(i)]) << "taken after the backup";
    }
    ASSERT_EQ(0, shell_in(s.dir.path, restore, &said)) << restore << ": " << said;
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, s.stop()) << s.log();
    EXPECT_EQ("ok", integrity_of(s.db()));
    EXPECT_EQ(stored_bests(s.dir.file("backup.db"), players, 3), stored_bests(s.db(), players, 3));
}

} // namespace
