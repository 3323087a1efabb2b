// The store's watch over its file while it holds it: before each write, at each
// sweep and at the close it looks whether the path and the journal still lead to what
// the open made and whether the file is as long as the service left it (when not, the
// file is lost and the line says where everything is), and sets aside what another
// program put beside the file, which SQLite would read into it at the next open.
#include "StoreParts.h"

#include "Log.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace store_parts;

namespace {

// The sweeps in a row (a fifth of a second apart) that may find the connection in use.
const int MissedSweepsMax = 5;

bool same_file(const struct stat &st, uint64_t dev, uint64_t ino) {
    return uint64_t(st.st_dev) == dev && uint64_t(st.st_ino) == ino;
}

// Renames what is at `name` (a symbolic link itself, not what it leads to) to
// `name.foreign-<UTC time>`, never over another name: a number follows when that
// one is taken. The new name; empty, with the reason in `why`, when it could not.
std::string set_aside(const std::string &name, std::string *why) {
    const std::string base = name + ".foreign-" + utc_stamp();
    for (int n = 1; n <= 100; ++n) {
        const std::string to = n == 1 ? base : base + "-" + std::to_string(n);
        if (renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS) {
            *why = strerror(errno);
            return "";
        }
        // A file system whose rename cannot refuse to replace: the name is looked at first.
        struct stat st;
        if (lstat(to.c_str(), &st) == 0)
            continue;
        if (rename(name.c_str(), to.c_str()) == 0)
            return to;
        *why = strerror(errno);
        return "";
    }
    *why = "every name for it is taken";
    return "";
}

// What what stands at a name beside the database `path` (`side`: 0 the journal's,
// 1 a write-ahead log's, 2 the log's index's) would do at the next open.
std::string harm_of(int side, const std::string &name, const struct stat &st, const std::string &path) {
    if (S_ISLNK(st.st_mode))
        return "SQLite opens no file beside a database through a symbolic link, and the service's next start would "
               "refuse it";
    if (!S_ISREG(st.st_mode))
        return "SQLite can use it for nothing, and the next open of " + path + " would fail on it";
    if (side == 0)
        return live_journal(name) ? "a program that opened " + path + " next would play it back into the file"
                                  : "as it stands, no program would play it back into the file, but it is none of "
                                    "the service's";
    return std::string("the file keeps a rollback journal and no such log, and a program that opened it next would "
                       "read ") +
           (st.st_size == 0 ? "whatever was written there as its write-ahead log" : "it as its write-ahead log");
}

std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = char(text[0] - 'a' + 'A');
    return text;
}

} // namespace

void Store::tend() {
    {
        // A call under way looks before its write itself: the sweep waits for none,
        // unless calls have kept it from its look for a second.
        std::unique_lock<std::recursive_mutex> held(_lock, std::try_to_lock);
        if (!held && ++_missed_sweeps >= MissedSweepsMax)
            held.lock();
        if (held) {
            _missed_sweeps = 0;
            if (_c && _copy_pending)
                _copy_again();
            else if (_c)
                _watch();
        }
    }
    _failure_log.flush(steady_seconds());
    _beside_log.flush(steady_seconds());
}

bool Store::look() {
    std::lock_guard<std::recursive_mutex> held(_lock);
    if (_c && !_copy_pending)
        _watch();
    return !_lost;
}

std::string Store::loss_step(bool *wait) {
    std::lock_guard<std::recursive_mutex> held(_lock);
    *wait = _lost && _copy_pending;
    return _lost ? _step : std::string();
}

bool Store::_writable(std::string *why) {
    if (access(_file.c_str(), W_OK) == 0)
        return true;
    const std::string problem = access_problem(_path);
    *why = problem.empty() ? _path + " can be read but not written" : problem;
    _note(SQLITE_READONLY, *why);
    ++_failures;
    return false;
}

void Store::_committed() {
    // The length SQLite wrote, not the one the file has now: a file cut while a commit
    // waited for its sync is shorter than what the service wrote into it.
    sqlite3_stmt *s = _c ? _c->prepare("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size")
                         : nullptr;
    const bool read = s && sqlite3_step(s) == SQLITE_ROW;
    if (read)
        _length = sqlite3_column_int64(s, 0);
    if (s)
        sqlite3_reset(s);
    // A write whose rollback failed leaves its journal for SQLite's next read, which
    // plays it back: once a read went through, the journal holds nothing of SQLite's.
    _rollback_pending = !read;
}

