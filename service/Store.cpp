// SQLite storage: the connection pool, the schema and its upgrades, and the queries.
#include "Store.h"

#include "Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// Each entry takes the file from the version before it to its own number.
const char *const Migrations[] = {
    // 1: players, tournaments and the best result of each player in each tournament.
    "CREATE TABLE players("
    "  id INTEGER PRIMARY KEY,"
    "  login TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  alias TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  pass_hash TEXT NOT NULL,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE tournaments("
    "  id INTEGER PRIMARY KEY CHECK(id BETWEEN 1 AND 16777215),"
    "  title TEXT NOT NULL,"
    "  description TEXT NOT NULL,"
    "  start INTEGER NOT NULL,"
    "  duration INTEGER NOT NULL CHECK(duration BETWEEN 1 AND 3650));"
    "CREATE TABLE results("
    "  tournament_id INTEGER NOT NULL REFERENCES tournaments(id),"
    "  player_id INTEGER NOT NULL REFERENCES players(id),"
    "  score INTEGER NOT NULL CHECK(score BETWEEN 1 AND 16777216),"
    "  score_log TEXT NOT NULL,"
    "  date REAL NOT NULL,"
    "  posted INTEGER NOT NULL,"
    "  PRIMARY KEY(tournament_id, player_id)) WITHOUT ROWID;"
    "CREATE INDEX results_rank ON results(tournament_id, score DESC, posted, player_id);",
    // 2: the best local result of each player (tournament 0, which has no row of its own).
    "CREATE TABLE local_results("
    "  player_id INTEGER PRIMARY KEY REFERENCES players(id),"
    "  score INTEGER NOT NULL CHECK(score BETWEEN 1 AND 16777216),"
    "  score_log TEXT NOT NULL,"
    "  date REAL NOT NULL,"
    "  posted INTEGER NOT NULL);"
    "CREATE INDEX local_results_rank ON local_results(score DESC, posted, player_id);",
    // 3: equal scores in the order they came, also within one second: `arrival` counts
    // the results of one score in a table as they reach it. Those already there are
    // counted as they stood: by the second they came, then by player.
    "DROP INDEX results_rank;"
    "ALTER TABLE results ADD COLUMN arrival INTEGER NOT NULL DEFAULT 0;"
    "UPDATE results SET arrival = o.n FROM (SELECT tournament_id AS t, player_id AS p, row_number() OVER"
    "  (PARTITION BY tournament_id, score ORDER BY posted, player_id) AS n FROM results) AS o"
    "  WHERE o.t = results.tournament_id AND o.p = results.player_id;"
    "CREATE INDEX results_rank ON results(tournament_id, score DESC, arrival);"
    "DROP INDEX local_results_rank;"
    "ALTER TABLE local_results ADD COLUMN arrival INTEGER NOT NULL DEFAULT 0;"
    "UPDATE local_results SET arrival = o.n FROM (SELECT player_id AS p, row_number() OVER"
    "  (PARTITION BY score ORDER BY posted, player_id) AS n FROM local_results) AS o"
    "  WHERE o.p = local_results.player_id;"
    "CREATE INDEX local_results_rank ON local_results(score DESC, arrival);",
};
const int MigrationCount = int(sizeof(Migrations) / sizeof(Migrations[0]));
static_assert(MigrationCount == Store::SchemaVersion, "one migration per schema version");
// The oldest SQLite that runs every migration: 3.33.0 brought UPDATE ... FROM (and
// the name sqlite_schema).
const int SqliteVersionMin = 3033000;
const char *const SqliteVersionMinText = "3.33.0";
static_assert(SQLITE_VERSION_NUMBER >= SqliteVersionMin, "the headers of an SQLite older than the schema needs");

// What every connection that serves calls is set to. FULL: a result is on disk
// before the player hears it was taken.
const char *const ConnectionSetUp = "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";
// How long a connection waits for a lock that another connection holds.
const int BusyMilliseconds = 10000;
// A commit that leaves the log this long writes it into the file, as SQLite's own
// automatic checkpoint does.
const int AutoCheckpointPages = 1000;

// A checkpoint of `mode`; `at_once`: without waiting for a lock another connection
// holds, the connection's wait set back afterwards.
int checkpoint_now(sqlite3 *db, int mode, bool at_once) {
    if (at_once)
        sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", mode, nullptr, nullptr);
    if (at_once)
        sqlite3_busy_timeout(db, BusyMilliseconds);
    return rc;
}

// The mark in the header of every file the service makes or takes (SQLite's
// application_id), "VanS" in ASCII: another program's file is never taken for one.
const int ApplicationId = 0x56616E53;
// Versions up to this one did not mark their files: such a file is known by its schema.
const int UnmarkedVersionMax = 2;

std::string column_text(sqlite3_stmt *s, int i) {
    const unsigned char *text = sqlite3_column_text(s, i);
    return text ? std::string(reinterpret_cast<const char *>(text), size_t(sqlite3_column_bytes(s, i))) : "";
}

std::string damaged(const std::string &path, const std::string &found) {
    return path + " is damaged (" + found +
           "); nothing was written into it. Restore it from a backup (the sqlite3 tool's .recover can save what "
           "is left of it)";
}

// What keeps this user from the database's files, told by the file system rather
// than by SQLite's general words; empty when nothing does.
std::string access_problem(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return path + " is a folder, not a database file";
        if (!S_ISREG(st.st_mode))
            return path + " is not a regular file";
        if (access(path.c_str(), R_OK | W_OK) != 0)
            return path + " cannot be read and written by this user (" + strerror(errno) + ")";
    } else if (errno == ENOENT) {
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "cannot make " + path + ": the folder " + folder + " does not exist";
    } else {
        return "cannot reach " + path + " (" + strerror(errno) + ")";
    }
    // SQLite keeps a write-ahead log and its index beside the file.
    for (const char *beside : {"-wal", "-shm"}) {
        const std::string other = path + beside;
        if (access(other.c_str(), F_OK) == 0 && access(other.c_str(), R_OK | W_OK) != 0)
            return other + ", which SQLite keeps beside the database, cannot be read and written by this user (" +
                   strerror(errno) + ")";
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " of " + path + " cannot be written by this user (" + strerror(errno) +
               "): SQLite keeps the files " + path.substr(slash == std::string::npos ? 0 : slash + 1) +
               "-wal and -shm beside the database";
    return std::string();
}

