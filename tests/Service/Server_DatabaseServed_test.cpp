// The service's database while the service serves it and players post: the file
// removed or another one put in its place, the file read-only for a moment, its
// disk full and room made again. What the service answered as taken is in the file
// it opened; what it could not keep it answers 503, and it says so in few lines.
#include "ServiceFixture.h"

#include "PlainUser.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace game_client;

namespace {

// Players p0, p1, ... (passwords secret-0, ...), each posting rising scores to one
// tournament from a thread of its own until told to stop. Each post is kept with the
// phase of the test it was sent in: the test moves to the next phase once every
// player has sent enough posts in this one.
class PostingPlayers {
public:
    struct Post {
        unsigned score;
        int phase;
        long status;
        bool accepted;
    };

    PostingPlayers(unsigned short port, int count, unsigned tid) : posts(size_t(count)) {
        for (int i = 0; i < count; ++i)
            _threads.emplace_back([this, port, tid, i] { _play(port, tid, i); });
    }
    ~PostingPlayers() { finish(); }

    static std::string list(int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "p" + std::to_string(i) + "\tPlayer " + std::to_string(i) + "\tsecret-" + std::to_string(i) + "\n";
        return text;
    }
    // Once every player has sent `n` posts in the phase under way, `between` runs and
    // the next phase begins: a post of that phase was sent after `between` returned.
    void next_phase_after(size_t n, const std::function<void()> &between) {
        std::unique_lock<std::mutex> lock(_lock);
        _posted.wait(lock, [&] { return _each_sent(n); });
        lock.unlock();
        between();
        lock.lock();
        ++_phase;
    }
    void finish_after(size_t n) {
        {
            std::unique_lock<std::mutex> lock(_lock);
            _posted.wait(lock, [&] { return _each_sent(n); });
        }
        finish();
    }
    void finish() {
        {
            std::lock_guard<std::mutex> lock(_lock);
            _stop = true;
        }
        for (std::thread &t : _threads)
            if (t.joinable())
                t.join();
    }
    // The highest score of a player that was answered as taken; 0 for none.
    unsigned best_accepted(size_t player) const {
        unsigned best = 0;
        for (const Post &p : posts[player])
            if (p.accepted)
                best = std::max(best, p.score);
        return best;
    }

    std::vector<std::vector<Post>> posts; // by player, read once finished
    std::vector<bool> logged_on = std::vector<bool>(posts.size());

private:
    bool _each_sent(size_t n) const {
        for (const std::vector<Post> &mine : posts)
            if (size_t(std::count_if(mine.begin(), mine.end(), [&](const Post &p) { return p.phase == _phase; })) < n)
                return false;
        return true;
    }
    void _play(unsigned short port, unsigned tid, int i) {
        RawClient c(port);
        // A log-on the service cannot answer now (503) is tried again.
        bool in = false;
        for (int tries = 0; !in && tries < 1000; ++tries)
            in = read_document(c.logon("p" + std::to_string(i), "secret-" + std::to_string(i)).body).accepted();
        // Each player's scores told apart by their remainder, rising by little: a post
        // answered 503 at once is sent again at once, and a player may post hundreds
        // of thousands of times while another is slow, all under the highest score.
        for (unsigned score = unsigned(i + 1);; score += unsigned(posts.size())) {
            int phase = 0;
            {
                std::lock_guard<std::mutex> lock(_lock);
                logged_on[size_t(i)] = in;
                if (_stop)
                    return;
                phase = _phase;
            }
            RawAnswer a = c.post(tid, score);
            const bool accepted = read_document(a.body).accepted();
            std::lock_guard<std::mutex> lock(_lock);
            posts[size_t(i)].push_back({score, phase, a.status, accepted});
            _posted.notify_all();
        }
    }

