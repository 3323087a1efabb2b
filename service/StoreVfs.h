// The service's own VFS: SQLite's default one, but for two kinds of file that SQLite
// would otherwise open by name in a folder another user may write into, where that
// user could put a file of its own at the name in the moment before the open.
// - A database's rollback journal is opened here and checked by its handle: a plain
//   file of one name, this user's or the database's owner's. Another user's file at
//   the name, however it came there, is refused (SQLite then takes no journal from
//   it and writes nothing into it), and why is kept for the open's words.
// - A file the service has already opened (a backup's copy, made without a name) is
//   handed to SQLite by its handle: SQLite is never given a name in its folder.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace store_vfs {

// The VFS's name, for sqlite3_open_v2; registered on first use.
const char *name();

// While it lives, name() opens `fd` itself as a database file, by the name this gives:
// no journal, no locks (no other process can reach a file that has no name). The
// handle stays the caller's.
class Bound {
public:
    explicit Bound(int fd);
    ~Bound();
    Bound(const Bound &) = delete;
    Bound &operator=(const Bound &) = delete;
    const char *name() const { return _name.c_str(); }

private:
    std::string _name;
};

// Why the last journal this thread's connections asked for was refused; empty when
// none was since the last clear.
std::string journal_refusal();
void clear_journal_refusal();

// The file (device and inode) of a journal that SQLite opened through this VFS, told
// by its handle; false for any other file.
bool identity(sqlite3_file *file, uint64_t *dev, uint64_t *ino);

} // namespace store_vfs
