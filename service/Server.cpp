// Requests: routing, limits, the three answers, cookies and the log-on workers.
#include "Server.h"

#include "Answer.h"
#include "Log.h"
#include "Processors.h"
#include "Text.h"

#include <microhttpd.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace service_text;

namespace {

const char *const LogonPath = "/playdock/Logon.jsp";
const char *const PostPath = "/playdock/postTourGame.jsp";
const char *const ListPath = "/playdock/getTourList.jsp";
const char *const CookieName = "vsid";
const char *const FormType = "application/x-www-form-urlencoded";
// Bytes of an oversized body in chunks read past the limit before the connection is closed.
const size_t DropMax = 64 * 1024;

// What the player reads when the service says no.
const char *const TextWrongLogon = "Wrong login or password";
const char *const TextAddressLimit = "Too many failed log-ons from your address, please wait a minute";
const char *const TextLoginWait = "Too many failed log-ons for this login, please wait %d %s";
const char *const TextNotLoggedOn = "Not logged on, please log on again";
const char *const TextUnknownProduct = "This game is not served here";
const char *const TextNoTournament = "No such tournament";
const char *const TextNotStarted = "The tournament has not started yet";
const char *const TextOver = "The tournament is over";
const char *const TextIncomplete = "Incomplete result";
const char *const TextScoreRange = "Score out of range";
const char *const TextScoreLog = "Score log not accepted";
const char *const TextBusy = "The service is busy, please try again later";
const char *const TextFault = "The service cannot answer now, please try again later";
const char *const TextTooLarge = "Request too large";
const char *const TextMalformed = "Malformed request";
const char *const TextNotForm = "Only form posts are accepted";
const char *const TextUnknownCoding = "Transfer coding not supported";
const char *const TextUnknownRequest = "Unknown request";

using service_log::steady_seconds;

int64_t wall_seconds() { return int64_t(time(nullptr)); }

std::string lower_ascii(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Sessions are swept of their expired ones this often.
const double SessionSweepSeconds = 60.0;
// An address whose log-on failed waits behind the others this long.
const double StrainedSeconds = 60.0;

// Wipes a text holding a password when it goes out of scope.
struct Wiped {
    explicit Wiped(std::string *text) : text(text) {}
    ~Wiped() { sodium_memzero(&(*text)[0], text->size()); }
    std::string *text;
};

bool valid_address(const std::string &text) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

Connections::Settings connection_settings(const ServiceSettings &settings) {
    Connections::Settings out = settings.connections;
    out.note_written = settings.verbose;
    return out;
}

// What the HTTP library says when it answers a request itself (libmicrohttpd 0.9.75).
const char *const LibraryAnswerMessage = "Error processing request (HTTP response code is %u";
// ...and just before, when it is for a Content-Length that is no plain number, or too large.
const char *const LengthMalformedMessage = "Failed to parse `Content-Length' header";
const char *const LengthTooLargeMessage = "Too large value of 'Content-Length' header";
// Its answers on this thread, oldest first, for the log: its message names no
// connection. One to a request it read is taken back when the request ends; one to
// a request line it refused goes to the next connection that closes after the
// library wrote to it without a request of ours. Those of connections that went
// before the answer was written are forgotten.
struct LibraryAnswer {
    double at;
    unsigned status;
};
thread_local std::vector<LibraryAnswer> library_answers;
const double LibraryAnswerSeconds = 5.0;
const size_t LibraryAnswersMax = 256;

void note_library_answer(unsigned status, double now) {
    if (library_answers.size() >= LibraryAnswersMax)
        library_answers.erase(library_answers.begin());
    library_answers.push_back({now, status});
}

// The oldest answer of `status` (0: of any), forgotten; 0 when there is none.
unsigned take_library_answer(unsigned status, double now) {
    auto fresh = std::find_if(library_answers.begin(), library_answers.end(),
                              [now](const LibraryAnswer &a) { return now - a.at <= LibraryAnswerSeconds; });
    library_answers.erase(library_answers.begin(), fresh);
    for (auto it = library_answers.begin(); it != library_answers.end(); ++it)
        if (!status || it->status == status) {
            unsigned found = it->status;
            library_answers.erase(it);
            return found;
        }
    return 0;
}

const char *ended_why(MHD_RequestTerminationCode why) {
    switch (why) {
    case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED:
        return "the connection timed out";
    case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN:
        return "the service stopped";
    case MHD_REQUEST_TERMINATED_READ_ERROR:
    case MHD_REQUEST_TERMINATED_CLIENT_ABORT:
        return "the connection ended";
    default:
        return "the connection was closed";
    }
}

} // namespace

// Made when the HTTP library has read a request line, ended when the request does,
// whoever answers it.
struct Service::Exchange {
    enum Kind { Logon, Post, List };
    Kind kind = Logon;
    MHD_Connection *connection = nullptr;
    std::string path;   // as the request line gave it
    std::string method;
    bool headers_read = false; // the handler has seen it
    std::string address;
    std::string from; // a log-on's address as the limits count it
    std::string body;
    std::vector<Field> fields;
    bool too_large = false;
    size_t dropped = 0;
    bool answered = false; // a response went out before the body was read
    bool queued = false;   // an answer of ours is on its way (if not, the library's or none)
    bool suspended = false;
    // The answer, made by the request's thread or by a log-on worker.
    unsigned status = MHD_HTTP_OK;
    std::string document;
    std::string cookie;
    std::string note; // why it was refused, for the log
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
};

namespace {

// Requests whose request line the library has read and whose header lines the
// service has not seen yet, each with the thread that reads it (the one that
// accepted its connection).
class Unseen {
public:
    void add(Service::Exchange *x) {
        std::lock_guard<std::mutex> lock(_lock);
        _items[x] = std::this_thread::get_id();
    }
    void remove(Service::Exchange *x) {
        std::lock_guard<std::mutex> lock(_lock);
        _items.erase(x);
    }
    // The one whose header section this thread's library has read and not answered
    // yet: the one it reads now (it goes on to the service's handler without a break).
    // Null when there is none, or more than one.
    Service::Exchange *being_read() {
        std::lock_guard<std::mutex> lock(_lock);
        Service::Exchange *found = nullptr;
        for (const auto &item : _items) {
            MHD_Connection *c = item.first->connection;
            if (item.second != std::this_thread::get_id() || !c ||
                !MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE) ||
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_HTTP_STATUS))
                continue;
            if (found)
                return nullptr;
            found = item.first;
        }
        return found;
    }

private:
    std::mutex _lock;
    std::unordered_map<Service::Exchange *, std::thread::id> _items;
};
Unseen unseen;

