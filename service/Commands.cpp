// The administration commands: parsed, prepared in the command's own process (their
// passwords hashed there before the file is taken, where no service serves it), run
// against a store with their input and output in an Io.
#include "Commands.h"

#include "Log.h"
#include "Processors.h"
#include "Store.h"
#include "Text.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace service_text;

namespace service_commands {

// Turns the words of a command line into a Line, gathers what the command needs into an Io, and
// carries it out against a Store. The order is parse, then prepare, which reads passwords or the
// import list into Io::input, then optionally hash_input, which fills Io::hashes, and last run.
// Parse and prepare return -1 to go on and an exit code to stop; run returns the exit code itself.
// Output gathers in Io::out and Io::err, so the same code works in any process. Passwords are
// zeroed once used, and run wipes the input at its end.
const char *const Usage =
    "usage: vantas-service [--db FILE] [--hash-ops N] [--hash-mem-mib N] COMMAND [ARGUMENTS]\n"
    "\n"
    "  serve [OPTIONS]            answer the game on http://127.0.0.1:8080 until stopped\n"
    "      --listen ADDRESS       listen on this address (IPv4 or IPv6; default 127.0.0.1)\n"
    "      --port N               listen on this port, 0 to 65535 (default 8080; 0: any\n"
    "                             free port)\n"
    "      --threads N            request threads, 1 to 256 (default: one per processor\n"
    "                             the service may use, 2 to 16; the affinity and a\n"
    "                             cgroup's CPU quota count)\n"
    "      --hash-workers N       threads that check passwords, 1 to 256, at a lower\n"
    "                             priority than the request threads (default: one per\n"
    "                             processor the service may use)\n"
    "      --hash-queue N         log-ons waiting for a password check, 1 to 1000000\n"
    "                             (default 512; at most 32 of them from one address); an\n"
    "                             address without a failed log-on in the last minute (a\n"
    "                             player's mistyped password aside) has every other turn\n"
    "      --session-idle S       a session ends after S seconds unused, 1 to 2592000\n"
    "                             (default 900)\n"
    "      --session-max S        and at the latest S seconds after the log-on, 1 to\n"
    "                             2592000 (default 7200)\n"
    "      --connections N        connections held at once, 16 to 1000000 (default 4096);\n"
    "                             past that, the one waiting longest for its request\n"
    "                             makes room\n"
    "      --connections-per-address N\n"
    "                             connections held at once from one address, 1 to\n"
    "                             1000000 (default 32)\n"
    "      --connections-per-player N\n"
    "                             connections of one player with a session that are not\n"
    "                             closed to make room, 0 to 1000000 (default 32); past\n"
    "                             that, the player's connections make room as any other\n"
    "                             does\n"
    "      --request-deadline S   seconds for a whole request, headers and body, from the\n"
    "                             moment its connection is ready for it, 1 to 3600\n"
    "                             (default 10)\n"
    "      --address-failures N   failed log-ons per minute from one address, 1 to\n"
    "                             1000000 (default 20)\n"
    "      --login-failures N     failed log-ons of a login before an address that failed\n"
    "                             on it must wait before its next try, 0 to 1000\n"
    "                             (default 3)\n"
    "      --login-delay-max S    the longest such wait, which doubles with each further\n"
    "                             failure, 1 to 86400 (default 60)\n"
    "      --trust-proxy          behind a TLS proxy on this machine: take the player's\n"
    "                             address from the proxy's X-Forwarded-For\n"
    "      --secure-cookies       the session cookie goes over https only\n"
    "      --verbose              one log line per request\n"
    "  add-player LOGIN ALIAS     add a player; the password is read from standard input\n"
    "  set-password LOGIN         change a password, read from standard input; the\n"
    "                             player's sessions end\n"
    "  remove-player LOGIN        remove a player and every result of the player; the\n"
    "                             player's sessions end\n"
    "  import-players             add players from standard input, one per line:\n"
    "                             LOGIN<tab>ALIAS<tab>PASSWORD\n"
    "  add-tournament --id N --title TEXT [--desc TEXT] --start WHEN --duration DAYS\n"
    "                             WHEN: 2025-06-01, 2025-06-01T18:00:00Z (UTC), now,\n"
    "                             now+3d, now-12h, now+30m; from 2000-01-01 to ten\n"
    "                             years from now\n"
    "  players                    list the players\n"
    "  tournaments                list the tournaments\n"
    "  table ID                   list the table of a tournament (0: the local results)\n"
    "  backup FILE                a copy of the database in FILE, a new file (never over\n"
    "                             one that exists), also while the service serves it\n"
    "\n"
    "The database is FILE, by default $XDG_DATA_HOME/vantas-service/service.db, or\n"
    "$HOME/.local/share/vantas-service/service.db where XDG_DATA_HOME is not set or\n"
    "is not an absolute path (a relative one is ignored); with neither an absolute\n"
    "XDG_DATA_HOME nor an absolute HOME, every command asks for --db. Where there is\n"
    "no database (no file, an empty one, or a symbolic link to no file), serve,\n"
    "add-player, import-players and add-tournament make it (where the link leads, and\n"
    "the missing folders of the default one); the other commands end with an error.\n"
    "A file with more than one name (hard links) is refused.\n"
    "While serve serves the database, the other commands are carried out by it, for\n"
    "its own user and root only, with the same output and exit codes.\n"
    "Every limit by address counts an IPv6 address by its /64.\n"
    "Exit codes: 0 done (serve: stopped), 1 refused or failed (the reason on standard\n"
    "error), 2 no command or one it does not know.\n"
    "Password hashing, Argon2id:\n"
    "      --hash-ops N           passes, 1 to 10 (default 2)\n"
    "      --hash-mem-mib N       memory in MiB, 1 to 4096 (default 19)\n";


namespace {

// The words the game reads as yes or no, in any case.
const char *const YesNoWords = "true, yes, ok, false, no or failed, in any case";

// The most a command takes from standard input: a list of players far longer than
// any club's, read whole before the database is looked at.
const size_t InputMax = size_t(64) << 20;
// What the hashes of an import take at most at once.
const unsigned long long ImportMemMiB = 1024;

// The range of a tournament's start: none before the dates of the local results
// begin, none further ahead than anyone plans.
const int64_t StartMin = 946684800; // 2000-01-01T00:00:00Z
// Ten years of 365 days, 315360000 seconds, leap days not counted: the limit falls two or three
// days before the same date ten years on.
const int64_t StartAheadMax = 3650LL * 86400;

// UTC date, date and time, or a moment relative to now; false for a date that
// does not exist (2025-02-30) and for one outside the range above.
bool parse_when(const std::string &text, int64_t *out) {
    // The clock is read once, so that a relative moment and the upper limit of the range are
    // measured from the same second.
    int64_t now = int64_t(time(nullptr));
    int64_t when = 0;
    if (text == "now") {
        when = now;
    } else if (text.compare(0, 3, "now") == 0 && text.size() > 5 && (text[3] == '+' || text[3] == '-')) {
        // The shortest relative form, "now+3d", has 6 characters: the sign at index 3, the unit
        // last, and substr(4, 1), the "3", between them.
        unsigned long long n = 0;
        char unit = text.back();
        // Any other letter gives 0, which the next test refuses.
        int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 'm' ? 60 : 0;
        // Ten digits at most: no product of them overflows.
        if (!scale || !parse_unsigned(text.substr(4, text.size() - 5), &n))
            return false;
        // "now-12h" gives now - 12 * 3600, that is 43200 seconds ago. A negative result is no
        // special case, as the range check below refuses it.
        when = now + (text[3] == '+' ? 1 : -1) * int64_t(n) * scale;
    } else {
        tm t;
        // strptime sets the fields its format names and no others; the zeros make a date without a
        // time mean midnight.
        memset(&t, 0, sizeof(t));
        const char *rest = strptime(text.c_str(), "%Y-%m-%d", &t);
        if (!rest)
            return false;
        if (*rest == 'T') {
            // Seconds are optional: "18:00Z" fails this format and is read by the next one, with
            // tm_sec still 0 from the memset.
            const char *time_end = strptime(rest + 1, "%H:%M:%S", &t);
            if (!time_end)
                time_end = strptime(rest + 1, "%H:%M", &t);
            // What is left must be exactly "Z". An offset such as "+02:00", or no zone at all, is
            // refused rather than taken as UTC.
            if (!time_end || strcmp(time_end, "Z") != 0)
                return false;
        } else if (*rest) {
            return false;
        }
        // timegm corrects the fields of its argument in place, so the date as it was typed must be
        // copied before the call.
        const tm asked = t;
        time_t moment = timegm(&t);
        // timegm carries a day past the month's end into the next month: no such date.
        tm back;
        // For 2025-02-30 timegm gives the moment of 2025-03-02, so the month differs and the date
        // is refused. A leap second such as 23:59:60 comes back as the next minute and is refused
        // in the same way.
        if (!gmtime_r(&moment, &back) || back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon ||
            back.tm_mday != asked.tm_mday || back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min ||
            back.tm_sec != asked.tm_sec)
            return false;
        when = int64_t(moment);
    }
    // Both forms pass through here, so "now-12h" and a full date keep the same range. `out` is
    // written on success alone.
    if (when < StartMin || when > now + StartAheadMax)
        return false;
    *out = when;
    return true;
}

// The inverse of the full form parse_when reads: 946684800 gives "2000-01-01T00:00:00Z". That is
// 20 characters for a year of four digits, which fits the buffer below and the 21-wide columns of
// the lists.
std::string format_when(int64_t seconds) {
    time_t t = time_t(seconds);
    tm parts;
    gmtime_r(&t, &parts);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The one rule for a password, used for a single player, for each line of an import and before
// hashing ahead. The length counts bytes, so a letter of two bytes in UTF-8 counts twice. `why` is
// set on refusal alone.
bool password_ok(const std::string &password, std::string *why) {
    if (password.size() < PasswordMin || password.size() > PasswordMax) {
        *why = "a password has " + std::to_string(size_t(PasswordMin)) + " to " + std::to_string(size_t(PasswordMax)) +
               " bytes";
        return false;
    }
    // A std::string can carry a NUL in its middle; find looks at all size() bytes, where a C
    // string function would stop at the first NUL.
    if (password.find('\0') != std::string::npos) {
        *why = "a password holds no NUL byte";
        return false;
    }
    return true;
}

// Checks and hashes a password read from the user, and wipes it. The hash made
// before the file was taken (Io::hashes) serves when there is one.
bool hash_password(const Passwords &passwords, const Io &io, std::string *password, std::string *hash,
                   std::string *why) {
    bool ok = password_ok(*password, why);
    if (ok) {
        *hash = io.hashed && io.hashes.size() == 1 ? io.hashes[0] : passwords.hash(*password);
        if (hash->empty())
            *why = "not enough memory to hash the password";
        ok = !hash->empty();
    }
    // Reached on refusal and failure too, so no path leaves the password readable. sodium_memzero
    // is used because a plain memset of memory not read again may be optimized away. The string
    // keeps its length and now holds zeros.
    sodium_memzero(&(*password)[0], password->size());
    return ok;
}

// The login is checked first, so where both are wrong the message is about the login. prepare
// calls this before it asks for a password, and add_player and import_entries call it again on the
// words they are given.
bool player_ok(const std::string &login, const std::string &alias, std::string *why) {
    if (!login_ok(login)) {
        *why = "a login has 1 to " + std::to_string(size_t(LoginMax)) + " bytes of UTF-8 without control characters";
        return false;
    }
    std::string fault = alias_fault(alias);
    if (!fault.empty()) {
        *why = "the alias " + fault + ": an alias has 1 to " + std::to_string(size_t(AliasMax)) +
               " characters, each an ASCII letter (A to Z, a to z), a digit, a space, '-', '_' or '.'; at least one "
               "letter, no space at either end, and it is none of the words " +
               YesNoWords;
        return false;
    }
    return true;
}

// What a title or a description may hold, for the messages that refuse one.
std::string shown_text_rules(size_t max, bool title) {
    return std::string(title ? "a title has 1 to " : "a description has up to ") + std::to_string(max) +
           " bytes of UTF-8" +
           (title ? ", at least one character that shows (other than a space, a filler such as U+3164 or U+2800, "
                    "or a character of no width such as U+200B or U+00AD),"
                  : "") +
           " and no control character, line or paragraph separator (U+2028, U+2029), direction control (U+061C, "
           "U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) or any of \" & < >; it does not read as a number "
           "(digits with an optional sign and at most one '.') and is none of the words " +
           YesNoWords;
}

// The next line of `text` from `*at` on, without its line end, as std::getline
// takes it; false at the end.
bool next_line(const std::string &text, size_t *at, std::string *out) {
    if (*at >= text.size())
        return false;
    // "a\nb" gives "a" and moves `at` to 2, then gives "b" and moves it to 3, the size, where the
    // next call returns false. A line end at the very end starts no further line, but "\n" alone
    // is one empty line.
    const size_t end = text.find('\n', *at);
    const size_t stop = end == std::string::npos ? text.size() : end;
    out->assign(text, *at, stop - *at);
    *at = end == std::string::npos ? text.size() : end + 1;
    return true;
}

// The password line of the input, without a CR at its end.
bool password_of(const std::string &input, std::string *out) {
    // Empty input means no password was given and returns false. A lone line end returns true with
    // an empty password, which is left to password_ok to judge.
    size_t at = 0;
    if (!next_line(input, &at, out))
        return false;
    if (!out->empty() && out->back() == '\r')
        out->pop_back();
    return true;
}

// One line of standard input with its line end; the terminal does not echo it.
bool read_password(const char *prompt, std::string *out) {
    // The prompt and the change of echo are for a terminal; from a pipe or a file the line is read
    // as it comes, and nothing is printed.
    bool tty = isatty(0);
    termios saved;
    if (tty) {
        fprintf(stderr, "%s", prompt);
        tcgetattr(0, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSANOW, &quiet);
    }
    bool got = bool(std::getline(std::cin, *out));
    if (tty) {
        // Put back whether or not a line was read; otherwise the user's shell would be left
        // without echo after an end of input.
        tcsetattr(0, TCSANOW, &saved);
        // The user's Enter was not echoed either, so the cursor is still on the prompt's line.
        fprintf(stderr, "\n");
    }
    // getline drops the line end. Putting it back keeps an empty line ("\n") apart from the end of
    // input (""), which password_of tells as no password.
    if (got)
        *out += '\n';
    return got;
}

// The bytes are zeroed before clear, since clear only sets the length to 0 and leaves the text in
// memory.
void wipe(std::string *text) {
    if (!text->empty())
        sodium_memzero(&(*text)[0], text->size());
    text->clear();
}

// The password a command takes, into io->input: asked twice on a terminal.
int take_password(const char *prompt, Io *io) {
    std::string again;
    if (!read_password(prompt, &io->input))
        return -1; // the command says there is none
    // The second question is asked on a terminal alone, as the test of isatty stops the expression
    // elsewhere. An end of input at the second prompt counts as a difference. Both texts end in
    // the line end read_password adds, so they compare equal when the same was typed.
    const bool differ = isatty(0) && (!read_password("again: ", &again) || again != io->input);
    wipe(&again);
    if (differ) {
        wipe(&io->input);
        return io->fail("the passwords differ");
    }
    return -1;
}

// Checks the arguments again although prepare did, because in the service the words come from
// another process. The name is checked before the password is read from Io::input, and the store
// is called once there is a hash.
int add_player(Store &store, const Passwords &passwords, const std::vector<std::string> &args, Io *io) {
    if (args.size() != 2)
        return io->fail("add-player takes a login and an alias");
    std::string why, password;
    if (!player_ok(args[0], args[1], &why))
        return io->fail(why);
    if (!password_of(io->input, &password))
        return io->fail("no password on standard input");
    std::string hash;
    // The order of the two calls matters: where hash_password fails, the store is not touched and
    // `why` holds the reason of the hashing. Otherwise it holds the store's.
    if (!hash_password(passwords, *io, &password, &hash, &why) || !store.add_player(args[0], args[1], hash, &why))
        return io->fail(why);
    io->say("added %s as \"%s\"\n", args[0].c_str(), args[1].c_str());
    return 0;
}

// The login goes to the store as it was given, without a check of its form; the store's answer
// decides, and its reason becomes the message.
int remove_player(Store &store, const std::vector<std::string> &args, Io *io) {
    if (args.size() != 1)
        return io->fail("remove-player takes a login");
    std::string why;
    if (!store.remove_player(args[0], &why))
        return io->fail(why);
    io->say("removed %s with every result\n", args[0].c_str());
    return 0;
}

// The login is not checked here, so one the store refuses is told only after the password has been
// hashed.
int set_password(Store &store, const Passwords &passwords, const std::vector<std::string> &args, Io *io) {
    if (args.size() != 1)
        return io->fail("set-password takes a login");
    std::string why, password;
    if (!password_of(io->input, &password))
        return io->fail("no password on standard input");
    std::string hash;
    if (!hash_password(passwords, *io, &password, &hash, &why) || !store.set_password(args[0], hash, &why))
        return io->fail(why);
    io->say("password of %s changed\n", args[0].c_str());
    return 0;
}

// A player of an import's input.
struct ImportEntry {
    // Counted from 1 over all lines of the input, empty ones too, so that a message names the line
    // an editor shows.
    size_t line;
    std::string login, alias, password, hash;
};

// The players of an import's input that can be added; what is wrong with each other
// line in `err`, with `status` 1.
std::vector<ImportEntry> import_entries(const std::string &input, std::string *err, int *status) {
    std::vector<ImportEntry> entries;
    std::string text, why;
    size_t at = 0;
    for (size_t line = 1; next_line(input, &at, &text); ++line) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // An empty line is passed over without a message and leaves the status as it is, but it
        // still counts in the line number.
        if (text.empty())
            continue;
        // The first two tabs alone divide the line, so a password may hold tabs itself. In
        // "ann<tab>Ann B<tab>pw" a is 3 and b is 9, and the alias is the 9 - 3 - 1 = 5 bytes from
        // index 4.
        size_t a = text.find('\t'), b = a == std::string::npos ? a : text.find('\t', a + 1);
        if (b == std::string::npos) {
            *err += service_log::whole("line %zu: expected LOGIN<tab>ALIAS<tab>PASSWORD", line);
            *status = 1;
            continue;
        }
        ImportEntry e{line, text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1), ""};
        // The line holds a second copy of the password, no longer needed once the entry has its
        // own.
        wipe(&text);
        if (!player_ok(e.login, e.alias, &why) || !password_ok(e.password, &why)) {
            *err += service_log::whole("line %zu: %s", line, why.c_str());
            wipe(&e.password);
            *status = 1;
            continue;
        }
        entries.push_back(std::move(e));
    }
    // next_line leaves `text` alone at the end of the input, so a last line refused for a missing
    // tab would still be held here, with whatever password it has.
    wipe(&text);
    return entries;
}

// Hashing is the slow part: it runs on every processor the process may use. Each
// password is wiped once hashed; an empty hash is one that could not be made.
void hash_entries(std::vector<ImportEntry> *entries, const Passwords &passwords, unsigned long long mem_mib) {
    // Each hash takes its memory at once: not more than ImportMemMiB of them together,
    // also inside the service, which a costly import must not starve.
    unsigned threads = service_processors::of_this_process().processors;
    // With 8 processors and 19 MiB a hash, 1024 / 19 = 53 allows all 8 threads; with 256 MiB, 4
    // run. With 4096 MiB the division gives 0, and the maximum makes that one thread, which then
    // takes more than ImportMemMiB. `mem_mib` must not be 0, which parse sees to.
    threads = unsigned(std::max(1ULL, std::min<unsigned long long>(threads, ImportMemMiB / mem_mib)));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([entries, &passwords, t, threads] {
            // Thread t takes every entry at a distance of `threads` from t on: of 10 entries and 4
            // threads, thread 1 takes 1, 5 and 9. No entry belongs to two threads and the vector
            // does not change its size, so no lock is needed.
            for (size_t i = t; i < entries->size(); i += threads) {
                (*entries)[i].hash = passwords.hash((*entries)[i].password);
                wipe(&(*entries)[i].password);
            }
        });
    // The threads write into the caller's entries, so all must have ended before this returns.
    for (std::thread &t : pool)
        t.join();
}

// The players hashed first (or before the file was taken: Io::hashes), then added in order.
int import_players(Store &store, const Passwords &passwords, unsigned long long mem_mib, Io *io) {
    int status = 0;
    std::vector<ImportEntry> entries = import_entries(io->input, &io->err, &status);
    // hash_input reads the same input through the same import_entries, so equal counts mean that
    // hash i belongs to entry i. Where the counts differ, the hashes are not used and all are made
    // here.
    if (io->hashed && io->hashes.size() == entries.size()) {
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].hash = io->hashes[i];
            // hash_entries, which wipes the passwords otherwise, does not run on this path.
            wipe(&entries[i].password);
        }
    } else {
        hash_entries(&entries, passwords, mem_mib);
    }
    std::string why;
    size_t added = 0;
    for (const ImportEntry &e : entries) {
        // An empty hash marks a password that could not be hashed; it is tested first so that no
        // player is added with it.
        if (e.hash.empty() || !store.add_player(e.login, e.alias, e.hash, &why)) {
            io->err += service_log::whole("line %zu: %s", e.line, e.hash.empty() ? "cannot hash" : why.c_str());
            status = 1;
            continue;
        }
        ++added;
    }
    io->say("added %zu %s\n", added, added == 1 ? "player" : "players");
    return status;
}