    std::mutex _lock;
    std::condition_variable _posted;
    int _phase = 0;
    bool _stop = false;
    std::vector<std::thread> _threads;
};

// The best score of each player in a tournament, as the file at `path` holds it
// (with its log beside it, when there is one).
std::vector<long> stored_bests(const std::string &path, int players, int tid) {
    std::vector<long> best(size_t(players), 0);
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT CAST(substr(p.login, 2) AS INTEGER), r.score FROM results r"
                           " JOIN players p ON p.id = r.player_id WHERE r.tournament_id = ?",
                           -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(s, 1, tid);
        while (sqlite3_step(s) == SQLITE_ROW)
            if (sqlite3_column_int(s, 0) < players)
                best[size_t(sqlite3_column_int(s, 0))] = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return best;
}

bool at_path(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

size_t log_lines_with(const std::string &log, const std::string &text) {
    std::istringstream lines(log);
    size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

// The database removed, or another file put in its place, while eight players post.
// Every post sent after that is answered 503, not one as taken; the service says
// in one line what became of the file, and writes nothing at its path: the file put
// there keeps every byte, and what the service had taken is in the file it opened.
TEST(ServiceDatabaseServed, AFileRemovedOrReplacedWhileServedIsNoticedAndLeftAlone) {
    const int players = 8;
    struct Case {
        const char *name;
        // The file put in the database's place, in the service's folder; none when the
        // database is removed with its -wal and -shm.
        const char *put;
        std::function<void(ServiceTestServer &s, const std::string &file)> make;
        // What the commands make of the file at the path once the service has stopped.
        std::function<void(ServiceTestServer &s)> after;
    };
    const Case cases[] = {
        {"removed, with its -wal and -shm", nullptr, nullptr, nullptr},
        {"a backup put in its place", "backup.db",
         [](ServiceTestServer &s, const std::string &file) { s.dir.write(file, TempDir::read(s.db())); },
         [](ServiceTestServer &s) {
             // It serves as it was: its players, no result.
             std::string out;
             EXPECT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
             EXPECT_EQ(std::string::npos, out.find("Player ")) << out;
             EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
             EXPECT_NE(std::string::npos, out.find("Player 7")) << out;
         }},
        {"another program's file put in its place", "notes.db",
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
         [](ServiceTestServer &s) {
             std::string out;
             EXPECT_EQ(1, s.admin({"players"}, "", &out)) << out;
             EXPECT_NE(std::string::npos, out.find("is not a database of this service")) << out;
             EXPECT_TRUE(TempDir::read(s.db()) == TempDir::read(s.dir.file("notes.db")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        if (c.put)
            c.make(s, c.put);
        ASSERT_TRUE(s.start()) << s.log();
        const std::string kept = s.dir.file("kept.db");
        {
            PostingPlayers posting(s.port, players, 3);
            posting.next_phase_after(5, [&] {
                // The file the service opened, and its log, stay reachable under another name.
                ASSERT_EQ(0, link(s.db().c_str(), kept.c_str()));
                ASSERT_EQ(0, link((s.db() + "-wal").c_str(), (kept + "-wal").c_str()));
                if (!c.put) {
                    for (const char *beside : {"", "-wal", "-shm"})
                        ASSERT_EQ(0, unlink((s.db() + beside).c_str())) << beside;
                } else {
                    s.dir.write("in-place.db", TempDir::read(s.dir.file(c.put)));
                    ASSERT_EQ(0, rename(s.dir.file("in-place.db").c_str(), s.db().c_str())) << strerror(errno);
                }
            });
            posting.finish_after(10);
            ASSERT_EQ(0, s.stop()) << s.log();
            const std::vector<long> stored = stored_bests(kept, players, 3);
            for (int i = 0; i < players; ++i) {
                SCOPED_TRACE("player " + std::to_string(i));
                ASSERT_TRUE(posting.logged_on[size_t(i)]);
                for (const PostingPlayers::Post &p : posting.posts[size_t(i)]) {
                    if (p.phase == 1) {
                        EXPECT_FALSE(p.accepted) << p.score << " was taken after the file was gone";
                        EXPECT_EQ(503, p.status) << p.score;
                    }
                }
                EXPECT_GE(stored[size_t(i)], long(posting.best_accepted(size_t(i)))) << "a result taken was lost";
                EXPECT_GT(posting.best_accepted(size_t(i)), 0u);
            }
        }
        const std::string log = s.log();
        const std::string line = c.put ? "another file was put in the place of " + s.db() : s.db() + " was removed";
        EXPECT_EQ(1u, log_lines_with(log, line)) << log;
        if (!c.put) {
            for (const char *beside : {"", "-wal", "-shm"})
                EXPECT_FALSE(at_path(s.db() + beside)) << beside << " made anew";
            continue;
        }
        // The file put there keeps its bytes, and nothing of the service's is read
        // with it: the log beside it is empty.
        EXPECT_TRUE(TempDir::read(s.db()) == TempDir::read(s.dir.file(c.put)));
        EXPECT_EQ("", TempDir::read(s.db() + "-wal"));
        c.after(s);
    }
}

// The database made read-only right after the start, as a backup tool's chmod does,
// and writable again once every player has posted many times: from then on every
// post is taken, without a restart, and the moment leaves a few lines in the log,
// not one a post. The service runs as a user whom permissions bind, with few files
// it may open: what it tried meanwhile leaves none open. While the file is read-only
// a post is taken only on a connection opened before, which can still write.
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
    // Some 30 files of its own, the players' connections and the database's handles.
    s.runner.insert(s.runner.begin(), {limit, "--nofile=128"});
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, chmod(s.db().c_str(), 0400));
    PostingPlayers posting(s.port, players, 3);
    posting.next_phase_after(40, [&] { ASSERT_EQ(0, chmod(s.db().c_str(), 0600)); });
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

// A file system of 8 MiB of its own, mounted where only the programs that enter its
// mount namespace see it; empty when it cannot be made, with the reason in `why`.
class SmallDisk {
public:
    explicit SmallDisk(const std::string &folder) : _folder(folder) {
        if (geteuid() != 0) {
            why = "a file system of its own needs root";
            return;
        }
        for (const char *tool : {"/usr/bin/unshare", "/usr/bin/nsenter", "/bin/sh"})
            if (access(tool, X_OK) != 0) {
                why = std::string("no ") + tool;
                return;
            }
        int out[2];
        if (pipe(out) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            execl("/usr/bin/unshare", "unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs -o size=8m vantas-test \"$0\" && echo mounted && exec sleep 100000",
                  folder.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1)
            said += c;
        close(out[0]);
        if (said != "mounted\n") {
            why = "cannot mount a file system of its own: " + said;
            return;
        }
        root = "/proc/" + std::to_string(_pid) + "/root" + folder;
    }
    ~SmallDisk() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    // What a program's command line begins with to see the file system at `folder`.
    std::vector<std::string> runner() const {
        return {"/usr/bin/nsenter", "-t", std::to_string(_pid), "-m", "--"};
    }

    std::string why;
    std::string root; // the file system's folder, as this process reaches it
private:
    std::string _folder;
    pid_t _pid = -1;
};

// A player posts while the service's small disk is filled by another file: posts are
// answered 503 while no room is left, and once 1 MiB is freed the posts are taken
// again, never two refused in a row, for as long as the player posts. Nothing taken
// is lost, and the refusals are counted in a few lines of the log.
TEST(ServiceDatabaseServed, RoomFreedOnAFullDiskBringsPostsBack) {
    TempDir dir("small-disk");
    ASSERT_TRUE(dir.ok());
    const std::string mount = dir.make_dir("disk");
    const SmallDisk disk(mount);
    if (disk.root.empty())
        GTEST_SKIP() << disk.why;
    const auto began = std::chrono::steady_clock::now();
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    s.db_file = mount + "/service.db";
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
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << filler << ": " << strerror(errno);
    const std::string block(64 * 1024, 'x');
    off_t filled = 0;
    for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;)
        filled += n;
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

} // namespace