// The status the library answered itself on this thread, the service having answered first.
thread_local unsigned answered_instead = 0;

// The headers every answer of the service carries.
const struct {
    const char *name, *value;
} AnswerHeaders[] = {{MHD_HTTP_HEADER_CONTENT_TYPE, "text/xml; charset=utf-8"},
                     {MHD_HTTP_HEADER_CACHE_CONTROL, "no-store"},
                     {"X-Content-Type-Options", "nosniff"}};

// An answer as the library would write it, for a connection that closes after it.
std::string answer_bytes(unsigned status, const std::string &document) {
    char date[64];
    time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + MHD_get_reason_phrase_for(status) +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(document.size()) + "\r\n";
    for (const auto &h : AnswerHeaders)
        bytes += std::string(h.name) + ": " + h.value + "\r\n";
    return bytes + "Date: " + date + "\r\n\r\n" + document;
}

MHD_Result queue(MHD_Connection *c, unsigned status, const std::string &document, const std::string &cookie,
                 bool allow_header, bool close = false) {
    MHD_Response *r = MHD_create_response_from_buffer(document.size(), const_cast<char *>(document.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    for (const auto &h : AnswerHeaders)
        MHD_add_response_header(r, h.name, h.value);
    if (!cookie.empty())
        MHD_add_response_header(r, MHD_HTTP_HEADER_SET_COOKIE, cookie.c_str());
    if (allow_header)
        MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "POST");
    if (status == MHD_HTTP_SERVICE_UNAVAILABLE)
        MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, "30");
    if (close)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result result = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return result;
}

// What the header lines say of a request's framing. The library checks less than
// HTTP/1.1 asks: it reads a body by the first Content-Length and a chunked one with
// a length beside it, takes a name with a blank before its colon for another name,
// serves a request without Host, and reads the body of a transfer coding it does
// not know until the client closes. It reads a body as chunked only when the value
// of the first Transfer-Encoding line, less the blanks after the colon, is
// "chunked" in any case: not "chunked," nor "chunked " nor a list that HTTP reads
// as one chunked.
struct Framing {
    unsigned hosts = 0;
    const char *length = nullptr;
    bool lengths_differ = false;
    bool has_codings = false;           // a Transfer-Encoding line came
    const char *first_coding = nullptr; // the value of the first, as the library keeps it
    std::vector<std::string> codings;   // of all such lines, in order, in lower case
    const char *bad_name = nullptr;     // the first name that is no token
};

bool is_token(const char *text) {
    static const char Others[] = "!#$%&'*+-.^_`|~";
    if (!*text)
        return false;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && !strchr(Others, c))
            return false;
    }
    return true;
}

// The elements of a comma-separated header value, blanks around them dropped; empty ones are none.
void split_list(const char *value, std::vector<std::string> *out) {
    for (const char *at = value;;) {
        const char *end = strchr(at, ',');
        if (!end)
            end = at + strlen(at);
        const char *first = at, *last = end;
        while (first < last && (*first == ' ' || *first == '\t'))
            ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\t'))
            --last;
        if (first < last)
            out->push_back(lower_ascii(std::string(first, last)));
        if (!*end)
            return;
        at = end + 1;
    }
}

MHD_Result count_framing(void *framing, MHD_ValueKind kind, const char *key, const char *value) {
    (void)kind;
    Framing *f = static_cast<Framing *>(framing);
    if (!value)
        value = "";
    if (!f->bad_name && !is_token(key))
        f->bad_name = key;
    if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0) {
        ++f->hosts;
    } else if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
        if (!f->has_codings)
            f->first_coding = value;
        f->has_codings = true;
        split_list(value, &f->codings);
    } else if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
        if (!f->length)
            f->length = value;
        else if (strcmp(f->length, value) != 0)
            f->lengths_differ = true;
    }
    return MHD_YES;
}

// Where a header's name and value lie in the header section.
struct Span {
    uintptr_t start, end;
    bool name;
};