bool Store::_watch(bool before_write) {
    if (_lost) {
        // Once only its journal went, the file is still at the path: what is put
        // beside it meanwhile would be read into it at the next open all the same.
        struct stat st;
        if (_loss == JournalElsewhere && stat(_path.c_str(), &st) == 0 &&
            same_file(st, _opened_id.dev, _opened_id.ino))
            _beside(before_write);
        else if (_loss == PathElsewhere)
            _keep_copy();
        return false;
    }
    return _path_holds() && _beside(before_write) && !_cut_short();
}

bool Store::_path_holds() {
    // SQLite writes into the file only through the name it opened it by (the path past
    // its links), and keeps its journal beside that name: the name must still be the
    // file itself, not a link to it. Where it is the path, one look does.
    struct stat st;
    const int at_name = lstat(_file.c_str(), &st);
    const bool name_holds = at_name == 0 && S_ISREG(st.st_mode) && same_file(st, _opened_id.dev, _opened_id.ino);
    if (name_holds && _file == _path)
        return true;
    const struct stat at_file = st;
    const int at_path = stat(_path.c_str(), &st);
    const bool path_holds = at_path == 0 && same_file(st, _opened_id.dev, _opened_id.ino);
    if (path_holds && name_holds)
        return true;
    if (path_holds) {
        const std::string now = at_name != 0                ? "no longer names it"
                                : S_ISLNK(at_file.st_mode) ? "is " + what_stands(_file, at_file) + " now"
                                                            : "names another file now";
        _lose(NameElsewhere, (_file == _path ? _file + ", the name SQLite opened the file by, "
                                             : _file + ", the name SQLite opened the file by (where " + _path +
                                                   " led when the service started), ") +
                                 now + ", though " + _path + " still leads to the file");
        return false;
    }
    _lose(PathElsewhere, at_path != 0 ? _path + " was removed or moved away"
                                      : "another file was put in the place of " + _path);
    return false;
}

