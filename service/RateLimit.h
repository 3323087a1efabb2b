// Token buckets by key (an address, a login): each key may spend `burst` at once and
// gets `per_minute` back over a minute. Times are seconds of a steady clock, given
// by the caller. The table is bounded: keys whose bucket has filled up again carry
// nothing and are forgotten first.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

class RateLimit {
public:
    RateLimit(double burst, double per_minute, size_t max_keys = 100000)
        : _burst(burst), _per_second(per_minute / 60.0), _max_keys(max_keys) {}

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
    void _forget_full(double now);

    double _burst;
    double _per_second;
    size_t _max_keys;
    std::mutex _lock;
    std::unordered_map<std::string, Bucket> _buckets;
};
