// What the parts of the store share: a connection of its pool, SQLite's lock places
// on a database file, and a few helpers of SQLite's calls.
#pragma once

#include "Store.h"

#include <sqlite3.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace store_parts {

// How long a connection waits for a lock that another connection holds.
const int BusyMilliseconds = 10000;
// A commit that leaves the log this long writes it into the file, as SQLite's own
// automatic checkpoint does.
const int AutoCheckpointPages = 1000;

// A checkpoint of `mode`; `at_once`: without waiting for a lock another connection
// holds, the connection's wait set back afterwards.
inline int checkpoint_now(sqlite3 *db, int mode, bool at_once) {
    if (at_once)
        sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", mode, nullptr, nullptr);
    if (at_once)
        sqlite3_busy_timeout(db, BusyMilliseconds);
    return rc;
}

inline std::string column_text(sqlite3_stmt *s, int i) {
    const unsigned char *text = sqlite3_column_text(s, i);
    return text ? std::string(reinterpret_cast<const char *>(text), size_t(sqlite3_column_bytes(s, i))) : "";
}

// SQLite's locks on a database file (its unix VFS): a new reader takes a read lock on
// the pending byte for a moment, then holds one on the shared range for as long as
// its connection to a file in WAL mode is open.
const off_t PendingByte = 0x40000000;
const off_t SharedFirst = PendingByte + 2, SharedSize = 510;

// The lock that another process holds on the shared range of the file of `fd`, and
// that process: F_UNLCK none, F_RDLCK an open connection, F_WRLCK its last one
// closing; -1 when it cannot be told.
inline int shared_range_lock(int fd, pid_t *holder) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = SharedFirst;
    probe.l_len = SharedSize;
    if (fcntl(fd, F_GETLK, &probe) != 0)
        return -1;
    *holder = probe.l_pid;
    return probe.l_type;
}

// Ends the statement's run when the scope ends, so its read lock goes at once.
struct Reset {
    explicit Reset(sqlite3_stmt *s) : s(s) {}
    ~Reset() {
        if (s)
            sqlite3_reset(s);
    }
    sqlite3_stmt *s;
};

inline double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline void bind_text(sqlite3_stmt *s, int i, const std::string &text) {
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace store_parts

// One open database handle with its prepared statements, used by one thread at a time.
class Store::Connection {
public:
    // `owner`: the store whose pool it serves, which counts its connections and
    // learns of its commits.
    explicit Connection(sqlite3 *db, Store *owner = nullptr) : db(db), _owner(owner) {
        if (_owner) {
            ++_owner->_connections;
            sqlite3_wal_hook(db, &Store::_committed, _owner);
        }
    }
    ~Connection() {
        for (auto &entry : _statements)
            sqlite3_finalize(entry.second);
        sqlite3_close(db);
        if (_owner)
            _owner->_connection_closed();
    }
    // The statement for `sql` (a literal: its address is the key), reset for reuse.
    sqlite3_stmt *prepare(const char *sql) {
        auto found = _statements.find(sql);
        if (found != _statements.end()) {
            sqlite3_reset(found->second);
            sqlite3_clear_bindings(found->second);
            return found->second;
        }
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            return nullptr;
        _statements[sql] = s;
        return s;
    }
    bool exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    sqlite3 *db;
    bool keeper = false;       // the one that opened the file
    bool cannot_write = false; // a write failed for want of the right to write

private:
    Store *_owner;
    std::unordered_map<const char *, sqlite3_stmt *> _statements;
};
