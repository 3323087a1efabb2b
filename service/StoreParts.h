// What the parts of the store share: its connection and the lease that lends it to
// one call at a time, SQLite's lock places on a database file, and a few helpers of
// SQLite's calls and of the names of the database's files.
#pragma once

#include "Store.h"
#include "Text.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace store_parts {

// A copy of what `from` holds, made with SQLite's online backup in one step into a
// file of no name, named `to` once whole and synced (0600, never over another file or
// through a link), its folder synced; the caller holds the store's lock throughout.
// False, with what failed in `why`, and nothing made here left at `to` or anywhere.
// (Store::backup copies in steps.)
bool copy_into_new_file(sqlite3 *from, const std::string &to, std::string *why);

// How long an open waits, by default, for another process to let go of the file.
const int BusyMilliseconds = 10000;

// What keeps this user from the database's files, told by the file system rather
// than by SQLite's general words; empty when nothing does.
std::string access_problem(const std::string &path);
using service_text::folder_of;
// The time now, UTC, as in a file's name: 20261217T171502Z.
std::string utc_stamp();
// Whether a journal that SQLite would play back into a file lies at `journal`: a
// file (not a link) with bytes whose first is not zero (SQLite's own test).
bool live_journal(const std::string &journal);
// The same of the journal open at `fd`.
bool live_journal(int fd);
// `word` as a shell reads it back: as it is where it holds no character the shell
// takes apart, else in single quotes. For the commands a line gives to run.
std::string shell_word(const std::string &word);
// What stands at `name` (lstat's `st`), for a line: "a symbolic link to x.db", "a
// file of 20528 bytes", "an empty file", "a folder".
std::string what_stands(const std::string &name, const struct stat &st);

inline std::string column_text(sqlite3_stmt *s, int i) {
    const unsigned char *text = sqlite3_column_text(s, i);
    return text ? std::string(reinterpret_cast<const char *>(text), size_t(sqlite3_column_bytes(s, i))) : "";
}

// SQLite's locks on a database file (its unix VFS): the pending byte, the reserved
// byte and the shared range after it. A connection that holds the file alone holds
// a write lock there.
const off_t PendingByte = 0x40000000;
const off_t LockRangeSize = 512;

// The process that holds a lock of SQLite's on the file of `fd`; 0 when none does
// or it cannot be told. Locks of this process itself are not seen.
inline pid_t lock_holder(int fd) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = PendingByte;
    probe.l_len = LockRangeSize;
    if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return 0;
    return probe.l_pid;
}

// Ends the statement's run when the scope ends.
struct Reset {
    explicit Reset(sqlite3_stmt *s) : s(s) {}
    ~Reset() {
        if (s)
            sqlite3_reset(s);
    }
    sqlite3_stmt *s;
};

using service_log::steady_seconds;

inline void bind_text(sqlite3_stmt *s, int i, const std::string &text) {
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace store_parts

// One open database handle with its prepared statements, used by one thread at a time.
class Store::Connection {
public:
    explicit Connection(sqlite3 *db) : db(db) {}
    ~Connection() {
        for (auto &entry : _statements)
            sqlite3_finalize(entry.second);
        // A backup under way keeps the connection until it ends, at its next step.
        sqlite3_close_v2(db);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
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

private:
    std::unordered_map<const char *, sqlite3_stmt *> _statements;
};

// The store's connection lent to one call, the store's lock held until it ends; null
// when no file is open or the file is lost. A transaction a failure left open is
// rolled back at its end. Every part of the store reaches the connection through it,
// or under the same lock (each step of Store::backup's copy), so that no two calls use
// it at once.
class Store::Lease {
public:
    explicit Lease(Store *store) : _held(store->_lock), _c(store->_lost ? nullptr : store->_c.get()) {}
    ~Lease() {
        if (_c && !sqlite3_get_autocommit(_c->db))
            _c->exec("ROLLBACK");
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    explicit operator bool() const { return _c != nullptr; }
    Connection &operator*() { return *_c; }
    Connection *operator->() { return _c; }

private:
    std::lock_guard<std::recursive_mutex> _held;
    Connection *_c;
};
