// vantas-service: the tournament web service and its administration commands.
#include "Log.h"
#include "Passwords.h"
#include "Processors.h"
#include "Server.h"
#include "Store.h"
#include "Text.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace service_text;

namespace {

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
    "\n"
    "The database is FILE, by default $XDG_DATA_HOME/vantas-service/service.db, or\n"
    "$HOME/.local/share/vantas-service/service.db where XDG_DATA_HOME is not set or\n"
    "is not an absolute path (a relative one is ignored); with neither an absolute\n"
    "XDG_DATA_HOME nor an absolute HOME, every command asks for --db. Where there is\n"
    "no database (no file, an empty one, or a symbolic link to no file), serve,\n"
    "add-player, import-players and add-tournament make it (where the link leads, and\n"
    "the missing folders of the default one); the other commands end with an error.\n"
    "A file with more than one name (hard links) is refused.\n"
    "Every limit by address counts an IPv6 address by its /64.\n"
    "Exit codes: 0 done (serve: stopped), 1 refused or failed (the reason on standard\n"
    "error), 2 no command or one it does not know.\n"
    "Password hashing, Argon2id:\n"
    "      --hash-ops N           passes, 1 to 10 (default 2)\n"
    "      --hash-mem-mib N       memory in MiB, 1 to 4096 (default 19)\n";

// The words the game reads as yes or no, in any case.
const char *const YesNoWords = "true, yes, ok, false, no or failed, in any case";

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

// Makes every missing folder of `folder`, on a new account also ~/.local and
// ~/.local/share, each closed to others: the database holds password hashes.
bool make_folders(const std::string &folder, std::string *why) {
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        struct stat st;
        if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = "cannot make the folder " + part + " for the database (" + strerror(errno) + ")";
            return false;
        }
        if (end == std::string::npos)
            return true;
    }
}

bool number_option(const char *text, unsigned long long max, unsigned long long *out) {
    return text && parse_unsigned(text, out) && *out <= max;
}

// Why the value of the option `key` was refused: it has none, or it is no number in the range.
std::string range_refusal(const std::string &key, const char *value, unsigned long long min, unsigned long long max) {
    const std::string range = "a number from " + std::to_string(min) + " to " + std::to_string(max);
    return value ? key + " takes " + range + ", not \"" + value + "\"" : key + " needs " + range;
}

// The range of a tournament's start: none before the dates of the local results
// begin, none further ahead than anyone plans.
const int64_t StartMin = 946684800; // 2000-01-01T00:00:00Z
const int64_t StartAheadMax = 3650LL * 86400;

// UTC date, date and time, or a moment relative to now; false for a date that
// does not exist (2025-02-30) and for one outside the range above.
bool parse_when(const std::string &text, int64_t *out) {
    int64_t now = int64_t(time(nullptr));
    int64_t when = 0;
    if (text == "now") {
        when = now;
    } else if (text.compare(0, 3, "now") == 0 && text.size() > 5 && (text[3] == '+' || text[3] == '-')) {
        unsigned long long n = 0;
        char unit = text.back();
        int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 'm' ? 60 : 0;
        // Ten digits at most: no product of them overflows.
        if (!scale || !parse_unsigned(text.substr(4, text.size() - 5), &n))
            return false;
        when = now + (text[3] == '+' ? 1 : -1) * int64_t(n) * scale;
    } else {
        tm t;
        memset(&t, 0, sizeof(t));
        const char *rest = strptime(text.c_str(), "%Y-%m-%d", &t);
        if (!rest)
            return false;
        if (*rest == 'T') {
            const char *time_end = strptime(rest + 1, "%H:%M:%S", &t);
            if (!time_end)
                time_end = strptime(rest + 1, "%H:%M", &t);
            if (!time_end || strcmp(time_end, "Z") != 0)
                return false;
        } else if (*rest) {
            return false;
        }
        const tm asked = t;
        time_t moment = timegm(&t);
        // timegm carries a day past the month's end into the next month: no such date.
        tm back;
        if (!gmtime_r(&moment, &back) || back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon ||
            back.tm_mday != asked.tm_mday || back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min ||
            back.tm_sec != asked.tm_sec)
            return false;
        when = int64_t(moment);
    }
    if (when < StartMin || when > now + StartAheadMax)
        return false;
    *out = when;
    return true;
}

