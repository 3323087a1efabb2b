// Connection caps, request deadlines and making room.
#include "Connections.h"

#include "RateLimit.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstddef>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An admitted connection the library has not opened after this long never will be.
const double AdmittedForgetSeconds = 2.0;
// How long a connection whose client has gone may wait for a request still: the
// library reads the bytes it holds at once, so one sweep later (sweeps come every
// 0.2 s) is enough, and a gone client's connection is closed within 0.4 s or so.
const double ClientGoneSeconds = 0.1;
// Clients seen gone at one look; more are left for the next look of the same sweep.
const int ClientGoneLook = 256;

// An acknowledgement that splits the readings of the bytes written has them taken
// again, up to this many times: each try needs another one to land in between.
const int WrittenTries = 16;

class KernelReadings : public Connections::SendReadings {
public:
    explicit KernelReadings(int fd) : _fd(fd) {}
    bool acked(unsigned long long *bytes) override {
        tcp_info info = {};
        socklen_t size = sizeof(info);
        if (getsockopt(_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
            return false;
        *bytes = info.tcpi_bytes_acked;
        return true;
    }
    bool queued(unsigned long long *bytes) override {
        int queued = 0;
        if (ioctl(_fd, SIOCOUTQ, &queued) != 0 || queued < 0)
            return false;
        *bytes = unsigned(queued);
        return true;
    }

private:
    int _fd;
};

} // namespace

Connections::Connections(const Settings &settings, service_log::LineLimit &log)
    : _settings(settings), _client_gone_watch(epoll_create1(EPOLL_CLOEXEC)), _log(log) {}

Connections::~Connections() {
    if (_client_gone_watch >= 0)
        close(_client_gone_watch);
}

bool Connections::bytes_written(SendReadings &readings, unsigned long long *bytes) {
    // An acknowledgement between the two readings moves its bytes from queued to
    // acknowledged: their sum comes out short by them, or long, by the order taken.
    // Acknowledged bytes only grow, so the same count on both sides of the queued
    // ones means none landed in between.
    unsigned long long before = 0, queued = 0, after = 0;
    if (!readings.acked(&before))
        return false;
    for (int tries = 0; tries < WrittenTries; ++tries, before = after) {
        if (!readings.queued(&queued) || !readings.acked(&after))
            return false;
        if (after == before) {
            *bytes = after + queued;
            return true;
        }
    }
    return false;
}

bool Connections::bytes_written(int fd, unsigned long long *bytes) {
    if (fd < 0)
        return false;
    KernelReadings readings(fd);
    return bytes_written(readings, bytes);
}

bool Connections::is_loopback(const std::string &address) {
    return address.compare(0, 4, "127.") == 0 || address == "::1";
}

std::string Connections::address_text(const sockaddr *sa) {
    char text[INET6_ADDRSTRLEN] = "";
    if (sa && sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(sa)->sin_addr, text, sizeof(text));
    else if (sa && sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(sa)->sin6_addr, text, sizeof(text));
    return text;
}

size_t Connections::longest_bucket() {
    std::lock_guard<std::mutex> lock(_lock);
    return std::max(::longest_bucket(_per_address), ::longest_bucket(_admitted_per_address));
}

bool Connections::_counted(const std::string &address) const {
    return !(_settings.exempt_loopback && is_loopback(address));
}

Connections::Entry *Connections::_entry(MHD_Connection *c) {
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Entry *>(info->socket_context) : nullptr;
}

void Connections::_enter_line(Entry *e, double now) {
    e->waiting = true;
    e->since = now;
    e->in_line = _line_of(e).insert(_line_of(e).end(), e);
}

void Connections::_leave_line(Entry *e) {
    if (e->waiting && !e->closing)
        _line_of(e).erase(e->in_line);
    e->waiting = false;
}

void Connections::_keep_for(Entry *e, int64_t player) {
    if (e->player == player)
        return;
    if (e->player) {
        auto it = _kept_per_player.find(e->player);
        if (it != _kept_per_player.end() && --it->second == 0)
            _kept_per_player.erase(it);
        e->player = 0;
        --_kept;
    }
    if (!player || _settings.kept_per_player == 0 || _kept >= kept_in_all(_settings))
        return;
    unsigned &kept = _kept_per_player[player];
    if (kept < _settings.kept_per_player) {
        ++kept;
        e->player = player;
        ++_kept;
    }
}

unsigned Connections::kept_in_all(const Settings &s) {
    return s.total - std::min(s.per_address, s.total / 2);
}

void Connections::_close(Entry *e, const char *why, Notes *notes) {
    _leave_line(e);
    _keep_for(e, 0);
    e->closing = true;
    ++_closing;
    // The library sees the end of the stream and closes the connection itself;
    // the descriptor stays its own until then.
    shutdown(e->fd, SHUT_RDWR);
    notes->emplace_back(e->key, why);
}

void Connections::_write(const Notes &notes, double now) {
    for (const auto &n : notes)
        _log.note(n.first, n.second, now);
}

unsigned Connections::_held(const std::string &address) const {
    auto open = _per_address.find(address);
    auto admitted = _admitted_per_address.find(address);
    return (open == _per_address.end() ? 0 : open->second) +
           (admitted == _admitted_per_address.end() ? 0 : admitted->second);
}

bool Connections::admit(const sockaddr *sa, double now) {
    const std::string peer = address_text(sa), address = rate_limit::address_key(peer);
    Notes notes;
    const bool admitted = _admit(peer, address, now, &notes);
    _write(notes, now);
    return admitted;
}

bool Connections::_admit(const std::string &peer, const std::string &address, double now, Notes *notes) {
    std::lock_guard<std::mutex> lock(_lock);
    bool counted = _counted(peer);
    if (counted && _held(address) >= _settings.per_address) {
        notes->emplace_back(address,
                            "connection refused, " + std::to_string(_settings.per_address) + " open from this address");
        return false;
    }
    // Those being closed are as good as gone.
    if (_total + _admitted.size() - _closing >= _settings.total) {
        if (_line.empty()) {
            notes->emplace_back(address, "connection refused, the service holds its most connections");
            return false;
        }
        _close(_line.front(), "connection closed to make room, its request still unread", notes);
    }
    _admitted.emplace_back(now, counted ? address : std::string());
    if (counted)
        ++_admitted_per_address[address];
    return true;
}

void Connections::opened(MHD_Connection *c, void **context, double now) {
    Entry *e = new Entry;
    const MHD_ConnectionInfo *fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo *peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    e->fd = fd ? fd->connect_fd : -1;
    e->address = address_text(peer ? peer->client_addr : nullptr);
    e->key = rate_limit::address_key(e->address);
    e->counted = _counted(e->address);
    e->since = now;
    *context = e;
    std::lock_guard<std::mutex> lock(_lock);
    ++_total;
    const bool counted = e->counted;
    if (counted)
        ++_per_address[e->key];
    // No longer only admitted.
    const std::string &key = counted ? e->key : std::string();
    for (auto it = _admitted.begin(); it != _admitted.end(); ++it)
        if (it->second == key) {
            _admitted.erase(it);
            if (counted) {
                auto a = _admitted_per_address.find(key);
                if (a != _admitted_per_address.end() && --a->second == 0)
                    _admitted_per_address.erase(a);
            }
            break;
        }
    _enter_line(e, now);
    // Told once, when the client shuts its side (or at once when it already has).
    if (_client_gone_watch >= 0 && e->fd >= 0) {
        epoll_event watch = {};
        watch.events = EPOLLRDHUP | EPOLLET;
        watch.data.ptr = e;
        epoll_ctl(_client_gone_watch, EPOLL_CTL_ADD, e->fd, &watch);
    }
}

void Connections::closed(void **context, std::string *library_answered) {
    if (library_answered)
        library_answered->clear();
    Entry *e = static_cast<Entry *>(*context);
    if (!e)
        return;
    *context = nullptr;
    // Any answer is a status line and more: more than the FIN.
    unsigned long long written = 0;
    if (library_answered && _settings.note_written && !e->closing && e->written_told &&
        bytes_written(e->fd, &written) && written > e->written + 1)
        *library_answered = e->address;
    {
        std::lock_guard<std::mutex> lock(_lock);
        // Before the library closes the descriptor, which another connection may take.
        if (_client_gone_watch >= 0 && e->fd >= 0)
            epoll_ctl(_client_gone_watch, EPOLL_CTL_DEL, e->fd, nullptr);
        _leave_line(e);
        _keep_for(e, 0);
        --_total;
        if (e->closing)
            --_closing;
        if (e->counted) {
            auto it = _per_address.find(e->key);
            if (it != _per_address.end() && --it->second == 0)
                _per_address.erase(it);
        }
    }
    delete e;
}

void Connections::request_read(MHD_Connection *c) {
    Entry *e = _entry(c);
    if (!e)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    _leave_line(e);
}

void Connections::answered(MHD_Connection *c, double now) {
    Entry *e = _entry(c);
    if (!e)
        return;
    if (_settings.note_written)
        e->written_told = bytes_written(e->fd, &e->written);
    std::lock_guard<std::mutex> lock(_lock);
    if (e->closing)
        return;
    // Out of its line while it changes lines: the one its latest request chose.
    _leave_line(e);
    _keep_for(e, e->proven);
    e->proven = 0;
    _enter_line(e, now);
}

void Connections::trust(MHD_Connection *c, int64_t player_id) {
    Entry *e = _entry(c);
    if (!e)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    e->proven = player_id;
}

void Connections::sweep(double now) {
    Notes notes;
    _sweep(now, &notes);
    _write(notes, now);
}

void Connections::_sweep(double now, Notes *notes) {
    std::lock_guard<std::mutex> lock(_lock);
    while (!_admitted.empty() && now - _admitted.front().first > AdmittedForgetSeconds) {
        auto a = _admitted_per_address.find(_admitted.front().second);
        if (a != _admitted_per_address.end() && --a->second == 0)
            _admitted_per_address.erase(a);
        _admitted.pop_front();
    }
    for (std::list<Entry *> *line : {&_line, &_kept_line})
        while (!line->empty() && now - line->front()->since > _settings.request_deadline)
            _close(line->front(), "connection closed, its request not read whole in time", notes);

    epoll_event gone[ClientGoneLook];
    for (int n = ClientGoneLook; n == ClientGoneLook;) {
        n = _client_gone_watch >= 0 ? epoll_wait(_client_gone_watch, gone, ClientGoneLook, 0) : 0;
        for (int i = 0; i < n; ++i)
            static_cast<Entry *>(gone[i].data.ptr)->client_gone = now;
    }
    for (std::list<Entry *> *line : {&_line, &_kept_line})
        for (auto it = line->begin(); it != line->end();) {
            Entry *e = *it++;
            // No request can come any more once the library has read every byte sent.
            int unread = 0;
            if (e->client_gone >= 0.0 && now - std::max(e->client_gone, e->since) >= ClientGoneSeconds &&
                ioctl(e->fd, FIONREAD, &unread) == 0 && unread == 0)
                _close(e, "connection closed, its client has gone", notes);
        }
}