// The folder a path names its file in.
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Where `path` leads when it is a symbolic link to no file, link by link ("l.db is a
// symbolic link to nothere.db, which does not exist"), and whether the folder of the
// file it would make is there; empty when it is no such link.
std::string leads_nowhere(const std::string &path, bool *folder_there) {
    std::string said, at = path;
    // As many links as the system follows.
    for (int hops = 0; hops < 40; ++hops) {
        char text[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), text, sizeof(text) - 1);
        if (length <= 0)
            return "";
        text[length] = 0;
        // A relative link leads from its own folder.
        const std::string next =
            text[0] == '/' || at.find('/') == std::string::npos ? text : folder_of(at) + "/" + text;
        said += (hops ? ", a symbolic link to " : path + " is a symbolic link to ") + std::string(text);
        struct stat st;
        if (lstat(next.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return "";
            at = next;
            continue;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return "";
        const std::string folder = folder_of(next);
        *folder_there = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return said + ", which does not exist" + (*folder_there ? "" : ", nor does the folder " + folder);
    }
    return "";
}

// Why a file with more than one name is not opened: SQLite names the log and its
// index after the name a file is opened by.
std::string several_names(const std::string &path, uint64_t names) {
    return path + " has " + std::to_string(names) +
           " names (hard links): SQLite keeps the write-ahead log and its index beside the name a program opens the "
           "file by, so programs that open it by different names write past each other and damage it. Nothing was "
           "written into it. Remove its other names (find / -samefile " + path +
           " lists them), and name the one left with --db";
}

// SQLite's locks on a database file (its unix VFS): a new reader takes a read lock on
// the pending byte for a moment, then holds one on the shared range for as long as
// its connection to a file in WAL mode is open.
const off_t PendingByte = 0x40000000;
const off_t SharedFirst = PendingByte + 2, SharedSize = 510;

// The lock that another process holds on the shared range of the file of `fd`, and
// that process: F_UNLCK none, F_RDLCK an open connection, F_WRLCK its last one
// closing; -1 when it cannot be told.
int shared_range_lock(int fd, pid_t *holder) {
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
// How long the log or its index may be missing beside a file that another process
// holds without having been taken away: a process that opens the file first makes
// them just after its lock; a service whose log was taken away lets go of the file
// once it notices.
const int SettleMilliseconds = 1000;

// The words for a file in WAL mode that another process holds open while its
// write-ahead log or the log's index is gone from beside it: taken away while that
// process served it, so the newest changes may be in that process's log alone, and
// a command that made a log of its own would write past them. Empty when it is not
// so. It opens and closes a descriptor of the file, which would end the locks of
// this process on it: called only while this process has no connection to it.
std::string log_taken_away(const std::string &path) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return "";
    // SQLite keeps the log and its index beside the file the path leads to.
    const std::string file = resolved;
    free(resolved);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return "";
    // Bytes 18 and 19 of the header are 2 in a file in WAL mode.
    unsigned char header[20];
    const bool wal = pread(fd, header, sizeof(header), 0) == ssize_t(sizeof(header)) && header[18] == 2 &&
                     header[19] == 2;
    bool held = false, gone[2] = {false, false};
    pid_t holder = 0;
    for (int waited = 0; wal; waited += 10) {
        // A write lock there is a program's last connection closing: it removes the log itself.
        held = shared_range_lock(fd, &holder) == F_RDLCK;
        for (size_t i = 0; i < 2; ++i)
            gone[i] = access((file + (i ? "-shm" : "-wal")).c_str(), F_OK) != 0 && errno == ENOENT;
        if (!held || (!gone[0] && !gone[1]) || waited >= SettleMilliseconds)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    if (!wal || !held || (!gone[0] && !gone[1]))
        return "";
    const std::string process = holder > 0 ? "process " + std::to_string(holder) : "another process";
    const std::string what =
        gone[0] && gone[1] ? file + "-wal and " + file + "-shm, its write-ahead log and the log's index, are"
        : gone[0]          ? file + "-wal, its write-ahead log, is"
                           : file + "-shm, the index of its write-ahead log, is";
    return path + " is open in " + process + ", but " + what +
           " gone from beside it: removed or moved away while in use, so the newest changes may be in the log of " +
           process + " alone, and a command that made a log of its own would write past them. Nothing was written "
           "into " + path + ". Stop the service (or the program of " + process + "), then run the command again";
}

std::string not_ours(const std::string &path, const std::string &found) {
    return path + " is not a database of this service (" + found +
           "); nothing was written into it. Name this service's database, or a new file, with --db";
}

// Why the file could not be opened or read, in words that say what is wrong with it.
std::string open_failure(const std::string &path, sqlite3 *db, int rc) {
    const std::string said = db ? sqlite3_errmsg(db) : "out of memory";
    // This service's files are in WAL mode, which keeps no such journal.
    if (rc == SQLITE_READONLY_ROLLBACK)
        return not_ours(path, "a write into it was cut off, and SQLite would finish it from " +
                                  path.substr(path.rfind('/') + 1) + "-journal by writing into the file");
    switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
        return damaged(path, said);
    case SQLITE_NOTADB:
        return path + " is no database of this service, or its first page is damaged (" + said +
               "); nothing was written into it. Name another file with --db, or restore this one from a backup";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return path + " is locked by another program (" + said + ")";
    case SQLITE_FULL:
        return "the disk of " + path + " is full (" + said + ")";
    case SQLITE_NOMEM:
        return "not enough memory to open " + path;
    default:
        break;
    }
    std::string problem = access_problem(path);
    if (!problem.empty())
        return problem;
    const int os = db ? sqlite3_system_errno(db) : 0;
    return "cannot open " + path + ": " + said + (os ? std::string(" (") + strerror(os) + ")" : std::string());
}

// The text of a CREATE statement without its blanks, to compare schemas however
// their statements were laid out.
std::string without_blanks(const std::string &sql) {
    std::string out;
    for (char c : sql)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out.push_back(c);
    return out;
}

// The names SQLite gives the database `db` opened, its log and the log's index:
// SQLite follows every symlink of the path it is given, the file's own too, and
// keeps the log and the index beside the file the path leads to.
void sqlite_names(sqlite3 *db, const std::string &path, std::string names[3]) {
    const char *name = sqlite3_db_filename(db, "main");
    const bool known = name && *name;
    names[0] = known ? name : path;
    names[1] = known ? sqlite3_filename_wal(name) : path + "-wal";
    names[2] = names[0] + "-shm";
}

// What kind of failure an SQLite result code is, in the log: the first of each kind
// is a line at once.
const char *failure_kind(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_FULL:
        return "disk full";
    case SQLITE_READONLY:
        return "cannot write";
    case SQLITE_CANTOPEN:
        return "cannot open";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "locked";
    case SQLITE_IOERR:
        return "input/output error";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "damaged";
    case SQLITE_NOMEM:
        return "out of memory";
    default: // in SQLite's own words
        return sqlite3_errstr(rc);
    }
}

// Removes a file that holds nothing, such as a log SQLite made to read a file it
// then left alone.
void remove_if_empty(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        unlink(path.c_str());
}

} // namespace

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

// A connection borrowed from the pool for one call; null when none could be opened.
class Store::Lease {
public:
    explicit Lease(Store *store) : _store(store), _c(store->_borrow()) {}
    ~Lease() {
        if (_c)
            _store->_give_back(std::move(_c));
    }
    explicit operator bool() const { return _c != nullptr; }
    Connection &operator*() { return *_c; }
    Connection *operator->() { return _c.get(); }

private:
    Store *_store;
    std::unique_ptr<Connection> _c;
};

// One write at a time inside the process: waiting on SQLite's own lock would sleep
// in coarse steps. A write-ahead log that a write found no room for is reset before
// the next write, and at the end of the write that found none. Once the files are
// lost the turn is refused: a write that waited for it would land in the log after
// the wind-down had emptied it.
class Store::WriteTurn {
public:
    WriteTurn(Store &store, Connection &c)
        : _store(store), _c(c), _lock(store._write_lock), _refused(store._lost.load()) {
        if (!_refused)
            _store._reset_full_log(c);
    }
    bool refused() const { return _refused; }
    ~WriteTurn() {
        if (!sqlite3_get_autocommit(_c.db))
            _c.exec("ROLLBACK");
        _store._reset_full_log(_c);
    }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

private:
    Store &_store;
    Connection &_c;
    std::lock_guard<std::mutex> _lock;
    bool _refused;
};

