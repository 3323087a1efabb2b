// Argon2id hashing through libsodium, and the worker pool.
#include "Passwords.h"

#include <sodium.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

HashQueue::HashQueue(size_t threads, size_t queue_max, size_t per_source_max, double stale_seconds)
    : _queue_max(queue_max), _per_source_max(per_source_max ? per_source_max : 1), _stale(stale_seconds), _count(0),
      _stopping(false) {
    if (threads == 0)
        threads = 1;
    for (size_t i = 0; i < threads; ++i)
        _threads.emplace_back([this] {
            // Behind the request threads when the cores are busy.
            setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
            _run();
        });
}

HashQueue::~HashQueue() { stop(); }

HashQueue::Outcome HashQueue::submit(const std::string &source, Job job) {
    Job pushed_out;
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (_stopping)
            return Stopping;
        auto mine = _by_source.find(source);
        size_t have = mine == _by_source.end() ? 0 : mine->second.size();
        if (have >= _per_source_max)
            return SourceFull;
        if (_count >= _queue_max) {
            // Full: the source with the most waiting gives up its newest, unless this
            // source would then have as many.
            auto most = _by_source.end();
            for (auto it = _by_source.begin(); it != _by_source.end(); ++it)
                if (most == _by_source.end() || it->second.size() > most->second.size())
                    most = it;
            if (most == _by_source.end() || most->second.size() <= have + 1)
                return Full;
            pushed_out = std::move(most->second.back().job);
            most->second.pop_back();
            --_count;
            // Never empty here: it held more than this source's count plus one.
        }
        std::deque<Waiting> &queue = _by_source[source];
        if (queue.empty())
            _turns.push_back(source);
        queue.push_back(Waiting{std::move(job), std::chrono::steady_clock::now()});
        ++_count;
    }
    _wake.notify_one();
    if (pushed_out)
        pushed_out(true);
    return Queued;
}

void HashQueue::stop() {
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

size_t HashQueue::queued() {
    std::lock_guard<std::mutex> lock(_lock);
    return _count;
}

void HashQueue::_run() {
    for (;;) {
        Waiting next;
        bool stale = false;
        {
            std::unique_lock<std::mutex> lock(_lock);
            _wake.wait(lock, [this] { return _stopping || _count > 0; });
            if (_count == 0)
                return;
            std::string source = std::move(_turns.front());
            _turns.pop_front();
            auto mine = _by_source.find(source);
            next = std::move(mine->second.front());
            mine->second.pop_front();
            --_count;
            if (mine->second.empty())
                _by_source.erase(mine);
            else
                _turns.push_back(std::move(source));
            stale = _stopping || std::chrono::steady_clock::now() - next.since > _stale;
        }
        next.job(stale);
    }
}
