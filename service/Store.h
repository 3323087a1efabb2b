// The service's storage: one SQLite file holding players, tournaments and results,
// marked as the service's by its application_id, its schema versioned by the file's
// user_version. The file is held alone from the open to the close (SQLite's
// exclusive locking mode, a rollback journal): no other process opens it meanwhile.
// Every change runs in a transaction and is in the file itself when the call
// returns. Safe to use from many threads: they share one connection, one call at a
// time. Once the path or the journal beside the file no longer leads to what the
// open made, or the file shrinks, every call fails. Nothing it did not write is read
// into the file: what another program puts beside it while it holds it is set aside
// (StoreWatch.cpp), and an open refuses what SQLite would read in from beside it.
#pragma once

#include "Log.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct stat;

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

    // Opens or creates the file and takes it alone: no other process can open it
    // until close(). Checks that it is the service's own (or empty) and undamaged
    // (PRAGMA quick_check) before anything is written, then marks it as the service's,
    // puts it in a rollback journal's mode (a file of an earlier version in WAL mode
    // has its log written into it) and brings its schema up to date. False, with the
    // reason, when it cannot, when the file was made by a newer service, when it is
    // another program's or damaged, when it has more than one name (hard links), when
    // SQLite would read in from beside it what is none of the file's (a symbolic link
    // at a name it keeps a file at, a write-ahead log beside a file that keeps a
    // rollback journal), and when another process holds it longer than the lock wait
    // (see open_failed_locked).
    // False as well when the SQLite linked is older than the schema needs.
    bool open(const std::string &path, std::string *error, Making making = MakeWhenMissing);
    // How long open() waits for another process to let go of the file; from the next open on.
    void set_lock_wait(int milliseconds) { _lock_wait = milliseconds; }
    // The last open() failed only because another process (or another store of this
    // one) held the file.
    bool open_failed_locked() const { return _failed_locked; }
    // The process that held the file then; 0 when it could not be told.
    pid_t held_by() const { return _held_by; }
    void close();
    // Called every fraction of a second while the service serves: notices when the
    // path or the journal leads elsewhere or the file shrank, sets aside what another
    // program put beside the file, and writes the counts of the failures of the last
    // minute.
    void tend();
    const std::string &path() const { return _path; }
    // The path, the journal beside the file, or the file's size, is no longer what
    // the open made: no call reaches the file any more.
    bool lost() const { return _lost; }
    // Looks at the file and the names beside it as a sweep does, at once: a command
    // through the service meets a loss its sweep has not seen yet. False once lost.
    bool look();
    // Once lost: what to do between the service's stop and a command run again so that
    // the command finds at the path everything the service took ("put x at y (mv x
    // y)"); empty where the stop is all. `wait`: the copy of a file no name leads to is
    // not made yet, and the service must not stop before it is.
    std::string loss_step(bool *wait);

    Lookup find_player(const std::string &login, Player *out);
    // The stored hash of a player: Missing once the player is removed.
    Lookup player_hash(int64_t player_id, std::string *hash);
    // `why`, when given: the reason when the file cannot be written now.
    bool set_hash(int64_t player_id, const std::string &hash, std::string *why = nullptr);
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
    // given; `now` decides whether the tournament runs. A result stored is in the
    // file when the call returns.
    PostOutcome post_result(int64_t tournament_id, int64_t player_id, int64_t score, const std::string &score_log,
                            double date, int64_t now);

    // A copy of the database, consistent as of one moment (the end of its last step),
    // made in a file of no name in the folder of `to` and given that name only once it
    // is whole and on disk: readable by its user alone, never over a file that exists,
    // nor at the name of the database or of a file SQLite keeps beside it. Until then
    // the copy goes with the process, however it ends. Copied a few pages at a time,
    // the store free to other calls between two steps; their writes reach the copy
    // too. `stop`, when given, is asked between two steps and just before the name is
    // given: once it says so, the copy goes and no backup is written. False, with the
    // reason, when none was (also once the file is lost or the store closed meanwhile).
    bool backup(const std::string &to, std::string *error, const std::function<bool()> &stop = nullptr);
    // What stands at `to` now, said for a backup into it that another process (a
    // service) made and that ended, or fell silent, before it said how it went;
    // `before`: what stood at `to` when it began (null: nothing).
    static std::string backup_left(const std::string &to, const struct stat *before);

    // Every operation that failed in SQLite itself, since open.
    uint64_t failures() const { return _failures.load(); }

