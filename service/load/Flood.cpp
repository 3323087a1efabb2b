// vantas-service-flood: a log-on flood against one real service, and a player who
// logs on in the middle of it. Flooding addresses on the loopback (127.10.x.y) each
// send log-ons with wrong passwords as fast as they are answered, or (--fresh-rate)
// wrong log-ons come at a steady rate, each from an address never used before
// (127.12.x.y on); after a warm-up, an honest player logs on every second or so,
// each time another player from an address of its own that never sent anything
// (127.11.0.x), with the right password, after --mistakes wrong ones from the same
// address (then it sends the right one again every 3 s while it is answered busy).
// Prints what the flood got (checked, busy, refused) and how long each honest
// log-on took from its first right password; fails when fewer than 9 in 10 of them
// were accepted within --within-ms.
#include "LoadCurl.h"
#include "LoadOptions.h"
#include "ServiceTestServer.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using load_options::parse_int;

struct Options {
    int addresses = 600;
    int connections = 1; // per flooding address
    int tries = 10;
    int warmup_s = 10;
    int within_ms = 5000;
    int threads = 4;
    int fresh_rate = 0; // wrong log-ons a second, each from a new address, in place of the flood by address
    int mistakes = 0;   // wrong passwords of each honest player before the right one
};

// An honest player answered busy after its mistakes tries again this much later.
const int RetryMs = 3000;

// Each honest log-on is a player of its own: the mistakes of one do not count
// against the login of another.
const char *const Password = "honest-secret";
std::string honest_login(int player) { return "honest-" + std::to_string(player); }

// What the flood's log-ons came to.
struct FloodCounts {
    std::atomic<uint64_t> checked{0}; // "Wrong login or password": a password check was made
    std::atomic<uint64_t> busy{0};    // 503
    std::atomic<uint64_t> refused{0}; // any other refusal (address or login limits)
    std::atomic<uint64_t> failed{0};  // no answer

    void count(CURLMsg *m, const std::string &answer) {
        long status = 0;
        curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        if (m->data.result != CURLE_OK)
            ++failed;
        else if (status == 503)
            ++busy;
        else if (answer.find("Wrong login or password") != std::string::npos)
            ++checked;
        else
            ++refused;
    }
};

// A transfer from `address`, with the game's 30 s for an answer.
CURL *easy_from(const std::string &address) {
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(easy, CURLOPT_INTERFACE, ("host!" + address).c_str());
    return easy;
}

struct Attacker {
    CURL *easy = nullptr;
    std::string body;
    std::string answer;
    unsigned sent = 0;

    // Its transfers post to `url` and collect their answers.
    void aim(const std::string &url, curl_slist *headers) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &load_curl::append_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    }
    void post(CURLM *multi, std::string form) {
        body = std::move(form);
        answer.clear();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_multi_add_handle(multi, easy);
    }
};

// One thread's share of the flooding connections, each sending its next log-on as
// soon as the last is answered, until `stop`.
void flood(std::vector<Attacker> &attackers, const std::string &url, const std::atomic<bool> &stop,
           FloodCounts &counts) {
    CURLM *multi = curl_multi_init();
    curl_slist *headers = load_curl::form_headers();
    auto issue = [&](Attacker &a) {
        // A login of its own each time: no login's delay holds it back, every one costs a check.
        a.post(multi, "login=flood-" + std::to_string(reinterpret_cast<uintptr_t>(&a) % 100000) + "-" +
                          std::to_string(a.sent++) + "&pass=wrong-password");
    };
    for (Attacker &a : attackers) {
        a.aim(url, headers);
        issue(a);
    }
    int running = 0;
    do {
        curl_multi_perform(multi, &running);
        load_curl::take_ended<Attacker>(multi, [&](Attacker *a, CURLMsg *m) {
            counts.count(m, a->answer);
            if (!stop)
                issue(*a);
        });
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
    } while (running > 0 || !stop);
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
}