// Takes the arguments as pairs of an option and its value, in any order, and fills a tournament
// that reaches the store only when every check has passed.
int add_tournament(Store &store, const std::vector<std::string> &args, Io *io) {
    Store::Tournament t;
    // The four options that must be given are tracked by flags, not by the values in `t`. --desc
    // has none, as it may be left out.
    bool have_id = false, have_title = false, have_start = false, have_duration = false;
    OnceOnly given;
    std::string why;
    for (size_t i = 0; i < args.size(); i += 2) {
        // An odd number of arguments leaves the last option without a value; without this test
        // args[i + 1] would read past the end.
        if (i + 1 >= args.size())
            return io->fail(args[i] + " needs a value");
        const std::string &key = args[i], &value = args[i + 1];
        unsigned long long n = 0;
        if (!given.take(key, &why))
            return io->fail("add-tournament: " + why);
        if (key == "--id") {
            // 0 is refused because that number stands for the local results in the table command.
            // The highest id is written out in the message, so a change of Store::TournamentIdMax
            // needs a change there too.
            if (!number_option(value.c_str(), Store::TournamentIdMax, &n) || n == 0)
                return io->fail("a tournament id is a number from 1 to 16777215");
            t.id = int64_t(n);
            have_id = true;
        } else if (key == "--title") {
            std::string fault = shown_text_fault(value, TitleMax, false);
            if (!fault.empty())
                return io->fail("the title " + fault + ": " + shown_text_rules(TitleMax, true));
            t.title = value;
            have_title = true;
        } else if (key == "--desc") {
            std::string fault = shown_text_fault(value, DescMax, true);
            if (!fault.empty())
                return io->fail("the description " + fault + ": " + shown_text_rules(DescMax, false));
            t.desc = value;
        } else if (key == "--start") {
            if (!parse_when(value, &t.start))
                return io->fail("the start \"" + value +
                                "\" is no date or moment from 2000-01-01 to ten years from now");
            have_start = true;
        } else if (key == "--duration") {
            // As with the id, the 3650 in the message is separate text and must be kept in step
            // with Store::DurationMax.
            if (!number_option(value.c_str(), Store::DurationMax, &n) || n == 0)
                return io->fail("a duration is a number of days from 1 to 3650");
            t.duration = int64_t(n);
            have_duration = true;
        } else {
            return io->fail("add-tournament does not know " + key);
        }
    }
    if (!have_id || !have_title || !have_start || !have_duration)
        return io->fail("add-tournament needs --id, --title, --start and --duration");
    if (!store.add_tournament(t, &why))
        return io->fail(why);
    // int64_t is not long long on every platform, so the casts make the arguments match %lld.
    io->say("added tournament %lld \"%s\" from %s for %lld %s\n", (long long)t.id, t.title.c_str(),
            format_when(t.start).c_str(), (long long)t.duration, t.duration == 1 ? "day" : "days");
    return 0;
}

