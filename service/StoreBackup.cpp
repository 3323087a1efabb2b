// Store::backup: a copy of the database through the store's own connection, with
// SQLite's online backup in steps that leave the store to its calls between them,
// into a file of no name in the folder of the copy's name, through the service's own
// VFS (SQLite is never handed a name there), named only once whole and on disk; the
// same copy, in one step, keeps what the service took when no name leads to its file
// any more.
#include "StoreParts.h"
#include "StoreVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The whole path of `path` past every symbolic link; empty when it cannot be told.
std::string real(const std::string &path) {
    char *whole = realpath(path.c_str(), nullptr);
    if (!whole)
        return "";
    std::string out = whole;
    free(whole);
    return out;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What `to` stands for among the database's files (the file, then the files SQLite
// keeps beside it), by name or by the file it leads to: -1 for none of them.
int database_file_at(const std::string &database, const std::string &to_real, const std::string &to) {
    const char *const suffixes[] = {"", "-journal", "-wal", "-shm"};
    const std::string file = real(database);
    struct stat at_to;
    const bool to_there = stat(to.c_str(), &at_to) == 0;
    for (int i = 0; i < 4; ++i) {
        const std::string name = (file.empty() ? database : file) + suffixes[i];
        struct stat st;
        if (name == to_real || (to_there && stat(name.c_str(), &st) == 0 && same_file(st, at_to)))
            return i;
    }
    return -1;
}

// The pages a step of a backup copies while it holds the store's lock: 512 KiB of
// SQLite's usual 4 KiB pages, a millisecond or less, well within a post's own time.
const int StepPages = 128;

// Runs the steps of SQLite's online backup of `source()` into the connection `copy`.
// With `lock`, each step holds it and asks `source()` under it, and the copy goes on
// while that names the same connection; between two steps the lock is free for as
// long as the step held it, so that the calls that waited for it take their turns,
// and what the step wrote into `fd`, the copy's file, is written to the disk; `stop`,
// when given, is asked there. Without, the caller holds the source's lock throughout,
// and it is one step. SQLite's result, with what failed in `why`; `*stopped` once
// `stop` said so.
int backup_steps(sqlite3 *copy, int fd, const std::function<sqlite3 *()> &source, std::recursive_mutex *lock,
                 const std::function<bool()> &stop, bool *stopped, std::string *why) {
    auto alone = [lock](const std::function<void()> &use) {
        std::unique_lock<std::recursive_mutex> held;
        if (lock)
            held = std::unique_lock<std::recursive_mutex>(*lock);
        use();
    };
    sqlite3_backup *b = nullptr;
    bool unread = false;
    alone([&] {
        sqlite3 *from = source();
        unread = !from;
        if (from)
            b = sqlite3_backup_init(copy, "main", from, "main");
    });
    const char *const gone = "the database cannot be read now";
    if (unread) {
        *why = gone;
        return SQLITE_ABORT;
    }
    if (!b) {
        *why = sqlite3_errmsg(copy);
        return sqlite3_extended_errcode(copy);
    }
    int step = SQLITE_OK, finished = SQLITE_OK;
    off_t on_disk = 0;
    for (;;) {
        const auto began = std::chrono::steady_clock::now();
        alone([&] {
            unread = !source();
            step = unread ? SQLITE_ABORT : sqlite3_backup_step(b, lock ? StepPages : -1);
            // The backup leaves the source's connection while nothing else uses it.
            if (step != SQLITE_OK)
                finished = sqlite3_backup_finish(b);
        });
        if (step != SQLITE_OK)
            break;
        if (stop && stop()) {
            alone([&] { sqlite3_backup_finish(b); });
            *stopped = true;
            return SQLITE_ABORT;
        }
        const auto freed = std::chrono::steady_clock::now();
        // What SQLite wrote of the copy so far goes to the disk now, outside the lock: a
        // sync of the served file (each post's) waits for the file system's journal,
        // which waits for the pages of the copy it must write first, so these stay few.
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > on_disk) {
            sync_file_range(fd, on_disk, st.st_size - on_disk,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            on_disk = st.st_size;
        }
        const auto now = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
            (freed - began) - (now - freed), std::chrono::microseconds(100)));
    }
    if (unread) {
        *why = gone;
        return SQLITE_ABORT;
    }
    if (step != SQLITE_DONE) {
        *why = sqlite3_errstr(step);
        return step;
    }
    if (finished != SQLITE_OK)
        *why = sqlite3_errmsg(copy);
    return finished;
}