// Wrong log-ons at `rate` a second, each from a loopback address and with a login
// never used before, each on a connection of its own that waits for its answer,
// until `stop`.
void fresh_flood(int rate, const std::string &url, const std::atomic<bool> &stop, FloodCounts &counts) {
    CURLM *multi = curl_multi_init();
    curl_slist *headers = load_curl::form_headers();
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    Clock::time_point next = Clock::now();
    unsigned sent = 0;
    int running = 0;
    do {
        for (; !stop && Clock::now() >= next; next += every, ++sent) {
            // 127.12.0.1 on: about 260,000 addresses before 127.16.
            const unsigned n = sent + 1;
            Attacker *a = new Attacker;
            a->easy = easy_from("127." + std::to_string(12 + (n >> 16)) + "." + std::to_string((n >> 8) & 255) + "." +
                                std::to_string(n & 255));
            a->aim(url, headers);
            a->post(multi, "login=fresh-" + std::to_string(sent) + "&pass=wrong-password");
        }
        curl_multi_perform(multi, &running);
        load_curl::take_ended<Attacker>(multi, [&](Attacker *a, CURLMsg *m) {
            counts.count(m, a->answer);
            curl_easy_cleanup(a->easy);
            delete a;
        });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        curl_multi_poll(multi, nullptr, 0, int(std::max<long long>(1, std::min<long long>(20, left))), nullptr);
    } while (running > 0 || !stop);
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
}

struct Try {
    double ms = 0.0;
    bool accepted = false;
    int busy = 0; // busy answers to the right password before the last answer
    std::string what;
};

// One log-on from `address`.
Try logon(const std::string &url, const std::string &address, const std::string &login, const char *password) {
    Try t;
    std::string answer;
    CURL *easy = easy_from(address);
    const std::string body = "login=" + login + "&pass=" + password;
    curl_slist *headers = load_curl::form_headers();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &load_curl::append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    Clock::time_point start = Clock::now();
    CURLcode rc = curl_easy_perform(easy);
    t.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t.accepted = rc == CURLE_OK && status == 200 && answer.find("<sync state=\"true\"") != std::string::npos;
    t.what = rc != CURLE_OK ? curl_easy_strerror(rc) : t.accepted ? "accepted" : status == 503 ? "busy" : "refused";
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return t;
}

