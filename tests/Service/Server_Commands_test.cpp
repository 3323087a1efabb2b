// The administration commands with and without a service serving their database:
// the same output, refusals and exit codes either way, carried out by the service
// while it serves; a start while an import hashes; a backup taken while players
// post and restored as the README says, one named relative to the folder the
// command runs in, one of a large file that holds up no post, and backups ended
// while they copy, which leave nothing.
#include "ServiceFixture.h"

#include "PostingPlayers.h"
#include "ReadmeExample.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace game_client;


// A namespace of its own: the unity build joins this file with others of the same helpers' names.
namespace commands_test {

// What a command said and how it ended, its folder written as DIR.
struct Said {
    int status = -1;
    std::string out, err;
};

std::string with_folder_as_dir(std::string text, const std::string &folder) {
    for (size_t at = 0; (at = text.find(folder, at)) != std::string::npos;)
        text.replace(at, folder.size(), "DIR");
    return text;
}

// Runs `command` (DIR in its words stands for the folder of `s`) on the database of `s`.
Said run_on(ServiceTestServer &s, std::vector<std::string> command, const std::string &input) {
    for (std::string &word : command)
        word = word.find("DIR") == 0 ? s.dir.path + word.substr(3) : word;
    Said said;
    said.status = s.admin_to(command, input, &said.out, &said.err);
    said.out = with_folder_as_dir(said.out, s.dir.path);
    said.err = with_folder_as_dir(said.err, s.dir.path);
    return said;
}

// Every command of the table run on two databases that hold the same: one with no
// service, the other while a service serves it, where two players are logged on.
// Each says the same (the folder aside) and ends the same; each that reaches the
// database is carried out by the service (its log names it), and a new password or
// a removal ends the player's session there.
TEST(ServiceCommands, SayAndEndTheSameWithAndWithoutAServiceServing) {
    struct Step {
        const char *name;
        std::vector<std::string> command;
        std::string input;
        int status;
        const char *says; // in its output or its errors
        bool reaches;     // it gets past its arguments to the database
    };
    const std::vector<Step> steps = {
        {"a new player", {"add-player", "cid", "Cid"}, "cid-secret\n", 0, "added cid as \"Cid\"", true},
        {"a login taken", {"add-player", "ann", "Annie"}, "annie-secret\n", 1, "the login \"ann\" is taken", true},
        {"a bad alias", {"add-player", "dan", "no!"}, "dan-secret\n", 1, "the alias", false},
        {"no password", {"add-player", "dan", "Dan"}, "", 1, "no password on standard input", true},
        {"a new password", {"set-password", "ann"}, "ann-new-secret\n", 0, "password of ann changed", true},
        {"a password too short", {"set-password", "cid"}, "short\n", 1, "a password has 8 to 128 bytes", true},
        {"a missing player's password", {"set-password", "zed"}, "zed-secret\n", 1, "no player with the login", true},
        {"players imported, a line bad",
         {"import-players"},
         "eve\tEve\teve-secret\nbad line\nfay\tFay\tfay-secret\n",
         1,
         "line 2: expected LOGIN<tab>ALIAS<tab>PASSWORD",
         true},
        {"a tournament",
         {"add-tournament", "--id", "5", "--title", "Summer Cup", "--desc", "Hot days", "--start", "2030-06-01",
          "--duration", "3"},
         "",
         0,
         "added tournament 5 \"Summer Cup\" from 2030-06-01T00:00:00Z for 3 days",
         true},
        {"a tournament's id taken",
         {"add-tournament", "--id", "3", "--title", "Again", "--start", "2030-06-01", "--duration", "3"},
         "",
         1,
         "a tournament with the id 3 exists",
         true},
        {"a title that reads as a number",
         {"add-tournament", "--id", "6", "--title", "1.5", "--start", "2030-06-01", "--duration", "3"},
         "",
         1,
         "the title",
         true},
        {"a player removed", {"remove-player", "bob"}, "", 0, "removed bob with every result", true},
        {"a missing player removed", {"remove-player", "bob"}, "", 1, "no player with the login \"bob\"", true},
        {"the players", {"players"}, "", 0, "Fay", true},
        {"the tournaments", {"tournaments"}, "", 0, "Summer Cup", true},
        {"a table", {"table", "5"}, "", 0, "tournament 5 \"Summer Cup\": 0 results", true},
        {"no such table", {"table", "99"}, "", 1, "no tournament 99", true},
        {"a backup", {"backup", "DIR/b.db"}, "", 0, "the backup is in DIR/b.db", true},
        {"a backup over a file", {"backup", "DIR/b.db"}, "", 1, "DIR/b.db exists", true},
        {"a backup at the journal's name", {"backup", "DIR/service.db-journal"}, "", 1, "beside the database", true},
        {"a backup over the database", {"backup", "DIR/service.db"}, "", 1, "the database itself", true},
        {"an unknown command", {"frob"}, "", 2, "usage: vantas-service", false},
        {"players with a word too many", {"players", "all"}, "", 2, "usage: vantas-service", true},
    };
    ServiceTestServer alone, served;
    for (ServiceTestServer *s : {&alone, &served}) {
        ASSERT_TRUE(s->dir.ok());
        ASSERT_TRUE(s->add_player("ann", "Ann", "ann-secret"));
        ASSERT_TRUE(s->add_player("bob", "Bob", "bob-secret"));
        ASSERT_TRUE(s->add_tournament(3, "Spring Cup", "2025-01-01", 3650));
        ASSERT_TRUE(s->add_tournament(4, "Winter Cup", "2025-01-01", 3650));
    }
    ASSERT_TRUE(served.start()) << served.log();
    RawClient ann(served.port), bob(served.port);
    ASSERT_TRUE(read_document(ann.logon("ann", "ann-secret").body).accepted());
    ASSERT_TRUE(read_document(bob.logon("bob", "bob-secret").body).accepted());
    EXPECT_ACCEPTED(read_document(ann.post(4, 10).body));
    EXPECT_ACCEPTED(read_document(bob.post(4, 20).body));
    size_t reached = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const Said without = run_on(alone, step.command, step.input);
        const Said with = run_on(served, step.command, step.input);
        EXPECT_EQ(step.status, without.status) << without.out << without.err;
        EXPECT_NE(std::string::npos, (without.out + without.err).find(step.says)) << without.out << without.err;
        EXPECT_EQ(without.status, with.status);
        EXPECT_EQ(without.out, with.out);
        EXPECT_EQ(without.err, with.err);
        reached += step.reaches;
        if (std::string(step.name) == "a new password") {
            EXPECT_FALSE(read_document(ann.post(4, 11).body).accepted()) << "the session outlived the new password";
            RawClient again(served.port);
            EXPECT_TRUE(read_document(again.logon("ann", "ann-new-secret").body).accepted());
        }
        if (std::string(step.name) == "a player removed") {
            EXPECT_FALSE(read_document(bob.post(4, 21).body).accepted()) << "the session outlived the removal";
        }
    }
    // Its log is whole once it has stopped: a line may still wait in its queue before.
    EXPECT_EQ(0, served.stop()) << served.log();
    EXPECT_EQ(reached, log_lines_with(served.log(), "vantas-service: ran ").size()) << served.log();
    for (ServiceTestServer *s : {&alone, &served}) {
        EXPECT_EQ("ok", integrity_of(s->dir.file("b.db")));
        std::string listed;
        s->db_file = s->dir.file("b.db");
        EXPECT_EQ(0, s->admin({"players"}, "", &listed)) << listed;
        EXPECT_NE(std::string::npos, listed.find("Fay")) << listed;
    }
}