std::string format_when(int64_t seconds) {
    time_t t = time_t(seconds);
    tm parts;
    gmtime_r(&t, &parts);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One line of standard input without its line end; the terminal does not echo it.
bool read_password(const char *prompt, std::string *out) {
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
        tcsetattr(0, TCSANOW, &saved);
        fprintf(stderr, "\n");
    }
    if (!out->empty() && out->back() == '\r')
        out->pop_back();
    return got;
}

bool password_ok(const std::string &password, std::string *why) {
    if (password.size() < PasswordMin || password.size() > PasswordMax) {
        *why = "a password has " + std::to_string(size_t(PasswordMin)) + " to " + std::to_string(size_t(PasswordMax)) +
               " bytes";
        return false;
    }
    if (password.find('\0') != std::string::npos) {
        *why = "a password holds no NUL byte";
        return false;
    }
    return true;
}

// Checks and hashes a password read from the user, and wipes it.
bool hash_password(const Passwords &passwords, std::string *password, std::string *hash, std::string *why) {
    bool ok = password_ok(*password, why);
    if (ok) {
        *hash = passwords.hash(*password);
        if (hash->empty())
            *why = "not enough memory to hash the password";
        ok = !hash->empty();
    }
    sodium_memzero(&(*password)[0], password->size());
    return ok;
}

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

// Options of a command: each may be given once.
class OnceOnly {
public:
    // False, with the reason, when `key` came before.
    bool take(const std::string &key, std::string *why) {
        for (const std::string &seen : _seen)
            if (seen == key) {
                *why = key + " is given twice";
                return false;
            }
        _seen.push_back(key);
        return true;
    }

private:
    std::vector<std::string> _seen;
};

struct Options {
    std::string db;
    unsigned long long hash_ops = Passwords::DefaultOps;
    unsigned long long hash_mem_mib = Passwords::DefaultMemMiB;
};

int add_player(Store &store, const Passwords &passwords, const std::vector<std::string> &args) {
    if (args.size() != 2)
        return fail("add-player takes a login and an alias");
    std::string why, password, again;
    if (!player_ok(args[0], args[1], &why))
        return fail(why);
    if (!read_password("password: ", &password))
        return fail("no password on standard input");
    if (isatty(0) && (!read_password("again: ", &again) || again != password))
        return fail("the passwords differ");
    std::string hash;
    if (!hash_password(passwords, &password, &hash, &why) || !store.add_player(args[0], args[1], hash, &why))
        return fail(why);
    printf("added %s as \"%s\"\n", args[0].c_str(), args[1].c_str());
    return 0;
}

int remove_player(Store &store, const std::vector<std::string> &args) {
    if (args.size() != 1)
        return fail("remove-player takes a login");
    std::string why;
    if (!store.remove_player(args[0], &why))
        return fail(why);
    printf("removed %s with every result\n", args[0].c_str());
    return 0;
}

int set_password(Store &store, const Passwords &passwords, const std::vector<std::string> &args) {
    if (args.size() != 1)
        return fail("set-password takes a login");
    std::string why, password, again;
    if (!read_password("new password: ", &password))
        return fail("no password on standard input");
    if (isatty(0) && (!read_password("again: ", &again) || again != password))
        return fail("the passwords differ");
    std::string hash;
    if (!hash_password(passwords, &password, &hash, &why) || !store.set_password(args[0], hash, &why))
        return fail(why);
    printf("password of %s changed\n", args[0].c_str());
    return 0;
}

