// The connections the service holds, against slow and idle ones: at most
// `per_address` from one address (an IPv6 one counts by its /64), at most `total`
// in all, and a deadline for each request, from the moment the connection is ready
// for it until its headers and body are read, that no trickle of bytes can extend.
// When `total` is reached, a new connection makes room by closing the one that has
// waited longest for its request, unless it is kept for its player: a connection
// whose latest request opened a session or carried a live one is kept (closed only
// by its deadline) while its player has fewer than `kept_per_player` kept, so a
// player is served while strangers fill the table, and no player's connections fill
// it: past the bound they make room as any other does. Nor do many players' together:
// at most `kept_in_all` are kept, so that one address's worth of connections (half
// the table when that is less) always makes room for a newcomer.
// A connection whose client has gone (it shut its side after the last bytes it
// sent, and none are left unread) while it waits for a request is closed at once:
// the HTTP library may miss a close that comes with the last bytes of a request,
// and would hold it, counted against its address, until the deadline.
// What is refused or closed is logged once a minute per address.
// When asked, it tells at a connection's close whether the HTTP library answered
// anything on it by itself since its last request ended (a request line it refused,
// which makes no request of ours), from the bytes written to it; where these cannot
// be told, it says it did not.
#pragma once

#include "Log.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct MHD_Connection;
struct sockaddr;

class Connections {
public:
    struct Settings {
        unsigned per_address = 32;
        unsigned total = 4096;
        // Connections of one player kept from closing to make room, whichever of the
        // player's sessions their requests carried.
        unsigned kept_per_player = 32;
        double request_deadline = 10.0; // seconds
        // Behind a proxy on this machine every connection comes from it: the
        // per-address cap does not count the loopback then.
        bool exempt_loopback = false;
        // The bytes written to each connection are noted when a request ends, for
        // `closed` to tell the library's own answers (three system calls a request).
        bool note_written = false;
    };
    // What is refused or closed goes to `log`, by address.
    Connections(const Settings &settings, service_log::LineLimit &log);
    ~Connections();
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;

    // Whether a new connection from `address` is taken; may close a waiting one to
    // make room. Times are seconds of a steady clock.
    bool admit(const sockaddr *address, double now);
    // The HTTP library opened or closed a connection; `context` is its slot for us.
    void opened(MHD_Connection *c, void **context, double now);
    // With `note_written`, `library_answered` is set to the connection's address when
    // the library wrote to it after its last request ended, and to "" otherwise.
    void closed(void **context, std::string *library_answered = nullptr);
    // The request on `c` has been read whole: no deadline until it is answered.
    void request_read(MHD_Connection *c);
    // The request on `c` has ended, its answer gone or not: the deadline for the
    // next request starts.
    void answered(MHD_Connection *c, double now);
    // The request on `c` opened a session of the player `player_id` or carried a live
    // one: once it has ended, the connection is kept for the player (while within the
    // bound) until a later request on it carries none.
    void trust(MHD_Connection *c, int64_t player_id);
    // How many connections are kept for players in all.
    static unsigned kept_in_all(const Settings &s);
    // Closes the connections past their deadline and those whose client has gone.
    void sweep(double now);


    // What the kernel tells of the bytes written to a TCP connection, a system call
    // for each reading: those its peer has acknowledged (TCP_INFO) and those still
    // queued (SIOCOUTQ), its FIN counting as one once sent. The peer's
    // acknowledgements land whenever they come, between two readings as well.
    class SendReadings {
    public:
        virtual ~SendReadings() = default;
        virtual bool acked(unsigned long long *bytes) = 0;
        virtual bool queued(unsigned long long *bytes) = 0;
    };
    // The bytes written so far, acknowledged or queued, from readings that no
    // acknowledgement came between; false when they cannot be told.
    static bool bytes_written(SendReadings &readings, unsigned long long *bytes);
    // ...to the connection on `fd`, as the kernel tells them.
    static bool bytes_written(int fd, unsigned long long *bytes);

    // An address as text; "" for one of no known family.
    static std::string address_text(const sockaddr *address);
    static bool is_loopback(const std::string &address);
    // The most addresses that share a bucket of one of its tables by address.
    size_t longest_bucket();

private:
    struct Entry {
        int fd = -1;
        std::string address; // the peer's
        std::string key;     // its address as it counts: an IPv6 one by its /64
        bool counted = true; // against its address's cap
        bool waiting = true; // for its request, under the deadline
        int64_t proven = 0;  // the player whose session the request under way carried
        int64_t player = 0;  // the player it is kept for; 0: none
        bool closing = false; // shut down by us; gone at `closed`
        double since = 0.0;
        double client_gone = -1.0; // when its client was seen to shut its side
        unsigned long long written = 0; // bytes written to it when its last request ended
        bool written_told = true;        // false: they could not be told then
        std::list<Entry *>::iterator in_line;
    };
    // What is refused or closed, by address, for the log: written once the lock is let
    // go, so a log reader that lags holds up only the thread that writes.
    using Notes = std::vector<std::pair<std::string, std::string>>;
    static Entry *_entry(MHD_Connection *c);
    unsigned _held(const std::string &address) const;
    std::list<Entry *> &_line_of(Entry *e) { return e->player ? _kept_line : _line; }
    void _enter_line(Entry *e, double now);
    void _leave_line(Entry *e);
    // Keeps `e` for `player` when the player has room, else for no one (0: no one).
    void _keep_for(Entry *e, int64_t player);
    void _close(Entry *e, const char *why, Notes *notes);
    bool _admit(const std::string &peer, const std::string &address, double now, Notes *notes);
    void _sweep(double now, Notes *notes);
    void _write(const Notes &notes, double now);
    // Whether a connection from `address` (as the peer's) counts against its cap.
    bool _counted(const std::string &address) const;

    Settings _settings;
    std::mutex _lock;
    size_t _total = 0;
    size_t _closing = 0;
    std::unordered_map<std::string, unsigned, KeyedHash> _per_address;
    // Admitted, not yet opened: the threads accept in parallel, and each must see
    // those the others let in. One the library drops before opening it is
    // forgotten after a while.
    std::list<std::pair<double, std::string>> _admitted;
    std::unordered_map<std::string, unsigned, KeyedHash> _admitted_per_address;
    // Connections waiting for their request, the longest waiting first: those that
    // may be closed to make room, and those kept for their players.
    std::list<Entry *> _line;
    std::list<Entry *> _kept_line;
    std::unordered_map<int64_t, unsigned> _kept_per_player;
    unsigned _kept = 0; // of every player
    // Tells which connections' clients have shut their side (an epoll set of its own).
    int _client_gone_watch = -1;
    service_log::LineLimit &_log;
};