private:
    class Connection;
    // The connection for one call, its lock held meanwhile (see StoreParts.h).
    class Lease;
    // One write at a time, once the file is seen still in place (see Store.cpp).
    class WriteTurn;
    // Which file a path names, as the file system tells it.
    struct FileId {
        uint64_t dev = 0, ino = 0;
    };
    // An open under way: its connection, the names of the file and of those SQLite
    // keeps beside it, and the reason when the file is refused (see Store.cpp).
    struct Opening;

    // Where a copy a service made of its file, once no name led to it, stands beside
    // the path: false, with what to do. A database made or opened at the path then would
    // be replaced by the copy put back at the path.
    bool _served_copies_beside(const std::string &path, std::string *error);
    // open() past the checks of the path: makes the file when `make` (through the
    // symbolic link at the path that leads to no file, when `through_link`), then
    // runs the steps below (`bytes_before`: it had bytes before).
    bool _open(const std::string &path, bool make, bool through_link, bool bytes_before, std::string *error);
    // Before SQLite reads the file: nothing beside it that SQLite would read in and
    // that is none of the file's (a symbolic link at a name SQLite keeps a file at,
    // a write-ahead log beside a file that keeps a rollback journal, another
    // program's cut-off write).
    bool _nothing_foreign_beside(Opening &o);
    // SQLite opens the file and takes it with its first read, in which a journal of
    // the service's own left by a crash is played back; then every check.
    bool _first_read(Opening &o);
    // The mark, the journal's mode and the schema, then a write that keeps the lock.
    bool _set_up(Opening &o);
    // What the store holds from then on: the file's and the journal's identity.
    bool _hold(Opening &o);
    // Whether the file is the service's own, read before anything is written: one it
    // marked (`marked`), one of its earlier versions, which did not mark their files,
    // or a new one or one of no bytes (`had_bytes`: it had some before the open).
    // False, with the reason, for any other.
    bool _own(Connection &c, const std::string &path, bool had_bytes, bool *marked, std::string *error);
    // What in the file's schema is not what `version` made ("the table results is
    // missing"): empty when it is all there, as it was made. False, with the reason,
    // when it cannot be read.
    bool _schema_differs(Connection &c, const std::string &path, int version, std::string *differs,
                         std::string *error);
    // PRAGMA quick_check; false, with the damage found, when the file is not sound.
    bool _check(Connection &c, const std::string &path, std::string *error);
    // The file that `db` opened, when `path` still names it; false, with the reason, when not.
    static bool _opened_file(sqlite3 *db, const std::string &path, FileId *out, std::string *error);
    // `failed`: the SQLite code of the step that failed.
    bool _migrate(Connection &c, std::string *error, int *failed);
    void _failed(Connection &c, const char *what);
    // A failure in the log, of the kind its SQLite result code tells: the first of its
    // kind at once, then the count of each kind once a minute.
    void _note(int rc, const std::string &what);
    // Under the connection's lock, before a write (`before_write`), at each sweep and
    // at the close: whether the path and the journal still lead to the files the
    // open made, and the file is as long as the service left it; when not, the file
    // is lost from then on. What another program put beside the file is set aside
    // (_beside).
    bool _watch(bool before_write = false);
    // Part of the look above: whether the path still leads to the file the open made;
    // when not, the file is lost.
    bool _path_holds();
    // Part of the look above, with the file at the path: another file at the
    // journal's name is set aside, and the file is lost, its own journal gone from
    // the name (so is one at no name); the service's own journal holding a journal's
    // header between two writes is emptied. Except before a write (a start refuses
    // what stands there, and another write changes nothing there), anything at the
    // -wal's name and a symbolic link at the -shm's is set aside too. One line says
    // what was found and done. False once the file is lost.
    bool _beside(bool before_write);
    // The service's own journal between two writes, when it holds what SQLite would
    // play back (another program wrote it): emptied as SQLite empties it at the end
    // of each write. The bytes it held; 0 when nothing; -1 when it could not be
    // emptied (noted as a failure).
    int64_t _empty_journal();
    // Part of the look above: whether the file is shorter than the service left it
    // (then it is lost). Also run by SQLite before each commit writes into the file,
    // since a file cut while a write waited for its turn grows back at the commit.
    bool _cut_short();
    static int _before_commit(void *store);
    // Under the connection's lock, before a write: false, noted, while the file
    // cannot be written by this user (its mode changed), with the reason in `why` in
    // the words an open gives; nothing is lost meanwhile.
    bool _writable(std::string *why);
    // Under the connection's lock: from now on no call reaches the file; one line says
    // what happened (`what`), where what the service took is and what to do. For the
    // journal: `beside`, what the look did beside the file; `foreign_left`, what
    // still stands there that the service did not write (then no restart is advised).
    // NameElsewhere: the path still leads to the file, but the name SQLite opened it by
    // (past the links of the path) no longer names it, and SQLite writes through no other.
    enum Loss { PathElsewhere, NameElsewhere, JournalElsewhere, Shrunk };
    void _lose(Loss loss, const std::string &what, const std::string &beside = std::string(),
               const std::string &foreign_left = std::string());
    // After each write, under the connection's lock: the file's length as the service
    // wrote it, read through SQLite, which first puts back from its journal what a
    // write that failed left in the file when its own rollback could not.
    void _committed();
    // Under the connection's lock: the whole copy of a file no name leads to any more,
    // beside the path (its folder made again where it is gone); false, with why.
    bool _copy_out(std::string *why);
    // Under the connection's lock, once no name leads to the file: that copy made, with
    // the line that says what happened (`what`), where what the service took is
    // (`took`: said of it) and, after `stops`, what to do; where it cannot be made, the
    // line says it is tried again at each sweep.
    void _copy_and_say(const std::string &what, const std::string &took, const std::string &stops);
    // Under the connection's lock, at a sweep and at the close: that copy, which failed
    // at the loss, tried again.
    void _copy_again();
    // Under the connection's lock, once the path lost the file: where the last name of
    // the file went since (its folder removed after it was renamed), the copy made as
    // for a file no name leads to, with a line; and where the copy made went since (its
    // folder removed while it was written), another made.
    void _keep_copy();

    std::string _path;
    // The database as SQLite names it, past every symlink of the path, and the
    // journal SQLite keeps beside it.
    std::string _file, _journal;
    // The database file opened, held without a lock of its own (O_PATH) to tell
    // whether a name still leads to it once the path does not, and how long it is.
    int _opened = -1;
    // The file, its journal and its folder (to tell a renamed folder from a moved file).
    FileId _opened_id, _journal_id, _folder_id;
    // What lost the file. After the journal's loss the file is still at the path,
    // and the names beside it are still looked at.
    Loss _loss = PathElsewhere;
    // A write failed and SQLite has not yet put back from its journal what it left
    // in the file: until then the journal is SQLite's own, whatever it holds.
    bool _rollback_pending = false;
    // What the look could not set aside, at each name beside the file (by
    // identity): said once.
    std::string _unmoved[3];
    // The file's length as the service's last write left it, in SQLite's pages.
    int64_t _length = 0;
    // Where the copy of a file no name leads to any more is made; whether it is still to be made.
    std::string _copy;
    bool _copy_pending = false, _copied = false;
    FileId _copy_id;
    // What loss_step() says.
    std::string _step;
    // What the look set aside or emptied while the service goes on: a line, then a
    // count a minute.
    service_log::LineLimit _beside_log;
    int _lock_wait;
    bool _failed_locked = false;
    pid_t _held_by = 0;
    // The one connection, and the lock every call holds while it uses it.
    std::recursive_mutex _lock;
    std::unique_ptr<Connection> _c;
    service_log::LineLimit _failure_log;
    std::atomic<bool> _lost;
    std::atomic<uint64_t> _failures;
    // The sweeps in a row that found the connection in use (only tend() counts them).
    std::atomic<int> _missed_sweeps{0};
};
