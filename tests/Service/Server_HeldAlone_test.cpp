// The service holds its database alone while it serves: what an operator does to the
// file and the names beside it while players post, followed by a command and by the
// service's stop or death. No other program opens the file meanwhile; every result
// answered as taken is in the file, or in the file the service's one line names; the
// file is sound; the line says what is so.
#include "ServiceFixture.h"

#include "PostingPlayers.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What stands between `from` and `to` in `line`; empty when either is not there.
std::string held_between(const std::string &line, const std::string &from, const std::string &to) {
    const size_t a = line.find(from);
    const size_t b = a == std::string::npos ? a : line.find(to, a + from.size());
    return b == std::string::npos ? std::string() : line.substr(a + from.size(), b - a - from.size());
}

// Runs `script` with /bin/sh in `folder`: its exit status, and what it wrote (both streams) in `said`.
int held_shell(const std::string &folder, const std::string &script, std::string *said) {
    const std::string errors = folder + "/shell.out";
    const pid_t pid =
        spawn_program("/bin/sh", environment_with({}), folder, errors, {"sh", "-c", "exec 1>&2; " + script});
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    *said = TempDir::read(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in `folder` with the bytes of each file, to tell that nothing in it changed.
std::string held_folder_state(const std::string &folder) {
    std::string state;
    if (DIR *d = opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            struct stat st;
            const bool file = stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (name != "." && name != ".." && name != "shell.out" && name != "service.log")
                state += name + ":" + (file ? TempDir::read(folder + "/" + name) : std::string("not a file")) + "\n";
        }
    }
    return state;
}

// Eight players post; once each has posted five times, the operator runs a shell
// script in the service's folder (service.db, with backup.db, a copy of it made
// before the start, and older-journal, a copy of its journal made at the start), a
// command adds a player, and the service is stopped (SIGTERM) or killed (SIGKILL)
// while the players post on. The sqlite3 tool, run while the service is held
// still, finds the file locked and leaves it and its folder as they were. Files at
// the names of a write-ahead log and its index are none of the service's: it goes
// on, and the next open removes them. The journal removed, moved or replaced, or the
// database's name no longer leading to the file served: no post is taken after it,
// and one line says so, where what was taken is (the file, the moved file's new
// name, or a whole copy made beside the path when no name leads to the file any
// more) and what to do. The journal emptied or cut between writes changes nothing.
TEST(ServiceHeldAlone, WhatAnOperatorDoesWhilePlayersPostLosesNoResult) {
    const int players = 8;
    enum Where { InTheFile, InTheMovedFile, InTheCopy };
    struct Row {
        const char *name;
        const char *script;
        // Run with the service held still: the file and its folder must be as they were.
        bool tool = false;
        // The words of the service's one line about its file; none: no such line.
        std::vector<std::string> words = {};
        Where where = InTheFile;
        int end = SIGTERM;
    };
    const std::vector<std::string> journal_gone = {"-journal, the journal SQLite keeps beside ",
                                                   "was removed or moved away", "nothing answered as taken is lost",
                                                   "answers 503", "Restart the service"};
    const std::vector<std::string> no_name_left = {"no name leads any more to the file it had opened",
                                                   "a whole copy of that file", "answers 503", "Stop the service"};
    const Row rows[] = {
        {"the sqlite3 tool reads", "sqlite3 service.db 'SELECT count(*) FROM results'", true},
        {"the sqlite3 tool writes", "sqlite3 service.db \"UPDATE tournaments SET title = 'x' WHERE id = 3\"", true, {},
         InTheFile, SIGKILL},
        {"the journal removed", "rm service.db-journal", false, journal_gone, InTheFile, SIGKILL},
        {"the journal moved away", "mv service.db-journal moved-journal", false, journal_gone},
        {"an older copy of the journal put back", "mv older-journal service.db-journal", false,
         {"another file was put in the place of ", "-journal, the journal SQLite keeps beside ",
          "nothing answered as taken is lost", "answers 503", "Restart the service"},
         InTheFile, SIGKILL},
        {"a copy of the journal written over it", "cp older-journal service.db-journal"},
        {"the journal emptied", ": > service.db-journal", false, {}, InTheFile, SIGKILL},
        {"the journal cut to 32 bytes", "truncate -s 32 service.db-journal"},
        {"a -wal emptied at its name", ": > service.db-wal", false, {}, InTheFile, SIGKILL},
        {"a -shm cut to 32 bytes at its name", "truncate -s 32 service.db-shm"},
        {"the database removed", "rm service.db", false,
         {"service.db was removed or moved away", no_name_left[0], no_name_left[1], no_name_left[2],
          no_name_left[3]},
         InTheCopy, SIGKILL},
        {"the database moved away", "mv service.db moved.db", false,
         {"service.db was removed or moved away", "which is named ", "moved.db now", "answers 503",
          "Stop the service, put "},
         InTheMovedFile},
        {"a backup renamed over the database", "mv backup.db service.db", false,
         {"another file was put in the place of ", no_name_left[0], no_name_left[1], no_name_left[2]}, InTheCopy,
         SIGKILL},
    };
    std::string said;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        s.own_group = true;
        if (held_shell(s.dir.path, "command -v sqlite3", &said) != 0)
            GTEST_SKIP() << "no sqlite3 tool";
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        ASSERT_EQ(0, held_shell(s.dir.path, "cp service.db backup.db", &said)) << said;
        ASSERT_TRUE(s.start()) << s.log();
        ASSERT_EQ(0, held_shell(s.dir.path, "cp service.db-journal older-journal", &said)) << said;
        const bool lost = !row.words.empty();
        int command = -1;
        std::string command_said;
        {
            PostingPlayers posting(s.port, players, 3);
            posting.next_phase_after(5, [&] {
                if (!row.tool) {
                    EXPECT_EQ(0, held_shell(s.dir.path, row.script, &said)) << said;
                    return;
                }
                // Held still (every thread of it stopped) while the tool runs: the files do not change meanwhile.
                int status = 0;
                ASSERT_EQ(0, kill(s.pid(), SIGSTOP));
                ASSERT_EQ(s.pid(), waitpid(s.pid(), &status, WUNTRACED));
                ASSERT_TRUE(WIFSTOPPED(status));
                const std::string before = held_folder_state(s.dir.path);
                EXPECT_NE(0, held_shell(s.dir.path, row.script, &said)) << said;
                EXPECT_NE(std::string::npos, said.find("database is locked")) << said;
                EXPECT_TRUE(held_folder_state(s.dir.path) == before) << "the tool changed the files";
                kill(s.pid(), SIGCONT);
            });
            posting.finish_after(5);
            // The line comes before the end: a service killed before it noticed could tell nothing.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (lost && log_lines_with(s.log(), "while the service served it").empty() &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A command before the end: carried out by the service while it serves the
            // file, refused at once by one that stopped taking results, whatever the
            // path leads to now (it finds the service by the path's name).
            command = s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &command_said);
            const bool refused = lost;
            if (refused) {
                EXPECT_EQ(1, command) << command_said;
                EXPECT_NE(std::string::npos, command_said.find("stopped taking results")) << command_said;
                EXPECT_NE(std::string::npos, command_said.find("nothing was done")) << command_said;
            } else {
                EXPECT_EQ(0, command) << command_said;
            }
            const int ended = row.end == SIGKILL ? s.kill_hard() : s.stop();
            if (row.end == SIGTERM) {
                EXPECT_EQ(0, ended) << s.log();
            }
            // Once the service has let go, the file at the path takes the command.
            if (refused) {
                EXPECT_EQ(0, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &command_said)) << command_said;
            }
            const std::string log = s.log();
            const std::vector<std::string> lines = log_lines_with(log, "while the service served it");
            ASSERT_EQ(lost ? 1u : 0u, lines.size()) << log;
            const std::string line = lost ? lines[0] : std::string();
            for (const std::string &words : row.words)
                EXPECT_NE(std::string::npos, line.find(words)) << "\"" << words << "\" not in: " << line;
            std::string kept = s.db();
            if (row.where == InTheMovedFile) {
                kept = held_between(line, "which is named ", " now");
                EXPECT_EQ(s.dir.file("moved.db"), kept) << line;
            } else if (row.where == InTheCopy) {
                kept = held_between(line, " is in ", ", a whole copy");
                EXPECT_EQ(0u, kept.rfind(s.db() + ".served-", 0)) << line;
                struct stat st;
                ASSERT_EQ(0, stat(kept.c_str(), &st)) << kept;
                EXPECT_EQ(0600u, st.st_mode & 0777);
            }
            EXPECT_EQ("ok", integrity_of(kept));
            const std::vector<long> stored = stored_bests(kept, players, 3);
            for (int i = 0; i < players; ++i) {
                SCOPED_TRACE("player " + std::to_string(i));
                ASSERT_TRUE(posting.logged_on[size_t(i)]);
                EXPECT_GT(posting.best_accepted(size_t(i)), 0u);
                EXPECT_GE(stored[size_t(i)], long(posting.best_accepted(size_t(i)))) << "a result taken was lost";
                for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
                    if (p.phase == 1) {
                        EXPECT_EQ(!lost, p.accepted) << p.score << ": " << p.status;
                        EXPECT_EQ(lost ? 503 : 200, p.status) << p.score;
                    }
            }
        }
        // The command worked on the file at the path, which is sound; no -wal or -shm is left beside it.
        std::string out;
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Zed")) << out;
        EXPECT_EQ("ok", integrity_of(s.db()));
        for (const char *beside : {"-wal", "-shm"})
            EXPECT_NE(0, access((s.db() + beside).c_str(), F_OK)) << beside;
    }
}

