// The way of the administration commands into the service that serves their
// database: a unix socket, "socket", in a folder of the service's user that no one
// else may enter, reached through the folder's handle so that any length of path
// works. There are two: one beside the file the path leads to and named after it
// ("service.db.commands"), and one in the user's registry of running services
// (below), named by a hash of the path's text. The service makes both at each start
// once it holds the file, makes either again within a fifth of a second where it is
// gone or no longer where a command on the path looks, and removes both at its
// stop; it holds each folder locked while it listens there, so that another service
// tells a way in left by one that was killed from one that listens, and takes no
// live one. A command looks in the registry first, then beside the file. Where
// another user holds a name (in a folder others may write into, as /tmp), the
// service makes a folder of a random name beside it ("service.db.commands-Xa3k9Q"),
// which a command finds among the names of the folder by its owner. Both ends check
// the other's user (SO_PEERCRED) before anything goes: the service takes commands
// of its own user and root alone, a command sends nothing to a listener but one of
// its own user or root, and beside the file also the file's owner or its folder's.
// What goes are frames (a type byte, a 32-bit length, at most FrameMax bytes): the
// command's words and standard input one way, its standard error, standard output
// and exit code the other, with a sign of life every second while it runs, so that
// a broken or silent end is told within seconds, never waited for.
//
// The registry exists because the way in beside the file goes with the file: after
// the file's folder was renamed or removed, or a link put at the path, a command on
// the path found no service, made a new file there or waited for the held one, and
// the service's own advice then replaced what it had done. The registry is found by
// the path alone: in $XDG_RUNTIME_DIR/vantas-service where that is an absolute path
// to a folder of this user closed to others, else in /tmp/vantas-service-<uid>.
#pragma once

#include "Commands.h"
#include "Log.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace command_socket {

enum : size_t { FrameMax = size_t(1) << 20, WordsMax = 1024, InputMax = size_t(65) << 20 };
// Seconds an end waits for the other's next frame.
enum : int { SilenceSeconds = 10 };
enum : int { RunningMax = 8 };

// In the service: takes the commands for its file, each on a thread of its own
// (RunningMax at once), run by `run` on another while the connection's thread tells
// the command's end every second that it runs. A process of another user than the
// service's and root is refused at once, with an answer that names nothing, and
// logged a line at first, then a count a minute.
class Listener {
public:
    // Runs the command `words`: its exit code, and in `command` its name, for the log.
    using Run = std::function<int(const std::vector<std::string> &words, service_commands::Io *io,
                                  std::string *command)>;
    explicit Listener(Run run);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Listens for the commands of the file `path` leads to, which the service holds;
    // false, with the reason, where a way in cannot be made (it tries again at each
    // look, and says so when it can).
    bool start(const std::string &path, std::string *error);
    // Stops listening, once the commands under way have been answered, and removes
    // the sockets and their folders, where they are still the ones it made.
    void stop();

    struct Id {
        uint64_t dev = 0, ino = 0;
    };
    // A way in: the socket in the folder `entry` of the folder `parent` (named
    // `folder` in lines), which it holds locked; which socket and folder it made, to
    // remove no other.
    struct Door {
        std::string folder, entry;
        int parent = -1, own = -1, listening = -1;
        Id folder_id, socket_id;
    };

private:
    // Makes the way in beside the file again, or the registry's, where it is gone or
    // no longer where a command on the path looks.
    void _tend();
    // Makes `door` again as the way in named `main` in the folder `folder` (its
    // handle `parent`, -1 to open it), where it is not there now.
    void _keep(Door *door, int parent, const std::string &folder, const std::string &main, std::string *failed);
    // Removes the sockets and their folders, where they are still the ones it made, and lets go of them.
    void _remove();
    void _loop();
    void _answer(int fd, const ucred &peer);

    Run _run;
    std::string _path;
    // The way in beside the file and the registry's, with its name there; the last
    // reason each could not be made again, said once.
    Door _beside, _registry;
    std::string _registry_entry, _beside_failed, _registry_failed;
    // Refusals of other users, a line at first and then a count a minute.
    service_log::LineLimit _strangers;
    int _wake[2] = {-1, -1};
    std::atomic<bool> _stopping{false};
    std::thread _thread;
    // The commands under way, each on a thread of its own.
    std::mutex _lock;
    std::condition_variable _idle;
    int _running = 0;
};

enum Outcome { Answered, NoListener, Closed, Failed, Unanswered };
// In the command's process: the command `words` with its standard input, sent to
// the service listening for the file `path` leads to, found in the registry by the
// path or beside the file. Answered once the service answered: what it wrote is
// written to standard output and error, its exit code is in `code`. NoListener when
// nothing listens (nothing was sent); Closed when the folder of a socket beside the
// file is another user's, which this one cannot enter, with what that means for a
// service that holds the file in `error` (nothing was sent); Unanswered when the
// service took the command and then ended or fell silent before it answered, with
// which in `error`; Failed with the reason in `error`. Once `give_up`, when given, can
// be read, the command is given up: the service is told (the command's side of the
// connection shut for writing) and its answer read as usual.
Outcome send(const std::string &path, const std::vector<std::string> &words, const std::string &input, int *code,
             std::string *error, int give_up = -1);
// Where a command on `path` looks for its service, in words: the sockets it tries.
std::string places(const std::string &path);

} // namespace command_socket