namespace {

// Ends the statement's run when the scope ends, so its read lock goes at once.
struct Reset {
    explicit Reset(sqlite3_stmt *s) : s(s) {}
    ~Reset() {
        if (s)
            sqlite3_reset(s);
    }
    sqlite3_stmt *s;
};

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void bind_text(sqlite3_stmt *s, int i, const std::string &text) {
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace

Store::Store() : _lost(false), _wound_down(false), _log_full(false), _failures(0), _held(-1), _connections(0) {}

Store::~Store() { close(); }

void Store::close() {
    // The last connection to close would write the log into the file at the path and
    // remove the log there by its name: only while those are still the service's,
    // and the log as SQLite wrote it.
    if (!_still_served() || !_log_looked_at())
        _wind_down(true);
    {
        std::lock_guard<std::mutex> lock(_pool_lock);
        _pool.clear();
    }
    _failure_log.flush(steady_seconds() + 3600.0);
    if (!_left_out.empty())
        service_log::line("%s", _left_out.c_str());
    // Closed once no connection is left: closing a handle of the file ends the locks
    // SQLite holds on it in this process.
    const int held = _held.exchange(-1);
    if (held >= 0)
        ::close(held);
    _locked = false;
    _path.clear();
    _file.clear();
    for (std::string &name : _watched)
        name.clear();
    if (_opened >= 0)
        ::close(_opened);
    _opened = -1;
    for (FileId &file : _files)
        file = FileId();
    _taken.clear();
    _told = false;
    _lost_cut = false;
    _left = lost_files::Stamp();
    _left_out.clear();
    _lost = false;
    _wound_down = false;
    _log_full = false;
}

void Store::tend() {
    if (!_still_served() || !_log_looked_at()) {
        _wind_down(false);
    } else if (_log_full) {
        // Never behind a write: the write resets the log at its end.
        std::unique_lock<std::mutex> turn(_write_lock, std::try_to_lock);
        if (turn) {
            Lease c(this);
            if (c)
                _reset_full_log(*c);
        }
    }
    _failure_log.flush(steady_seconds());
}

bool Store::_in_place(size_t *which, bool *replaced) const {
    // The database is looked at last: when it went with its log, the line is about it.
    size_t changed = 3;
    bool other_file = false;
    for (size_t i : {size_t(1), size_t(2), size_t(0)}) {
        if (!_files[i].known)
            continue;
        struct stat st;
        bool other = false;
        if (stat(_watched[i].c_str(), &st) != 0) {
            // Another failure cannot tell: the next connection's open says more.
            if (errno != ENOENT && errno != ENOTDIR)
                continue;
        } else if (uint64_t(st.st_dev) != _files[i].dev || uint64_t(st.st_ino) != _files[i].ino) {
            other = true;
        } else {
            continue;
        }
        if (changed == 3 || i == 0) {
            changed = i;
            other_file = other;
        }
    }
    if (changed == 3)
        return true;
    *which = changed;
    *replaced = other_file;
    return false;
}

std::string Store::_lacks(const Measured &m, const std::string &file, const std::string &path) {
    if (!m.read)
        return "whether what it took is in " + file + " as the next program reads it cannot be told (" + m.error +
               "): once the service has stopped, check that file with sqlite3 (PRAGMA integrity_check) and its tables";
    std::string said;
    if (m.results > 0 || (m.players == 0 && m.tournaments == 0))
        said = std::to_string(m.results) + (m.results == 1 ? " result" : " results") + " answered as taken";
    for (const auto &n : {std::make_pair(m.players, "player"), std::make_pair(m.tournaments, "tournament")})
        if (n.first > 0)
            said += std::string(said.empty() ? "" : ", ") + std::to_string(n.first) + " " + n.second +
                    (n.first == 1 ? "" : "s");
    if (m.players > 0 || m.tournaments > 0)
        said += " that commands wrote through its log";
    const std::string untold = m.view ? ""
                                      : "; whether the players and tournaments that commands wrote through its log "
                                        "are in it cannot be told, as the service's own log cannot be read";
    if (m.results == 0 && m.players == 0 && m.tournaments == 0)
        return "nothing answered as taken is lost" + std::string(m.view ? ", nor anything commands wrote through its log" : "") +
               " (measured on " + file + " as the next program reads it)" + untold;
    said += m.results + m.players + m.tournaments == 1 ? " is" : " are";
    said += " not in it as the next program reads it" + untold;
    if (!m.kept.empty())
        return said + "; they are kept in " + m.kept + ", which `sqlite3 " + path + " < " + m.kept +
               "` puts into it once the service has stopped (a result only where it beats the one stored)";
    return said + (m.view ? "" : ", and cannot be kept for the same reason");
}

std::string Store::_account(Settled settled, const Measured &m, const std::string &why, lost_files::Why seen,
                            std::string *became_out) const {
    using lost_files::Why;
    size_t which = 0;
    bool replaced = false, cut = false;
    {
        std::lock_guard<std::mutex> lock(_loss_lock);
        which = _lost_which;
        replaced = _lost_replaced;
        cut = _lost_cut;
    }
    const std::string &name = _watched[which];
    // What happened to the files.
    std::string line;
    if (cut) {
        line = name + " was emptied or cut in place while the service used it: " + _path +
               " still leads to the file the service opened";
    } else if (which != 0) {
        line = (replaced ? "another file was put in the place of " + name : name + " was removed or moved away") +
               " while the service used it: " + _path + " still leads to the file the service opened";
        if (replaced)
            line += ", and the service reads and writes nothing of the file now at " + name;
    } else {
        line = replaced ? "another file was put in the place of " + name
                        : name + (settled != Gone ? " was moved away" : " was removed");
        line += " while the service used it";
        if (settled == Gone)
            line += ", and no other name leads to the file it had opened";
    }
    // What became of what it took.
    const std::string file = which != 0 ? _path : "the file it had opened";
    std::string became;
    switch (settled) {
    case Saved:
        became = which != 0 ? "what it took went into " + _path + " from its own write-ahead log, which is then emptied"
                            : "what it took went into the file it had opened, which has another name now, and its "
                              "write-ahead log is emptied";
        if (which == 0 && replaced)
            became += ", so that the file now at " + name + " is not read with it";
        became += ": " + _lacks(m, file, _path);
        if (which != 0)
            became += " (a result answered 503 as this happened may be in it as well)";
        break;
    case Gone:
        became = "the service lets go of that file, and everything in it is gone";
        if (replaced)
            became += "; it writes nothing into the file now at " + name +
                      ", and empties its own write-ahead log so that that file is not read with it";
        break;
    case NotSaved:
        if (seen == Why::LogCut)
            became = "the service writes nothing of that log into " + file + ", and ";
        else if (seen == Why::FileWritten)
            became = "another program wrote into " + file +
                     " since the service last wrote into it (its size or modification time changed), and the "
                     "service's log was made against it as it was before: the service writes nothing into that file, "
                     "and ";
        else if (seen == Why::OtherLog)
            became = "a write-ahead log that is not the service's, holding writes, stands beside " + file +
                     " (one that a program made when it opened the file since, or one put there), and the next "
                     "program that opens the file reads it over the file: the service writes nothing into that file, "
                     "and ";
        else
            became = "the service could not write its own write-ahead log into " + file + " (" + why + "): ";
        became += _lacks(m, file, _path);
        break;
    case LeftInLog:
        became = "another program opened " + file +
                 " since with an index of its own, and may have written into the service's write-ahead log beside "
                 "it: the service writes nothing into that file, and leaves that log beside it, which the next open "
                 "of that file reads as it finds it; " +
                 _lacks(m, file, _path);
        break;
    case Pending:
        became = "what it took that is not yet in " + file +
                 " is in the service's own write-ahead log alone; it goes into that file once " + why +
                 ", and the service's stop waits for that (a stop by SIGKILL loses it)";
        break;
    }
    if (became_out)
        *became_out = became;
    // The line about the log or its index has said where the file is after a colon.
    line += (which != 0 ? "; " : ": ") + became;
    if (which == 0 && replaced && settled != Gone)
        line += "; it writes nothing into the file now at " + name;
    line += "; from now on it takes no result and answers 503 to every request that needs the database, until it is "
            "restarted. ";
    // What to do.
    if (which != 0)
        return line + "Restart the service";
    if (replaced)
        return line + "Stop the service and start it again to serve the file now at " + name +
               (settled != Gone ? ", or put back the one it had opened first"
                                : ", which is checked then: the results posted since that file was made are not in it");
    if (settled != Gone)
        return line + "Stop the service, put that file back at " + name + " (or name it with --db) and start it again";
    return line + "Stop the service, restore the database from a backup to " + name +
           " and start it again: the results posted since the backup was made are lost";
}

bool Store::_still_served() {
    if (_lost)
        return false;
    size_t which = 0;
    bool replaced = false;
    if (_in_place(&which, &replaced))
        return true;
    _lose(which, replaced);
    return false;
}

void Store::_lose(size_t which, bool replaced, bool cut) {
    std::lock_guard<std::mutex> lock(_loss_lock);
    if (_lost)
        return;
    _lost_which = which;
    _lost_replaced = replaced;
    _lost_cut = cut;
    _lost = true;
    // At once: a program that opens the file from now on waits until the wind-down
    // is over, rather than read it without what the service's log holds.
    std::string cannot;
    _hold_file(&cannot);
}

bool Store::_log_looked_at() {
    std::unique_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> lock(_pool_lock);
        if (_wound_down || _pool.empty())
            return !_lost;
        c = std::move(_pool.back());
        _pool.pop_back();
    }
    const bool whole = _log_whole(c->db);
    _give_back(std::move(c));
    return whole;
}

bool Store::_log_whole(sqlite3 *db) {
    if (_lost)
        return false;
    if (!lost_files::log_cut(db))
        return true;
    // SQLite would read zeros for what was cut, and write them into the file.
    _lose(1, false, true);
    return false;
}

void Store::_wrote_back() {
    std::lock_guard<std::mutex> lock(_loss_lock);
    _left = lost_files::stamp_of(_opened);
}

namespace {

// A write-ahead log holds a frame of a write only past its header.
const off_t LogHeaderBytes = 32;
// How long a program that took its read lock just before the service's lock is
// given to make its log beside the file, which it does at once.
const double NewcomerSeconds = 0.2;

// Whether a process other than this one has the file of `fd` open through SQLite.
bool others_hold(int fd) {
    pid_t holder = 0;
    return shared_range_lock(fd, &holder) != F_UNLCK;
}

// What is at `name`: nothing, the file `mine`, or another one (its size in `size`).
lost_files::AtName found_at(const std::string &name, uint64_t dev, uint64_t ino, off_t *size) {
    using lost_files::AtName;
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? AtName::None : AtName::Other;
    *size = st.st_size;
    return uint64_t(st.st_dev) == dev && uint64_t(st.st_ino) == ino ? AtName::Mine : AtName::Other;
}

} // namespace

std::string Store::_name_now(unsigned long *links) const {
    struct stat held, named;
    *links = 0;
    if (_opened < 0 || fstat(_opened, &held) != 0)
        return std::string();
    *links = (unsigned long)held.st_nlink;
    if (stat(_file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        return _file;
    // The system's name of the handle follows the file when it is moved.
    char link[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(_opened)).c_str(), link, sizeof(link));
    if (n <= 0 || size_t(n) >= sizeof(link) || link[0] != '/')
        return std::string();
    const std::string name(link, size_t(n));
    if (stat(name.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return std::string();
    return name;
}

bool Store::_hold_file(std::string *cannot) {
    // A handle of its own: the lock, a lock of its open file, is neither ended by
    // SQLite's handles nor in the way of their locks. Closed only once no connection
    // is left (see _connection_closed).
    if (_held < 0) {
        const int fd = ::open(("/proc/self/fd/" + std::to_string(_opened)).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            *cannot = std::string("it cannot be locked: ") + strerror(errno);
            return false;
        }
        _held = fd;
        _locked = false;
    }
    if (_locked)
        return true;
    struct flock pending = {};
    pending.l_type = F_WRLCK;
    pending.l_whence = SEEK_SET;
    pending.l_start = PendingByte;
    pending.l_len = 1;
    if (fcntl(_held, F_OFD_SETLK, &pending) != 0) {
        // Another program takes or ends its own lock this moment; anything else lasts.
        if (errno != EAGAIN && errno != EACCES)
            *cannot = std::string("it cannot be locked: ") + strerror(errno);
        return false;
    }
    _locked = true;
    _locked_at = steady_seconds();
    return true;
}

void Store::_connection_closed() {
    if (--_connections != 0 || !_wound_down)
        return;
    const int held = _held.exchange(-1);
    if (held >= 0)
        ::close(held);
}

namespace {

// What the service's own view holds that the copy (attached as "next") lacks: the
// players by login, the tournaments by id, and the results that beat the copy's.
const char *const LackedSql =
    "SELECT (SELECT count(*) FROM main.players m WHERE NOT EXISTS (SELECT 1 FROM next.players n"
    " WHERE n.login = m.login)), (SELECT count(*) FROM main.tournaments m WHERE NOT EXISTS"
    " (SELECT 1 FROM next.tournaments n WHERE n.id = m.id))";
// The statements that put those into the file, as ordinary writes: a result only
// where it beats the one stored, as a post.
const char *const KeptSql =
    "SELECT 'INSERT OR IGNORE INTO tournaments(id, title, description, start, duration) VALUES(' || m.id || ', ' ||"
    " quote(m.title) || ', ' || quote(m.description) || ', ' || m.start || ', ' || m.duration || ');'"
    " FROM main.tournaments m WHERE NOT EXISTS (SELECT 1 FROM next.tournaments n WHERE n.id = m.id)"
    " UNION ALL SELECT 'INSERT OR IGNORE INTO players(login, alias, pass_hash, created) VALUES(' || quote(m.login) ||"
    " ', ' || quote(m.alias) || ', ' || quote(m.pass_hash) || ', ' || m.created || ');'"
    " FROM main.players m WHERE NOT EXISTS (SELECT 1 FROM next.players n WHERE n.login = m.login)"
    " UNION ALL SELECT 'INSERT INTO results(tournament_id, player_id, score, score_log, date, posted, arrival) SELECT '"
    " || m.tournament_id || ', id, ' || m.score || ', ' || quote(m.score_log) || ', ' || quote(m.date) || ', ' ||"
    " m.posted || ', (SELECT ifnull(max(arrival), 0) + 1 FROM results WHERE tournament_id = ' || m.tournament_id ||"
    " ' AND score = ' || m.score || ') FROM players WHERE login = ' || quote(p.login) || ' ON CONFLICT(tournament_id,"
    " player_id) DO UPDATE SET score = excluded.score, score_log = excluded.score_log, date = excluded.date, posted ="
    " excluded.posted, arrival = excluded.arrival WHERE excluded.score > results.score;'"
    " FROM main.results m JOIN main.players p ON p.id = m.player_id WHERE NOT EXISTS (SELECT 1 FROM next.results n"
    " WHERE n.tournament_id = m.tournament_id AND n.player_id = m.player_id AND n.score >= m.score)"
    " UNION ALL SELECT 'INSERT INTO local_results(player_id, score, score_log, date, posted, arrival) SELECT id, ' ||"
    " m.score || ', ' || quote(m.score_log) || ', ' || quote(m.date) || ', ' || m.posted || ', (SELECT"
    " ifnull(max(arrival), 0) + 1 FROM local_results WHERE score = ' || m.score || ') FROM players WHERE login = ' ||"
    " quote(p.login) || ' ON CONFLICT(player_id) DO UPDATE SET score = excluded.score, score_log = excluded.score_log,"
    " date = excluded.date, posted = excluded.posted, arrival = excluded.arrival WHERE excluded.score >"
    " local_results.score;' FROM main.local_results m JOIN main.players p ON p.id = m.player_id WHERE NOT EXISTS"
    " (SELECT 1 FROM next.local_results n WHERE n.player_id = m.player_id AND n.score >= m.score)";

// A file of this user's alone beside `path`, named after it, that was not there.
int new_file_beside(const std::string &path, std::string *name) {
    for (int n = 1; n < 1000; ++n) {
        *name = path + ".not-in-file" + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".sql";
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

Store::Measured Store::_measure(Connection *own, const std::string &name, bool look) {
    Measured m;
    // A handle of the file of the service's own: closing another would end SQLite's locks on it.
    const int fd = _held;
    if (name.empty() || fd < 0) {
        m.error = name.empty() ? "no name leads to it" : "it cannot be read";
        return m;
    }
    const std::string copy = lost_files::copy_for_reading(fd, name + "-wal", &m.error);
    if (copy.empty())
        return m;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        m.error = db ? sqlite3_errmsg(db) : "no memory";
        sqlite3_close(db);
        lost_files::remove_copy(copy);
        return m;
    }
    {
        Connection c(db);
        sqlite3_stmt *s = c.prepare("PRAGMA quick_check(1)");
        const int rc = s ? sqlite3_step(s) : SQLITE_ERROR;
        const std::string check = rc == SQLITE_ROW ? column_text(s, 0) : sqlite3_errmsg(db);
        if (s)
            sqlite3_reset(s);
        m.read = check == "ok";
        if (!m.read)
            m.error = "it is damaged: " + check;
        for (const Taken &t : _taken) {
            if (!m.read)
                break;
            s = t.tournament == LocalId
                    ? c.prepare("SELECT score FROM local_results WHERE player_id = ?2")
                    : c.prepare("SELECT score FROM results WHERE tournament_id = ?1 AND player_id = ?2");
            if (!s) {
                m.read = false;
                m.error = sqlite3_errmsg(db);
                break;
            }
            Reset done(s);
            if (t.tournament != LocalId)
                sqlite3_bind_int64(s, 1, t.tournament);
            sqlite3_bind_int64(s, 2, t.player);
            const int step = sqlite3_step(s);
            if (step != SQLITE_ROW && step != SQLITE_DONE) {
                m.read = false;
                m.error = sqlite3_errmsg(db);
                break;
            }
            // A better result of the player in the file holds this one's place.
            m.results += step == SQLITE_DONE || sqlite3_column_int64(s, 0) < t.score;
        }
    }
    // The service's own view, through its log: what commands wrote through it as
    // well. Not once that log was cut: what SQLite reads of it then is not what it wrote.
    bool cut = false;
    {
        std::lock_guard<std::mutex> lock(_loss_lock);
        cut = _lost_cut;
    }
    sqlite3_stmt *attach = own && m.read && !cut ? own->prepare("ATTACH ?1 AS next") : nullptr;
    if (attach) {
        bind_text(attach, 1, copy);
        const bool attached = sqlite3_step(attach) == SQLITE_DONE;
        sqlite3_reset(attach);
        sqlite3_stmt *s = attached ? own->prepare(LackedSql) : nullptr;
        if (s && sqlite3_step(s) == SQLITE_ROW) {
            m.players = size_t(sqlite3_column_int64(s, 0));
            m.tournaments = size_t(sqlite3_column_int64(s, 1));
            m.view = true;
        }
        if (s)
            sqlite3_reset(s);
        std::string statements;
        s = m.view && !look && m.results + m.players + m.tournaments > 0 ? own->prepare(KeptSql) : nullptr;
        for (int rc = s ? sqlite3_step(s) : SQLITE_DONE; rc == SQLITE_ROW; rc = sqlite3_step(s))
            statements += column_text(s, 0) + "\n";
        if (s)
            sqlite3_reset(s);
        if (!statements.empty()) {
            std::string kept;
            const int out = new_file_beside(_path, &kept);
            const std::string text = "-- What the service had taken that " + _path +
                                     " lacked as the next program read it.\nBEGIN;\n" + statements + "COMMIT;\n";
            bool written = out >= 0;
            for (size_t done = 0; written && done < text.size();) {
                const ssize_t n = write(out, text.data() + done, text.size() - done);
                written = n > 0 || (n < 0 && errno == EINTR);
                done += n > 0 ? size_t(n) : 0;
            }
            written = out >= 0 && fsync(out) == 0 && ::close(out) == 0 && written;
            if (written)
                m.kept = kept;
            else if (out >= 0)
                unlink(kept.c_str());
        }
        if (attached)
            own->exec("DETACH next");
    }
    lost_files::remove_copy(copy);
    return m;
}

Store::Settled Store::_settle(Connection &c, bool last, std::string *why, lost_files::Why *seen_why) {
    using namespace lost_files;
    unsigned long links = 0;
    const std::string name = _name_now(&links);
    Seen seen;
    seen.named = links != 0;
    // From here on no other program opens the file, nor a new connection of the
    // service's, until the last connection has closed. Who opened it before is told
    // by the names SQLite gives its log and index: each connection opened after the
    // service's log and index were taken away made its own, and the service's
    // connections keep any program's last close from removing them.
    double locked_for = 0.0;
    std::string cannot;
    if (seen.named) {
        std::lock_guard<std::mutex> lock(_loss_lock);
        seen.locked = _hold_file(&cannot);
        locked_for = steady_seconds() - _locked_at;
        seen.log_cut = _lost_cut;
        seen.file_as_left = stamp_of(_opened) == _left;
    }
    seen.lockable = cannot.empty();
    off_t log_size = 0, index_size = 0;
    if (seen.named && !name.empty()) {
        seen.log = found_at(name + "-wal", _files[1].dev, _files[1].ino, &log_size);
        seen.index = found_at(name + "-shm", _files[2].dev, _files[2].ino, &index_size);
    } else {
        seen.log = seen.index = AtName::None;
    }
    seen.other_log_written = seen.log == AtName::Other && log_size > LogHeaderBytes;
    seen.others_hold = seen.locked && others_hold(_held);
    seen.just_locked = locked_for < NewcomerSeconds;
    const Decision d = decide(seen);
    *seen_why = d.why;
    switch (d.verdict) {
    case Verdict::LetGo: {
        // No name leads to the file any more, and no program opens it again: emptying
        // the log keeps a file put at the path from being read with it. What became
        // of what it took is known at once.
        if (!_told)
            service_log::line("%s", _account(Gone, Measured(), "", d.why).c_str());
        _told = true;
        const int rc = checkpoint_now(c.db, SQLITE_CHECKPOINT_TRUNCATE, !last);
        if (rc != SQLITE_OK && !last)
            return Pending;
        if (rc != SQLITE_OK)
            service_log::line("the write-ahead log of the file the service had opened could not be emptied (%s): if "
                              "%s is still there, move it away before %s is opened",
                              sqlite3_errstr(rc), _watched[1].c_str(), _path.c_str());
        return Gone;
    }
    case Verdict::Wait:
        if (d.why == Why::OpenedSince)
            *why = "the other program that opened it since has closed it, if that program wrote nothing into it";
        return Pending;
    case Verdict::WriteNothing:
        if (d.why == Why::NotLockable) {
            if (!last)
                return Pending;
            *why = cannot;
        }
        return NotSaved;
    case Verdict::LeaveInLog:
        return LeftInLog;
    case Verdict::WriteBack:
        break;
    }
    const int rc = checkpoint_now(c.db, SQLITE_CHECKPOINT_TRUNCATE, true);
    if (rc == SQLITE_OK)
        return Saved;
    const int kind = rc & 0xFF;
    if (kind == SQLITE_BUSY || kind == SQLITE_LOCKED) {
        *why = "the other program that has it open has ended its read or write of it";
        return Pending;
    }
    if (!last)
        return Pending;
    *why = sqlite3_errstr(rc);
    return NotSaved;
}

void Store::_wind_down(bool last) {
    // A try from the sweep waits for nothing, as the connections' deadlines wait for
    // the sweep: a write under way keeps its turn, and another program that has the
    // file open holds the log for as long as it reads or writes. The next sweep tries
    // again; the last try, at the stop, waits until it can tell.
    std::unique_lock<std::mutex> write(_write_lock, std::defer_lock);
    if (last)
        write.lock();
    else if (!write.try_lock())
        return;
    for (bool told_stop = false;;) {
        std::vector<std::unique_ptr<Connection>> idle;
        {
            std::lock_guard<std::mutex> lock(_pool_lock);
            if (_wound_down)
                return;
            idle.swap(_pool);
        }
        // The connections at hand serve this alone; those in use come back to the pool.
        auto writer = std::find_if(idle.begin(), idle.end(),
                                   [](const std::unique_ptr<Connection> &c) { return !c->cannot_write; });
        if (writer == idle.end() && last)
            writer = idle.begin();
        Connection *own = writer != idle.end() ? writer->get() : nullptr;
        Settled settled = Pending;
        std::string why;
        lost_files::Why seen = lost_files::Why::None;
        if (own) {
            settled = _settle(*own, last, &why, &seen);
        } else if (last) {
            // No connection is left to write the log with (none is ever let go before).
            why = "no connection to it is left";
            settled = NotSaved;
        }
        if (settled == Pending) {
            if (!why.empty() && !_told) {
                service_log::line("%s", _account(Pending, Measured(), why, seen).c_str());
                _told = true;
            }
            if (last && !why.empty() && !told_stop) {
                unsigned long links = 0;
                const std::string name = _name_now(&links);
                const Measured m = _measure(own, name, true);
                std::string loses = "how much that is cannot be told (" + m.error + ")";
                if (m.read)
                    loses = "a stop by SIGKILL now loses " + std::to_string(m.results) +
                            " results answered as taken" +
                            (m.view ? ", " + std::to_string(m.players) + " players and " +
                                          std::to_string(m.tournaments) + " tournaments that commands wrote through it"
                                    : "");
                service_log::line("the service waits to stop until %s: what it took that is not yet in the file it "
                                  "had opened is in its write-ahead log alone, which a stop by SIGKILL loses: %s",
                                  why.c_str(), loses.c_str());
            }
            {
                std::lock_guard<std::mutex> lock(_pool_lock);
                for (std::unique_ptr<Connection> &c : idle)
                    _pool.push_back(std::move(c));
            }
            if (!last)
                return;
            told_stop = told_stop || !why.empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(_pool_lock);
            _wound_down = true;
        }
        // Closed without the checkpoint SQLite makes at the last close, and so without
        // removing the log at the path by its name.
        for (std::unique_ptr<Connection> &c : idle)
            sqlite3_db_config(c->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // The service's log and index, left with what they hold, are no longer read
        // with a file put at the path, or put there later.
        size_t which = 0;
        {
            std::lock_guard<std::mutex> lock(_loss_lock);
            which = _lost_which;
        }
        if ((settled == NotSaved || settled == LeftInLog) && which == 0)
            for (size_t i = 1; i < 3; ++i) {
                off_t size = 0;
                if (found_at(_watched[i], _files[i].dev, _files[i].ino, &size) == lost_files::AtName::Mine)
                    unlink(_watched[i].c_str());
            }
        // Measured once settled, on the file with whatever stands beside it now.
        Measured m;
        if (settled != Gone) {
            unsigned long links = 0;
            m = _measure(own, _name_now(&links));
        }
        std::string became;
        const std::string line = _account(settled, m, why, seen, &became);
        // Once a line said what the service waits for, another says what came of it.
        if (!_told)
            service_log::line("%s", line.c_str());
        else if (settled != Gone)
            service_log::line("after the files of %s were lost: %s", _path.c_str(), became.c_str());
        _told = true;
        const bool lacking = !m.read || m.results + m.players + m.tournaments > 0;
        if ((settled != Gone && lacking) || settled == LeftInLog || settled == Gone)
            _left_out = "stopped; after the files of " + _path + " were lost: " + became;
        return;
    }
}

void Store::_reset_full_log(Connection &c) {
    // Once the files are lost, nothing but the wind-down writes into the file.
    if (!_log_full || _lost)
        return;
    // SQLite writes the log from its start again once all of it is in the file and no
    // reader is left in it, and only checkpoints once the log holds 1,000 pages: after
    // a write that found no room, room freed would fill before that. Written from its
    // start, the log's own room serves the next writes. Tried without waiting: another
    // program that reads the file keeps the log as it is for as long as it reads, and
    // no write and no sweep waits for it; the next write and the next sweep try again.
    const int rc = checkpoint_now(c.db, SQLITE_CHECKPOINT_RESTART, true);
    if (rc == SQLITE_OK) {
        _log_full = false;
        _wrote_back();
    } else {
        _failed(c, "resetting the write-ahead log");
    }
}

int Store::_committed(void *store, sqlite3 *db, const char *schema, int pages) {
    Store *self = static_cast<Store *>(store);
    // Looked at after every commit: a log cut in place is never written into the file.
    if (!self->_log_whole(db) || pages < AutoCheckpointPages || !self->_still_served())
        return SQLITE_OK;
    if (sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
        self->_wrote_back();
    return SQLITE_OK;
}

std::unique_ptr<Store::Connection> Store::_borrow() {
    if (_lost)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(_pool_lock);
        if (!_pool.empty()) {
            std::unique_ptr<Connection> c = std::move(_pool.back());
            _pool.pop_back();
            return c;
        }
    }
    if (_path.empty())
        return nullptr;
    // A new connection opens the files by their names: only while the names lead to
    // those checked at the open, before it reads anything and again once its first
    // read has opened the log.
    if (!_still_served())
        return nullptr;
    // SQLite opens a file it may not write for reading alone, without a word, and
    // keeps that handle until every connection to the file has closed (closing it
    // would end the locks the others hold), which the one kept open never does: SQLite
    // before 3.46 takes no such handle again, so each connection opened while the
    // file cannot be written would cost one handle until the service stops.
    if (access(_file.c_str(), W_OK) != 0) {
        _refuse_unwritable();
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        _note(rc, "cannot open " + _path + ": " + (db ? sqlite3_errmsg(db) : "no memory"));
        sqlite3_close(db);
        ++_failures;
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection(db, this));
    FileId opened;
    std::string what;
    if (!_opened_file(db, _file, &opened, &what) || opened.dev != _files[0].dev || opened.ino != _files[0].ino) {
        size_t which = 0;
        bool replaced = true;
        if (_in_place(&which, &replaced)) {
            which = 0;
            replaced = true;
        }
        _lose(which, replaced);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return nullptr;
    }
    // A connection that found the file read-only all the same (its mode changed
    // since) goes before it reads: its first read would open the log, and SQLite
    // gives an empty log the file's permissions, which would keep the log from
    // every later connection once the file can be written again.
    if (sqlite3_db_readonly(db, "main") == 1) {
        _refuse_unwritable();
        return nullptr;
    }
    sqlite3_busy_timeout(db, BusyMilliseconds);
    if (!c->exec(ConnectionSetUp) || !c->exec("PRAGMA schema_version")) {
        _failed(*c, "setting up a connection");
        return nullptr;
    }
    if (!_still_served()) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return nullptr;
    }
    return c;
}

void Store::_refuse_unwritable() {
    const std::string problem = access_problem(_path);
    _note(SQLITE_READONLY, problem.empty() ? _path + " can be read but not written" : problem);
    ++_failures;
}

void Store::_give_back(std::unique_ptr<Connection> c) {
    // A connection left inside a transaction by a failure must not carry it on.
    if (!sqlite3_get_autocommit(c->db))
        c->exec("ROLLBACK");
    // One that could not write never will: once the file can be written again, a
    // new one can. The first one holds the log and its index open, and stays.
    const bool keep = c->keeper || !c->cannot_write;
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(_pool_lock);
        if (keep && !_wound_down) {
            _pool.push_back(std::move(c));
            return;
        }
        lost = _lost;
    }
    // Once the files are lost, none closes with the checkpoint of the last connection.
    if (lost)
        sqlite3_db_config(c->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Store::_failed(Connection &c, const char *what) {
    ++_failures;
    const int rc = sqlite3_errcode(c.db) & 0xFF;
    if (rc == SQLITE_READONLY)
        c.cannot_write = true;
    if (rc == SQLITE_FULL)
        _log_full = true;
    _note(rc, std::string("error while ") + what + ": " + sqlite3_errmsg(c.db));
}

void Store::_note(int rc, const std::string &what) {
    _failure_log.note(std::string("database (") + failure_kind(rc) + ")", what, steady_seconds());
}

bool Store::open(const std::string &path, std::string *error, Making making) {
    close();
    // The library found at run time may be older than the one built against.
    if (sqlite3_libversion_number() < SqliteVersionMin) {
        *error = std::string("SQLite ") + sqlite3_libversion() + " is older than " + SqliteVersionMinText +
                 ", which this service needs for its database";
        return false;
    }
    struct stat st;
    const bool there = stat(path.c_str(), &st) == 0;
    const int missing = there ? 0 : errno;
    bool target_folder = false;
    const std::string nowhere = there ? std::string() : leads_nowhere(path, &target_folder);
    if (there && !S_ISREG(st.st_mode)) {
        *error = access_problem(path);
        return false;
    }
    if (there && st.st_nlink > 1) {
        *error = several_names(path, uint64_t(st.st_nlink));
        return false;
    }
    // An empty file is no database yet either, and stays as it is.
    const char *const makes = "a command that adds a player or a tournament, or serve, makes one there";
    if ((!there || st.st_size == 0) && making == OnlyExisting) {
        if (!nowhere.empty())
            *error = nowhere + ": there is no database there" + (target_folder ? std::string("; ") + makes : "");
        else if (there)
            *error = "there is no database at " + path + " yet, only an empty file: " + makes;
        else
            *error = missing == ENOENT || missing == ENOTDIR ? "there is no database at " + path + ": " + makes
                                                              : access_problem(path);
        return false;
    }
    if (!nowhere.empty() && !target_folder) {
        *error = "cannot make the database: " + nowhere;
        return false;
    }
    // SQLite takes a file of a few bytes for an empty database: only one of none is.
    const bool bytes_before = there && st.st_size > 0;
    if (bytes_before && !(*error = log_taken_away(path)).empty())
        return false;
    if (_open(path, !there && missing == ENOENT, !nowhere.empty(), bytes_before, error))
        return true;
    // What SQLite could not read may be only a log taken away: said as that.
    const std::string taken = bytes_before ? log_taken_away(path) : std::string();
    if (!taken.empty())
        *error = taken;
    return false;
}

bool Store::_open(const std::string &path, bool make, bool through_link, bool bytes_before, std::string *error) {
    // A new file is made here, empty, so that it is checked as any other; through a
    // symbolic link that leads to no file, where the link leads.
    if (make) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (through_link ? 0 : O_EXCL) | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            const int why = errno;
            *error = access_problem(path);
            if (error->empty())
                *error = "cannot make " + path + " (" + strerror(why) + ")";
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Every check runs before anything is written, on a handle that cannot write: a
    // file of another program, of a newer version or a damaged one stays as it is,
    // and so does another program's journal beside it, which a handle that could
    // write would play back into the file at its first read.
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = open_failure(path, db, rc);
        sqlite3_close(db);
        return false;
    }
    // Reading a file in WAL mode makes a log and its index beside it, where SQLite
    // names them: those the checks made go again when the file is refused. Another
    // program's log is left as it is.
    std::string names[3];
    sqlite_names(db, path, names);
    const bool log_before = access(names[1].c_str(), F_OK) == 0;
    const bool index_before = access(names[2].c_str(), F_OK) == 0;
    FileId checked;
    bool marked = false, fit = false;
    {
        Connection c(db);
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, BusyMilliseconds);
        fit = _own(c, path, bytes_before, &marked, error) && _check(c, path, error) &&
              _opened_file(c.db, path, &checked, error);
    }
    if (!fit) {
        if (!log_before && !index_before) {
            remove_if_empty(names[1]);
            unlink(names[2].c_str());
        }
        return false;
    }
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = open_failure(path, db, rc);
        sqlite3_close(db);
        return false;
    }
    std::unique_ptr<Connection> kept(new Connection(db, this));
    Connection &c = *kept;
    sqlite3_busy_timeout(db, BusyMilliseconds);
    // The file written into is the one checked, not one put in its place since.
    FileId opened;
    if (!_opened_file(db, path, &opened, error) || opened.dev != checked.dev || opened.ino != checked.ino) {
        *error = "another file was put in the place of " + path + " while it was checked; nothing was written into it";
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return false;
    }
    // SQLite opens a file it may not write for reading alone, without a word.
    if (sqlite3_db_readonly(db, "main") == 1) {
        *error = access_problem(path);
        if (error->empty())
            *error = path + " can be read but not written";
        return false;
    }
    // The mark is the first thing written into a new file: no file the service
    // wrote into is ever without it.
    if (!marked && !c.exec(("PRAGMA application_id=" + std::to_string(ApplicationId)).c_str())) {
        *error = open_failure(path, db, sqlite3_errcode(db));
        return false;
    }
    // WAL stays set in the file; readers then never wait for the writer.
    sqlite3_stmt *s = c.prepare("PRAGMA journal_mode=WAL");
    std::string mode;
    rc = s ? sqlite3_step(s) : sqlite3_errcode(db);
    if (rc == SQLITE_ROW)
        mode = column_text(s, 0);
    if (s)
        sqlite3_reset(s);
    if (rc != SQLITE_ROW) {
        *error = open_failure(path, db, rc);
        return false;
    }
    if (mode != "wal") {
        // SQLite keeps the mode it has when it cannot make the log beside the file.
        *error = access_problem(path);
        if (error->empty())
            *error = path + " cannot be put in WAL mode; it stays in " + mode + " mode";
        return false;
    }
    if (!_migrate(c, error)) {
        std::string problem = access_problem(path);
        *error = problem.empty() ? path + ": " + *error : problem;
        return false;
    }
    if (!c.exec(ConnectionSetUp)) {
        *error = open_failure(path, db, sqlite3_errcode(db));
        return false;
    }
    // The file opened, held to tell later whether a name still leads to it. Closing a
    // handle of O_PATH ends none of SQLite's locks on the file, as closing another would.
    sqlite_names(db, path, names);
    const int held = ::open(names[0].c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (held < 0 || fstat(held, &st) != 0 || uint64_t(st.st_dev) != opened.dev || uint64_t(st.st_ino) != opened.ino) {
        *error = held < 0 ? "cannot reach " + names[0] + " (" + strerror(errno) + ")"
                          : "another file was put in the place of " + path + " while it was opened";
        if (held >= 0)
            ::close(held);
        return false;
    }
    // What the path, and the names SQLite gives the log and its index, lead to now:
    // the files served.
    _opened = held;
    _file = names[0];
    _watched[0] = path;
    _files[0] = opened;
    for (size_t i = 1; i < 3; ++i) {
        _watched[i] = names[i];
        if (stat(names[i].c_str(), &st) == 0) {
            _files[i].dev = uint64_t(st.st_dev);
            _files[i].ino = uint64_t(st.st_ino);
            _files[i].known = true;
        }
    }
    // Kept open while the file is served, the first of the pool: the log and its
    // index stay as this connection made them, writable, whatever the file's
    // permissions become.
    kept->keeper = true;
    _pool.push_back(std::move(kept));
    _path = path;
    _wrote_back();
    return true;
}

bool Store::_own(Connection &c, const std::string &path, bool had_bytes, bool *marked, std::string *error) {
    auto number = [&](const char *pragma, int64_t *out) {
        sqlite3_stmt *s = c.prepare(pragma);
        int rc = s ? sqlite3_step(s) : sqlite3_extended_errcode(c.db);
        if (rc == SQLITE_ROW)
            *out = sqlite3_column_int64(s, 0);
        else
            *error = open_failure(path, c.db, rc == SQLITE_DONE ? SQLITE_ERROR : rc);
        if (s)
            sqlite3_reset(s);
        return rc == SQLITE_ROW;
    };
    int64_t pages = 0, id = 0, version = 0;
    if (!number("PRAGMA page_count", &pages) || !number("PRAGMA application_id", &id) ||
        !number("PRAGMA user_version", &version))
        return false;
    *marked = id == ApplicationId;
    if (*marked) {
        if (version > SchemaVersion) {
            *error = path + " was made by a newer version of this service (schema version " + std::to_string(version) +
                     ", newer than this one's " + std::to_string(int(SchemaVersion)) +
                     "); nothing was written into it. Serve it with that version or a later one";
            return false;
        }
        if (version < 0) {
            *error = damaged(path, "it carries this service's mark, but schema version " + std::to_string(version) +
                                       ", which this service never gives a file");
            return false;
        }
        // A file marked before its first schema was made holds no table yet.
        std::string differs;
        if (!_schema_differs(c, path, int(version), &differs, error))
            return false;
        if (!differs.empty()) {
            *error = damaged(path, "it carries this service's mark and schema version " + std::to_string(version) +
                                       ", but " + differs);
            return false;
        }
        return true;
    }
    if (pages == 0 && !had_bytes)
        return true;
    if (pages == 0) {
        *error = not_ours(path, "its bytes hold no database");
        return false;
    }
    if (id != 0) {
        *error = not_ours(path, "it is marked as another program's, application id " + std::to_string(id));
        return false;
    }
    // An earlier version's file holds every table and index that version made, as it made them.
    if (version >= 1 && version <= UnmarkedVersionMax) {
        std::string differs;
        if (!_schema_differs(c, path, int(version), &differs, error))
            return false;
        if (differs.empty())
            return true;
    }
    // What the file holds, for the administrator to know it by.
    std::string tables;
    sqlite3_stmt *s = c.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid LIMIT 6");
    if (s) {
        Reset done(s);
        for (int n = 0; sqlite3_step(s) == SQLITE_ROW; ++n)
            tables += (n ? ", " : "") + (n < 5 ? column_text(s, 0) : std::string("..."));
    }
    *error = not_ours(path, (tables.empty() ? std::string("it holds no table") : "it holds the tables " + tables) +
                                ", schema version " + std::to_string(version));
    return false;
}

bool Store::_schema_differs(Connection &c, const std::string &path, int version, std::string *differs,
                            std::string *error) {
    differs->clear();
    // Version 0: the mark alone, no table of any kind.
    if (version == 0) {
        sqlite3_stmt *any = c.prepare("SELECT type, name FROM sqlite_schema WHERE sql IS NOT NULL LIMIT 1");
        int rc = any ? sqlite3_step(any) : sqlite3_extended_errcode(c.db);
        if (rc == SQLITE_ROW)
            *differs = "it holds the " + column_text(any, 0) + " " + column_text(any, 1);
        if (any)
            sqlite3_reset(any);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *error = open_failure(path, c.db, rc);
            return false;
        }
        return true;
    }
    sqlite3 *made = nullptr;
    bool ok = sqlite3_open(":memory:", &made) == SQLITE_OK;
    for (int v = 0; ok && v < version; ++v)
        ok = sqlite3_exec(made, Migrations[v], nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *expected = nullptr;
    if (ok)
        ok = sqlite3_prepare_v2(made, "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL", -1, &expected,
                                nullptr) == SQLITE_OK;
    if (!ok) {
        *error = "cannot make the schema of version " + std::to_string(version) + " to compare " + path + " with";
        sqlite3_finalize(expected);
        sqlite3_close(made);
        return false;
    }
    sqlite3_stmt *held = c.prepare("SELECT sql FROM sqlite_schema WHERE type = ? AND name = ?");
    int rc = held ? SQLITE_OK : sqlite3_extended_errcode(c.db);
    while (held && differs->empty() && sqlite3_step(expected) == SQLITE_ROW) {
        Reset done(held);
        bind_text(held, 1, column_text(expected, 0));
        bind_text(held, 2, column_text(expected, 1));
        rc = sqlite3_step(held);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            break;
        if (rc == SQLITE_DONE)
            *differs = "the " + column_text(expected, 0) + " " + column_text(expected, 1) + " is missing";
        else if (rc == SQLITE_ROW && without_blanks(column_text(held, 0)) != without_blanks(column_text(expected, 2)))
            *differs = "the " + column_text(expected, 0) + " " + column_text(expected, 1) +
                       " is not as this service makes it";
    }
    sqlite3_finalize(expected);
    sqlite3_close(made);
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        *error = open_failure(path, c.db, rc);
        return false;
    }
    return true;
}

bool Store::_opened_file(sqlite3 *db, const std::string &path, FileId *out, std::string *error) {
    // SQLite tells whether the name leads to another file than the handle's
    // (SQLITE_FCNTL_HAS_MOVED); the same answer before and after it says which file that is.
    struct stat before, after;
    int moved = 1;
    if (stat(path.c_str(), &before) != 0 ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved ||
        stat(path.c_str(), &after) != 0 || before.st_dev != after.st_dev || before.st_ino != after.st_ino) {
        *error = "another file was put in the place of " + path + ", or it was removed, while it was opened; "
                 "nothing was written into it";
        return false;
    }
    out->dev = uint64_t(after.st_dev);
    out->ino = uint64_t(after.st_ino);
    out->known = true;
    return true;
}

bool Store::_check(Connection &c, const std::string &path, std::string *error) {
    // Every page of every table and index is read and its structure checked; the
    // first few faults are enough to name the damage.
    sqlite3_stmt *s = c.prepare("PRAGMA quick_check(3)");
    std::string found;
    int rc = s ? SQLITE_ROW : sqlite3_errcode(c.db);
    while (s && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::string line = column_text(s, 0);
        // The first fault comes after a line naming the schema ("*** in database main ***").
        if (line.rfind("*** ", 0) == 0)
            line.erase(0, line.find('\n') == std::string::npos ? line.size() : line.find('\n') + 1);
        if (line == "ok" || line.empty())
            continue;
        found += (found.empty() ? "" : "; ") + line;
    }
    if (s)
        sqlite3_reset(s);
    if (!found.empty()) {
        *error = damaged(path, found);
        return false;
    }
    if (rc != SQLITE_DONE) {
        *error = open_failure(path, c.db, rc);
        return false;
    }
    return true;
}

bool Store::_migrate(Connection &c, std::string *error) {
    if (!c.exec("BEGIN IMMEDIATE")) {
        *error = std::string("cannot lock the database: ") + sqlite3_errmsg(c.db);
        return false;
    }
    // Checked before, on a handle that could not write; read again under the lock.
    int version = 0;
    sqlite3_stmt *s = c.prepare("PRAGMA user_version");
    const bool read = s && sqlite3_step(s) == SQLITE_ROW;
    if (read)
        version = sqlite3_column_int(s, 0);
    if (s)
        sqlite3_reset(s);
    if (!read || version < 0 || version > SchemaVersion) {
        *error = !read ? std::string("cannot read the schema version: ") + sqlite3_errmsg(c.db)
                       : "the schema version changed to " + std::to_string(version) + " while the file was opened";
        c.exec("ROLLBACK");
        return false;
    }
    // Each step and its version number land together, or not at all.
    for (int v = version; v < SchemaVersion; ++v) {
        std::string set_version = "PRAGMA user_version=" + std::to_string(v + 1);
        if (!c.exec(Migrations[v]) || !c.exec(set_version.c_str())) {
            *error = "cannot upgrade the schema to version " + std::to_string(v + 1) + ": " + sqlite3_errmsg(c.db);
            c.exec("ROLLBACK");
            return false;
        }
    }
    if (!c.exec("COMMIT")) {
        *error = std::string("cannot store the schema: ") + sqlite3_errmsg(c.db);
        c.exec("ROLLBACK");
        return false;
    }
    return true;
}

Store::Lookup Store::find_player(const std::string &login, Player *out) {
    Lease c(this);
    if (!c)
        return Failed;
    sqlite3_stmt *s = c->prepare("SELECT id, login, alias, pass_hash FROM players WHERE login = ?");
    if (!s) {
        _failed(*c, "looking up a player");
        return Failed;
    }
    Reset done(s);
    bind_text(s, 1, login);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            return Missing;
        _failed(*c, "looking up a player");
        return Failed;
    }
    out->id = sqlite3_column_int64(s, 0);
    out->login = column_text(s, 1);
    out->alias = column_text(s, 2);
    out->hash = column_text(s, 3);
    return Found;
}

Store::Lookup Store::player_hash(int64_t player_id, std::string *hash) {
    Lease c(this);
    if (!c)
        return Failed;
    sqlite3_stmt *s = c->prepare("SELECT pass_hash FROM players WHERE id = ?");
    if (!s) {
        _failed(*c, "looking up a player");
        return Failed;
    }
    Reset done(s);
    sqlite3_bind_int64(s, 1, player_id);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *hash = column_text(s, 0);
        return Found;
    }
    if (rc == SQLITE_DONE)
        return Missing;
    _failed(*c, "looking up a player");
    return Failed;
}

bool Store::set_hash(int64_t player_id, const std::string &hash) {
    Lease c(this);
    if (!c)
        return false;
    WriteTurn turn(*this, *c);
    if (turn.refused())
        return false;
    sqlite3_stmt *s = c->prepare("UPDATE players SET pass_hash = ? WHERE id = ?");
    if (!s) {
        _failed(*c, "storing a password hash");
        return false;
    }
    Reset done(s);
    bind_text(s, 1, hash);
    sqlite3_bind_int64(s, 2, player_id);
    if (sqlite3_step(s) != SQLITE_DONE) {
        _failed(*c, "storing a password hash");
        return false;
    }
    return true;
}

bool Store::add_player(const std::string &login, const std::string &alias, const std::string &hash,
                       std::string *error) {
    Lease c(this);
    if (!c) {
        *error = "the database cannot be opened";
        return false;
    }
    WriteTurn turn(*this, *c);
    if (turn.refused()) {
        *error = "the database cannot be opened";
        return false;
    }
    sqlite3_stmt *s = c->prepare("INSERT INTO players(login, alias, pass_hash, created) VALUES(?, ?, ?, ?)");
    if (!s) {
        *error = sqlite3_errmsg(c->db);
        return false;
    }
    Reset done(s);
    bind_text(s, 1, login);
    bind_text(s, 2, alias);
    bind_text(s, 3, hash);
    sqlite3_bind_int64(s, 4, int64_t(time(nullptr)));
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return true;
    if (sqlite3_extended_errcode(c->db) == SQLITE_CONSTRAINT_UNIQUE) {
        Player other;
        *error = find_player(login, &other) == Found ? "the login \"" + login + "\" is taken"
                                            : "the alias \"" + alias + "\" is taken";
    } else {
        *error = sqlite3_errmsg(c->db);
    }
    return false;
}

bool Store::set_password(const std::string &login, const std::string &hash, std::string *error) {
    Player player;
    if (find_player(login, &player) != Found) {
        *error = "no player with the login \"" + login + "\"";
        return false;
    }
    if (!set_hash(player.id, hash)) {
        *error = "the database refused the change";
        return false;
    }
    return true;
}

bool Store::remove_player(const std::string &login, std::string *error) {
    Player player;
    Lookup found = find_player(login, &player);
    if (found != Found) {
        *error = found == Missing ? "no player with the login \"" + login + "\"" : "the database cannot be read";
        return false;
    }
    Lease c(this);
    if (!c) {
        *error = "the database cannot be opened";
        return false;
    }
    WriteTurn turn(*this, *c);
    if (turn.refused()) {
        *error = "the database cannot be opened";
        return false;
    }
    const char *const steps[] = {"DELETE FROM results WHERE player_id = ?", "DELETE FROM local_results WHERE player_id = ?",
                                 "DELETE FROM players WHERE id = ?"};
    bool ok = c->exec("BEGIN IMMEDIATE");
    for (const char *sql : steps) {
        sqlite3_stmt *s = ok ? c->prepare(sql) : nullptr;
        if (!s) {
            ok = false;
            break;
        }
        Reset done(s);
        sqlite3_bind_int64(s, 1, player.id);
        ok = sqlite3_step(s) == SQLITE_DONE;
    }
    if (ok && c->exec("COMMIT"))
        return true;
    *error = std::string("the database refused the change: ") + sqlite3_errmsg(c->db);
    _failed(*c, "removing a player");
    c->exec("ROLLBACK");
    return false;
}

std::vector<Store::Player> Store::players() {
    std::vector<Player> out;
    Lease c(this);
    if (!c)
        return out;
    sqlite3_stmt *s = c->prepare("SELECT id, login, alias FROM players ORDER BY id");
    if (!s)
        return out;
    Reset done(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        Player p;
        p.id = sqlite3_column_int64(s, 0);
        p.login = column_text(s, 1);
        p.alias = column_text(s, 2);
        out.push_back(std::move(p));
    }
    return out;
}

bool Store::add_tournament(const Tournament &t, std::string *error) {
    Lease c(this);
    if (!c) {
        *error = "the database cannot be opened";
        return false;
    }
    WriteTurn turn(*this, *c);
    if (turn.refused()) {
        *error = "the database cannot be opened";
        return false;
    }
    sqlite3_stmt *s =
        c->prepare("INSERT INTO tournaments(id, title, description, start, duration) VALUES(?, ?, ?, ?, ?)");
    if (!s) {
        *error = sqlite3_errmsg(c->db);
        return false;
    }
    Reset done(s);
    sqlite3_bind_int64(s, 1, t.id);
    bind_text(s, 2, t.title);
    bind_text(s, 3, t.desc);
    sqlite3_bind_int64(s, 4, t.start);
    sqlite3_bind_int64(s, 5, t.duration);
    if (sqlite3_step(s) == SQLITE_DONE)
        return true;
    *error = sqlite3_extended_errcode(c->db) == SQLITE_CONSTRAINT_PRIMARYKEY
                 ? "a tournament with the id " + std::to_string(t.id) + " exists"
                 : std::string(sqlite3_errmsg(c->db));
    return false;
}

namespace {

const char *const TournamentColumns = "SELECT id, title, description, start, duration FROM tournaments";

Store::Tournament read_tournament(sqlite3_stmt *s) {
    Store::Tournament t;
    t.id = sqlite3_column_int64(s, 0);
    t.title = column_text(s, 1);
    t.desc = column_text(s, 2);
    t.start = sqlite3_column_int64(s, 3);
    t.duration = sqlite3_column_int64(s, 4);
    return t;
}

} // namespace

Store::Tournament Store::local_tournament() {
    Tournament t;
    t.id = LocalId;
    t.title = "Local results";
    t.start = LocalStart;
    t.duration = LocalDays;
    return t;
}

Store::Lookup Store::find_tournament(int64_t id, Tournament *out) {
    static const std::string sql = std::string(TournamentColumns) + " WHERE id = ?";
    if (id == LocalId) {
        *out = local_tournament();
        return Found;
    }
    Lease c(this);
    if (!c)
        return Failed;
    sqlite3_stmt *s = c->prepare(sql.c_str());
    if (!s) {
        _failed(*c, "looking up a tournament");
        return Failed;
    }
    Reset done(s);
    sqlite3_bind_int64(s, 1, id);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *out = read_tournament(s);
        return Found;
    }
    if (rc == SQLITE_DONE)
        return Missing;
    _failed(*c, "looking up a tournament");
    return Failed;
}

bool Store::tournaments(int64_t ended_after, size_t limit, std::vector<Tournament> *out) {
    static const std::string sql =
        std::string(TournamentColumns) + " WHERE start + duration * 86400 > ? ORDER BY start DESC, id DESC LIMIT ?";
    out->clear();
    Lease c(this);
    if (!c)
        return false;
    sqlite3_stmt *s = c->prepare(sql.c_str());
    if (!s) {
        _failed(*c, "listing tournaments");
        return false;
    }
    Reset done(s);
    sqlite3_bind_int64(s, 1, ended_after);
    sqlite3_bind_int64(s, 2, int64_t(limit));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out->push_back(read_tournament(s));
    if (rc == SQLITE_DONE)
        return true;
    _failed(*c, "listing tournaments");
    return false;
}

std::vector<Store::Tournament> Store::all_tournaments() {
    static const std::string sql = std::string(TournamentColumns) + " ORDER BY id";
    std::vector<Tournament> out;
    Lease c(this);
    if (!c)
        return out;
    sqlite3_stmt *s = c->prepare(sql.c_str());
    if (!s)
        return out;
    Reset done(s);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.push_back(read_tournament(s));
    return out;
}

bool Store::table(int64_t tournament_id, size_t limit, std::vector<Record> *out) {
    out->clear();
    Lease c(this);
    if (!c)
        return false;
    sqlite3_stmt *s =
        tournament_id == LocalId
            ? c->prepare("SELECT p.alias, r.score, r.score_log, r.date, r.posted"
                         " FROM local_results r JOIN players p ON p.id = r.player_id"
                         " ORDER BY r.score DESC, r.arrival, r.player_id LIMIT ?2")
            : c->prepare("SELECT p.alias, r.score, r.score_log, r.date, r.posted"
                         " FROM results r JOIN players p ON p.id = r.player_id"
                         " WHERE r.tournament_id = ?1 ORDER BY r.score DESC, r.arrival, r.player_id LIMIT ?2");
    if (!s) {
        _failed(*c, "reading a table");
        return false;
    }
    Reset done(s);
    if (tournament_id != LocalId)
        sqlite3_bind_int64(s, 1, tournament_id);
    sqlite3_bind_int64(s, 2, int64_t(limit));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        Record r;
        r.player = column_text(s, 0);
        r.score = sqlite3_column_int64(s, 1);
        r.score_log = column_text(s, 2);
        r.date = sqlite3_column_double(s, 3);
        r.posted = sqlite3_column_int64(s, 4);
        out->push_back(std::move(r));
    }
    if (rc == SQLITE_DONE)
        return true;
    _failed(*c, "reading a table");
    return false;
}