// What stands at `to` once no copy was named there: nothing, or what another program
// put there.
std::string left_at(const std::string &to) {
    struct stat st;
    if (lstat(to.c_str(), &st) != 0)
        return "nothing is at " + to;
    return to + " is " + store_parts::what_stands(to, st) + ", none of it the copy";
}

enum class Copied { Made, Failed, Stopped };

// A copy of what `source()` names as of one moment (the end of its last step, see
// backup_steps), made with SQLite's online backup into a file of no name in the
// folder of `to`, through the handle of that folder, and named `to` once whole and
// synced (0600, never over another file, nor through a link): until then it goes
// with its last handle, however the process ends. Failed, with what failed in `why`,
// or Stopped once `stop` said so: nothing made here is left at `to` or anywhere.
Copied copy_into(const std::string &to, const std::function<sqlite3 *()> &source, std::recursive_mutex *lock,
                 const std::function<bool()> &stop, std::string *why) {
    if (stop && stop()) {
        *why = left_at(to);
        return Copied::Stopped;
    }
    const std::string folder = store_parts::folder_of(to);
    const std::string name = to.substr(to.rfind('/') + 1);
    // A folder this user may write into but not list is reached all the same, though
    // it cannot be synced.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 && errno == EACCES)
        dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *why = "cannot make " + to + " (" + strerror(errno) + ")";
        return Copied::Failed;
    }
    const int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Kernels before O_TMPFILE take it for O_DIRECTORY.
        *why = errno == EOPNOTSUPP || errno == EISDIR
                   ? "the folder " + folder + " is on a file system that cannot make a file of no name, in which "
                                              "the copy is made until it is whole: name a file on another file system"
                   : "cannot make " + to + " (" + strerror(errno) + ")";
        ::close(dir);
        return Copied::Failed;
    }
    fchmod(fd, 0600);
    bool stopped = false;
    int rc = SQLITE_OK;
    {
        // SQLite writes into the file of `fd` itself, which has no name it could open
        // again or resolve, and keeps no journal beside it: a new file that goes when
        // the copy fails needs none, and one sync once it is whole, made here after the
        // last step, outside the store's lock.
        store_vfs::Bound bound(fd);
        sqlite3 *copy = nullptr;
        rc = sqlite3_open_v2(bound.name(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             store_vfs::name());
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(copy, 1);
            rc = sqlite3_exec(copy, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                *why = sqlite3_errmsg(copy);
            else
                rc = backup_steps(copy, fd, source, lock, stop, &stopped, why);
        } else {
            *why = copy ? sqlite3_errmsg(copy) : "out of memory";
        }
        if (sqlite3_close(copy) != SQLITE_OK && rc == SQLITE_OK) {
            rc = SQLITE_ERROR;
            *why = "the copy could not be closed";
        }
    }
    bool done = rc == SQLITE_OK && fsync(fd) == 0;
    if (rc == SQLITE_OK && !done)
        *why = std::string("the copy could not be written to disk (") + strerror(errno) + ")";
    stopped = stopped || (done && stop && stop());
    // The name, given only now: linkat gives none where anything stands at it. Without
    // the right to link a handle, through its name in /proc.
    bool taken = false;
    if (done && !stopped && linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) != 0) {
        const std::string handle = "/proc/self/fd/" + std::to_string(fd);
        if (errno != ENOENT || linkat(AT_FDCWD, handle.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            taken = errno == EEXIST;
            *why = taken ? to + " exists: a copy goes into a new file only, never over another one"
                         : "the copy could not be named " + to + " (" + strerror(errno) + ")";
            done = false;
        }
    }
    ::close(fd);
    if (stopped || !done) {
        ::close(dir);
        if (stopped)
            *why = left_at(to);
        else if (!taken)
            *why += "; " + left_at(to);
        return stopped ? Copied::Stopped : Copied::Failed;
    }
    // The new name lasts as well.
    fsync(dir);
    ::close(dir);
    return Copied::Made;
}

} // namespace