MHD_Result collect_spans(void *spans, MHD_ValueKind kind, const char *key, size_t key_size, const char *value,
                         size_t value_size) {
    (void)kind;
    std::vector<Span> *out = static_cast<std::vector<Span> *>(spans);
    out->push_back({uintptr_t(key), uintptr_t(key) + key_size, true});
    if (value)
        out->push_back({uintptr_t(value), uintptr_t(value) + value_size, false});
    return MHD_YES;
}

// Whether a header line holds a NUL or CR byte or goes on over a folded line. The
// library reads the header section in place: it puts NULs where each colon and line
// end were and ends a value at its first NUL, so whatever followed a NUL, and the
// continuation of a folded line, is left between a value and the next name, where
// only those NULs belong (and between a name and its value, the blanks after the
// colon). Names and values the library keeps elsewhere are not compared.
bool stray_bytes(MHD_Connection *c, const char *section, size_t size) {
    std::vector<Span> spans;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, &collect_spans, &spans);
    const uintptr_t begin = uintptr_t(section), end = begin + size;
    for (const Span &s : spans)
        if (!s.name && s.start >= begin && s.end <= end && memchr(section + (s.start - begin), '\r', s.end - s.start))
            return true;
    spans.erase(std::remove_if(spans.begin(), spans.end(),
                               [&](const Span &s) { return s.start < begin || s.end > end || s.start > s.end; }),
                spans.end());
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    for (size_t i = 0; i < spans.size(); ++i) {
        const uintptr_t from = spans[i].end, to = i + 1 < spans.size() ? spans[i + 1].start : end;
        if (to < from)
            return false; // not laid out as expected: no judgement
        const bool after_colon = spans[i].name && i + 1 < spans.size() && !spans[i + 1].name;
        for (uintptr_t at = from; at < to; ++at) {
            const char b = section[at - begin];
            if (b != 0 && !(after_colon && (b == ' ' || b == '\t')))
                return true;
        }
    }
    return false;
}

// The status that refuses a request for its header section, 0 when it may be read on;
// `why` is for the log. Its connection closes after such a refusal: where the body
// ends, and the next request begins, is in doubt.
unsigned framing_refusal(MHD_Connection *c, const char *method, const char *version, size_t headers_max,
                         Framing *f, std::string *why) {
    // The library reads up to about 32 KiB of headers; the game sends a few hundred bytes.
    const MHD_ConnectionInfo *size = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (size && size->header_size > headers_max) {
        *why = "request line and headers of " + std::to_string(size->header_size) + " bytes, more than " +
               std::to_string(headers_max);
        return MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
    }
    MHD_get_connection_values(c, MHD_HEADER_KIND, &count_framing, f);
    if (f->bad_name) {
        *why = std::string("a header name that is no token (\"") + std::string(f->bad_name).substr(0, 40) + "\")";
        return MHD_HTTP_BAD_REQUEST;
    }
    if (size && stray_bytes(c, method, size->header_size)) {
        *why = "a malformed header line (a NUL or CR byte, a fold, no name)";
        return MHD_HTTP_BAD_REQUEST;
    }
    if (f->has_codings) {
        for (const std::string &coding : f->codings)
            if (coding != "chunked") {
                *why = "transfer coding \"" + coding.substr(0, 40) + "\" not implemented";
                return MHD_HTTP_NOT_IMPLEMENTED;
            }
        if (f->codings.size() != 1) {
            *why = f->codings.empty() ? "Transfer-Encoding without a coding" : "chunked given more than once";
            return MHD_HTTP_BAD_REQUEST;
        }
        if (strcmp(version, MHD_HTTP_VERSION_1_0) == 0) {
            *why = "Transfer-Encoding in an HTTP/1.0 request";
            return MHD_HTTP_BAD_REQUEST;
        }
        if (f->length) {
            *why = "both Transfer-Encoding and Content-Length";
            return MHD_HTTP_BAD_REQUEST;
        }
        // The library would read the body up to the deadline and answer nothing.
        if (strcasecmp(f->first_coding, "chunked") != 0) {
            *why = "chunked not alone on the first Transfer-Encoding line (\"" +
                   std::string(f->first_coding).substr(0, 40) + "\")";
            return MHD_HTTP_BAD_REQUEST;
        }
    }
    if (f->lengths_differ) {
        *why = "Content-Length given twice, with different values";
        return MHD_HTTP_BAD_REQUEST;
    }
    return 0;
}

MHD_Result on_accept(void *self, const sockaddr *address, socklen_t length) {
    (void)length;
    return static_cast<Service *>(self)->admit(address) ? MHD_YES : MHD_NO;
}

void on_connection(void *self, MHD_Connection *c, void **context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        static_cast<Service *>(self)->connection_opened(c, context);
    else
        static_cast<Service *>(self)->connection_closed(context);
}

// A request line read: the library tells the request's end from here on, whoever answers it.
void *on_request_line(void *self, const char *uri, MHD_Connection *c) {
    (void)self;
    Service::Exchange *x = new Service::Exchange;
    x->path = uri ? uri : "";
    x->connection = c;
    unseen.add(x);
    return x;
}

MHD_Result on_request(void *self, MHD_Connection *c, const char *url, const char *method, const char *version,
                      const char *upload, size_t *upload_size, void **context) {
    return MHD_Result(static_cast<Service *>(self)->handle_request(
        c, url, method, version, upload, upload_size, reinterpret_cast<Service::Exchange **>(context)));
}

