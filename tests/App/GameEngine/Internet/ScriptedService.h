// Test helper: a stand-in web service on 127.0.0.1 that answers each path with the
// answers a test gives it (in order, the last one repeated) and records every
// request it was sent. It serves what the real service never would: broken
// documents, wrong types, error statuses and stalls.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Plays a scripted HTTP server inside the test process. start() binds a loopback socket and
// launches a thread that accepts connections; each connection gets a thread of its own that reads
// one request, records it, picks the answer and closes. The test thread and these threads share
// the answers and the recorded requests under one mutex. port holds a usable value only after
// start() has returned true, and stop() ends the accept loop, cuts stalls short and joins the
// threads.
class ScriptedService {
public:
    struct Answer {
        std::string body;
        int status = 200;
        int stall_ms = 0;        // waits this long before anything is sent
        bool head_only = false;  // the head goes out, then the wait, then the close
    };
    struct Request {
        std::string path;
        std::string body;
        std::string cookie;
    };

    ScriptedService() = default;
    ~ScriptedService() { stop(); }
    ScriptedService(const ScriptedService &) = delete;
    ScriptedService &operator=(const ScriptedService &) = delete;

    bool start() {
        _socket = socket(AF_INET, SOCK_STREAM, 0);
        if (_socket < 0)
            return false;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        // sin_port stays 0 from the initializer, so the system picks a free port, which
        // getsockname then writes back into address.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(_socket, 8) != 0 ||
            getsockname(_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        _thread = std::thread([this] { _serve(); });
        return true;
    }
    void stop() {
        // A second call, such as the destructor's after an explicit stop, ends here because the
        // thread is already joined.
        if (!_thread.joinable())
            return;
        _stopping = true;
        shutdown(_socket, SHUT_RDWR);
        _thread.join();
        // Closed only after the join, so the accept loop cannot poll a descriptor number that has
        // been reused.
        close(_socket);
    }

    // Answers for requests to `path` ("/playdock/Logon.jsp"), used in order; the
    // last stays.
    void answer(const std::string &path, std::vector<Answer> answers) {
        // Replaces whatever is left of an earlier script for this path. The key has to equal the
        // request target exactly, including any query string.
        std::lock_guard<std::mutex> lock(_mutex);
        _answers[path] = std::move(answers);
    }
    void answer(const std::string &path, const std::string &body) { answer(path, {Answer{body}}); }

    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests;
    }
    std::vector<std::string> bodies(const std::string &path) {
        std::vector<std::string> out;
        for (const Request &r : requests())
            if (r.path == path)
                out.push_back(r.body);
        return out;
    }

    // The documents of the protocol.
    static std::string sync(const std::string &attributes, const std::string &inside = "") {
        // Both arguments go in unescaped, so a test can also build malformed XML; `inside` follows
        // the sync element as its sibling.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>\n<sync " + attributes + "/>\n" + inside +
               "</data>\n";
    }

    unsigned short port = 0;

private:
    void _serve() {
        while (!_stopping) {
            pollfd p = {_socket, POLLIN, 0};
            // The timeout makes the loop look at _stopping at least every 100 ms even when no
            // client connects.
            if (poll(&p, 1, 100) <= 0)
                continue;
            int client = accept(_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            // One thread per exchange: a stalled answer holds up no other.
            _clients.emplace_back([this, client] {
                Request request;
                if (_read(client, &request))
                    _reply(client, request);
                close(client);
            });
        }
        // Only this thread touches _clients, so it needs no lock. Joining here means stop()
        // returns after the last exchange has ended.
        for (std::thread &t : _clients)
            t.join();
    }

    // Returns false when the peer closes or fails before the request is complete; such a request
    // is neither recorded nor answered.
    bool _read(int client, Request *request) {
        std::string data;
        size_t head_end = std::string::npos;
        char buffer[4096];
        while (head_end == std::string::npos) {
            ssize_t n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return false;
            data.append(buffer, size_t(n));
            // Searches all bytes so far, since the blank line may be split between two reads.
            head_end = data.find("\r\n\r\n");
        }
        const std::string head = data.substr(0, head_end);
        // The last read may already have brought part of the body along.
        std::string body = data.substr(head_end + 4);
        size_t length = 0;
        for (size_t at = 0; at < head.size();) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos)
                end = head.size();
            std::string line = head.substr(at, end - at);
            at = end + 2;
            // The lower-case copy serves only to match header names; values are cut from `line`
            // and keep their case.
            std::string lower = line;
            for (char &c : lower)
                c = char(tolower(c));
            // 15 is the length of the prefix. Without this header length stays 0 and no further
            // body is awaited.
            if (lower.rfind("content-length:", 0) == 0)
                length = size_t(strtoul(line.c_str() + 15, nullptr, 10));
            else if (lower.rfind("cookie:", 0) == 0)
                request->cookie = line.substr(line.find_first_not_of(' ', 7));
        }
        while (body.size() < length) {
            ssize_t n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return false;
            body.append(buffer, size_t(n));
        }
        // For "POST /a HTTP/1.1" the spaces are at 4 and 7, so the path is the 2 characters from
        // 5.
        const size_t first = head.find(' ');
        const size_t second = head.find(' ', first + 1);
        request->path = head.substr(first + 1, second - first - 1);
        request->body = body;
        return true;
    }

    void _reply(int client, const Request &request) {
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Recorded before anything is sent, so a client that has its answer finds its request
            // in requests(), even for a 404.
            _requests.push_back(request);
            auto found = _answers.find(request.path);
            if (found == _answers.end() || found->second.empty()) {
                answer.status = 404;
            } else {
                answer = found->second.front();
                // With answers A and B, the first request removes A and every later one finds B
                // alone.
                if (found->second.size() > 1)
                    found->second.erase(found->second.begin());
            }
        }
        // Content-Length counts the whole body even for head_only, so the client is promised bytes
        // that never come.
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) +
                           " Scripted\r\nContent-Type: text/xml\r\nConnection: close\r\nSet-Cookie: vsid=scripted; "
                           "Path=/\r\nContent-Length: " +
                           std::to_string(answer.body.size()) + "\r\n\r\n";
        if (answer.head_only)
            _send(client, head);
        // The mutex is already released, so a stall does not block other exchanges or the test's
        // own calls.
        _wait(answer.stall_ms);
        if (!answer.head_only)
            _send(client, head + answer.body);
    }

    void _wait(int ms) {
        // Sleeps in 10 ms slices so that stop() need not sit out a long stall.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
             !_stopping && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    static void _send(int client, const std::string &bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
            // client into an error return instead of a SIGPIPE that would end the test process.
            ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }

    int _socket = -1;
    std::thread _thread;
    std::vector<std::thread> _clients;
    // Atomic because stop() sets it while the accept and client threads read it without the mutex.
    std::atomic<bool> _stopping{false};
    std::mutex _mutex;
    std::map<std::string, std::vector<Answer>> _answers;
    std::vector<Request> _requests;
};