// The heading and the rows use the same widths. printf counts bytes, which are columns for an
// alias, as it is ASCII; the login may hold longer UTF-8 characters and stands last, where it
// needs no width.
int list_players(Store &store, Io *io) {
    io->say("%-8s %-32s %s\n", "id", "alias", "login");
    for (const Store::Player &p : store.players())
        io->say("%-8lld %-32s %s\n", (long long)p.id, p.alias.c_str(), p.login.c_str());
    return 0;
}

int list_tournaments(Store &store, Io *io) {
    // Read once, so that all rows are judged against the same moment.
    int64_t now = int64_t(time(nullptr));
    io->say("%-9s %-21s %-21s %-8s %s\n", "id", "start (UTC)", "end (UTC)", "state", "title");
    // The end is not part of the tournament: at t.start it is "running", and at the second t.end()
    // already "ended".
    for (const Store::Tournament &t : store.all_tournaments())
        io->say("%-9lld %-21s %-21s %-8s %s\n", (long long)t.id, format_when(t.start).c_str(),
                format_when(t.end()).c_str(), now < t.start ? "coming" : now < t.end() ? "running" : "ended",
                t.title.c_str());
    return 0;
}

int list_table(Store &store, const std::vector<std::string> &args, Io *io) {
    unsigned long long id = 0;
    Store::Tournament t;
    // 0 passes here, unlike in add_tournament, because it asks for the table of the local results.
    if (args.size() != 1 || !number_option(args[0].c_str(), Store::TournamentIdMax, &id))
        return io->fail("table takes a tournament id");
    if (store.find_tournament(int64_t(id), &t) != Store::Found)
        return io->fail("no tournament " + args[0]);
    std::vector<Store::Record> records;
    // size_t(-1) >> 1 is half the range of size_t, 9223372036854775807 with 64 bits: in effect no
    // limit on the number of rows.
    if (!store.table(t.id, size_t(-1) >> 1, &records))
        return io->fail("cannot read the table");
    io->say("tournament %lld \"%s\": %zu %s\n", (long long)t.id, t.title.c_str(), records.size(),
            records.size() == 1 ? "result" : "results");
    io->say("%-6s %-32s %-10s %-10s %-21s %s\n", "place", "player", "score", "day", "posted (UTC)", "score log");
    // The place is the row's position in the order the store returns, so two equal scores still
    // get different places.
    size_t place = 0;
    for (const Store::Record &r : records)
        io->say("%-6zu %-32s %-10lld %-10.3f %-21s %s\n", ++place, r.player.c_str(), (long long)r.score, r.date,
                format_when(r.posted).c_str(), r.score_log.c_str());
    return 0;
}