// An honest player at `address`: `mistakes` wrong passwords, then the right one,
// sent again every RetryMs while it is answered busy and the mistakes were made,
// for `within_ms` at most. The time is counted from the first right password.
Try honest_player(const std::string &url, const std::string &address, const std::string &login, int mistakes,
                  int within_ms) {
    for (int i = 0; i < mistakes; ++i)
        logon(url, address, login, "mistyped-secret");
    Clock::time_point start = Clock::now();
    for (int busy = 0;; ++busy) {
        Try t = logon(url, address, login, Password);
        t.busy = busy;
        t.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double next = double(busy + 1) * RetryMs;
        if (t.what != "busy" || mistakes == 0 || next > within_ms)
            return t;
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - t.ms));
    }
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    std::vector<std::string> serve_options;
    std::string binary;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : "";
        if ((a == "--addresses" && parse_int(v, 1, 60000, &o.addresses)) ||
            (a == "--connections" && parse_int(v, 1, 32, &o.connections)) ||
            (a == "--tries" && parse_int(v, 1, 1000, &o.tries)) || (a == "--warmup" && parse_int(v, 0, 3600, &o.warmup_s)) ||
            (a == "--within-ms" && parse_int(v, 1, 600000, &o.within_ms)) ||
            (a == "--threads" && parse_int(v, 1, 64, &o.threads)) ||
            (a == "--fresh-rate" && parse_int(v, 0, 1000, &o.fresh_rate)) ||
            (a == "--mistakes" && parse_int(v, 0, 100, &o.mistakes))) {
            ++i;
        } else if (a == "--service" && *v) {
            binary = v;
            ++i;
        } else if (a == "--serve") {
            serve_options.assign(argv + i + 1, argv + argc);
            break;
        } else {
            fprintf(stderr, "usage: vantas-service-flood [--addresses N (600)] [--connections N (1 per address)]"
                            " [--fresh-rate N (0)] [--tries N (10)] [--mistakes N (0)] [--warmup S (10)]"
                            " [--within-ms MS (5000)] [--threads N (4)]"
                            " [--service PROGRAM] [--serve SERVICE OPTIONS...]\n");
            return 2;
        }
    }
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The service as it runs for real: its own hashing cost and limits.
    ServiceTestServer service(serve_options);
    service.hash_cost.clear();
    if (!binary.empty())
        service.binary = binary;
    bool added = true;
    for (int t = 1; t <= o.tries && added; ++t)
        added = service.add_player(honest_login(t), "Honest " + std::to_string(t), Password);
    if (!added || !service.start()) {
        fprintf(stderr, "the service did not start:\n%s", service.log().c_str());
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port) + "/playdock/Logon.jsp";

    std::vector<std::vector<Attacker>> shares(size_t(o.fresh_rate ? 0 : o.threads));
    for (int i = 0; !o.fresh_rate && i < o.addresses * o.connections; ++i) {
        const int address = i % o.addresses;
        Attacker a;
        a.easy = easy_from("127.10." + std::to_string(address / 250) + "." + std::to_string(address % 250 + 1));
        shares[size_t(i % o.threads)].push_back(a);
    }
    if (o.fresh_rate)
        printf("flood: %d log-ons a second, each from a new address", o.fresh_rate);
    else
        printf("flood: %d addresses, %d connection(s) each, %d client threads", o.addresses, o.connections, o.threads);
    printf("; %d s warm-up, then %d honest log-ons", o.warmup_s, o.tries);
    if (o.mistakes)
        printf(", each after %d wrong password%s", o.mistakes, o.mistakes == 1 ? "" : "s");
    printf("\n");
    fflush(stdout);
    FloodCounts counts;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    Clock::time_point start = Clock::now();
    for (auto &share : shares)
        threads.emplace_back([&share, &url, &stop, &counts] { flood(share, url, stop, counts); });
    if (o.fresh_rate)
        threads.emplace_back([&o, &url, &stop, &counts] { fresh_flood(o.fresh_rate, url, stop, counts); });

    std::this_thread::sleep_for(std::chrono::seconds(o.warmup_s));
    const uint64_t checked_before = counts.checked, busy_before = counts.busy;
    Clock::time_point measured = Clock::now();
    std::vector<Try> tries;
    for (int t = 0; t < o.tries; ++t) {
        const std::string from = "127.11." + std::to_string(t / 250) + "." + std::to_string(t % 250 + 1);
        tries.push_back(honest_player(url, from, honest_login(t + 1), o.mistakes, o.within_ms));
        printf("honest log-on %d: %s after %.0f ms", t + 1, tries.back().what.c_str(), tries.back().ms);
        if (tries.back().busy)
            printf(" and %d busy answer%s before", tries.back().busy, tries.back().busy == 1 ? "" : "s");
        printf("\n");
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double measured_s = std::chrono::duration<double>(Clock::now() - measured).count();
    stop = true;
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto &share : shares)
        for (Attacker &a : share)
            curl_easy_cleanup(a.easy);
    const int stopped = service.stop();

    const uint64_t total = counts.checked + counts.busy + counts.refused + counts.failed;
    printf("flood: %llu log-ons in %.1f s: %llu checked, %llu busy, %llu refused, %llu unanswered; "
           "while the honest ones tried: %.1f checked and %.1f busy per s\n",
           (unsigned long long)total, elapsed, (unsigned long long)counts.checked.load(),
           (unsigned long long)counts.busy.load(), (unsigned long long)counts.refused.load(),
           (unsigned long long)counts.failed.load(), double(counts.checked - checked_before) / measured_s,
           double(counts.busy - busy_before) / measured_s);
    int within = 0;
    std::vector<double> ms;
    for (const Try &t : tries) {
        within += t.accepted && t.ms <= o.within_ms;
        ms.push_back(t.ms);
    }
    std::sort(ms.begin(), ms.end());
    const bool ok = within * 10 >= 9 * o.tries;
    printf("honest log-ons: %d of %d accepted within %d ms (median %.0f ms, slowest %.0f ms)%s; service exit %d\n",
           within, o.tries, o.within_ms, ms[ms.size() / 2], ms.back(), ok ? "" : ": FAILED", stopped);
    curl_global_cleanup();
    return ok && stopped == 0 ? 0 : 1;
}
