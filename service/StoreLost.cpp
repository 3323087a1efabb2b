// The store's files lost while it serves: noticing it, keeping other programs out,
// settling what became of what it took, measuring and keeping what the file lacks,
// and the store's own writes of its log into the file.
#include "Store.h"

#include "Log.h"
#include "LostFiles.h"
#include "StoreParts.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace store_parts;
using lost_files::AtName;
using lost_files::at_name;

bool Store::_in_place(size_t *which, bool *replaced) const {
    size_t changed = 3;
    bool other_file = false;
    const auto look = [&](size_t i) {
        if (!_files[i].known)
            return;
        struct stat st;
        bool other = false;
        if (stat(_watched[i].c_str(), &st) != 0) {
            // Another failure cannot tell: the next connection's open says more.
            if (errno != ENOENT && errno != ENOTDIR)
                return;
        } else if (uint64_t(st.st_dev) != _files[i].dev || uint64_t(st.st_ino) != _files[i].ino) {
            other = true;
        } else {
            return;
        }
        if (changed == 3 || changed == 2 || i == 0) {
            changed = i;
            other_file = other;
        }
    };
    look(1);
    look(2);
    // The log again once its index is seen gone: when both went between the looks (the
    // process held still meanwhile), the line is about the log as well.
    if (changed == 2)
        look(1);
    // The database last: when it went with its log, the line is about it.
    look(0);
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
                                        "are in it cannot be told, as the service cannot read its log over the file "
                                        "as it left it";
    if (m.results == 0 && m.players == 0 && m.tournaments == 0)
        return "nothing answered as taken is lost" +
               std::string(m.view ? ", nor anything commands wrote through its log" : "") + " (measured on " + file +
               " as the next program reads it)" + untold;
    said += m.results + m.players + m.tournaments == 1 ? " is" : " are";
    said += " not in it as the next program reads it" + untold;
    if (!m.kept.empty())
        return said + "; they are kept in " + m.kept + ", which `sqlite3 " + path + " < " + m.kept +
               "` puts into it once the service has stopped (a result only where it beats the one stored)";
    return said + ", and could not be kept";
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

bool Store::_log_whole(sqlite3 *db, int frames) {
    if (_lost)
        return false;
    if (!lost_files::log_cut(db, frames))
        return true;
    // SQLite would read zeros for what was cut, and write them into the file.
    _lose(1, false, true);
    return false;
}

void Store::_wrote_back(bool all) {
    {
        std::lock_guard<std::mutex> lock(_loss_lock);
        _left = lost_files::stamp_of(_opened);
    }
    if (all)
        _unwritten.clear();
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

} // namespace

std::string Store::_name_now(unsigned long *links) const {
    struct stat opened, named;
    *links = 0;
    if (_opened < 0 || fstat(_opened, &opened) != 0)
        return std::string();
    *links = (unsigned long)opened.st_nlink;
    if (stat(_file.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        return _file;
    // The system's name of the handle follows the file when it is moved.
    char link[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(_opened)).c_str(), link, sizeof(link));
    if (n <= 0 || size_t(n) >= sizeof(link) || link[0] != '/')
        return std::string();
    const std::string name(link, size_t(n));
    if (stat(name.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return std::string();
    return name;
}

bool Store::_hold_file(std::string *cannot) {
    // A handle of its own: the lock, a lock of its open file, is neither ended by
    // SQLite's handles nor in the way of their locks. Closed only once no connection
    // is left (see _connection_closed).
    if (_lock_handle < 0) {
        const int fd = ::open(("/proc/self/fd/" + std::to_string(_opened)).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            *cannot = std::string("it cannot be locked: ") + strerror(errno);
            return false;
        }
        _lock_handle = fd;
        _keeping_out = false;
    }
    if (_keeping_out)
        return true;
    struct flock pending = {};
    pending.l_type = F_WRLCK;
    pending.l_whence = SEEK_SET;
    pending.l_start = PendingByte;
    pending.l_len = 1;
    if (fcntl(_lock_handle, F_OFD_SETLK, &pending) != 0) {
        // Another program takes or ends its own lock this moment; anything else lasts.
        if (errno != EAGAIN && errno != EACCES)
            *cannot = std::string("it cannot be locked: ") + strerror(errno);
        return false;
    }
    _keeping_out = true;
    _kept_out_since = steady_seconds();
    return true;
}

void Store::_connection_closed() {
    if (--_connections != 0 || !_wound_down)
        return;
    const int handle = _lock_handle.exchange(-1);
    if (handle >= 0)
        ::close(handle);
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

namespace {

// Writes `statements` into a new file beside `path`; its name, or empty when it cannot.
std::string keep_beside(const std::string &path, const std::string &statements) {
    std::string kept;
    const int out = new_file_beside(path, &kept);
    const std::string text =
        "-- What the service had taken that " + path + " lacked as the next program read it.\nBEGIN;\n" + statements +
        "COMMIT;\n";
    bool written = out >= 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = write(out, text.data() + done, text.size() - done);
        written = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? size_t(n) : 0;
    }
    written = out >= 0 && fsync(out) == 0 && ::close(out) == 0 && written;
    if (written)
        return kept;
    if (out >= 0)
        unlink(kept.c_str());
    return std::string();
}

} // namespace

Store::Measured Store::_measure(Connection *own, const std::string &name, bool look) {
    Measured m;
    // A handle of the file of the service's own: closing another would end SQLite's locks on it.
    const int fd = _lock_handle;
    if (name.empty() || fd < 0) {
        m.error = name.empty() ? "no name leads to it" : "it cannot be read";
        return m;
    }
    // The service's own view (its log over the file) is what it wrote only while the
    // file is as its last write left it, and the log as SQLite wrote it.
    bool trusted = false;
    {
        std::lock_guard<std::mutex> lock(_loss_lock);
        trusted = !_lost_cut && lost_files::stamp_of(_opened) == _left;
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
    // Without that view, what the file lacks is kept from the results noted since all
    // of the log was last in the file.
    std::string statements;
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
        const auto lacks = [&](int64_t tournament, int64_t player, int64_t score, bool *lacking) {
            sqlite3_stmt *q = tournament == LocalId
                                  ? c.prepare("SELECT score FROM local_results WHERE player_id = ?2")
                                  : c.prepare("SELECT score FROM results WHERE tournament_id = ?1 AND player_id = ?2");
            if (!q)
                return false;
            Reset done(q);
            if (tournament != LocalId)
                sqlite3_bind_int64(q, 1, tournament);
            sqlite3_bind_int64(q, 2, player);
            const int step = sqlite3_step(q);
            // A better result of the player in the file holds this one's place.
            *lacking = step == SQLITE_DONE || (step == SQLITE_ROW && sqlite3_column_int64(q, 0) < score);
            return step == SQLITE_ROW || step == SQLITE_DONE;
        };
        for (const Taken &t : _taken) {
            bool lacking = false;
            if (!m.read || !lacks(t.tournament, t.player, t.score, &lacking)) {
                m.error = m.read ? sqlite3_errmsg(db) : m.error;
                m.read = false;
                break;
            }
            m.results += lacking;
        }
        sqlite3_stmt *quote = !trusted && !look && m.results > 0 ? c.prepare("SELECT quote(?1), quote(?2)") : nullptr;
        for (const Unwritten &u : _unwritten) {
            bool lacking = false;
            if (!quote || !lacks(u.tournament, u.player, u.score, &lacking))
                break;
            if (!lacking)
                continue;
            Reset done(quote);
            bind_text(quote, 1, u.score_log);
            sqlite3_bind_double(quote, 2, u.date);
            if (sqlite3_step(quote) != SQLITE_ROW)
                break;
            const std::string p = std::to_string(u.player), score = std::to_string(u.score),
                              values = score + ", " + column_text(quote, 0) + ", " + column_text(quote, 1) + ", " +
                                       std::to_string(u.posted);
            const std::string set = " DO UPDATE SET score = excluded.score, score_log = excluded.score_log, date ="
                                    " excluded.date, posted = excluded.posted, arrival = excluded.arrival WHERE"
                                    " excluded.score > ";
            statements += u.tournament == LocalId
                              ? "INSERT INTO local_results(player_id, score, score_log, date, posted, arrival) SELECT " +
                                    p + ", " + values + ", (SELECT ifnull(max(arrival), 0) + 1 FROM local_results" +
                                    " WHERE score = " + score + ") WHERE EXISTS (SELECT 1 FROM players WHERE id = " +
                                    p + ") ON CONFLICT(player_id)" + set + "local_results.score;\n"
                              : "INSERT INTO results(tournament_id, player_id, score, score_log, date, posted, "
                                "arrival) SELECT " +
                                    std::to_string(u.tournament) + ", " + p + ", " + values +
                                    ", (SELECT ifnull(max(arrival), 0) + 1 FROM results WHERE tournament_id = " +
                                    std::to_string(u.tournament) + " AND score = " + score +
                                    ") WHERE EXISTS (SELECT 1 FROM players WHERE id = " + p +
                                    ") ON CONFLICT(tournament_id, player_id)" + set + "results.score;\n";
        }
    }
    // The service's own view, through its log: what commands wrote through it as well.
    sqlite3_stmt *attach = own && m.read && trusted ? own->prepare("ATTACH ?1 AS next") : nullptr;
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
        s = m.view && !look && m.results + m.players + m.tournaments > 0 ? own->prepare(KeptSql) : nullptr;
        for (int rc = s ? sqlite3_step(s) : SQLITE_DONE; rc == SQLITE_ROW; rc = sqlite3_step(s))
            statements += column_text(s, 0) + "\n";
        if (s)
            sqlite3_reset(s);
        if (attached)
            own->exec("DETACH next");
    }
    if (!statements.empty())
        m.kept = keep_beside(_path, statements);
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
        locked_for = steady_seconds() - _kept_out_since;
        seen.log_cut = _lost_cut;
        seen.file_as_left = stamp_of(_opened) == _left;
    }
    seen.lockable = cannot.empty();
    off_t log_size = 0, index_size = 0;
    if (seen.named && !name.empty()) {
        seen.log = at_name(name + "-wal", _files[1].dev, _files[1].ino, &log_size);
        seen.index = at_name(name + "-shm", _files[2].dev, _files[2].ino, &index_size);
    } else {
        seen.log = seen.index = AtName::None;
    }
    seen.other_log_written = seen.log == AtName::Other && log_size > LogHeaderBytes;
    seen.others_hold = seen.locked && others_hold(_lock_handle);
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
    if (rc == SQLITE_OK) {
        _wrote_back(true);
        return Saved;
    }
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
                if (at_name(_watched[i], _files[i].dev, _files[i].ino) == AtName::Mine)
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
        _wrote_back(true);
    } else {
        _failed(c, "resetting the write-ahead log");
    }
}

int Store::_committed(void *store, sqlite3 *db, const char *schema, int pages) {
    Store *self = static_cast<Store *>(store);
    // Looked at after every commit: a log cut in place is never written into the file.
    if (!self->_log_whole(db, pages) || pages < AutoCheckpointPages || !self->_still_served())
        return SQLITE_OK;
    int log = -1, done = -1;
    if (sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, &log, &done) == SQLITE_OK)
        self->_wrote_back(log >= 0 && done == log);
    return SQLITE_OK;
}
