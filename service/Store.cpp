// SQLite storage: the connection pool, the schema and its upgrades, and the queries.
#include "Store.h"

#include "Log.h"
#include "LostFiles.h"
#include "ServedFiles.h"
#include "StoreParts.h"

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

using namespace store_parts;
using lost_files::AtName;
using lost_files::at_name;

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
// The mark in the header of every file the service makes or takes (SQLite's
// application_id), "VanS" in ASCII: another program's file is never taken for one.
const int ApplicationId = 0x56616E53;
// Versions up to this one did not mark their files: such a file is known by its schema.
const int UnmarkedVersionMax = 2;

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

// How long the log or its index may be missing, or not the service's, beside a file
// that another process holds, before a command is refused: a process that opens the
// file first makes them just after its lock; a service whose log was taken away lets
// go of the file once it notices.
const int SettleMilliseconds = 1000;

// The words for a file in WAL mode that another process holds open while its
// write-ahead log or the log's index is not that process's: taken away while that
// process served it, so the newest changes may be in that process's log alone, and
// a command that made a log of its own would write past them. The service's record
// names its files, so any other file at their names is found as well; for another
// process only a file gone is. Empty when it is not so. It opens and closes a
// descriptor of the file, which would end the locks of this process on it: called
// only while this process has no connection to it.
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
    struct stat self;
    const bool known = fstat(fd, &self) == 0;
    bool amiss = false, recorded = false;
    AtName at[2] = {AtName::Mine, AtName::Mine};
    pid_t holder = 0;
    for (int waited = 0; wal && known; waited += 10) {
        // A write lock there is a program's last connection closing: it removes the log itself.
        const bool open_elsewhere = shared_range_lock(fd, &holder) == F_RDLCK;
        // A service that serves this file, by its record.
        pid_t server = 0;
        served_files::Id served[3];
        recorded = served_files::served_by(file, &server, served) && server != getpid() &&
                   served[0].dev == uint64_t(self.st_dev) && served[0].ino == uint64_t(self.st_ino);
        if (recorded)
            holder = server;
        for (size_t i = 0; i < 2; ++i) {
            const std::string name = file + (i ? "-shm" : "-wal");
            if (recorded)
                at[i] = at_name(name, served[i + 1].dev, served[i + 1].ino);
            else
                at[i] = access(name.c_str(), F_OK) != 0 && errno == ENOENT ? AtName::None : AtName::Mine;
        }
        amiss = (recorded || open_elsewhere) && (at[0] != AtName::Mine || at[1] != AtName::Mine);
        if (!amiss || waited >= SettleMilliseconds)
            break;
        // The refusal, if it comes, comes a second later: the operator knows why meanwhile.
        if (waited == 0)
            service_log::line("%s is open in %s, but the write-ahead log or its index beside it is not that "
                              "process's; waiting up to a second for it to let go of the file",
                              path.c_str(),
                              (holder > 0 ? "process " + std::to_string(holder) : "another process").c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    if (!amiss)
        return "";
    const std::string process = holder > 0 ? "process " + std::to_string(holder) : "another process";
    std::string what;
    for (size_t i = 0; i < 2; ++i) {
        if (at[i] == AtName::Mine)
            continue;
        const std::string name = file + (i ? "-shm" : "-wal");
        const char *role = i ? "the index of its write-ahead log" : "its write-ahead log";
        what += (what.empty() ? "" : ", and ") +
                (at[i] == AtName::None ? name + ", " + role + ", is gone from beside it"
                                             : name + " is not " + role + " but another file put at that name");
    }
    return path + " is open in " + process + (recorded ? " (the service that serves it)" : "") + ", but " + what +
           ": removed or moved away while in use, so the newest changes may be in the log of " + process +
           " alone, and a command that made a log of its own or used another one would write past them. Nothing was "
           "written into " + path + ". Stop the service (or the program of " + process + "), then run the command again";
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

Store::Store() : _lost(false), _wound_down(false), _log_full(false), _failures(0), _lock_handle(-1), _connections(0) {}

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
    const int handle = _lock_handle.exchange(-1);
    if (handle >= 0)
        ::close(handle);
    _keeping_out = false;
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
    _unwritten.clear();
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

bool Store::served(std::string *file, served_files::Id ids[3]) const {
    *file = _file;
    for (size_t i = 0; i < 3; ++i) {
        ids[i].dev = _files[i].dev;
        ids[i].ino = _files[i].ino;
    }
    return !_file.empty() && _files[0].known && _files[1].known && _files[2].known;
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
    // A handle of the file for the check to tell whether another process holds it,
    // closed once the check's connection is: closing it earlier would end that
    // connection's locks.
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = open_failure(path, db, rc);
        sqlite3_close(db);
        if (probe >= 0)
            ::close(probe);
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
        fit = _own(c, path, bytes_before, &marked, error) && _check(c, path, probe, error) &&
              _opened_file(c.db, path, &checked, error);
    }
    if (probe >= 0)
        ::close(probe);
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
    // The log and index this connection opened are those of a service that serves the
    // file only while its own are still at their names: they cannot come back once gone.
    sqlite_names(db, path, names);
    pid_t server = 0;
    served_files::Id served[3];
    if (served_files::served_by(names[0], &server, served) && server != getpid() && served[0].dev == opened.dev &&
        served[0].ino == opened.ino &&
        (at_name(names[1], served[1].dev, served[1].ino) != AtName::Mine ||
         at_name(names[2], served[2].dev, served[2].ino) != AtName::Mine)) {
        *error = path + " is open in process " + std::to_string(server) +
                 " (the service that serves it), but the write-ahead log or its index beside it was removed or moved "
                 "away while in use, as this command opened it. Nothing was written into " + path +
                 ". Stop the service, then run the command again";
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return false;
    }
    // The file opened, held to tell later whether a name still leads to it. Closing a
    // handle of O_PATH ends none of SQLite's locks on the file, as closing another would.
    const int path_handle = ::open(names[0].c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (path_handle < 0 || fstat(path_handle, &st) != 0 || uint64_t(st.st_dev) != opened.dev || uint64_t(st.st_ino) != opened.ino) {
        *error = path_handle < 0 ? "cannot reach " + names[0] + " (" + strerror(errno) + ")"
                          : "another file was put in the place of " + path + " while it was opened";
        if (path_handle >= 0)
            ::close(path_handle);
        return false;
    }
    // What the path, and the names SQLite gives the log and its index, lead to now:
    // the files served.
    _opened = path_handle;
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
    _wrote_back(true);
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
    sqlite3_stmt *stored = c.prepare("SELECT sql FROM sqlite_schema WHERE type = ? AND name = ?");
    int rc = stored ? SQLITE_OK : sqlite3_extended_errcode(c.db);
    while (stored && differs->empty() && sqlite3_step(expected) == SQLITE_ROW) {
        Reset done(stored);
        bind_text(stored, 1, column_text(expected, 0));
        bind_text(stored, 2, column_text(expected, 1));
        rc = sqlite3_step(stored);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            break;
        if (rc == SQLITE_DONE)
            *differs = "the " + column_text(expected, 0) + " " + column_text(expected, 1) + " is missing";
        else if (rc == SQLITE_ROW && without_blanks(column_text(stored, 0)) != without_blanks(column_text(expected, 2)))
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

bool Store::_check(Connection &c, const std::string &path, int probe, std::string *error) {
    // Another process that holds the file, before the check or after it, may read it
    // through other files than those this check read it through.
    pid_t holder = 0;
    bool open_elsewhere = probe >= 0 && shared_range_lock(probe, &holder) == F_RDLCK;
    // Every page of every table and index is read and its structure checked; the
    // first few faults are enough to name the damage.
    sqlite3_stmt *s = c.prepare("PRAGMA quick_check(3)");
    std::string found;
    bool unread = false;
    int rc = s ? SQLITE_ROW : sqlite3_errcode(c.db);
    while (s && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::string line = column_text(s, 0);
        // The first fault comes after a line naming the schema ("*** in database main ***").
        if (line.rfind("*** ", 0) == 0)
            line.erase(0, line.find('\n') == std::string::npos ? line.size() : line.find('\n') + 1);
        if (line == "ok" || line.empty())
            continue;
        // A page it could not read ("unable to get the page. error code=522") is no fault of the file's.
        const size_t code = line.find("error code=");
        unread = unread || (code != std::string::npos &&
                            (atoi(line.c_str() + code + strlen("error code=")) & 0xFF) == SQLITE_IOERR);
        found += (found.empty() ? "" : "; ") + line;
    }
    if (s)
        sqlite3_reset(s);
    if (found.empty() && rc == SQLITE_DONE)
        return true;
    pid_t later = 0;
    if (!open_elsewhere && probe >= 0 && shared_range_lock(probe, &later) == F_RDLCK) {
        open_elsewhere = true;
        holder = later;
    }
    if (found.empty()) {
        found = sqlite3_errmsg(c.db);
        unread = (rc & 0xFF) == SQLITE_IOERR;
        if ((rc & 0xFF) != SQLITE_CORRUPT && !unread) {
            *error = open_failure(path, c.db, rc);
            return false;
        }
    }
    const std::string process = holder > 0 ? "process " + std::to_string(holder) : "another process";
    if (unread)
        *error = path + " could not be read (" + found +
                 "): an input/output error, which tells nothing of damage in the file; nothing was written into it. " +
                 (open_elsewhere ? "It is open in " + process +
                             ": when that is the service, the write-ahead log or its index beside the file may have "
                             "been removed, emptied or replaced while in use. Stop the service (or the program of " +
                             process + "), then run the command again"
                       : "Check the disk, then run the command again");
    else if (open_elsewhere)
        *error = path + " does not read as sound while " + process + " has it open (" + found +
                 "); nothing was written into it. That process may read it through another write-ahead log than this "
                 "command did: stop the service (or the program of " + process +
                 "), then run the command again. If the file reads so then, it is damaged: restore it from a backup";
    else
        *error = damaged(path, found);
    return false;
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
    if (outcome == PostStored) {
        _taken.push_back({tournament_id, player_id, score});
        _unwritten.push_back({tournament_id, player_id, score, score_log, date, now});
    }
    return outcome;
}

bool Store::_with_db(const std::function<bool(sqlite3 *)> &use) {
    Lease c(this);
    return c && use(c->db);
}
