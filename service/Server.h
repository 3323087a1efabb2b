// The tournament web service: an HTTP server (libmicrohttpd, a pool of threads)
// answering the game's three form posts: the log-on, the post of one result, and
// the request for one tournament or all of them with their tables.
#pragma once

#include "Passwords.h"
#include "RateLimit.h"
#include "Sessions.h"
#include "Store.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

struct ServiceSettings {
    std::string db_path;
    std::string listen = "127.0.0.1";
    unsigned port = 8080; // 0: any free port
    unsigned threads = 0;      // 0: one per core, 2 to 16
    unsigned hash_workers = 0; // 0: half the cores, at least 1
    size_t hash_queue = 512;   // log-ons waiting for a hash worker beyond which the service is busy
    unsigned long long hash_ops = Passwords::DefaultOps;
    size_t hash_mem_mib = Passwords::DefaultMemMiB;
    Sessions::Settings sessions;
    double address_logon_burst = 20.0; // log-on attempts from one address...
    double address_logons_per_minute = 20.0;
    double login_failure_burst = 5.0; // ...and failed ones for one login
    double login_failures_per_minute = 2.0;
    bool secure_cookies = false; // behind TLS: the cookie goes over https only
    bool trust_proxy = false;    // a proxy on the loopback names the player's address
    size_t body_max = 4096;
    size_t table_size = 10;     // records sent per tournament
    size_t list_max = 100;      // tournaments in one full list
    int64_t keep_ended_days = 30; // ended tournaments stay in the full list this long
    std::string product = "vantas_pc";
    unsigned connection_limit = 8192;
    unsigned connection_timeout = 60; // seconds an idle connection stays open
    bool verbose = false;             // one log line per request
};

class Service {
public:
    explicit Service(const ServiceSettings &settings);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Opens the database and starts listening; false with the reason.
    bool start(std::string *error);
    // The port it listens on (the one chosen when the settings said 0).
    unsigned port() const { return _port; }
    // Stops taking connections, finishes the log-ons under way, closes everything.
    void stop();

    // One request on its way through the service.
    struct Exchange;
    // Called by the HTTP library for each step of a request (MHD_YES or MHD_NO).
    int handle_request(MHD_Connection *c, const char *url, const char *method, const char *upload,
                       size_t *upload_size, Exchange **context);

private:
    int _finish(MHD_Connection *c, Exchange *x);
    void _logon(MHD_Connection *c, Exchange *x);
    void _post(MHD_Connection *c, Exchange *x);
    void _list(MHD_Connection *c, Exchange *x);
    bool _session(MHD_Connection *c, Exchange *x, Sessions::Session *out);
    std::string _address(MHD_Connection *c);
    std::string _cookie(const std::string &token) const;
    bool _product_ok(Exchange *x);
    std::array<unsigned char, 32> _proof(int64_t player_id, const std::string &password) const;
    void _open_session(Exchange *x, const Sessions::Session &s, const std::string &old_token, double now);

    ServiceSettings _settings;
    Store _store;
    Passwords _passwords;
    Sessions _sessions;
    RateLimit _address_logons;
    RateLimit _login_failures;
    std::unique_ptr<WorkPool> _hashing;
    MHD_Daemon *_daemon;
    unsigned _port;
    std::atomic<uint64_t> _logons;
    unsigned char _proof_key[32]; // random for each run: sessions end with the process anyway
};