// Hashing is the slow part: it runs on every processor the process may use, the
// inserts after it in order.
int import_players(Store &store, const Passwords &passwords) {
    struct Entry {
        size_t line;
        std::string login, alias, password, hash;
    };
    std::vector<Entry> entries;
    std::string text, why;
    int status = 0;
    for (size_t line = 1; std::getline(std::cin, text); ++line) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty())
            continue;
        size_t a = text.find('\t'), b = a == std::string::npos ? a : text.find('\t', a + 1);
        if (b == std::string::npos) {
            service_log::line("line %zu: expected LOGIN<tab>ALIAS<tab>PASSWORD", line);
            status = 1;
            continue;
        }
        Entry e{line, text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1), ""};
        sodium_memzero(&text[0], text.size());
        if (!player_ok(e.login, e.alias, &why) || !password_ok(e.password, &why)) {
            service_log::line("line %zu: %s", line, why.c_str());
            status = 1;
            continue;
        }
        entries.push_back(std::move(e));
    }
    unsigned threads = service_processors::of_this_process().processors;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (size_t i = t; i < entries.size(); i += threads) {
                entries[i].hash = passwords.hash(entries[i].password);
                sodium_memzero(&entries[i].password[0], entries[i].password.size());
            }
        });
    for (std::thread &t : pool)
        t.join();
    size_t added = 0;
    for (const Entry &e : entries) {
        if (e.hash.empty() || !store.add_player(e.login, e.alias, e.hash, &why)) {
            service_log::line("line %zu: %s", e.line, e.hash.empty() ? "cannot hash" : why.c_str());
            status = 1;
            continue;
        }
        ++added;
    }
    printf("added %zu %s\n", added, added == 1 ? "player" : "players");
    return status;
}

int add_tournament(Store &store, const std::vector<std::string> &args) {
    Store::Tournament t;
    bool have_id = false, have_title = false, have_start = false, have_duration = false;
    OnceOnly given;
    std::string why;
    for (size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return fail(args[i] + " needs a value");
        const std::string &key = args[i], &value = args[i + 1];
        unsigned long long n = 0;
        if (!given.take(key, &why))
            return fail("add-tournament: " + why);
        if (key == "--id") {
            if (!number_option(value.c_str(), Store::TournamentIdMax, &n) || n == 0)
                return fail("a tournament id is a number from 1 to 16777215");
            t.id = int64_t(n);
            have_id = true;
        } else if (key == "--title") {
            std::string fault = shown_text_fault(value, TitleMax, false);
            if (!fault.empty())
                return fail("the title " + fault + ": " + shown_text_rules(TitleMax, true));
            t.title = value;
            have_title = true;
        } else if (key == "--desc") {
            std::string fault = shown_text_fault(value, DescMax, true);
            if (!fault.empty())
                return fail("the description " + fault + ": " + shown_text_rules(DescMax, false));
            t.desc = value;
        } else if (key == "--start") {
            if (!parse_when(value, &t.start))
                return fail("the start \"" + value + "\" is no date or moment from 2000-01-01 to ten years from now");
            have_start = true;
        } else if (key == "--duration") {
            if (!number_option(value.c_str(), Store::DurationMax, &n) || n == 0)
                return fail("a duration is a number of days from 1 to 3650");
            t.duration = int64_t(n);
            have_duration = true;
        } else {
            return fail("add-tournament does not know " + key);
        }
    }
    if (!have_id || !have_title || !have_start || !have_duration)
        return fail("add-tournament needs --id, --title, --start and --duration");
    if (!store.add_tournament(t, &why))
        return fail(why);
    printf("added tournament %lld \"%s\" from %s for %lld %s\n", (long long)t.id, t.title.c_str(),
           format_when(t.start).c_str(), (long long)t.duration, t.duration == 1 ? "day" : "days");
    return 0;
}

int list_players(Store &store) {
    printf("%-8s %-32s %s\n", "id", "alias", "login");
    for (const Store::Player &p : store.players())
        printf("%-8lld %-32s %s\n", (long long)p.id, p.alias.c_str(), p.login.c_str());
    return 0;
}

int list_tournaments(Store &store) {
    int64_t now = int64_t(time(nullptr));
    printf("%-9s %-21s %-21s %-8s %s\n", "id", "start (UTC)", "end (UTC)", "state", "title");
    for (const Store::Tournament &t : store.all_tournaments())
        printf("%-9lld %-21s %-21s %-8s %s\n", (long long)t.id, format_when(t.start).c_str(),
               format_when(t.end()).c_str(), now < t.start ? "coming" : now < t.end() ? "running" : "ended",
               t.title.c_str());
    return 0;
}