void on_completed(void *self, MHD_Connection *c, void **context, MHD_RequestTerminationCode why) {
    Service::Exchange *x = static_cast<Service::Exchange *>(*context);
    *context = nullptr;
    unseen.remove(x);
    static_cast<Service *>(self)->request_done(c, x, why);
    delete x;
}

void log_mhd(void *self, const char *format, va_list args) {
    static_cast<Service *>(self)->library_message(format, args);
}

} // namespace

Service::Service(const ServiceSettings &settings)
    : _settings(settings), _passwords(settings.hash_ops, settings.hash_mem_mib), _sessions(settings.sessions),
      _connections(connection_settings(settings), _refusals),
      _address_failures(settings.address_failure_burst, settings.address_failures_per_minute),
      _strained(StrainedSeconds, settings.login_delays.free), _login_delays(settings.login_delays), _daemon(nullptr),
      _port(0), _stopping(false) {
    randombytes_buf(_proof_key, sizeof(_proof_key));
}

Service::~Service() { stop(); }

bool Service::start(std::string *error) {
    if (!_store.open(_settings.db_path, error))
        return false;

    sockaddr_storage where;
    memset(&where, 0, sizeof(where));
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    sockaddr_in *v4 = reinterpret_cast<sockaddr_in *>(&where);
    sockaddr_in6 *v6 = reinterpret_cast<sockaddr_in6 *>(&where);
    if (inet_pton(AF_INET, _settings.listen.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(_settings.port));
    } else if (inet_pton(AF_INET6, _settings.listen.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(_settings.port));
        flags |= MHD_USE_IPv6;
    } else {
        *error = "\"" + _settings.listen + "\" is not an IPv4 or IPv6 address";
        return false;
    }

    // As many threads as the processors the process may use (its affinity, its
    // cgroup's quota), not as the machine has: more only take turns on them.
    const service_processors::Usable usable = service_processors::of_this_process();
    const unsigned cores = usable.processors;
    unsigned threads = _settings.threads ? _settings.threads : std::min(16u, std::max(2u, cores));
    // Password threads on every core: they yield to the request threads, which run
    // at a higher priority.
    unsigned workers = _settings.hash_workers ? _settings.hash_workers : cores;
    char quota[64] = "no CPU quota";
    if (usable.quota > 0.0)
        snprintf(quota, sizeof(quota), "a CPU quota of %.2f", usable.quota);
    service_log::line("%u usable processor%s (affinity %u, %s): %u request thread%s, %u password thread%s", cores,
                      cores == 1 ? "" : "s", usable.affinity, quota, threads, threads == 1 ? "" : "s", workers,
                      workers == 1 ? "" : "s");
    // An address whose log-on waited its time ahead of the others unchecked has had
    // its turn: were it vouched for again at once, the first wave of a flood would
    // keep coming back ahead of the players that came after it.
    _hashing.reset(new HashQueue(workers, _settings.hash_queue, _settings.hash_queue_per_address,
                                 _settings.hash_wait_max,
                                 [this](const std::string &from) { _strained.mark(from, steady_seconds()); }));
    // The library's own limit only backs ours up: connections being closed to make
    // room still count there for a moment.
    unsigned library_limit = _settings.connections.total + _settings.connections.total / 4 + 64;

    // The library's strict mode stays off: at 1 it answers an HTTP/1.1 request without
    // Host with its status line and headers written twice and drops one with a blank in
    // its target unanswered; at -1, its tolerant setting, it refuses a blank before a
    // header's colon (libmicrohttpd 0.9.75). The service checks header lines itself.
    // The logger goes first: it then hears about the options after it too.
    _daemon = MHD_start_daemon(
        flags, uint16_t(_settings.port), &on_accept, this, &on_request, this, MHD_OPTION_EXTERNAL_LOGGER, &log_mhd,
        this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&where), MHD_OPTION_THREAD_POOL_SIZE, threads,
        MHD_OPTION_CONNECTION_LIMIT, library_limit, MHD_OPTION_CONNECTION_TIMEOUT, _settings.connection_timeout,
        MHD_OPTION_NOTIFY_COMPLETED, &on_completed, this, MHD_OPTION_NOTIFY_CONNECTION, &on_connection, this,
        MHD_OPTION_URI_LOG_CALLBACK, &on_request_line, this, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_END);
    if (!_daemon) {
        *error = "cannot listen on " + _settings.listen + " port " + std::to_string(_settings.port);
        _hashing.reset();
        _store.close();
        return false;
    }
    _stopping = false;
    _closing = false;
    _housekeeper = std::thread([this] { _housekeep(); });
    const MHD_DaemonInfo *info = MHD_get_daemon_info(_daemon, MHD_DAEMON_INFO_BIND_PORT);
    _port = info ? info->port : _settings.port;
    return true;
}

void Service::stop() {
    if (!_daemon)
        return;
    // No new connections; the log-ons under way finish and resume their requests. The
    // HTTP library's own way to stop taking connections races its threads over the
    // listening socket and can end the process, and leaves that socket open.
    _closing = true;
    _hashing->stop();
    MHD_stop_daemon(_daemon);
    _daemon = nullptr;
    {
        std::lock_guard<std::mutex> lock(_housekeeper_lock);
        _stopping = true;
    }
    _housekeeper_wake.notify_all();
    if (_housekeeper.joinable())
        _housekeeper.join();
    double now = steady_seconds();
    _refusals.flush(now + 3600.0);
    _library_log.flush(now + 3600.0);
    _hashing.reset();
    _store.close();
}

