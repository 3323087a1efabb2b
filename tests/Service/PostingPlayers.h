// Players who post results to the service from threads of their own, in phases the
// test moves on, and the results a database file holds for them afterwards.
#pragma once

#include "GameClient.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
        double seconds; // from its sending to its answer (RawAnswer::seconds)
        std::chrono::steady_clock::time_point sent;
    };

    // `pause`: how long each player waits after an answer before its next post.
    PostingPlayers(unsigned short port, int count, unsigned tid,
                   std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : posts(size_t(count)), _pause(pause) {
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
        _next_phase([&] { return _each_sent(n); }, between);
    }
    // The same once `refused` posts of the phase under way were answered 503 in all,
    // or every player has sent `most` in it.
    void next_phase_after_refused(size_t refused, size_t most, const std::function<void()> &between) {
        _next_phase(
            [&] {
                size_t n = 0;
                for (const std::vector<Post> &mine : posts)
                    n += size_t(std::count_if(mine.begin(), mine.end(),
                                              [&](const Post &p) { return p.phase == _phase && p.status == 503; }));
                return n >= refused || _each_sent(most);
            },
            between);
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
    void _next_phase(const std::function<bool()> &ready, const std::function<void()> &between) {
        std::unique_lock<std::mutex> lock(_lock);
        _posted.wait(lock, ready);
        lock.unlock();
        between();
        lock.lock();
        ++_phase;
    }
    bool _each_sent(size_t n) const {
        for (const std::vector<Post> &mine : posts)
            if (size_t(std::count_if(mine.begin(), mine.end(), [&](const Post &p) { return p.phase == _phase; })) < n)
                return false;
        return true;
    }
    void _play(unsigned short port, unsigned tid, int i) {
        game_client::RawClient c(port);
        // A log-on the service cannot answer now (503) is tried again.
        bool in = false;
        for (int tries = 0; !in && tries < 1000; ++tries)
            in = game_client::read_document(c.logon("p" + std::to_string(i), "secret-" + std::to_string(i)).body)
                     .accepted();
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
            const auto sent = std::chrono::steady_clock::now();
            game_client::RawAnswer a = c.post(tid, score);
            const bool accepted = game_client::read_document(a.body).accepted();
            {
                std::lock_guard<std::mutex> lock(_lock);
                posts[size_t(i)].push_back({score, phase, a.status, accepted, a.seconds, sent});
                _posted.notify_all();
            }
            std::this_thread::sleep_for(_pause);
        }
    }

    std::chrono::milliseconds _pause;
    std::mutex _lock;
    std::condition_variable _posted;
    int _phase = 0;
    bool _stop = false;
    std::vector<std::thread> _threads;
};

// The best score of each player in a tournament, as the file at `path` holds it
// (with its log beside it, when there is one).
inline std::vector<long> stored_bests(const std::string &path, int players, int tid) {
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

// SQLite's whole check of the file at `path`: "ok" for a sound one.
inline std::string integrity_of(const std::string &path) {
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