int list_table(Store &store, const std::vector<std::string> &args) {
    unsigned long long id = 0;
    Store::Tournament t;
    if (args.size() != 1 || !number_option(args[0].c_str(), Store::TournamentIdMax, &id))
        return fail("table takes a tournament id");
    if (store.find_tournament(int64_t(id), &t) != Store::Found)
        return fail("no tournament " + args[0]);
    std::vector<Store::Record> records;
    if (!store.table(t.id, size_t(-1) >> 1, &records))
        return fail("cannot read the table");
    printf("tournament %lld \"%s\": %zu %s\n", (long long)t.id, t.title.c_str(), records.size(),
           records.size() == 1 ? "result" : "results");
    printf("%-6s %-32s %-10s %-10s %-21s %s\n", "place", "player", "score", "day", "posted (UTC)", "score log");
    size_t place = 0;
    for (const Store::Record &r : records)
        printf("%-6zu %-32s %-10lld %-10.3f %-21s %s\n", ++place, r.player.c_str(), (long long)r.score, r.date,
               format_when(r.posted).c_str(), r.score_log.c_str());
    return 0;
}

int serve(const Options &options, const std::vector<std::string> &args) {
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
    service.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // The database holds password hashes: its files are the owner's alone.
    umask(077);
    Options options;
    std::vector<std::string> args;
    OnceOnly given;
    std::string why;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        unsigned long long n = 0;
        if ((a == "--db" || a == "--hash-ops" || a == "--hash-mem-mib") && !given.take(a, &why))
            return fail(why);
        const unsigned long long max = a == "--hash-ops" ? 10 : 4096;
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--db" && i + 1 < argc) {
            options.db = argv[++i];
        } else if ((a == "--hash-ops" || a == "--hash-mem-mib") && (!number_option(value, max, &n) || n < 1)) {
            return fail(range_refusal(a, value, 1, max));
        } else if (a == "--hash-ops") {
            options.hash_ops = n;
            ++i;
        } else if (a == "--hash-mem-mib") {
            options.hash_mem_mib = n;
            ++i;
        } else if (a == "-h" || a == "--help") {
            fputs(Usage, stdout);
            return 0;
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        fputs(Usage, stderr);
        return 2;
    }
    if (!Passwords::init())
        return fail("libsodium cannot start");
    std::string command = args[0];
    args.erase(args.begin());
    // A command it does not know is told the usage before any file is looked at.
    const char *const commands[] = {"serve",          "add-player", "set-password", "remove-player", "import-players",
                                    "add-tournament", "players",    "tournaments",  "table"};
    if (std::find(std::begin(commands), std::end(commands), command) == std::end(commands)) {
        fputs(Usage, stderr);
        return 2;
    }
    // Only these make the database where there is none; the others find none there.
    const bool makes =
        command == "serve" || command == "add-player" || command == "import-players" || command == "add-tournament";
    if (options.db.empty()) {
        const std::string folder = default_folder(&why);
        if (folder.empty())
            return fail(why);
        if (makes && !make_folders(folder, &why))
            return fail(why);
        options.db = folder + "/service.db";
    }
    if (command == "serve")
        return serve(options, args);

    Store store;
    std::string error;
    if (!store.open(options.db, &error, makes ? Store::MakeWhenMissing : Store::OnlyExisting))
        return fail(error);
    Passwords passwords(options.hash_ops, size_t(options.hash_mem_mib));
    if (command == "add-player")
        return add_player(store, passwords, args);
    if (command == "set-password")
        return set_password(store, passwords, args);
    if (command == "remove-player")
        return remove_player(store, args);
    if (command == "import-players")
        return args.empty() ? import_players(store, passwords) : fail("import-players reads standard input only");
    if (command == "add-tournament")
        return add_tournament(store, args);
    if (command == "players" && args.empty())
        return list_players(store);
    if (command == "tournaments" && args.empty())
        return list_tournaments(store);
    if (command == "table")
        return list_table(store, args);
    fputs(Usage, stderr);
    return 2;
}
