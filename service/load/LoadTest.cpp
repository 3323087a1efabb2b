// vantas-service-load: many simulated players against one real service. Each
// player runs what the game runs when it synchronizes (log on, post a result,
// download one or all tournaments), waits a while, and runs again, from an
// address of its own on the loopback. Prints the requests per second and the
// latencies by kind, then checks that the service kept every accepted result and
// answered nearly every log-on: more than --max-logon-failures percent refused,
// busy or unanswered fails the run. With --logons-only each player only logs on,
// without a session, so every log-on costs a password check: with
// --serve --hash-workers 1 it measures the log-ons one core checks per second.
#include "LoadCurl.h"
#include "LoadOptions.h"
#include "ServiceTestServer.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"

#include <curl/curl.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using load_options::parse_int;

const int Tournaments = 4;

struct Options {
    int players = 1000;
    int seconds = 60;
    int think_ms = 5000; // mean pause between two runs of a player
    int threads = 4;
    bool logons_only = false;
    double max_logon_failures = 1.0; // percent of log-ons refused, busy or unanswered
};

enum Kind { KindLogon, KindPost, KindList, KindCount };
const char *const KindNames[] = {"logon", "post", "list"};

struct Stats {
    std::vector<double> ms[KindCount];
    uint64_t refused[KindCount] = {};
    uint64_t busy[KindCount] = {}; // answered 503: the service sheds load
    uint64_t failed[KindCount] = {};
};

struct Player {
    int index = 0;
    CURL *easy = nullptr;
    std::string address;
    int step = 0; // 0 log-on, 1 post, 2 list
    Kind kind = KindLogon;
    std::string body;
    std::string answer;
    Clock::time_point wake;
    bool waiting = false;
    int tid = 1;
    long score = 0;
    unsigned runs = 0;
    // The best accepted score per tournament, and tournaments whose post went unanswered.
    long best[Tournaments + 1] = {};
    bool unsure[Tournaments + 1] = {};
};


std::string login_of(int i) { return "load" + std::to_string(i); }
std::string password_of(int i) { return "password-" + std::to_string(i * 7919 % 100003); }

class Worker {
public:
    Worker(std::vector<Player *> players, unsigned short port, const Options &o, unsigned seed)
        : _players(std::move(players)), _port(port), _options(o), _random(seed) {}

