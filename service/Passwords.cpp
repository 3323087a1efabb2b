// Argon2id hashing through libsodium, and the worker pool.
#include "Passwords.h"

#include <sodium.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A job waits in the first lane this long at most, then takes its turn with the
// others: a wave of addresses that all came at once, as a flood starts, holds up
// one that comes after it this long at most.
const std::chrono::seconds FirstLaneTime(2);

} // namespace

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

HashQueue::HashQueue(size_t threads, size_t queue_max, size_t per_source_max, double stale_seconds,
                     PassedOver passed_over)
    : _queue_max(queue_max), _per_source_max(per_source_max ? per_source_max : 1), _stale(stale_seconds),
      _passed_over(std::move(passed_over)), _count(0), _stopping(false) {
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

size_t HashQueue::Lane::waiting(const std::string &source) const {
    auto mine = by_source.find(source);
    return mine == by_source.end() ? 0 : mine->second.size();
}

HashQueue::Outcome HashQueue::submit(const std::string &source, Job job, bool vouched) {
    Job pushed_out;
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (_stopping)
            return Stopping;
        const size_t first = _lanes[0].waiting(source), other = _lanes[1].waiting(source);
        if (first + other >= _per_source_max)
            return SourceFull;
        // One job at a time in the first lane: more from the source wait with the rest.
        Lane &lane = vouched && first == 0 ? _lanes[0] : _lanes[1];
        if (_count >= _queue_max) {
            // Full: the source with the most waiting in the other lane gives up its
            // newest, unless this source, there too, would then have as many.
            Lane &rest = _lanes[1];
            auto most = rest.by_source.end();
            for (auto it = rest.by_source.begin(); it != rest.by_source.end(); ++it)
                if (most == rest.by_source.end() || it->second.size() > most->second.size())
                    most = it;
            if (most == rest.by_source.end() || (&lane == &rest && most->second.size() <= other + 1))
                return Full;
            pushed_out = std::move(most->second.back().job);
            most->second.pop_back();
            --_count;
            if (most->second.empty()) {
                rest.turns.erase(std::find(rest.turns.begin(), rest.turns.end(), most->first));
                rest.by_source.erase(most);
            }
        }
        std::deque<Waiting> &queue = lane.by_source[source];
        if (queue.empty())
            lane.turns.push_back(source);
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

void HashQueue::_demote_old_first(std::chrono::steady_clock::time_point now, std::vector<std::string> *moved) {
    Lane &first = _lanes[0], &rest = _lanes[1];
    // One job per source in the first lane: its turns are in the order the jobs came.
    while (!first.turns.empty()) {
        const std::string &source = first.turns.front();
        auto mine = first.by_source.find(source);
        if (now - mine->second.front().since < FirstLaneTime)
            return;
        // Older than the source's jobs in the other lane: before them.
        std::deque<Waiting> &there = rest.by_source[source];
        if (there.empty())
            rest.turns.push_back(source);
        there.push_front(std::move(mine->second.front()));
        moved->push_back(source);
        first.by_source.erase(mine);
        first.turns.pop_front();
    }
}

void HashQueue::_run() {
    std::vector<std::string> passed_over;
    for (;;) {
        Waiting next;
        bool stale = false;
        passed_over.clear();
        {
            std::unique_lock<std::mutex> lock(_lock);
            _wake.wait(lock, [this] { return _stopping || _count > 0; });
            if (_count == 0)
                return;
            _demote_old_first(std::chrono::steady_clock::now(), &passed_over);
            // Every other check from each lane while both have jobs: the first lane's
            // sources are served soon, the others' in good time too.
            const bool first = !_lanes[0].turns.empty() && (_lanes[1].turns.empty() || !_first_last);
            _first_last = first;
            Lane &lane = first ? _lanes[0] : _lanes[1];
            std::string source = std::move(lane.turns.front());
            lane.turns.pop_front();
            auto mine = lane.by_source.find(source);
            next = std::move(mine->second.front());
            mine->second.pop_front();
            --_count;
            if (mine->second.empty())
                lane.by_source.erase(mine);
            else
                lane.turns.push_back(std::move(source));
            stale = _stopping || std::chrono::steady_clock::now() - next.since > _stale;
        }
        if (_passed_over)
            for (const std::string &source : passed_over)
                _passed_over(source);
        next.job(stale);
    }
}
