// The commands' socket: the service's listener and the command's end of it.
#include "CommandSocket.h"

#include "Log.h"
#include "Text.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace command_socket {

namespace {

// The first frame of a request: which way of speaking the command expects.
const char *const Hello = "vantas-service commands 1";

// Frame types: from the command, its hello, a word, a piece of its input and the
// end of the request; from the service, a sign of life, a piece of standard error,
// one of standard output and the exit code, which ends the answer.
enum : char { FrameHello = 'V', FrameWord = 'A', FrameInput = 'I', FrameGo = 'G' };
enum : char { FrameAlive = 'K', FrameError = 'E', FrameOutput = 'O', FrameExit = 'X' };

using Clock = std::chrono::steady_clock;
using service_log::steady_seconds;
using service_text::folder_of;

// The socket's folder beside the file named `name`, its spare names (the folder's
// name, '-' and SpareLetters letters or digits), and the socket in it.
const char *const FolderSuffix = ".commands";
const char *const SocketName = "socket";
enum : size_t { SpareLetters = 6 };

bool spare_of(const std::string &entry, const std::string &folder) {
    if (entry.size() != folder.size() + 1 + SpareLetters || entry.compare(0, folder.size(), folder) != 0 ||
        entry[folder.size()] != '-')
        return false;
    for (size_t i = folder.size() + 1; i < entry.size(); ++i)
        if (!isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

// The folder and the name of the file `path` leads to, past every symbolic link of
// its last component, as SQLite names the journal beside it; whether or not a file
// is there (a file the service lost keeps its name). False for a path that names
// no file (a folder's own name).
bool place_of(const std::string &path, std::string *folder, std::string *name) {
    std::string at = path;
    // As many links as the system follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        char text[PATH_MAX];
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        const ssize_t length = readlink(at.c_str(), text, sizeof(text) - 1);
        if (length <= 0)
            break;
        text[length] = 0;
        // A relative link leads from its own folder.
        at = text[0] == '/' || at.find('/') == std::string::npos ? std::string(text) : folder_of(at) + "/" + text;
    }
    const size_t slash = at.rfind('/');
    *name = slash == std::string::npos ? at : at.substr(slash + 1);
    *folder = folder_of(at);
    return !name->empty() && *name != "." && *name != "..";
}

// The file's folder, opened to read its names where this user may, else only to be
// reached through; -1 when it cannot be.
int open_folder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The names in the folder `fd` (opened to be read) that are spare names of `entry`.
std::vector<std::string> spares_in(int fd, const std::string &entry) {
    std::vector<std::string> found;
    const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0)
            ::close(listing);
        return found;
    }
    while (const dirent *e = readdir(d))
        if (spare_of(e->d_name, entry))
            found.push_back(e->d_name);
    closedir(d);
    return found;
}

// The socket in the folder `fd`, named through the folder's handle: as short
// whatever the folder's path, and never another folder put at its name meanwhile.
bool address_of(int fd, sockaddr_un *where, socklen_t *length) {
    memset(where, 0, sizeof(*where));
    where->sun_family = AF_UNIX;
    const int n = snprintf(where->sun_path, sizeof(where->sun_path), "/proc/self/fd/%d/%s", fd, SocketName);
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(n) + 1);
    return n > 0 && size_t(n) < sizeof(where->sun_path);
}

// What stands at the entry `entry` of the folder `fd`, and whose, as a log line says it.
std::string what_stands(int fd, const std::string &entry) {
    struct stat st;
    if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::string("nothing that can be told (") + strerror(errno) + ")";
    const char *kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISLNK(st.st_mode)  ? "a symbolic link"
                       : S_ISREG(st.st_mode)  ? "a file"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a special file";
    return std::string(kind) + " of user " + std::to_string(st.st_uid);
}