void Service::_housekeep() {
    double swept = steady_seconds();
    std::unique_lock<std::mutex> lock(_housekeeper_lock);
    while (!_stopping) {
        _housekeeper_wake.wait_for(lock, std::chrono::milliseconds(200));
        double now = steady_seconds();
        _connections.sweep(now);
        _refusals.flush(now);
        _library_log.flush(now);
        _store.tend();
        if (now - swept >= SessionSweepSeconds) {
            _sessions.sweep(now);
            swept = now;
        }
    }
}

bool Service::admit(const sockaddr *address) {
    return !_closing && _connections.admit(address, steady_seconds());
}

void Service::connection_opened(MHD_Connection *c, void **context) {
    _connections.opened(c, context, steady_seconds());
}

void Service::connection_closed(void **context) {
    std::string refused;
    _connections.closed(context, _settings.verbose ? &refused : nullptr);
    if (refused.empty())
        return;
    unsigned status = take_library_answer(0, steady_seconds());
    service_log::line("%s - - %s: request line refused by the HTTP library", refused.c_str(),
                      status ? std::to_string(status).c_str() : "-");
}

void Service::request_done(MHD_Connection *c, Exchange *x, unsigned why) {
    double now = steady_seconds();
    if (_settings.verbose && x) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - x->began).count();
        std::string address = x->address.empty() ? _address(c) : x->address;
        const char *method = x->method.empty() ? "-" : x->method.c_str();
        const MHD_ConnectionInfo *sent =
            x->queued ? nullptr : MHD_get_connection_info(c, MHD_CONNECTION_INFO_HTTP_STATUS);
        if (x->queued) {
            service_log::line("%s %s %s %u %.1f ms%s%s", address.c_str(), method, x->path.c_str(), x->status, ms,
                              x->note.empty() ? "" : ": ", x->note.c_str());
        } else if (sent) {
            take_library_answer(sent->http_status, now);
            service_log::line("%s %s %s %u %.1f ms: answered by the HTTP library", address.c_str(), method,
                              x->path.c_str(), sent->http_status, ms);
        } else {
            service_log::line("%s %s %s - %.1f ms: no answer, %s", address.c_str(), method, x->path.c_str(), ms,
                              x->note.empty() ? ended_why(MHD_RequestTerminationCode(why)) : x->note.c_str());
        }
    }
    _connections.answered(c, now);
}

void Service::library_message(const char *format, va_list args) {
    char text[512];
    int n = vsnprintf(text, sizeof(text), format, args);
    if (n < 0)
        return;
    std::string message(text, std::min(size_t(n), sizeof(text) - 1));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    double now = steady_seconds();
    const bool malformed = message.rfind(LengthMalformedMessage, 0) == 0;
    if (malformed || message.rfind(LengthTooLargeMessage, 0) == 0) {
        Exchange *x = unseen.being_read();
        if (x && _answer_instead(x, malformed ? MHD_HTTP_BAD_REQUEST : MHD_HTTP_CONTENT_TOO_LARGE,
                                 malformed ? TextMalformed : TextTooLarge,
                                 malformed ? "Content-Length is no plain number" : "Content-Length too large"))
            answered_instead = x->status;
    }
    unsigned status = 0;
    if (sscanf(message.c_str(), LibraryAnswerMessage, &status) == 1 && status == answered_instead) {
        answered_instead = 0;
    } else if (_settings.verbose && status) {
        note_library_answer(status, now);
    }
    // Such messages come once per connection: a flood of connections would bring a flood of lines.
    _library_log.note("http", message, now);
}

bool Service::_answer_instead(Exchange *x, unsigned status, const char *text, const char *note) {
    // The library answers such a request itself and writes that answer's status line and
    // headers twice (libmicrohttpd 0.9.75), so a client takes the second for the body.
    // The service answers first, before the library has written anything, and shuts the
    // connection for sending: the library's bytes then never go out, and it closes the
    // connection when it finds it shut.
    const MHD_ConnectionInfo *fd = MHD_get_connection_info(x->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!fd)
        return false;
    const std::string bytes = answer_bytes(status, Answer::refusal(text));
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd->connect_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    shutdown(fd->connect_fd, SHUT_WR);
    x->address = _address(x->connection);
    x->answered = true;
    x->queued = true;
    x->status = status;
    x->note = note;
    if (sent < bytes.size())
        x->note += ", its answer cut short";
    return true;
}

std::string Service::_address(MHD_Connection *c) {
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    std::string text = Connections::address_text(info ? info->client_addr : nullptr);
    std::string peer = text;
    if (!_settings.trust_proxy || !Connections::is_loopback(peer))
        return peer;
    // The proxy appends the address it saw last; anything before it the player may have written.
    const char *forwarded = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Forwarded-For");
    if (!forwarded)
        return peer;
    std::string list = forwarded;
    size_t comma = list.rfind(',');
    std::string last = comma == std::string::npos ? list : list.substr(comma + 1);
    last.erase(0, last.find_first_not_of(" \t"));
    last.erase(last.find_last_not_of(" \t") + 1);
    return valid_address(last) ? last : peer;
}

