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
#include <sys/file.h>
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
// it holds and no service holds it (a folder of the service's user, left by one that
// was killed).
void remove_spare(int parent, const std::string &entry) {
    const int fd = openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return;
    }
    struct stat st;
    if (fstatat(fd, SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
        unlinkat(fd, SocketName, 0);
    unlinkat(parent, entry.c_str(), AT_REMOVEDIR);
    ::close(fd);
}

// A name of chance for the folder `main`, where another user holds that name.
std::string spare_name(const std::string &main) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = main + "-";
    for (size_t i = 0; i < SpareLetters; ++i)
        name += letters[randombytes_uniform(sizeof(letters) - 1)];
    return name;
}

using Id = Listener::Id;
using Door = Listener::Door;

Id id_of(const struct stat &st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }
bool is(const struct stat &st, const Id &id) { return id.ino && uint64_t(st.st_dev) == id.dev && uint64_t(st.st_ino) == id.ino; }

// The registry: the folder of this user's running services, one folder in it for
// each path a service was given, named by a hash of the path.
const char *const RegistryName = "vantas-service";

// The path as every process names it, whatever folder it runs in: a relative one
// joined to the working folder, "//" and "/./" made "/", nothing resolved (where a
// link at the path leads may change while the service serves). Empty when the
// working folder cannot be told.
std::string lexically_absolute(const std::string &path) {
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof(here)) || here[0] != '/')
            return "";
        whole = std::string(here) + "/" + whole;
    }
    for (size_t at; (at = whole.find("//")) != std::string::npos;)
        whole.erase(at, 1);
    for (size_t at; (at = whole.find("/./")) != std::string::npos;)
        whole.erase(at, 2);
    return whole;
}

// The path's name in the registry: 16 bytes of its hash, in hex; empty when it has none.
std::string registry_entry(const std::string &path) {
    const std::string whole = lexically_absolute(path);
    if (whole.empty())
        return "";
    unsigned char hash[16];
    char hex[2 * sizeof(hash) + 1];
    crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char *>(whole.data()), whole.size(),
                       nullptr, 0);
    return sodium_bin2hex(hex, sizeof(hex), hash, sizeof(hash));
}