bool Store::backup(const std::string &to, std::string *error, const std::function<bool()> &stop) {
    if (path().empty()) {
        *error = "no database is open to back up";
        return false;
    }
    const std::string folder = service_text::folder_of(to);
    const std::string name = to.substr(to.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        *error = "the backup's name " + to + " names a folder: name a new file";
        return false;
    }
    const std::string in_folder = real(folder);
    if (in_folder.empty()) {
        *error = "cannot write the backup " + to + ": the folder " + folder + " (" + strerror(errno) + ")";
        return false;
    }
    const std::string target = in_folder + (in_folder == "/" ? "" : "/") + name;
    const char *const what[] = {"the database itself", "the journal SQLite keeps beside the database",
                                "the write-ahead log SQLite keeps beside the database",
                                "the index of the write-ahead log SQLite keeps beside the database"};
    const int which = database_file_at(path(), target, to);
    if (which >= 0) {
        *error = to + " is " + what[which] + " (" + path() + "): a backup goes into a new file of another name";
        return false;
    }
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        *error = to + " exists: a backup goes into a new file only, never over another one";
        return false;
    }
    // SQLite would take a journal or a log found beside the backup for its own once it opens it.
    for (const char *beside : {"-journal", "-wal"})
        if (lstat((target + beside).c_str(), &st) == 0) {
            *error = to + beside + " exists, which SQLite would read as the new file's own: name another file, "
                                   "or remove it";
            return false;
        }
    // Each step under the store's lock, which calls take between two steps: the writes
    // they make meanwhile through the same connection SQLite carries into the copy.
    sqlite3 *from = nullptr;
    auto source = [this, &from]() -> sqlite3 * {
        if (_lost || !_c || (from && _c->db != from))
            return nullptr;
        return from = _c->db;
    };
    std::string why;
    const Copied copied = copy_into(target, source, &_lock, stop, &why);
    if (copied == Copied::Stopped)
        *error = "the backup of " + path() + " into " + to + " was stopped before it was whole: no backup was "
                                                               "written, and " + why;
    else if (copied == Copied::Failed)
        *error = "the backup of " + path() + " into " + to + " failed: " + why;
    return copied == Copied::Made;
}

std::string Store::backup_left(const std::string &to, const struct stat *before) {
    struct stat now;
    if (lstat(to.c_str(), &now) != 0) {
        if (errno != ENOENT)
            return "what stands at " + to + " cannot be told (" + strerror(errno) + ")";
        return "nothing is at " + to + " (the backup is put there only once it is whole): no backup was written";
    }
    const std::string stands = store_parts::what_stands(to, now);
    if (!before)
        return to + " is " + stands + " now, where nothing stood when the command was sent (the backup is put there "
                                      "only once it is whole and on disk)";
    if (same_file(now, *before))
        return to + " is as it was before the command (" + stands + "): no backup was written";
    return to + " is " + stands + " now, not what stood there when the command was sent; a backup never goes over "
                                  "a file, so another program put it there";
}

bool store_parts::copy_into_new_file(sqlite3 *from, const std::string &to, std::string *why) {
    // The caller holds the store's lock throughout: one step.
    return copy_into(to, [from] { return from; }, nullptr, nullptr, why) == Copied::Made;
}
