// Requests to the tournament web service from any bytes, over the loopback to the
// real service running in this process on a database of its own (players, and a
// running, a coming and an ended tournament). Every answer the service gives with
// a success status must be one the game reads: a document the game's parser takes,
// with the "sync" element the synchronizer reads, a refusal's reason fit to show, an
// alias the profile keeps, and tournaments that pass the checks the game makes
// before it stores them. The game's cookie handling is followed: the session cookie
// of the last answer that set one goes with the requests that ask for it.
// Input: one byte of switches (bits 0-1: log-on, result post, list, or the whole
// request as it stands; bit 2: with the session cookie; bit 3: another content type;
// bit 4: another method), then the body (or the whole request). Each request,
// whatever its bytes, is answered, or its connection closed, within 2 s of its last
// byte (its client shuts its side then): one client at a time never overloads the
// service.
#include "FuzzSupport.h"

#include "App/GameEngine/Internet/internet_SyncAnswer.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/AString.h"
#include "Server.h"
#include "Store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <string>

namespace {

const char *const Login = "ann", *const Password = "rosebud";

Service *service() {
    static Service *running = nullptr;
    if (running)
        return running;
    ServiceSettings settings;
    settings.db_path = fuzz::scratch_dir() + "service.db";
    settings.port = 0;
    settings.threads = 2;
    settings.hash_workers = 1;
    // Hashing at the lowest cost, and no log-on limits: a fuzzer logs on all the time.
    settings.hash_ops = 1;
    settings.hash_mem_mib = 1;
    settings.address_failure_burst = settings.address_failures_per_minute = 1e12;
    settings.login_delays.free = 1e12;
    {
        Store store;
        std::string error;
        fuzz::check(Passwords::init() && store.open(settings.db_path, &error), "the service's database made", error);
        Passwords passwords(settings.hash_ops, settings.hash_mem_mib);
        fuzz::check(store.add_player(Login, "Ann", passwords.hash(Password), &error), "a player added", error);
        fuzz::check(store.add_player("bob", "Bob the 2nd", passwords.hash("x"), &error), "a player added", error);
        const int64_t now = int64_t(time(nullptr)), day = 86400;
        Store::Tournament running_now{3, "Spring Cup", "Seven days of cards", now - 2 * day, 7};
        Store::Tournament coming{7, "Summer Cup", "Later", now + 30 * day, 7};
        Store::Tournament ended{9, "Winter Cup", "Over", now - 20 * day, 7};
        for (const Store::Tournament &t : {running_now, coming, ended})
            fuzz::check(store.add_tournament(t, &error), "a tournament added", error);
        const Store::PostOutcome posted = store.post_result(3, 2, 52000, "r1:52000", 1.5, now);
        fuzz::check(posted == Store::PostStored, "a result posted");
    }
    running = new Service(settings);
    std::string error;
    fuzz::check(running->start(&error), "the service started", error);
    return running;
}

// An answer with its head and as much body as the head announces (a connection
// kept open for more requests is not waited on).
bool whole(const std::string &answer) {
    const size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return false;
    for (size_t at = answer.find("\r\n"); at < head_end; at = answer.find("\r\n", at + 2))
        if (strncasecmp(answer.c_str() + at + 2, "Content-Length:", 15) == 0)
            return answer.size() >= head_end + 4 + strtoul(answer.c_str() + at + 17, nullptr, 10);
    return false;
}

// The longest a request may wait for its answer, or for its connection's end.
const int AnswerWithinMs = 2000;

// One exchange over a connection of its own: the request, the end of sending, and
// the whole answer, until the service closes the connection (empty when it closed
// without one), waited on for `wait_ms` at most. `finished`: the answer came whole,
// or the service closed the connection, within that time.
std::string round_trip(const std::string &request, int wait_ms, bool *finished = nullptr) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    fuzz::check(s >= 0, "socket made");
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(service()->port()));
    fuzz::check(connect(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0, "connected to the service");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    shutdown(s, SHUT_WR);
    std::string answer;
    char buffer[4096];
    bool done = false;
    while (!done && !whole(answer)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p = {s, POLLIN, 0};
        if (left.count() <= 0)
            break;
        // The fuzzer's timer interrupts the wait every second.
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = recv(s, buffer, sizeof(buffer), 0);
        if (n <= 0)
            done = true;
        else
            answer.append(buffer, size_t(n));
    }
    if (finished)
        *finished = done || whole(answer);
    close(s);
    return answer;
}

struct Answer {
    unsigned status = 0;
    std::string cookie; // "vsid=..." of a Set-Cookie header
    std::string body;
};

