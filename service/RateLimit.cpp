// Token buckets.
#include "RateLimit.h"

#include <algorithm>

RateLimit::Bucket &RateLimit::_bucket(const std::string &key, double now) {
    auto it = _buckets.find(key);
    if (it == _buckets.end()) {
        if (_buckets.size() >= _max_keys)
            _forget_full(now);
        // Still full: every key is busy; the oldest-touched one goes.
        if (_buckets.size() >= _max_keys && !_buckets.empty()) {
            auto oldest = std::min_element(_buckets.begin(), _buckets.end(),
                                           [](const auto &a, const auto &b) { return a.second.at < b.second.at; });
            _buckets.erase(oldest);
        }
        return _buckets.emplace(key, Bucket{_burst, now}).first->second;
    }
    Bucket &b = it->second;
    if (now > b.at) {
        b.tokens = std::min(_burst, b.tokens + (now - b.at) * _per_second);
        b.at = now;
    }
    return b;
}

void RateLimit::_forget_full(double now) {
    for (auto it = _buckets.begin(); it != _buckets.end();) {
        const Bucket &b = it->second;
        if (b.tokens + (now - b.at) * _per_second >= _burst)
            it = _buckets.erase(it);
        else
            ++it;
    }
}

bool RateLimit::take(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    Bucket &b = _bucket(key, now);
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

bool RateLimit::allows(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    auto it = _buckets.find(key);
    if (it == _buckets.end())
        return true;
    return _bucket(key, now).tokens >= 1.0;
}

void RateLimit::charge(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    Bucket &b = _bucket(key, now);
    b.tokens = std::max(b.tokens - 1.0, 0.0);
}

double RateLimit::wait(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    auto it = _buckets.find(key);
    if (it == _buckets.end())
        return 0.0;
    Bucket &b = _bucket(key, now);
    if (b.tokens >= 1.0 || _per_second <= 0.0)
        return b.tokens >= 1.0 ? 0.0 : 1e9;
    return (1.0 - b.tokens) / _per_second;
}

size_t RateLimit::keys() {
    std::lock_guard<std::mutex> lock(_lock);
    return _buckets.size();
}