// Written into in place while players post, the file is cut short below what the
// service wrote, at any moment of a write: from the next commit on no post is taken,
// and one line says so (a write waiting for its turn, or its sync, once hid the cut).
TEST(ServiceHeldAlone, AFileCutInPlaceWhilePlayersPostTakesNoMoreResults) {
    const int players = 8;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    std::string said;
    {
        PostingPlayers posting(s.port, players, 3);
        posting.next_phase_after(
            5, [&] { EXPECT_EQ(0, held_shell(s.dir.path, "truncate -s 32 service.db", &said)) << said; });
        posting.finish_after(5);
        for (int i = 0; i < players; ++i)
            for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
                if (p.phase == 1) {
                    EXPECT_EQ(503, p.status) << "player " << i << ", score " << p.score;
                }
    }
    std::string out;
    EXPECT_EQ(1, s.admin({"players"}, "", &out));
    EXPECT_NE(std::string::npos, out.find("stopped taking results")) << out;
    EXPECT_EQ(0, s.stop()) << s.log();
    const std::vector<std::string> lines = log_lines_with(s.log(), "while the service served it");
    ASSERT_EQ(1u, lines.size()) << s.log();
    for (const char *words : {"service.db is ", "bytes long, shorter than the ",
                              "another program wrote into it in place", "answers 503", "integrity_check"})
        EXPECT_NE(std::string::npos, lines[0].find(words)) << "\"" << words << "\" not in: " << lines[0];
}

} // namespace
