// Argon2id hashing through libsodium, and the worker pool.
#include "Passwords.h"

#include <sodium.h>

bool Passwords::init() { return sodium_init() >= 0; }

Passwords::Passwords(unsigned long long ops, size_t mem_mib) : _ops(ops), _mem(mem_mib << 20) {
    if (_ops < crypto_pwhash_OPSLIMIT_MIN)
        _ops = crypto_pwhash_OPSLIMIT_MIN;
    if (_mem < crypto_pwhash_MEMLIMIT_MIN)
        _mem = crypto_pwhash_MEMLIMIT_MIN;
    unsigned char random[16];
    randombytes_buf(random, sizeof(random));
    _dummy = hash(std::string(reinterpret_cast<const char *>(random), sizeof(random)));
}

std::string Passwords::hash(const std::string &password) const {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), _ops, _mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::string();
    return out;
}

bool Passwords::verify(const std::string &stored, const std::string &password) const {
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool Passwords::needs_rehash(const std::string &stored) const {
    return crypto_pwhash_str_needs_rehash(stored.c_str(), _ops, _mem) != 0;
}

void Passwords::verify_nothing(const std::string &password) const { (void)verify(_dummy, password); }

WorkPool::WorkPool(size_t threads, size_t queue_max) : _queue_max(queue_max), _stopping(false) {
    if (threads == 0)
        threads = 1;
    for (size_t i = 0; i < threads; ++i)
        _threads.emplace_back([this] { _run(); });
}

WorkPool::~WorkPool() { stop(); }

bool WorkPool::submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (_stopping || _jobs.size() >= _queue_max)
            return false;
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
    return true;
}

void WorkPool::stop() {
    {
        std::lock_guard<std::mutex> lock(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread &t : _threads)
        if (t.joinable())
            t.join();
    _threads.clear();
}

size_t WorkPool::queued() {
    std::lock_guard<std::mutex> lock(_lock);
    return _jobs.size();
}

void WorkPool::_run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(_lock);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_jobs.empty())
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        job();
    }
}