// A backup named relative to the folder the command runs in, while the service that
// writes it runs in another folder, and without a service: the copy is made in the
// command's folder, and nothing in the service's.
TEST(ServiceCommands, ARelativeBackupIsTakenFromTheCommandsFolder) {
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    const std::string service_folder = s.dir.make_dir("service-runs-here");
    const std::string command_folder = s.dir.make_dir("command-runs-here");
    {
        CurrentDir here(service_folder);
        ASSERT_TRUE(s.start()) << s.log();
    }
    for (const char *name : {"served.db", "alone.db"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "alone.db") {
            ASSERT_EQ(0, s.stop()) << s.log();
        }
        std::string out;
        {
            CurrentDir here(command_folder);
            EXPECT_EQ(0, s.admin({"backup", name}, "", &out)) << out;
        }
        EXPECT_EQ("the backup is in " + command_folder + "/" + name + "\n", out);
        EXPECT_EQ("ok", integrity_of(command_folder + "/" + name));
        EXPECT_NE(0, access((service_folder + "/" + name).c_str(), F_OK)) << "made in the service's folder";
    }
    EXPECT_EQ(1u, log_lines_with(s.log(), "vantas-service: ran backup").size()) << s.log();
}

// A command and a start of the service at the same moment, again and again: one
// after the other, each as if alone. Every start serves, every command is carried
// out (by the service, or on the file before the service holds it).
TEST(ServiceCommands, ACommandAndAStartAtTheSameMomentRunOneAfterTheOther) {
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    const int rounds = 12;
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        std::string out, err;
        int status = -1;
        ServiceTestServer *command_side = &s;
        std::thread command([&] {
            status = command_side->admin_to({"add-player", "p" + std::to_string(i), "Player " + std::to_string(i)},
                                            "secret-" + std::to_string(i) + "\n", &out, &err);
        });
        EXPECT_TRUE(s.start()) << s.log();
        command.join();
        EXPECT_EQ(0, status) << err;
        EXPECT_EQ("added p" + std::to_string(i) + " as \"Player " + std::to_string(i) + "\"\n", out);
        EXPECT_EQ(0, s.stop()) << s.log();
    }
    std::string listed;
    EXPECT_EQ(0, s.admin({"players"}, "", &listed));
    for (int i = 0; i < rounds; ++i)
        EXPECT_NE(std::string::npos, listed.find("Player " + std::to_string(i) + " ")) << listed;
}

