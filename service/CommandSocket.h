// The way of the administration commands into the service that serves their
// database: a Linux abstract unix socket named after the file's identity
// ("\0vantas-service:<st_dev>:<st_ino>"), so any length of path works and nothing
// is left on disk. Both ends check the other's user (SO_PEERCRED) before anything
// goes: the service takes commands of its own user and root alone, a command sends
// its password to no listener but one of its own user, root or the file's owner.
// What goes are frames (a type byte, a 32-bit length, at most FrameMax bytes): the
// command's words and standard input one way, its standard error, standard output
// and exit code the other, with a sign of life every second while it runs, so
// that a broken or silent end is told within seconds, never waited for.
#pragma once

#include "Commands.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace command_socket {

enum : size_t { FrameMax = size_t(1) << 20, WordsMax = 1024, InputMax = size_t(65) << 20 };
// Seconds an end waits for the other's next frame.
enum : int { SilenceSeconds = 10 };
enum : int { RunningMax = 8 };

// The socket's name (its leading NUL included) for the file `path` leads to, and
// that file's owner; false when no file is there.
bool name_of(const std::string &path, std::string *name, unsigned *owner = nullptr);

// In the service: takes the commands for its file, each on a thread of its own
// (RunningMax at once), run by `run` on another while the connection's thread tells
// the command's end every second that it runs. Stops listening once `lost` (when
// given) says the file is no longer the one served.
class Listener {
public:
    // Runs the command `words`: its exit code, and in `command` its name, for the log.
    using Run = std::function<int(const std::vector<std::string> &words, service_commands::Io *io,
                                  std::string *command)>;
    Listener(Run run, std::function<bool()> lost);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Listens for the commands of the file `path` leads to; false, with the reason, when it cannot.
    bool start(const std::string &path, std::string *error);
    // Stops listening, once the command under way has been answered.
    void stop();

private:
    void _loop();
    void _answer(int fd);

    Run _run;
    std::function<bool()> _lost;
    std::string _path;
    int _listening = -1;
    int _wake[2] = {-1, -1};
    std::atomic<bool> _stopping{false};
    std::thread _thread;
    // The commands under way, each on a thread of its own.
    std::mutex _lock;
    std::condition_variable _idle;
    int _running = 0;
};

enum Outcome { Answered, NoListener, Failed };
// In the command's process: the command `words` with its standard input, sent to
// the service listening for the file `path` leads to. Answered once the service
// answered: what it wrote is written to standard output and error, its exit code
// is in `code`. NoListener when nothing listens (nothing was sent); Failed with the
// reason in `error`.
Outcome send(const std::string &path, const std::vector<std::string> &words, const std::string &input, int *code,
             std::string *error);

} // namespace command_socket
