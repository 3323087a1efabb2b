// Passwords: Argon2id hashes in libsodium's string form (the cost travels with each
// hash), and the small pool of threads that checks them, so that the costly
// hashing of log-ons neither holds up the other requests nor takes more memory than
// the pool's size allows.
#pragma once

#include "KeyedHash.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class Passwords {
public:
    // OWASP's baseline for Argon2id: 19 MiB, two passes.
    enum : unsigned long long { DefaultOps = 2, DefaultMemMiB = 19 };

    // False when libsodium cannot start.
    static bool init();

    Passwords(unsigned long long ops = DefaultOps, size_t mem_mib = DefaultMemMiB);

    // Empty when the hash could not be made (no memory).
    std::string hash(const std::string &password) const;
    bool verify(const std::string &stored, const std::string &password) const;
    // A stored hash made with another cost than today's.
    bool needs_rehash(const std::string &stored) const;
    // Spends the time of a check for a login that does not exist, so that the
    // answer does not tell whether it does.
    void verify_nothing(const std::string &password) const;

private:
    unsigned long long _ops;
    size_t _mem;
    std::string _dummy;
};

// The threads that check passwords, and their queue, served in turn: one job of
// each source (an address) with jobs waiting before the next of any, so a flood
// from some addresses delays another address's log-on by one check per flooding
// address at most. Sources the caller vouches for (addresses that have not failed
// lately) share a lane ahead of the others, one job each at a time, which takes
// every other turn while the other lane has jobs: a flood from addresses that keep
// sending delays their log-on by a few checks only. A job leaves that lane for the
// other after 2 s, its source told through `passed_over` (so that the caller need
// not vouch for it again at once), and so the first log-ons of a flood that all came
// at once hold up those after them that long at most. The queue is bounded: when it
// is full, the source with the most jobs waiting in the other lane gives up its
// newest to make room, and one source may have at most `per_source_max` waiting.
// The threads run at a lower priority than the request threads, so requests that
// need no password check never wait behind them. A job that waited longer than
// `stale_seconds` runs with `stale` set (its client has likely given up: it is
// answered at once), and so does a job that was pushed out.
class HashQueue {
public:
    enum Outcome { Queued, Full, SourceFull, Stopping };
    using Job = std::function<void(bool stale)>;
    using PassedOver = std::function<void(const std::string &source)>;

    HashQueue(size_t threads, size_t queue_max, size_t per_source_max, double stale_seconds,
              PassedOver passed_over = nullptr);
    ~HashQueue();
    HashQueue(const HashQueue &) = delete;
    HashQueue &operator=(const HashQueue &) = delete;

    // `vouched`: the source may use the first lane.
    Outcome submit(const std::string &source, Job job, bool vouched = false);
    // Runs what was queued as stale, then ends the threads.
    void stop();
    size_t queued();

private:
    struct Waiting {
        Job job;
        std::chrono::steady_clock::time_point since;
    };
    struct Lane {
        std::unordered_map<std::string, std::deque<Waiting>, KeyedHash> by_source;
        std::deque<std::string> turns; // each source with jobs, once, in the order of its next turn
        size_t waiting(const std::string &source) const;
    };
    // Moves the first lane's jobs that waited too long there to the other lane; their sources go to `moved`.
    void _demote_old_first(std::chrono::steady_clock::time_point now, std::vector<std::string> *moved);
    void _run();

    size_t _queue_max;
    size_t _per_source_max;
    std::chrono::duration<double> _stale;
    PassedOver _passed_over;
    std::mutex _lock;
    std::condition_variable _wake;
    Lane _lanes[2]; // the vouched-for sources' first
    bool _first_last = false; // the last job came from the first lane
    size_t _count;
    std::vector<std::thread> _threads;
    bool _stopping;
};