    void run(Clock::time_point start, Clock::time_point stop) {
        CURLM *multi = curl_multi_init();
        for (Player *p : _players) {
            p->easy = curl_easy_init();
            curl_easy_setopt(p->easy, CURLOPT_COOKIEFILE, "");
            curl_easy_setopt(p->easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(p->easy, CURLOPT_PROXY, "");
            // The game's own time-out for one exchange: an answer later than that is none.
            curl_easy_setopt(p->easy, CURLOPT_TIMEOUT_MS, 30000L);
            curl_easy_setopt(p->easy, CURLOPT_INTERFACE, ("host!" + p->address).c_str());
            curl_easy_setopt(p->easy, CURLOPT_WRITEFUNCTION, &load_curl::append_body);
            curl_easy_setopt(p->easy, CURLOPT_WRITEDATA, &p->answer);
            curl_easy_setopt(p->easy, CURLOPT_PRIVATE, p);
            // The first runs spread over one pause.
            p->wake = start + std::chrono::milliseconds(_pause(1.0));
            p->waiting = true;
        }
        curl_slist *headers = load_curl::form_headers();
        int running = 0;
        for (;;) {
            Clock::time_point now = Clock::now();
            bool issuing = now < stop;
            int busy = 0;
            for (Player *p : _players) {
                if (!p->waiting) {
                    ++busy;
                    continue;
                }
                if (issuing && p->wake <= now) {
                    p->waiting = false;
                    _issue(multi, p, headers);
                    ++busy;
                }
            }
            if (!issuing && busy == 0)
                break;
            curl_multi_perform(multi, &running);
            load_curl::take_ended<Player>(multi, [this](Player *p, CURLMsg *m) { _done(p, m->data.result); });
            curl_multi_poll(multi, nullptr, 0, 5, nullptr);
        }
        for (Player *p : _players)
            curl_easy_cleanup(p->easy);
        curl_slist_free_all(headers);
        curl_multi_cleanup(multi);
    }

    Stats stats;

private:
    long _pause(double scale) {
        std::uniform_real_distribution<double> d(0.0, 2.0 * _options.think_ms * scale);
        return long(d(_random));
    }

    void _issue(CURLM *multi, Player *p, curl_slist *headers) {
        std::string path;
        if (p->step == 0) {
            p->kind = KindLogon;
            path = "/playdock/Logon.jsp";
            // Without the session of the run before, the service checks the password.
            if (_options.logons_only)
                curl_easy_setopt(p->easy, CURLOPT_COOKIELIST, "ALL");
            p->body = "login=" + login_of(p->index) + "&pass=" + password_of(p->index);
        } else if (p->step == 1) {
            p->kind = KindPost;
            path = "/playdock/postTourGame.jsp";
            p->tid = int(_random() % Tournaments) + 1;
            p->score = long(_random() % 1000000) + 1;
            p->body = "&product=vantas_pc&tid=" + std::to_string(p->tid) + "&score=" + std::to_string(p->score) +
                      "&log=&time=-1.000000";
        } else {
            p->kind = KindList;
            path = "/playdock/getTourList.jsp";
            // The tournament screen asks for all, the hall of fame for its own.
            p->body = p->runs % 2 ? "&tid=" + std::to_string(p->tid) + "&product=vantas_pc" : "&product=vantas_pc";
        }
        std::string url = "http://127.0.0.1:" + std::to_string(_port) + path;
        p->answer.clear();
        curl_easy_setopt(p->easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(p->easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(p->easy, CURLOPT_POSTFIELDSIZE, long(p->body.size()));
        curl_easy_setopt(p->easy, CURLOPT_POSTFIELDS, p->body.c_str());
        curl_multi_add_handle(multi, p->easy);
    }

    void _done(Player *p, CURLcode result) {
        long status = 0;
        curl_off_t us = 0;
        curl_easy_getinfo(p->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(p->easy, CURLINFO_TOTAL_TIME_T, &us);
        bool answered = result == CURLE_OK && status == 200;
        bool accepted = answered && p->answer.find("<sync state=\"true\"") != std::string::npos;
        stats.ms[p->kind].push_back(double(us) / 1000.0);
        if (result == CURLE_OK && status == 503)
            ++stats.busy[p->kind];
        else if (!answered)
            ++stats.failed[p->kind];
        else if (!accepted)
            ++stats.refused[p->kind];
        if (p->kind == KindPost) {
            if (accepted)
                p->best[p->tid] = std::max(p->best[p->tid], p->score);
            else if (!answered)
                p->unsure[p->tid] = true;
        }
        // A refused log-on ends the run, and its player tries again a second later at
        // the earliest, as one would; otherwise the next step follows at once.
        if (p->step == 2 || (p->step == 0 && (!accepted || _options.logons_only))) {
            long pause = _pause(1.0);
            if (!accepted)
                pause = std::max(pause, 1000L);
            p->step = 0;
            ++p->runs;
            p->wake = Clock::now() + std::chrono::milliseconds(pause);
            p->waiting = true;
            return;
        }
        ++p->step;
        p->waiting = true;
        p->wake = Clock::now();
    }

    std::vector<Player *> _players;
    unsigned short _port;
    Options _options;
    std::mt19937 _random;
};

// Seconds of processor time the process has had, -1 when it cannot be read.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t name_end = text.rfind(')');
    if (name_end == std::string::npos)
        return -1.0;
    // Fields after the name: state is the 3rd of the line, utime and stime the 14th and 15th.
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> &v, double q) {
    if (v.empty())
        return 0.0;
    size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// What the command line asks for; exit_code is set when the run must not go on.
struct Invocation {
    Options options;
    std::vector<std::string> serve_options;
    std::string binary;
    int exit_code = -1;
};

Invocation parse_command_line(int argc, char **argv) {
    Invocation run;
    Options &o = run.options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--players" && parse_int(v, 1, 20000, &o.players)) {
            ++i;
        } else if (a == "--seconds" && parse_int(v, 1, 3600, &o.seconds)) {
            ++i;
        } else if (a == "--think-ms" && parse_int(v, 0, 600000, &o.think_ms)) {
            ++i;
        } else if (a == "--threads" && parse_int(v, 1, 64, &o.threads)) {
            ++i;
        } else if (a == "--logons-only") {
            o.logons_only = true;
        } else if (a == "--max-logon-failures" && *v) {
            char *end = nullptr;
            o.max_logon_failures = strtod(v, &end);
            if (*end || !(o.max_logon_failures >= 0.0 && o.max_logon_failures <= 100.0)) {
                fprintf(stderr, "--max-logon-failures takes a percentage\n");
                run.exit_code = 2;
                return run;
            }
            ++i;
        } else if (a == "--service" && *v) {
            run.binary = v;
            ++i;
        } else if (a == "--serve") {
            // Everything after it goes to the service's "serve".
            run.serve_options.assign(argv + i + 1, argv + argc);
            break;
        } else {
            fprintf(stderr,
                    "usage: vantas-service-load [--players N] [--seconds S] [--think-ms MS] [--threads N]"
                    " [--logons-only] [--max-logon-failures PERCENT (default 1)] [--service PROGRAM]"
                    " [--serve SERVICE OPTIONS...]\n");
            run.exit_code = 2;
            return run;
        }
    }
    return run;
}

// Every player holds a connection of its own.
void raise_open_file_limit() {
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The players and the tournaments into the database, then the service started.
// False after saying why.
bool set_up_service(ServiceTestServer &service, const Options &o, double *setup_s) {
    std::string players_text;
    for (int i = 0; i < o.players; ++i)
        players_text += login_of(i) + "\tLoad " + std::to_string(i) + "\t" + password_of(i) + "\n";
    auto setup_start = Clock::now();
    if (service.admin({"import-players"}, players_text) != 0) {
        fprintf(stderr, "cannot add the players\n");
        return false;
    }
    for (int t = 1; t <= Tournaments; ++t)
        if (!service.add_tournament(unsigned(t), "Load Cup " + std::to_string(t), "now-1d", 30)) {
            fprintf(stderr, "cannot add the tournaments\n");
            return false;
        }
    *setup_s = std::chrono::duration<double>(Clock::now() - setup_start).count();
    if (!service.start()) {
        fprintf(stderr, "the service did not start:\n%s", service.log().c_str());
        return false;
    }
    return true;
}

// Each player on an address of its own on the loopback.
std::vector<Player> make_players(int count) {
    std::vector<Player> players(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        players[size_t(i)].index = i;
        players[size_t(i)].address = "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 10);
    }
    return players;
}

// What the players' runs came to, over every client thread.
struct Outcome {
    Stats all;
    double elapsed = 0.0;     // seconds the runs took
    double service_cpu = 0.0; // processor seconds the service spent on them, <= 0 when unknown
};

Outcome run_players(std::vector<Player> &players, ServiceTestServer &service, const Options &o, double setup_s) {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int w = 0; w < o.threads; ++w) {
        std::vector<Player *> mine;
        for (int i = w; i < o.players; i += o.threads)
            mine.push_back(&players[size_t(i)]);
        workers.emplace_back(new Worker(mine, service.port, o, unsigned(w + 1)));
    }
    printf("%d players for %d s, a run every %.1f s on average per player, %d client threads; set-up %.1f s\n",
           o.players, o.seconds, o.think_ms / 1000.0 + 0.0, o.threads, setup_s);
    fflush(stdout);
    Clock::time_point start = Clock::now(), stop = start + std::chrono::seconds(o.seconds);
    const double cpu_before = cpu_seconds(service.pid());
    std::vector<std::thread> threads;
    for (auto &w : workers)
        threads.emplace_back([&w, start, stop] { w->run(start, stop); });
    for (std::thread &t : threads)
        t.join();
    Outcome out;
    out.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    out.service_cpu = cpu_seconds(service.pid()) - cpu_before;

    for (auto &w : workers)
        for (int k = 0; k < KindCount; ++k) {
            out.all.ms[k].insert(out.all.ms[k].end(), w->stats.ms[k].begin(), w->stats.ms[k].end());
            out.all.refused[k] += w->stats.refused[k];
            out.all.busy[k] += w->stats.busy[k];
            out.all.failed[k] += w->stats.failed[k];
        }
    return out;
}

// The table of requests and latencies by kind, and all kinds together.
void print_latencies(Outcome &run) {
    Stats &all = run.all;
    const double elapsed = run.elapsed;
    printf("%-6s %9s %9s %9s %9s %9s %8s %8s %8s\n", "kind", "requests", "per s", "p50 ms", "p99 ms", "max ms",
           "refused", "busy", "failed");
    std::vector<double> every;
    uint64_t refused = 0, busy = 0, failed = 0;
    for (int k = 0; k < KindCount; ++k) {
        every.insert(every.end(), all.ms[k].begin(), all.ms[k].end());
        refused += all.refused[k];
        busy += all.busy[k];
        failed += all.failed[k];
        double mx = all.ms[k].empty() ? 0.0 : *std::max_element(all.ms[k].begin(), all.ms[k].end());
        printf("%-6s %9zu %9.1f %9.2f %9.2f %9.1f %8llu %8llu %8llu\n", KindNames[k], all.ms[k].size(),
               double(all.ms[k].size()) / elapsed, percentile(all.ms[k], 0.5), percentile(all.ms[k], 0.99), mx,
               (unsigned long long)all.refused[k], (unsigned long long)all.busy[k],
               (unsigned long long)all.failed[k]);
    }
    double mx = every.empty() ? 0.0 : *std::max_element(every.begin(), every.end());
    printf("%-6s %9zu %9.1f %9.2f %9.2f %9.1f %8llu %8llu %8llu\n", "all", every.size(),
           double(every.size()) / elapsed, percentile(every, 0.5), percentile(every, 0.99), mx,
           (unsigned long long)refused, (unsigned long long)busy, (unsigned long long)failed);
}

// Every log-on here is a right one: any refused, busy or unanswered is a player shut
// out. True when few enough were.
bool check_logons(const Outcome &run, const Options &o) {
    const Stats &all = run.all;
    const size_t logons = all.ms[KindLogon].size();
    const uint64_t logons_lost = all.refused[KindLogon] + all.busy[KindLogon] + all.failed[KindLogon];
    const double lost_share = logons ? 100.0 * double(logons_lost) / double(logons) : 0.0;
    const bool logons_ok = lost_share <= o.max_logon_failures;
    printf("log-ons: %zu, %llu refused, %llu busy, %llu unanswered: %.2f%% not served (at most %.2f%% allowed)%s\n",
           logons, (unsigned long long)all.refused[KindLogon], (unsigned long long)all.busy[KindLogon],
           (unsigned long long)all.failed[KindLogon], lost_share, o.max_logon_failures,
           logons_ok ? "" : ": FAILED");
    if (run.service_cpu > 0.0) {
        const double served = double(logons - logons_lost);
        printf("service: %.1f s of processor time, %.1f log-ons served per processor second%s\n", run.service_cpu,
               served / run.service_cpu, o.logons_only ? "" : " (most within a session, without a password check)");
    }
    return logons_ok;
}

// The game's view of each table, read with the engine's reader, must be the ten
// best accepted results. Returns the number of problems found.
int check_final_tables(const ServiceTestServer &service, const std::vector<Player> &players) {
    int problems = 0;
    CURL *easy = curl_easy_init();
    std::string answer;
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &load_curl::append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy, CURLOPT_INTERFACE, "host!127.2.0.1");
    std::string base = "http://127.0.0.1:" + std::to_string(service.port);
    std::string logon = "login=" + login_of(0) + "&pass=" + password_of(0);
    curl_easy_setopt(easy, CURLOPT_URL, (base + "/playdock/Logon.jsp").c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, logon.c_str());
    curl_easy_perform(easy);
    answer.clear();
    curl_easy_setopt(easy, CURLOPT_URL, (base + "/playdock/getTourList.jsp").c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "&product=vantas_pc");
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    DataParser parser;
    DataTree tree;
    if (!parser.parse_text(answer.data(), u32(answer.size()), "list", &tree) ||
        !tree.get_node_by_path("/data/sync")) {
        printf("the final list does not parse\n");
        return problems + 1;
    }
    Array<DataNode *> found(mem_tmp());
    tree.get_node_by_path("/data")->find_children("tournament", found);
    for (u32 i = 0; i < found.count(); ++i) {
        int tid = int(float(*found[i]->find_attribute("id")));
        std::vector<long> expected;
        for (const Player &p : players)
            if (p.best[tid])
                expected.push_back(p.best[tid]);
        std::sort(expected.rbegin(), expected.rend());
        Array<DataNode *> records(mem_tmp());
        found[i]->find_child("HOF")->find_children("record", records);
        size_t shown = std::min<size_t>(10, expected.size());
        bool same = records.count() == shown;
        for (u32 k = 0; same && k < records.count(); ++k)
            same = long(float(*records[k]->find_attribute("score"))) == long(float(expected[k]));
        if (!same) {
            printf("tournament %d: the table is not the ten best accepted results\n", tid);
            ++problems;
        }
    }
    return problems;
}

// Every accepted result, in the database file after the service stopped: each
// player's best kept (none lost), none better than it ever had accepted.
struct StoredCheck {
    bool opened = false;
    size_t checked = 0, lost = 0, unexpected = 0;
};

StoredCheck check_stored_results(const ServiceTestServer &service, const std::vector<Player> &players) {
    StoredCheck out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(service.db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return out;
    out.opened = true;
    std::map<std::pair<std::string, int>, long> stored;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT p.login, r.tournament_id, r.score FROM results r JOIN players p ON p.id = r.player_id",
                       -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW)
        stored[{reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), sqlite3_column_int(s, 1)}] =
            long(sqlite3_column_int64(s, 2));
    sqlite3_finalize(s);
    sqlite3_close(db);
    for (const Player &p : players)
        for (int t = 1; t <= Tournaments; ++t) {
            auto it = stored.find({login_of(p.index), t});
            long have = it == stored.end() ? 0 : it->second;
            if (!p.best[t] && !have)
                continue;
            ++out.checked;
            if (have < p.best[t])
                ++out.lost;
            else if (have > p.best[t] && !p.unsure[t])
                ++out.unexpected;
        }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    Invocation command = parse_command_line(argc, argv);
    if (command.exit_code >= 0)
        return command.exit_code;
    const Options &o = command.options;
    raise_open_file_limit();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The service as it runs for real: its own hashing cost and limits.
    ServiceTestServer service(command.serve_options);
    service.hash_cost.clear();
    if (!command.binary.empty())
        service.binary = command.binary;
    double setup_s = 0.0;
    if (!set_up_service(service, o, &setup_s))
        return 1;

    std::vector<Player> players = make_players(o.players);
    Outcome run = run_players(players, service, o, setup_s);
    print_latencies(run);
    const bool logons_ok = check_logons(run, o);
    int problems = check_final_tables(service, players);
    int stopped = service.stop();

    StoredCheck stored = check_stored_results(service, players);
    if (!stored.opened)
        ++problems;
    printf("results: %zu best results checked in the database, %zu lost, %zu never accepted; service exit %d\n",
           stored.checked, stored.lost, stored.unexpected, stopped);
    curl_global_cleanup();
    return problems || stored.lost || stored.unexpected || stopped != 0 || !logons_ok ? 1 : 0;
}
