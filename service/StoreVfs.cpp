// The service's VFS: every file of SQLite's default VFS passes through unchanged, but
// a database's journal and a file bound by its handle, which are files of a handle
// opened and checked here.
#include "StoreVfs.h"

#include "StoreParts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace store_vfs {

namespace {

// A connection gets this VFS only by asking for it by name, since it is not registered as the
// default. name() registers it before handing the name out.
const char *const VfsName = "vantas-store";
// The names Bound gives: no path, so nothing of them is ever looked up in a folder.
const char *const BoundPrefix = ":vantas-bound:";
// What open_journal takes off a journal's name to get the database's: "x.db-journal" gives "x.db".
const char *const JournalSuffix = "-journal";

// Guards bound_files and bound_count, which connections opening and Bound objects coming and going
// on other threads may touch at once.
std::mutex bound_lock;
// From a bound name to the caller's handle, with an entry just as long as its Bound lives. The map
// does not own the handles.
std::map<std::string, int> bound_files;
uint64_t bound_count = 0;

// Why the last journal was refused on this thread. SQLite's result codes have no room for such
// words, so they wait here. A later open that succeeds does not empty it, so clear it before the
// call whose failure it is to explain.
thread_local std::string refusal;

// Tests the prefix alone, so names SQLite derives from a bound one, such as
// ":vantas-bound:1-journal", count as bound too and never reach the default VFS. A null name,
// which SQLite gives for a temporary file, is not bound.
bool is_bound(const char *name) { return name && strncmp(name, BoundPrefix, strlen(BoundPrefix)) == 0; }

// The VFS everything else goes to: the default one (a test may put one of its own
// there), never this one itself.
sqlite3_vfs *under();

// A file of a handle of our own: a journal (closed with it), or a bound file (the
// caller's). Journals and bound files take no locks: SQLite locks the database file
// itself, and a bound file has no name another process could open it by.
struct HandleFile {
    // Must stay the first member: SQLite knows the file only as a sqlite3_file, and handle_of
    // casts that pointer back to the whole struct.
    sqlite3_file base;
    int fd;
    // Whether handle_close closes fd. False for a bound file, whose handle stays open for the
    // caller.
    bool owned;
    // The folder of a journal made here, synced at its first sync so that its name
    // lasts (-1 once done, or for a file that was there).
    int folder;
};

// Right only for a file whose pMethods is handle_methods; a passed file has another layout behind
// the same pointer.
HandleFile *handle_of(sqlite3_file *f) { return reinterpret_cast<HandleFile *>(f); }

// Closes the folder too, for a journal that was made but never synced and so still holds it.
int handle_close(sqlite3_file *f) {
    HandleFile *h = handle_of(f);
    if (h->folder >= 0)
        ::close(h->folder);
    if (h->owned && h->fd >= 0)
        ::close(h->fd);
    h->fd = h->folder = -1;
    return SQLITE_OK;
}

// Reads until n bytes are in or the file ends, as one pread may give fewer. Asked for 100 bytes
// where 60 are left, it fills 60, zeroes the other 40 and returns SQLITE_IOERR_SHORT_READ.
int handle_read(sqlite3_file *f, void *to, int n, sqlite3_int64 at) {
    char *into = static_cast<char *>(to);
    int got = 0;
    while (got < n) {
        const ssize_t r = pread(handle_of(f)->fd, into + got, size_t(n - got), off_t(at + got));
        // A signal broke the call before anything was read: ask again for the same bytes.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return SQLITE_IOERR_READ;
        if (r == 0)
            break;
        got += int(r);
    }
    if (got == n)
        return SQLITE_OK;
    // SQLite wants the rest zeroed on a short read.
    memset(into + got, 0, size_t(n - got));
    return SQLITE_IOERR_SHORT_READ;
}

// Goes on after a partial pwrite from where it stopped, so SQLITE_OK means that all n bytes were
// taken. A full disk or a used-up quota becomes SQLITE_FULL, which SQLite reports apart from other
// write errors.
int handle_write(sqlite3_file *f, const void *from, int n, sqlite3_int64 at) {
    const char *bytes = static_cast<const char *>(from);
    int put = 0;
    while (put < n) {
        const ssize_t w = pwrite(handle_of(f)->fd, bytes + put, size_t(n - put), off_t(at + put));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return errno == ENOSPC || errno == EDQUOT ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        put += int(w);
    }
    return SQLITE_OK;
}

int handle_truncate(sqlite3_file *f, sqlite3_int64 size) {
    return ftruncate(handle_of(f)->fd, off_t(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

// The mask drops SQLITE_SYNC_DATAONLY and leaves the kind of sync: full asks for fsync, anything
// else for fdatasync, which still writes out a changed file size.
int handle_sync(sqlite3_file *f, int flags) {
    HandleFile *h = handle_of(f);
    const int done = (flags & 0x0F) == SQLITE_SYNC_FULL ? fsync(h->fd) : fdatasync(h->fd);
    if (done != 0)
        return SQLITE_IOERR_FSYNC;
    // Syncing a new file does not make its entry in the folder last. Without this a power cut
    // could leave the database half written and its journal gone, with nothing to roll back from.
    // Once is enough, as the name does not change afterwards.
    if (h->folder >= 0) {
        const int synced = fsync(h->folder);
        ::close(h->folder);
        h->folder = -1;
        if (synced != 0)
            return SQLITE_IOERR_DIR_FSYNC;
    }
    return SQLITE_OK;
}

int handle_size(sqlite3_file *f, sqlite3_int64 *out) {
    struct stat st;
    if (fstat(handle_of(f)->fd, &st) != 0)
        return SQLITE_IOERR_FSTAT;
    *out = sqlite3_int64(st.st_size);
    return SQLITE_OK;
}

// Stands for both xLock and xUnlock in the table below.
int handle_lock(sqlite3_file *, int) { return SQLITE_OK; }
int handle_check_reserved(sqlite3_file *, int *out) {
    *out = 0;
    return SQLITE_OK;
}
// SQLITE_NOTFOUND tells SQLite that the request is not known here, so it carries on without it.
int handle_control(sqlite3_file *, int, void *) { return SQLITE_NOTFOUND; }
// SQLite counts the pages within one sector as at risk together when a write is cut short: with
// pages of 1024 bytes, four to a sector.
int handle_sector(sqlite3_file *) { return 4096; }
// Promises nothing special, such as atomic writes, so SQLite keeps to its cautious order of writes
// and syncs.
int handle_device(sqlite3_file *) { return 0; }

// The entries go by position, in the order of sqlite3_io_methods. Version 1 ends at handle_device,
// so SQLite does not call the null shared memory and memory mapping entries after it; raising the
// version means filling them.
const sqlite3_io_methods handle_methods = {1,
                                           handle_close,
                                           handle_read,
                                           handle_write,
                                           handle_truncate,
                                           handle_sync,
                                           handle_size,
                                           handle_lock,
                                           handle_lock,
                                           handle_check_reserved,
                                           handle_control,
                                           handle_sector,
                                           handle_device,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};

// Any other file: the default VFS's own, passed through.
struct PassedFile {
    // First for the same reason as in HandleFile: real() casts SQLite's pointer back to this
    // struct.
    sqlite3_file base;
    // The default VFS's file, in memory of its own that vfs_open allocates and passed_close frees.
    sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<PassedFile *>(f)->real; }

// Closes the real file before freeing its memory, and keeps the result of the close to return
// after both.
int passed_close(sqlite3_file *f) {
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    sqlite3_free(real(f));
    return rc;
}
int passed_read(sqlite3_file *f, void *to, int n, sqlite3_int64 at) {
    return real(f)->pMethods->xRead(real(f), to, n, at);
}
int passed_write(sqlite3_file *f, const void *from, int n, sqlite3_int64 at) {
    return real(f)->pMethods->xWrite(real(f), from, n, at);
}
int passed_truncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int passed_sync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int passed_size(sqlite3_file *f, sqlite3_int64 *out) { return real(f)->pMethods->xFileSize(real(f), out); }
int passed_lock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int passed_unlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int passed_check_reserved(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int passed_control(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int passed_sector(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int passed_device(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
// SQLite sees version 3 in passed_methods whatever the real file offers, so each call added after
// version 1 must look at the real version first: an older table may not have the entry at all.
int passed_shm_map(sqlite3_file *f, int page, int size, int extend, void volatile **out) {
    if (real(f)->pMethods->iVersion < 2)
        return SQLITE_IOERR_SHMMAP;
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int passed_shm_lock(sqlite3_file *f, int offset, int n, int flags) {
    if (real(f)->pMethods->iVersion < 2)
        return SQLITE_IOERR_SHMLOCK;
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void passed_shm_barrier(sqlite3_file *f) {
    if (real(f)->pMethods->iVersion >= 2)
        real(f)->pMethods->xShmBarrier(real(f));
}
int passed_shm_unmap(sqlite3_file *f, int remove) {
    // A file without shared memory has none to unmap, so this is a success, unlike mapping or
    // locking it.
    if (real(f)->pMethods->iVersion < 2)
        return SQLITE_OK;
    return real(f)->pMethods->xShmUnmap(real(f), remove);
}
int passed_fetch(sqlite3_file *f, sqlite3_int64 at, int n, void **out) {
    // SQLITE_OK with a null pointer means that no mapping is to be had, and SQLite then reads the
    // page through xRead.
    if (real(f)->pMethods->iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return real(f)->pMethods->xFetch(real(f), at, n, out);
}
int passed_unfetch(sqlite3_file *f, sqlite3_int64 at, void *p) {
    if (real(f)->pMethods->iVersion < 3)
        return SQLITE_OK;
    return real(f)->pMethods->xUnfetch(real(f), at, p);
}

// Version 3 is what makes SQLite look at the shared memory and mapping entries, so that WAL and
// memory mapping work where the real file has them.
const sqlite3_io_methods passed_methods = {3,
                                           passed_close,
                                           passed_read,
                                           passed_write,
                                           passed_truncate,
                                           passed_sync,
                                           passed_size,
                                           passed_lock,
                                           passed_unlock,
                                           passed_check_reserved,
                                           passed_control,
                                           passed_sector,
                                           passed_device,
                                           passed_shm_map,
                                           passed_shm_lock,
                                           passed_shm_barrier,
                                           passed_shm_unmap,
                                           passed_fetch,
                                           passed_unfetch};

// Why the handle `fd` of the journal `journal` of the database `database` is not one
// SQLite may take as that database's, with what to do; empty when it may.
std::string journal_fault(int fd, const std::string &journal, const std::string &database) {
    // `st` is the journal, told by its open handle so that a rename meanwhile cannot swap what is
    // checked; `file` is the database.
    struct stat st, file;
    if (fstat(fd, &st) != 0)
        return journal + " cannot be told (" + strerror(errno) + ")";
    const std::string at = ", at the name of the journal SQLite keeps beside " + database;
    const std::string untouched = ". Nothing of it was read into " + database + ", nor anything written into either";
    const std::string away = "move " + journal + " away (mv), then try again";
    // The kind comes before the owner: a folder, pipe or device is refused whoever owns it.
    if (!S_ISREG(st.st_mode))
        return journal + " is " + store_parts::what_stands(journal, st) + at + ", which SQLite can use for nothing" +
               untouched + ". Move it away (mv), then try again";
    if (st.st_nlink != 1)
        return journal + " (" + store_parts::what_stands(journal, st) + ") has " + std::to_string(st.st_nlink) +
               " names (hard links)" + at + ": a program could write into it through another name while SQLite uses it" +
               untouched + ". Remove its other names (find / -samefile " + journal + " lists them), or " + away;
    const bool owner_known = stat(database.c_str(), &file) == 0;
    // A journal is taken from this user or from the database's owner. Run as root on a file of
    // user 1000, a journal of user 1000 passes and one of user 1001 does not. When the database
    // cannot be told, only this user's own passes.
    if (st.st_uid == geteuid() || (owner_known && st.st_uid == file.st_uid))
        return "";
    // Changes only the words of the refusal: another user's journal is refused whether or not it
    // would be played back.
    const bool live = store_parts::live_journal(fd);
    const std::string whose = std::to_string(st.st_uid);
    return journal + " (" + store_parts::what_stands(journal, st) + ") is user " + whose + "'s" + at +
           ", neither this user's (" + std::to_string(geteuid()) + ")" +
           (owner_known ? " nor the file's owner's (" + std::to_string(file.st_uid) + ")" : std::string()) +
           ": SQLite would " +
           (live ? "play what it holds back into the file"
                 : "keep the file's journal in it, which that user may write into") +
           untouched + ". Where a service of this file that ran as user " + whose +
           " stopped in the middle of a write, run the command as user " + whose + "; otherwise " + away;
}

// Opens the journal `name` as SQLite asks (`flags`) and checks it by its handle.
int open_journal(const char *name, HandleFile *h, int flags, int *out) {
    // vfs_open calls this only for a name longer than the suffix and ending in it, so the cut
    // below leaves a database name that is not empty.
    const std::string journal = name;
    const std::string database = journal.substr(0, journal.size() - strlen(JournalSuffix));
    const bool write = (flags & SQLITE_OPEN_READWRITE) != 0;
    // Never through a link, never blocked by a pipe at the name.
    const int base = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat file;
    // Gives a new journal its mode and, under root, its owner. The journal can be opened without
    // it, with a mode of 0600.
    const bool database_there = stat(database.c_str(), &file) == 0;
    int fd = -1;
    bool made = false;
    // Another process may make or remove the journal between the two opens: the first finds it
    // there (EEXIST), the second finds it gone (ENOENT). Then both are tried again, up to eight
    // times. Any other failure ends the loop at once.
    for (int tries = 0; fd < 0 && tries < 8; ++tries) {
        // Made here when none is there: then no one else has it open.
        if (flags & SQLITE_OPEN_CREATE) {
            // O_EXCL makes the file or fails, and does not follow a link at the name. The mode is
            // the database's less the umask, so that a journal, which holds pages of the database,
            // is no more open to others than the database is.
            fd = ::open(name, base | O_CREAT | O_EXCL, database_there ? (file.st_mode & 0777) : 0600);
            made = fd >= 0;
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        fd = ::open(name, base);
        if (fd >= 0 || errno != ENOENT || !(flags & SQLITE_OPEN_CREATE))
            break;
    }
    if (fd < 0) {
        // Kept at once, as building the text and the call to access below may change errno.
        const int why = errno;
        if (why == ELOOP)
            refusal = journal + " is a symbolic link, at the name of the journal SQLite keeps beside " + database +
                      ", which SQLite opens through no symbolic link. Remove the link (rm " + journal +
                      "), then try again";
        // As SQLite's own VFS tells a folder where no journal can be made.
        return why == EACCES && !made && (flags & SQLITE_OPEN_CREATE) && access(name, F_OK) != 0
                   ? SQLITE_READONLY_DIRECTORY
                   : SQLITE_CANTOPEN;
    }
    // O_NONBLOCK was there only so that the open itself could not hang on a pipe; the handle is
    // used without it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Comes before the file is given to SQLite, so nothing of a refused journal is played back.
    // One just made with O_EXCL is new and empty and needs no check.
    const std::string fault = made ? std::string() : journal_fault(fd, journal, database);
    if (!fault.empty()) {
        ::close(fd);
        refusal = fault;
        return SQLITE_CANTOPEN;
    }
    // As SQLite does for root: the journal is the database's owner's, who may finish
    // a write it holds.
    if (made && geteuid() == 0 && database_there && fchown(fd, file.st_uid, file.st_gid) != 0) {
        // Root's own journal is root's: one SQLite may use all the same.
    }
    // From here the handle belongs to the file, and handle_close closes it.
    h->fd = fd;
    h->owned = true;
    // Opened only for a journal made here; one that was already there has no new name to sync.
    h->folder = made ? ::open(service_text::folder_of(journal).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    h->base.pMethods = &handle_methods;
    if (out)
        *out = flags;
    return SQLITE_OK;
}

// Sends an open one of three ways: a bound name to its caller's handle, a main journal to
// open_journal, anything else to the default VFS.
int vfs_open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *out) {
    // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the file
    // is whole.
    f->pMethods = nullptr;
    if (is_bound(name)) {
        // Only a main database may be bound. SQLite's open of a journal beside it fails here, so a
        // connection that writes to it needs a journal mode that keeps no journal file.
        if (!(flags & SQLITE_OPEN_MAIN_DB))
            return SQLITE_CANTOPEN;
        std::lock_guard<std::mutex> lock(bound_lock);
        const auto found = bound_files.find(name);
        // The Bound of this name has ended, or there never was one.
        if (found == bound_files.end())
            return SQLITE_CANTOPEN;
        HandleFile *h = handle_of(f);
        h->fd = found->second;
        // Closing the connection leaves the handle open. The caller must keep it open until then,
        // as the file holds only its number.
        h->owned = false;
        h->folder = -1;
        f->pMethods = &handle_methods;
        if (out)
            *out = flags;
        return SQLITE_OK;
    }
    // A temporary file may come with no name. The suffix alone, 8 characters, is not taken as a
    // journal's name, as no database name would be left.
    const size_t length = name ? strlen(name) : 0;
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && length > strlen(JournalSuffix) &&
        strcmp(name + length - strlen(JournalSuffix), JournalSuffix) == 0)
        return open_journal(name, handle_of(f), flags, out);
    sqlite3_vfs *u = under();
    PassedFile *p = reinterpret_cast<PassedFile *>(f);
    // Allocated apart because the size is that of whichever default VFS stands now, while szOsFile
    // was fixed at registration.
    p->real = static_cast<sqlite3_file *>(sqlite3_malloc(u->szOsFile));
    if (!p->real)
        return SQLITE_NOMEM;
    // Leaves pMethods null unless xOpen sets it, which the test after the open relies on.
    memset(p->real, 0, size_t(u->szOsFile));
    const int rc = u->xOpen(u, name, p->real, flags, out);
    if (rc != SQLITE_OK || !p->real->pMethods) {
        // The default VFS closes what it opened when its open fails.
        sqlite3_free(p->real);
        p->real = nullptr;
        // An open that reports success but sets no methods gives a file that cannot be used, so it
        // becomes a failure.
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->pMethods = &passed_methods;
    return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs *, const char *name, int sync_folder) {
    if (is_bound(name))
        return SQLITE_OK;
    return under()->xDelete(under(), name, sync_folder);
}

int vfs_access(sqlite3_vfs *, const char *name, int flags, int *out) {
    // Nothing lies beside a file that has no name.
    if (is_bound(name)) {
        *out = 0;
        return SQLITE_OK;
    }
    return under()->xAccess(under(), name, flags, out);
}

int vfs_full_pathname(sqlite3_vfs *, const char *name, int n, char *out) {
    // A bound name is already whole; the default VFS would take it for a relative path and put the
    // current folder before it.
    if (is_bound(name)) {
        // `n` counts the closing zero too: ":vantas-bound:1" has 15 characters and needs n of at
        // least 16.
        if (int(strlen(name)) >= n)
            return SQLITE_CANTOPEN;
        strcpy(out, name);
        return SQLITE_OK;
    }
    return under()->xFullPathname(under(), name, n, out);
}

void *vfs_dl_open(sqlite3_vfs *, const char *name) { return under()->xDlOpen(under(), name); }
void vfs_dl_error(sqlite3_vfs *, int n, char *out) { under()->xDlError(under(), n, out); }
void (*vfs_dl_sym(sqlite3_vfs *, void *handle, const char *symbol))(void) {
    return under()->xDlSym(under(), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs *, void *handle) { under()->xDlClose(under(), handle); }
int vfs_randomness(sqlite3_vfs *, int n, char *out) { return under()->xRandomness(under(), n, out); }
int vfs_sleep(sqlite3_vfs *, int microseconds) { return under()->xSleep(under(), microseconds); }
int vfs_current_time(sqlite3_vfs *, double *out) { return under()->xCurrentTime(under(), out); }
int vfs_last_error(sqlite3_vfs *, int n, char *out) {
    return under()->xGetLastError ? under()->xGetLastError(under(), n, out) : 0;
}
int vfs_current_time_int64(sqlite3_vfs *, sqlite3_int64 *out) {
    sqlite3_vfs *u = under();
    // The millisecond clock came with version 2 of the struct, so the version is looked at before
    // the member.
    if (u->iVersion >= 2 && u->xCurrentTimeInt64)
        return u->xCurrentTimeInt64(u, out);
    // Days of the Julian calendar count, turned into milliseconds at 86400000 a day: 2440587.5,
    // the start of 1970 UTC, gives 210866760000000.
    double days = 0;
    const int rc = u->xCurrentTime(u, &days);
    *out = sqlite3_int64(days * 86400000.0);
    return rc;
}

sqlite3_vfs vfs;

// Looked up at each call, so a default VFS registered later is used from then on. Were this VFS
// made the default, it would find itself and call itself without end; "unix" is taken instead.
sqlite3_vfs *under() {
    sqlite3_vfs *found = sqlite3_vfs_find(nullptr);
    return found && found != &vfs ? found : sqlite3_vfs_find("unix");
}

} // namespace

const char *name() {
    // Threads may come here at once: one fills and registers the struct while the others wait, so
    // none gets the name before SQLite knows it.
    static std::once_flag registered;
    std::call_once(registered, [] {
        sqlite3_vfs *u = sqlite3_vfs_find("unix");
        vfs.iVersion = 2;
        // SQLite allocates this many bytes for a file before it is known which struct will lie in
        // them, so it must hold the larger.
        vfs.szOsFile = int(sizeof(HandleFile) > sizeof(PassedFile) ? sizeof(HandleFile) : sizeof(PassedFile));
        vfs.mxPathname = u ? u->mxPathname : 512;
        vfs.zName = VfsName;
        vfs.xOpen = vfs_open;
        vfs.xDelete = vfs_delete;
        vfs.xAccess = vfs_access;
        vfs.xFullPathname = vfs_full_pathname;
        vfs.xDlOpen = vfs_dl_open;
        vfs.xDlError = vfs_dl_error;
        vfs.xDlSym = vfs_dl_sym;
        vfs.xDlClose = vfs_dl_close;
        vfs.xRandomness = vfs_randomness;
        vfs.xSleep = vfs_sleep;
        vfs.xCurrentTime = vfs_current_time;
        vfs.xGetLastError = vfs_last_error;
        vfs.xCurrentTimeInt64 = vfs_current_time_int64;
        // The 0 keeps it from becoming the default, so connections that do not name it are left
        // alone.
        sqlite3_vfs_register(&vfs, 0);
    });
    return VfsName;
}

// The count only goes up, so a name is not used again after its Bound ends and an old name cannot
// reach a newer handle.
Bound::Bound(int fd) {
    std::lock_guard<std::mutex> lock(bound_lock);
    _name = BoundPrefix + std::to_string(++bound_count);
    bound_files[_name] = fd;
}

// Ends new opens by this name. A connection already open has its own copy of the handle's number
// and goes on using it.
Bound::~Bound() {
    std::lock_guard<std::mutex> lock(bound_lock);
    bound_files.erase(_name);
}

// Speaks for the calling thread only: ask on the thread that made the SQLite call.
std::string journal_refusal() { return refusal; }

void clear_journal_refusal() { refusal.clear(); }

// Tells which file on disk an open SQLite file is, from its handle and not its name. The methods
// pointer shows whether the struct is a HandleFile at all; for a null or passed file it returns
// false and leaves `dev` and `ino` as they were.
bool identity(sqlite3_file *file, uint64_t *dev, uint64_t *ino) {
    struct stat st;
    if (!file || file->pMethods != &handle_methods || fstat(handle_of(file)->fd, &st) != 0)
        return false;
    *dev = uint64_t(st.st_dev);
    *ino = uint64_t(st.st_ino);
    return true;
}

} // namespace store_vfs