bool Store::_beside(bool before_write) {
    const bool was_lost = _lost;
    // What was found at each name and what became of it, for the line; what could
    // not be set aside.
    std::string found, left;
    // What stands at `name` (at `side`, in `role`), set aside: its clause of the
    // line, empty when it could not be and was said so before.
    const auto put_aside = [&](int side, const std::string &name, const struct stat &st, const std::string &role) {
        const std::string said = capitalized(what_stands(name, st)) + " was put at " + name + ", " + role +
                                 ", while the service served it: " + harm_of(side, name, st, _path);
        std::string why;
        const std::string to = set_aside(name, &why);
        if (!to.empty()) {
            _unmoved[side].clear();
            return said + ". The service set it aside as " + to +
                   (S_ISLNK(st.st_mode) ? " (the link itself: what it leads to is left as it is)" : "");
        }
        left += (left.empty() ? "" : " and ") + name;
        // Said once: the next looks try again, and say when it is done.
        const std::string identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        if (_unmoved[side] == identity)
            return std::string();
        _unmoved[side] = identity;
        return said + ". The service could not set it aside (" + why + ")";
    };
    const auto add = [&found](const std::string &clause) {
        if (!clause.empty())
            found += (found.empty() ? "" : ". ") + clause;
    };
    struct stat st;
    // The service's next start refuses what stands at the names of a write-ahead log
    // and of its index: the look before a write leaves them to the sweeps, so that a
    // post costs no more looks than before.
    if (!before_write) {
        if (lstat((_file + "-wal").c_str(), &st) == 0)
            add(put_aside(1, _file + "-wal", st, "the name of a write-ahead log beside " + _path));
        else
            _unmoved[1].clear();
        // A symbolic link at the index's name: a file there is never read, and the
        // next open removes it.
        if (lstat((_file + "-shm").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            add(put_aside(2, _file + "-shm", st, "the name of the index of a write-ahead log beside " + _path));
        else
            _unmoved[2].clear();
    }
    // At the journal's name: the service's own (its identity, never through a link),
    // another file, or none.
    const bool journal_there = lstat(_journal.c_str(), &st) == 0;
    const bool own = journal_there && same_file(st, _journal_id.dev, _journal_id.ino);
    std::string journal_found;
    if (journal_there && !own)
        journal_found = put_aside(0, _journal, st,
                                  was_lost ? "the name of the journal SQLite keeps beside " + _path +
                                                 ", from which the service's own had gone"
                                           : "in place of the journal SQLite keeps beside " + _path);
    else if (!journal_there)
        _unmoved[0].clear();
    if (!was_lost && !own) {
        // A folder renamed between the look at the path and this one took the journal
        // with the file: the file is what went.
        if (!journal_there && !_path_holds())
            return false;
        // Each says when, as the clauses of put_aside do.
        std::string what = journal_found;
        if (!journal_there)
            what = _journal + ", the journal SQLite keeps beside " + _path +
                   ", was removed or moved away, while the service served it";
        else if (what.empty())
            what = "another file was put in the place of " + _journal + ", while the service served it";
        _lose(JournalElsewhere, what, found, left);
        return false;
    }
    if (!journal_found.empty())
        found = journal_found + (found.empty() ? "" : ". " + found);
    // Between two writes SQLite leaves its journal empty: a journal's header in it was
    // written by another program, and the next open would play it back into the
    // file. Unless a write failed and SQLite still needs what its journal holds (its
    // next read plays it back).
    int64_t emptied = 0;
    if (own && !was_lost && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (_rollback_pending)
            _committed();
        emptied = _rollback_pending ? 0 : _empty_journal();
        if (emptied > 0)
            found = _journal + ", the service's own journal beside " + _path + ", held " + std::to_string(emptied) +
                    " bytes between two of its writes, where SQLite leaves it empty, while the service served it: "
                    "another program wrote into it. The service emptied it, as SQLite does at the end of each "
                    "write, so that no program plays it back into the file" +
                    (found.empty() ? "" : ". " + found);
    }
    if (found.empty())
        return !_lost;
    std::string line;
    if (!_lost)
        line = found + ". Nothing the service took is lost, and it goes on taking results" +
               (left.empty() ? std::string()
                             : "; move " + left + " away (none of it is the service's) before another program opens " +
                                   _path);
    else if (left.empty())
        line = found + ". Nothing the service did not write stands at the names SQLite reads beside " + _path +
               " now: restart the service to take results again";
    else
        line = found + ". Stop the service, move " + left + " away (none of it is the service's), then start it again";
    // Another program may do it again and again: a line, then a count a minute.
    _beside_log.note("What other programs put beside " + _path,
                     emptied > 0 ? "the service's journal written into, and emptied"
                                 : "what stood at a name beside the file, set aside",
                     steady_seconds(), line);
    return !_lost;
}

int64_t Store::_empty_journal() {
    // SQLite's own handle of its journal: the file it writes, whatever name leads to
    // it. SQLite plays a journal back when its first byte is not zero.
    sqlite3_file *journal = nullptr;
    sqlite3_int64 bytes = 0;
    unsigned char first = 0;
    if (sqlite3_file_control(_c->db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK || !journal ||
        !journal->pMethods || journal->pMethods->xFileSize(journal, &bytes) != SQLITE_OK || bytes == 0 ||
        journal->pMethods->xRead(journal, &first, 1, 0) != SQLITE_OK || first == 0)
        return 0;
    if (journal->pMethods->xTruncate(journal, 0) == SQLITE_OK &&
        journal->pMethods->xSync(journal, SQLITE_SYNC_FULL) == SQLITE_OK)
        return bytes;
    ++_failures;
    _note(SQLITE_IOERR, _journal + ", the service's own journal beside " + _path + ", holds " +
                            std::to_string(bytes) +
                            " bytes another program wrote into it between two writes, and could not be emptied: "
                            "stop the service, then remove it before the next start");
    return -1;
}

bool Store::_cut_short() {
    struct stat st;
    if (_lost || _opened < 0 || fstat(_opened, &st) != 0 || int64_t(st.st_size) >= _length)
        return false;
    _lose(Shrunk, _path + " is " + std::to_string(st.st_size) + " bytes long, shorter than the " +
                      std::to_string(_length) + " bytes the service's last write left");
    return true;
}

int Store::_before_commit(void *store) {
    // Non-zero turns the commit into a rollback: nothing is written into a cut file.
    return static_cast<Store *>(store)->_cut_short() ? 1 : 0;
}

namespace {

// When the file's own folder moved (the folder of `now`, where the file is named
// now, is the folder `dev`:`ino` it was in at the open) and the file kept its name:
// the folder to rename back, `*from` to `*to`, so that `was` leads to the file again.
// That is the lowest of the folders of `was` that is gone, below one that is there,
// the folders below it named alike in both paths.
bool folder_to_rename(const std::string &was, const std::string &now, uint64_t dev, uint64_t ino, std::string *from,
                      std::string *to) {
    const auto name_of = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };
    std::string a = folder_of(was), b = folder_of(now);
    struct stat st;
    if (stat(b.c_str(), &st) != 0 || !same_file(st, dev, ino) || name_of(was) != name_of(now))
        return false;
    while (stat(a.c_str(), &st) != 0 && a != "/" && b != "/") {
        const std::string above_a = folder_of(a), above_b = folder_of(b);
        if (stat(above_a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            *from = b;
            *to = a;
            return true;
        }
        if (name_of(a) != name_of(b))
            return false;
        a = above_a;
        b = above_b;
    }
    return false;
}

} // namespace

void Store::_lose(Loss loss, const std::string &what, const std::string &beside, const std::string &foreign_left) {
    _lost = true;
    _loss = loss;
    _step.clear();
    const char *const stops = "From now on it answers 503 to every request that needs the database and writes into "
                              "no file";
    if (loss == Shrunk) {
        // Emptied, it holds nothing of the database; SQLite takes an empty file for a new
        // database, which a check finds sound, and a command would make one in it.
        struct stat st;
        if (fstat(_opened, &st) == 0 && st.st_size == 0)
            _step = "restore it from a backup: it is empty, and holds nothing of the database, though a check would "
                    "find nothing wrong in it";
        else
            _step = "check the file (sqlite3 " + shell_word(_path) +
                    " 'PRAGMA integrity_check'), and restore it from a backup unless it says ok";
        service_log::line("%s: another program wrote into it in place while the service served it, which damages "
                          "a database file. %s. Stop the service, then %s",
                          what.c_str(), stops, _step.c_str());
        return;
    }
    const char *const taken = "each result went into the file before it was answered as taken";
    if (loss == JournalElsewhere) {
        if (!foreign_left.empty())
            _step = "move " + foreign_left + " away (none of it is the service's)";
        const std::string then = _step.empty() ? std::string("Restart the service to take results again")
                                               : "Stop the service, " + _step + ", then start it again";
        service_log::line("%s%s. Everything the service took is in %s (%s): nothing answered as taken is lost. %s, "
                          "its own journal being gone from its name. %s",
                          what.c_str(), beside.empty() ? "" : (". " + beside).c_str(), _path.c_str(), taken, stops,
                          then.c_str());
        return;
    }
    if (loss == NameElsewhere) {
        service_log::line("%s, while the service served it: SQLite writes into a database only through the name it "
                          "opened it by, and keeps its journal beside that name. Everything the service took (%s) "
                          "is in the file %s leads to: nothing answered as taken is lost. %s. Restart the service "
                          "to take results again",
                          what.c_str(), taken, _path.c_str(), stops);
        return;
    }
    struct stat st;
    if (fstat(_opened, &st) == 0 && st.st_nlink == 0) {
        // No name leads to the file any more: it goes with the last handle of it.
        _copy_and_say(what + " while the service served it, and no name leads any more to the file it had opened",
                      std::string(" (") + taken + ")", std::string(stops) + ". ");
        return;
    }
    // Where a name still leads to the file, the kernel tells which, unless it was
    // removed from its folder and another name made before is left.
    char text[PATH_MAX];
    const std::string handle = "/proc/self/fd/" + std::to_string(_opened);
    const ssize_t length = readlink(handle.c_str(), text, sizeof(text) - 1);
    std::string name = length > 0 ? std::string(text, size_t(length)) : std::string();
    struct stat there;
    if (name.empty() || stat(name.c_str(), &there) != 0 || !same_file(there, _opened_id.dev, _opened_id.ino))
        name.clear();
    std::string from, to;
    if (!name.empty() && folder_to_rename(_file, name, _folder_id.dev, _folder_id.ino, &from, &to)) {
        // -T: where a folder of that name was made meanwhile, mv fails rather than move this one into it.
        _step = "rename " + from + " back to " + to + " (mv -T " + shell_word(from) + " " + shell_word(to) + ")";
        service_log::line("%s while the service served it. Everything the service took (%s) is in the file it "
                          "had opened, which is named %s now: the folder %s%s was renamed %s. %s. Stop the "
                          "service, %s, then start it again",
                          what.c_str(), taken, name.c_str(), to.c_str(), to == folder_of(_file) ? "" : ", above it,",
                          from.c_str(), stops, _step.c_str());
    } else if (!name.empty()) {
        _step = "put " + name + " back at " + _path + " (mv " + shell_word(name) + " " + shell_word(_path) + ")";
        service_log::line("%s while the service served it. Everything the service took (%s) is in the file it "
                          "had opened, which is named %s now. %s. Stop the service, %s, then start it again",
                          what.c_str(), taken, name.c_str(), stops, _step.c_str());
    } else {
        _step = "put the file another name leads to back at " + _path + " (find / -inum " +
                std::to_string(_opened_id.ino) + " lists it)";
        service_log::line("%s while the service served it. Everything the service took (%s) is in the file it "
                          "had opened, which another name (a hard link) still leads to, though the service cannot "
                          "tell which. %s. Stop the service, %s, then start it again",
                          what.c_str(), taken, stops, _step.c_str());
    }
}

bool Store::_copy_out(std::string *why) {
    _copy = _path + ".served-" + utc_stamp();
    // The folder gone with the file is made again to hold what the service took.
    const std::string folder = folder_of(_copy);
    struct stat st;
    const bool remade = stat(folder.c_str(), &st) != 0 && errno == ENOENT;
    if (remade && !service_text::make_folders(folder, why))
        return false;
    if (!copy_into_new_file(_c->db, _copy, why))
        return false;
    _copied = true;
    struct stat made;
    _copy_id = lstat(_copy.c_str(), &made) == 0 ? FileId{uint64_t(made.st_dev), uint64_t(made.st_ino)} : FileId();
    _step = "put " + _copy + " at " + _path + " (mv " + shell_word(_copy) + " " + shell_word(_path) + ")";
    // Said by the line.
    *why = remade ? " (in the folder " + folder + ", made again for it)" : "";
    return true;
}

void Store::_keep_copy() {
    struct stat st;
    if (_copy_pending)
        return;
    const bool copy_gone = _copied && !(lstat(_copy.c_str(), &st) == 0 && same_file(st, _copy_id.dev, _copy_id.ino));
    if (_copied && !copy_gone)
        return;
    if (!_copied && (fstat(_opened, &st) != 0 || st.st_nlink != 0))
        return;
    const std::string what =
        copy_gone ? _copy + ", the copy of what the service took that its line named, is gone from that name (removed "
                          "or moved away, as by its folder removed while it was written)"
                  : "No name leads any more to the file the service had opened, whose name its line gave before: "
                    "that name was removed too";
    _copy_and_say(what, "", "");
}

void Store::_copy_and_say(const std::string &what, const std::string &took, const std::string &stops) {
    std::string why;
    if (_copy_out(&why)) {
        service_log::line("%s. Everything the service took%s is in %s, a whole copy of that file it made just now%s. "
                          "%sStop the service, %s, then start it again",
                          what.c_str(), took.c_str(), _copy.c_str(), why.c_str(), stops.c_str(), _step.c_str());
        return;
    }
    _copy_pending = true;
    _copied = false;
    _step.clear();
    service_log::line("%s. Everything the service took%s is in the file it had opened, which the service still "
                      "holds, but its copy could not be made: %s. %sIt tries the copy again at each of its sweeps, "
                      "five a second, and says when it is made: do not stop it before, or what it took goes with it",
                      what.c_str(), took.c_str(), why.c_str(), stops.c_str());
}

void Store::_copy_again() {
    std::string why;
    if (!_copy_out(&why))
        return;
    _copy_pending = false;
    service_log::line("Everything the service took is now in %s, a whole copy of the file it had opened%s. Stop the "
                      "service, %s, then start it again",
                      _copy.c_str(), why.c_str(), _step.c_str());
}
