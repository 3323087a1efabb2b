// What the serving process keeps beside its database: a small file naming that
// process and the files it serves (the database, and the write-ahead log and the
// log's index SQLite keeps beside it), locked by that process for as long as it
// serves them. A command reads it to know for certain whether the log and index at
// their names are the service's: a file left by a service that ended is not locked,
// and is read as none.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace served_files {

struct Id {
    uint64_t dev = 0, ino = 0;
};

// The record's name beside the database as SQLite names it.
std::string record_name(const std::string &file);

// The record of the process that serves the database `file`: written whole under a
// name of its own and renamed into place, locked until withdrawn (or the process ends).
class Record {
public:
    Record() = default;
    ~Record() { withdraw(); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // `ids`: the database, its log and the log's index as served. False, with the reason, when it cannot be kept.
    bool keep(const std::string &file, const Id ids[3], std::string *error);
    // Removed, unless another process's record took its place since.
    void withdraw();

private:
    int _fd = -1;
    std::string _name;
};

// What the record beside `file` says, when a process that lives holds it: that
// process and the files it serves. False when there is none, it cannot be read, or
// its process holds it no more. Not for the process that keeps the record: closing
// the handle it reads through would end that process's lock on it.
bool served_by(const std::string &file, pid_t *pid, Id ids[3]);

} // namespace served_files
