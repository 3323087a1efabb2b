// vantas-service: the tournament web service and its administration commands.
#include "CommandSocket.h"
#include "Commands.h"
#include "Log.h"
#include "Passwords.h"
#include "Server.h"
#include "Store.h"
#include "Text.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using service_commands::Line;
using service_commands::number_option;
using service_commands::OnceOnly;
using service_commands::range_refusal;

namespace {

int fail(const std::string &text) {
    service_log::line("%s", text.c_str());
    return 1;
}

// The folder of the database when none is named, as the XDG rules name it; empty,
// with the reason, when the environment names no absolute one: a relative path
// there would put the database below whatever folder a command runs in.
std::string default_folder(std::string *why) {
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/vantas-service";
    const char *home = getenv("HOME");
    if (home && *home == '/')
        return std::string(home) + "/.local/share/vantas-service";
    *why = "there is no default database: ";
    if (xdg && *xdg)
        *why += "XDG_DATA_HOME is \"" + std::string(xdg) + "\", not an absolute path, and is ignored, and ";
    *why += !home    ? "HOME is not set"
            : !*home ? "HOME is empty"
                     : "HOME is \"" + std::string(home) + "\", not an absolute path";
    *why += ". Name the database with --db FILE, or set HOME to the user's home folder";
    return "";
}

int serve(const Line &options, const std::vector<std::string> &args) {
    ServiceSettings s;
    s.db_path = options.db;
    s.hash_ops = options.hash_ops;
    s.hash_mem_mib = size_t(options.hash_mem_mib);
    OnceOnly given;
    std::string why;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &key = args[i];
        const char *value = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
        unsigned long long n = 0;
        if (!given.take(key, &why))
            return fail("serve: " + why);
        // Called for a number option once its key matched: `why` says what was wrong.
        auto number = [&](unsigned long long min, unsigned long long max) {
            if (!number_option(value, max, &n) || n < min) {
                why = range_refusal(key, value, min, max);
                return false;
            }
            ++i;
            return true;
        };
        if (key == "--listen" && value) {
            s.listen = value;
            ++i;
        } else if (key == "--port" && number(0, 65535)) {
            s.port = unsigned(n);
        } else if (key == "--threads" && number(1, 256)) {
            s.threads = unsigned(n);
        } else if (key == "--hash-workers" && number(1, 256)) {
            s.hash_workers = unsigned(n);
        } else if (key == "--session-idle" && number(1, 86400 * 30)) {
            s.sessions.idle_seconds = double(n);
        } else if (key == "--session-max" && number(1, 86400 * 30)) {
            s.sessions.max_age_seconds = double(n);
        } else if (key == "--hash-queue" && number(1, 1000000)) {
            s.hash_queue = size_t(n);
        } else if (key == "--connections" && number(16, 1000000)) {
            s.connections.total = unsigned(n);
        } else if (key == "--connections-per-address" && number(1, 1000000)) {
            s.connections.per_address = unsigned(n);
        } else if (key == "--connections-per-player" && number(0, 1000000)) {
            s.connections.kept_per_player = unsigned(n);
        } else if (key == "--request-deadline" && number(1, 3600)) {
            s.connections.request_deadline = double(n);
        } else if (key == "--address-failures" && number(1, 1000000)) {
            s.address_failure_burst = s.address_failures_per_minute = double(n);
        } else if (key == "--login-failures" && number(0, 1000)) {
            s.login_delays.free = double(n);
        } else if (key == "--login-delay-max" && number(1, 86400)) {
            s.login_delays.max_delay = double(n);
        } else if (key == "--trust-proxy") {
            s.trust_proxy = true;
            s.connections.exempt_loopback = true;
        } else if (key == "--secure-cookies") {
            s.secure_cookies = true;
        } else if (key == "--verbose") {
            s.verbose = true;
        } else if (!why.empty()) {
            return fail("serve: " + why);
        } else {
            return fail("serve: cannot read \"" + key + "\"" + (value ? "" : " (a value is missing)"));
        }
    }

