// Logged-on players: a random token per log-on, handed to the game in a cookie.
// A session ends when it has not been used for the idle time, at its maximum age,
// or when its player logs on more often than the per-player limit allows (the
// oldest goes). Times are seconds of a steady clock, given by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class Sessions {
public:
    struct Settings {
        double idle_seconds = 900.0;
        double max_age_seconds = 7200.0;
        size_t per_player = 4;
        size_t total = 200000;
    };
    struct Session {
        int64_t player_id = 0;
        std::string alias;
        // What lets a log-on inside a live session skip the slow hash: the login in
        // lower case, the stored hash it was checked against, and a keyed hash of the
        // password (never the password itself).
        std::string login_key;
        std::string pass_hash;
        std::array<unsigned char, 32> proof{};
        double created = 0.0;
        double used = 0.0;
    };

    explicit Sessions(const Settings &settings) : _settings(settings) {}

    // A new session's token (64 hexadecimal digits); empty when the table is full
    // even after the expired sessions have gone.
    std::string create(Session session, double now);
    // The live session of the token, marked as used; false for an unknown or
    // expired one (which is dropped).
    bool find(const std::string &token, double now, Session *out);
    void drop(const std::string &token);
    // Ends every session of the player.
    void drop_player(int64_t player_id);
    // The player's password was hashed anew, not changed: sessions made with the old
    // hash take the new one.
    void rehashed(int64_t player_id, const std::string &old_hash, const std::string &new_hash);
    // Drops every expired session; returns how many.
    size_t sweep(double now);
    size_t count();

private:
    bool _expired(const Session &s, double now) const {
        return now - s.used >= _settings.idle_seconds || now - s.created >= _settings.max_age_seconds;
    }
    void _erase(std::unordered_map<std::string, Session>::iterator it);

    Settings _settings;
    std::mutex _lock;
    std::unordered_map<std::string, Session> _sessions;
    // Each player's tokens, the oldest first.
    std::unordered_map<int64_t, std::vector<std::string>> _by_player;
};
