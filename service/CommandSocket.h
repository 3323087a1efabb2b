// The way of the administration commands into the service that serves their
// database: a unix socket, "socket", in a folder of the service's user that no one
// else may enter, beside the file the path leads to and named after it
// ("service.db.commands"), reached through the folder's handle so that any length
// of path works. The service makes it at each start once it holds the file, and
// removes it at its stop; a command finds it by the path's name, so one run on the
// path of a file the service lost still reaches that service. Where another user
// holds that name (in a folder others may write into), the service makes a folder
// of a random name beside it ("service.db.commands-Xa3k9Q"), which a command finds
// among the names of the folder by its owner. Both ends check the other's user
// (SO_PEERCRED) before anything goes: the service takes commands of its own user
// and root alone, a command sends nothing to a listener but one of its own user,
// root, the file's owner or its folder's. What goes are frames (a type byte, a
// 32-bit length, at most FrameMax bytes): the command's words and standard input
// one way, its standard error, standard output and exit code the other, with a sign
// of life every second while it runs, so that a broken or silent end is told within
// seconds, never waited for.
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
    // false, with the reason, when it cannot.
    bool start(const std::string &path, std::string *error);
    // Stops listening, once the commands under way have been answered, and removes
    // the socket and its folder, where they are still the ones it made.
    void stop();

private:
    // The folder of the socket, the entry `entry` of the file's folder, made or taken
    // as the service's own: its handle, or -1 with why not in `taken`.
    int _take_folder(const std::string &entry, std::string *taken);
    // Removes the socket and its folder, where they are still the ones it made, and lets go of them.
    void _remove();
    void _loop();
    void _answer(int fd, const ucred &peer);

    Run _run;
    std::string _path;
    // The file's folder, the entry of the socket's folder in it, and the handles of
    // both; which socket and folder it made, to remove no other.
    std::string _folder, _entry;
    int _parent = -1, _own = -1;
    struct Id {
        uint64_t dev = 0, ino = 0;
    } _folder_id, _socket_id;
    // Refusals of other users, a line at first and then a count a minute.
    service_log::LineLimit _strangers;
    int _listening = -1;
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
// the service listening for the file `path` leads to. Answered once the service
// answered: what it wrote is written to standard output and error, its exit code
// is in `code`. NoListener when nothing listens (nothing was sent); Closed when the
// folder of a socket there is another user's, which this one cannot enter, with
// what that means for a service that holds the file in `error` (nothing was sent);
// Unanswered when the service took the command and then ended or fell silent before
// it answered, with which in `error`; Failed with the reason in `error`. Once
// `give_up`, when given, can be read, the command is given up: the service is told
// (the command's side of the connection shut for writing) and its answer read as
// usual.
Outcome send(const std::string &path, const std::vector<std::string> &words, const std::string &input, int *code,
             std::string *error, int give_up = -1);

} // namespace command_socket