// The threads of the process `pid` as /proc tells them; 0 once it has ended.
int threads_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    int threads = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos)
            return 0;
        if (line.rfind("Threads:", 0) == 0)
            threads = atoi(line.c_str() + 8);
    }
    return threads;
}

// An import of many players with no service serving, and a start of the service
// while the import hashes their passwords (on one processor, as on a small machine,
// for a second or so): the service starts at once, the import has not taken the file
// meanwhile; it then goes through the service, and every player is added.
TEST(ServiceCommands, AServiceStartsWhileAnImportHashesAndEveryPlayerIsAdded) {
    const int players = 80;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    // The import runs on one processor (of those the test may use, by its process, so
    // that copies of the test run side by side): it hashes on one thread beside its own.
    cpu_set_t all, one;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(all), &all));
    CPU_ZERO(&one);
    for (int cpu = 0, skip = int(getpid() % CPU_COUNT(&all)); cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all) && skip-- == 0) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(one), &one));
    const pid_t import = s.admin_begin({"import-players"}, PostingPlayers::list(players));
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(all), &all));
    ASSERT_GT(import, 0);
    int threads = 0;
    while ((threads = threads_of(import)) == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(2, threads) << "the import ended before it hashed";
    EXPECT_TRUE(s.start()) << s.log();
    EXPECT_NE(0, threads_of(import)) << "the service started only once the import had ended";
    std::string out;
    EXPECT_EQ(0, s.admin_end(import, &out)) << out;
    EXPECT_EQ("added " + std::to_string(players) + " players\n", out);
    std::string listed;
    EXPECT_EQ(0, s.admin({"players"}, "", &listed)) << listed;
    for (int i = 0; i < players; ++i)
        EXPECT_NE(std::string::npos, listed.find(" p" + std::to_string(i) + "\n")) << "p" << i;
    EXPECT_EQ(0, s.stop()) << s.log();
}

// A backup taken as the README's example says, from the checkout while eight players
// post, holds every result taken before it began; restored as it says, with the
// service stopped, from another folder, the service serves it again, sound. The
// database is the default one of an operator whose home folder is the test's.
TEST(ServiceCommands, ABackupWhilePlayersPostRestoredAsTheReadmeSaysHoldsWhatWasTaken) {
    const int players = 8;
    std::string backup, restore, said;
    ASSERT_TRUE(readme_backup_and_restore(&backup, &restore)) << "no example of a backup and a restore in "
                                                              << VANTAS_README;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    const std::string home = s.dir.make_dir("home"), checkout = checkout_in(s.dir);
    s.names_db = false;
    s.db_file = home + "/.local/share/vantas-service/service.db";
    s.environment.insert(s.environment.end(), {"HOME=" + home, "XDG_DATA_HOME"});
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    std::vector<unsigned> before(players, 0);
    {
        PostingPlayers posting(s.port, players, 3);
        // Once each player has posted in the second phase, every post of the first was answered.
        posting.next_phase_after(5, [] {});
        posting.next_phase_after(
            5, [&] { EXPECT_EQ(0, operator_runs(checkout, home, s.runtime.path, backup, &said)) << said; });
        posting.finish_after(5);
        for (int i = 0; i < players; ++i)
            for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
                if (p.phase == 0 && p.accepted)
                    before[size_t(i)] = std::max(before[size_t(i)], p.score);
    }
    EXPECT_EQ(0, s.stop()) << s.log();
    ASSERT_EQ(0, operator_runs(s.dir.path, home, s.runtime.path, restore, &said)) << restore << ": " << said;
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, s.stop()) << s.log();
    EXPECT_EQ("ok", integrity_of(s.db()));
    const std::vector<long> restored = stored_bests(s.db(), players, 3);
    for (int i = 0; i < players; ++i) {
        EXPECT_GT(before[size_t(i)], 0u) << "player " << i;
        EXPECT_GE(restored[size_t(i)], long(before[size_t(i)])) << "player " << i << ": taken before the backup";
    }
    EXPECT_EQ(stored_bests(home + "/backup.db", players, 3), restored);
}