// Removes the socket folder `entry` of the folder `parent`, where the socket is all
// it holds (a folder of the service's user, left by one that was killed).
void remove_spare(int parent, const std::string &entry) {
    const int fd = openat(parent, entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstatat(fd, SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
        unlinkat(fd, SocketName, 0);
    ::close(fd);
    unlinkat(parent, entry.c_str(), AT_REMOVEDIR);
}

// Waits for `events` on `fd` until `deadline`; false past it (errno ETIMEDOUT).
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p = {fd, events, 0};
        const int n = poll(&p, 1, int(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Reads `n` bytes by `deadline`; false when the other end closed (errno 0), went
// silent (ETIMEDOUT) or failed.
bool read_exact(int fd, void *to, size_t n, Clock::time_point deadline) {
    char *at = static_cast<char *>(to);
    while (n > 0) {
        if (!wait_for(fd, POLLIN, deadline))
            return false;
        const ssize_t got = recv(fd, at, n, MSG_DONTWAIT);
        if (got == 0) {
            errno = 0;
            return false;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        at += got;
        n -= size_t(got);
    }
    return true;
}

bool write_exact(int fd, const char *from, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        if (!wait_for(fd, POLLOUT, deadline))
            return false;
        const ssize_t sent = ::send(fd, from, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        from += sent;
        n -= size_t(sent);
    }
    return true;
}

// One frame; a longer text goes as several of the same type.
bool write_frame(int fd, char type, const char *data, size_t n) {
    do {
        const size_t part = n < FrameMax ? n : size_t(FrameMax);
        const unsigned char head[5] = {static_cast<unsigned char>(type), static_cast<unsigned char>(part >> 24),
                                       static_cast<unsigned char>(part >> 16), static_cast<unsigned char>(part >> 8),
                                       static_cast<unsigned char>(part)};
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(SilenceSeconds);
        if (!write_exact(fd, reinterpret_cast<const char *>(head), sizeof(head), deadline) ||
            !write_exact(fd, data, part, deadline))
            return false;
        data += part;
        n -= part;
    } while (n > 0);
    return true;
}

bool write_frame(int fd, char type, const std::string &text) { return write_frame(fd, type, text.data(), text.size()); }

// The exit code, which ends an answer.
bool write_exit(int fd, int status) {
    const unsigned char code[4] = {static_cast<unsigned char>(unsigned(status) >> 24),
                                   static_cast<unsigned char>(unsigned(status) >> 16),
                                   static_cast<unsigned char>(unsigned(status) >> 8),
                                   static_cast<unsigned char>(status)};
    return write_frame(fd, FrameExit, reinterpret_cast<const char *>(code), sizeof(code));
}

// A command refused before it was read: why, and exit code 1.
void refuse(int fd, const std::string &why) {
    if (write_frame(fd, FrameError, service_log::whole("%s", why.c_str())))
        write_exit(fd, 1);
}

// A refusal for a process of another user: sent at once or not at all, never waited for.
void refuse_at_once(int fd, const std::string &why) {
    const std::string text = service_log::whole("%s", why.c_str());
    std::string bytes(1, FrameError);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((text.size() >> shift) & 0xFF);
    bytes += text;
    bytes += std::string(1, FrameExit) + std::string("\0\0\0\4\0\0\0\1", 8);
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // It went away, or reads nothing: it learns nothing either way.
    }
}

// The next frame, appended to `*data` (the caller bounds what it keeps); false, with
// errno as read_exact leaves it (EMSGSIZE for a frame too long), when none came.
bool read_frame(int fd, char *type, std::string *data, Clock::time_point deadline) {
    unsigned char head[5];
    if (!read_exact(fd, head, sizeof(head), deadline))
        return false;
    *type = char(head[0]);
    const size_t n = size_t(head[1]) << 24 | size_t(head[2]) << 16 | size_t(head[3]) << 8 | size_t(head[4]);
    if (n > FrameMax) {
        errno = EMSGSIZE;
        return false;
    }
    const size_t before = data->size();
    data->resize(before + n);
    return read_exact(fd, &(*data)[before], n, deadline);
}

void wipe(std::string *text) {
    if (!text->empty())
        sodium_memzero(&(*text)[0], text->size());
    text->clear();
}

// Why a frame did not come, in words.
std::string silence(int why, const std::string &who, int seconds) {
    if (why == 0)
        return who + " ended the connection";
    if (why == ETIMEDOUT)
        return who + " sent nothing for " + std::to_string(seconds) + " s";
    if (why == EMSGSIZE)
        return who + " sent a frame longer than " + std::to_string(size_t(FrameMax)) + " bytes";
    return who + " could not be read (" + strerror(why) + ")";
}

bool peer_of(int fd, ucred *out) {
    socklen_t length = sizeof(*out);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, out, &length) == 0 && length == sizeof(*out);
}

} // namespace

Listener::Listener(Run run) : _run(std::move(run)) {}

Listener::~Listener() { stop(); }

int Listener::_take_folder(const std::string &entry, std::string *taken) {
    if (mkdirat(_parent, entry.c_str(), 0700) != 0 && errno != EEXIST) {
        *taken = _folder + "/" + entry + " cannot be made (" + strerror(errno) + ")";
        return -1;
    }
    // Never through a link, and only a folder of this user: one another user made or
    // put there is left as it is.
    const int fd = openat(_parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        *taken = _folder + "/" + entry + " is " + what_stands(_parent, entry);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        *taken = _folder + "/" + entry + " cannot be closed to other users (" + strerror(errno) + ")";
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Listener::start(const std::string &path, std::string *error) {
    std::string name;
    _path = path;
    if (!place_of(path, &_folder, &name)) {
        *error = "no way in for the commands of " + path + ": it names no file";
        return false;
    }
    const std::string later = "; until the service stops, a command run on the file waits 10 s, then finds it in use "
                              "by this service";
    _parent = open_folder(_folder);
    if (_parent < 0) {
        *error = "no way in for the commands of " + path + ": its folder " + _folder + " cannot be opened (" +
                 strerror(errno) + ")" + later;
        return false;
    }
    // The service holds the file at this name: a folder of its user at a spare name
    // is left by one that was killed, or by one that serves a file no longer here.
    const std::string main = name + FolderSuffix;
    for (const std::string &spare : spares_in(_parent, main)) {
        struct stat st;
        if (fstatat(_parent, spare.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == geteuid())
            remove_spare(_parent, spare);
    }
    std::string taken, spare_taken;
    _entry = main;
    _own = _take_folder(_entry, &taken);
    // Another user holds the name (only in a folder others may write into): a name
    // of chance beside it, which a command finds by its owner.
    for (int tries = 0; _own < 0 && tries < 16; ++tries) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        _entry = main + "-";
        for (size_t i = 0; i < SpareLetters; ++i)
            _entry += letters[randombytes_uniform(sizeof(letters) - 1)];
        if (mkdirat(_parent, _entry.c_str(), 0700) != 0) {
            spare_taken = _folder + "/" + _entry + " cannot be made (" + strerror(errno) + ")";
            continue;
        }
        _own = _take_folder(_entry, &spare_taken);
    }
    const auto fail = [&](const std::string &why) {
        *error = "no way in for the commands of " + path + ": " + why + later;
        _remove();
        return false;
    };
    if (_own < 0)
        return fail(taken + ", and " + spare_taken);
    _folder_id = Id();
    struct stat st;
    if (fstat(_own, &st) == 0)
        _folder_id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    // A socket left by a service that was killed goes; a new one takes its name.
    sockaddr_un where;
    socklen_t length = 0;
    if (unlinkat(_own, SocketName, 0) != 0 && errno != ENOENT)
        return fail(_folder + "/" + _entry + "/" + SocketName + " cannot be removed (" + strerror(errno) + ")");
    _listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (_listening < 0 || !address_of(_own, &where, &length) ||
        bind(_listening, reinterpret_cast<sockaddr *>(&where), length) != 0 || listen(_listening, 16) != 0)
        return fail("the socket " + _folder + "/" + _entry + "/" + SocketName + " cannot be made (" +
                    strerror(errno) + ")");
    _socket_id = Id();
    if (fstatat(_own, SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0)
        _socket_id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    if (pipe2(_wake, O_CLOEXEC) != 0)
        return fail(std::string("no pipe to stop it (") + strerror(errno) + ")");
    if (_entry != main)
        service_log::line("%s, not a folder of the service's user: the commands of %s come in through %s/%s "
                          "instead, where a command finds them by the folder's owner",
                          taken.c_str(), path.c_str(), _folder.c_str(), _entry.c_str());
    _stopping = false;
    _thread = std::thread([this] { _loop(); });
    return true;
}

void Listener::_remove() {
    struct stat st;
    if (_listening >= 0)
        ::close(_listening);
    _listening = -1;
    // Another service of a file at this path may have made its own since.
    if (_own >= 0 && _socket_id.ino && fstatat(_own, SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        uint64_t(st.st_dev) == _socket_id.dev && uint64_t(st.st_ino) == _socket_id.ino)
        unlinkat(_own, SocketName, 0);
    if (_parent >= 0 && _folder_id.ino && fstatat(_parent, _entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        uint64_t(st.st_dev) == _folder_id.dev && uint64_t(st.st_ino) == _folder_id.ino)
        unlinkat(_parent, _entry.c_str(), AT_REMOVEDIR);
    for (int *fd : {&_own, &_parent}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    _folder_id = _socket_id = Id();
    for (int &fd : _wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void Listener::stop() {
    if (!_thread.joinable())
        return;
    _stopping = true;
    const char wake = 1;
    if (write(_wake[1], &wake, 1) < 0) {
        // The loop looks at the flag within a fraction of a second all the same.
    }
    _thread.join();
    _strangers.flush(steady_seconds() + 3600.0);
    _remove();
}

void Listener::_loop() {
    const uid_t own = geteuid();
    while (!_stopping) {
        _strangers.flush(steady_seconds());
        pollfd p[2] = {{_listening, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (poll(p, 2, 200) <= 0 || !(p[0].revents & POLLIN))
            continue;
        const int fd = accept4(_listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // Another user's process (one that may enter the folder all the same) is
        // answered at once, with nothing of the file or of the service's user, and
        // counted: a flood of them makes a line a minute.
        ucred peer;
        const bool told = peer_of(fd, &peer);
        if (!told || (peer.uid != own && peer.uid != 0)) {
            const std::string who = told ? "user " + std::to_string(peer.uid) : "a process that cannot be told";
            _strangers.note("commands of " + who, "refused: the service takes commands of its own user and root only",
                            steady_seconds());
            refuse_at_once(fd, "this service takes commands of its own user and root only: nothing was done");
            ::close(fd);
            continue;
        }
        std::unique_lock<std::mutex> hold(_lock);
        if (_running >= RunningMax) {
            hold.unlock();
            refuse(fd, "the service of " + _path + " runs " + std::to_string(int(RunningMax)) +
                           " commands already: run this one again once they are done; nothing was done");
            ::close(fd);
            continue;
        }
        ++_running;
        hold.unlock();
        std::thread([this, fd, peer] {
            _answer(fd, peer);
            ::close(fd);
            std::lock_guard<std::mutex> done(_lock);
            --_running;
            _idle.notify_all();
        }).detach();
    }
    // A command that comes from now on finds no listener, and waits for the file; the
    // commands under way end; the socket's name goes at the stop.
    ::close(_listening);
    _listening = -1;
    std::unique_lock<std::mutex> hold(_lock);
    _idle.wait(hold, [&] { return _running == 0; });
}

void Listener::_answer(int fd, const ucred &peer) {
    // A whole request within a bounded time: a silent command holds up the next one that long at most.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3 * SilenceSeconds);
    std::vector<std::string> words;
    service_commands::Io io;
    std::string frame;
    char type = 0;
    bool hello = false, whole = false, fits = true;
    while (!whole) {
        frame.clear();
        if (!read_frame(fd, &type, &frame, deadline)) {
            const int why = errno;
            service_log::line("a command of process %ld: %s before its request was whole; nothing was done",
                              long(peer.pid), silence(why, "it", 3 * SilenceSeconds).c_str());
            wipe(&frame);
            wipe(&io.input);
            return;
        }
        if (!hello) {
            hello = type == FrameHello && frame == Hello;
            if (!hello)
                break;
        } else if (type == FrameWord) {
            fits = fits && words.size() < WordsMax;
            if (fits)
                words.push_back(frame);
        } else if (type == FrameInput) {
            fits = fits && io.input.size() + frame.size() <= InputMax;
            if (fits)
                io.input += frame;
        } else if (type == FrameGo) {
            whole = true;
        } else {
            break;
        }
    }
    wipe(&frame);
    // A command that gave up before its turn came is not run behind its back.
    pollfd gone = {fd, POLLRDHUP, 0};
    if (whole && poll(&gone, 1, 0) > 0 && (gone.revents & (POLLRDHUP | POLLHUP))) {
        service_log::line("a command of process %ld ended before it was run: it was not run", long(peer.pid));
        wipe(&io.input);
        return;
    }
    int status = 1;
    std::string command = "a command";
    if (!whole) {
        service_log::line("a command of process %ld did not speak as a command of this version does; nothing was "
                          "done",
                          long(peer.pid));
        io.fail("the service of " + _path + " does not understand this command program: run the one of its own "
                                             "version; nothing was done");
    } else if (!fits) {
        io.fail("the command is longer than the service takes (" + std::to_string(size_t(WordsMax)) + " words, " +
                std::to_string(size_t(InputMax >> 20)) + " MiB of input): nothing was done");
    } else {
        // A command given up (its end shut for writing, or gone) stops where it looks.
        io.stop = [fd] {
            pollfd gone = {fd, POLLRDHUP, 0};
            return poll(&gone, 1, 0) > 0 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR));
        };
        // The command runs on a thread of its own; meanwhile its end hears every
        // second that it runs, and can tell a service that stopped from a long import.
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::thread running([&] {
            const int got = _run(words, &io, &command);
            std::lock_guard<std::mutex> hold(lock);
            status = got;
            done = true;
            ended.notify_all();
        });
        bool heard = true;
        std::unique_lock<std::mutex> hold(lock);
        while (!ended.wait_for(hold, std::chrono::seconds(1), [&] { return done; }))
            if (heard) {
                hold.unlock();
                heard = write_frame(fd, FrameAlive, "", 0);
                hold.lock();
            }
        hold.unlock();
        running.join();
        service_log::line("ran %s of process %ld, user %lu: exit code %d", command.c_str(), long(peer.pid),
                          (unsigned long)peer.uid, status);
    }
    wipe(&io.input);
    if (!write_frame(fd, FrameError, io.err) || !write_frame(fd, FrameOutput, io.out) || !write_exit(fd, status)) {
        const int why = errno;
        service_log::line("the answer to a command of process %ld could not be sent (%s); the command ran, its exit "
                          "code %d",
                          long(peer.pid), why == ETIMEDOUT ? "it took nothing for 10 s" : strerror(why), status);
    }
}

namespace {

// Connects `fd` to the socket in the folder `entry` of the folder `parent` when that
// folder is one of the users in `trusted`: Answered once connected, NoListener where
// no such socket listens, Closed where the folder is closed to this user (its owner
// in `owner`), Failed with the reason in `error`.
Outcome reach(int fd, int parent, const std::string &entry, const std::vector<uid_t> &trusted, uid_t *owner,
              std::string *error) {
    const int folder = openat(parent, entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (folder < 0 || fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) ||
        std::find(trusted.begin(), trusted.end(), st.st_uid) == trusted.end()) {
        if (folder >= 0)
            ::close(folder);
        return NoListener;
    }
    *owner = st.st_uid;
    sockaddr_un where;
    socklen_t length = 0;
    const int connected =
        address_of(folder, &where, &length) ? connect(fd, reinterpret_cast<sockaddr *>(&where), length) : -1;
    const int why = connected == 0 ? 0 : errno;
    ::close(folder);
    if (connected == 0)
        return Answered;
    if (why == EACCES)
        return Closed;
    if (why == ECONNREFUSED || why == ENOENT || why == ENOTDIR)
        return NoListener;
    *error = std::string(why == EAGAIN || why == EINPROGRESS
                             ? "no room for it within " + std::to_string(int(SilenceSeconds)) + " s"
                             : strerror(why));
    return Failed;
}

} // namespace

Outcome send(const std::string &path, const std::vector<std::string> &words, const std::string &input, int *code,
             std::string *error, int give_up) {
    std::string folder, name;
    if (!place_of(path, &folder, &name))
        return NoListener;
    const int parent = open_folder(folder);
    if (parent < 0)
        return NoListener;
    // The users a service of the file may run as: this one, root, the file's owner and
    // its folder's, who could put another file at the path as well.
    std::vector<uid_t> trusted = {geteuid(), 0};
    struct stat st;
    if (fstat(parent, &st) == 0)
        trusted.push_back(st.st_uid);
    if (fstatat(parent, name.c_str(), &st, 0) == 0)
        trusted.push_back(st.st_uid);
    const std::string main = name + FolderSuffix;
    // The folder at the name first; where another user holds it, those of spare names.
    std::vector<std::string> entries = {main};
    Outcome got = NoListener;
    uid_t closed_to = 0;
    std::string closed, why;
    int fd = -1;
    for (size_t i = 0; i < entries.size() && got != Answered; ++i) {
        if (fd < 0)
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = std::string("cannot make a socket to reach the service (") + strerror(errno) + ")";
            ::close(parent);
            return Failed;
        }
        // A listener whose queue is full takes this long at most to take the connection.
        const timeval wait = {SilenceSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
        uid_t owner = 0;
        got = reach(fd, parent, entries[i], trusted, &owner, &why);
        if (got == Failed) {
            *error = "the service that serves " + path + " did not take the command (" + why + "): nothing was sent";
            ::close(fd);
            ::close(parent);
            return Failed;
        }
        if (got == Closed && closed.empty()) {
            closed = folder + "/" + entries[i];
            closed_to = owner;
        }
        if (got != Answered) {
            // A failed connect leaves the socket unusable for another.
            ::close(fd);
            fd = -1;
        }
        if (i == 0 && got != Answered)
            for (const std::string &spare : spares_in(parent, main))
                entries.push_back(spare);
    }
    ::close(parent);
    if (got != Answered) {
        if (closed.empty())
            return NoListener;
        *error = "the commands of a service of it come in through " + closed + ", which is user " +
                 std::to_string(closed_to) + "'s alone: this user (" + std::to_string(geteuid()) +
                 ") cannot enter it, and a service carries out the commands of its own user and root only. Nothing "
                 "was sent to it and nothing was done; run the command as user " + std::to_string(closed_to) +
                 " or as root";
        return Closed;
    }
    ucred peer;
    if (!peer_of(fd, &peer)) {
        ::close(fd);
        *error = "the process that listens for the commands of " + path + " cannot be told: nothing was sent to it";
        return Failed;
    }
    if (std::find(trusted.begin(), trusted.end(), peer.uid) == trusted.end()) {
        ::close(fd);
        *error = "a process of another user (" + std::to_string(peer.uid) + ", process " + std::to_string(peer.pid) +
                 ") listens for the commands of " + path +
                 ": nothing was sent to it. A service of this database runs as this user, as root, as the "
                 "file's owner or as its folder's";
        return Failed;
    }
    const std::string service = "the service that serves " + path + " (process " + std::to_string(peer.pid) + ")";
    bool sent = write_frame(fd, FrameHello, Hello);
    for (size_t i = 0; sent && i < words.size(); ++i)
        sent = write_frame(fd, FrameWord, words[i]);
    for (size_t at = 0; sent && at < input.size(); at += FrameMax)
        sent = write_frame(fd, FrameInput, input.data() + at, std::min(size_t(FrameMax), input.size() - at));
    sent = sent && write_frame(fd, FrameGo, "", 0);
    const int unsent = sent ? 0 : errno;
    // A service that refused the command at once (another user's) said why before it
    // closed: what it said is read all the same.
    if (!sent && unsent != EPIPE && unsent != ECONNRESET) {
        ::close(fd);
        *error = service + " did not take the command (" +
                 (unsent == ETIMEDOUT ? "it took nothing for " + std::to_string(SilenceSeconds) + " s"
                                      : std::string(strerror(unsent))) +
                 "): it was not carried out";
        return Failed;
    }
    std::string frame;
    char type = 0;
    for (;;) {
        frame.clear();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(SilenceSeconds);
        // Given up, the command tells the service once and still reads what it answers.
        pollfd p[2] = {{fd, POLLIN, 0}, {give_up, POLLIN, 0}};
        while (sent && give_up >= 0 && !p[0].revents) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || (poll(p, 2, int(left)) < 0 && errno != EINTR))
                break;
            if (p[1].revents & POLLIN) {
                shutdown(fd, SHUT_WR);
                give_up = -1;
            }
        }
        if (!read_frame(fd, &type, &frame, deadline)) {
            const int why = errno;
            ::close(fd);
            if (!sent) {
                *error = service + " did not take the command (" + strerror(unsent) + "): it was not carried out";
                return Failed;
            }
            *error = silence(why, service, SilenceSeconds) + " before it answered";
            return Unanswered;
        }
        if (type == FrameExit && frame.size() == 4) {
            const unsigned char *b = reinterpret_cast<const unsigned char *>(frame.data());
            *code = int(unsigned(b[0]) << 24 | unsigned(b[1]) << 16 | unsigned(b[2]) << 8 | unsigned(b[3]));
            ::close(fd);
            return Answered;
        }
        if (type == FrameOutput || type == FrameError) {
            FILE *to = type == FrameOutput ? stdout : stderr;
            fwrite(frame.data(), 1, frame.size(), to);
            fflush(to);
        } else if (type != FrameAlive) {
            *error = service + " answered in a way this command does not understand: whether the command was "
                               "carried out is not known";
            ::close(fd);
            return Failed;
        }
    }
}

} // namespace command_socket
