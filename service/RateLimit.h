// Log-on limits, by keys of bounded size: an address as it counts (address_key),
// anything longer (a login) as a keyed hash of 16 bytes, so a table's memory is
// bounded by its number of keys whatever the requests hold; its tables hash their
// keys with this run's key (KeyedHash), so a look-up costs the same whatever keys
// they hold. Times are seconds of a steady clock, given by the caller.
#pragma once

#include "KeyedHash.h"

#include <array>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rate_limit {

// Keys up to KeyMax bytes stay as they are; longer ones become a hash.
enum : size_t { KeyMax = 48 };
// `text` when it fits, otherwise 16 bytes of a hash keyed with a secret of this run.
std::string short_key(const std::string &text);
// What an address counts as in every limit by address: an IPv6 address its /64
// ("2001:db8:1:2::/64"), since one machine is given a whole /64 and may pick any
// address in it; an IPv4 address as written, also one mapped into IPv6.
std::string address_key(const std::string &address);

// A table of at most `max` entries; a new key makes room by dropping one of the
// least recently used, the first of them `spare` lets go (or the very least
// recently used when none does).
template <class V> class LruTable {
public:
    explicit LruTable(size_t max) : _max(max ? max : 1) {}

    V *find(const std::string &key) {
        auto it = _index.find(key);
        if (it == _index.end())
            return nullptr;
        _order.splice(_order.begin(), _order, it->second);
        return &it->second->second;
    }
    template <class Spare> V &get(const std::string &key, const V &fresh, Spare spare) {
        if (V *v = find(key))
            return *v;
        if (_index.size() >= _max) {
            auto victim = std::prev(_order.end());
            auto look = victim;
            for (int i = 0; i < 8; ++i) {
                if (spare(look->second)) {
                    victim = look;
                    break;
                }
                if (look == _order.begin())
                    break;
                --look;
            }
            _index.erase(victim->first);
            _order.erase(victim);
        }
        _order.emplace_front(key, fresh);
        _index[key] = _order.begin();
        return _order.front().second;
    }
    void erase(const std::string &key) {
        auto it = _index.find(key);
        if (it == _index.end())
            return;
        _order.erase(it->second);
        _index.erase(it);
    }
    size_t size() const { return _index.size(); }
    size_t longest_bucket() const { return ::longest_bucket(_index); }

private:
    using Entry = std::pair<std::string, V>;
    size_t _max;
    std::list<Entry> _order; // the most recently used first
    std::unordered_map<std::string, typename std::list<Entry>::iterator, KeyedHash> _index;
};

} // namespace rate_limit

// Token buckets by key: each key may spend `burst` at once and gets `per_minute`
// back over a minute. When the table is full, a key whose bucket has filled up
// again is forgotten first.
class RateLimit {
public:
    RateLimit(double burst, double per_minute, size_t max_keys = 65536)
        : _burst(burst), _per_second(per_minute / 60.0), _buckets(max_keys) {}

    // Spends one token of `key`; false, spending nothing, when none is left.
    bool take(const std::string &key, double now);
    // Whether `key` has a token left, without spending it.
    bool allows(const std::string &key, double now);
    // Spends one token whatever is left (the bucket may stay empty for a while).
    void charge(const std::string &key, double now);
    // Seconds until `key` has a token again; 0 when it has one.
    double wait(const std::string &key, double now);
    size_t keys();

private:
    struct Bucket {
        double tokens;
        double at;
    };
    Bucket &_bucket(const std::string &key, double now);

    double _burst;
    double _per_second;
    std::mutex _lock;
    rate_limit::LruTable<Bucket> _buckets;
};

// The addresses whose log-ons failed lately, and those the caller marks (each keeps
// its mark `seconds` after its last one): their next log-ons wait behind those of
// the others. An address whose failures all were on one login, fewer than `free`
// of them, is still vouched for on that login: a player who mistyped tries again.
// When the table is full, an address whose mark has gone is forgotten first.
class Strained {
public:
    Strained(double seconds, double free, size_t max_keys = 65536) : _seconds(seconds), _free(free), _at(max_keys) {}

    void failed(const std::string &address, const std::string &login, double now);
    // Marked for every login.
    void mark(const std::string &address, double now);
    // Whether a log-on of `login` from `address` goes ahead of the marked ones.
    bool vouched(const std::string &address, const std::string &login, double now);

private:
    struct Mark {
        double at = 0.0;
        std::string login; // the key of the login its failures were on
        double failures = 0.0;
        bool every_login = false;
    };
    Mark &_mark(const std::string &address, double now);

    double _seconds;
    double _free;
    std::mutex _lock;
    rate_limit::LruTable<Mark> _at;
};

// Failed log-ons of each login. Once a login has failed `free` times, an address
// that has itself failed on it waits before its next try: a second, then twice as
// long after each further failure, up to `max_delay`. An address that has
// not failed on the login is never held back, so guesses from elsewhere cannot
// keep its player out. One failure fades every `fade_seconds`.
class LoginDelays {
public:
    struct Settings {
        double free = 3.0;
        double base = 1.0;
        double max_delay = 60.0;
        double fade_seconds = 60.0;
        size_t max_keys = 65536;
    };
    explicit LoginDelays(const Settings &settings)
        : _settings(settings), _logins(settings.max_keys), _tries(settings.max_keys) {}

    // Seconds `address` must still wait before it tries `login` again; 0 when it may.
    double wait(const std::string &login, const std::string &address, double now);
    void failed(const std::string &login, const std::string &address, double now);
    // The address got in: its own failures on the login no longer hold it back.
    void succeeded(const std::string &login, const std::string &address);
    size_t keys();
    // The most keys that share a bucket of one of its tables.
    size_t longest_bucket();

private:
    struct Login {
        double failures;
        double at;
    };
    double _failures(Login &l, double now) const;
    static std::string _pair(const std::string &login, const std::string &address);

    Settings _settings;
    std::mutex _lock;
    rate_limit::LruTable<Login> _logins;
    rate_limit::LruTable<double> _tries; // (login, address): the moment of its last failure
};