// The name is expected to be absolute, as prepare makes it; a relative one would be looked up from
// the folder of the process that runs this. This is the one command here that hands on io->stop.
int backup(Store &store, const std::vector<std::string> &args, Io *io) {
    if (args.size() != 1)
        return io->fail("backup takes the name of a new file");
    std::string why;
    if (!store.backup(args[0], &why, io->stop))
        return io->fail(why);
    io->say("the backup is in %s\n", args[0].c_str());
    return 0;
}

// A new command needs its name here, or parse answers it with the usage, and a branch in run, or
// run does. "serve" is in the list, but known leaves it out.
const char *const Commands[] = {"serve",       "add-player", "set-password", "remove-player", "import-players",
                                "add-tournament", "players", "tournaments",  "table",         "backup"};

} // namespace

// Returns 1, the code for refused or failed, so that a caller can report and leave in one
// statement. The text goes in as an argument of "%s", so a '%' typed by the user is not read as a
// format.
int Io::fail(const std::string &text) {
    err += service_log::whole("%s", text.c_str());
    return 1;
}

// Formats into a small buffer first and, where that is too short, again into one of the right
// size, so that a line of any length arrives whole.
void Io::say(const char *format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the text needs, without its NUL: 511 still fits, while 512
    // would have been cut and goes on to the second pass.
    if (size_t(n) < sizeof(small)) {
        out.append(small, size_t(n));
        return;
    }
    std::string text(size_t(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it must be started again.
    va_start(args, format);
    vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    // vsnprintf needed room for its NUL, which is no part of the output.
    text.pop_back();
    out += text;
}

// Remembers each key at its first use and refuses it at the second, so that of two values for one
// option neither wins silently. An instance serves one command line.
bool OnceOnly::take(const std::string &key, std::string *why) {
    for (const std::string &seen : _seen)
        if (seen == key) {
            *why = key + " is given twice";
            return false;
        }
    _seen.push_back(key);
    return true;
}

// A null text, meaning that the value is missing, is refused like a bad one. There is no lower
// limit here, so callers to whom 0 is wrong test for it themselves. `out` may have been written
// even where this returns false, when the number is above `max`.
bool number_option(const char *text, unsigned long long max, unsigned long long *out) {
    return text && parse_unsigned(text, out) && *out <= max;
}

// A null value means that the option stood last: "--hash-ops needs a number from 1 to 10". With a
// value it reads: --hash-ops takes a number from 1 to 10, not "0".
std::string range_refusal(const std::string &key, const char *value, unsigned long long min,
                          unsigned long long max) {
    const std::string range = "a number from " + std::to_string(min) + " to " + std::to_string(max);
    return value ? key + " takes " + range + ", not \"" + value + "\"" : key + " needs " + range;
}

// The words from which parse makes this line again, without the database's path. Both hash
// settings are always written out, so that whoever parses the words hashes with the settings of
// this command and not with its own.
std::vector<std::string> Line::words() const {
    std::vector<std::string> all = {"--hash-ops", std::to_string(hash_ops), "--hash-mem-mib",
                                    std::to_string(hash_mem_mib), command};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Takes the general options out wherever they stand, before or after the command, and leaves the
// other words in order: the first is the command, the rest its arguments. Returns -1 to go on, 0
// after the help, 1 for a bad or repeated option and 2 with the usage.
int parse(const std::vector<std::string> &words, Line *line, Io *io) {
    OnceOnly given;
    std::string why;
    std::vector<std::string> rest;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &a = words[i];
        unsigned long long n = 0;
        if ((a == "--db" || a == "--hash-ops" || a == "--hash-mem-mib") && !given.take(a, &why))
            return io->fail(why);
        const unsigned long long max = a == "--hash-ops" ? 10 : 4096;
        // Null at the last word; the messages and number_option take that as a missing value.
        const char *value = i + 1 < words.size() ? words[i + 1].c_str() : nullptr;
        if (a == "--db" && value) {
            line->db = words[++i];
        } else if ((a == "--hash-ops" || a == "--hash-mem-mib") && (!number_option(value, max, &n) || n < 1)) {
            // number_option tests only the upper limit, so 0 is refused by n < 1. The refusal
            // comes before the branches that store the value, which can therefore take n as it is.
            return io->fail(range_refusal(a, value, 1, max));
        } else if (a == "--hash-ops") {
            line->hash_ops = n;
            ++i;
        } else if (a == "--hash-mem-mib") {
            line->hash_mem_mib = n;
            ++i;
        } else if (a == "-h" || a == "--help") {
            // The help ends the reading at once: words after it are not looked at, while a bad
            // option before it has already been refused.
            line->help = true;
            io->out += Usage;
            return 0;
        } else {
            rest.push_back(a);
        }
    }
    // A command it does not know is told the usage before any file is looked at.
    if (rest.empty() || !(rest[0] == "serve" || known(rest[0]))) {
        io->err += Usage;
        return 2;
    }
    line->command = rest[0];
    line->args.assign(rest.begin() + 1, rest.end());
    return -1;
}

// False for "serve", which run cannot carry out; parse lets it through by a test of its own.
bool known(const std::string &command) {
    return command != "serve" && std::find(std::begin(Commands), std::end(Commands), command) != std::end(Commands);
}

// The commands that may make a database where there is none. The usage tells the user the same
// list, so the two must change together.
bool makes(const std::string &command) {
    return command == "serve" || command == "add-player" || command == "import-players" ||
           command == "add-tournament";
}

// Does what has to happen in the command's own process: its terminal, its standard input and its
// folder are not those of a service. Commands without a branch here go on with their arguments
// unchecked, which run and its functions then judge.
int prepare(Line *line, Io *io) {
    const std::vector<std::string> &args = line->args;
    std::string why;
    if (line->command == "add-player") {
        if (args.size() != 2)
            return io->fail("add-player takes a login and an alias");
        // Checked before the question, so that nobody types a password twice for a name that is
        // refused.
        if (!player_ok(args[0], args[1], &why))
            return io->fail(why);
        return take_password("password: ", io);
    }
    if (line->command == "set-password") {
        if (args.size() != 1)
            return io->fail("set-password takes a login");
        return take_password("new password: ", io);
    }
    if (line->command == "import-players") {
        if (!args.empty())
            return io->fail("import-players reads standard input only");
        char chunk[65536];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof(chunk), stdin)) > 0) {
            // Tested before the chunk is appended, so the input never holds more than the limit.
            // That limit, 64 MiB, is below the 65 MiB of command_socket::InputMax.
            if (io->input.size() + n > InputMax) {
                // Both the chunk and what was gathered so far may hold passwords, so both are
                // wiped before the refusal.
                sodium_memzero(chunk, sizeof(chunk));
                wipe(&io->input);
                return io->fail("standard input holds more than " + std::to_string(InputMax >> 20) +
                                " MiB: import the players in parts");
            }
            io->input.append(chunk, n);
        }
        sodium_memzero(chunk, sizeof(chunk));
        return -1;
    }
    if (line->command == "backup") {
        if (args.size() != 1 || args[0].empty())
            return io->fail("backup takes the name of a new file");
        // The service that writes it may run in another folder.
        if (args[0][0] != '/') {
            // With a null buffer getcwd allocates one of the size it needs, which the free below
            // releases.
            char *here = getcwd(nullptr, 0);
            if (!here)
                return io->fail(std::string("cannot tell the folder this command runs in (") + strerror(errno) + ")");
            // here[1] is the NUL only when the folder is "/" itself: that gives "/b.db", while
            // "/srv" gets a slash between and gives "/srv/b.db".
            line->args[0] = std::string(here) + (here[1] ? "/" : "") + args[0];
            free(here);
        }
        return -1;
    }
    return -1;
}

