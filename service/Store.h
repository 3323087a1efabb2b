// The service's storage: one SQLite file in WAL mode holding players, tournaments
// and results, marked as the service's by its application_id, its schema versioned
// by the file's user_version. Every change runs
// in a transaction and is on disk when the call returns. Safe to use from many
// threads: each call borrows a connection of its own from a pool. Once the path no
// longer leads to the file opened (or its log), every call fails.
#pragma once

#include "Log.h"
#include "LostFiles.h"
#include "ServedFiles.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class Store {
public:
    enum : int { SchemaVersion = 3 };
    enum : int64_t { TournamentIdMax = (1 << 24) - 1, DurationMax = 3650 };
    // Scores travel as 32-bit floats in the game: larger ones would come back changed.
    enum : int64_t { ScoreMax = 1 << 24 };
    // Tournament 0 is the table of the games' local results: always open, one best
    // result per player like the others. Its dates count from LocalStart, early
    // enough for any result and late enough that the game can tell its moments
    // apart through the 32-bit floats of its files.
    enum : int64_t { LocalId = 0, LocalStart = 946684800 /* 2000-01-01T00:00:00Z */, LocalDays = 36500 };

    struct Player {
        int64_t id = 0;
        std::string login;
        std::string alias;
        std::string hash;
    };
    struct Tournament {
        int64_t id = 0;
        std::string title;
        std::string desc;
        int64_t start = 0;    // seconds since 1970, UTC
        int64_t duration = 0; // whole days
        int64_t end() const { return start + duration * 86400; }
    };
    struct Record {
        std::string player; // the player's alias
        int64_t score = 0;
        std::string score_log;
        double date = 0.0; // days from the tournament's start
        int64_t posted = 0;
    };
    enum Lookup { Found, Missing, Failed };
    enum PostOutcome { PostStored, PostKept, PostNoTournament, PostNotStarted, PostOver, PostFailed };

    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Whether open() makes the file where there is none (where a symbolic link at the
    // path leads, when it leads to no file): a command that only looks, or changes
    // what must be there, finds no database rather than an empty one, and leaves an
    // empty file as it is.
    enum Making { MakeWhenMissing, OnlyExisting };

    // Opens or creates the file, checks that it is the service's own (or empty) and
    // undamaged (PRAGMA quick_check) on a handle that cannot write, marks it as the
    // service's and brings its schema up to date. False, with the reason, when it
    // cannot, when the file was made by a newer service, when it is another
    // program's or damaged, when it has more than one name (hard links), and when
    // another process holds it while its write-ahead log or the log's index is gone:
    // then nothing has been written into it. False as well when the SQLite linked is
    // older than the schema needs. Called while this process has no other connection
    // to the file.
    bool open(const std::string &path, std::string *error, Making making = MakeWhenMissing);
    // How long open() waits for a lock another process holds on the file (called
    // before it); and whether the last open() failed only for such a lock.
    void set_lock_wait(int milliseconds) { _lock_wait = milliseconds; }
    bool open_failed_locked() const { return _open_failed_locked; }
    void close();
    // Called every fraction of a second while the service serves: notices when the
    // path leads elsewhere, resets a log that a write found no room for, and writes
    // the counts of the failures of the last minute.
    void tend();
    const std::string &path() const { return _path; }
    // The database as SQLite names it, and what open() found as it, its log and the
    // log's index; false when one of them was not known.
    bool served(std::string *file, served_files::Id ids[3]) const;
    // The path, or a name beside it, no longer leads to what open() found.
    bool lost() const { return _lost; }

    Lookup find_player(const std::string &login, Player *out);
    // The stored hash of a player: Missing once the player is removed.
    Lookup player_hash(int64_t player_id, std::string *hash);
    bool set_hash(int64_t player_id, const std::string &hash);
    // False with the reason when the login or alias is taken.
    bool add_player(const std::string &login, const std::string &alias, const std::string &hash, std::string *error);
    bool set_password(const std::string &login, const std::string &hash, std::string *error);
    // The player and every result of the player.
    bool remove_player(const std::string &login, std::string *error);
    std::vector<Player> players();

    bool add_tournament(const Tournament &t, std::string *error);
    // Id 0 finds the table of local results.
    Lookup find_tournament(int64_t id, Tournament *out);
    static Tournament local_tournament();
    // Tournaments that have not ended before `ended_after`, the latest start first.
    bool tournaments(int64_t ended_after, size_t limit, std::vector<Tournament> *out);
    std::vector<Tournament> all_tournaments();
    // The table of a tournament, best first; equal scores in the order they came.
    bool table(int64_t tournament_id, size_t limit, std::vector<Record> *out);

    // Keeps the player's result when it beats the one stored. `date` is used as
    // given; `now` decides whether the tournament runs. Stored or kept only while
    // the path still leads to the file the result is in.
    PostOutcome post_result(int64_t tournament_id, int64_t player_id, int64_t score, const std::string &score_log,
                            double date, int64_t now);

    // A copy of the database, consistent as of one moment, in the new file `to`
    // (made with mode 0600; never over a file that exists, nor at the name of the
    // database or of a file SQLite keeps beside it). False, with the reason, when not.
    bool backup(const std::string &to, std::string *error);

    // Every operation that failed in SQLite itself, since open.
    uint64_t failures() const { return _failures.load(); }

private:
    // Runs `use` with a connection of the store's, while no other call uses it;
    // false when there is none.
    bool _with_db(const std::function<bool(sqlite3 *)> &use);

    class Connection;
    class Lease;
    class WriteTurn;
    // Which file a path names, as the file system tells it.
    struct FileId {
        uint64_t dev = 0, ino = 0;
        bool known = false;
    };

    std::unique_ptr<Connection> _borrow();
    void _give_back(std::unique_ptr<Connection> c);
    // A new connection refused, the file being one this user cannot write: noted and counted.
    void _refuse_unwritable();
    // Whether the file is the service's own, read before anything is written: one it
    // marked (`marked`), one of its earlier versions, which did not mark their files,
    // or a new one or one of no bytes (`had_bytes`: it had some before the open).
    // False, with the reason, for any other.
    // open() past the checks of the path: makes the file when `make` (through the
    // symbolic link at the path that leads to no file, when `through_link`), checks it
    // (`bytes_before`: it had bytes before) and opens it.
    bool _open(const std::string &path, bool make, bool through_link, bool bytes_before, std::string *error);
    bool _own(Connection &c, const std::string &path, bool had_bytes, bool *marked, std::string *error);
    // What in the file's schema is not what `version` made ("the table results is
    // missing"): empty when it is all there, as it was made. False, with the reason,
    // when it cannot be read.
    bool _schema_differs(Connection &c, const std::string &path, int version, std::string *differs,
                         std::string *error);
    // `probe`: a handle of the file, open while `c` is, to tell whether another process holds it.
    bool _check(Connection &c, const std::string &path, int probe, std::string *error);
    // The file that `db` opened, when `path` still names it; false, with the reason, when not.
    static bool _opened_file(sqlite3 *db, const std::string &path, FileId *out, std::string *error);
    bool _migrate(Connection &c, std::string *error);
    void _failed(Connection &c, const char *what);
    // A failure in the log, of the kind its SQLite result code tells: the first of its
    // kind at once, then the count of each kind once a minute.
    void _note(int rc, const std::string &what);
    // Whether the path and the names SQLite gives the log and the log's index still
    // lead to the files open() checked; when not, which of them changed first (0 the
    // database, 1 its log, 2 the index) and whether another file was put there.
    bool _in_place(size_t *which, bool *replaced) const;
    // _in_place, and the file lost when not.
    bool _still_served();
    // From now on no call reaches the files; the wind-down says what happened.
    // `cut`: the log (`which` 1) is still in place, but emptied or cut in place.
    void _lose(size_t which, bool replaced, bool cut = false);
    // Through `db`, a connection of the service's: the files lost when its log was
    // emptied or cut in place (`frames`: what it holds right after a commit of `db`).
    bool _log_whole(sqlite3 *db, int frames = -1);
    // _log_whole through a connection at hand, for the sweep.
    bool _log_looked_at();
    // What became of what the service took once its files were lost.
    enum Settled { Pending, Saved, NotSaved, LeftInLog, Gone };
    // Once lost: the log's content goes into the file opened and the log is emptied
    // through a connection at hand, then the connections close without the last
    // checkpoint, unless another program may have written into that file since.
    // One line says what happened and what became of what the service took. Unless
    // `last`, it waits for nothing, and is tried again while it cannot tell yet;
    // `last` waits until it can.
    void _wind_down(bool last);
    // One try of it, through `c`; `why` says what it waits for while Pending, or
    // why it could not write its log into the file; `seen` what it saw then.
    Settled _settle(Connection &c, bool last, std::string *why, lost_files::Why *seen);
    // What the file lacks as the next program reads it (with whatever stands at its
    // -wal name then) of what the service answered as taken and of what went
    // through its log: measured on a copy of them.
    struct Measured {
        // The copy could be read; `view`: the service's own view too, so that the
        // players and tournaments were compared as well.
        bool read = false, view = false;
        size_t results = 0, players = 0, tournaments = 0;
        // Where what the file lacks is kept; empty when nothing is.
        std::string kept;
        std::string error;
    };
    // Through `own`, a connection that still reads through the service's log, of
    // the file now named `name`; what it lacks is kept beside the path unless `look`.
    Measured _measure(Connection *own, const std::string &name, bool look = false);
    // What `m` says `file` lacks, in the words of a line.
    static std::string _lacks(const Measured &m, const std::string &file, const std::string &path);
    // The line about the files lost, for `settled`, and in `became` what it says
    // became of what the service took.
    std::string _account(Settled settled, const Measured &m, const std::string &why, lost_files::Why seen,
                         std::string *became = nullptr) const;
    // The name the file opened goes by now, when one is known; its number of names.
    std::string _name_now(unsigned long *links) const;
    // Under the loss lock: a lock on the file opened that keeps every other program,
    // and every new connection, from opening it; false when it cannot be taken now,
    // with the reason in `cannot` when it cannot be taken at all.
    bool _hold_file(std::string *cannot);
    // Once the wind-down is over and the last connection closed: the file is let go.
    void _connection_closed();
    // After each commit: a look at the log (see _log_whole), then SQLite's own
    // checkpoint of 1,000 pages while the files are the service's. None once lost.
    static int _committed(void *store, sqlite3 *db, const char *schema, int pages);
    // After each write of the service's log into the file: the file as it left it;
    // `all`: all of the log is in the file.
    void _wrote_back(bool all);
    // Under the write lock, after a write found no room: makes SQLite write the log
    // from its start again, without waiting for a reader in it.
    void _reset_full_log(Connection &c);

    std::string _path;
    // The database as SQLite names it, past every symlink of the path: every
    // connection opens this name, and SQLite keeps the log and its index beside it.
    std::string _file;
    // The names watched: the path, and the log and the index as SQLite names them.
    std::string _watched[3];
    // The database file opened, held without a lock of its own (O_PATH) to tell
    // whether a name still leads to it once the path does not.
    int _opened = -1;
    std::mutex _pool_lock;
    std::vector<std::unique_ptr<Connection>> _pool;
    service_log::LineLimit _failure_log;
    FileId _files[3];
    // The path leads elsewhere (another file, or none); then whether the connections
    // were let go.
    std::atomic<bool> _lost, _wound_down;
    // One writer at a time inside the process (see WriteTurn).
    std::mutex _write_lock;
    // A write found no room: the log waits to be written from its start again.
    std::atomic<bool> _log_full;
    std::atomic<uint64_t> _failures;
    // What was lost (see _in_place), set once under its lock.
    mutable std::mutex _loss_lock;
    size_t _lost_which = 0;
    bool _lost_replaced = false, _lost_cut = false;
    // The file's size and time as the service's own last write into it left them,
    // under the loss lock: the proof that no other program wrote into it since.
    lost_files::Stamp _left;
    // The results answered as taken since the open, under the write lock: what the
    // file as the next program reads it must hold.
    struct Taken {
        int64_t tournament, player, score;
    };
    std::vector<Taken> _taken;
    // The results answered as taken that may be in the log alone, with what a post
    // stores, under the write lock: cleared whenever all of the log is in the file.
    // What the file lacks is kept from these when the service's own view of the
    // file cannot be trusted.
    struct Unwritten {
        int64_t tournament, player, score;
        std::string score_log;
        double date;
        int64_t posted;
    };
    std::vector<Unwritten> _unwritten;
    // Under the write lock, for the wind-down: whether the loss was told, and what
    // the stop's last line says of what is not in the file.
    bool _told = false;
    std::string _left_out;
    // A handle of the file opened for the lock of _hold_file (-1 when none); under
    // the loss lock, whether it holds that lock and since when.
    std::atomic<int> _lock_handle;
    bool _keeping_out = false;
    double _kept_out_since = 0.0;
    std::atomic<int> _connections;
    int _lock_wait = 10000;
    bool _open_failed_locked = false;
};