// Fills the service's database at `path` with about `mib` MiB of the results of
// players made for it, with SQLite directly, in one transaction. Each takes 4.7 KiB
// or so: its score log has a page of its own.
void fill_with_results(const std::string &path, int mib) {
    const int rows = mib * 1024 / 47 * 10;
    const std::string sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        ") INSERT INTO players(login, alias, pass_hash, created) SELECT 'filler' || i, 'Filler ' || i, 'x', 0 FROM n;"
        "INSERT INTO tournaments VALUES(100, 'Old Cup', '', 946684800, 7);"
        "INSERT INTO results SELECT 100, id, 1 + id % 1000, zeroblob(3000), 0.5, 0, id FROM players"
        " WHERE login LIKE 'filler%';"
        "COMMIT;";
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A backup of a large file while four players post: each post is answered in its
// usual time, that of the posts of as long a time right after the backup, rather
// than held until the copy is made. A machine that other work loads may slow any
// post now and then: the backup is tried up to three times, and once is enough.
// Each copy is sound, opens as the service's database, and holds for each player a
// result the service took, none older than those taken before the backup began,
// and results taken while it copied.
TEST(ServiceCommands, APostDuringABackupOfALargeFileIsAnsweredInItsUsualTime) {
    using Clock = std::chrono::steady_clock;
    const int players = 4;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    // A tournament for each round: the players' scores start low again in each.
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round)
        ASSERT_TRUE(s.add_tournament(unsigned(3 + round), "Cup " + std::to_string(round), "now-1d", 7));
    fill_with_results(s.db(), 32);
    ASSERT_TRUE(s.start()) << s.log();
    auto answered = [](const PostingPlayers::Post &p) {
        return p.sent + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(p.seconds));
    };
    bool usual = false;
    for (int round = 0; round < rounds && !usual; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string copy = s.dir.file("backup-" + std::to_string(round) + ".db");
        Clock::time_point began, ended;
        PostingPlayers posting(s.port, players, unsigned(3 + round), std::chrono::milliseconds(5));
        posting.next_phase_after(5, [&] {
            std::string out;
            began = Clock::now();
            EXPECT_EQ(0, s.admin({"backup", copy}, "", &out)) << out;
            ended = Clock::now();
            std::this_thread::sleep_for(ended - began);
        });
        posting.finish();
        // The slowest post answered during the backup, and in as long a time after it.
        double during = 0.0, after = 0.0;
        for (const std::vector<PostingPlayers::Post> &mine : posting.posts)
            for (const PostingPlayers::Post &p : mine) {
                if (p.sent < ended && answered(p) > began)
                    during = std::max(during, p.seconds);
                else if (p.sent >= ended && answered(p) <= ended + (ended - began))
                    after = std::max(after, p.seconds);
            }
        // Held until the copy was made, a post would have waited for most of the backup.
        const double backup = std::chrono::duration<double>(ended - began).count();
        usual = during > 0.0 && during <= 4 * after && during < backup / 4;
        if (!usual)
            printf("the backup took %.3f s; the slowest post during it %.3f s, after it %.3f s\n", backup, during,
                   after);

        EXPECT_EQ("ok", integrity_of(copy));
        const std::vector<long> copied = stored_bests(copy, players, 3 + round);
        bool carried = false;
        for (int i = 0; i < players; ++i) {
            SCOPED_TRACE("player " + std::to_string(i));
            long before = 0, taken = 0;
            bool held = copied[size_t(i)] == 0;
            for (const PostingPlayers::Post &p : posting.posts[size_t(i)]) {
                if (!p.accepted || p.sent >= ended)
                    continue;
                if (answered(p) < began)
                    before = std::max(before, long(p.score));
                taken = std::max(taken, long(p.score));
                held = held || long(p.score) == copied[size_t(i)];
            }
            EXPECT_TRUE(held) << copied[size_t(i)] << " was never taken";
            EXPECT_GE(copied[size_t(i)], before);
            EXPECT_LE(copied[size_t(i)], taken);
            carried = carried || copied[size_t(i)] > before;
        }
        EXPECT_TRUE(carried) << "no result taken during the backup is in the copy";
        ServiceTestServer on_copy;
        on_copy.db_file = copy;
        std::string listed;
        EXPECT_EQ(0, on_copy.admin({"players"}, "", &listed)) << listed;
        EXPECT_NE(std::string::npos, listed.find("Player 3")) << listed;
    }
    EXPECT_TRUE(usual) << "a post waited for the backup, " << rounds << " times of " << rounds;
    EXPECT_EQ(0, s.stop()) << s.log();
}