// The message for a command sent to a service that gave no answer. A backup leaves a trace in its
// file, so the store is asked, with what was there before; for the others the user is told where
// to look.
std::string unanswered(const Line &line, const struct stat *before) {
    if (line.command == "backup" && line.args.size() == 1)
        return Store::backup_left(line.args[0], before);
    return "whether the command was carried out is not known; look with players, tournaments or table";
}

// Does the slow hashing ahead of run and leaves the hashes in Io::hashes, where hash_password and
// import_players find them. Io::input is kept, since those read it again. Returns true when the
// command is one with passwords, even if none could be hashed, and false on a second call.
bool hash_input(const Line &line, Io *io) {
    if (io->hashed)
        return false;
    // Set for commands without passwords too. The flag alone therefore does not promise a hash,
    // which is why its readers also compare the number of hashes.
    io->hashed = true;
    Passwords passwords(line.hash_ops, size_t(line.hash_mem_mib));
    if (line.command == "import-players" && line.args.empty()) {
        std::string said;
        int status = 0;
        // The faults found here are dropped: import_players reads the input again and reports
        // them, and they would otherwise be told twice.
        std::vector<ImportEntry> entries = import_entries(io->input, &said, &status);
        hash_entries(&entries, passwords, line.hash_mem_mib);
        // An empty hash is kept in its place. Leaving it out would change the count, and
        // import_players would then hash the whole list again instead of naming the one line.
        for (ImportEntry &e : entries)
            io->hashes.push_back(std::move(e.hash));
        return true;
    }
    if (line.command == "add-player" || line.command == "set-password") {
        std::string password, why;
        // A missing or refused password adds no hash and says nothing; the command meets the same
        // fault in run and reports it there.
        if (password_of(io->input, &password) && password_ok(password, &why))
            io->hashes.push_back(passwords.hash(password));
        wipe(&password);
        return true;
    }
    return false;
}

