// A VFS over SQLite's default one, whose files are those of the default one, that
// runs a test's hook at a moment no other program can be sure to hit: `at_database_call`
// before the next call SQLite makes on a database file (in a write, the first is its
// question about the file's characteristics as it journals the write's first page:
// a moment inside the transaction, between the store's look before its write and the
// commit), `at_access` before SQLite asks whether a file exists (as it asks for a
// journal and a write-ahead log at its first read of a database), and `at_name` before
// it resolves a file's name (following its symbolic links) and before it opens a file
// by the name resolved. The service's own VFS passes every database file and question
// through the default one, so the store's files meet these hooks.
#pragma once

#include "ProcessState.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>

namespace hooked_vfs {

struct File {
    sqlite3_file base;
    int flags;
    sqlite3_file *real;
};
inline sqlite3_vfs *under = nullptr;
inline std::function<void()> at_database_call;
inline std::function<void(const std::string &name)> at_access;
inline std::function<void(const std::string &name)> at_name;

inline sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }
// The database call's hook, run once.
inline void database_call(sqlite3_file *f) {
    if ((reinterpret_cast<File *>(f)->flags & SQLITE_OPEN_MAIN_DB) && at_database_call) {
        const std::function<void()> run = at_database_call;
        at_database_call = nullptr;
        run();
    }
}
inline int file_close(sqlite3_file *f) {
    const int rc = real(f)->pMethods->xClose(real(f));
    sqlite3_free(real(f));
    return rc;
}
inline int file_read(sqlite3_file *f, void *to, int n, sqlite3_int64 at) {
    database_call(f);
    return real(f)->pMethods->xRead(real(f), to, n, at);
}
inline int file_write(sqlite3_file *f, const void *from, int n, sqlite3_int64 at) {
    database_call(f);
    return real(f)->pMethods->xWrite(real(f), from, n, at);
}
inline int file_truncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
inline int file_sync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
inline int file_size(sqlite3_file *f, sqlite3_int64 *out) {
    database_call(f);
    return real(f)->pMethods->xFileSize(real(f), out);
}
inline int file_lock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
inline int file_unlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
inline int file_reserved(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
inline int file_control(sqlite3_file *f, int op, void *arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
inline int file_sector(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
inline int file_device(sqlite3_file *f) {
    database_call(f);
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
inline int file_shm_map(sqlite3_file *f, int page, int size, int extend, void volatile **out) {
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
inline int file_shm_lock(sqlite3_file *f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
inline void file_shm_barrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
inline int file_shm_unmap(sqlite3_file *f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }
inline const sqlite3_io_methods methods = {2,
                                           file_close,
                                           file_read,
                                           file_write,
                                           file_truncate,
                                           file_sync,
                                           file_size,
                                           file_lock,
                                           file_unlock,
                                           file_reserved,
                                           file_control,
                                           file_sector,
                                           file_device,
                                           file_shm_map,
                                           file_shm_lock,
                                           file_shm_barrier,
                                           file_shm_unmap,
                                           nullptr,
                                           nullptr};
inline int file_open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *out) {
    if (at_name && name)
        at_name(name);
    File *file = reinterpret_cast<File *>(f);
    file->flags = flags;
    file->real = static_cast<sqlite3_file *>(sqlite3_malloc(under->szOsFile));
    if (!file->real)
        return SQLITE_NOMEM;
    memset(file->real, 0, size_t(under->szOsFile));
    const int rc = under->xOpen(under, name, file->real, flags, out);
    f->pMethods = rc == SQLITE_OK ? &methods : nullptr;
    if (rc != SQLITE_OK)
        sqlite3_free(file->real);
    return rc;
}
inline int access_file(sqlite3_vfs *, const char *name, int flags, int *out) {
    if (at_access)
        at_access(name);
    return under->xAccess(under, name, flags, out);
}
inline int full_pathname(sqlite3_vfs *, const char *name, int n, char *out) {
    if (at_name && name)
        at_name(name);
    return under->xFullPathname(under, name, n, out);
}
inline sqlite3_vfs vfs;

// Made the default VFS until the test ends (the keeper below sets the one before back).
inline void install() {
    // Out of SQLite's list before it is written over: a copy of its link would loop the list.
    sqlite3_vfs_unregister(&vfs);
    under = sqlite3_vfs_find("unix");
    vfs = *under;
    vfs.zName = "vantas-test-hooked";
    vfs.szOsFile = int(sizeof(File));
    vfs.xOpen = file_open;
    vfs.xAccess = access_file;
    vfs.xFullPathname = full_pathname;
    sqlite3_vfs_register(&vfs, 1);
}

inline const process_state::Register default_vfs("SQLite's default VFS", [] {
    sqlite3_vfs *was = sqlite3_vfs_find(nullptr);
    return [was] {
        at_database_call = nullptr;
        at_access = nullptr;
        at_name = nullptr;
        if (was && sqlite3_vfs_find(nullptr) != was)
            sqlite3_vfs_register(was, 1);
    };
});

} // namespace hooked_vfs