    // Signals are taken by this thread alone: every thread started later inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Every player holds a connection: as many descriptors as the system grants.
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // From here on the log's lines wait in its queue: a reader of standard error that
    // stops holds up no request and no sweep. Made after the mask (its thread takes
    // no signal), ended after the service (its last lines go out too).
    service_log::Background log;
    Service service(s);
    std::string error;
    if (!service.start(&error))
        return fail(error);
    // The commands run while it serves go through it, from the moment it holds the file
    // until it stops: a command on the path of a file it lost is told so at once.
    command_socket::Listener commands(
        [&service](const std::vector<std::string> &words, service_commands::Io *io, std::string *command) {
            Line line;
            const int refused = service_commands::parse(words, &line, io);
            if (refused >= 0)
                return refused;
            *command = line.command;
            if (!line.db.empty() || !service_commands::known(line.command)) {
                io->err += service_commands::Usage;
                return 2;
            }
            // Once the file is lost the store refuses every call: said as that, not as a failure
            // of its own, with the step that puts what it took at the path before the command
            // runs again there (run before it, the command would work on a file the step replaces).
            Store &store = service.store();
            const auto lost = [&store] {
                bool wait = false;
                const std::string step = store.loss_step(&wait);
                if (wait)
                    return "the service that serves " + store.path() +
                           " stopped taking results when no name led any more to the file it had opened, and "
                           "has not yet made the copy of what it took (its log says why, and when it is made): "
                           "do not stop it before; then stop it, put that copy at " + store.path() +
                           " (mv), and run the command again";
                return "the service that serves " + store.path() +
                       " stopped taking results when its files were changed under it (its log says what "
                       "happened): stop the service, " +
                       (step.empty() ? std::string() : step + ", ") + "then run the command again";
            };
            // A loss its sweep has not seen yet is met here.
            if (!store.look())
                return io->fail(lost() + "; nothing was done");
            const int status = service_commands::run(store, line, io);
            if (status != 0 && store.lost())
                io->fail(lost());
            return status;
        });
    if (!commands.start(s.db_path, &error))
        service_log::line("%s", error.c_str());
    // What it said while starting comes before the line that says it listens, unless
    // the reader of standard error keeps it waiting; it serves meanwhile.
    log.flush();
    const char *open = s.listen.find(':') == std::string::npos ? "" : "[";
    const char *close = *open ? "]" : "";
    printf("vantas-service: listening on http://%s%s%s:%u (database %s)\n", open, s.listen.c_str(), close,
           service.port(), s.db_path.c_str());
    fflush(stdout);
    int got = 0;
    sigwait(&stop_signals, &got);
    printf("vantas-service: stopping\n");
    fflush(stdout);
    commands.stop();
    service.stop();
    return 0;
}

// What a command said, written out: its errors, then its output.
int finish(service_commands::Io *io, int status) {
    fwrite(io->err.data(), 1, io->err.size(), stderr);
    fwrite(io->out.data(), 1, io->out.size(), stdout);
    return status;
}

void wipe(std::string *text) {
    if (!text->empty())
        sodium_memzero(&(*text)[0], text->size());
    text->clear();
}

// Whether the process `pid` is a service of this program: the program vantas-service
// (its /proc/N/exe, or its /proc/N/comm, which any user may read) run to serve, not
// a command that holds the file while it works. Only for the words of a refusal.
bool serving(pid_t pid) {
    if (pid <= 0)
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    char exe[PATH_MAX];
    const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof(exe) - 1);
    std::string program = n > 0 ? std::string(exe, size_t(n)) : std::string();
    program = program.substr(program.rfind('/') + 1);
    std::string comm;
    std::getline(std::ifstream(proc + "/comm"), comm);
    if (program != "vantas-service" && program != "vantas-service (deleted)" && comm != "vantas-service")
        return false;
    std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        words.push_back(all.substr(at, end - at));
    }
    if (words.size() < 2)
        return false;
    Line line;
    service_commands::Io said;
    return service_commands::parse(std::vector<std::string>(words.begin() + 1, words.end()), &line, &said) < 0 &&
           line.command == "serve";
}

// Ctrl+C, SIGTERM and SIGHUP to a backup: blocked in every thread and taken by one
// that waits for them, so that the copy, which has no name until it is whole, stops
// at its next step (the service's, told through the command's connection, or the
// command's own), the command says what it left, and then ends by that signal. A
// second one ends it at once: a copy of no name goes with the process.
sigset_t interruptions;
std::atomic<int> interrupted{0};
// Readable once one was taken.
int interruption_pipe[2] = {-1, -1};

// Ends the process by `signal_number`, as it would have ended without the wait for it.
[[noreturn]] void end_by(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    raise(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + signal_number);
}

void take_interruptions() {
    sigemptyset(&interruptions);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interruptions, signal_number);
    pthread_sigmask(SIG_BLOCK, &interruptions, nullptr);
    if (pipe2(interruption_pipe, O_CLOEXEC) != 0)
        interruption_pipe[0] = interruption_pipe[1] = -1;
    std::thread([] {
        for (int got = 0;;)
            if (sigwait(&interruptions, &got) == 0) {
                if (interrupted.exchange(got) != 0)
                    end_by(got);
                const char taken = 1;
                if (interruption_pipe[1] >= 0 && write(interruption_pipe[1], &taken, 1) < 0) {
                    // The copy's own look at the signal stops it all the same.
                }
            }
    }).detach();
}

// The signal that interrupted the command: taken, or sent and not yet taken; 0 for none.
int interruption() {
    if (const int got = interrupted.load())
        return got;
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&interruptions, signal_number) && sigismember(&pending, signal_number))
            return signal_number;
    return 0;
}

