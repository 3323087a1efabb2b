// The administration commands (add-player, players, backup, ...), run against an
// open store with their standard input, output and error held in an Io: the same
// code runs in the command's own process and, for a command sent to it, in the
// service that serves the file, so both answer alike.
#pragma once

#include "Passwords.h"

#include <functional>
#include <string>
#include <vector>

class Store;
struct stat;

namespace service_commands {

extern const char *const Usage;

// The input a command reads, and what it writes: each error a whole log line.
struct Io {
    std::string input;
    // The hashes of the passwords of the input, in their order, once hash_input made
    // them (empty where one could not be made).
    bool hashed = false;
    std::vector<std::string> hashes;
    std::string out, err;
    // Whether the command was given up since it began (a signal to the command, its
    // connection to the service shut): a backup looks between its steps, and stops.
    std::function<bool()> stop;
    // The text as a line of the log, on standard error.
    int fail(const std::string &text);
    void say(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

// The options before the command and the command itself.
struct Line {
    std::string db;
    unsigned long long hash_ops = Passwords::DefaultOps;
    unsigned long long hash_mem_mib = Passwords::DefaultMemMiB;
    bool help = false;
    std::string command;
    std::vector<std::string> args;
    // The line as another process reads it again with parse(), without --db.
    std::vector<std::string> words() const;
};

// Reads the command line (without the program's name); the exit code with what it
// said in `io` when it refuses it, -1 when it takes it.
int parse(const std::vector<std::string> &words, Line *line, Io *io);
// A command of this list, serve aside.
bool known(const std::string &command);
// The commands that make the database where there is none.
bool makes(const std::string &command);
// In the command's own process, before the database is looked at: reads what the
// command takes from standard input (a password asked on a terminal, twice and
// without echo) into io->input, and names a file to write by its whole path. The
// exit code with what it said when it refuses, -1 when the command can run.
int prepare(Line *line, Io *io);
// In the command's own process, with no service serving the file, before the file
// is taken: hashes the passwords of the input, the slow part of a command (of an
// import most of all), into io->hashes, for run() to write them, so that the file is
// held for the writes alone and a service that starts meanwhile finds it free. True
// when the command has passwords to hash (false, doing nothing, when hashed before).
bool hash_input(const Line &line, Io *io);
// In the command's own process, once the service it was sent to ended or fell silent
// before it answered: what can be told of what the command did. `before`: what stood
// at a backup's FILE when the command was sent (null: nothing).
std::string unanswered(const Line &line, const struct stat *before);
// Runs a prepared command on `store`: its exit code, what it wrote in `io`. The
// input is wiped once read.
int run(Store &store, const Line &line, Io *io);

// Options of a command: each may be given once.
class OnceOnly {
public:
    // False, with the reason, when `key` came before.
    bool take(const std::string &key, std::string *why);

private:
    std::vector<std::string> _seen;
};
bool number_option(const char *text, unsigned long long max, unsigned long long *out);
// Why the value of the option `key` was refused: it has none, or it is no number in the range.
std::string range_refusal(const std::string &key, const char *value, unsigned long long min,
                          unsigned long long max);

} // namespace service_commands