std::string Service::_cookie(const std::string &token) const {
    std::string cookie = std::string(CookieName) + "=" + token + "; Path=/; Max-Age=" +
                         std::to_string(int64_t(_settings.sessions.max_age_seconds)) + "; HttpOnly; SameSite=Strict";
    if (_settings.secure_cookies)
        cookie += "; Secure";
    return cookie;
}

int Service::_refuse(MHD_Connection *c, Exchange *x, unsigned status, const char *text, bool close) {
    x->answered = true;
    x->queued = true;
    x->status = status;
    return queue(c, status, Answer::refusal(text), "", status == MHD_HTTP_METHOD_NOT_ALLOWED, close);
}

int Service::handle_request(MHD_Connection *c, const char *url, const char *method, const char *version,
                            const char *upload, size_t *upload_size, Exchange **context) {
    Exchange *x = *context;
    if (!x) {
        x = new Exchange;
        *context = x;
        x->path = url;
    }
    if (!x->headers_read) {
        x->headers_read = true;
        unseen.remove(x);
        x->address = _address(c);
        x->method = method;
        Framing framing;
        if (unsigned status = framing_refusal(c, method, version, _settings.headers_max, &framing, &x->note))
            return _refuse(c, x, status,
                           status == MHD_HTTP_NOT_IMPLEMENTED                    ? TextUnknownCoding
                           : status == MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE ? TextTooLarge
                                                                                : TextMalformed,
                           true);
        if (framing.hosts > 1 || (framing.hosts == 0 && strcmp(version, MHD_HTTP_VERSION_1_0) != 0)) {
            x->note = framing.hosts ? "more than one Host line" : "no Host line";
            return _refuse(c, x, MHD_HTTP_BAD_REQUEST, TextMalformed);
        }
        if (strcmp(method, MHD_HTTP_METHOD_POST) != 0)
            return _refuse(c, x, MHD_HTTP_METHOD_NOT_ALLOWED, TextNotForm);
        if (strcmp(url, LogonPath) == 0) {
            x->kind = Exchange::Logon;
        } else if (strcmp(url, PostPath) == 0) {
            x->kind = Exchange::Post;
        } else if (strcmp(url, ListPath) == 0) {
            x->kind = Exchange::List;
        } else {
            return _refuse(c, x, MHD_HTTP_NOT_FOUND, TextUnknownRequest);
        }
        const char *type = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
        size_t type_length = strlen(FormType);
        if (!type || strncasecmp(type, FormType, type_length) != 0 ||
            (type[type_length] != 0 && type[type_length] != ';' && type[type_length] != ' '))
            return _refuse(c, x, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE, TextNotForm);
        const char *length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length && strtoull(length, nullptr, 10) > _settings.body_max)
            return _refuse(c, x, MHD_HTTP_CONTENT_TOO_LARGE, TextTooLarge);
        x->body.reserve(length ? std::min<size_t>(strtoull(length, nullptr, 10), _settings.body_max) : 256);
        return MHD_YES;
    }
    if (x->answered) {
        *upload_size = 0;
        return MHD_YES;
    }
    if (*upload_size) {
        // A body sent in chunks past the limit: the rest is read and dropped for the
        // answer to go out, up to a point where the connection is simply closed.
        x->too_large = x->too_large || x->body.size() + *upload_size > _settings.body_max;
        if (x->too_large) {
            x->dropped += *upload_size;
            *upload_size = 0;
            if (x->dropped <= DropMax)
                return MHD_YES;
            x->note = "the body went on past the limit, connection closed";
            return MHD_NO;
        }
        x->body.append(upload, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    if (x->suspended)
        return _finish(c, x);

    _connections.request_read(c);
    if (x->too_large) {
        x->status = MHD_HTTP_CONTENT_TOO_LARGE;
        x->document = Answer::refusal(TextTooLarge);
        return _finish(c, x);
    }
    std::string why;
    if (!decode_form(x->body.data(), x->body.size(), &x->fields, &why)) {
        x->note = "malformed body (" + why + ")";
        x->status = MHD_HTTP_BAD_REQUEST;
        x->document = Answer::refusal(TextMalformed);
        return _finish(c, x);
    }
    // The body may hold a password: it goes as soon as it is read.
    sodium_memzero(&x->body[0], x->body.size());
    x->body.clear();
    switch (x->kind) {
    case Exchange::Logon:
        _logon(c, x);
        if (x->suspended)
            return MHD_YES;
        break;
    case Exchange::Post:
        _post(c, x);
        break;
    case Exchange::List:
        _list(c, x);
        break;
    }
    return _finish(c, x);
}

int Service::_finish(MHD_Connection *c, Exchange *x) {
    x->queued = true;
    return queue(c, x->status, x->document, x->cookie, false);
}

void Service::_logon(MHD_Connection *c, Exchange *x) {
    const std::string *login = find_field(x->fields, "login");
    const std::string *pass = find_field(x->fields, "pass");
    double now = steady_seconds();
    bool well_formed = login && pass && login_ok(*login) && pass->size() <= PasswordMax;
    std::string user = well_formed ? *login : std::string(), password = well_formed ? *pass : std::string();
    for (Field &f : x->fields)
        sodium_memzero(&f.value[0], f.value.size());
    Wiped wiped(&password);
    const char *old = MHD_lookup_connection_value(c, MHD_COOKIE_KIND, CookieName);
    std::string old_token = old ? old : "";
    std::string key = lower_ascii(user);
    x->from = rate_limit::address_key(x->address);

    // The game logs on at every run, within the session of the run before: the same
    // player with the same password needs no new slow hash and meets no limit.
    Sessions::Session live;
    if (well_formed && !old_token.empty() && _sessions.find(old_token, now, &live) && live.login_key == key) {
        Store::Player player;
        if (_store.find_player(user, &player) == Store::Found && player.id == live.player_id &&
            player.hash == live.pass_hash && crypto_verify_32(_proof(player.id, password).data(), live.proof.data()) == 0) {
            _open_session(c, x, live, old_token, now);
            return;
        }
    }

    // Only failures count against an address: players behind one address may log on
    // as often as they like.
    if (!_address_failures.allows(x->from, now)) {
        _strained.mark(x->from, now);
        _refusals.note(x->from, "log-on refused, too many failed ones from this address", now);
        x->document = Answer::refusal(TextAddressLimit);
        return;
    }
    if (!well_formed) {
        _address_failures.charge(x->from, now);
        _strained.mark(x->from, now);
        _refusals.note(x->from, "log-on refused, no valid login and password", now);
        x->document = Answer::refusal(TextWrongLogon);
        return;
    }
    // An address that failed on this login waits; any other address may try at once.
    double wait = _login_delays.wait(key, x->from, now);
    if (wait > 0.0) {
        char text[128];
        const int seconds = int(std::ceil(wait));
        snprintf(text, sizeof(text), TextLoginWait, seconds, seconds == 1 ? "second" : "seconds");
        _refusals.note(x->from, "log-on refused, it must wait after failed ones of the login", now);
        x->document = Answer::refusal(text);
        return;
    }

    // The check runs on a password thread; the request waits, suspended, and resumes with its answer.
    // An address whose log-ons fail waits behind those whose do not; a busy answer
    // says nothing about the address, and leaves it where it was.
    x->suspended = true;
    MHD_suspend_connection(c);
    HashQueue::Outcome queued = _hashing->submit(
        x->from,
        [this, c, x, user, password, key, old_token](bool stale) mutable {
            _check_password(c, x, user, &password, key, old_token, stale);
        },
        _strained.vouched(x->from, key, now));
    if (queued != HashQueue::Queued) {
        _refusals.note(x->from,
                       queued == HashQueue::SourceFull ? "log-on answered busy, this address has the most waiting"
                                                       : "log-on answered busy, too many waiting",
                       now);
        x->status = MHD_HTTP_SERVICE_UNAVAILABLE;
        x->document = Answer::refusal(TextBusy);
        MHD_resume_connection(c);
    }
}

void Service::_check_password(MHD_Connection *c, Exchange *x, const std::string &login, std::string *secret,
                              const std::string &key, const std::string &old_token, bool stale) {
    Wiped wiped(secret);
    const std::string &password = *secret;
    if (stale) {
        // Waited too long (or made room for another address): its player has likely
        // given up, and checking it would only make those behind it wait longer.
        x->status = MHD_HTTP_SERVICE_UNAVAILABLE;
        x->document = Answer::refusal(TextBusy);
        MHD_resume_connection(c);
        return;
    }
    Store::Player player;
    Store::Lookup found = _store.find_player(login, &player);
    bool ok = false;
    if (found == Store::Found) {
        ok = _passwords.verify(player.hash, password);
    } else {
        _passwords.verify_nothing(password);
    }
    double done = steady_seconds();
    if (found == Store::Failed) {
        x->status = MHD_HTTP_SERVICE_UNAVAILABLE;
        x->document = Answer::refusal(TextFault);
    } else if (ok) {
        if (_passwords.needs_rehash(player.hash)) {
            std::string fresh = _passwords.hash(password);
            if (!fresh.empty() && _store.set_hash(player.id, fresh)) {
                // The player's other sessions stand: their password has not changed.
                _sessions.rehashed(player.id, player.hash, fresh);
                player.hash = fresh;
            }
        }
        _login_delays.succeeded(key, x->from);
        Sessions::Session s;
        s.player_id = player.id;
        s.alias = player.alias;
        s.login_key = key;
        s.pass_hash = player.hash;
        s.proof = _proof(player.id, password);
        _open_session(c, x, s, old_token, done);
    } else {
        _address_failures.charge(x->from, done);
        _strained.failed(x->from, key, done);
        _login_delays.failed(key, x->from, done);
        _refusals.note(x->from, "log-on refused, wrong login or password", done);
        x->document = Answer::refusal(TextWrongLogon);
    }
    MHD_resume_connection(c);
}

std::array<unsigned char, 32> Service::_proof(int64_t player_id, const std::string &password) const {
    std::array<unsigned char, 32> out;
    crypto_generichash_state state;
    crypto_generichash_init(&state, _proof_key, sizeof(_proof_key), out.size());
    unsigned char id[8];
    for (int i = 0; i < 8; ++i)
        id[i] = static_cast<unsigned char>(uint64_t(player_id) >> (8 * i));
    crypto_generichash_update(&state, id, sizeof(id));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(password.data()), password.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

void Service::_open_session(MHD_Connection *c, Exchange *x, const Sessions::Session &s, const std::string &old_token,
                            double now) {
    // A log-on replaces the session it came with.
    if (!old_token.empty())
        _sessions.drop(old_token);
    std::string token = _sessions.create(s, now);
    if (token.empty()) {
        x->status = MHD_HTTP_SERVICE_UNAVAILABLE;
        x->document = Answer::refusal(TextBusy);
        return;
    }
    _connections.trust(c, s.player_id);
    x->cookie = _cookie(token);
    x->document = Answer::accepted(s.alias).finish();
}

bool Service::_session(MHD_Connection *c, Exchange *x, Sessions::Session *out) {
    const char *token = MHD_lookup_connection_value(c, MHD_COOKIE_KIND, CookieName);
    if (token && _sessions.find(token, steady_seconds(), out)) {
        // A player removed or given a new password since the log-on has no session
        // any more: the stored hash is no longer the one the session was opened with.
        std::string hash;
        Store::Lookup found = _store.player_hash(out->player_id, &hash);
        if (found == Store::Failed) {
            x->status = MHD_HTTP_SERVICE_UNAVAILABLE;
            x->document = Answer::refusal(TextFault);
            return false;
        }
        if (found == Store::Found && hash == out->pass_hash) {
            _connections.trust(c, out->player_id);
            return true;
        }
        _sessions.drop_player(out->player_id);
    }
    x->document = Answer::refusal(TextNotLoggedOn);
    return false;
}

bool Service::_product_ok(Exchange *x) {
    const std::string *product = find_field(x->fields, "product");
    if (product && *product == _settings.product)
        return true;
    x->document = Answer::refusal(TextUnknownProduct);
    return false;
}

void Service::_post(MHD_Connection *c, Exchange *x) {
    Sessions::Session session;
    if (!_session(c, x, &session) || !_product_ok(x))
        return;
    const std::string *tid = find_field(x->fields, "tid");
    const std::string *score = find_field(x->fields, "score");
    const std::string *log = find_field(x->fields, "log");
    const std::string *time = find_field(x->fields, "time");
    unsigned long long id = 0, points = 0;
    if (!tid || !score || !parse_unsigned(*tid, &id)) {
        x->document = Answer::refusal(TextIncomplete);
        return;
    }
    // The game writes its unsigned score as a signed number: a huge one arrives negative.
    if (!parse_unsigned(*score, &points) || points == 0 || points > Store::ScoreMax) {
        x->document = Answer::refusal(TextScoreRange);
        return;
    }
    // A post without a log is one whose log was too long for the game to send.
    std::string score_log = log ? *log : std::string();
    if (!storable_text(score_log, ScoreLogMax, true)) {
        x->document = Answer::refusal(TextScoreLog);
        return;
    }
    Store::Tournament t;
    // Tournament 0 is the table of local results.
    Store::Lookup found = id > Store::TournamentIdMax ? Store::Missing : _store.find_tournament(int64_t(id), &t);
    if (found != Store::Found) {
        x->status = found == Store::Failed ? MHD_HTTP_SERVICE_UNAVAILABLE : MHD_HTTP_OK;
        x->document = Answer::refusal(found == Store::Failed ? TextFault : TextNoTournament);
        return;
    }
    // The game's own date counts when it is a moment of the tournament so far.
    int64_t now = wall_seconds();
    double elapsed = double(now - t.start) / 86400.0;
    double date = elapsed;
    double told = 0.0;
    if (time && parse_decimal(*time, &told) && told >= 0.0 && told <= elapsed)
        date = told;
    switch (_store.post_result(t.id, session.player_id, int64_t(points), score_log, date, now)) {
    case Store::PostStored:
    case Store::PostKept:
        x->document = Answer::accepted(session.alias).finish();
        return;
    case Store::PostNoTournament:
        x->document = Answer::refusal(TextNoTournament);
        return;
    case Store::PostNotStarted:
        x->document = Answer::refusal(TextNotStarted);
        return;
    case Store::PostOver:
        x->document = Answer::refusal(TextOver);
        return;
    case Store::PostFailed:
        break;
    }
    x->status = MHD_HTTP_SERVICE_UNAVAILABLE;
    x->document = Answer::refusal(TextFault);
}

void Service::_list(MHD_Connection *c, Exchange *x) {
    Sessions::Session session;
    if (!_session(c, x, &session) || !_product_ok(x))
        return;
    int64_t now = wall_seconds();
    std::vector<Store::Tournament> chosen;
    bool read = true;
    const std::string *tid = find_field(x->fields, "tid");
    if (tid) {
        unsigned long long id = 0;
        Store::Tournament t;
        Store::Lookup found = !parse_unsigned(*tid, &id) || id > Store::TournamentIdMax
                                  ? Store::Missing
                                  : _store.find_tournament(int64_t(id), &t);
        if (found == Store::Missing) {
            x->document = Answer::refusal(TextNoTournament);
            return;
        }
        read = found == Store::Found;
        chosen.push_back(std::move(t));
    } else {
        read = _store.tournaments(now - _settings.keep_ended_days * 86400, _settings.list_max, &chosen);
    }
    Answer answer = Answer::accepted(session.alias);
    std::vector<Store::Record> table;
    for (size_t i = 0; read && i < chosen.size(); ++i) {
        read = _store.table(chosen[i].id, _settings.table_size, &table);
        answer.add_tournament(chosen[i], table, now);
    }
    if (!read) {
        x->status = MHD_HTTP_SERVICE_UNAVAILABLE;
        x->document = Answer::refusal(TextFault);
        return;
    }
    x->document = answer.finish();
}