// A command goes to the service that serves the file, or, where none does, runs on
// the file opened alone. A service that starts meanwhile waits for the command to
// let go of the file; a command that finds the file locked by a service that is
// starting tries its socket again, for up to CommandWaitSeconds.
const int CommandWaitSeconds = 10;
const int CommandOpenWaitMs = 100;

// `folders`: the default database's folder, made only once no service was found.
int command(const Line &line, service_commands::Io *io, const std::string &folders) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(CommandWaitSeconds);
    const std::vector<std::string> words = line.words();
    // After the file was found locked, the next look waits longer each time: a
    // service that is starting then gets the file between two of the command's looks.
    int backoff_ms = 0;
    for (;;) {
        if (backoff_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(backoff_ms));
        if (io->stop && io->stop()) {
            wipe(&io->input);
            return fail(line.command + " was given up before it began: nothing was done");
        }
        int status = 1;
        std::string why, closed;
        // A backup's words, should its service end before it answers, tell what stands
        // at its FILE then from what stood there before.
        struct stat before;
        const bool stood =
            line.command == "backup" && line.args.size() == 1 && lstat(line.args[0].c_str(), &before) == 0;
        switch (command_socket::send(line.db, words, io->input, &status, &why, interruption_pipe[0])) {
        case command_socket::Answered:
            wipe(&io->input);
            return status;
        case command_socket::Failed:
            wipe(&io->input);
            return fail(why);
        case command_socket::Unanswered:
            wipe(&io->input);
            return fail(why + ": " + service_commands::unanswered(line, stood ? &before : nullptr));
        case command_socket::Closed:
            closed.swap(why);
            break;
        case command_socket::NoListener:
            break;
        }
        // The slow part first, before the file is taken: a service that starts while
        // the passwords are hashed gets the file, and the command then goes to it.
        if (service_commands::hash_input(line, io)) {
            until = std::chrono::steady_clock::now() + std::chrono::seconds(CommandWaitSeconds);
            continue;
        }
        // Made only once no service was found: a service of the default file whose
        // folder was renamed or removed is reached above, and no file is made at its path.
        // On a new account ~/.local and ~/.local/share too.
        if (!folders.empty() && !service_text::make_folders(folders, &why)) {
            wipe(&io->input);
            return fail(why + " for the database");
        }
        Store store;
        store.set_lock_wait(CommandOpenWaitMs);
        if (store.open(line.db, &why,
                       service_commands::makes(line.command) ? Store::MakeWhenMissing : Store::OnlyExisting))
            return finish(io, service_commands::run(store, line, io));
        // Held, where the way in of its service is closed to this user: no wait makes it open.
        if (store.open_failed_locked() && !closed.empty()) {
            wipe(&io->input);
            return fail(line.db + " is in use, and " + closed);
        }
        if (!store.open_failed_locked() || std::chrono::steady_clock::now() >= until) {
            wipe(&io->input);
            // Its holder is a service that no look above reached: waiting helps nothing.
            if (store.open_failed_locked() && serving(store.held_by()))
                return fail(line.db + " is in use by process " + std::to_string(store.held_by()) +
                            ", a vantas-service that serves " + line.db +
                            ", which has no way in for commands that this command could reach: it looked for one at " +
                            command_socket::places(line.db) + ". Nothing was read from " + line.db +
                            " or written into it. Restart that service (stop it, then start it again), then run the "
                            "command again");
            return fail(why);
        }
        backoff_ms = std::min(backoff_ms ? backoff_ms * 2 : 50, 800);
    }
}

} // namespace

int main(int argc, char **argv) {
    // The database holds password hashes: its files are the owner's alone.
    umask(077);
    service_commands::Io io;
    Line line;
    const int refused = service_commands::parse(std::vector<std::string>(argv + 1, argv + argc), &line, &io);
    if (refused >= 0)
        return finish(&io, refused);
    if (!Passwords::init())
        return fail("libsodium cannot start");
    // Only these make the database where there is none; the others find none there.
    const bool makes = service_commands::makes(line.command);
    std::string why, folder;
    if (line.db.empty()) {
        folder = default_folder(&why);
        if (folder.empty())
            return fail(why);
        line.db = folder + "/service.db";
    }
    if (line.command == "serve")
        return !folder.empty() && !service_text::make_folders(folder, &why) ? fail(why + " for the database")
                                                                            : serve(line, line.args);
    const int unprepared = service_commands::prepare(&line, &io);
    if (unprepared >= 0)
        return finish(&io, unprepared);
    if (line.command != "backup")
        return command(line, &io, makes ? folder : std::string());
    take_interruptions();
    io.stop = [] { return interruption() != 0; };
    const int status = command(line, &io, makes ? folder : std::string());
    if (const int signal_number = interruption()) {
        fflush(stdout);
        end_by(signal_number);
    }
    return status;
}