// Chooses the function for the command and returns its exit code. It relies on nothing prepare
// checked, apart from the backup's name being absolute.
int run(Store &store, const Line &line, Io *io) {
    const std::vector<std::string> &args = line.args;
    const std::string &command = line.command;
    Passwords passwords(line.hash_ops, size_t(line.hash_mem_mib));
    // Stays 2 for a command without a branch, and for "players" or "tournaments" with arguments,
    // which also end at the usage.
    int status = 2;
    if (command == "add-player")
        status = add_player(store, passwords, args, io);
    else if (command == "set-password")
        status = set_password(store, passwords, args, io);
    else if (command == "remove-player")
        status = remove_player(store, args, io);
    else if (command == "import-players")
        status = args.empty() ? import_players(store, passwords, line.hash_mem_mib, io)
                              : io->fail("import-players reads standard input only");
    else if (command == "add-tournament")
        status = add_tournament(store, args, io);
    else if (command == "players" && args.empty())
        status = list_players(store, io);
    else if (command == "tournaments" && args.empty())
        status = list_tournaments(store, io);
    else if (command == "table")
        status = list_table(store, args, io);
    else if (command == "backup")
        status = backup(store, args, io);
    else
        io->err += Usage;
    // Each branch comes through here, refusals included, so the passwords in the input do not
    // outlive the command. The Io cannot serve for a second run that needs its input.
    wipe(&io->input);
    return status;
}

} // namespace service_commands
