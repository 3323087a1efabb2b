// The decision about the service's files once lost, and the looks at them it rests on.
#include "LostFiles.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lost_files {

AtName at_name(const std::string &name, uint64_t dev, uint64_t ino, off_t *size) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? AtName::None : AtName::Other;
    if (size)
        *size = st.st_size;
    return uint64_t(st.st_dev) == dev && uint64_t(st.st_ino) == ino ? AtName::Mine : AtName::Other;
}

Decision decide(const Seen &seen) {
    if (!seen.named)
        return {Verdict::LetGo, Why::None};
    if (!seen.locked)
        return {seen.lockable ? Verdict::Wait : Verdict::WriteNothing,
                seen.lockable ? Why::NotLocked : Why::NotLockable};
    // SQLite would write the frames as it finds them now into the file.
    if (seen.log_cut)
        return {Verdict::WriteNothing, Why::LogCut};
    // A program that opened the file since its log or index went has made its own;
    // until it has closed the file it may still write.
    const bool opened_since = seen.log == AtName::Other || seen.index == AtName::Other;
    if (opened_since && seen.others_hold)
        return {Verdict::Wait, Why::OpenedSince};
    // The service's log was made against the file as it left it: into any other
    // content it would write pages that no longer fit.
    if (!seen.file_as_left)
        return {Verdict::WriteNothing, Why::FileWritten};
    // The next program to open the file reads that log over it, whatever the
    // service writes into it.
    if (seen.log == AtName::Other && seen.other_log_written)
        return {Verdict::WriteNothing, Why::OtherLog};
    if (opened_since && seen.log == AtName::Mine)
        return {Verdict::LeaveInLog, Why::IndexReplaced};
    if (seen.others_hold && seen.just_locked)
        return {Verdict::Wait, Why::JustLocked};
    return {Verdict::WriteBack, Why::None};
}

Stamp stamp_of(int fd) {
    Stamp s;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return s;
    s.known = true;
    s.size = int64_t(st.st_size);
    s.seconds = int64_t(st.st_mtim.tv_sec);
    s.nanoseconds = int64_t(st.st_mtim.tv_nsec);
    return s;
}

namespace {

// SQLite's index of the log (the -shm) begins with two copies of its header.
const size_t IndexHeaderBytes = 48;
const size_t IndexIsInit = 12, IndexFrames = 16;
// The log's header, and each frame's header before its page.
const int64_t LogHeaderBytes = 32, FrameHeaderBytes = 24;

// One copy of the index's header, read as SQLite's readers read it.
void read_header(volatile unsigned char *from, unsigned char *to) {
    for (size_t i = 0; i < IndexHeaderBytes; ++i)
        to[i] = from[i];
}

bool header_now(volatile unsigned char *index, unsigned char *header) {
    unsigned char second[IndexHeaderBytes];
    read_header(index, header);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    read_header(index + IndexHeaderBytes, second);
    return memcmp(header, second, IndexHeaderBytes) == 0;
}

} // namespace

namespace {

// The log's header when it begins as SQLite writes it, with its page size.
bool log_header(sqlite3_file *log, int64_t *page_bytes) {
    unsigned char h[LogHeaderBytes];
    if (log->pMethods->xRead(log, h, int(sizeof(h)), 0) != SQLITE_OK || h[0] != 0x37 || h[1] != 0x7f ||
        h[2] != 0x06 || (h[3] != 0x82 && h[3] != 0x83))
        return false;
    const uint32_t page = uint32_t(h[8]) << 24 | uint32_t(h[9]) << 16 | uint32_t(h[10]) << 8 | h[11];
    *page_bytes = int64_t(page);
    return page >= 512 && page <= 65536;
}

// Whether `log` holds less than `frames` frames of a log begun with its header.
bool holds_less(sqlite3_file *log, uint32_t frames) {
    sqlite3_int64 size = 0;
    int64_t page_bytes = 0;
    if (log->pMethods->xFileSize(log, &size) != SQLITE_OK)
        return false;
    // The header is written with the first frame of a log begun from its start.
    return size < LogHeaderBytes || !log_header(log, &page_bytes) ||
           size < LogHeaderBytes + int64_t(frames) * (FrameHeaderBytes + page_bytes);
}

} // namespace

bool log_cut(sqlite3 *db, int frames) {
    sqlite3_file *log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return false;
    // Right after a commit, the frames in the log are those SQLite tells; what looks
    // cut then is confirmed through the index, which another program may have changed.
    if (frames >= 0 && (frames == 0 || !holds_less(log, uint32_t(frames))))
        return false;
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return false;
    volatile void *region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region)
        return false;
    volatile unsigned char *index = static_cast<volatile unsigned char *>(region);
    unsigned char before[IndexHeaderBytes], after[IndexHeaderBytes];
    if (!header_now(index, before) || !before[IndexIsInit])
        return false;
    uint32_t written = 0;
    memcpy(&written, before + IndexFrames, sizeof(written));
    if (written == 0 || !holds_less(log, written))
        return false;
    // Another program that wrote the log from its start again, or emptied it once all
    // of it was in the file (SQLite's TRUNCATE), changed the header meanwhile.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return header_now(index, after) && memcmp(before, after, IndexHeaderBytes) == 0;
}

namespace {

bool copy_file(int from, const std::string &to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, buffer, sizeof(buffer), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
        at += n;
    }
    return ::close(out) == 0 && ok;
}

} // namespace

std::string copy_for_reading(int fd, const std::string &log_name, std::string *error) {
    const char *tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantas-next-read-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        *error = "no folder for a copy of it: " + std::string(strerror(errno));
        return std::string();
    }
    const std::string copy = folder + "/next.db";
    bool ok = copy_file(fd, copy);
    // No lock of SQLite's is held on the log, so a handle of it may be closed.
    const int log = ok ? ::open(log_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    struct stat st;
    if (log >= 0) {
        ok = fstat(log, &st) == 0 && (!S_ISREG(st.st_mode) || copy_file(log, copy + "-wal"));
        ::close(log);
    } else if (ok && errno != ENOENT && errno != ENOTDIR) {
        ok = false;
    }
    if (!ok) {
        *error = "it could not be copied to be read: " + std::string(strerror(errno));
        remove_copy(copy);
        return std::string();
    }
    return copy;
}

void remove_copy(const std::string &copy) {
    for (const char *beside : {"", "-wal", "-shm", "-journal"})
        unlink((copy + beside).c_str());
    const size_t slash = copy.rfind('/');
    if (slash != std::string::npos)
        rmdir(copy.substr(0, slash).c_str());
}

} // namespace lost_files
