// The session table.
#include "Sessions.h"

#include <sodium.h>

#include <algorithm>

// Keeps sessions in two maps under one mutex: `_sessions` by token, and `_by_player` with each
// player's tokens in the order they were made. create adds to both, and a session is removed
// through _erase, which keeps the two in step. Expiry is lazy: a session past its limits still
// takes up room and is counted until a call such as find, sweep or a create on a full table
// removes it. Ages are differences of the `now` values passed in, so all callers must use the same
// clock.
std::string Sessions::create(Session s, double now) {
    const int64_t player_id = s.player_id;
    unsigned char random[32];
    randombytes_buf(random, sizeof(random));
    // Two digits a byte and the closing zero: 32 bytes need 65 characters.
    char hex[2 * sizeof(random) + 1];
    sodium_bin2hex(hex, sizeof(hex), random, sizeof(random));
    std::string token(hex);

    std::lock_guard<std::mutex> lock(_lock);
    if (_sessions.size() >= _settings.total) {
        for (auto it = _sessions.begin(); it != _sessions.end();) {
            // Taken before the erase, which invalidates `it` but no other iterator of the map.
            auto next = std::next(it);
            if (_expired(it->second, now))
                _erase(it);
            it = next;
        }
        if (_sessions.size() >= _settings.total)
            return std::string();
    }
    // The player's oldest sessions make room (erasing may drop the player's entry).
    for (auto mine = _by_player.find(player_id);
         mine != _by_player.end() && !mine->second.empty() && mine->second.size() >= _settings.per_player;
         mine = _by_player.find(player_id)) {
        // With a limit of 4 and 4 tokens listed, the front one goes and the new session is the
        // fourth again.
        auto oldest = _sessions.find(mine->second.front());
        if (oldest != _sessions.end())
            _erase(oldest);
        else
            mine->second.erase(mine->second.begin());
    }
    s.created = s.used = now;
    _sessions.emplace(token, std::move(s));
    _by_player[player_id].push_back(token);
    return token;
}

bool Sessions::find(const std::string &token, double now, Session *out) {
    std::lock_guard<std::mutex> lock(_lock);
    auto it = _sessions.find(token);
    if (it == _sessions.end())
        return false;
    if (_expired(it->second, now)) {
        _erase(it);
        return false;
    }
    // Only the idle time starts anew; the maximum age still runs from `created`.
    it->second.used = now;
    *out = it->second;
    return true;
}

void Sessions::drop(const std::string &token) {
    std::lock_guard<std::mutex> lock(_lock);
    auto it = _sessions.find(token);
    if (it != _sessions.end())
        _erase(it);
}

void Sessions::drop_player(int64_t player_id) {
    std::lock_guard<std::mutex> lock(_lock);
    auto mine = _by_player.find(player_id);
    if (mine == _by_player.end())
        return;
    // A copy, because _erase shortens the player's own list during the loop and destroys it with
    // the last token.
    std::vector<std::string> tokens = mine->second;
    for (const std::string &token : tokens) {
        auto it = _sessions.find(token);
        if (it != _sessions.end())
            _erase(it);
    }
    _by_player.erase(player_id);
}

void Sessions::rehashed(int64_t player_id, const std::string &old_hash, const std::string &new_hash) {
    std::lock_guard<std::mutex> lock(_lock);
    auto mine = _by_player.find(player_id);
    if (mine == _by_player.end())
        return;
    for (const std::string &token : mine->second) {
        auto it = _sessions.find(token);
        if (it != _sessions.end() && it->second.pass_hash == old_hash)
            it->second.pass_hash = new_hash;
    }
}

size_t Sessions::sweep(double now) {
    std::lock_guard<std::mutex> lock(_lock);
    size_t dropped = 0;
    for (auto it = _sessions.begin(); it != _sessions.end();) {
        auto next = std::next(it);
        if (_expired(it->second, now)) {
            _erase(it);
            ++dropped;
        }
        it = next;
    }
    return dropped;
}

size_t Sessions::count() {
    std::lock_guard<std::mutex> lock(_lock);
    return _sessions.size();
}

// The caller holds `_lock`, which must not be taken again here. The session goes last, since its
// player and token are read from `it` until then.
void Sessions::_erase(std::unordered_map<std::string, Session>::iterator it) {
    auto owner = _by_player.find(it->second.player_id);
    if (owner != _by_player.end()) {
        std::vector<std::string> &tokens = owner->second;
        tokens.erase(std::remove(tokens.begin(), tokens.end(), it->first), tokens.end());
        if (tokens.empty())
            _by_player.erase(owner);
    }
    _sessions.erase(it);
}
