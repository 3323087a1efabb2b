// The service's files lost while it serves: what it makes of what it sees then,
// decided from what was seen alone, and the looks at the files that decision needs.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

struct sqlite3;

namespace lost_files {

// What stands at a name SQLite keeps beside the file: nothing, the service's own
// file, or another one.
enum class AtName { None, Mine, Other };
// What stands at `name`, against the file `dev`/`ino` as mine; the size of what is
// there in `size`, where one is given.
AtName at_name(const std::string &name, uint64_t dev, uint64_t ino, off_t *size = nullptr);

// What the service saw of the file it had opened, under its lock.
struct Seen {
    // A name still leads to the file.
    bool named = true;
    // No program can open the file now; `lockable`: the lock can be had at all.
    bool locked = true, lockable = true;
    // The service's own log was emptied or cut in place while it served.
    bool log_cut = false;
    AtName log = AtName::Mine, index = AtName::Mine;
    // The log at the -wal name that is not the service's holds frames of a write.
    bool other_log_written = false;
    // The file's size and modification time are as the service's own last write
    // into it left them.
    bool file_as_left = true;
    // Another program has the file open; it may have come just before the lock.
    bool others_hold = false, just_locked = false;
};

enum class Verdict {
    // No name leads to the file: what is in it is gone, and the service's log is emptied.
    LetGo,
    // Seen again at the next try.
    Wait,
    // The service's log may go into the file: nothing but the service wrote into it.
    WriteBack,
    // The service writes nothing into the file.
    WriteNothing,
    // Another program opened the file with an index of its own and may have written
    // into the service's log: that log stays beside the file for the next open.
    LeaveInLog,
};
enum class Why {
    None,
    // The file cannot be locked.
    NotLockable,
    // The lock cannot be had now.
    NotLocked,
    LogCut,
    // A program that opened the file since still has it open.
    OpenedSince,
    // The file changed since the service's last write into it.
    FileWritten,
    // Another log holding writes stands at the -wal name.
    OtherLog,
    IndexReplaced,
    // A program may have opened the file just before the lock, and not yet made its log.
    JustLocked,
};
struct Decision {
    Verdict verdict;
    Why why;
};
Decision decide(const Seen &seen);

// The size and modification time of a file.
struct Stamp {
    bool known = false;
    int64_t size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const Stamp &o) const {
        return known && o.known && size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
};
Stamp stamp_of(int fd);

// Whether the write-ahead log of `db` holds less than SQLite has written into it:
// its header gone, or its size below the frames written, as its index tells or, right
// after a commit of `db`, as `frames` does. False when it cannot be told, or while the
// log is being written from its start again.
bool log_cut(sqlite3 *db, int frames = -1);

// A copy of the file of `fd` and of the file at `log_name` (when there is one), in a
// new folder of this user's alone: the file as the next program that opens it reads
// it. The name of the copy of the file; empty, with the reason, when it cannot be made.
std::string copy_for_reading(int fd, const std::string &log_name, std::string *error);
// Removes that copy and its folder.
void remove_copy(const std::string &copy);

} // namespace lost_files
