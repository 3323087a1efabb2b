// Answers of the web service from any bytes, through a server on the loopback and
// the blocking HTTP connection, into the answer's tree, then through the checks the
// tournament run makes before it uses an answer. A tournament those checks accept
// must be stored and read back as the same file. Input: one byte of switches (bit 0:
// the rest is the whole answer, head included; otherwise it is the body of a "200 OK"
// answer), then the bytes.
#include "FuzzSupport.h"

#include "App/GameEngine/Internet/internet_SyncAnswer.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/AString.h"
#include "Engine/Internet/ConnectionHttp.h"

#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers every request on 127.0.0.1 with the bytes it was last given, then closes.
class AnswerServer {
public:
    // Returns true only once the socket listens, so a client may connect straight away: the system
    // queues connections even before serve() first accepts.
    bool start() {
        _socket = socket(AF_INET, SOCK_STREAM, 0);
        if (_socket < 0)
            return false;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address asks for port 0, which lets the system pick a free one; getsockname()
        // then tells which. Fuzzers running side by side therefore do not compete for a fixed
        // port.
        socklen_t length = sizeof(address);
        if (bind(_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(_socket, 8) != 0 ||
            getsockname(_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        // The detached thread uses this object until the process ends, so the object must never be
        // destroyed.
        std::thread([this] { serve(); }).detach();
        return true;
    }
    // The lock is needed because serve() copies the answer on its own thread. A new answer holds
    // for connections whose copy is made after this call.
    void set_answer(const std::string &answer) {
        std::lock_guard<std::mutex> lock(_mutex);
        _answer = answer;
    }

    // In host byte order; 0 until start() has bound the socket.
    unsigned short port = 0;

private:
    void serve() {
        for (;;) {
            int client = accept(_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            // The request is read before answering because closing a socket with unread bytes can
            // reset the connection and lose the answer on its way.
            read_request(client);
            std::string answer;
            {
                // Copied under the lock and sent without it, so a slow client does not hold up
                // set_answer().
                std::lock_guard<std::mutex> lock(_mutex);
                answer = _answer;
            }
            // send() may take fewer bytes than offered, hence the loop. With MSG_NOSIGNAL a client
            // that has gone gives an error here instead of a SIGPIPE, which would end the process.
            for (size_t sent = 0; sent < answer.size();) {
                ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            shutdown(client, SHUT_WR);
            close(client);
        }
    }
    // The head, then as many body bytes as it announces.
    static void read_request(int client) {
        std::string request;
        char buffer[4096];
        size_t head_end = std::string::npos;
        while (head_end == std::string::npos && request.size() < 65536) {
            ssize_t n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
            head_end = request.find("\r\n\r\n");
        }
        if (head_end == std::string::npos)
            return;
        size_t body = 0;
        // Each pass stands on a line's CRLF, so the next header starts at at + 2 and its value 15
        // characters later, at at + 17. For "Content-Length: 15" strtoul() skips the space and
        // gives 15. The loop ends at head_end, the CRLF before the blank line.
        for (size_t at = request.find("\r\n"); at < head_end; at = request.find("\r\n", at + 2))
            if (strncasecmp(request.c_str() + at + 2, "Content-Length:", 15) == 0)
                body = strtoul(request.c_str() + at + 17, nullptr, 10);
        // Part of the body may have come with the head, so the total is counted: with head_end 200
        // and a body of 15, reading stops at 219 bytes.
        while (request.size() < head_end + 4 + body) {
            ssize_t n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
        }
    }

    int _socket = -1;
    std::mutex _mutex;
    std::string _answer;
};

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the tournament run does with an answer before it keeps anything of it.
void use_answer(const DataTree &tree) {
    sync_answer::Sync sync;
    AString problem;
    if (!sync_answer::read_sync(tree, &sync, &problem) || !sync.state)
        return;
    const char *alias = nullptr;
    // A rejected alias does not end the run; the tournaments are still checked.
    if (sync_answer::read_alias(sync.node, &alias, &problem))
        fuzz::check(sync_answer::fits_profile(alias), "an accepted alias fits the profile");
    const DataNode *data = tree.root() ? tree.root()->find_child("data") : nullptr;
    if (!data)
        return;
    const std::string first = fuzz::scratch_dir() + "received.xml", second = fuzz::scratch_dir() + "again.xml";
    for (const DataNode *node : data->children()) {
        u32 id = 0;
        // The name is compared first, so check_tournament() sees only tournament nodes.
        if (strcmp(node->name(), "tournament") != 0 || !sync_answer::check_tournament(node, 1700000000u, &id, &problem))
            continue;
        Tournament received;
        fuzz::check(received.read(node, "the answer"), "a tournament the checks accept is read");
        fuzz::check(received.save(first.c_str()), "an accepted tournament is stored");
        Tournament stored;
        fuzz::check(stored.load(first.c_str()), "a stored tournament reads back", read_file(first));
        fuzz::check(stored.save(second.c_str()), "a tournament read back is stored");
        // Two saved files are compared, not the file and the received bytes, since the answer need
        // not be laid out as save() writes it.
        fuzz::check(read_file(first) == read_file(second), "stored, read and stored again: the same file",
                    read_file(first) + "\n---\n" + read_file(second));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    // One server serves all inputs of the process; it is made at the first one and kept, as its
    // thread goes on using it.
    static AnswerServer *server = nullptr;
    if (!server) {
        server = new AnswerServer;
        fuzz::check(server->start(), "answer server started");
    }
    // The switch byte must be there, or size - 1 below would wrap around.
    if (size < 1 || size > (1u << 20))
        return 0;
    std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) {
        server->set_answer(bytes);
    } else {
        // The length is counted from the bytes, so the head always fits the body: an input of 6
        // bytes with an even first byte announces 5.
        server->set_answer("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                           std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n" + bytes);
    }
    ConnectionHttp connection;
    ConnectionSettings settings;
    settings.port = server->port;
    settings.connect_timeout_ms = 2000;
    settings.timeout_ms = 2000;
    connection.set_settings(settings);
    if (connection.open("127.0.0.1", "playdock/getTourList.jsp", "Content-Type: application/x-www-form-urlencoded",
                        "POST") &&
        connection.send_blocking("login=me&pass=x")) {
        // A reference obtained from the connection, so it is used up before close().
        const DataTree &tree = connection.response_tree();
        fuzz::check(tree.root() != nullptr, "an answer read has its tree");
        use_answer(tree);
    }
    connection.close();
    return 0;
}
