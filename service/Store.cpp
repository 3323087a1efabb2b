// SQLite storage: the file taken alone, after the checks of it and of what lies
// beside it, its one connection, the schema and its upgrades, and the queries.
#include "Store.h"

#include "Log.h"
#include "StoreParts.h"
#include "StoreVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace store_parts;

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
// Why a file with more than one name is not opened: SQLite names its journal after
// the name a file is opened by.
std::string several_names(const std::string &path, uint64_t names) {
    return path + " has " + std::to_string(names) +
           " names (hard links): SQLite keeps its journal beside the name a program opens the file by, so a program "
           "that opened it by another name after a crash would not find the journal and would read it damaged. "
           "Nothing was written into it. Remove its other names (find / -samefile " + path +
           " lists them), and name the one left with --db";
}

// Why the file could not be taken: another process holds it (`holder`, 0 when it
// cannot be told who).
std::string in_use(const std::string &path, pid_t holder) {
    const std::string process = holder == getpid()    ? "this process"
                                : holder > 0          ? "process " + std::to_string(holder)
                                                      : "another process";
    return path + " is in use by " + process +
           " (the service that serves it, or another program), which holds it alone: database is locked. Nothing "
           "was read from it or written into it. Stop that program, or wait until it is done, then try again";
}

// The files that stores of this process hold, by device and inode: a second store
// of the file is refused before SQLite is asked, and no handle of the file is opened
// and closed meanwhile (closing one would end the locks the first store holds).
std::mutex held_lock;
std::set<std::pair<uint64_t, uint64_t>> held_files;

bool held_here(const struct stat &st) {
    std::lock_guard<std::mutex> lock(held_lock);
    return held_files.count({uint64_t(st.st_dev), uint64_t(st.st_ino)}) > 0;
}