Store::PostOutcome Store::post_result(int64_t tournament_id, int64_t player_id, int64_t score,
                                      const std::string &score_log, double date, int64_t now) {
    Lease c(this);
    if (!c)
        return PostFailed;
    WriteTurn turn(*this, *c);
    if (turn.refused())
        return PostFailed;
    if (!c->exec("BEGIN IMMEDIATE")) {
        _failed(*c, "starting a result's transaction");
        return PostFailed;
    }
    PostOutcome outcome = PostFailed;
    if (tournament_id == LocalId) {
        outcome = PostStored; // the local table is always open
    } else {
        sqlite3_stmt *s = c->prepare("SELECT start, duration FROM tournaments WHERE id = ?");
        if (!s) {
            _failed(*c, "posting a result");
            c->exec("ROLLBACK");
            return PostFailed;
        }
        Reset done(s);
        sqlite3_bind_int64(s, 1, tournament_id);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            int64_t start = sqlite3_column_int64(s, 0);
            int64_t end = start + sqlite3_column_int64(s, 1) * 86400;
            outcome = now < start ? PostNotStarted : now >= end ? PostOver : PostStored;
        } else if (rc == SQLITE_DONE) {
            outcome = PostNoTournament;
        } else {
            _failed(*c, "posting a result");
        }
    }
    if (outcome == PostStored) {
        sqlite3_stmt *s =
            tournament_id == LocalId
                ? c->prepare("INSERT INTO local_results(player_id, score, score_log, date, posted, arrival)"
                             " VALUES(?2, ?3, ?4, ?5, ?6,"
                             " (SELECT ifnull(max(arrival), 0) + 1 FROM local_results WHERE score = ?3))"
                             " ON CONFLICT(player_id) DO UPDATE SET score = excluded.score,"
                             " score_log = excluded.score_log, date = excluded.date, posted = excluded.posted,"
                             " arrival = excluded.arrival WHERE excluded.score > local_results.score")
                : c->prepare("INSERT INTO results(tournament_id, player_id, score, score_log, date, posted, arrival)"
                             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, (SELECT ifnull(max(arrival), 0) + 1 FROM results"
                             " WHERE tournament_id = ?1 AND score = ?3))"
                             " ON CONFLICT(tournament_id, player_id) DO UPDATE SET score = excluded.score,"
                             " score_log = excluded.score_log, date = excluded.date, posted = excluded.posted,"
                             " arrival = excluded.arrival WHERE excluded.score > results.score");
        if (!s) {
            _failed(*c, "posting a result");
            outcome = PostFailed;
        } else {
            Reset done(s);
            if (tournament_id != LocalId)
                sqlite3_bind_int64(s, 1, tournament_id);
            sqlite3_bind_int64(s, 2, player_id);
            sqlite3_bind_int64(s, 3, score);
            bind_text(s, 4, score_log);
            sqlite3_bind_double(s, 5, date);
            sqlite3_bind_int64(s, 6, now);
            if (sqlite3_step(s) != SQLITE_DONE) {
                _failed(*c, "posting a result");
                outcome = PostFailed;
            } else if (sqlite3_changes(c->db) == 0) {
                outcome = PostKept;
            }
        }
    }
    if (outcome == PostStored && !c->exec("COMMIT")) {
        _failed(*c, "committing a result");
        return PostFailed;
    }
    if (outcome != PostStored)
        c->exec("ROLLBACK");
    // A result is taken only while the path still names the file it is in.
    if ((outcome == PostStored || outcome == PostKept) && !_still_served())
        return PostFailed;
    // Noted until all of the log is in the file: should the files be lost before,
    // the wind-down tells how many results taken the file lacks.
    if (outcome == PostStored)
        _taken.push_back({tournament_id, player_id, score});
    return outcome;
}
