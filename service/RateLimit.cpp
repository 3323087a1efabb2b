// Token buckets and log-on delays.
#include "RateLimit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <arpa/inet.h>

namespace rate_limit {

// A text of up to KeyMax bytes is its own key; a longer one is replaced by its digest, which _pair
// below relies on.
std::string short_key(const std::string &text) {
    // Keyed, so nobody outside can make two logins share a key on purpose.
    return text.size() <= KeyMax ? text : keyed_digest(text);
}

// Text that does not parse as IPv6, plain IPv4 included, comes back unchanged.
std::string address_key(const std::string &address) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return address;
    char text[INET6_ADDRSTRLEN];
    const unsigned char v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // Tested before the low half is cleared: mapped addresses all start with eight zero bytes, so
    // they would otherwise share one /64 key.
    if (memcmp(bytes, v4_mapped, sizeof(v4_mapped)) == 0)
        return inet_ntop(AF_INET, bytes + 12, text, sizeof(text)) ? text : address;
    memset(bytes + 8, 0, 8);
    return inet_ntop(AF_INET6, bytes, text, sizeof(text)) ? std::string(text) + "/64" : address;
}

} // namespace rate_limit

using rate_limit::short_key;

// The caller holds _lock. The lambda picks out buckets that have refilled to the burst: they equal
// a new one, so forgetting them loses nothing.
RateLimit::Bucket &RateLimit::_bucket(const std::string &key, double now) {
    const double burst = _burst, per_second = _per_second;
    Bucket &b = _buckets.get(key, Bucket{_burst, now}, [burst, per_second, now](const Bucket &old) {
        return old.tokens + (now - old.at) * per_second >= burst;
    });
    // A time at or before the last one changes nothing; moving `at` back would grant the same
    // seconds twice.
    if (now > b.at) {
        b.tokens = std::min(_burst, b.tokens + (now - b.at) * _per_second);
        b.at = now;
    }
    return b;
}

bool RateLimit::take(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    Bucket &b = _bucket(short_key(key), now);
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

bool RateLimit::allows(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    std::string k = short_key(key);
    // Looked up first, so that merely asking adds no bucket.
    if (!_buckets.find(k))
        return true;
    return _bucket(k, now).tokens >= 1.0;
}

void RateLimit::charge(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    Bucket &b = _bucket(short_key(key), now);
    // Charged even when less than a whole token is left; stopping at zero keeps charges from
    // piling up as debt.
    b.tokens = std::max(b.tokens - 1.0, 0.0);
}

double RateLimit::wait(const std::string &key, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    std::string k = short_key(key);
    if (!_buckets.find(k))
        return 0.0;
    Bucket &b = _bucket(k, now);
    if (b.tokens >= 1.0 || _per_second <= 0.0)
        return b.tokens >= 1.0 ? 0.0 : 1e9;
    // With 0.25 tokens at 0.5 per second: 0.75 / 0.5 = 1.5 seconds.
    return (1.0 - b.tokens) / _per_second;
}

size_t RateLimit::keys() {
    std::lock_guard<std::mutex> lock(_lock);
    return _buckets.size();
}

Strained::Mark &Strained::_mark(const std::string &address, double now) {
    const double seconds = _seconds;
    Mark &m = _at.get(short_key(address), Mark(), [seconds, now](const Mark &old) { return now - old.at >= seconds; });
    // An expired mark may still be in the table, so it is started afresh here; a live one is
    // prolonged by each call.
    if (now - m.at >= _seconds)
        m = Mark();
    m.at = now;
    return m;
}

void Strained::failed(const std::string &address, const std::string &login, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    Mark &m = _mark(address, now);
    std::string key = short_key(login);
    // A second login failing from the address ends vouching for every login there until the mark
    // expires.
    if (m.failures > 0.0 && m.login != key)
        m.every_login = true;
    m.login = std::move(key);
    m.failures += 1.0;
}

void Strained::mark(const std::string &address, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    _mark(address, now).every_login = true;
}

// Only reads, so asking does not prolong a mark.
bool Strained::vouched(const std::string &address, const std::string &login, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    const Mark *m = _at.find(short_key(address));
    if (!m || now - m->at >= _seconds)
        return true;
    return !m->every_login && m->failures < _free && m->login == short_key(login);
}

double LoginDelays::_failures(Login &l, double now) const {
    if (now > l.at && _settings.fade_seconds > 0.0) {
        l.failures = std::max(0.0, l.failures - (now - l.at) / _settings.fade_seconds);
        // Moves with the count, or the next call would fade the same span again.
        l.at = now;
    }
    return l.failures;
}

std::string LoginDelays::_pair(const std::string &login, const std::string &address) {
    // Always hashed: the pair's key must not be one a login could be made to match.
    std::string both = login;
    // Keeps "ab" with "c" apart from "a" with "bc".
    both += '\0';
    both += address;
    // One byte past KeyMax makes short_key take the digest.
    both.resize(std::max(both.size(), size_t(rate_limit::KeyMax) + 1), '\0');
    return short_key(both);
}

// Failures count per login across addresses, but the last try is per pair: an address with no
// recorded failure for this login does not wait.
double LoginDelays::wait(const std::string &login, const std::string &address, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    const double *last = _tries.find(_pair(login, address));
    Login *l = last ? _logins.find(short_key(login)) : nullptr;
    if (!l)
        return 0.0;
    // A failure counts until it has faded whole; the try after the last free failure waits.
    double over = std::ceil(_failures(*l, now) - 1e-9) - _settings.free;
    if (over < 0.0)
        return 0.0;
    // With 3 free, 4.2 failures round up to 5, so `over` is 2 and the delay four times the base.
    double delay = std::min(_settings.max_delay, _settings.base * std::pow(2.0, std::min(over, 30.0)));
    return std::max(0.0, *last + delay - now);
}

void LoginDelays::failed(const std::string &login, const std::string &address, double now) {
    std::lock_guard<std::mutex> lock(_lock);
    const double fade = _settings.fade_seconds;
    Login &l = _logins.get(short_key(login), Login{0.0, now}, [fade, now](const Login &old) {
        return fade <= 0.0 || old.failures - (now - old.at) / fade <= 0.0;
    });
    // Faded before the new failure is added, or the time already passed would fade that one too.
    _failures(l, now);
    l.failures += 1.0;
    const double max_delay = _settings.max_delay;
    // No delay exceeds max_delay, so an older try can no longer cause a wait.
    double &last = _tries.get(_pair(login, address), now, [max_delay, now](double old) { return now - old > max_delay; });
    last = now;
}

// The login's failure count stays, so other addresses wait as before and this one's next failure
// adds to it.
void LoginDelays::succeeded(const std::string &login, const std::string &address) {
    std::lock_guard<std::mutex> lock(_lock);
    _tries.erase(_pair(login, address));
}

size_t LoginDelays::keys() {
    std::lock_guard<std::mutex> lock(_lock);
    return _logins.size() + _tries.size();
}

size_t LoginDelays::longest_bucket() {
    std::lock_guard<std::mutex> lock(_lock);
    return std::max(_logins.longest_bucket(), _tries.longest_bucket());
}
