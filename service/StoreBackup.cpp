// Store::backup: a copy of the database through the store's own connection, with
// SQLite's online backup, into a new file that no other name or file stands for;
// the same copy keeps what the service took when no name leads to its file any more.
#include "StoreParts.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

bool Store::backup(const std::string &to, std::string *error) {
    if (path().empty()) {
        *error = "no database is open to back up";
        return false;
    }
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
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
    // SQLite would take a journal or a log found beside the new file for that file's own.
    for (const char *beside : {"-journal", "-wal"})
        if (lstat((target + beside).c_str(), &st) == 0) {
            *error = to + beside + " exists, which SQLite would read as the new file's own: name another file, "
                                   "or remove it";
            return false;
        }
    std::string why;
    const bool through = _with_db([&](sqlite3 *db) { return store_parts::copy_into_new_file(db, target, &why); });
    if (!through) {
        *error = "the backup of " + path() + " into " + to + " failed: " +
                 (why.empty() ? "the database cannot be read now" : why);
        return false;
    }
    return true;
}

bool store_parts::copy_into_new_file(sqlite3 *from, const std::string &to, std::string *why) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = errno == EEXIST ? to + " exists: a copy goes into a new file only, never over another one"
                               : "cannot make " + to + " (" + strerror(errno) + ")";
        return false;
    }
    struct stat made;
    fstat(fd, &made);
    fchmod(fd, 0600);
    sqlite3 *copy = nullptr;
    int rc = sqlite3_open_v2(to.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(copy, 1);
        // One step: the copy holds the database as of one moment, between two writes.
        sqlite3_backup *b = sqlite3_backup_init(copy, "main", from, "main");
        if (!b) {
            rc = sqlite3_extended_errcode(copy);
            *why = sqlite3_errmsg(copy);
        } else {
            const int step = sqlite3_backup_step(b, -1);
            rc = sqlite3_backup_finish(b);
            if (step != SQLITE_DONE) {
                rc = step;
                *why = sqlite3_errstr(step);
            } else if (rc != SQLITE_OK) {
                *why = sqlite3_errmsg(copy);
            }
        }
    } else {
        *why = copy ? sqlite3_errmsg(copy) : "out of memory";
    }
    if (sqlite3_close(copy) != SQLITE_OK && rc == SQLITE_OK) {
        rc = SQLITE_ERROR;
        *why = "the copy could not be closed";
    }
    const bool synced = rc == SQLITE_OK && fsync(fd) == 0;
    if (rc == SQLITE_OK && !synced)
        *why = std::string("the copy could not be written to disk (") + strerror(errno) + ")";
    ::close(fd);
    if (!synced) {
        // Only the file made here goes, and not another put at its name since.
        struct stat now;
        if (lstat(to.c_str(), &now) == 0 && same_file(now, made))
            unlink(to.c_str());
        *why += "; nothing is left at " + to;
        return false;
    }
    // The new name lasts as well.
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}