std::string not_ours(const std::string &path, const std::string &found) {
    return path + " is not a database of this service (" + found +
           "); nothing was written into it. Name this service's database, or a new file, with --db";
}
// Why the file could not be opened or read, in words that say what is wrong with it.
std::string open_failure(const std::string &path, sqlite3 *db, int rc) {
    const std::string said = db ? sqlite3_errmsg(db) : "out of memory";
    switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
        return damaged(path, said);
    case SQLITE_NOTADB:
        return path + " is no database of this service, or its first page is damaged (" + said +
               "); nothing was written into it. Name another file with --db, or restore this one from a backup";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return in_use(path, 0);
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

// What the header of a database file (its first 100 bytes) says, read before SQLite
// opens it: its mark (SQLite's application_id, bytes 68 to 71, big-endian; 0 when
// it has none), and whether it keeps a rollback journal (bytes 18 and 19 are 1; 2
// for a write-ahead log). Neither for a file with no header.
struct Header {
    uint32_t mark = 0;
    bool rollback = false;
};
Header header_of(const std::string &path) {
    Header said;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return said;
    unsigned char header[100];
    const bool read = pread(fd, header, sizeof(header), 0) == ssize_t(sizeof(header));
    ::close(fd);
    if (!read || memcmp(header, "SQLite format 3", 16) != 0)
        return said;
    said.mark =
        uint32_t(header[68]) << 24 | uint32_t(header[69]) << 16 | uint32_t(header[70]) << 8 | uint32_t(header[71]);
    said.rollback = header[18] == 1 && header[19] == 1;
    return said;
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

} // namespace

namespace store_parts {

std::string access_problem(const std::string &path) {
    const std::string folder = folder_of(path);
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
    // SQLite keeps its journal beside the file.
    const std::string journal = path + "-journal";
    if (access(journal.c_str(), F_OK) == 0 && access(journal.c_str(), R_OK | W_OK) != 0)
        return journal + ", which SQLite keeps beside the database, cannot be read and written by this user (" +
               strerror(errno) + ")";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " of " + path + " cannot be written by this user (" + strerror(errno) +
               "): SQLite keeps the file " + path.substr(path.rfind('/') + 1) +
               "-journal beside the database";
    return std::string();
}

std::string utc_stamp() {
    const time_t now = time(nullptr);
    struct tm parts;
    char text[32] = "";
    if (gmtime_r(&now, &parts))
        strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

bool live_journal(int fd) {
    unsigned char first = 0;
    return pread(fd, &first, 1, 0) == 1 && first != 0;
}

bool live_journal(const std::string &journal) {
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool live = live_journal(fd);
    ::close(fd);
    return live;
}

std::string shell_word(const std::string &word) {
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                "0123456789_./+:@%=,-") == std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string what_stands(const std::string &name, const struct stat &st) {
    if (S_ISLNK(st.st_mode)) {
        char text[PATH_MAX];
        const ssize_t length = readlink(name.c_str(), text, sizeof(text) - 1);
        return length > 0 ? "a symbolic link to " + std::string(text, size_t(length)) : "a symbolic link";
    }
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (!S_ISREG(st.st_mode))
        return "a special file (not a plain one)";
    return st.st_size == 0 ? "an empty file" : "a file of " + std::to_string(st.st_size) + " bytes";
}

} // namespace store_parts

// One write at a time, through the lease's connection: refused once the file is
// lost, or while it cannot be written. A transaction a failure left open is rolled
// back at its end, and the file's length as the write left it is noted.
class Store::WriteTurn {
public:
    WriteTurn(Store &store, Connection &c) : _store(store), _c(c) {
        if (!store._watch(true))
            _refusal = "the database cannot be opened";
        else
            store._writable(&_refusal);
    }
    bool refused() const { return !_refusal.empty(); }
    // Why, in the words an open of the file would give.
    const std::string &refusal() const { return _refusal; }
    ~WriteTurn() {
        if (!sqlite3_get_autocommit(_c.db))
            _c.exec("ROLLBACK");
        if (!refused())
            _store._committed();
    }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

private:
    Store &_store;
    Connection &_c;
    std::string _refusal;
};

Store::Store() : _lock_wait(BusyMilliseconds), _lost(false), _failures(0) {}

Store::~Store() { close(); }

void Store::close() {
    std::lock_guard<std::recursive_mutex> held(_lock);
    // A loss the sweep has not seen yet is met at the stop all the same (a file no
    // name leads to goes with the connection), and so is what another program put
    // beside the file, which the next open would read into it.
    if (_c && _copy_pending)
        _copy_again();
    else if (_c)
        _watch();
    if (_copy_pending)
        service_log::line("The service stops without the copy of what it took since %s was lost: no name leads to "
                          "that file any more, and it goes with the service",
                          _path.c_str());
    // The journal between two writes is empty: closing leaves nothing in it.
    _c.reset();
    _failure_log.flush(steady_seconds() + 3600.0);
    _beside_log.flush(steady_seconds() + 3600.0);
    if (_opened >= 0) {
        std::lock_guard<std::mutex> lock(held_lock);
        held_files.erase({_opened_id.dev, _opened_id.ino});
        ::close(_opened);
    }
    _opened = -1;
    _opened_id = FileId();
    _journal_id = FileId();
    _folder_id = FileId();
    _rollback_pending = false;
    for (std::string &unmoved : _unmoved)
        unmoved.clear();
    _path.clear();
    _file.clear();
    _journal.clear();
    _length = 0;
    _copy_pending = _copied = false;
    _step.clear();
    _lost = false;
}

void Store::_failed(Connection &c, const char *what) {
    ++_failures;
    _note(sqlite3_errcode(c.db), std::string("error while ") + what + ": " + sqlite3_errmsg(c.db));
}

void Store::_note(int rc, const std::string &what) {
    _failure_log.note(std::string("database (") + failure_kind(rc) + ")", what, steady_seconds());
}

bool Store::open(const std::string &path, std::string *error, Making making) {
    close();
    _failed_locked = false;
    _held_by = 0;
    // The library found at run time may be older than the one built against.
    if (sqlite3_libversion_number() < SqliteVersionMin) {
        *error = std::string("SQLite ") + sqlite3_libversion() + " is older than " + SqliteVersionMinText +
                 ", which this service needs for its database";
        return false;
    }
    if (!_served_copies_beside(path, error))
        return false;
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
    return _open(path, !there && missing == ENOENT, !nowhere.empty(), bytes_before, error);
}

bool Store::_served_copies_beside(const std::string &path, std::string *error) {
    // The copies a service makes beside the path it was given (as it names them) when
    // no name leads to the file it serves any more: of this user, root or the folder's
    // owner, who could put another file at the path as well. Another user's is no
    // service's, and holds nothing up.
    const std::string folder = folder_of(path), name = path.substr(path.rfind('/') + 1) + ".served-";
    std::vector<std::string> copies;
    DIR *d = opendir(folder.c_str());
    struct stat in;
    const bool folder_known = d && fstat(dirfd(d), &in) == 0;
    while (const dirent *e = d ? readdir(d) : nullptr) {
        struct stat st;
        if (strncmp(e->d_name, name.c_str(), name.size()) != 0 ||
            fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            (st.st_uid != geteuid() && st.st_uid != 0 && !(folder_known && st.st_uid == in.st_uid)))
            continue;
        copies.push_back((folder == "." && path.find('/') == std::string::npos ? "" : folder + "/") + e->d_name);
    }
    if (d)
        closedir(d);
    if (copies.empty())
        return true;
    // The names end in the moment they were made: the last is the newest.
    std::sort(copies.begin(), copies.end());
    const std::string &newest = copies.back();
    std::string others;
    for (size_t i = 0; i + 1 < copies.size(); ++i)
        others += (i ? ", " : "") + copies[i];
    *error = newest + " stands beside " + path + ": the whole copy of what a service of " + path +
             " took, which it made when no name led any more to the file it served, and which its log named" +
             (others.empty() ? std::string() : " (older ones stand there too: " + others + ")") +
             ". Nothing was read from " + path + " or written into it. Put the copy at " + path + " (mv " +
             shell_word(newest) + " " + shell_word(path) + ")" +
             (others.empty() ? std::string(", or move it elsewhere where it is an older one")
                             : ", and move the older ones elsewhere") +
             ", then try again";
    return false;
}

// An open under way, from SQLite's open of the file to the store's hold of it.
struct Store::Opening {
    Opening(const std::string &path, const std::string &real, bool bytes_before, std::string *error)
        : path(path), real(real), bytes_before(bytes_before), error(error) {}

    // A refused file is left as it was: nothing of a write-ahead log is written into
    // it at the close, and a log its reading made goes again. Always false.
    bool refuse() {
        if (c)
            sqlite3_db_config(c->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        c.reset();
        struct stat left;
        if (!log_before && !log.empty() && lstat(log.c_str(), &left) == 0 && S_ISREG(left.st_mode) &&
            left.st_size == 0)
            unlink(log.c_str());
        return false;
    }
    // Whether `rc`, the failure of a step, says that another process holds the
    // file: then the file is let go, and the reason names that process.
    bool held_elsewhere(int rc, bool *failed_locked) {
        if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
            return false;
        refuse();
        // No handle of this process holds a lock on the file now: one opened and
        // closed here ends none.
        const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        holder = fd >= 0 ? lock_holder(fd) : 0;
        *error = in_use(path, holder);
        if (fd >= 0)
            ::close(fd);
        *failed_locked = true;
        return true;
    }
    // The failure of a step, in words that say what is wrong: false.
    bool failed(int rc, bool *failed_locked) {
        if (held_elsewhere(rc, failed_locked))
            return false;
        const std::string problem = access_problem(path);
        *error = problem.empty() ? open_failure(path, c ? c->db : nullptr, rc) : problem;
        return refuse();
    }

    const std::string path; // as named
    const std::string real; // past every symbolic link
    const bool bytes_before;
    std::string *const error;
    // What the file's header said before SQLite read it.
    Header header;
    std::unique_ptr<Connection> c;
    // The file, its journal and its write-ahead log, as SQLite names them.
    std::string file, journal, log;
    bool log_before = false;
    FileId opened;
    pid_t holder = 0;
    bool marked = false;
};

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
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && held_here(st)) {
        _failed_locked = true;
        _held_by = getpid();
        *error = in_use(path, getpid());
        return false;
    }
    // SQLite names the files it keeps beside the database after the file the path leads to.
    char *resolved = realpath(path.c_str(), nullptr);
    Opening o(path, resolved ? resolved : path, bytes_before, error);
    free(resolved);
    store_vfs::clear_journal_refusal();
    const bool held = _nothing_foreign_beside(o) && _first_read(o) && _set_up(o) && _hold(o);
    _held_by = o.holder;
    // A journal refused by its handle is why SQLite could go no further.
    if (!held && !store_vfs::journal_refusal().empty()) {
        *error = store_vfs::journal_refusal();
        _failed_locked = false;
        _held_by = 0;
    }
    return held;
}

bool Store::_nothing_foreign_beside(Opening &o) {
    // SQLite opens the files it keeps beside a database without following a link,
    // and fails with words that name the database.
    const struct {
        const char *suffix, *role;
    } beside[] = {
        {"-journal", "the journal"}, {"-wal", "a write-ahead log"}, {"-shm", "the index of a write-ahead log"}};
    for (const auto &b : beside) {
        const std::string name = o.real + b.suffix;
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        *o.error = name + " is " + what_stands(name, st) + ", at the name of " + b.role + " SQLite keeps beside " +
                   o.path + ", which SQLite opens through no symbolic link. Nothing was read from " + o.path +
                   " or written into it, and what the link leads to is left as it is. Remove the link (rm " + name +
                   ")" +
                   (std::string(b.suffix) == "-journal"
                        ? ", or, when it leads to what SQLite left of a write into this file that was cut off, put "
                          "that file in its place (mv)"
                        : "") +
                   ", then try again";
        return false;
    }
    o.header = header_of(o.real);
    // A journal left by a write cut off beside a file that is not marked as the
    // service's is another program's: played back, it would write into that program's file.
    if (o.bytes_before && o.header.mark != uint32_t(ApplicationId) && live_journal(o.real + "-journal")) {
        *o.error = not_ours(o.path, "a write into it was cut off, and SQLite would finish it from " +
                                        o.real.substr(o.real.rfind('/') + 1) + "-journal by writing into the file");
        return false;
    }
    // SQLite reads a write-ahead log it finds beside a file whatever mode the file
    // is in: beside one that keeps a rollback journal (this version's files), a log
    // is none of the file's. An empty one is never read (the open removes it).
    const std::string log = o.real + "-wal";
    struct stat st;
    if (o.bytes_before && o.header.rollback && lstat(log.c_str(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_size > 0)) {
        *o.error = log + " (" + what_stands(log, st) + ") stands at the name of a write-ahead log beside " + o.path +
                   ", whose header says it keeps a rollback journal and no such log: " +
                   (S_ISREG(st.st_mode) ? "the log is none of that file's, and SQLite would read it as the file's"
                                        : "it is none of that file's, and SQLite would try to read it as the file's") +
                   " log. Nothing was read from " + o.path + " or written into it. Move " + log +
                   " away (mv), then try again";
        return false;
    }
    return true;
}

bool Store::_first_read(Opening &o) {
    sqlite3 *db = nullptr;
    // Through the service's VFS: the journal SQLite takes is checked by its handle.
    int rc = sqlite3_open_v2(o.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, store_vfs::name());
    if (rc != SQLITE_OK) {
        *o.error = open_failure(o.path, db, rc);
        sqlite3_close(db);
        return false;
    }
    o.c.reset(new Connection(db));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, _lock_wait);
    const char *name = sqlite3_db_filename(db, "main");
    o.file = name && *name ? name : o.real;
    o.journal = name && *name ? sqlite3_filename_journal(name) : o.file + "-journal";
    o.log = name && *name ? sqlite3_filename_wal(name) : o.file + "-wal";
    o.log_before = access(o.log.c_str(), F_OK) == 0;
    // Set before the file's first read: from that read on the lock is held until the
    // close, no other process opens the file, and a write-ahead log of an earlier
    // version is read into this process's memory, with no shared index.
    if (!o.c->exec("PRAGMA locking_mode=EXCLUSIVE")) {
        *o.error = open_failure(o.path, db, sqlite3_extended_errcode(db));
        return o.refuse();
    }
    // The first read takes the file's shared lock and keeps it, waiting for another
    // process for the lock wait at most; a journal of the service's own left by a
    // crash is played back meanwhile. Nothing else is written before the checks.
    if (!o.c->exec("SELECT count(*) FROM sqlite_schema")) {
        rc = sqlite3_extended_errcode(db);
        if (o.held_elsewhere(rc, &_failed_locked))
            return false;
        *o.error = open_failure(o.path, db, rc);
        return o.refuse();
    }
    // A log put beside a file that keeps a rollback journal after the look before
    // the read: SQLite read it all the same. Refused, nothing of it goes into the file.
    sqlite3_stmt *s = o.header.rollback ? o.c->prepare("PRAGMA journal_mode") : nullptr;
    const bool read_log = s && sqlite3_step(s) == SQLITE_ROW && column_text(s, 0) == "wal";
    if (s)
        sqlite3_reset(s);
    if (read_log) {
        *o.error = o.log + ", a write-ahead log, was put beside " + o.path +
                   " while it was opened, whose header says it keeps a rollback journal and no such log: the log is "
                   "none of that file's. Nothing of it was written into " + o.path + ". Move " + o.log +
                   " away (mv), then try again";
        return o.refuse();
    }
    // Every check runs before anything is written: a file of another program, of a
    // newer version or a damaged one stays as it is.
    if (!_own(*o.c, o.path, o.bytes_before, &o.marked, o.error) || !_check(*o.c, o.path, o.error) ||
        !_opened_file(db, o.path, &o.opened, o.error))
        return o.refuse();
    // SQLite opens a file it may not write for reading alone, without a word.
    if (sqlite3_db_readonly(db, "main") != 0) {
        *o.error = access_problem(o.path);
        if (o.error->empty())
            *o.error = o.path + " can be read but not written";
        return o.refuse();
    }
    return true;
}

bool Store::_set_up(Opening &o) {
    sqlite3 *db = o.c->db;
    // FULL: a result is on disk before the player hears it was taken.
    if (!o.c->exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;")) {
        *o.error = open_failure(o.path, db, sqlite3_extended_errcode(db));
        return o.refuse();
    }
    // The mark is the first thing written into a new file: no file the service
    // wrote into is ever without it.
    const std::string mark = "PRAGMA application_id=" + std::to_string(ApplicationId);
    if (!o.marked && !o.c->exec(mark.c_str())) {
        const int rc = sqlite3_extended_errcode(db);
        if (o.held_elsewhere(rc, &_failed_locked))
            return false;
        *o.error = open_failure(o.path, db, rc);
        return o.refuse();
    }
    // A rollback journal: each commit is in the file itself before the call returns,
    // and between two writes the journal is empty. A file of an earlier version in
    // WAL mode has its log written into it here, and the log goes.
    sqlite3_stmt *s = o.c->prepare("PRAGMA journal_mode=TRUNCATE");
    std::string mode;
    const int rc = s ? sqlite3_step(s) : sqlite3_extended_errcode(db);
    if (rc == SQLITE_ROW)
        mode = column_text(s, 0);
    if (s)
        sqlite3_reset(s);
    if (rc != SQLITE_ROW && o.held_elsewhere(rc, &_failed_locked))
        return false;
    if (rc != SQLITE_ROW || mode != "truncate") {
        *o.error = rc != SQLITE_ROW ? open_failure(o.path, db, rc) : access_problem(o.path);
        if (o.error->empty())
            *o.error = o.path + " cannot be given a rollback journal; it stays in " + mode + " mode";
        return o.refuse();
    }
    // The code of the step that failed: the rollback after it sets SQLite's own back.
    int failed = SQLITE_OK;
    if (!_migrate(*o.c, o.error, &failed)) {
        if (o.held_elsewhere(failed, &_failed_locked))
            return false;
        const std::string problem = access_problem(o.path);
        *o.error = problem.empty() ? o.path + ": " + *o.error : problem;
        return o.refuse();
    }
    // A write at the open: SQLite takes the file's exclusive lock and keeps it (no
    // other process reads the file from now on), and makes the journal it keeps open.
    if (!o.c->exec(mark.c_str()))
        return o.failed(sqlite3_extended_errcode(db), &_failed_locked);
    return true;
}

bool Store::_hold(Opening &o) {
    // The file opened, held to tell later whether a name still leads to it. Closing a
    // handle of O_PATH ends none of SQLite's locks on the file, as closing another would.
    const int path_handle = ::open(o.file.c_str(), O_PATH | O_CLOEXEC);
    // The journal SQLite holds, told by its handle, and still at its name.
    sqlite3_file *journal = nullptr;
    FileId journal_id;
    const bool journal_held =
        sqlite3_file_control(o.c->db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK &&
        store_vfs::identity(journal, &journal_id.dev, &journal_id.ino);
    struct stat st, at_journal, folder;
    if (path_handle < 0 || fstat(path_handle, &st) != 0 || uint64_t(st.st_dev) != o.opened.dev ||
        uint64_t(st.st_ino) != o.opened.ino || !journal_held || lstat(o.journal.c_str(), &at_journal) != 0 ||
        uint64_t(at_journal.st_dev) != journal_id.dev || uint64_t(at_journal.st_ino) != journal_id.ino ||
        stat(folder_of(o.file).c_str(), &folder) != 0) {
        *o.error = path_handle < 0 ? "cannot reach " + o.file + " (" + strerror(errno) + ")"
                   : uint64_t(st.st_ino) != o.opened.ino
                       ? "another file was put in the place of " + o.path + " while it was opened"
                   : !journal_held ? "SQLite made no journal at " + o.journal + " while " + o.path + " was opened"
                                   : o.journal + ", the journal SQLite keeps beside " + o.path + ", was " +
                                         (lstat(o.journal.c_str(), &at_journal) != 0 ? "removed or moved away"
                                                                                     : "replaced by another file") +
                                         " while the file was opened. Try again";
        if (path_handle >= 0)
            ::close(path_handle);
        return o.refuse();
    }
    // An index of a write-ahead log left beside the file is never read in this mode,
    // nor by a program after the service, and neither is an empty log (SQLite reads a
    // log only when it has bytes): they go.
    unlink((o.file + "-shm").c_str());
    if (lstat(o.log.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        unlink(o.log.c_str());
    {
        std::lock_guard<std::mutex> lock(held_lock);
        held_files.insert({o.opened.dev, o.opened.ino});
    }
    _opened = path_handle;
    _opened_id = o.opened;
    _journal_id = journal_id;
    _folder_id = {uint64_t(folder.st_dev), uint64_t(folder.st_ino)};
    _file = o.file;
    _journal = o.journal;
    _path = o.path;
    _c = std::move(o.c);
    _committed();
    sqlite3_commit_hook(_c->db, &Store::_before_commit, this);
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
    // A file of no bytes before the open is new (taking its lock gave it its first page).
    if (!had_bytes)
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
    return true;
}
bool Store::_check(Connection &c, const std::string &path, std::string *error) {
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
    if (found.empty()) {
        found = sqlite3_errmsg(c.db);
        unread = (rc & 0xFF) == SQLITE_IOERR;
        if ((rc & 0xFF) != SQLITE_CORRUPT && !unread) {
            *error = open_failure(path, c.db, rc);
            return false;
        }
    }
    if (unread)
        *error = path + " could not be read (" + found +
                 "): an input/output error, which tells nothing of damage in the file; nothing was written into it. "
                 "Check the disk, then run the command again";
    else
        *error = damaged(path, found);
    return false;
}

bool Store::_migrate(Connection &c, std::string *error, int *failed) {
    if (!c.exec("BEGIN IMMEDIATE")) {
        *failed = sqlite3_extended_errcode(c.db);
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
        *failed = sqlite3_extended_errcode(c.db);
        *error = !read ? std::string("cannot read the schema version: ") + sqlite3_errmsg(c.db)
                       : "the schema version changed to " + std::to_string(version) + " while the file was opened";
        c.exec("ROLLBACK");
        return false;
    }
    // Each step and its version number land together, or not at all.
    for (int v = version; v < SchemaVersion; ++v) {
        std::string set_version = "PRAGMA user_version=" + std::to_string(v + 1);
        if (!c.exec(Migrations[v]) || !c.exec(set_version.c_str())) {
            *failed = sqlite3_extended_errcode(c.db);
            *error = "cannot upgrade the schema to version " + std::to_string(v + 1) + ": " + sqlite3_errmsg(c.db);
            c.exec("ROLLBACK");
            return false;
        }
    }
    if (!c.exec("COMMIT")) {
        *failed = sqlite3_extended_errcode(c.db);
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

bool Store::set_hash(int64_t player_id, const std::string &hash, std::string *why) {
    Lease c(this);
    if (!c)
        return false;
    WriteTurn turn(*this, *c);
    if (turn.refused()) {
        if (why)
            *why = turn.refusal();
        return false;
    }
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
        *error = turn.refusal();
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
    std::string why;
    if (!set_hash(player.id, hash, &why)) {
        *error = why.empty() ? "the database refused the change" : why;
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
        *error = turn.refusal();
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
        *error = turn.refusal();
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
    return outcome;
}
