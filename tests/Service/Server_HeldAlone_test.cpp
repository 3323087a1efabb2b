// The service holds its database alone while it serves: what an operator does to the
// file, its folder and the names beside it while players post, followed by a command,
// by the service's stop or death and by its next start. No other program opens the
// file meanwhile, and nothing put beside it is read into it; every result answered as
// taken is in the file, or in the file the service's one line names; the file is
// sound; the line says what is so.
#include "ServiceFixture.h"

#include "PostingPlayers.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <map>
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

// Waits up to 60 s for the service's line about its files ("... while the service served it").
void wait_for_its_line(const ServiceTestServer &s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log_lines_with(s.log(), "while the service served it").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The commands that `words` give to run, in their order: each "(mv ...)" in them.
std::vector<std::string> commands_in(const std::string &words) {
    std::vector<std::string> out;
    for (size_t at = words.find("(mv "); at != std::string::npos; at = words.find("(mv ", at + 1)) {
        const size_t end = words.find(')', at);
        if (end != std::string::npos)
            out.push_back(words.substr(at + 1, end - at - 1));
    }
    return out;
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
// before the start; older-journal, a journal the sqlite3 tool left in a write under
// way on another copy; older-wal, a write-ahead log it left on a copy in WAL mode),
// a command adds a player, and the service is stopped (SIGTERM) or killed (SIGKILL)
// while the players post on; then it starts again where the file stays at the path.
// The sqlite3 tool, run while the service is held still, finds the file locked and
// leaves it and its folder as they were. The journal removed, moved or replaced (by
// another file or a symbolic link), or the database's name no longer leading to the
// file served: no post is taken after it, and one line says so, where what was taken
// is (the file, the moved file's new name, or a whole copy made beside the path when
// no name leads to the file any more), and what to do. What stands at the journal's
// name that is not the service's own is set aside, and so is anything at the name of
// a write-ahead log and a symbolic link at its index's: the service goes on, and one
// line says what it set aside where. The journal emptied or cut between writes
// changes nothing; written over in place while no post comes, it is emptied and one
// line says so. Whatever was done, the file as the next program opens it holds every
// result answered as taken.
TEST(ServiceHeldAlone, WhatAnOperatorDoesWhilePlayersPostLosesNoResult) {
    const int players = 8;
    enum Where { InTheFile, InTheMovedFile, InTheCopy };
    struct Row {
        const char *name;
        const char *script;
        // Run with the service held still: the file and its folder must be as they were.
        bool tool = false;
        // The words of the service's one line about its files; none: no such line.
        std::vector<std::string> words = {};
        Where where = InTheFile;
        int end = SIGTERM;
        // The service goes on taking results after its line.
        bool goes_on = false;
        // The file whose bytes what the line names as set aside holds, or leads to.
        const char *aside = nullptr;
        // Run once the players have stopped posting, no write under way; the service
        // is killed once its line came, before any write, and the command runs after.
        bool quiet = false;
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
        {"an older journal renamed over the live one", "mv older-journal service.db-journal", false,
         {"A file of ", " bytes was put at ", "-journal, in place of the journal SQLite keeps beside ",
          "would play it back into the file", "The service set it aside as ", "nothing answered as taken is lost",
          "answers 503", "Restart the service"},
         InTheFile, SIGKILL, false, "older-journal"},
        {"an older journal written over the live one in place", "cp older-journal service.db-journal", false,
         {"-journal, the service's own journal beside ", " bytes between two of its writes",
          "another program wrote into it", "The service emptied it", "it goes on taking results"},
         InTheFile, SIGKILL, true, nullptr, true},
        {"a symbolic link renamed over the journal", "ln -s older-journal link && mv -T link service.db-journal",
         false,
         {"A symbolic link to older-journal was put at ", "-journal, in place of the journal SQLite keeps beside ",
          "(the link itself: what it leads to is left as it is)", "answers 503", "Restart the service"},
         InTheFile, SIGKILL, false, "older-journal"},
        {"the journal emptied", ": > service.db-journal", false, {}, InTheFile, SIGKILL},
        {"the journal cut to 32 bytes", "truncate -s 32 service.db-journal"},
        {"an older -wal put beside the file", "cp older-wal wal && mv wal service.db-wal", false,
         {"A file of ", " bytes was put at ", "-wal, the name of a write-ahead log beside ",
          "would read it as its write-ahead log", "The service set it aside as ", "it goes on taking results"},
         InTheFile, SIGKILL, true, "older-wal"},
        {"an empty -wal made at its name", ": > service.db-wal", false,
         {"An empty file was put at ", "The service set it aside as ", "it goes on taking results"}, InTheFile,
         SIGKILL, true, "empty"},
        {"a symbolic link at the -wal's name", "ln -s older-wal service.db-wal", false,
         {"A symbolic link to older-wal was put at ", "(the link itself: what it leads to is left as it is)",
          "it goes on taking results"},
         InTheFile, SIGKILL, true, "older-wal"},
        {"a -shm cut to 32 bytes at its name", "truncate -s 32 service.db-shm"},
        {"a symbolic link at the -shm's name", "ln -s older-wal service.db-shm", false,
         {"A symbolic link to older-wal was put at ", "-shm, the name of the index of a write-ahead log beside ",
          "(the link itself: what it leads to is left as it is)", "it goes on taking results"},
         InTheFile, SIGKILL, true, "older-wal"},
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
    // The older journal: the original pages of a write the sqlite3 tool has under way,
    // spilled into the copy's journal (a cache of one page). The older log: a write of
    // the tool's in a copy in WAL mode. Both copies are of the file as it was before
    // the players posted, and both writes add a result: read into the file, either
    // takes the pages of the results back to what they were then.
    const char *const olders =
        "cp service.db spill.db && printf '%s\\n' 'PRAGMA cache_size=1;' 'BEGIN;' "
        "\"INSERT INTO results VALUES(3, 1, 1, 'x', 0, 0, 0);\" \"UPDATE players SET pass_hash = pass_hash || 'x';\" "
        "'.shell cp spill.db-journal older-journal' | sqlite3 spill.db && "
        "cp service.db wal.db && printf '%s\\n' 'PRAGMA journal_mode=WAL;' "
        "\"INSERT INTO results VALUES(3, 1, 1, 'x', 0, 0, 0);\" '.shell cp wal.db-wal older-wal' | sqlite3 wal.db && "
        "rm -f spill.db* wal.db*";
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
        ASSERT_EQ(0, held_shell(s.dir.path, olders, &said)) << said;
        std::map<std::string, std::string> held = {{"empty", ""}};
        for (const char *older : {"older-journal", "older-wal"}) {
            held[older] = TempDir::read(s.dir.file(older));
            ASSERT_FALSE(held[older].empty()) << older;
        }
        ASSERT_TRUE(s.start()) << s.log();
        const bool said_so = !row.words.empty();
        const bool stops = said_so && !row.goes_on;
        std::string command_said;
        {
            PostingPlayers posting(s.port, players, 3);
            const auto operator_does = [&] {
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
            };
            if (row.quiet) {
                posting.finish_after(5);
                operator_does();
            } else {
                posting.next_phase_after(5, operator_does);
                posting.finish_after(5);
            }
            // The line comes before the end: a service killed before it noticed could tell nothing.
            if (said_so)
                wait_for_its_line(s);
            // A command before the end: carried out by the service while it serves the
            // file, refused at once by one that stopped taking results, whatever the
            // path leads to now (it finds the service by the path's name).
            const bool refused = stops;
            if (!row.quiet) {
                const int command = s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &command_said);
                EXPECT_EQ(refused ? 1 : 0, command) << command_said;
            }
            if (refused) {
                EXPECT_NE(std::string::npos, command_said.find("stopped taking results")) << command_said;
                EXPECT_NE(std::string::npos, command_said.find("nothing was done")) << command_said;
            }
            const int ended = row.end == SIGKILL ? s.kill_hard() : s.stop();
            if (row.end == SIGTERM) {
                EXPECT_EQ(0, ended) << s.log();
            }
            // The refusal's words, followed in their order: the service stopped (above), the
            // step that puts what it took at the path, then the command again.
            const std::vector<std::string> steps =
                commands_in(held_between(command_said, "stop the service, ", "then run the command again"));
            const std::string log = s.log();
            const std::vector<std::string> lines = log_lines_with(log, "while the service served it");
            EXPECT_EQ(said_so ? 1u : 0u, lines.size()) << log;
            const std::string line = lines.empty() ? std::string() : lines[0];
            for (const std::string &words : row.words)
                EXPECT_NE(std::string::npos, line.find(words)) << "\"" << words << "\" not in: " << line;
            // What was set aside is kept whole under the name the line gives, a link as a link.
            if (row.aside) {
                std::string aside = held_between(line, "set it aside as ", " ");
                if (!aside.empty() && aside.back() == '.')
                    aside.pop_back();
                EXPECT_EQ(0u, aside.rfind(s.db() + "-", 0)) << line;
                EXPECT_NE(std::string::npos, aside.find(".foreign-")) << line;
                struct stat st;
                EXPECT_EQ(0, lstat(aside.c_str(), &st)) << aside;
                EXPECT_EQ(line.find("A symbolic link") != std::string::npos, S_ISLNK(st.st_mode)) << aside;
                EXPECT_TRUE(TempDir::read(aside) == held[row.aside]) << aside;
            }
            for (const char *older : {"older-journal", "older-wal"})
                if (access(s.dir.file(older).c_str(), F_OK) == 0) {
                    EXPECT_TRUE(TempDir::read(s.dir.file(older)) == held[older]) << older << " changed";
                }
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
            } else {
                // The next program to open the file: the service, started again.
                EXPECT_TRUE(s.start()) << s.log();
                EXPECT_EQ(0, s.stop()) << s.log();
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
                        EXPECT_EQ(!stops, p.accepted) << p.score << ": " << p.status;
                        EXPECT_EQ(stops ? 503 : 200, p.status) << p.score;
                    }
            }
            // Where the line named another file, the refusal's step puts it at the path. A
            // command run before that step, where the service's copy stands beside the path,
            // makes no database there for the step to replace.
            EXPECT_EQ(row.where == InTheFile ? 0u : 1u, steps.size()) << command_said;
            if (row.where == InTheCopy) {
                std::string early;
                EXPECT_EQ(1, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &early)) << early;
                EXPECT_NE(std::string::npos, early.find(kept + " stands beside " + s.db())) << early;
            }
            for (const std::string &step : steps)
                EXPECT_EQ(0, held_shell(s.dir.path, step, &said)) << step << ": " << said;
            // Once the service has let go, the file at the path takes the command (the
            // next program to open it, after a quiet row).
            if (refused || row.quiet) {
                EXPECT_EQ(0, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &command_said)) << command_said;
            }
            // The line's own steps, followed after the refusal's: they find nothing left to
            // do, and replace nothing the command wrote.
            for (const std::string &step : commands_in(line))
                held_shell(s.dir.path, step, &said);
            const std::vector<long> at_path = stored_bests(s.db(), players, 3);
            for (int i = 0; i < players; ++i)
                EXPECT_GE(at_path[size_t(i)], long(posting.best_accepted(size_t(i)))) << "player " << i;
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
// Its step, also in a command's refusal, is to check the file, and to restore it from
// a backup unless it is sound. A file emptied between two writes holds no database,
// which a check finds sound: the step is to restore it (it said to check, and a
// command then made a new empty database in it and said "added").
TEST(ServiceHeldAlone, AFileCutInPlaceWhilePlayersPostTakesNoMoreResults) {
    const int players = 8;
    struct Row {
        const char *name;
        const char *script;
        bool posting; // run while players post; else once their posts are answered
        const char *step;
        const char *not_said;
    };
    const Row rows[] = {
        {"cut to 32 bytes while players post", "truncate -s 32 service.db", true, "integrity_check", nullptr},
        {"emptied between two writes", ": > service.db", false,
         "restore it from a backup: it is empty, and holds nothing of the database", "integrity_check"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        ASSERT_TRUE(s.start()) << s.log();
        std::string said;
        {
            PostingPlayers posting(s.port, players, 3);
            if (row.posting)
                posting.next_phase_after(
                    5, [&] { EXPECT_EQ(0, held_shell(s.dir.path, row.script, &said)) << said; });
            posting.finish_after(5);
            for (int i = 0; i < players; ++i)
                for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
                    if (p.phase == 1) {
                        EXPECT_EQ(503, p.status) << "player " << i << ", score " << p.score;
                    }
        }
        if (!row.posting) {
            EXPECT_EQ(0, held_shell(s.dir.path, row.script, &said)) << said;
            wait_for_its_line(s);
        }
        std::string out;
        EXPECT_EQ(1, s.admin({"players"}, "", &out));
        EXPECT_NE(std::string::npos, out.find("stopped taking results")) << out;
        EXPECT_NE(std::string::npos, out.find(row.step)) << out;
        EXPECT_EQ(0, s.stop()) << s.log();
        const std::vector<std::string> lines = log_lines_with(s.log(), "while the service served it");
        ASSERT_EQ(1u, lines.size()) << s.log();
        for (const char *words : {"service.db is ", "bytes long, shorter than the ",
                                  "another program wrote into it in place", "answers 503", row.step})
            EXPECT_NE(std::string::npos, lines[0].find(words)) << "\"" << words << "\" not in: " << lines[0];
        if (row.not_said) {
            EXPECT_EQ(std::string::npos, lines[0].find(row.not_said)) << lines[0];
            EXPECT_EQ(std::string::npos, out.find(row.not_said)) << out;
        }
    }
}

// With no request coming, the service's sweep (five a second) looks at its files all
// the same: the journal removed, the file moved away or a -wal put beside it is met
// and said in its one line while no one posts, and nothing but the sweep looked.
TEST(ServiceHeldAlone, TheSweepLooksAtTheFilesWhileNoPostComes) {
    struct Row {
        const char *name;
        const char *script;
        const char *words;
    };
    const Row rows[] = {
        {"the journal removed", "rm service.db-journal", "-journal, the journal SQLite keeps beside "},
        {"the database moved away", "mv service.db moved.db", "which is named "},
        {"a -wal put beside it", ": > service.db-wal", "The service set it aside as "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        ASSERT_TRUE(s.start()) << s.log();
        std::string said;
        ASSERT_EQ(0, held_shell(s.dir.path, row.script, &said)) << said;
        wait_for_its_line(s);
        const std::vector<std::string> lines = log_lines_with(s.log(), "while the service served it");
        ASSERT_EQ(1u, lines.size()) << s.log();
        EXPECT_NE(std::string::npos, lines[0].find(row.words)) << lines[0];
        s.kill_hard();
    }
}

// Another program puts a -wal beside the file again and again (another user may, in a
// folder others can write into): each is set aside, the first in a line, the rest
// counted in one line a minute (at the stop, for the last minute), as refused requests
// are.
TEST(ServiceHeldAlone, WhatIsSetAsideAgainAndAgainIsALineThenACount) {
    const int times = 6;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    for (int i = 0; i < times; ++i) {
        s.dir.write("service.db-wal", "not the service's " + std::to_string(i));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (access(s.dir.file("service.db-wal").c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(0, s.stop()) << s.log();
    const std::string log = s.log();
    EXPECT_EQ(1u, log_lines_with(log, "was put at " + s.db() + "-wal").size()) << log;
    const std::vector<std::string> counts = log_lines_with(log, "What other programs put beside " + s.db());
    ASSERT_EQ(1u, counts.size()) << log;
    EXPECT_NE(std::string::npos, counts[0].find("within the last minute: what stood at a name beside the file, set "
                                                "aside (" + std::to_string(times - 1) + " times)"))
        << counts[0];
    std::vector<std::string> aside;
    if (DIR *d = opendir(s.dir.path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind("service.db-wal.foreign-", 0) == 0)
                aside.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(size_t(times), aside.size());
}

// The folder of the database renamed or removed while players post, or a folder above
// it, with --db and for the default database (which commands make, folders and all,
// where there is none), and a folder renamed and then removed once the line named it.
// A command meanwhile is refused by the service, which makes no file, and gives the
// line's step first: the operator stops the service, takes that step (rename the
// folder back, which fails rather than move it into another; or put the copy the
// service made at the path), runs the command again and then the line's own step:
// every player and every result taken is in the file at the path, and the command's
// player too.
TEST(ServiceHeldAlone, AFolderRenamedOrRemovedWhileItServesLosesNothingFollowingItsWords) {
    const int players = 8;
    struct Row {
        const char *name;
        const char *folder; // of the database, within the test's folder; null: the default one
        const char *script;
        // The words of its line, and of a second line where `then` is run once the first came.
        std::vector<std::string> words;
        // Run with the service held still: a folder removed in place is gone at once for
        // it (while rm empties it, the service would make its way in there again).
        bool held = false;
        const char *then = nullptr;
        // What the second line holds; it is waited for.
        const char *then_said = "that name was removed too";
    };
    const char *const home = ".local/share/vantas-service";
    const std::vector<std::string> copied = {"no name leads any more to the file it had opened",
                                             "(in the folder DIR/data, made again for it)",
                                             "Stop the service, put DIR/data/service.db.served-"};
    const Row rows[] = {
        {"its own folder renamed", "data", "mv data data.renamed",
         {"which is named DIR/data.renamed/service.db now", "DIR/data was renamed DIR/data.renamed.",
          "Stop the service, rename DIR/data.renamed back to DIR/data (mv -T DIR/data.renamed DIR/data), then "
          "start it again"}},
        {"a folder above it renamed", "top/data", "mv top top.renamed",
         {"which is named DIR/top.renamed/data/service.db now", "DIR/top, above it, was renamed DIR/top.renamed.",
          "rename DIR/top.renamed back to DIR/top (mv -T DIR/top.renamed DIR/top)"}},
        {"its own folder removed", "data", "rm -rf data", copied, true},
        {"its own folder renamed, then removed", "data", "mv data gone",
         {"DIR/data was renamed DIR/gone.", "that name was removed too", "(in the folder DIR/data, made again for it)",
          "Stop the service, put DIR/data/service.db.served-"},
         false, "rm -rf gone"},
        {"its own folder removed, then the folder of the copy", "data", "rm -rf data",
         {"no name leads any more to the file it had opened", "is gone from that name (removed or moved away",
          "(in the folder DIR/data, made again for it)", "Stop the service, put DIR/data/service.db.served-"},
         true, "rm -rf data", "is gone from that name"},
        {"the default folder renamed", nullptr, "mv .local/share/vantas-service .local/share/vantas-service.renamed",
         {"rename DIR/.local/share/vantas-service.renamed back to DIR/.local/share/vantas-service (mv -T "}},
        {"the default folder removed", nullptr, "rm -rf .local/share/vantas-service",
         {"(in the folder DIR/.local/share/vantas-service, made again for it)"}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        s.own_group = true;
        if (row.folder) {
            ASSERT_EQ(0, std::system(("mkdir -p '" + s.dir.file(row.folder) + "'").c_str()));
            s.db_file = s.dir.file(row.folder) + "/service.db";
        } else {
            s.environment = {"HOME=" + s.dir.path, "XDG_DATA_HOME"};
            s.names_db = false;
            s.db_file = s.dir.file(home) + "/service.db";
        }
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        ASSERT_TRUE(s.start()) << s.log();
        std::string said, refused;
        const auto run = [&](const char *script) {
            int status = 0;
            if (row.held) {
                ASSERT_EQ(0, kill(s.pid(), SIGSTOP));
                ASSERT_EQ(s.pid(), waitpid(s.pid(), &status, WUNTRACED));
            }
            EXPECT_EQ(0, held_shell(s.dir.path, script, &said)) << said;
            if (row.held)
                kill(s.pid(), SIGCONT);
        };
        {
            PostingPlayers posting(s.port, players, 3);
            posting.next_phase_after(5, [&] { run(row.script); });
            posting.finish_after(5);
            wait_for_its_line(s);
            if (row.then) {
                run(row.then);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (log_lines_with(s.log(), row.then_said).empty() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Refused by the service, which makes nothing at the path.
            EXPECT_EQ(1, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &refused)) << refused;
            EXPECT_NE(std::string::npos, refused.find("stopped taking results")) << refused;
            EXPECT_NE(std::string::npos, refused.find("nothing was done")) << refused;
            struct stat st;
            EXPECT_NE(0, lstat(s.db().c_str(), &st)) << "a file was made at the path";
            EXPECT_EQ(0, s.stop()) << s.log();
            std::vector<std::string> lines = log_lines_with(s.log(), "while the service served it");
            ASSERT_EQ(1u, lines.size()) << s.log();
            if (row.then) {
                const std::vector<std::string> second = log_lines_with(s.log(), row.then_said);
                ASSERT_EQ(1u, second.size()) << s.log();
                lines[0] += " " + second[0];
            }
            for (std::string words : row.words) {
                for (size_t at = words.find("DIR"); at != std::string::npos; at = words.find("DIR", at))
                    words.replace(at, 3, s.dir.path);
                EXPECT_NE(std::string::npos, lines[0].find(words)) << "\"" << words << "\" not in: " << lines[0];
            }
            // The refusal's words in their order, then the line's own steps.
            const std::vector<std::string> steps =
                commands_in(held_between(refused, "stop the service, ", "then run the command again"));
            EXPECT_EQ(1u, steps.size()) << refused;
            for (const std::string &step : steps)
                EXPECT_EQ(0, held_shell(s.dir.path, step, &said)) << step << ": " << said;
            EXPECT_EQ(0, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &said)) << said;
            for (const std::string &step : commands_in(lines[0]))
                held_shell(s.dir.path, step, &said);
            ASSERT_TRUE(s.start()) << s.log();
            EXPECT_EQ(0, s.stop()) << s.log();
            EXPECT_EQ("ok", integrity_of(s.db()));
            const std::vector<long> stored = stored_bests(s.db(), players, 3);
            for (int i = 0; i < players; ++i)
                EXPECT_GE(stored[size_t(i)], long(posting.best_accepted(size_t(i)))) << "player " << i;
        }
        std::string out;
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Zed")) << out;
    }
}

} // namespace

namespace {

// Names that change while players post and always lead to the file: the link the
// service was started on replaced by the file it leads to, or the file moved and a
// link to it put at its path. SQLite writes into the file only through the name it
// opened it by and keeps its journal beside that name, so the service stops taking
// results: one line says what happened, that nothing taken is lost and to restart it,
// never that the file can be read but not written. Started again, it serves every
// result it took, and takes results again.
TEST(ServiceHeldAlone, NamesThatChangeButStillLeadToTheFileAreSaidSo) {
    const int players = 8;
    struct Row {
        const char *name;
        bool started_on_a_link;
        const char *script;
        const char *said;
    };
    const Row rows[] = {
        {"the link it was started on replaced by the file", true, "mv real.db service.db",
         "real.db, the name SQLite opened the file by (where "},
        // In one step for the path (mv alone would leave a moment in which it leads nowhere).
        {"the file moved and a link to it put at its path", false,
         "ln service.db real.db && ln -s real.db link && mv -T link service.db",
         "service.db, the name SQLite opened the file by, is a symbolic link to real.db now"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        s.db_file = s.dir.file(row.started_on_a_link ? "real.db" : "service.db");
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        if (row.started_on_a_link) {
            ASSERT_EQ(0, symlink("real.db", s.dir.file("service.db").c_str()));
        }
        s.db_file = s.dir.file("service.db");
        ASSERT_TRUE(s.start()) << s.log();
        std::string said;
        {
            PostingPlayers posting(s.port, players, 3);
            posting.next_phase_after(5, [&] { EXPECT_EQ(0, held_shell(s.dir.path, row.script, &said)) << said; });
            posting.finish_after(5);
            wait_for_its_line(s);
            s.kill_hard();
            const std::vector<std::string> lines = log_lines_with(s.log(), "while the service served it");
            ASSERT_EQ(1u, lines.size()) << s.log();
            for (const std::string &words : std::vector<std::string>{
                     row.said, ", though " + s.db() + " still leads to the file, while the service served it",
                  "Everything the service took", "nothing answered as taken is lost", "answers 503",
                  "Restart the service to take results again"})
                EXPECT_NE(std::string::npos, lines[0].find(words)) << "\"" << words << "\" not in: " << lines[0];
            EXPECT_EQ(0u, log_lines_with(s.log(), "can be read but not written").size()) << s.log();
            EXPECT_EQ("ok", integrity_of(s.db()));
            const std::vector<long> stored = stored_bests(s.db(), players, 3);
            for (int i = 0; i < players; ++i) {
                EXPECT_GE(stored[size_t(i)], long(posting.best_accepted(size_t(i)))) << "player " << i;
                for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
                    if (p.phase == 1) {
                        EXPECT_EQ(503, p.status) << p.score;
                    }
            }
        }
        ASSERT_TRUE(s.start()) << s.log();
        EXPECT_TRUE(s.add_player("zed", "Zed", "zed-secret"));
        EXPECT_EQ(0, s.stop()) << s.log();
        std::string out;
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Zed")) << out;
    }
}

} // namespace
