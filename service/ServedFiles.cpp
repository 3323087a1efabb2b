// The serving process's record of its files, beside the database.
#include "ServedFiles.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace served_files {

namespace {

// Publishes which process serves a database, with the device and inode numbers of its three files,
// and lets another process read that back. Record::keep writes the text to a temporary file under
// a write lock and renames it into place; the descriptor kept in _fd holds the lock until withdraw
// closes it or the process ends. served_by accepts the text only while that lock is held and its
// holder's pid matches the first line. Both sides rely on the order of Labels.
const char *const Labels[3] = {"database", "wal", "shm"};
// A line of the record: "wal 2049 1234567".
const size_t LineMax = 64;

// The whole file at `fd`, up to `room` bytes.
bool read_all(int fd, char *text, size_t room, size_t *length) {
    size_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, text + at, room - at, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A full buffer ends the read too, so a longer file is cut at `room` bytes and still
        // counts as read.
        if (n == 0 || at + size_t(n) == room) {
            *length = at + size_t(n);
            return true;
        }
        at += size_t(n);
    }
}

} // namespace

std::string record_name(const std::string &file) { return file + "-service"; }

bool Record::keep(const std::string &file, const Id ids[3], std::string *error) {
    withdraw();
    const std::string name = record_name(file);
    const std::string temporary = name + "." + std::to_string(getpid());
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        *error = "cannot make " + temporary + " (" + strerror(errno) + ")";
        return false;
    }
    // Locked before it is in place: a command never finds it unlocked while this process serves.
    struct flock whole = {};
    // l_len stays 0, which means up to the end of the file however far it grows, so a lock taken
    // while it is empty covers the text written next.
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    std::string text = "process " + std::to_string(getpid()) + "\n";
    for (size_t i = 0; i < 3; ++i) {
        char line[LineMax];
        snprintf(line, sizeof(line), "%s %" PRIu64 " %" PRIu64 "\n", Labels[i], ids[i].dev, ids[i].ino);
        text += line;
    }
    const bool written = fcntl(fd, F_SETLK, &whole) == 0 &&
                         write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         rename(temporary.c_str(), name.c_str()) == 0;
    if (!written) {
        *error = "cannot write " + name + " (" + strerror(errno) + ")";
        unlink(temporary.c_str());
        ::close(fd);
        return false;
    }
    _fd = fd;
    _name = name;
    return true;
}

void Record::withdraw() {
    if (_fd < 0)
        return;
    struct stat mine, named;
    if (fstat(_fd, &mine) == 0 && stat(_name.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
        unlink(_name.c_str());
    ::close(_fd);
    _fd = -1;
    _name.clear();
}

bool served_by(const std::string &file, pid_t *pid, Id ids[3]) {
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO.
    const int fd = ::open(record_name(file).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    char text[4 * LineMax];
    size_t length = 0;
    // F_GETLK takes no lock: it overwrites `probe` with a conflicting one, or sets l_type to
    // F_UNLCK when there is none.
    const bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK && probe.l_pid > 0;
    const bool read = held && read_all(fd, text, sizeof(text) - 1, &length);
    ::close(fd);
    if (!read)
        return false;
    text[length] = 0;
    // Field by field, in their order; the process named is the one that holds the lock.
    long long named = 0;
    int at = 0;
    // %n is not counted in the result: "process 4242\n" returns 1 and sets `at` to 13, where the
    // next line starts.
    if (sscanf(text, "process %lld\n%n", &named, &at) != 1 || at == 0 || named != probe.l_pid)
        return false;
    for (size_t i = 0; i < 3; ++i) {
        char label[16];
        uint64_t dev = 0, ino = 0;
        int used = 0;
        if (sscanf(text + at, "%15s %" SCNu64 " %" SCNu64 "\n%n", label, &dev, &ino, &used) != 3 || used == 0 ||
            strcmp(label, Labels[i]) != 0)
            return false;
        // Filled line by line, so a bad later line returns false with earlier entries already
        // overwritten.
        ids[i].dev = dev;
        ids[i].ino = ino;
        at += used;
    }
    *pid = probe.l_pid;
    return true;
}

} // namespace served_files
