// The tournament web service: an HTTP server (libmicrohttpd, a pool of threads)
// answering the game's three form posts: the log-on, the post of one result, and
// the request for one tournament or all of them with their tables.
#pragma once

#include "Connections.h"
#include "Log.h"
#include "Passwords.h"
#include "RateLimit.h"
#include "Sessions.h"
#include "Store.h"

#include <array>
#include <cstdarg>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct MHD_Daemon;
struct MHD_Connection;

struct ServiceSettings {
    std::string db_path;
    std::string listen = "127.0.0.1";
    unsigned port = 8080; // 0: any free port
    unsigned threads = 0;      // 0: one per core, 2 to 16
    unsigned hash_workers = 0; // 0: one per core
    size_t hash_queue = 512;   // log-ons waiting for a password check beyond which the service is busy
    size_t hash_queue_per_address = 32; // ...and those of one address
    double hash_wait_max = 20.0;       // a log-on that waited longer is answered busy unchecked
    unsigned long long hash_ops = Passwords::DefaultOps;
    size_t hash_mem_mib = Passwords::DefaultMemMiB;
    Sessions::Settings sessions;
    double address_failure_burst = 20.0; // failed log-ons from one address, at once...
    double address_failures_per_minute = 20.0; // ...and per minute after that
    LoginDelays::Settings login_delays;        // failed log-ons of one login
    bool secure_cookies = false; // behind TLS: the cookie goes over https only
    bool trust_proxy = false;    // a proxy on the loopback names the player's address
    size_t headers_max = 4096; // the request line and header lines, line ends included
    size_t body_max = 4096;
    size_t table_size = 10;     // records sent per tournament
    size_t list_max = 100;      // tournaments in one full list
    int64_t keep_ended_days = 30; // ended tournaments stay in the full list this long
    std::string product = "vantas_pc";
    Connections::Settings connections;
    unsigned connection_timeout = 30; // seconds an answer may take to be taken by its client
    bool verbose = false;             // one log line per request, whoever answers it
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
    // The database it serves, for the commands it runs while it serves.
    Store &store() { return _store; }

    // One request on its way through the service.
    struct Exchange;
    // Called by the HTTP library for each step of a request (MHD_YES or MHD_NO).
    int handle_request(MHD_Connection *c, const char *url, const char *method, const char *version,
                       const char *upload, size_t *upload_size, Exchange **context);
    // The HTTP library's other calls: a connection to accept or not, one opened or
    // closed, a request done, a message of its own.
    bool admit(const struct sockaddr *address);
    void connection_opened(MHD_Connection *c, void **context);
    void connection_closed(void **context);
    // `why`: the library's MHD_RequestTerminationCode.
    void request_done(MHD_Connection *c, Exchange *x, unsigned why);
    void library_message(const char *format, va_list args);

private:
    int _finish(MHD_Connection *c, Exchange *x);
    // An answer written to the connection of `x` by the service while the library reads
    // its header section, in place of the library's own; false when it cannot be.
    bool _answer_instead(Exchange *x, unsigned status, const char *text, const char *note);
    // A refusal before the body is read; `close`: the connection closes after it.
    int _refuse(MHD_Connection *c, Exchange *x, unsigned status, const char *text, bool close = false);
    void _logon(MHD_Connection *c, Exchange *x);
    void _post(MHD_Connection *c, Exchange *x);
    void _list(MHD_Connection *c, Exchange *x);
    bool _session(MHD_Connection *c, Exchange *x, Sessions::Session *out);
    std::string _address(MHD_Connection *c);
    std::string _cookie(const std::string &token) const;
    bool _product_ok(Exchange *x);
    // `password` is wiped once checked.
    void _check_password(MHD_Connection *c, Exchange *x, const std::string &login, std::string *password,
                         const std::string &key, const std::string &old_token, bool stale);
    void _housekeep();
    std::array<unsigned char, 32> _proof(int64_t player_id, const std::string &password) const;
    // Opens a session and keeps the connection for its player.
    void _open_session(MHD_Connection *c, Exchange *x, const Sessions::Session &s, const std::string &old_token,
                       double now);

    ServiceSettings _settings;
    Store _store;
    Passwords _passwords;
    Sessions _sessions;
    // What is refused, once a minute per address; the library's messages, once a minute.
    service_log::LineLimit _refusals;
    service_log::LineLimit _library_log;
    Connections _connections;
    RateLimit _address_failures;
    // Addresses whose log-ons failed within the last minute: their next ones wait
    // behind those of the others.
    Strained _strained;
    LoginDelays _login_delays;
    std::unique_ptr<HashQueue> _hashing;
    MHD_Daemon *_daemon;
    unsigned _port;
    std::thread _housekeeper;
    std::mutex _housekeeper_lock;
    std::condition_variable _housekeeper_wake;
    bool _stopping;
    // Set as the service stops: new connections are refused from then on.
    std::atomic<bool> _closing{false};
    unsigned char _proof_key[32]; // random for each run: sessions end with the process anyway
};
