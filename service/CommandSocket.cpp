// The commands' socket: the service's listener and the command's end of it.
#include "CommandSocket.h"

#include "Log.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

bool address_of(const std::string &name, sockaddr_un *where, socklen_t *length) {
    memset(where, 0, sizeof(*where));
    where->sun_family = AF_UNIX;
    if (name.size() > sizeof(where->sun_path))
        return false;
    memcpy(where->sun_path, name.data(), name.size());
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    return true;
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

bool name_of(const std::string &path, std::string *name, unsigned *owner) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *name = std::string(1, '\0') + "vantas-service:" + std::to_string(uint64_t(st.st_dev)) + ":" +
            std::to_string(uint64_t(st.st_ino));
    if (owner)
        *owner = unsigned(st.st_uid);
    return true;
}

Listener::Listener(Run run, std::function<bool()> lost) : _run(std::move(run)), _lost(std::move(lost)) {}

Listener::~Listener() { stop(); }

bool Listener::start(const std::string &path, std::string *error) {
    std::string name;
    sockaddr_un where;
    socklen_t length = 0;
    if (!name_of(path, &name) || !address_of(name, &where, &length)) {
        *error = "no socket for the commands of " + path + ": no file is there";
        return false;
    }
    _path = path;
    _listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (_listening < 0 || bind(_listening, reinterpret_cast<sockaddr *>(&where), length) != 0 ||
        listen(_listening, 16) != 0) {
        const int why = errno;
        *error = "no socket for the commands of " + path +
                 (why == EADDRINUSE ? std::string(": another program listens on its name")
                                    : std::string(" (") + strerror(why) + ")") +
                 "; a command run meanwhile finds the file in use";
        if (_listening >= 0)
            ::close(_listening);
        _listening = -1;
        return false;
    }
    if (pipe2(_wake, O_CLOEXEC) != 0) {
        *error = "no socket for the commands of " + path + " (" + strerror(errno) + ")";
        ::close(_listening);
        _listening = -1;
        return false;
    }
    _stopping = false;
    _thread = std::thread([this] { _loop(); });
    return true;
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
    for (int &fd : _wake) {
        ::close(fd);
        fd = -1;
    }
}

void Listener::_loop() {
    while (!_stopping) {
        if (_lost && _lost())
            break;
        pollfd p[2] = {{_listening, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (poll(p, 2, 200) <= 0 || !(p[0].revents & POLLIN))
            continue;
        const int fd = accept4(_listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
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
        std::thread([this, fd] {
            _answer(fd);
            ::close(fd);
            std::lock_guard<std::mutex> done(_lock);
            --_running;
            _idle.notify_all();
        }).detach();
    }
    // Nothing reaches the file through this name any more; the commands under way end.
    ::close(_listening);
    _listening = -1;
    std::unique_lock<std::mutex> hold(_lock);
    _idle.wait(hold, [&] { return _running == 0; });
}

void Listener::_answer(int fd) {
    ucred peer;
    if (!peer_of(fd, &peer)) {
        service_log::line("a command for %s came from a process that cannot be told: refused", _path.c_str());
        return;
    }
    const uid_t own = geteuid();
    if (peer.uid != own && peer.uid != 0) {
        const std::string why = "the service of " + _path + " takes commands only from its own user (" +
                                std::to_string(own) + ") and root, not from user " + std::to_string(peer.uid) +
                                ": nothing was done";
        service_log::line("refused a command of process %ld, user %lu: it takes commands only from its own user "
                          "and root",
                          long(peer.pid), (unsigned long)peer.uid);
        refuse(fd, why);
        return;
    }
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

Outcome send(const std::string &path, const std::vector<std::string> &words, const std::string &input, int *code,
             std::string *error) {
    std::string name;
    unsigned owner = 0;
    sockaddr_un where;
    socklen_t length = 0;
    if (!name_of(path, &name, &owner) || !address_of(name, &where, &length))
        return NoListener;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot make a socket to reach the service (") + strerror(errno) + ")";
        return Failed;
    }
    // A listener whose queue is full takes this long at most to take the connection.
    const timeval wait = {SilenceSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    if (connect(fd, reinterpret_cast<sockaddr *>(&where), length) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == ECONNREFUSED || why == ENOENT)
            return NoListener;
        *error = "the service that serves " + path + " did not take the command (" +
                 (why == EAGAIN || why == EINPROGRESS ? "no room for it within " + std::to_string(SilenceSeconds) + " s"
                                                      : std::string(strerror(why))) +
                 "): nothing was sent";
        return Failed;
    }
    ucred peer;
    if (!peer_of(fd, &peer)) {
        ::close(fd);
        *error = "the process that listens for the commands of " + path + " cannot be told: nothing was sent to it";
        return Failed;
    }
    if (peer.uid != geteuid() && peer.uid != 0 && peer.uid != owner) {
        ::close(fd);
        *error = "a process of another user (" + std::to_string(peer.uid) + ", process " + std::to_string(peer.pid) +
                 ") listens for the commands of " + path +
                 ": nothing was sent to it. A service of this database runs as this user, as root or as the "
                 "file's owner";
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
        if (!read_frame(fd, &type, &frame, Clock::now() + std::chrono::seconds(SilenceSeconds))) {
            const int why = errno;
            *error = !sent ? service + " did not take the command (" + strerror(unsent) + "): it was not carried out"
                           : silence(why, service, SilenceSeconds) +
                                 " before it answered: whether the command was carried out is not known; look with "
                                 "players, tournaments or table";
            ::close(fd);
            return Failed;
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
