// The service under attack, end to end on the loopback, with its shipped limits
// unless a test says otherwise: connections that trickle or idle, a full table of
// connections, guesses at a player's password, floods of log-ons, outside bytes in
// the log. Other addresses of the loopback (127.0.0.2, ...) stand for other machines.
#include "ServiceFixture.h"

#include "Log.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

using namespace game_client;

namespace {

using Clock = std::chrono::steady_clock;

// As long as a client waits for an answer (RawClient's, the game's): what the
// service will not answer it closes well before, by its request deadline.
const std::chrono::seconds AnswerWait(30);

// The Content-Length of an answer's head (its lines up to the blank one), in any
// case; npos when it has none.
size_t content_length(std::string head) {
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(tolower(c)); });
    const size_t at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? std::string::npos : size_t(strtoull(head.c_str() + at + 17, nullptr, 10));
}

// Whether `text` starts with a whole answer: its head, and as many bytes after it
// as its Content-Length gives (without one, only the connection's end ends it).
bool whole_answer(const std::string &text) {
    const size_t head = text.find("\r\n\r\n");
    if (head == std::string::npos)
        return false;
    const size_t length = content_length(text.substr(0, head));
    return length != std::string::npos && text.size() >= head + 4 + length;
}

// A plain TCP connection from `source` to the service, for what no client sends.
class RawSocket {
public:
    RawSocket(unsigned short port, const char *source) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from = {}, to = {};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(port);
        if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from)) != 0 ||
                        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    ~RawSocket() {
        if (fd >= 0)
            close(fd);
    }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    bool ok() const { return fd >= 0; }
    // Nothing more will be sent (the reading side stays open).
    void shut_sending() {
        if (fd >= 0)
            shutdown(fd, SHUT_WR);
    }
    void send_text(const std::string &text) {
        if (fd >= 0 && !closed)
            (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // Sends `text` and shuts the sending side, the close in the same segment as the
    // last bytes (held back until the shut): whoever reads those bytes has been told
    // of the close already, and is not told again.
    void send_text_and_leave(const std::string &text) {
        const int hold = 1;
        if (fd >= 0)
            setsockopt(fd, IPPROTO_TCP, TCP_CORK, &hold, sizeof(hold));
        send_text(text);
        shut_sending();
    }
    // Whether the service has closed its end (the end of the stream, or a reset),
    // waiting at most `ms`; what it answered meanwhile goes to `received`.
    bool closed_within(int ms) {
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (!closed)
            if (!read_some(int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count())))
                return false;
        return true;
    }
    // Reads until a whole answer has come or the service has closed its end; false
    // when neither came while a client waits for an answer.
    bool answered_or_closed() {
        while (!closed && !whole_answer(received))
            if (!read_some(int(std::chrono::duration_cast<std::chrono::milliseconds>(AnswerWait).count())))
                return false;
        return true;
    }

    int fd = -1;
    bool closed = false;
    std::string received;

private:
    // Waits at most `ms` for bytes or the end of the stream; false when neither came.
    bool read_some(int ms) {
        pollfd p = {fd, POLLIN, 0};
        if (fd < 0 || poll(&p, 1, std::max(ms, 0)) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0)
            received.append(buffer, size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            closed = true;
        return true;
    }
};

// One request on a connection of its own from `source`, the sending side shut after
// it when `leave`, read until its answer is whole or the service closes the
// connection, and then until the close for `close_ms` more at most.
struct RawExchange {
    bool connected = false;
    bool closed = false;
    int status = 0; // of the first answer; 0: none
    std::string received;
};

RawExchange raw_exchange(unsigned short port, const std::string &source, const std::string &request, bool leave,
                         int close_ms) {
    RawExchange out;
    RawSocket s(port, source.c_str());
    out.connected = s.ok();
    s.send_text(request);
    if (leave)
        s.shut_sending();
    out.closed = s.answered_or_closed() && (s.closed || s.closed_within(close_ms));
    out.status = s.received.rfind("HTTP/1.", 0) == 0 ? atoi(s.received.c_str() + 9) : 0;
    out.received = std::move(s.received);
    return out;
}

const char *const RequestStart = "POST /playdock/Logon.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

std::string logon_request(const std::string &login, const std::string &password) {
    std::string body = logon_body(login, password);
    return "POST /playdock/Logon.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A log-on from `c`; `forwarded`, when not empty, is the player's address as a
// trusted proxy names it.
RawAnswer logon_from(RawClient &c, const std::string &login, const std::string &password,
                     const std::string &forwarded) {
    if (forwarded.empty())
        return c.logon(login, password);
    return c.request("/playdock/Logon.jsp", logon_body(login, password), nullptr, "application/x-www-form-urlencoded",
                     false, {"X-Forwarded-For: " + forwarded});
}

// Flooders, one connection each, that send log-ons with wrong passwords as soon as
// the last is answered (a login of its own each time: no login's delay holds one
// back), until the flood ends. Flooder i connects from `source(i)`; `forwarded(i,
// n)`, when given, names the address of its n-th log-on as a trusted proxy would.
// The moments of each log-on that was checked are kept.
class LogonFlood {
public:
    LogonFlood(unsigned short port, int flooders, std::function<std::string(int)> source,
               std::function<std::string(int, int)> forwarded = nullptr)
        : _checked_by(size_t(flooders)) {
        for (int i = 0; i < flooders; ++i)
            _threads.emplace_back([this, port, i, source, forwarded] {
                const std::string from = source(i);
                RawClient c(port, from.c_str());
                for (int n = 0; !_ended; ++n) {
                    Clock::time_point sent = Clock::now();
                    RawAnswer a = logon_from(c, "flood-" + std::to_string(i) + "-" + std::to_string(n), "wrong-pass",
                                             forwarded ? forwarded(i, n) : std::string());
                    Clock::time_point answered = Clock::now();
                    std::lock_guard<std::mutex> lock(_lock);
                    if (a.status == 200 && a.body.find("Wrong login or password") != std::string::npos) {
                        _checks.push_back({sent, answered});
                        ++_checked_by[size_t(i)];
                        _checked.notify_all();
                    } else if (a.status == 503) {
                        ++_busy;
                    }
                }
            });
    }
    ~LogonFlood() { end(); }
    LogonFlood(const LogonFlood &) = delete;
    LogonFlood &operator=(const LogonFlood &) = delete;

    // Waits until the log-ons under way have been answered.
    void end() {
        _ended = true;
        for (std::thread &t : _threads)
            t.join();
        _threads.clear();
    }
    // Waits until `done()` holds; false when the flood has had `checks` more checks
    // first (a count bounds the wait, not a clock), or none for as long as a client
    // waits for an answer (the service no longer checks).
    bool wait_until(const std::function<bool()> &done, size_t checks) {
        std::unique_lock<std::mutex> lock(_lock);
        const size_t last = _checks.size() + checks;
        for (;;) {
            lock.unlock();
            const bool met = done();
            lock.lock();
            if (met)
                return true;
            const size_t seen = _checks.size();
            if (seen >= last || !_checked.wait_for(lock, AnswerWait, [&] { return _checks.size() > seen; }))
                return false;
        }
    }
    // Waits until every flooder has had a log-on checked (it has failed), within
    // `checks` checks of the flood.
    bool each_checked(size_t checks) {
        return wait_until(
            [this] {
                std::lock_guard<std::mutex> lock(_lock);
                return std::count(_checked_by.begin(), _checked_by.end(), 0u) == 0;
            },
            checks);
    }
    // The time one check takes now, in `*check`: the median span between the answers
    // of the next `count` checks, which one password thread with log-ons waiting makes
    // one after the other. False when they did not come (see wait_until).
    bool check_time(size_t count, Clock::duration *check) {
        size_t first = 0;
        {
            std::lock_guard<std::mutex> lock(_lock);
            first = _checks.size();
        }
        auto came = [&] {
            std::lock_guard<std::mutex> lock(_lock);
            return _checks.size() > first + count;
        };
        if (!wait_until(came, count + 1))
            return false;
        std::vector<Clock::time_point> answered;
        {
            std::lock_guard<std::mutex> lock(_lock);
            for (size_t i = first; i <= first + count; ++i)
                answered.push_back(_checks[i].answered);
        }
        std::sort(answered.begin(), answered.end());
        std::vector<Clock::duration> spans;
        for (size_t i = 1; i < answered.size(); ++i)
            spans.push_back(answered[i] - answered[i - 1]);
        std::nth_element(spans.begin(), spans.begin() + spans.size() / 2, spans.end());
        *check = spans[spans.size() / 2];
        return true;
    }
    // Log-ons sent before `sent` that were checked and answered after `answered`:
    // those that waited behind a log-on sent and answered then.
    size_t checked_after(Clock::time_point sent, Clock::time_point answered) {
        std::lock_guard<std::mutex> lock(_lock);
        return size_t(std::count_if(_checks.begin(), _checks.end(), [&](const Check &k) {
            return k.sent < sent && k.answered > answered;
        }));
    }
    // Log-ons sent after `sent` that were checked and answered before `answered`:
    // those that went ahead of a log-on sent and answered then. An answer a flooder
    // reads late only leaves its log-on out.
    size_t went_ahead(Clock::time_point sent, Clock::time_point answered) {
        std::lock_guard<std::mutex> lock(_lock);
        return size_t(std::count_if(_checks.begin(), _checks.end(), [&](const Check &k) {
            return k.sent > sent && k.answered < answered;
        }));
    }
    size_t busy() {
        std::lock_guard<std::mutex> lock(_lock);
        return _busy;
    }

private:
    struct Check {
        Clock::time_point sent, answered;
    };
    std::atomic<bool> _ended{false};
    std::mutex _lock;
    std::condition_variable _checked;
    std::vector<Check> _checks;
    std::vector<unsigned> _checked_by;
    size_t _busy = 0;
    std::vector<std::thread> _threads;
};

// A log-on waits 2 s at most in the lane ahead of the others (the service's rule),
// behind two checks at most in the floods below: at a cost whose checks take an
// eighth of that, it is checked there however this machine's load comes and goes.
const Clock::duration LaneCheckMax = std::chrono::milliseconds(250);

// Password costs, the service's own first (two passes over 19 MiB), then lower ones:
// the service's options of each, and its work (passes times MiB), which a check's
// time follows.
struct Cost {
    std::vector<std::string> options;
    int work;
};
const Cost CostsFromShipped[] = {
    {{}, 2 * 19},
    {{"--hash-ops", "1"}, 19},
    {{"--hash-ops", "1", "--hash-mem-mib", "10"}, 10},
    {{"--hash-ops", "1", "--hash-mem-mib", "5"}, 5},
    {{"--hash-ops", "1", "--hash-mem-mib", "2"}, 2},
    {{"--hash-ops", "1", "--hash-mem-mib", "1"}, 1},
};

struct Flooded {
    std::unique_ptr<LogonFlood> flood; // null when it could not be made
    std::string cost;                  // the service's options of its cost
    Clock::duration check{};           // what one check takes under the flood
};

std::ostream &operator<<(std::ostream &out, const Flooded &f) {
    return out << "checks of " << std::chrono::duration_cast<std::chrono::milliseconds>(f.check).count()
               << " ms under the flood at the cost \"" << f.cost << "\"";
}

// A flood at the highest cost whose checks under it take LaneCheckMax at most on this
// machine now (or at the lowest cost): `start_at` starts the service at a cost and
// gives its port (0: it did not start), `flood_on` starts the flood on it, with what
// must come before (null: that failed), and its checks are timed. When they take
// too long, the service starts again at the cost they would take that long at.
Flooded flood_at_a_cost_this_machine_keeps_up_with(
    const std::function<unsigned short(const std::vector<std::string> &cost)> &start_at,
    const std::function<std::unique_ptr<LogonFlood>(unsigned short port)> &flood_on) {
    const size_t costs = std::size(CostsFromShipped);
    Flooded f;
    for (size_t at = 0; at < costs;) {
        const Cost &cost = CostsFromShipped[at];
        // The last flood ends before its service does.
        f.flood.reset();
        f.cost.clear();
        for (const std::string &option : cost.options)
            f.cost += (f.cost.empty() ? "" : " ") + option;
        const unsigned short port = start_at(cost.options);
        if (port == 0 || !(f.flood = flood_on(port)))
            break;
        if (!f.flood->check_time(8, &f.check)) {
            f.flood.reset();
            break;
        }
        size_t next = at + 1;
        while (next + 1 < costs && f.check * CostsFromShipped[next].work / cost.work > LaneCheckMax)
            ++next;
        if (f.check <= LaneCheckMax || next == costs)
            break;
        at = next;
    }
    return f;
}

size_t count_closed(std::vector<std::unique_ptr<RawSocket>> &sockets) {
    size_t n = 0;
    for (auto &s : sockets)
        n += s->closed_within(0);
    return n;
}

// Polls until at least `wanted` of `sockets` are closed, a byte going to each
// open one every half second; false when `seconds` pass first.
bool trickle_until_closed(std::vector<std::unique_ptr<RawSocket>> &sockets, size_t wanted, int seconds) {
    Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    while (count_closed(sockets) < wanted) {
        if (Clock::now() > until)
            return false;
        for (auto &s : sockets)
            s->send_text("a");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

TEST_F(ServiceTest, TricklingConnectionsFromOneAddressShutOutNobody) {
    const size_t attackers = 300, per_address = 32, racing = 2;
    std::vector<std::unique_ptr<RawSocket>> slow;
    for (size_t i = 0; i < attackers; ++i) {
        slow.emplace_back(new RawSocket(server->port, "127.0.0.2"));
        ASSERT_TRUE(slow.back()->ok()) << i;
        slow.back()->send_text(RequestStart);
    }
    // A connection that asked once and then idles.
    RawSocket idle(server->port, "127.0.0.4");
    idle.send_text(logon_request("bob", "bob-secret"));

    // Another machine logs on and reads the tournaments meanwhile.
    RawClient other(server->port, "127.0.0.3");
    Reply logon = read_document(other.logon("ann", "ann-secret").body);
    EXPECT_TRUE(logon.accepted()) << logon.problem << logon.msg;
    Reply list = read_document(other.list().body);
    EXPECT_TRUE(list.accepted()) << list.problem << list.msg;
    EXPECT_EQ(4u, list.tournaments.size());

    // Past its cap the address's connections are closed at once; those held are
    // closed at their request's deadline, however the bytes keep coming.
    EXPECT_TRUE(trickle_until_closed(slow, attackers - per_address - racing, 30)) << count_closed(slow);
    EXPECT_TRUE(trickle_until_closed(slow, attackers, 60)) << count_closed(slow);
    EXPECT_TRUE(idle.closed_within(30000));
    EXPECT_NE(std::string::npos, idle.received.find("state=\"true\"")) << idle.received;

    // The log says so once for the address, not once per connection.
    EXPECT_EQ(0, server->stop());
    const std::string log = server->log();
    EXPECT_LE(lines_with(log, "127.0.0.2"), 3u) << log;
    EXPECT_LE(lines_with(log, "\n"), 12u) << log;
    EXPECT_GE(lines_with(log, "127.0.0.2: connection refused"), 1u) << log;
}

// A connection from `source` that asked once and had its answer, made before `until`:
// the service counts a connection it let go until the HTTP library has closed it
// too, and one refused meanwhile is made again. Null when none was answered.
std::unique_ptr<RawSocket> asked_once(unsigned short port, const char *source, Clock::time_point until) {
    const std::string ask = "POST /playdock/getTourList.jsp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\nx=1";
    while (Clock::now() < until) {
        std::unique_ptr<RawSocket> s(new RawSocket(port, source));
        s->send_text(ask);
        if (s->answered_or_closed() && whole_answer(s->received) && !s->closed)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// Clients that asked once on a connection, then send the start of another request
// and give up at once, their close in the segment of those bytes: the HTTP library,
// which has read all before, reads those bytes and misses the close, and would hold
// each until it has idled for the library's own time-out of 30 s (the request's
// deadline is a minute here). The service lets each go at once, within 15 s here,
// which no busy machine comes near, and their address is served afterwards, past
// its cap of 32.
TEST_F(ServiceTest, ClientsThatLeaveMidRequestAreLetGoAtOnce) {
    start({"--request-deadline", "60"});
    RawClient player(server->port, "127.0.0.8");
    ASSERT_TRUE(read_document(player.logon("ann", "ann-secret").body).accepted());
    const char *const unfinished[] = {"POST /playdock/getTourList.jsp HTTP/1.1\r\nHo", "POS",
                                      "POST /playdock/postTourGame.jsp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                      "application/x-www-form-urlencoded\r\nContent-Length: 40\r\n\r\n&product="};
    for (int round = 0; round < 2; ++round) {
        const Clock::time_point served_by = Clock::now() + AnswerWait;
        std::vector<std::unique_ptr<RawSocket>> leaving;
        for (int i = 0; i < 30; ++i) {
            leaving.push_back(asked_once(server->port, "127.0.0.8", served_by));
            ASSERT_TRUE(leaving.back()) << "round " << round << ", client " << i << " was not served";
        }
        for (int i = 0; i < 30; ++i)
            leaving[size_t(i)]->send_text_and_leave(unfinished[i % 3]);
        const Clock::time_point until = Clock::now() + std::chrono::seconds(15);
        size_t held = 0;
        for (const std::unique_ptr<RawSocket> &s : leaving) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            held += !s->closed_within(int(left.count()));
        }
        EXPECT_EQ(0u, held) << "of 30 clients in round " << round << ", 15 s after they left";
    }
    Reply r = read_document(player.list(3).body);
    EXPECT_TRUE(r.accepted()) << r.problem << r.msg;
}

// Reads all of `sockets` at once until each has been closed or `wait` has passed;
// the moments they were seen closed, in their order.
std::vector<Clock::time_point> read_together(std::vector<std::unique_ptr<RawSocket>> &sockets, Clock::duration wait) {
    std::vector<Clock::time_point> moments;
    const int watch = epoll_create1(EPOLL_CLOEXEC);
    if (watch < 0)
        return moments;
    for (size_t i = 0; i < sockets.size(); ++i) {
        epoll_event e = {};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.u64 = i;
        epoll_ctl(watch, EPOLL_CTL_ADD, sockets[i]->fd, &e);
    }
    const Clock::time_point until = Clock::now() + wait;
    while (moments.size() < sockets.size()) {
        epoll_event ready[256];
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        const int n = epoll_wait(watch, ready, 256, std::max(left, 0));
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i) {
            RawSocket &s = *sockets[ready[i].data.u64];
            if (s.closed_within(0)) {
                moments.push_back(Clock::now());
                epoll_ctl(watch, EPOLL_CTL_DEL, s.fd, nullptr);
            }
        }
    }
    close(watch);
    return moments;
}

// Thousands of clients that leave at once, 25 from each address, once the service
// holds them all: it sees them gone all together, not a few hundred at each of its
// sweeps (at 256 a sweep it would let 4,000 go in 16 sweeps, over 3 s), and lets each
// go long before the request's deadline (a minute here, which no busy machine comes
// near).
TEST_F(ServiceTest, ClientsThatLeaveTogetherAreLetGoTogether) {
    const std::chrono::seconds deadline(60);
    start({"--request-deadline", std::to_string(deadline.count())});
    const size_t leaving_count = 4000;
    rlimit files;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &files));
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &files));
    ASSERT_GE(files.rlim_cur, leaving_count + 256) << "open files this test may have";
    // The service holds a connection from when it takes it: a descriptor of its own.
    auto held = [&] {
        const std::string folder = "/proc/" + std::to_string(server->pid()) + "/fd";
        size_t n = 0;
        if (DIR *d = opendir(folder.c_str())) {
            while (readdir(d))
                ++n;
            closedir(d);
        }
        return n;
    };
    const size_t before = held();
    std::vector<std::unique_ptr<RawSocket>> leaving;
    for (size_t i = 0; i < leaving_count; ++i) {
        const std::string source = "127.0.3." + std::to_string(10 + i / 25);
        leaving.emplace_back(new RawSocket(server->port, source.c_str()));
        ASSERT_TRUE(leaving.back()->ok()) << i;
    }
    // Every one held before any leaves.
    const Clock::time_point until = Clock::now() + AnswerWait;
    while (held() < before + leaving_count && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(held(), before + leaving_count);
    for (auto &s : leaving) {
        s->send_text("POS");
        s->shut_sending();
    }
    const std::vector<Clock::time_point> closes = read_together(leaving, deadline / 2);
    ASSERT_EQ(leaving_count, closes.size()) << "let go before half the deadline";
    // The sweeps that let them go, told apart by the pauses between them (a sweep
    // comes 0.2 s after the last at the soonest): as few as the clients took to
    // leave, where 256 a sweep would take one for each 256 of them.
    size_t sweeps = 1;
    for (size_t i = 1; i < closes.size(); ++i)
        sweeps += closes[i] - closes[i - 1] >= std::chrono::milliseconds(100);
    EXPECT_LT(sweeps, leaving_count / 256 / 2) << "of " << leaving_count << " clients";
}

TEST_F(ServiceTest, WhenTheConnectionsRunOutAPlayerIsStillServed) {
    start({"--connections", "40", "--connections-per-address", "30", "--request-deadline", "120"});
    GameClient ann(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());

    std::vector<std::unique_ptr<RawSocket>> slow;
    for (const char *source : {"127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 30; ++i) {
            slow.emplace_back(new RawSocket(server->port, source));
            ASSERT_TRUE(slow.back()->ok());
            slow.back()->send_text(RequestStart);
        }
    // The oldest strangers made room for the later ones (give or take one the
    // service let in while another was being accepted).
    const size_t room = 39, racing = 2;
    EXPECT_TRUE(trickle_until_closed(slow, slow.size() - room - racing, 30)) << count_closed(slow);

    // The player with a session goes on, and another logs on.
    EXPECT_ACCEPTED(ann.post(3, 500));
    Reply r = ann.list(3);
    ASSERT_TRUE(r.accepted()) << r.problem << r.msg;
    ASSERT_EQ(1u, r.tournaments.size());
    EXPECT_EQ(1u, r.tournaments[0].records.size());
    RawClient bob(server->port, "127.0.0.4");
    EXPECT_TRUE(read_document(bob.logon("bob", "bob-secret").body).accepted());
    EXPECT_TRUE(read_document(bob.list().body).accepted());
    EXPECT_GE(count_closed(slow), slow.size() - room - racing);
}

TEST_F(ServiceTest, WrongGuessesFromOneAddressNeverKeepTheOwnerOut) {
    RawClient guesser(server->port, "127.0.0.2");
    const std::string wait = "Too many failed log-ons for this login, please wait ";
    // Guessing on: from the third failure on, each makes the guesser wait twice as
    // long as before (it does wait, up to 4 s).
    int told_to_wait = 0, longest = 0;
    for (int i = 0; i < 20 && longest < 8; ++i) {
        Reply r = read_document(guesser.logon(i % 2 ? "ANN" : "ann", "guess-" + std::to_string(i)).body);
        ASSERT_TRUE(r.refused()) << r.problem;
        if (r.msg.rfind(wait, 0) == 0) {
            ++told_to_wait;
            longest = atoi(r.msg.c_str() + wait.size());
            ASSERT_GE(longest, 1) << r.msg;
            if (longest < 8)
                std::this_thread::sleep_for(std::chrono::seconds(longest));
        } else {
            EXPECT_EQ("Wrong login or password", r.msg);
        }
    }
    EXPECT_GE(longest, 8);
    EXPECT_GE(told_to_wait, 3);
    // The guesser's address waits even with the right password...
    Reply r = read_document(guesser.logon("ann", "ann-secret").body);
    EXPECT_TRUE(r.refused());
    EXPECT_EQ(0u, r.msg.rfind(wait, 0)) << r.msg;
    // ...while the owner, elsewhere, gets in at once, as often as she likes.
    for (int i = 0; i < 3; ++i) {
        RawClient owner(server->port, "127.0.0.3");
        Reply mine = read_document(owner.logon("ann", "ann-secret").body);
        EXPECT_TRUE(mine.accepted()) << mine.msg;
    }
}

// As the help says: three failed log-ons, and the address waits before its fourth.
TEST_F(ServiceTest, AfterThreeFailedLogonsTheFourthWaits) {
    RawClient guesser(server->port, "127.0.0.9");
    for (int i = 0; i < 3; ++i) {
        Reply r = read_document(guesser.logon("ann", "guess-" + std::to_string(i)).body);
        EXPECT_EQ("Wrong login or password", r.msg) << i;
    }
    Reply fourth = read_document(guesser.logon("ann", "ann-secret").body);
    EXPECT_TRUE(fourth.refused());
    EXPECT_EQ("Too many failed log-ons for this login, please wait 1 second", fourth.msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Reply later = read_document(guesser.logon("ann", "ann-secret").body);
    EXPECT_TRUE(later.accepted()) << later.msg;
}

TEST_F(ServiceTest, LogonsWithoutFailuresAreNeverLimited) {
    // A hundred log-ons from one address, as fast as they go, each a fresh game.
    for (int i = 0; i < 100; ++i) {
        RawClient c(server->port, "127.0.0.5");
        Reply r = read_document(c.logon(i % 2 ? "ann" : "bob", i % 2 ? "ann-secret" : "bob-secret").body);
        ASSERT_TRUE(r.accepted()) << i << ": " << r.msg;
    }
}

TEST_F(ServiceTest, FailedLogonsFromOneAddressAreLimited) {
    start({"--address-failures", "3"});
    RawClient c(server->port, "127.0.0.6");
    for (const std::string &login : {std::string("nobody"), std::string("no-one"), std::string(4000, 'x')})
        EXPECT_EQ("Wrong login or password", read_document(c.logon(login, "whatever-1").body).msg);
    Reply r = read_document(c.logon("bob", "bob-secret").body);
    EXPECT_TRUE(r.refused());
    EXPECT_EQ(0u, r.msg.find("Too many failed log-ons from your address")) << r.msg;
    // Another address of the loopback has its own allowance.
    RawClient other(server->port, "127.0.0.7");
    EXPECT_TRUE(read_document(other.logon("bob", "bob-secret").body).accepted());
}

TEST_F(ServiceTest, BehindATrustedProxyTheForwardedAddressCounts) {
    start({"--address-failures", "1", "--trust-proxy"});
    auto logon_as = [&](const char *forwarded, const char *password) {
        RawClient c(server->port);
        return read_document(logon_from(c, "bob", password, forwarded).body);
    };
    EXPECT_EQ("Wrong login or password", logon_as("203.0.113.5", "not-bobs").msg);
    EXPECT_TRUE(logon_as("203.0.113.5", "bob-secret").refused());
    EXPECT_TRUE(logon_as("203.0.113.6", "bob-secret").accepted());
    // Only the address the proxy added counts, not what the player wrote before it.
    EXPECT_TRUE(logon_as("198.51.100.1, 203.0.113.5", "bob-secret").refused());
    EXPECT_TRUE(logon_as("203.0.113.5, 203.0.113.6", "bob-secret").accepted());
    // An IPv6 address counts by its /64: another address of the network is refused too.
    EXPECT_EQ("Wrong login or password", logon_as("2001:db8:1:2::5", "not-bobs").msg);
    EXPECT_TRUE(logon_as("2001:db8:1:2:ffff::6", "bob-secret").refused());
    EXPECT_TRUE(logon_as("2001:db8:1:3::5", "bob-secret").accepted());
}

// A login's failures make the network that failed on it wait, whichever of its
// addresses it tries from next, and no other network.
TEST_F(ServiceTest, AnIPv6NetworkThatFailedOnALoginWaitsAsOneAddress) {
    start({"--trust-proxy"});
    auto logon_as = [&](const char *forwarded, const char *password) {
        RawClient c(server->port);
        return read_document(logon_from(c, "ann", password, forwarded).body);
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("Wrong login or password", logon_as(i % 2 ? "2001:db8:5:6::1" : "2001:db8:5:6::2", "guess").msg);
    Reply r = logon_as("2001:db8:5:6:7::3", "ann-secret");
    EXPECT_EQ("Too many failed log-ons for this login, please wait 1 second", r.msg);
    EXPECT_TRUE(logon_as("2001:db8:5:7::1", "ann-secret").accepted());
}

// Checks at the shipped cost on one password thread: a flood of log-ons from one
// address holds up another address's log-on by a check or two, and a player with a
// session by nothing.
TEST_F(ServiceTest, AFloodOfLogonsHoldsUpNoOtherAddress) {
    start({"--hash-workers", "1"}, true);
    RawClient ann(server->port, "127.0.0.4");
    ASSERT_TRUE(read_document(ann.logon("ann", "ann-secret").body).accepted());

    const int flood = 24;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < flood; ++i)
        threads.emplace_back([&] {
            RawClient c(server->port, "127.0.0.2");
            c.logon("bob", "bob-secret");
            ++done;
        });
    // Wait until the flood is queued: the first of it is answered.
    for (int i = 0; i < 600 && done == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_TRUE(read_document(ann.post(3, 800).body).accepted());
    EXPECT_TRUE(read_document(ann.list(3).body).accepted());
    int while_session = done;
    RawClient other(server->port, "127.0.0.3");
    Reply r = read_document(other.logon("bob", "bob-secret").body);
    int while_other = done;
    for (std::thread &t : threads)
        t.join();
    EXPECT_TRUE(r.accepted()) << r.msg;
    EXPECT_LE(while_session, flood / 2);
    EXPECT_LE(while_other, flood / 2);
}

// Checks on one password thread at the shipped cost (or a lower one, where this
// machine's checks under the flood would not keep within the lane ahead), a flood
// of wrong log-ons from 30 clients, each sending its next as soon as the last is
// answered, once each of them has failed. An address that has not failed logs on
// next, not behind one check per flooding address: of the flood's log-ons sent
// before it, nearly all are checked after it (all but the one under way, bar a few
// a busy machine reorders), where behind the flood none would be. Behind a trusted
// proxy, new addresses of one IPv6 network (a /64, what one machine is given) for
// each log-on of the flood are one address too.
TEST_F(ServiceTest, UnderAFloodFromManyAddressesAFreshAddressIsCheckedNext) {
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::function<std::string(int)> flooder;                 // the address it connects from
        std::function<std::string(int, int)> flooder_forwarded; // the address the proxy names, by log-on
        std::function<std::string(int)> fresh, fresh_forwarded; // those of the t-th fresh player
    };
    auto ipv6 = [](const char *format, int a, int b) {
        char address[64];
        snprintf(address, sizeof(address), format, a, b & 0xffff);
        return std::string(address);
    };
    const Case cases[] = {
        {"30 IPv4 addresses",
         {"--hash-workers", "1"},
         [](int i) { return "127.0.4." + std::to_string(i + 1); },
         nullptr,
         [](int t) { return "127.0.5." + std::to_string(t + 1); },
         [](int) { return std::string(); }},
        {"a new address of one IPv6 /64 for each log-on",
         {"--hash-workers", "1", "--trust-proxy", "--address-failures", "100000"},
         [](int) { return std::string("127.0.0.1"); },
         [&](int i, int n) { return ipv6("2001:db8:bad:64:%x:%x::1", i, n); },
         [](int) { return std::string("127.0.0.1"); },
         [&](int t) { return ipv6("2001:db8:900d:%x::%x", t, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int flooders = 30;
        Flooded f = flood_at_a_cost_this_machine_keeps_up_with(
            [&](const std::vector<std::string> &cost) {
                start(c.options, true, -1, &cost);
                return server->port;
            },
            [&](unsigned short port) {
                return std::unique_ptr<LogonFlood>(new LogonFlood(port, flooders, c.flooder, c.flooder_forwarded));
            });
        ASSERT_TRUE(f.flood);
        LogonFlood &flood = *f.flood;
        SCOPED_TRACE(f);
        // Taking turns, each flooder has had one checked within a few rounds.
        ASSERT_TRUE(flood.each_checked(8 * flooders)) << "a flooder was never checked";
        std::vector<std::pair<Clock::time_point, Clock::time_point>> tries;
        for (int t = 0; t < 3; ++t) {
            const std::string from = c.fresh(t);
            RawClient fresh(server->port, from.c_str());
            Clock::time_point sent = Clock::now();
            Reply r = read_document(logon_from(fresh, "bob", "bob-secret", c.fresh_forwarded(t)).body);
            tries.emplace_back(sent, Clock::now());
            EXPECT_TRUE(r.accepted()) << r.msg;
        }
        flood.end();
        for (size_t t = 0; t < tries.size(); ++t)
            EXPECT_GE(flood.checked_after(tries[t].first, tries[t].second), size_t(flooders / 2)) << "try " << t;
    }
}

// A flood from 30 addresses on one password thread keeps a short queue full, each
// address having failed once before. A player who mistyped, fewer times than a
// login's free failures, and then sends the right password every 3 s while answered
// busy gets in at one of five tries, each answered within a few checks: a failure on
// the login it logs on with keeps the address ahead of the flood, and a busy answer
// puts it nowhere. At the shipped cost, or a lower one where this machine's checks
// under the flood would not keep within the lane ahead.
TEST_F(ServiceTest, APlayerWhoMistypedGetsInWhileAFloodFillsTheQueue) {
    // The flooders are never refused for their failures, so the queue stays full.
    const std::vector<std::string> options = {"--hash-workers", "1", "--hash-queue", "8", "--address-failures",
                                              "1000000"};
    const int flooders = 30;
    auto flooder = [](int i) { return "127.0.6." + std::to_string(i + 1); };
    Flooded f = flood_at_a_cost_this_machine_keeps_up_with(
        [&](const std::vector<std::string> &cost) {
            start(options, true, -1, &cost);
            return server->port;
        },
        [&](unsigned short port) {
            std::unique_ptr<LogonFlood> flood;
            // One by one, so each is checked: no flooding address is ahead of a player.
            for (int i = 0; i < flooders; ++i) {
                RawClient c(port, flooder(i).c_str());
                if (read_document(c.logon("flooder-" + std::to_string(i), "wrong-pass").body).msg !=
                    "Wrong login or password")
                    return flood;
            }
            flood.reset(new LogonFlood(port, flooders, flooder));
            return flood;
        });
    ASSERT_TRUE(f.flood) << "a flooding address was not checked";
    LogonFlood &flood = *f.flood;
    SCOPED_TRACE(f);
    ASSERT_TRUE(flood.wait_until([&] { return flood.busy() > 0; }, flooders)) << "the queue was never full";
    struct Case {
        const char *login, *password, *from;
        int mistakes;
    };
    const Case cases[] = {{"ann", "ann-secret", "127.0.7.1", 1}, {"bob", "bob-secret", "127.0.7.2", 2}};
    for (const Case &k : cases) {
        RawClient player(server->port, k.from);
        for (int i = 0; i < k.mistakes; ++i)
            ASSERT_EQ("Wrong login or password", read_document(player.logon(k.login, "mistyped-secret").body).msg)
                << k.mistakes << " mistakes: mistake " << i << " was not checked";
        const Clock::time_point first = Clock::now();
        const int tries = 5;
        RawAnswer a;
        int busy = 0;
        for (int t = 1;; ++t) {
            const Clock::time_point sent = Clock::now();
            a = player.logon(k.login, k.password);
            const Clock::time_point answered = Clock::now();
            // The flood's checks that went ahead of it, told by when they were sent,
            // not by when the flood's clients read their answers (late whenever the
            // machine holds one off): in its lane ahead of the flood, none sent after
            // the try but the check under way and one turn of the flood's, where the
            // flood had none waiting as the try came, and one sent and checked while
            // the try was on its way. A try held past its lane's turns lets through
            // more for as long as it waits.
            EXPECT_LE(flood.went_ahead(sent, answered), 3u)
                << k.mistakes << " mistakes: try " << t << " answered " << a.status << " after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(answered - sent).count() << " ms";
            busy += a.status == 503;
            if (a.status != 503 || t == tries)
                break;
            std::this_thread::sleep_until(first + std::chrono::seconds(3 * t));
        }
        Reply r = read_document(a.body);
        EXPECT_TRUE(r.accepted()) << k.mistakes << " mistakes, " << busy << " busy answers: " << r.msg;
    }
    EXPECT_GT(flood.busy(), 0u) << "the queue was never full";
}

TEST_F(ServiceTest, OutsideBytesMakeNoLineOfTheirOwn) {
    start({"--verbose"});
    RawClient c(server->port);
    RawAnswer a = c.request("/playdock/Logon.jsp", "a%0Aforged+line%0D=1&a%0Aforged+line%0D=2");
    EXPECT_EQ(400, a.status);
    RawAnswer b = c.request("/playdock/getTourList.jsp%0Aforged", "x=1");
    EXPECT_EQ(404, b.status);
    // C1 controls (a CSI), the line and paragraph separators and bytes of no valid
    // UTF-8, each in a field named twice, which the verbose log quotes.
    struct Case {
        const char *name;
        const char *field; // as posted
        const char *logged;
    };
    const Case cases[] = {
        {"CSI and line separator", "%C2%9B31m%E2%80%A8x", "\\xC2\\x9B31m\\xE2\\x80\\xA8x"},
        {"next line and paragraph separator", "a%C2%85b%E2%80%A9c", "a\\xC2\\x85b\\xE2\\x80\\xA9c"},
        {"lone C1 byte", "d%9Be", "d\\x9Be"},
        {"cut sequence", "f%E2%80", "f\\xE2\\x80"},
        {"overlong line feed", "g%C0%8Ah", "g\\xC0\\x8Ah"},
        {"letters beyond ASCII stay", "caf%C3%A9", "caf\xc3\xa9"},
    };
    for (const Case &k : cases) {
        const std::string body = std::string(k.field) + "=1&" + k.field + "=2";
        EXPECT_EQ(400, c.request("/playdock/getTourList.jsp", body).status) << k.name;
    }
    EXPECT_EQ(0, server->stop());
    const std::string log = server->log();
    EXPECT_EQ(std::string::npos, ("\n" + log).find("\nforged")) << log;
    EXPECT_NE(std::string::npos, log.find("a\\x0Aforged line\\x0D")) << log;
    for (const Case &k : cases)
        EXPECT_NE(std::string::npos, log.find(std::string("field \"") + k.logged + "\" given twice")) << k.name << "\n" << log;
    // One line a request, the one to an unknown path too.
    EXPECT_EQ(2 + std::size(cases), lines_with(log, "127.0.0.1 ")) << log;
    // TearDown: every line whole, the service's own, and plain UTF-8.
}

// --verbose: one line for every request, whoever answers it (the service, or the
// HTTP library before the service sees it, or no one when its client leaves), and
// none for bytes that are no request. Each case comes from an address of its own.
TEST_F(ServiceTest, EveryRequestMakesOneLineWhoeverAnswersIt) {
    start({"--verbose"});
    const std::string logon = "POST /playdock/Logon.jsp HTTP/1.1\r\nHost: x\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        const char *name;
        std::string request;
        int status;  // 0: none
        bool leaves; // the client shuts its side after the request
        bool has_line;
    };
    const Case cases[] = {
        {"a GET to the log-on", "GET /playdock/Logon.jsp HTTP/1.1\r\nHost: x\r\n\r\n", 405, false, true},
        {"an unknown path", "POST /playdock/none.jsp HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length: 3\r\n\r\nx=1",
         404, false, true},
        {"a body that is no form", logon + "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nx=1", 415, false, true},
        {"a body too long to read", logon + form + "Content-Length: 999999\r\n\r\n", 413, false, true},
        {"a list request",
         "POST /playdock/getTourList.jsp HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length: 3\r\n\r\nx=1", 200, false,
         true},
        {"headers too long to read", logon + "X-Long: " + std::string(70000, 'a') + "\r\n\r\n", 431, false, true},
        {"a header line without a colon", logon + "no colon\r\n\r\n", 400, false, true},
        {"a length that is no number", logon + form + "Content-Length: -3\r\n\r\nx=1", 400, false, true},
        {"a chunked body broken midway", logon + form + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, false, true},
        {"a version the library does not speak", "POST /playdock/Logon.jsp HTTP/2.0\r\nHost: x\r\n\r\n", 505, false,
         true},
        {"a request line of no version", "POST /playdock/Logon.jsp HTTP/1.1x\r\nHost: x\r\n\r\n", 400, false, true},
        {"a target too long to read", "GET /" + std::string(70000, 'u') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, false,
         true},
        {"a client that leaves before its body", logon + form + "Content-Length: 40\r\n\r\n&login=", 0, true, true},
        {"bytes that are no request", "hello\r\n\r\n", 0, false, false},
        {"a request line cut short", "POST /playdock/Lo", 0, true, false},
    };
    const size_t count = std::size(cases);
    for (size_t i = 0; i < count; ++i) {
        const Case &k = cases[i];
        RawExchange a = raw_exchange(server->port, "127.0.7." + std::to_string(i + 1), k.request, k.leaves, 0);
        ASSERT_TRUE(a.connected) << k.name;
        EXPECT_EQ(k.status, a.status) << k.name << "\n" << a.received.substr(0, 200);
    }
    EXPECT_EQ(0, server->stop());
    const std::string log = server->log();
    for (size_t i = 0; i < count; ++i) {
        const Case &k = cases[i];
        const std::string from = "vantas-service: 127.0.7." + std::to_string(i + 1) + " ";
        ASSERT_EQ(k.has_line ? 1u : 0u, lines_with(log, from)) << k.name << "\n" << log;
        if (!k.has_line)
            continue;
        // Its status, or that it had none.
        std::string line = log.substr(log.find(from));
        line = line.substr(0, line.find('\n'));
        const std::string status = k.status ? std::to_string(k.status) : "-";
        EXPECT_TRUE(line.find(" " + status + " ") != std::string::npos ||
                    line.find(" " + status + ":") != std::string::npos)
            << k.name << "\n" << line;
        if (!k.status) {
            EXPECT_NE(std::string::npos, line.find("no answer")) << k.name << "\n" << line;
        }
    }
}

// What HTTP/1.1 forbids is answered 400: lengths that differ (the body's end is
// unknown, so the connection closes and a request hidden behind it goes unanswered),
// an HTTP/1.1 request without a Host line, two Host lines. What it allows is served.
// --verbose logs each once.
TEST_F(ServiceTest, RequestsHTTP11ForbidsAreRefused) {
    start({"--verbose"});
    const std::string body = logon_body("ann", "ann-secret");
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string head = "POST /playdock/Logon.jsp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::string hidden = "POST /playdock/getTourList.jsp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\nx=1";
    struct Case {
        const char *name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"two lengths that differ", head + "Host: x\r\n" + length + "Content-Length: 5\r\n\r\n" + body + hidden, 400},
        {"a length given twice", head + "Host: x\r\nConnection: close\r\n" + length + length + "\r\n" + body, 200},
        {"no Host line", head + "Connection: close\r\n" + length + "\r\n" + body, 400},
        {"two Host lines", head + "Host: x\r\nHost: y\r\nConnection: close\r\n" + length + "\r\n" + body, 400},
        {"HTTP/1.0 without a Host line",
         "POST /playdock/Logon.jsp HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n" + length + "\r\n" +
             body,
         200},
    };
    const size_t count = std::size(cases);
    for (size_t i = 0; i < count; ++i) {
        const Case &k = cases[i];
        RawExchange a = raw_exchange(server->port, "127.0.8." + std::to_string(i + 1), k.request, false, 3000);
        ASSERT_TRUE(a.connected) << k.name;
        // The service closes each connection after its one answer.
        EXPECT_TRUE(a.closed) << k.name;
        EXPECT_EQ(k.status, a.status) << k.name << "\n" << a.received;
        EXPECT_EQ(a.received.find("HTTP/1."), a.received.rfind("HTTP/1.")) << k.name << "\n" << a.received;
        if (k.status == 200) {
            EXPECT_NE(std::string::npos, a.received.find("state=\"true\"")) << k.name << "\n" << a.received;
        }
    }
    EXPECT_EQ(0, server->stop());
    const std::string log = server->log();
    for (size_t i = 0; i < count; ++i) {
        const std::string line = "vantas-service: 127.0.8." + std::to_string(i + 1) + " POST /playdock/Logon.jsp " +
                                 std::to_string(cases[i].status) + " ";
        EXPECT_EQ(1u, lines_with(log, line)) << cases[i].name << "\n" << log;
    }
}

// The answers read from a connection, one after another, each by its Content-Length;
// `rest` holds what follows the last whole one.
struct Answers {
    std::vector<int> statuses;
    std::vector<std::string> bodies;
    std::string rest;
};

Answers split_answers(const std::string &received) {
    Answers out;
    size_t at = 0;
    while (received.compare(at, 9, "HTTP/1.1 ") == 0) {
        const size_t end = received.find("\r\n\r\n", at);
        if (end == std::string::npos)
            break;
        const std::string head = received.substr(at, end - at);
        const size_t size = content_length(head);
        if (size == std::string::npos || received.size() < end + 4 + size)
            break;
        out.statuses.push_back(atoi(head.c_str() + 9));
        out.bodies.push_back(received.substr(end + 4, size));
        at = end + 4 + size;
    }
    out.rest = received.substr(at);
    return out;
}

// Each request on a connection of its own with a good request pipelined behind it.
// One whose framing HTTP/1.1 forbids or leaves in doubt gets one whole answer at
// once (400, 501 for a transfer coding the service does not know, 413 for a length
// too large to hold), its connection closes, and the request behind it is not
// served; good ones, pipelined, are served as before. --verbose logs what was wrong.
TEST_F(ServiceTest, RequestsWhoseFramingIsInDoubtGetOneAnswerAndNothingBehindThem) {
    start({"--verbose"});
    const std::string body = logon_body("ann", "ann-secret");
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    char size[16];
    snprintf(size, sizeof(size), "%zx", body.size());
    const std::string chunks = size + ("\r\n" + body) + "\r\n0\r\n\r\n";
    const std::string head = "POST /playdock/Logon.jsp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\n";
    const std::string behind = "POST /playdock/getTourList.jsp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\nx=1";
    struct Case {
        const char *name;
        std::string request; // the good one follows it
        int status;          // of its answer; the one behind it is answered only after a 200
        const char *logged;  // on its log line
    };
    const Case cases[] = {
        {"a length, then chunked", head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, 400,
         "both Transfer-Encoding and Content-Length"},
        {"chunked, then a length", head + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n" + chunks, 400,
         "both Transfer-Encoding and Content-Length"},
        {"a blank before a length's colon", head + "Content-Length : 0\r\n" + length + "\r\n" + body, 400,
         "no token (\"Content-Length \")"},
        {"a blank before the coding's colon", head + "Transfer-Encoding : chunked\r\n\r\n" + chunks, 400,
         "no token (\"Transfer-Encoding \")"},
        {"a blank before Host's colon",
         "POST /playdock/Logon.jsp HTTP/1.1\r\nHost : x\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
             length + "\r\n" + body,
         400, "no token (\"Host \")"},
        {"a header line without a name", head + ": x\r\n" + length + "\r\n" + body, 400, "malformed header line"},
        {"a NUL in a header value", head + std::string("X-A: a\0b\r\n", 10) + length + "\r\n" + body, 400,
         "malformed header line"},
        {"a CR in a header value", head + "X-A: a\rb\r\n" + length + "\r\n" + body, 400, "malformed header line"},
        {"a folded header line", head + "X-A: a\r\n b\r\n" + length + "\r\n" + body, 400,
         "malformed header line"},
        {"identity with a length", head + "Transfer-Encoding: identity\r\n" + length + "\r\n" + body, 501,
         "\"identity\" not implemented"},
        {"gzip, then chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunks, 501,
         "\"gzip\" not implemented"},
        {"chunked on two lines", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
         400, "chunked given more than once"},
        // One chunked as HTTP reads a list (empty elements and blanks around them
        // dropped), which the HTTP library does not read as chunked.
        {"chunked, then an empty element", head + "Transfer-Encoding: chunked,\r\n\r\n" + chunks, 400,
         "chunked not alone on the first Transfer-Encoding line (\"chunked,\")"},
        {"an empty element, then chunked", head + "Transfer-Encoding: ,chunked\r\n\r\n" + chunks, 400,
         "chunked not alone on the first Transfer-Encoding line (\",chunked\")"},
        {"chunked with a blank after it", head + "Transfer-Encoding: chunked \r\n\r\n" + chunks, 400,
         "chunked not alone on the first Transfer-Encoding line (\"chunked \")"},
        {"an empty line, then chunked", head + "Transfer-Encoding:\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
         400, "chunked not alone on the first Transfer-Encoding line (\"\")"},
        {"chunked in HTTP/1.0",
         "POST /playdock/Logon.jsp HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             chunks,
         400, "in an HTTP/1.0 request"},
        {"a length with a sign", head + "Content-Length: +" + std::to_string(body.size()) + "\r\n\r\n" + body, 400,
         "no plain number"},
        {"a length given as a list",
         head + "Content-Length: " + std::to_string(body.size()) + ", " + std::to_string(body.size()) + "\r\n\r\n" +
             body,
         400, "no plain number"},
        {"a negative length", head + "Content-Length: -1\r\n\r\n" + body, 400, "no plain number"},
        {"a length too large to hold", head + "Content-Length: 99999999999999999999999\r\n\r\n" + body, 413,
         "too large"},
        {"a log-on", head + length + "\r\n" + body, 200, ""},
        {"a chunked log-on", head + "Transfer-Encoding: chunked\r\n\r\n" + chunks, 200, ""},
        {"a chunked log-on, the coding in capitals", head + "Transfer-Encoding: CHUNKED\r\n\r\n" + chunks, 200, ""},
    };
    const size_t count = std::size(cases);
    for (size_t i = 0; i < count; ++i) {
        const Case &k = cases[i];
        // Longer than the request deadline: the service closes each connection first.
        RawExchange a = raw_exchange(server->port, "127.0.9." + std::to_string(i + 1), k.request + behind, false, 20000);
        ASSERT_TRUE(a.connected) << k.name;
        EXPECT_TRUE(a.closed) << k.name;
        const Answers answers = split_answers(a.received);
        const std::vector<int> expected = k.status == 200 ? std::vector<int>{200, 200} : std::vector<int>{k.status};
        EXPECT_EQ(expected, answers.statuses) << k.name << "\n" << a.received;
        EXPECT_EQ("", answers.rest) << k.name << "\n" << a.received;
        if (!answers.bodies.empty()) {
            Reply r = read_document(answers.bodies[0]);
            EXPECT_EQ(k.status == 200, r.accepted()) << k.name << ": " << r.problem << r.msg;
        }
    }
    EXPECT_EQ(0, server->stop());
    const std::string log = server->log();
    for (size_t i = 0; i < count; ++i) {
        const Case &k = cases[i];
        const std::string from = "vantas-service: 127.0.9." + std::to_string(i + 1) + " ";
        EXPECT_EQ(k.status == 200 ? 2u : 1u, lines_with(log, from)) << k.name << "\n" << log;
        std::string line = log.substr(std::min(log.size(), log.find(from)));
        line = line.substr(0, line.find('\n'));
        EXPECT_NE(std::string::npos, line.find(" /playdock/Logon.jsp " + std::to_string(k.status) + " "))
            << k.name << "\n" << line;
        EXPECT_NE(std::string::npos, line.find(k.logged)) << k.name << "\n" << line;
    }
}

// A request whose request line and header lines, line ends included, pass 4 KiB is
// refused 431 and its connection closed, however far below the HTTP library's own
// bound it is; one of exactly 4 KiB is served.
TEST_F(ServiceTest, HeaderSectionsOver4KiBAreRefused) {
    const std::string body = logon_body("ann", "ann-secret");
    const std::string start = "POST /playdock/Logon.jsp HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nX-Pad: ";
    struct Case {
        const char *name;
        size_t size; // of the header section
        int status;
    };
    const Case cases[] = {
        {"4 KiB", 4096, 200}, {"a byte more", 4097, 431}, {"8 KB", 8000, 431}, {"30 KB", 30000, 431}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &k = cases[i];
        const std::string request = start + std::string(k.size - start.size() - 4, 'p') + "\r\n\r\n" + body;
        ASSERT_EQ(k.size, request.size() - body.size()) << k.name;
        RawExchange a = raw_exchange(server->port, "127.0.10." + std::to_string(i + 1), request, false, 20000);
        ASSERT_TRUE(a.connected) << k.name;
        EXPECT_TRUE(a.closed) << k.name;
        const Answers answers = split_answers(a.received);
        EXPECT_EQ(std::vector<int>{k.status}, answers.statuses) << k.name << "\n" << a.received.substr(0, 300);
        EXPECT_EQ("", answers.rest) << k.name;
        if (!answers.bodies.empty()) {
            Reply r = read_document(answers.bodies[0]);
            EXPECT_EQ(k.status == 200, r.accepted()) << k.name << ": " << r.problem << r.msg;
        }
    }
}

// Standard error on a pipe of one page whose reader lags, as a log collector's under
// load: records of kilobytes once escaped (a field named twice, 1,500 control bytes
// each) from four request threads at once each reach it whole, on a line of their own,
// and in one write that no other writer of the pipe can split.
TEST_F(ServiceTest, LongRecordsOfManyThreadsReachASlowPipeWhole) {
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    fcntl(ends[0], F_SETPIPE_SZ, 4096);
    std::string received;
    std::mutex receiving;
    std::condition_variable took;
    std::thread reader([&] {
        char buffer[1000];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;) {
            {
                std::lock_guard<std::mutex> lock(receiving);
                received.append(buffer, size_t(n));
            }
            took.notify_all();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    start({"--verbose", "--threads", "4"}, false, ends[1]);
    close(ends[1]);

    std::string key;
    for (int i = 0; i < 1500; ++i)
        key += char(1 + i % 31);
    const std::string body = key + "=1&" + key + "=2";
    const int clients = 4, each = 25;
    std::atomic<int> refused{0};
    std::vector<std::thread> posting;
    for (int t = 0; t < clients; ++t)
        posting.emplace_back([&] {
            RawClient c(server->port);
            for (int i = 0; i < each; ++i)
                refused += c.request("/playdock/getTourList.jsp", body).status == 400;
        });
    for (std::thread &t : posting)
        t.join();
    EXPECT_EQ(clients * each, refused);
    // The service waits a few seconds at its stop for a reader that lags, and no
    // more: the stop comes once the reader has taken every request's record, however
    // slowly a loaded machine lets it read.
    {
        std::unique_lock<std::mutex> lock(receiving);
        took.wait_for(lock, std::chrono::seconds(60), [&] {
            size_t records = 0;
            for (size_t at = received.find("field \""); at != std::string::npos; at = received.find("field \"", at + 1))
                ++records;
            return records >= size_t(clients * each);
        });
    }
    EXPECT_EQ(0, server->stop());
    reader.join();
    close(ends[0]);

    const std::string prefix = "vantas-service: ";
    size_t quoting = 0;
    std::istringstream lines(received);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(0u, line.rfind(prefix, 0)) << line.substr(0, 120);
        EXPECT_EQ(std::string::npos, line.find(prefix, 1)) << line.substr(0, 120);
        EXPECT_TRUE(plain_utf8(line)) << line.substr(0, 120);
        EXPECT_LE(line.size() + 1, size_t(PIPE_BUF));
        size_t quote = line.find("field \"");
        if (quote == std::string::npos)
            continue;
        ++quoting;
        // The field's escaped bytes run to the end of the record or to the mark of a cut.
        size_t at = quote + 7;
        while (line.compare(at, 2, "\\x") == 0 && at + 4 <= line.size())
            at += 4;
        const std::string tail = line.substr(at);
        EXPECT_TRUE(tail == "\" given twice)" || tail == "\\...") << tail.substr(0, 120);
    }
    EXPECT_EQ(size_t(clients * each), quoting) << received.size() << " bytes";
}

// Fills the pipe whose write end is `end` through a file of its own, which does not
// block: the service's keeps blocking writes. The file, to be closed by the caller;
// -1 when it cannot be opened.
int fill_pipe(int end) {
    const int filler = open(("/proc/self/fd/" + std::to_string(end)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0)
        return filler;
    const std::string block(PIPE_BUF, '.');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    while (write(filler, ".", 1) > 0) {
    }
    return filler;
}

// A thread that reads the pipe's read end `end` into `into` until its writers are gone.
std::thread read_pipe(int end, std::string *into) {
    return std::thread([end, into] {
        char buffer[4096];
        for (ssize_t n; (n = read(end, buffer, sizeof(buffer))) > 0;)
            into->append(buffer, size_t(n));
    });
}

// Whether a thread of process `pid` is inside a write to its standard error.
bool writing_to_standard_error(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return false;
    bool writing = false;
    while (dirent *task = readdir(dir)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream file(tasks + "/" + task->d_name + "/syscall");
        long number = -1;
        std::string first;
        if (file >> number >> first && number == SYS_write && strtoul(first.c_str(), nullptr, 16) == 2)
            writing = true;
    }
    closedir(dir);
    return writing;
}

// Standard error on a pipe that is full and not read, as behind a log collector that
// has stopped. The log's own thread waits for the reader; no request does. Each case
// makes a line, where before its thread waited to write it holding the lock of the
// connections' table (a connection refused over its address's cap) or of the table
// of refusals (a log-on refused from a new address): the connection it is about is
// still closed or answered at once. Then, while the log's thread still waits, a
// player who mistyped, from an address whose refusal was logged before, is refused
// again and another logs on and reads the tournaments. The line reaches the reader
// once it reads again, the service's stop waiting for it.
TEST_F(ServiceTest, AStalledLogReaderHoldsUpNoRequest) {
    struct Case {
        const char *name;
        std::function<void(unsigned short port, std::vector<std::unique_ptr<RawSocket>> *held)> stall;
        const char *answer; // what the connection that made the line is answered; null: closed unanswered
        const char *line;   // the line it made
    };
    const Case cases[] = {
        {"a connection refused",
         [](unsigned short port, std::vector<std::unique_ptr<RawSocket>> *held) {
             for (int i = 0; i < 3; ++i)
                 held->emplace_back(new RawSocket(port, "127.0.11.1"));
         },
         nullptr, "vantas-service: 127.0.11.1: connection refused, 2 open from this address\n"},
        {"a log-on refused",
         [](unsigned short port, std::vector<std::unique_ptr<RawSocket>> *held) {
             const std::string body = logon_body("", "whatever-1");
             held->emplace_back(new RawSocket(port, "127.0.11.1"));
             held->back()->send_text("POST /playdock/Logon.jsp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                     "application/x-www-form-urlencoded\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body);
         },
         "Wrong login or password", "vantas-service: 127.0.11.1: log-on refused, no valid login and password\n"},
    };
    for (const Case &k : cases) {
        int ends[2];
        ASSERT_EQ(0, pipe2(ends, O_CLOEXEC)) << k.name;
        fcntl(ends[0], F_SETPIPE_SZ, 4096);
        // The connections admitted stay open past the test: only a refused one closes.
        start({"--connections-per-address", "2", "--threads", "4", "--hash-workers", "2", "--request-deadline", "120"},
              false, ends[1]);
        {
            RawClient mistyped(server->port, "127.0.11.2");
            ASSERT_EQ("Wrong login or password", read_document(mistyped.logon("ann", "not-anns").body).msg) << k.name;
        }
        const int filler = fill_pipe(ends[1]);
        ASSERT_GE(filler, 0) << k.name;

        std::vector<std::unique_ptr<RawSocket>> held;
        k.stall(server->port, &held);
        bool stalled = false;
        // A guard only: the service writes at once.
        for (int wait = 0; wait < 3000 && !(stalled = writing_to_standard_error(server->pid())); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(stalled) << k.name;

        // Each waits at most the game's 30 s for its answer.
        const Clock::time_point until = Clock::now() + AnswerWait;
        bool let_go = false;
        while (!let_go && Clock::now() < until)
            for (auto &s : held)
                let_go = let_go || (k.answer ? s->answered_or_closed() : s->closed_within(10));
        EXPECT_TRUE(let_go) << k.name << ": the connection that made the line was held up";
        if (k.answer) {
            EXPECT_NE(std::string::npos, held.back()->received.find(k.answer))
                << k.name << "\n" << held.back()->received;
        }
        RawClient again(server->port, "127.0.11.2");
        EXPECT_EQ("Wrong login or password", read_document(again.logon("ann", "not-anns").body).msg) << k.name;
        RawClient player(server->port, "127.0.11.3");
        EXPECT_TRUE(read_document(player.logon("bob", "bob-secret").body).accepted()) << k.name;
        EXPECT_TRUE(read_document(player.list().body).accepted()) << k.name;
        EXPECT_TRUE(writing_to_standard_error(server->pid())) << k.name << ": the stall ended first";

        std::string received;
        std::thread reader = read_pipe(ends[0], &received);
        close(filler);
        close(ends[1]);
        EXPECT_EQ(0, server->stop()) << k.name;
        reader.join();
        close(ends[0]);
        EXPECT_NE(std::string::npos, received.find(k.line)) << k.name << "\n"
            << received.substr(std::min(received.size(), received.find_first_not_of('.')));
    }
}

// Standard error on a pipe of the usual 64 KiB that nobody reads, as behind a paused
// pager or a stuck log shipper. Log-ons refused from new addresses, each named by a
// trusted proxy and each making a line, come from more clients than the service has
// request threads, until their lines are more than the pipe and the log's queue
// hold. Every one is answered; players from new addresses are then served while the
// pipe stays full, and a request left half-sent is closed after its deadline. Once the
// pipe is read, one line says how many lines were dropped: every refusal is written or
// counted, and each line is whole.
TEST_F(ServiceTest, RefusalsIntoALogNobodyReadsHoldUpNoPlayerAndNoDeadline) {
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    const size_t pipe_bytes = size_t(fcntl(ends[0], F_GETPIPE_SZ));
    const unsigned threads = 4;
    start({"--trust-proxy", "--threads", std::to_string(threads), "--request-deadline", "2"}, false, ends[1]);
    close(ends[1]);

    // A player from an address of its own logs on and reads the tournaments: whether
    // it was served, and how long that took.
    int players = 0;
    auto play = [&](Clock::duration *took) {
        const std::string from = "127.0.13." + std::to_string(++players);
        RawClient c(server->port, from.c_str());
        const Clock::time_point began = Clock::now();
        const bool served =
            read_document(c.logon("ann", "ann-secret").body).accepted() && read_document(c.list().body).accepted();
        *took = Clock::now() - began;
        return served;
    };
    // A request that stops halfway from an address of its own: the time from its
    // connection to its close, at most `wait`; false when it was not closed by then.
    int halves = 0;
    auto half_sent = [&](Clock::duration wait, Clock::duration *took) {
        const std::string from = "127.0.14." + std::to_string(++halves);
        RawSocket s(server->port, from.c_str());
        const Clock::time_point began = Clock::now();
        s.send_text(RequestStart);
        const bool closed =
            s.ok() && s.closed_within(int(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        *took = Clock::now() - began;
        return closed;
    };
    const int rounds = 7;
    Clock::duration closed_before{};
    for (int i = 0; i < rounds; ++i) {
        Clock::duration took{};
        ASSERT_TRUE(play(&took)) << "before the flood";
    }
    ASSERT_TRUE(half_sent(AnswerWait, &closed_before)) << "before the flood";

    // The flood's refusals, one line each: as many as fill the pipe and a write's worth
    // that the log's thread holds, then the queue's and half as many again.
    const std::string refused = ": log-on refused, no valid login and password";
    std::vector<std::string> addresses;
    for (size_t bytes = 0, beyond = 0; beyond < service_log::QueueMax * 3 / 2;) {
        const size_t i = addresses.size();
        addresses.push_back("10.9." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
        bytes += std::string("vantas-service: " + addresses.back() + refused + "\n").size();
        beyond += bytes > pipe_bytes + PIPE_BUF;
    }
    std::atomic<size_t> next{0}, answered{0};
    std::vector<std::thread> flood;
    for (unsigned t = 0; t < 4 * threads; ++t)
        flood.emplace_back([&] {
            RawClient c(server->port);
            for (size_t i; (i = next++) < addresses.size();) {
                if (read_document(logon_from(c, "", "whatever-1", addresses[i]).body).msg != "Wrong login or password")
                    return; // unanswered: this client waited as long as the game does
                ++answered;
            }
        });
    for (std::thread &t : flood)
        t.join();
    EXPECT_EQ(addresses.size(), answered.load()) << "refusals answered";

    // The pipe is full and the queue too, and nobody reads it until the players are
    // done: a request thread or a sweep that waited on the log would serve no player and
    // close no request meanwhile, however long it was given. So the players are served,
    // and the half-sent request is closed (its close makes a line of its own), within
    // bounds far past what any load makes of them, and nothing is measured against time.
    Clock::duration closed_after{};
    std::thread half([&] {
        EXPECT_TRUE(half_sent(AnswerWait + 10 * closed_before, &closed_after)) << "after the flood";
    });
    for (int i = 0; i < rounds; ++i) {
        Clock::duration took{};
        const bool served = play(&took);
        EXPECT_TRUE(served) << "after the flood, player " << i;
        if (!served)
            break;
    }
    half.join();

    std::string received;
    std::thread reader = read_pipe(ends[0], &received);
    EXPECT_EQ(0, server->stop());
    reader.join();
    close(ends[0]);

    expect_whole_lines(received);
    std::vector<bool> written(addresses.size(), false);
    size_t refusals = 0, count_lines = 0, dropped = 0;
    std::istringstream lines(received);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(std::string::npos, line.find("vantas-service: ", 1)) << line;
        const size_t address = line.find("10.9.");
        if (address != std::string::npos && line.size() > refused.size() &&
            line.compare(line.size() - refused.size(), refused.size(), refused) == 0) {
            const auto it = std::find(addresses.begin(), addresses.end(),
                                      line.substr(address, line.size() - refused.size() - address));
            ASSERT_TRUE(it != addresses.end()) << line;
            EXPECT_FALSE(written[size_t(it - addresses.begin())]) << "twice: " << line;
            written[size_t(it - addresses.begin())] = true;
            ++refusals;
        }
        // One such line for each time the reader lagged: here once, unless the log's
        // own thread also fell behind while the pipe still had room.
        if (line.find(" dropped: the reader of the log lagged") != std::string::npos) {
            ++count_lines;
            dropped += strtoull(line.c_str() + 16, nullptr, 10);
        }
    }
    EXPECT_GT(refusals, 0u);
    ASSERT_GE(count_lines, 1u) << "no line says how many were dropped\n" << received.substr(0, 2000);
    EXPECT_GE(dropped, addresses.size() - refusals) << refusals << " of " << addresses.size() << " refusals written";
}

// A stop while the reader of standard error has stopped for good: the service ends
// all the same, once it has waited a few seconds for the reader to take its last lines.
TEST_F(ServiceTest, AStopEndsThoughTheLogReaderHasStopped) {
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    fcntl(ends[0], F_SETPIPE_SZ, 4096);
    start({}, false, ends[1]);
    const int filler = fill_pipe(ends[1]);
    ASSERT_GE(filler, 0);
    close(filler);
    close(ends[1]);
    // A line that waits for the reader.
    RawClient c(server->port, "127.0.15.1");
    EXPECT_EQ("Wrong login or password", read_document(c.logon("", "whatever-1").body).msg);

    const pid_t pid = server->pid();
    std::mutex lock;
    std::condition_variable ended;
    bool stopped = false;
    int status = -1;
    std::thread stopping([&] {
        const int s = server->stop();
        std::lock_guard<std::mutex> hold(lock);
        status = s;
        stopped = true;
        ended.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        // A guard only, as long as a client waits for an answer.
        if (!ended.wait_for(hold, AnswerWait, [&] { return stopped; })) {
            ADD_FAILURE() << "the service did not end";
            kill(pid, SIGKILL);
        }
    }
    stopping.join();
    EXPECT_EQ(0, status);
    close(ends[0]);
}

// Log-ons with logins of 4 KB from many addresses leave the service's memory as it was
// once its threads and tables have warmed up.
TEST_F(ServiceTest, LongLoginsTakeNoMemory) {
    // Under the address sanitizer freed blocks are held back for a while; here they
    // must be reused at once, as on the heap the service ships with.
    const char *sanitizer = getenv("ASAN_OPTIONS");
    const std::string kept = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    start({});
    if (sanitizer)
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");

    auto resident_kib = [&] {
        std::ifstream status("/proc/" + std::to_string(server->pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return atol(line.c_str() + 6);
        return 0L;
    };
    auto long_logons = [&](int first, int addresses) {
        for (int a = first; a < first + addresses; ++a) {
            std::string source = "127.0.1." + std::to_string(a + 1);
            RawClient c(server->port, source.c_str());
            for (int i = 0; i < 20; ++i)
                c.logon(std::to_string(a) + "-" + std::to_string(i) + std::string(4000, 'L'), "whatever-1");
        }
    };
    long_logons(0, 100);
    long before = resident_kib();
    ASSERT_GT(before, 0);
    long_logons(100, 120);
    long grown = resident_kib() - before;
    EXPECT_LT(grown, 4096) << "KiB";
}


// --- One player's connections --------------------------------------------------------

// A form post to `path`, with the session cookie when there is one.
std::string form_request(const char *path, const std::string &body, const std::string &cookie) {
    return std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
           "application/x-www-form-urlencoded\r\n" + (cookie.empty() ? "" : "Cookie: vsid=" + cookie + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends `request` on `s`, kept open, and reads its answer; a session cookie the answer
// sets goes to `cookie`. A reply with a problem when no whole answer came.
Reply exchange_on(RawSocket &s, const std::string &request, std::string *cookie) {
    s.received.clear();
    s.send_text(request);
    Reply r;
    r.problem = "no answer, the connection closed";
    if (!s.answered_or_closed() || !whole_answer(s.received))
        return r;
    const size_t head = s.received.find("\r\n\r\n");
    const std::string lines = s.received.substr(0, head);
    const size_t set = lines.find("\r\nSet-Cookie: vsid=");
    if (set != std::string::npos) {
        const size_t token = set + 19;
        *cookie = lines.substr(token, lines.find(';', token) - token);
    }
    return read_document(s.received.substr(head + 4, content_length(lines)));
}

// Players' connections, kept alive and idle at the front of the service's line,
// then strangers from fresh addresses until the service holds its most, and then a
// new player: it logs on, and every player is still served on the connections it
// held first, 32 a player (`Kept`). One player's session on more connections than
// the service holds makes room past 32 of them as a stranger's would, however its
// connections are tied to the player: one cookie on each, a log-on of its own on
// each (a session each, four of them live), or log-ons each within the session of
// the last, as the game logs on. Players within their bound that hold more than the
// service looks at first (64 were once) are passed over to make room. Nor do players
// together keep every connection: past what the service keeps in all (all but one
// address's worth), a further player's make room as a stranger's do. Where it keeps
// more in all than 32, a player's past 32 still make room, and keep no other
// player's from being kept.
TEST_F(ServiceTest, APlayersSessionsNeverHoldEveryConnection) {
    const size_t Kept = 32, PerAddress = 32;
    // The request that ties a connection to a player, with the player's latest cookie.
    using Tie = std::function<std::string(const std::string &login, const std::string &cookie)>;
    const Tie with_one_cookie = [](const std::string &login, const std::string &cookie) {
        return cookie.empty() ? logon_request(login, login + "-secret")
                              : form_request("/playdock/getTourList.jsp", list_body(-1), cookie);
    };
    struct Case {
        const char *name;
        unsigned total;       // --connections
        size_t players;       // of "ann", "cy", "di", "eve"
        size_t each;          // connections of each player
        size_t strangers;     // connections that ask nothing of a player
        Tie tie;
    };
    const Case cases[] = {
        {"one player on 96 of 64 connections by one cookie", 64, 1, 96, 32, with_one_cookie},
        {"one player on 96 of 64 connections by a log-on on each", 64, 1, 96, 32,
         [](const std::string &login, const std::string &) { return logon_request(login, login + "-secret"); }},
        {"one player on 96 of 64 connections by log-ons within the session", 64, 1, 96, 32,
         [](const std::string &login, const std::string &cookie) {
             return form_request("/playdock/Logon.jsp", logon_body(login, login + "-secret"), cookie);
         }},
        {"three players on 66 of 100 connections, then strangers on the rest", 100, 3, 22, 34, with_one_cookie},
        {"four players on all 128 connections, 32 each", 128, 4, 32, 32, with_one_cookie},
        {"two players on 96 of 128 connections each", 128, 2, 96, 32, with_one_cookie},
    };
    const char *const logins[] = {"ann", "cy", "di", "eve"};
    // Log-ons on hundreds of connections: checks that take little.
    const std::vector<std::string> cost = {"--hash-ops", "1", "--hash-mem-mib", "1"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No connection goes by its deadline while the test runs.
        start({"--connections", std::to_string(c.total), "--request-deadline", "600"}, false, -1, &cost);
        ASSERT_EQ(0, server->admin({"import-players"},
                                   "cy\tCy\tcy-secret\ndi\tDi\tdi-secret\neve\tEve\teve-secret\n"));
        const size_t kept_in_all = c.total - std::min<size_t>(PerAddress, c.total / 2);
        struct Held {
            std::unique_ptr<RawSocket> socket;
            size_t player;
            Clock::time_point tied;
        };
        std::vector<Held> held;
        std::string cookies[4];
        auto tie = [&](Held &h) {
            Reply r = exchange_on(*h.socket, c.tie(logins[h.player], cookies[h.player]), &cookies[h.player]);
            h.tied = Clock::now();
            return r.accepted() ? std::string() : r.problem + r.msg;
        };
        // Whether the service keeps the player's connection `k` to the end.
        auto kept_to_the_end = [&](size_t k) {
            return k % c.each < Kept && k / c.each * std::min(Kept, c.each) + k % c.each < kept_in_all;
        };
        // Each of those is used again once it has idled 5 s: the HTTP library closes a
        // connection that idles 30 s, which a busy machine comes near while the others
        // are made.
        auto keep_up = [&] {
            for (size_t k = 0; k < held.size(); ++k)
                if (kept_to_the_end(k) && Clock::now() - held[k].tied > std::chrono::seconds(5)) {
                    EXPECT_EQ("", tie(held[k])) << logins[held[k].player] << "'s connection " << k % c.each;
                }
        };
        size_t unserved = 0;
        for (size_t p = 0; p < c.players; ++p) {
            const size_t first = held.size(), kept = std::min(Kept, c.each);
            for (size_t i = 0; i < c.each; ++i) {
                keep_up();
                const std::string source = "127.0.0." + std::to_string(2 + held.size() / PerAddress);
                held.push_back(
                    {std::unique_ptr<RawSocket>(new RawSocket(server->port, source.c_str())), p, Clock::now()});
                ASSERT_TRUE(held.back().socket->ok()) << i;
                const std::string problem = tie(held.back());
                ASSERT_TRUE(i >= kept || problem.empty()) << logins[p] << "'s connection " << i << ": " << problem;
                unserved += !problem.empty();
                // A connection's request has ended once the next on it is answered: the
                // first ones are the player's before any other is.
                for (size_t k = first; i + 1 == kept && k < first + kept; ++k) {
                    ASSERT_EQ("", tie(held[k])) << logins[p] << "'s connection " << k - first;
                }
                // Those kept are served on meanwhile, each in turn (and so never idle
                // long enough for the HTTP library's own time-out).
                if (i >= kept) {
                    EXPECT_EQ("", tie(held[first + (i - kept) % kept])) << logins[p] << "'s connection "
                                                                         << (i - kept) % kept << " at " << i;
                }
            }
        }
        EXPECT_EQ(0u, unserved) << "of the players' connections";

        size_t strangers_unserved = 0;
        std::vector<std::unique_ptr<RawSocket>> others;
        for (size_t i = 0; i < c.strangers; ++i) {
            keep_up();
            const std::string source = "127.0.1." + std::to_string(1 + i / PerAddress);
            others.emplace_back(new RawSocket(server->port, source.c_str()));
            ASSERT_TRUE(others.back()->ok()) << i;
            std::string none;
            strangers_unserved +=
                !exchange_on(*others.back(), form_request("/playdock/getTourList.jsp", list_body(-1), ""), &none)
                     .refused();
        }
        EXPECT_EQ(0u, strangers_unserved) << "of " << c.strangers << " strangers";

        // A new player from an address of its own.
        keep_up();
        GameClient bob(server->port);
        Reply logon = bob.logon("bob", "bob-secret");
        EXPECT_TRUE(logon.accepted()) << logon.problem << logon.msg;
        EXPECT_ACCEPTED(bob.list(3));

        // The connections each player held first were never closed to make room, as far
        // as the service keeps them in all.
        for (size_t k = 0; k < held.size(); ++k)
            if (kept_to_the_end(k)) {
                EXPECT_EQ("", tie(held[k])) << logins[held[k].player] << "'s connection " << k % c.each;
            }
        EXPECT_EQ(0, server->stop());
        EXPECT_GE(lines_with(server->log(), ": connection closed to make room"), 1u) << server->log();
    }
}

} // namespace