// The folder `entry` of `parent` where it is this user's, never through a link, to
// be read; with `make`, made where missing and closed to others. -1 where it cannot
// be, with what stands there in `taken` where it is not this user's folder.
int own_folder(int parent, const std::string &entry, bool make, std::string *taken) {
    if (make && mkdirat(parent, entry.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
        (!make || (st.st_mode & 077) == 0 || fchmod(fd, 0700) == 0))
        return fd;
    if (fd >= 0)
        ::close(fd);
    if (taken && fstatat(parent, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        *taken = what_stands(parent, entry);
    return -1;
}

struct Registry {
    int fd;
    std::string path;
};

// The registries of this user: $XDG_RUNTIME_DIR/vantas-service where that variable
// is an absolute path to a folder of this user closed to others; then
// /tmp/vantas-service-<uid>, or where another user took that name, the folders of
// spare names of this user beside it. A service registers in the first it can take
// (`make`: made where missing, in `*said` a line where another user took the name
// in /tmp); a command looks in each there is, since a service may have been started
// with another environment. The caller closes their handles.
std::vector<Registry> registries(bool make, std::string *said = nullptr) {
    std::vector<Registry> found;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        const int base = open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        const int fd = base >= 0 && fstat(base, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0
                           ? own_folder(base, RegistryName, make, nullptr)
                           : -1;
        if (base >= 0)
            ::close(base);
        if (fd >= 0)
            found.push_back({fd, std::string(runtime) + "/" + RegistryName});
        if (make && fd >= 0)
            return found;
    }
    const int tmp = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tmp < 0)
        return found;
    const std::string main = std::string(RegistryName) + "-" + std::to_string(geteuid());
    std::string taken;
    std::vector<std::string> names = {main};
    for (const std::string &spare : spares_in(tmp, main))
        names.push_back(spare);
    for (size_t i = 0; i < names.size() && !(make && !found.empty()); ++i) {
        const int fd = own_folder(tmp, names[i], make, i == 0 ? &taken : nullptr);
        if (fd >= 0)
            found.push_back({fd, "/tmp/" + names[i]});
    }
    // Where another user took the name and no spare of this user is there, one of chance.
    for (int tries = 0; make && found.empty() && tries < 16; ++tries) {
        const std::string name = spare_name(main);
        const int fd = mkdirat(tmp, name.c_str(), 0700) == 0 ? own_folder(tmp, name, make, nullptr) : -1;
        if (fd >= 0)
            found.push_back({fd, "/tmp/" + name});
    }
    ::close(tmp);
    if (make && said && !found.empty() && found[0].path != "/tmp/" + main)
        *said = "/tmp/" + main + " is " + (taken.empty() ? "not there to be used" : taken) +
                ", not a folder of the service's user: the services of this user are found in " + found[0].path +
                " instead, where a command finds them by the folder's owner";
    return found;
}

// The folder `entry` of `parent` (named `folder`), made or taken as the service's
// own and locked: its handle, or -1 with why not in `taken`, where another user's or
// another service's, which listens there, stands at the name.
int take_folder(int parent, const std::string &folder, const std::string &entry, std::string *taken) {
    std::string stands;
    const int fd = own_folder(parent, entry, true, &stands);
    if (fd < 0) {
        *taken = folder + "/" + entry +
                 (stands.empty() ? " cannot be made (" + std::string(strerror(errno)) + ")"
                                 : " is " + stands + ", not a folder of the service's user");
        return -1;
    }
    // A file system without locks takes it as this service's all the same.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        *taken = folder + "/" + entry + " is the way in of another service of this user, which listens there";
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes `door` the way in named `main` in the folder `parent` (named `folder`, the
// handle taken over): the folder at that name, or where another user or another
// service holds it one of a spare name beside it, with the socket in it listening.
// `fresh`: a start's, which first removes the spare folders of this user no service
// holds. False, the handle closed, with why not in `why` and in `spare` why a spare
// name was taken where one was.
bool make_door(Door *door, int parent, const std::string &folder, const std::string &main, bool fresh,
               std::string *why, std::string *spare) {
    if (fresh)
        for (const std::string &left : spares_in(parent, main)) {
            struct stat st;
            if (fstatat(parent, left.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                st.st_uid == geteuid())
                remove_spare(parent, left);
        }
    Door d;
    d.folder = folder;
    d.parent = parent;
    d.entry = main;
    std::string taken, spare_taken;
    d.own = take_folder(parent, folder, main, &taken);
    for (int tries = 0; d.own < 0 && tries < 16; ++tries) {
        d.entry = spare_name(main);
        if (mkdirat(parent, d.entry.c_str(), 0700) != 0) {
            spare_taken = folder + "/" + d.entry + " cannot be made (" + strerror(errno) + ")";
            continue;
        }
        d.own = take_folder(parent, folder, d.entry, &spare_taken);
    }
    const auto fail = [&](const std::string &reason) {
        *why = reason;
        struct stat st;
        if (d.listening >= 0)
            ::close(d.listening);
        if (d.own >= 0 && fstatat(parent, d.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && is(st, d.folder_id))
            unlinkat(parent, d.entry.c_str(), AT_REMOVEDIR);
        if (d.own >= 0)
            ::close(d.own);
        ::close(parent);
        return false;
    };
    if (d.own < 0)
        return fail(taken + ", and " + spare_taken);
    struct stat st;
    if (fstat(d.own, &st) == 0)
        d.folder_id = id_of(st);
    // A socket left by a service that was killed goes; a new one takes its name.
    const std::string socket_path = folder + "/" + d.entry + "/" + SocketName;
    if (unlinkat(d.own, SocketName, 0) != 0 && errno != ENOENT)
        return fail(socket_path + " cannot be removed (" + strerror(errno) + ")");
    sockaddr_un where;
    socklen_t length = 0;
    d.listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (d.listening < 0 || !address_of(d.own, &where, &length) ||
        bind(d.listening, reinterpret_cast<sockaddr *>(&where), length) != 0 || listen(d.listening, 16) != 0)
        return fail("the socket " + socket_path + " cannot be made (" + strerror(errno) + ")");
    if (fstatat(d.own, SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0)
        d.socket_id = id_of(st);
    *spare = d.entry == main ? std::string() : taken;
    *door = d;
    return true;
}

// Closes `door` and removes its socket and folder, where they are still the ones it
// made: another service of a file at this path may have made its own since.
void close_door(Door *door) {
    struct stat st;
    if (door->listening >= 0)
        ::close(door->listening);
    if (door->own >= 0 && fstatat(door->own, SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 && is(st, door->socket_id))
        unlinkat(door->own, SocketName, 0);
    if (door->parent >= 0 && fstatat(door->parent, door->entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        is(st, door->folder_id))
        unlinkat(door->parent, door->entry.c_str(), AT_REMOVEDIR);
    // The folder's lock goes last: no other service takes it before it is removed.
    for (int fd : {door->own, door->parent})
        if (fd >= 0)
            ::close(fd);
    *door = Door();
}

// Whether `door` stands where a command on the path looks: its folder at the name
// `main` or one of its spare names in the folder named `folder`, and its socket in it.
bool in_place(const Door &door, const std::string &folder, const std::string &main) {
    struct stat here, st;
    return door.own >= 0 && (door.entry == main || spare_of(door.entry, main)) && stat(folder.c_str(), &here) == 0 &&
           fstat(door.parent, &st) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino &&
           fstatat(door.parent, door.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && is(st, door.folder_id) &&
           fstatat(door.own, SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 && is(st, door.socket_id);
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

bool Listener::start(const std::string &path, std::string *error) {
    std::string folder, name;
    _path = path;
    if (!place_of(path, &folder, &name)) {
        *error = "no way in for the commands of " + path + ": it names no file";
        return false;
    }
    if (pipe2(_wake, O_CLOEXEC) != 0) {
        *error = "no way in for the commands of " + path + ": no pipe to stop it (" + strerror(errno) + ")";
        return false;
    }
    // The service holds the file at this name: a folder of its user at a spare name
    // that no service holds is left by one that was killed.
    const std::string main = name + FolderSuffix;
    const int parent = open_folder(folder);
    std::string spare;
    if (parent < 0)
        _beside_failed = "its folder " + folder + " cannot be opened (" + strerror(errno) + ")";
    else if (make_door(&_beside, parent, folder, main, true, &_beside_failed, &spare) && !spare.empty())
        service_log::line("%s: the commands of %s come in through %s/%s instead, where a command finds them by "
                          "the folder's owner",
                          spare.c_str(), path.c_str(), folder.c_str(), _beside.entry.c_str());
    _registry_entry = registry_entry(path);
    std::string said;
    std::vector<Registry> found = _registry_entry.empty() ? std::vector<Registry>() : registries(true, &said);
    if (!said.empty())
        service_log::line("%s", said.c_str());
    if (_registry_entry.empty())
        _registry_failed = "the folder it runs in cannot be told, which names the path in the registry";
    else if (found.empty())
        _registry_failed = "no folder of the service's user closed to others can be made in $XDG_RUNTIME_DIR or /tmp";
    else if (make_door(&_registry, found[0].fd, found[0].path, _registry_entry, true, &_registry_failed, &spare))
        found.erase(found.begin());
    for (const Registry &r : found)
        ::close(r.fd);
    std::string failed;
    if (_beside.own < 0)
        failed = "beside the file: " + _beside_failed;
    if (_registry.own < 0)
        failed += (failed.empty() ? "" : "; ") + std::string("in the registry of running services: ") +
                  _registry_failed;
    _stopping = false;
    _thread = std::thread([this] { _loop(); });
    if (failed.empty())
        return true;
    *error = "no way in for the commands of " + path + " " + failed + ". It tries again five times a second and "
             "says when it is made; meanwhile a command on the file waits 10 s, then says that this service has no "
             "way in it can reach";
    return false;
}

void Listener::_keep(Door *door, int parent, const std::string &folder, const std::string &main,
                     std::string *failed) {
    if (in_place(*door, folder, main)) {
        if (parent >= 0)
            ::close(parent);
        return;
    }
    // Where the folder the path leads into is not, nothing is made: the way in made
    // before stays where it is, and the registry finds the service.
    if (parent < 0)
        parent = open_folder(folder);
    if (parent < 0)
        return;
    Door made;
    std::string why, spare;
    if (!make_door(&made, parent, folder, main, false, &why, &spare)) {
        if (why != *failed)
            service_log::line("the way in of the commands of %s cannot be made again: %s; a command on the file "
                              "does not reach the service meanwhile. It tries again five times a second",
                              _path.c_str(), why.c_str());
        *failed = why;
        return;
    }
    const std::string was = door->own >= 0 ? door->folder + "/" + door->entry : std::string();
    close_door(door);
    *door = made;
    failed->clear();
    const std::string now = made.folder + "/" + made.entry;
    if (was.empty())
        service_log::line("the commands of %s come in through %s from now on", _path.c_str(), now.c_str());
    else if (was == now)
        service_log::line("the way in of the commands of %s, %s, was removed or replaced: made again", _path.c_str(),
                          now.c_str());
    else
        service_log::line("the way in of the commands of %s, %s, is no longer where a command on the path looks: "
                          "they come in through %s from now on",
                          _path.c_str(), was.c_str(), now.c_str());
    if (!spare.empty())
        service_log::line("%s: a command finds %s by the folder's owner",
                          spare.c_str(), now.c_str());
}

void Listener::_tend() {
    std::string folder, name;
    if (place_of(_path, &folder, &name))
        _keep(&_beside, -1, folder, name + FolderSuffix, &_beside_failed);
    if (_registry_entry.empty() || (_registry.own >= 0 && in_place(_registry, _registry.folder, _registry_entry)))
        return;
    // Its registry removed (as a log-out removes $XDG_RUNTIME_DIR) or its entry: made again.
    std::vector<Registry> found = registries(true);
    if (!found.empty()) {
        _keep(&_registry, found[0].fd, found[0].path, _registry_entry, &_registry_failed);
        found.erase(found.begin());
    }
    for (const Registry &r : found)
        ::close(r.fd);
}

void Listener::_remove() {
    close_door(&_beside);
    close_door(&_registry);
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
    double looked = steady_seconds();
    while (!_stopping) {
        _strangers.flush(steady_seconds());
        if (steady_seconds() - looked >= 0.2) {
            _tend();
            looked = steady_seconds();
        }
        pollfd p[3] = {{_beside.listening, POLLIN, 0}, {_registry.listening, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (poll(p, 3, 200) <= 0)
            continue;
        for (int door = 0; door < 2; ++door) {
            if (!(p[door].revents & POLLIN))
                continue;
            const int fd = accept4(p[door].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            // Another user's process (one that may enter the folder all the same) is
            // answered at once, with nothing of the file or of the service's user, and
            // counted: a flood of them makes a line a minute.
            ucred peer;
            const bool told = peer_of(fd, &peer);
            if (!told || (peer.uid != own && peer.uid != 0)) {
                const std::string who = told ? "user " + std::to_string(peer.uid) : "a process that cannot be told";
                _strangers.note("commands of " + who,
                                "refused: the service takes commands of its own user and root only", steady_seconds());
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
    }
    // A command that comes from now on finds no listener, and waits for the file; the
    // commands under way end; the sockets' names go at the stop.
    for (Door *door : {&_beside, &_registry}) {
        if (door->listening >= 0)
            ::close(door->listening);
        door->listening = -1;
    }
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

// Connects a socket, in `*fd`, to the service listening in the folder `main` of
// `parent` or, where none answers there, in one of its spare names, where that
// folder is one of the users in `trusted`: Answered once connected; NoListener;
// Closed where the first folder was closed to this user, named in `*closed` (with
// `folder`) and its owner in `*closed_to`; Failed with what that means for the
// command on `path` in `*why`.
Outcome reach_any(const std::string &path, int parent, const std::string &folder, const std::string &main,
                  const std::vector<uid_t> &trusted, int *fd, std::string *closed, uid_t *closed_to,
                  std::string *why) {
    std::vector<std::string> entries = {main};
    Outcome got = NoListener;
    for (size_t i = 0; i < entries.size(); ++i) {
        *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (*fd < 0) {
            *why = std::string("cannot make a socket to reach the service (") + strerror(errno) + ")";
            return Failed;
        }
        // A listener whose queue is full takes this long at most to take the connection.
        const timeval wait = {SilenceSeconds, 0};
        setsockopt(*fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
        uid_t owner = 0;
        std::string reason;
        const Outcome one = reach(*fd, parent, entries[i], trusted, &owner, &reason);
        if (one == Answered)
            return Answered;
        // A failed connect leaves the socket unusable for another.
        ::close(*fd);
        *fd = -1;
        if (one == Failed) {
            *why = "the service that serves " + path + " did not take the command (" + reason + "): nothing was sent";
            return Failed;
        }
        if (one == Closed && got != Closed) {
            *closed = folder + "/" + entries[i];
            *closed_to = owner;
            got = Closed;
        }
        if (i == 0)
            for (const std::string &spare : spares_in(parent, main))
                entries.push_back(spare);
    }
    return got;
}

} // namespace

Outcome send(const std::string &path, const std::vector<std::string> &words, const std::string &input, int *code,
             std::string *error, int give_up) {
    int fd = -1;
    Outcome got = NoListener;
    uid_t closed_to = 0;
    std::string closed, why;
    // In the registry, where only a service of this user registers: found by the
    // path's text, wherever the file and its folder went.
    std::vector<uid_t> trusted = {geteuid(), 0};
    const std::string entry = registry_entry(path);
    for (const Registry &r : entry.empty() ? std::vector<Registry>() : registries(false)) {
        if (got == NoListener) {
            std::string ignored;
            got = reach_any(path, r.fd, r.path, entry, trusted, &fd, &ignored, &closed_to, &why);
            got = got == Closed ? NoListener : got;
        }
        ::close(r.fd);
    }
    std::string folder, name;
    if (got == NoListener && place_of(path, &folder, &name)) {
        const int parent = open_folder(folder);
        if (parent < 0)
            return NoListener;
        // The users a service of the file may run as: this one, root, the file's owner and
        // its folder's, who could put another file at the path as well.
        struct stat st;
        if (fstat(parent, &st) == 0)
            trusted.push_back(st.st_uid);
        if (fstatat(parent, name.c_str(), &st, 0) == 0)
            trusted.push_back(st.st_uid);
        got = reach_any(path, parent, folder, name + FolderSuffix, trusted, &fd, &closed, &closed_to, &why);
        ::close(parent);
    }
    if (got == Failed) {
        *error = why;
        return Failed;
    }
    if (got == Closed) {
        *error = "the commands of a service of it come in through " + closed + ", which is user " +
                 std::to_string(closed_to) + "'s alone: this user (" + std::to_string(geteuid()) +
                 ") cannot enter it, and a service carries out the commands of its own user and root only. Nothing "
                 "was sent to it and nothing was done; run the command as user " + std::to_string(closed_to) +
                 " or as root";
        return Closed;
    }
    if (got != Answered)
        return NoListener;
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

std::string places(const std::string &path) {
    std::vector<std::string> sockets;
    const std::string entry = registry_entry(path);
    for (const Registry &r : entry.empty() ? std::vector<Registry>() : registries(false)) {
        sockets.push_back(r.path + "/" + entry + "/" + SocketName);
        ::close(r.fd);
    }
    std::string folder, name;
    if (place_of(path, &folder, &name))
        sockets.push_back(folder + "/" + name + FolderSuffix + "/" + SocketName);
    std::string said;
    for (size_t i = 0; i < sockets.size(); ++i)
        said += (i == 0 ? "" : i + 1 == sockets.size() ? " and " : ", ") + sockets[i];
    return said;
}

} // namespace command_socket