// The names in the folder `folder`.
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

// Whether every thread of the process `pid` is stopped (SIGSTOP); -1 once it has ended.
int stopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    int seen = 0;
    for (const auto &task : std::filesystem::directory_iterator(tasks, ignored)) {
        const std::string stat = TempDir::read(task.path().string() + "/stat");
        const size_t end = stat.rfind(')');
        const char state = end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 'Z';
        if (state == 'Z' || state == 'X')
            return -1;
        if (state != 'T' && state != 't')
            return 0;
        ++seen;
    }
    return seen > 0 ? 1 : -1;
}

// Holds the process `pid` still (SIGSTOP) once it copies into a file in `folder`
// (one of no name, which /proc names "#inode (deleted)", or one named) that holds
// less than `whole` bytes: the copy has steps to go, the last look before the copy
// gets its name among them. True, the process held; false once it ended first.
bool hold_while_copying(pid_t pid, const std::string &folder, off_t whole) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        kill(pid, SIGSTOP);
        int held = 0;
        while ((held = stopped(pid)) == 0)
            std::this_thread::yield();
        if (held < 0)
            return false;
        std::error_code ignored;
        for (const auto &fd : std::filesystem::directory_iterator(fds, ignored)) {
            char target[4096];
            const ssize_t n = readlink(fd.path().c_str(), target, sizeof(target) - 1);
            struct stat st;
            if (n > 0 && std::string(target, size_t(n)).rfind(folder + "/", 0) == 0 &&
                stat(fd.path().c_str(), &st) == 0 && st.st_size < whole)
                return true;
        }
        kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits up to 30 s for a line of the log of `s` that holds `text`.
