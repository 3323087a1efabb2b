// WinINet stand-in over libcurl: the handle tree, request set-up, and the waits of
// the send and read calls, which drive the session's transfers until what the
// caller asked for has come or curl's time-outs end the exchange; an asynchronous
// session's calls take one step of the transfers and never wait.
#include "WinINet/wininet.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace {

// Used only where no handle from the request up to the session sets its own value. With nothing
// set, a wait gives up after 60000 + 60000 + 5000 = 125000 ms.
const DWORD DefaultConnectTimeoutMs = 60000;
const DWORD DefaultReceiveTimeoutMs = 60000;
// Longest single wait on the sockets; curl wakes earlier when its own timers are due.
const int PollSliceMs = 250;
// Beyond curl's own time-outs a wait gives up after this much more, whatever happens.
const DWORD WaitMarginMs = 5000;

// libcurl and the libraries it brings (several dozen) are loaded with the first
// session, so that starting a program that has not gone online yet maps none of them.
struct CurlLibrary {
    // decltype only names the type of curl's function and makes no reference to the symbol, so
    // calls through these pointers are checked against curl's header while the program needs no
    // link to the library.
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// Null until load_curl has wholly succeeded. Only InternetOpenA asks for the load; the other calls
// reach curl through a handle, which exists only after a session was opened, so they use it
// unchecked.
const CurlLibrary *lib = nullptr;

// Loads libcurl once; false when it cannot be found or lacks a call we make.
bool load_curl() {
    static bool tried = false;
    static CurlLibrary loaded;
    if (tried)
        return lib != nullptr;
    // Set before the outcome is known: a failed load is not tried again, and later sessions are
    // refused at once.
    tried = true;
    // The run-time name of the library this program was built against.
    void *handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    bool all = true;
    // Each slot is cast to its own pointer type; remove_reference is needed because decltype(slot)
    // is a reference here. One missing name leaves `all` false for good, whatever the later ones
    // give.
    auto take = [&](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        all = all && slot;
    };
    take(loaded.easy_cleanup, "curl_easy_cleanup");
    take(loaded.easy_getinfo, "curl_easy_getinfo");
    take(loaded.easy_init, "curl_easy_init");
    take(loaded.easy_setopt, "curl_easy_setopt");
    take(loaded.global_init, "curl_global_init");
    take(loaded.multi_add_handle, "curl_multi_add_handle");
    take(loaded.multi_cleanup, "curl_multi_cleanup");
    take(loaded.multi_info_read, "curl_multi_info_read");
    take(loaded.multi_init, "curl_multi_init");
    take(loaded.multi_perform, "curl_multi_perform");
    take(loaded.multi_poll, "curl_multi_poll");
    take(loaded.multi_remove_handle, "curl_multi_remove_handle");
    take(loaded.share_cleanup, "curl_share_cleanup");
    take(loaded.share_init, "curl_share_init");
    take(loaded.share_setopt, "curl_share_setopt");
    take(loaded.slist_append, "curl_slist_append");
    take(loaded.slist_free_all, "curl_slist_free_all");
    if (!all || loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return false; // the library stays mapped: its initialisation may have begun
    // Published last, after every slot is filled and curl's global set-up has run, which must come
    // before its other calls.
    lib = &loaded;
    return true;
}

enum class Kind { Session, Connect, Request };

// A node of the tree session, connect, request. The parent pointer does not own; a parent's
// children are deleted by destroy() before the parent itself, so a handle can rely on its parent
// for its whole life, its destructor included.
struct Handle {
    Handle(Kind k, Handle *p) : kind(k), parent(p) {}
    virtual ~Handle() {}

    // A handle's own time-out, else the nearest one set above it, else the default.
    DWORD connect_timeout() const {
        // The search runs on each call, so a value set on a session counts for requests already
        // open under it. With 10000 on the session and 0 on connect and request, the request gets
        // 10000.
        for (const Handle *h = this; h; h = h->parent)
            if (h->connect_timeout_ms)
                return h->connect_timeout_ms;
        return DefaultConnectTimeoutMs;
    }
    DWORD receive_timeout() const {
        for (const Handle *h = this; h; h = h->parent)
            if (h->receive_timeout_ms)
                return h->receive_timeout_ms;
        return DefaultReceiveTimeoutMs;
    }

    Kind kind;
    Handle *parent;
    std::vector<Handle *> children;
    DWORD connect_timeout_ms = 0; // 0: not set here
    DWORD receive_timeout_ms = 0;
};

struct Session : Handle {
    Session() : Handle(Kind::Session, nullptr) {}
    // The requests are gone by now, as destroy() takes children first, so no transfer is still in
    // `multi` or using `share`. The null checks serve a session that InternetOpenA gives up on
    // when curl could make only one of the two.
    ~Session() override {
        if (multi)
            lib->multi_cleanup(multi);
        if (share)
            lib->share_cleanup(share);
    }
    std::string agent;
    bool direct = true;
    bool async = false; // calls never wait
    CURLSH *share = nullptr; // cookies, names and TLS sessions of every request
    CURLM *multi = nullptr;  // runs the transfers and keeps their sockets alive
};

struct Connect : Handle {
    explicit Connect(Session *s) : Handle(Kind::Connect, s) {}
    std::string host; // IPv6 addresses bracketed
    // 0 leaves the choice to HttpOpenRequestA, which takes the default port of the request's
    // scheme.
    INTERNET_PORT port = 0;
};

struct Request : Handle {
    explicit Request(Connect *c) : Handle(Kind::Request, c) {}
    ~Request() override {
        // The order matters: the transfer leaves the multi handle before it is freed, and the
        // header list goes after it, because curl keeps a pointer to the list and not a copy.
        // `easy` is null when HttpOpenRequestA could not make one.
        if (easy) {
            if (in_multi)
                lib->multi_remove_handle(session()->multi, easy);
            lib->easy_cleanup(easy);
        }
        lib->slist_free_all(headers);
        // The body may hold a password: it does not outlive the request.
        if (!body.empty())
            memset(body.data(), 0, body.size());
    }
    // The casts hold because a Request can be built only on a Connect, and a Connect only on a
    // Session.
    Session *session() const { return static_cast<Session *>(parent->parent); }
    // read_at stays at or below the size of `answer`, so this cannot wrap: 1000 bytes received
    // with read_at at 300 leave 700.
    size_t buffered() const { return answer.size() - read_at; }

    std::string verb;
    std::string url;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    std::vector<char> body;
    std::string answer; // body bytes received, not yet read from read_at on
    size_t read_at = 0;
    // Set by the first accepted send and not cleared again: a request handle carries one exchange.
    bool sent = false;
    // True from the successful add until collect_finished takes the transfer out. A wait that
    // gives up sets `done` but leaves this true, and the destructor then does the removal.
    bool in_multi = false;
    bool head_done = false; // the final status line and headers have come
    // The exchange has ended, well or badly, and `result` says how. Bytes in `answer` can still be
    // read after it.
    bool done = false;
    CURLcode result = CURLE_OK;
    long status = 0;
    // An asynchronous exchange ends here whatever curl says.
    std::chrono::steady_clock::time_point give_up;
};

// The handles a caller may use, so that a pointer can be checked without being followed. The set
// has no lock and the curl share is given none, so calls on these handles must not run on two
// threads at once.
std::unordered_set<Handle *> &live_handles() {
    static std::unordered_set<Handle *> handles;
    return handles;
}

template <class T> T *lookup(HINTERNET h, Kind kind) {
    Handle *handle = static_cast<Handle *>(h);
    // Membership comes before the look at `kind`: a closed handle points at freed memory and must
    // not be read. The kind check below is what makes the final cast to T right.
    if (!handle || !live_handles().count(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (handle->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return static_cast<T *>(handle);
}

// Called last, when a handle is fully set up; until then a failing caller can simply delete it, as
// nothing else points to it. Taking a Handle * also means that the pointer given out is the base's
// address, which lookup() casts back to.
HINTERNET adopt(Handle *handle) {
    live_handles().insert(handle);
    if (handle->parent)
        handle->parent->children.push_back(handle);
    return handle;
}

void destroy(Handle *handle) {
    // Each call takes its own handle out of this vector, which is what ends the loop. Going from
    // the back removes the last element each time, so no others are shifted.
    while (!handle->children.empty())
        destroy(handle->children.back());
    if (handle->parent) {
        std::vector<Handle *> &siblings = handle->parent->children;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i] == handle) {
                siblings.erase(siblings.begin() + long(i));
                break;
            }
    }
    live_handles().erase(handle);
    delete handle;
}

// 0 stands for no error. A caller that has no answer head although curl reported success must put
// a code of its own in place of that 0.
DWORD error_of(CURLcode code) {
    switch (code) {
    case CURLE_OK: return 0;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer without a status line
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_SEND_ERROR: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_OUT_OF_MEMORY:
    // A write error here comes from on_body, which refuses data when memory runs out.
    case CURLE_WRITE_ERROR: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Dots are let in for an IPv4 tail. A percent sign is not, so an address with a zone id is
// refused.
bool is_ipv6_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// A name, an IPv4 address or an IPv6 address; nothing that could carry a user,
// a port or a path into the address.
bool host_for_url(const char *server, std::string *out) {
    if (!server)
        return false;
    std::string text(server);
    if (text.empty() || text.size() > 255)
        return false;
    bool bracketed = text.front() == '[';
    if (bracketed) {
        // Two characters would be empty brackets, and an opening bracket needs its closing one.
        if (text.size() < 3 || text.back() != ']')
            return false;
        text = text.substr(1, text.size() - 2);
    }
    // A name or IPv4 address has no colon, so one colon is enough to choose the IPv6 rules.
    // "host:80" is therefore checked as IPv6 and refused at its "h".
    bool v6 = bracketed || text.find(':') != std::string::npos;
    for (char c : text)
        if (v6 ? !is_ipv6_char(c) : !is_host_char(c))
            return false;
    *out = v6 ? "[" + text + "]" : text;
    return true;
}

// Null or empty becomes "/", and "a/b" becomes "/a/b". Spaces, control characters and bytes from
// 0x7F up are refused, so the caller must percent-encode them; a line break could otherwise end
// the request line early.
bool object_for_url(const char *object, std::string *out) {
    std::string path = object ? object : "";
    for (char c : path)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    *out = path.empty() || path[0] != '/' ? "/" + path : path;
    return true;
}

size_t on_body(char *data, size_t size, size_t count, void *user) {
    Request *r = static_cast<Request *>(user);
    size_t n = size * count;
    // The exception must not travel through curl, which is C code. Returning fewer bytes than were
    // offered makes curl end the transfer with CURLE_WRITE_ERROR.
    try {
        r->answer.append(data, n);
    } catch (const std::bad_alloc &) {
        return 0; // ends the transfer with a write error
    }
    return n;
}

// Curl calls this once for each header line, the empty one that ends a head included. Redirects
// are not followed, as curl does so only when told, so a 302 is a final status like a 200.
size_t on_header(char *data, size_t size, size_t count, void *user) {
    Request *r = static_cast<Request *>(user);
    size_t n = size * count;
    bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (blank) {
        long code = 0;
        lib->easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
        // Interim answers (1xx) are followed by the real one.
        if (code >= 200) {
            r->status = code;
            r->head_done = true;
        }
    }
    return n;
}

// Takes in every finished transfer of the session, not only the one being waited for: a call on
// one request can mark another as done.
void collect_finished(Session *s) {
    int left = 0;
    while (CURLMsg *message = lib->multi_info_read(s->multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char *owner = nullptr;
        lib->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        Request *r = reinterpret_cast<Request *>(owner);
        // Copied out before the removal below, after which curl no longer keeps the message valid.
        CURLcode result = message->data.result;
        lib->multi_remove_handle(s->multi, message->easy_handle);
        if (r) {
            r->in_multi = false;
            r->done = true;
            r->result = result;
        }
    }
}

// Runs the session's transfers until `ready` holds or the request has ended. Every
// call moves the transfer on at least once, so an answer keeps coming in while the
// caller reads it slowly.
template <class Ready> void drive(Request *r, Ready ready) {
    // The deadline is counted anew for each call, from the time-outs as they stand now. The sum is
    // made in 64 bits: in 32, a time-out of 0xFFFFFFFF plus 60000 would wrap round to 59999.
    Session *s = r->session();
    auto give_up = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(uint64_t(r->connect_timeout()) + r->receive_timeout() + WaitMarginMs);
    for (;;) {
        if (!r->done && r->in_multi) {
            int running = 0;
            // A failure of the multi handle itself yields no message for this request, so its end
            // is recorded here; the caller sees ERROR_NOT_ENOUGH_MEMORY.
            if (lib->multi_perform(s->multi, &running) != CURLM_OK) {
                r->done = true;
                r->result = CURLE_OUT_OF_MEMORY;
            }
            collect_finished(s);
        }
        // Asked after the transfers have moved and before the clock, so data that came in with the
        // last step still counts when the deadline has passed.
        if (r->done || ready())
            return;
        if (std::chrono::steady_clock::now() >= give_up) {
            r->done = true;
            r->result = CURLE_OPERATION_TIMEDOUT;
            return;
        }
        // Returns early when a socket is ready. The slice bounds the sleep, so the deadline above
        // is looked at about four times a second even when nothing arrives.
        lib->multi_poll(s->multi, nullptr, 0, PollSliceMs, nullptr);
    }
}

// One step of the session's transfers without waiting, for asynchronous sessions.
void poll_once(Request *r) {
    if (!r->done && r->in_multi) {
        int running = 0;
        if (lib->multi_perform(r->session()->multi, &running) != CURLM_OK) {
            r->done = true;
            r->result = CURLE_OUT_OF_MEMORY;
        }
        collect_finished(r->session());
    }
    // Unlike drive(), this holds to one deadline set at the send, since the caller may come back
    // any number of times and a fresh one on each call would not run out.
    if (!r->done && std::chrono::steady_clock::now() >= r->give_up) {
        r->done = true;
        r->result = CURLE_OPERATION_TIMEDOUT;
    }
}

// The call has to be repeated later, and each repeat moves the transfers one step. A pending send
// is the exception: it is not sent again but followed with InternetQueryDataAvailable or
// InternetReadFile.
BOOL pending() {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

// `sent` stays true after a failed send too, so the calls that read the answer get past here and
// report the stored result.
Request *sent_request(HINTERNET h) {
    Request *r = lookup<Request>(h, Kind::Request);
    if (r && !r->sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return nullptr;
    }
    return r;
}

void split_header_lines(const char *headers, DWORD length, curl_slist **list) {
    if (!headers)
        return;
    // A length of all ones says that the text ends at its NUL. Any other length is an upper limit,
    // and a NUL before it still ends the text.
    size_t n = length == 0xFFFFFFFFu ? strlen(headers) : strnlen(headers, length);
    std::string text(headers, n);
    size_t at = 0;
    // "A: 1\r\nB: 2" gives the lines "A: 1" and "B: 2": the first ends at 5 and loses its \r, and
    // the second runs from 6 to the end at 10. A closing line break leaves an empty last line,
    // which is dropped.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            *list = lib->slist_append(*list, line.c_str());
        at = end + 1;
    }
}

bool set_up_transfer(Request *r, Session *s) {
    static const char no_body[] = "";
    CURL *e = r->easy;
    bool ok = lib->easy_setopt(e, CURLOPT_URL, r->url.c_str()) == CURLE_OK;
    lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals, which act on the whole process, to time its name lookups.
    lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(e, CURLOPT_USERAGENT, s->agent.c_str());
    // Curl keeps this pointer, and that of the body below, without copying: neither may change or
    // go while the transfer lives. The URL and the agent it does copy.
    lib->easy_setopt(e, CURLOPT_HTTPHEADER, r->headers);
    lib->easy_setopt(e, CURLOPT_SHARE, s->share);
    lib->easy_setopt(e, CURLOPT_COOKIEFILE, ""); // cookies on, kept in the share only
    if (s->direct)
        lib->easy_setopt(e, CURLOPT_PROXY, ""); // not even from the environment
    lib->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(r->connect_timeout()));
    // Curl counts this from the start of the transfer to its end, connecting included, not from
    // one piece of data to the next. Both values are fixed here; a later InternetSetOptionA does
    // not reach a transfer already set up.
    lib->easy_setopt(e, CURLOPT_TIMEOUT_MS, long(r->receive_timeout()));
    lib->easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    lib->easy_setopt(e, CURLOPT_WRITEDATA, r);
    lib->easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    lib->easy_setopt(e, CURLOPT_HEADERDATA, r);
    // Lets collect_finished get from curl's handle back to the request.
    lib->easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<char *>(r));
    // An empty vector may give a null pointer, and with a null one curl would ask its read
    // function for the body of a POST.
    const char *body = r->body.empty() ? no_body : r->body.data();
    curl_off_t body_size = curl_off_t(r->body.size());
    if (r->verb == "POST") {
        lib->easy_setopt(e, CURLOPT_POST, 1L);
        // The size is given because the body may hold NUL bytes and has none at its end, so curl
        // must not measure it as a string.
        lib->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
        lib->easy_setopt(e, CURLOPT_POSTFIELDS, body);
    } else if (r->verb == "GET" && r->body.empty()) {
        lib->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // Reached by other verbs and by a GET with a body. The comparison is exact, so "post"
        // comes here too. Setting POSTFIELDS makes curl send the body as for a POST, with this
        // verb in its place.
        lib->easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
        if (!r->body.empty()) {
            lib->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
            lib->easy_setopt(e, CURLOPT_POSTFIELDS, body);
        }
    }
    return ok;
}

} // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR, LPCSTR, DWORD flags) {
    if (!load_curl()) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return nullptr;
    }
    // Named proxies are not offered. Direct switches proxies off in set_up_transfer, while the
    // preconfigured type leaves curl to take one from the environment.
    if (access_type != INTERNET_OPEN_TYPE_DIRECT && access_type != INTERNET_OPEN_TYPE_PRECONFIG) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Session *s = new (std::nothrow) Session;
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    s->agent = agent ? agent : "";
    s->direct = access_type == INTERNET_OPEN_TYPE_DIRECT;
    s->async = (flags & INTERNET_FLAG_ASYNC) != 0;
    s->share = lib->share_init();
    s->multi = lib->multi_init();
    if (!s->share || !s->multi) {
        delete s;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Sharing these lets a cookie set by one answer go out with the session's next request, and
    // spares repeated name lookups and full TLS handshakes.
    lib->share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    lib->share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    lib->share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return adopt(s);
}

// Nothing goes over the network here: the host is checked and kept, and the connection is made
// when a request is sent. User name and password are ignored.
HINTERNET InternetConnectA(HINTERNET session, LPCSTR server, INTERNET_PORT port, LPCSTR, LPCSTR, DWORD service,
                           DWORD, DWORD_PTR) {
    Session *s = lookup<Session>(session, Kind::Session);
    if (!s)
        return nullptr;
    if (service != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string host;
    if (!host_for_url(server, &host)) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    Connect *c = new (std::nothrow) Connect(s);
    if (!c) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    c->host = host;
    c->port = port;
    return adopt(c);
}

HINTERNET HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR object, LPCSTR, LPCSTR, LPCSTR *, DWORD flags,
                           DWORD_PTR) {
    Connect *c = lookup<Connect>(connect, Kind::Connect);
    if (!c)
        return nullptr;
    std::string path;
    // A null verb means GET, but an empty one is refused.
    if (!object_for_url(object, &path) || (verb && !*verb)) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    Request *r = new (std::nothrow) Request(c);
    // If only curl's handle fails, `r` is deleted with `easy` and `headers` still null, which its
    // destructor allows for.
    if (!r || !(r->easy = lib->easy_init())) {
        delete r;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
    // A port given to InternetConnectA wins whatever the scheme: 8080 stays 8080 with or without
    // the secure flag.
    unsigned port = c->port ? c->port : secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    r->verb = verb ? verb : "GET";
    r->url = std::string(secure ? "https://" : "http://") + c->host + ":" + std::to_string(port) + path;
    return adopt(r);
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length) {
    Request *r = lookup<Request>(request, Kind::Request);
    if (!r)
        return FALSE;
    if (r->sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (!optional && optional_length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Set before anything below can fail, so a failed send cannot be repeated on this handle; the
    // caller opens a new request.
    r->sent = true;
    split_header_lines(headers, headers_length, &r->headers);
    // Sent at once: the server is not asked whether it wants the body.
    r->headers = lib->slist_append(r->headers, "Expect:");
    if (optional_length)
        r->body.assign(static_cast<const char *>(optional), static_cast<const char *>(optional) + optional_length);
    Session *s = r->session();
    if (!r->headers || !set_up_transfer(r, s) || lib->multi_add_handle(s->multi, r->easy) != CURLM_OK) {
        // The transfer never joined the multi handle, so nothing would ever end it: marking it
        // done keeps later reads from waiting.
        r->done = true;
        r->result = CURLE_FAILED_INIT;
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return FALSE;
    }
    r->in_multi = true;
    if (s->async) {
        r->give_up = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(uint64_t(r->connect_timeout()) + r->receive_timeout() + WaitMarginMs);
        poll_once(r);
        if (!r->head_done && !r->done)
            return pending();
    } else {
        drive(r, [r] { return r->head_done; });
    }
    // The head decides. An answer whose head came but whose body then broke off still counts as
    // sent, and the read calls report the failure. CURLE_OK without a head maps to 0, so the
    // invalid answer code is used instead.
    if (!r->head_done) {
        DWORD error = error_of(r->result);
        SetLastError(error ? error : ERROR_HTTP_INVALID_SERVER_RESPONSE);
        return FALSE;
    }
    return TRUE;
}

BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD to_read, LPDWORD bytes_read) {
    Request *r = sent_request(request);
    if (!r)
        return FALSE;
    if (!bytes_read || (!buffer && to_read)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *bytes_read = 0;
    const bool async = r->session()->async;
    // An asynchronous read hands over whatever has come. A waiting one returns fewer bytes than
    // asked only when the exchange has ended.
    if (async)
        poll_once(r);
    else
        drive(r, [r, to_read] { return r->buffered() >= to_read; });
    // Buffered bytes go out before any error is looked at: what came before a broken connection is
    // delivered first, and the failure shows once the buffer is empty.
    size_t n = r->buffered() < to_read ? r->buffered() : to_read;
    if (n) {
        memcpy(buffer, r->answer.data() + r->read_at, n);
        r->read_at += n;
        if (r->read_at == r->answer.size()) {
            r->answer.clear();
            r->read_at = 0;
        } else if (r->read_at > 65536 && r->read_at * 2 > r->answer.size()) {
            // Drops the part already read once it is large and more than half of the whole, so
            // long answers do not pile up and small reads do not shift the rest each time. With
            // 200000 bytes held and 110000 read, 90000 are moved to the front.
            r->answer.erase(0, r->read_at);
            r->read_at = 0;
        }
        *bytes_read = DWORD(n);
        return TRUE;
    }
    if (async && !r->done)
        return pending();
    if (r->result != CURLE_OK) {
        SetLastError(error_of(r->result));
        return FALSE;
    }
    // TRUE with a count of 0 is the end of the answer, unless 0 bytes were asked for.
    return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD available, DWORD, DWORD_PTR) {
    Request *r = sent_request(request);
    if (!r)
        return FALSE;
    if (!available) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (r->session()->async) {
        poll_once(r);
        // The send may have returned while still pending, so a failure before the head came is
        // first told here.
        if (!r->head_done && r->done) {
            DWORD error = error_of(r->result);
            SetLastError(error ? error : ERROR_HTTP_INVALID_SERVER_RESPONSE);
            return FALSE;
        }
        // Success needs the head and then either a byte to read or the end of the exchange, so
        // that a count of 0 means the end and not "nothing yet".
        if (!r->head_done || (!r->buffered() && !r->done))
            return pending();
    } else {
        drive(r, [r] { return r->buffered() > 0; });
    }
    size_t n = r->buffered();
    *available = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(n);
    if (!n && r->result != CURLE_OK) {
        SetLastError(error_of(r->result));
        return FALSE;
    }
    return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length, LPDWORD) {
    Request *r = sent_request(request);
    if (!r)
        return FALSE;
    // The status code as a number is the only item answered. The exact comparison also refuses the
    // same code asked for as text.
    if (info_level != (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER) || !buffer_length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!r->head_done) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    if (!buffer || *buffer_length < sizeof(DWORD)) {
        *buffer_length = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD status = DWORD(r->status);
    memcpy(buffer, &status, sizeof(status));
    *buffer_length = sizeof(DWORD);
    return TRUE;
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length) {
    // Not lookup(), which demands one kind: a time-out may be set on a session, a connect or a
    // request, and holds for the handles below that set none.
    Handle *h = static_cast<Handle *>(handle);
    if (!h || !live_handles().count(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (option != INTERNET_OPTION_CONNECT_TIMEOUT && option != INTERNET_OPTION_RECEIVE_TIMEOUT) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    if (!buffer || buffer_length < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD ms = 0;
    // Copied bytewise, as the caller's buffer need not be aligned for a DWORD.
    memcpy(&ms, buffer, sizeof(ms));
    // 0 would mean no limit to curl: it restores the inherited value instead.
    if (option == INTERNET_OPTION_CONNECT_TIMEOUT)
        h->connect_timeout_ms = ms;
    else
        h->receive_timeout_ms = ms;
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
    Handle *h = static_cast<Handle *>(handle);
    if (!h || !live_handles().count(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Closes everything beneath the handle as well, cutting off transfers still running. Handles
    // opened under it must not be used afterwards.
    destroy(h);
    return TRUE;
}
