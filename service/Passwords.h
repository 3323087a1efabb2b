// Passwords: Argon2id hashes in libsodium's string form (the cost travels with each
// hash), and the small pool of threads that checks them, so that the costly
// hashing of log-ons neither holds up the other requests nor takes more memory than
// the pool's size allows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

// A fixed number of threads running jobs from a bounded queue.
class WorkPool {
public:
    WorkPool(size_t threads, size_t queue_max);
    ~WorkPool();
    WorkPool(const WorkPool &) = delete;
    WorkPool &operator=(const WorkPool &) = delete;

    // False when the queue is full or the pool is stopping: the job is not run.
    bool submit(std::function<void()> job);
    // Runs what was queued, then ends the threads.
    void stop();
    size_t queued();

private:
    void _run();

    size_t _queue_max;
    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    std::vector<std::thread> _threads;
    bool _stopping;
};