bool log_shows(const ServiceTestServer &s, const std::string &text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log_lines_with(s.log(), text).empty()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A backup of a large file ended while it copies, by a signal to the command (with
// no service, the command makes the copy: Ctrl+C, SIGTERM, SIGHUP), by the service
// killed, or by the command killed while its service copies: nothing stands at
// FILE, nothing new in its folder, and what the command said is so. The command
// taken by a signal ends by that signal, once it has said so.
TEST(ServiceCommands, ABackupEndedWhileItCopiesLeavesNothing) {
    enum Ender { TheCommand, TheService };
    struct Case {
        const char *name;
        bool served; // a service serves the file, and makes the copy
        Ender ended; // the process the signal goes to
        int signal;
        const char *says; // with the command's own words, "nothing is at FILE"
    };
    const std::vector<Case> cases = {
        {"Ctrl+C to the command", false, TheCommand, SIGINT, "no backup was written"},
        {"SIGTERM to the command", false, TheCommand, SIGTERM, "no backup was written"},
        {"SIGHUP to the command", false, TheCommand, SIGHUP, "no backup was written"},
        {"the service killed", true, TheService, SIGKILL, "ended the connection before it answered"},
        {"the command killed while its service copies", true, TheCommand, SIGKILL, nullptr},
    };
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    s.own_group = true;
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    fill_with_results(s.db(), 32);
    struct stat db;
    ASSERT_EQ(0, stat(s.db().c_str(), &db));
    const std::string folder = s.dir.make_dir("backups");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder + "/" + std::to_string(&c - &cases[0]) + ".db";
        if (c.served) {
            ASSERT_TRUE(s.start()) << s.log();
        }
        const pid_t command = s.admin_begin({"backup", file}, "", true);
        ASSERT_GT(command, 0);
        const pid_t copier = c.served ? s.pid() : command;
        ASSERT_TRUE(hold_while_copying(copier, folder, db.st_size)) << "the backup ended before it was seen copying";
        if (c.ended == TheService) {
            s.kill_hard();
        } else {
            kill(command, c.signal);
            // Killed, the command's connection is closed once it is waited for.
            if (c.signal == SIGKILL)
                waitpid(command, nullptr, 0);
            kill(copier, SIGCONT);
        }
        int status = 0;
        if (c.signal != SIGKILL || c.ended != TheCommand) {
            ASSERT_EQ(command, waitpid(command, &status, 0));
        }
        const std::string said = with_folder_as_dir(TempDir::read(s.dir.file("admin.err")), s.dir.path);
        const std::string nothing = "nothing is at DIR/backups/" + std::to_string(&c - &cases[0]) + ".db";
        if (!c.served) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << ": " << said;
        } else if (c.ended == TheService) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << said;
        } else {
            EXPECT_TRUE(log_shows(s, "ran backup of process " + std::to_string(command))) << s.log();
            EXPECT_EQ(0, s.stop()) << s.log();
        }
        if (c.says) {
            EXPECT_NE(std::string::npos, said.find(c.says)) << said;
            EXPECT_NE(std::string::npos, said.find(nothing)) << said;
        }
        EXPECT_EQ(std::vector<std::string>(), names_in(folder));
    }
}

// The frames a command sends or reads on the commands' socket: its type, its length
// in 32 bits (the high byte first), its bytes.
std::string frame(char type, const std::string &data) {
    std::string bytes(1, type);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((data.size() >> shift) & 0xFF);
    return bytes + data;
}

// Ctrl+C to a backup sent to a service that copies: the command tells the service,
// which sees the command's end of the connection shut for writing, and still reads
// its answer; it says what the service answered, then ends by the signal. The
// service here is a listener of the test's own.
TEST(ServiceCommands, ABackupInterruptedThroughAServiceSaysTheServicesAnswer) {
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    ASSERT_EQ(0, mkdir((s.db() + ".commands").c_str(), 0700));
    sockaddr_un where = {};
    where.sun_family = AF_UNIX;
    const std::string way_in = s.db() + ".commands/socket";
    ASSERT_LT(way_in.size(), sizeof(where.sun_path));
    memcpy(where.sun_path, way_in.c_str(), way_in.size() + 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<const sockaddr *>(&where), sizeof(where)));
    ASSERT_EQ(0, listen(listener, 4));
    const pid_t command = s.admin_begin({"backup", s.dir.file("b.db")}, "", true);
    ASSERT_GT(command, 0);
    const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(taken, 0);
    // The request, up to the frame that ends it.
    for (char head[5] = {};;) {
        ASSERT_EQ(5, recv(taken, head, 5, MSG_WAITALL));
        std::string data(size_t(uint8_t(head[1])) << 24 | size_t(uint8_t(head[2])) << 16 |
                             size_t(uint8_t(head[3])) << 8 | size_t(uint8_t(head[4])),
                         '\0');
        ASSERT_EQ(ssize_t(data.size()), data.empty() ? 0 : recv(taken, &data[0], data.size(), MSG_WAITALL));
        if (head[0] == 'G')
            break;
    }
    kill(command, SIGINT);
    pollfd gave_up = {taken, POLLRDHUP, 0};
    ASSERT_EQ(1, poll(&gave_up, 1, 30000)) << "the command did not tell the service";
    const std::string stopped = "the backup was stopped: no backup was written";
    const std::string answer = frame('E', "vantas-service: " + stopped + "\n") + frame('O', "") +
                               frame('X', std::string("\0\0\0\1", 4));
    EXPECT_EQ(ssize_t(answer.size()), send(taken, answer.data(), answer.size(), MSG_NOSIGNAL));
    int status = 0;
    ASSERT_EQ(command, waitpid(command, &status, 0));
    close(taken);
    const std::string said = TempDir::read(s.dir.file("admin.err"));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << ": " << said;
    EXPECT_NE(std::string::npos, said.find(stopped)) << said;
}

} // namespace commands_test