bool split(const std::string &raw, Answer *out) {
    const size_t head_end = raw.find("\r\n\r\n");
    if (raw.compare(0, 7, "HTTP/1.") != 0 || raw.size() < 9 || head_end == std::string::npos)
        return false;
    out->status = unsigned(strtoul(raw.c_str() + 9, nullptr, 10));
    // The first answer's body alone: answers to requests sent one after another follow it.
    size_t length = std::string::npos;
    for (size_t at = raw.find("\r\n"); at < head_end; at = raw.find("\r\n", at + 2)) {
        if (strncasecmp(raw.c_str() + at + 2, "Set-Cookie: ", 12) == 0) {
            const size_t begin = at + 14, end = raw.find_first_of(";\r", begin);
            out->cookie = raw.substr(begin, end - begin);
        }
        if (strncasecmp(raw.c_str() + at + 2, "Content-Length:", 15) == 0)
            length = strtoul(raw.c_str() + at + 17, nullptr, 10);
    }
    out->body = raw.substr(head_end + 4, length);
    return true;
}

std::string &cookie() {
    static std::string kept;
    return kept;
}

std::string request(const char *method, const char *path, const char *type, bool with_cookie,
                    const std::string &body) {
    std::string r = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: fuzz\r\n";
    if (type)
        r += std::string("Content-Type: ") + type + "\r\n";
    if (with_cookie && !cookie().empty())
        r += "Cookie: " + cookie() + "\r\n";
    return r + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The answer as the connection and the synchronizer read it.
void game_reads(const Answer &a) {
    DataTree tree;
    DataParser parser;
    parser.cfg().set_includes_allowed(false);
    fuzz::check(!a.body.empty() && parser.parse_text(a.body.data(), u32(a.body.size()), "answer", &tree),
                "an answer of the service parses", a.body);
    sync_answer::Sync sync;
    AString problem;
    fuzz::check(sync_answer::read_sync(tree, &sync, &problem), "an answer of the service has its sync",
                std::string(problem.text()) + "\n" + a.body);
    if (!sync.state) {
        fuzz::check(sync.msg && sync_answer::is_plain_text(sync.msg, sync_answer::MaxFileText),
                    "a refusal of the service has a reason to show", a.body);
        return;
    }
    if (sync.node->find_attribute("alias")) {
        const char *alias = nullptr;
        fuzz::check(sync_answer::read_alias(sync.node, &alias, &problem), "the service's alias is one the game keeps",
                    std::string(problem.text()) + "\n" + a.body);
    }
    const DataNode *data = tree.get_node_by_path("/data");
    size_t tournaments = 0;
    for (const DataNode *node : data->children())
        tournaments += strcmp(node->name(), "tournament") == 0;
    for (const DataNode *node : data->children()) {
        if (strcmp(node->name(), "tournament") != 0)
            continue;
        // The local table (id 0) comes only alone, asked for by its id, as the game asks.
        u32 id = 0;
        fuzz::check(sync_answer::check_tournament(node, u32(time(nullptr)), &id, &problem, tournaments == 1),
                    "a tournament of the service passes the game's checks",
                    std::string(problem.text()) + "\n" + a.body);
    }
}

void log_on() {
    Answer a;
    const std::string body = std::string("login=") + Login + "&pass=" + Password;
    fuzz::check(split(round_trip(request("POST", "/playdock/Logon.jsp", "application/x-www-form-urlencoded", false,
                                         body),
                                 10000),
                      &a) &&
                    a.status == 200 && !a.cookie.empty(),
                "the player logs on");
    cookie() = a.cookie;
}

} // namespace

// The service started and the player logged on, before the fuzzer times the inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::start_core();
    log_on();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 64 * 1024)
        return 0;
    const uint8_t switches = data[0];
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *const paths[3] = {"/playdock/Logon.jsp", "/playdock/postTourGame.jsp", "/playdock/getTourList.jsp"};
    const unsigned kind = switches & 3u;
    std::string raw;
    if (kind == 3) {
        raw = body;
    } else {
        const char *type = (switches & 8u) ? "text/plain" : "application/x-www-form-urlencoded";
        const char *method = (switches & 16u) ? "GET" : "POST";
        raw = request(method, paths[kind], type, (switches & 4u) != 0, body);
    }
    Answer a;
    bool finished = false;
    const std::string answer = round_trip(raw, AnswerWithinMs, &finished);
    fuzz::check(finished, "the service answers a request, or closes its connection, within 2 s", raw);
    if (!split(answer, &a))
        return 0;
    // As the game's connection keeps cookies.
    if (!a.cookie.empty())
        cookie() = a.cookie;
    if (a.status >= 200 && a.status <= 299)
        game_reads(a);
    return 0;
}
