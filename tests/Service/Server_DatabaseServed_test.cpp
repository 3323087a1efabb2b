// The service's database while the service serves it and players post: the file
// read-only for a moment. What the service could not keep it answers 503, and it
// says so in few lines.
#include "ServiceFixture.h"

#include "PlainUser.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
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
        for (unsigned score = 10 * unsigned(i + 1);; score += 1000) {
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

size_t log_lines_with(const std::string &log, const std::string &text) {
    std::istringstream lines(log);
    size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

// The database made read-only right after the start, as a backup tool's chmod does,
// and writable again once every player has posted: from then on every post is taken,
// without a restart, and the moment leaves a few lines in the log, not one a post.
// The service runs as a user whom permissions bind. While the file is read-only a
// post is taken only on a connection opened before, which can still write.
TEST(ServiceDatabaseServed, AFileReadOnlyForAMomentTakesPostsAgainOnceWritable) {
    const PlainUser user;
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    const int players = 8;
    const auto began = std::chrono::steady_clock::now();
    ServiceTestServer s({"--threads", "8"});
    ASSERT_TRUE(s.dir.ok());
    serve_as(user, s);
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, chmod(s.db().c_str(), 0400));
    PostingPlayers posting(s.port, players, 3);
    posting.next_phase_after(5, [&] { ASSERT_EQ(0, chmod(s.db().c_str(), 0600)); });
    posting.finish_after(10);
    for (int i = 0; i < players; ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        ASSERT_TRUE(posting.logged_on[size_t(i)]);
        for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
            if (p.phase == 1) {
                EXPECT_TRUE(p.accepted) << p.score << ": " << p.status;
            }
    }
    ASSERT_EQ(0, s.stop()) << s.log();
    const std::string log = s.log();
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

} // namespace
