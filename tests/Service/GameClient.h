// Test side of the tournament protocol: the three requests built byte for byte as
// the game builds them, sent through the engine's own HTTP connection (cookies kept
// between requests), a plain libcurl client for what the game never sends, and
// the reading of every answer with the engine's XML reader into exactly the fields
// the game reads, with their types.
#pragma once

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Memory/Memory.h"
#include "Engine/Internet/ConnectionHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace game_client {

// Holds two clients that share the same body builders and differ in what carries the request.
// GameClient sends through ConnectionHttp and hands the parsed response tree to read_tree(), which
// gives a Reply; RawClient sends through a libcurl handle and gives back the status, body and
// cookie as they came, in a RawAnswer. A body from RawClient can go to read_document(), which
// parses it and ends in the same read_tree(), so both routes are judged by one set of checks.
// Cookies belong to one client object: a log-on counts only for later requests made through the
// same object.
struct RecordView {
    std::string player;
    float score = 0;
    std::string score_log;
    float date = -1.0f;
};

// The numbers are floats, as read_tree() takes them, so whole numbers are exact only up to
// 16777216: 16777217 would read back as 16777216.
struct TournamentView {
    float id = -1, start = 0, duration = 0;
    std::string title, desc;
    std::vector<RecordView> records;
};

// What the game takes from an answer. `problem` names the first thing that would
// trip the game's typed reads; empty when the answer is sound.
struct Reply {
    // Set once /data/sync is found; a text that parses but lacks that node leaves it false.
    bool parsed = false;
    std::string problem;
    bool state = false;
    std::string msg;
    // Tells an empty alias from none at all; tournaments need the attribute to be there.
    bool has_alias = false;
    std::string alias;
    std::vector<TournamentView> tournaments;
    // Filled in by GameClient::send() alone; a Reply straight from read_tree() or read_document()
    // keeps 0.
    unsigned status = 0;

    // Not the opposite of refused(): both are false when the answer has a problem, so a malformed
    // answer never passes for a refusal.
    bool accepted() const { return parsed && problem.empty() && state; }
    bool refused() const { return parsed && problem.empty() && !state; }
};

// The attribute must be there and be a text; callers check is_string() first.
inline std::string text_of(const DataAttribute *a) { return static_cast<const char *>(*a); }

// The reads of the game's synchronizer and tournament records, with the checks of
// their typed reads made explicit.
inline Reply read_tree(const DataTree &tree) {
    Reply r;
    DataNode *root = tree.root();
    DataNode *data = root ? root->find_child("data") : nullptr;
    DataNode *sync = data ? data->find_child("sync") : nullptr;
    if (!sync) {
        r.problem = "no /data/sync";
        return r;
    }
    r.parsed = true;
    // Keeps the first problem only, and reading goes on after it, so the remaining fields are
    // still filled in.
    auto fail = [&r](const std::string &what) {
        if (r.problem.empty())
            r.problem = what;
    };
    DataAttribute *state = sync->find_attribute("state");
    if (!state || !state->is_bool())
        fail("\"state\" missing or not a bool");
    else
        r.state = bool(*state);
    if (DataAttribute *msg = sync->find_attribute("msg")) {
        if (msg->is_string())
            r.msg = text_of(msg);
        else
            fail("\"msg\" is not a text");
    } else if (!r.state) {
        // Also reached when "state" was missing or mistyped, since r.state is then still false;
        // the earlier problem stays the one reported.
        fail("a refusal without \"msg\"");
    }
    if (DataAttribute *alias = sync->find_attribute("alias")) {
        if (alias->is_string()) {
            r.has_alias = true;
            r.alias = text_of(alias);
        } else {
            fail("\"alias\" is not a text");
        }
    }
    Array<DataNode *> found(mem_tmp());
    // Tournaments are children of "data", beside "sync" and not inside it.
    data->find_children("tournament", found);
    if (found.count() && !r.has_alias)
        fail("tournaments without an alias");
    for (u32 i = 0; i < found.count(); ++i) {
        DataNode *node = found[i];
        TournamentView t;
        // The two arrays run in step: name k is read into target k, so their order must match.
        const char *numbers[] = {"id", "start", "duration"};
        float *targets[] = {&t.id, &t.start, &t.duration};
        for (int k = 0; k < 3; ++k) {
            DataAttribute *a = node->find_attribute(numbers[k]);
            if (!a || !a->is_number())
                fail(std::string("tournament \"") + numbers[k] + "\" missing or not a number");
            else
                *targets[k] = float(*a);
        }
        DataAttribute *title = node->find_attribute("title");
        if (!title || !title->is_string())
            fail("tournament \"title\" missing or not a text");
        else
            t.title = text_of(title);
        // Optional, unlike the title: without it the text stays empty and no problem is noted.
        if (DataAttribute *desc = node->find_attribute("desc")) {
            if (desc->is_string())
                t.desc = text_of(desc);
            else
                fail("tournament \"desc\" is not a text");
        }
        for (const char *added : {"synch_date", "end", "seed"})
            if (node->find_attribute(added))
                fail(std::string("the game adds \"") + added + "\" itself");
        // The node itself is required, but it may be empty: a tournament nobody has a result in
        // still needs its HOF.
        DataNode *hof = node->find_child("HOF");
        if (!hof) {
            fail("tournament without HOF");
        } else {
            Array<DataNode *> records(mem_tmp());
            hof->find_children("record", records);
            for (u32 j = 0; j < records.count(); ++j) {
                DataNode *rec = records[j];
                RecordView v;
                DataAttribute *player = rec->find_attribute("player");
                // The check below cuts the score to a whole number before comparing it, so 0.5 is
                // turned down just as 0 is, while 1.5 passes and is kept as 1.5.
                DataAttribute *score = rec->find_attribute("score");
                DataAttribute *log = rec->find_attribute("score_log");
                DataAttribute *date = rec->find_attribute("date");
                if (!player || !player->is_string())
                    fail("record \"player\" missing or not a text");
                else
                    v.player = text_of(player);
                // A score of 0 or none throws the whole table away.
                if (!score || !score->is_number() || int(float(*score)) == 0)
                    fail("record \"score\" missing, not a number or 0");
                else
                    v.score = float(*score);
                if (log && !log->is_string())
                    fail("record \"score_log\" is not a text");
                else if (log)
                    v.score_log = text_of(log);
                if (date && !date->is_number())
                    fail("record \"date\" is not a number");
                else if (date)
                    v.date = float(*date);
                if (rec->find_attribute("synch"))
                    fail("the game sets \"synch\" itself");
                // Kept even when a check failed, so the number of records matches the answer's; a
                // field that failed holds its default.
                t.records.push_back(v);
            }
        }
        r.tournaments.push_back(t);
    }
    return r;
}

// Parses a whole answer as the game's connection does.
inline Reply read_document(const std::string &text) {
    DataParser parser;
    DataTree tree;
    // Text that is empty or does not parse leaves `parsed` false, so the reply counts as neither
    // accepted nor refused.
    if (text.empty() || !parser.parse_text(text.data(), u32(text.size()), "answer", &tree)) {
        Reply r;
        r.problem = "does not parse";
        return r;
    }
    return read_tree(tree);
}

// The form encoding of the game's bodies.
inline std::string encode(const std::string &value) {
    std::string out;
    char hex[4];
    // Unsigned, so that a byte above 127 prints as two digits: the two UTF-8 bytes C3 A9 become
    // "%C3%A9". A negative char would print as FFFFFFC3 and be cut to "%FF".
    for (unsigned char c : value) {
        // Spelled out rather than left to isalnum(), which depends on the locale. Everything else
        // but the space is escaped, "~" too: "a b&c~" becomes "a+b%26c%7E".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// One formatted field of the game's posts: left out past 256 characters.
inline std::string field(const std::string &text) { return text.size() <= 256 ? text : std::string(); }

// Neither value goes through field(), so a long login or password is sent whole.
inline std::string logon_body(const std::string &login, const std::string &pass) {
    return "login=" + encode(login) + "&pass=" + encode(pass);
}

// The limit of field() counts the name and the encoded text together. "&log=" takes 5 characters,
// which leaves 251: 83 escaped bytes (249 characters) are sent, 84 (252) drop the whole field,
// name included. The product has no such limit.
inline std::string post_body(unsigned tid, unsigned score, const std::string &log, float date,
                             const std::string &product = "vantas_pc") {
    // Room for any finite float: the largest has 39 digits, and with a sign, the point, six
    // decimals and "&time=" that makes 53 characters.
    char time[64];
    snprintf(time, sizeof(time), "&time=%f", double(date));
    // Both numbers pass through int, so a value past 2147483647 goes out negative: 4294967295 is
    // sent as -1.
    return "&product=" + encode(product) + field("&tid=" + std::to_string(int(tid))) +
           field("&score=" + std::to_string(int(score))) + field("&log=" + encode(log)) + field(time);
}

// A negative tid leaves the field out; 0 is sent as "&tid=0". The product comes last here, but
// first in post_body().
inline std::string list_body(int tid) {
    std::string body = tid >= 0 ? field("&tid=" + std::to_string(tid)) : std::string();
    return body + "&product=" + encode("vantas_pc");
}

const char *const FormHeader = "Content-Type: application/x-www-form-urlencoded";

// A player's game: the engine's connection in its blocking mode.
class GameClient {
public:
    explicit GameClient(unsigned short port) {
        ConnectionSettings s;
        s.port = port;
        s.connect_timeout_ms = 5000;
        s.timeout_ms = 20000;
        _conn.set_settings(s);
        // A failed open is only remembered here; each send() then reports it as "no connection".
        _open = _conn.open("127.0.0.1", "", FormHeader, "POST");
    }

    Reply logon(const std::string &login, const std::string &pass) {
        return send("playdock/Logon.jsp", logon_body(login, pass));
    }
    // The defaults still send their fields: "&log=" with nothing after it and "&time=-1.000000".
    Reply post(unsigned tid, unsigned score, const std::string &log = "", float date = -1.0f,
               const std::string &product = "vantas_pc") {
        return send("playdock/postTourGame.jsp", post_body(tid, score, log, date, product));
    }
    Reply list(int tid = -1) { return send("playdock/getTourList.jsp", list_body(tid)); }

    // `path` has no leading slash here, unlike the paths RawClient::request() takes, which are
    // joined straight to the port.
    Reply send(const char *path, const std::string &body) {
        Reply r;
        if (!_open) {
            r.problem = "no connection";
            return r;
        }
        _conn.set_object(path);
        bool sent = _conn.send_blocking(AString(body.c_str()));
        if (!sent) {
            r.status = _conn.last_status();
            r.problem = "transfer failed, status " + std::to_string(r.status);
            return r;
        }
        // read_tree() returns a fresh Reply with status 0, so the status must be set after this
        // assignment.
        r = read_tree(_conn.response_tree());
        r.status = _conn.last_status();
        return r;
    }

private:
    ConnectionHttp _conn;
    bool _open = false;
};

// A plain HTTP exchange, for what the game never sends. Safe from any thread.
struct RawAnswer {
    long status = 0;
    std::string body;
    std::string cookie; // the Set-Cookie header's value
    // The transfer ran to its end, whatever the status: a 404 with its body is still ok.
    bool ok = false;
    // From the request's start to its end (answer, failure or time-out), as the client
    // library tells it: what this process does around it is not counted.
    double seconds = 0.0;
};

// One object serves one thread at a time: the handle, _upload and _sent are shared by all its
// requests.
class RawClient {
public:
    // Options set here stay on the handle for every request; request() sets or clears only those
    // that change from one to the next.
    explicit RawClient(unsigned short port, const char *source_address = nullptr) : _port(port) {
        _easy = curl_easy_init();
        curl_easy_setopt(_easy, CURLOPT_COOKIEFILE, ""); // cookies kept by this client
        // Keeps libcurl from using signals for time-outs, which would not suit a process with
        // several threads.
        curl_easy_setopt(_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(_easy, CURLOPT_TIMEOUT_MS, 30000L);
        // An empty proxy overrides any named in the environment, so requests go straight to the
        // loopback address.
        curl_easy_setopt(_easy, CURLOPT_PROXY, "");
        // The "host!" prefix makes libcurl take the text as an address or host name, never as the
        // name of a network interface.
        if (source_address)
            curl_easy_setopt(_easy, CURLOPT_INTERFACE, (std::string("host!") + source_address).c_str());
    }
    ~RawClient() { curl_easy_cleanup(_easy); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    // `method` null: POST with the form type, unless `content_type` names another.
    RawAnswer request(const std::string &path, const std::string &body, const char *method = nullptr,
                      const char *content_type = "application/x-www-form-urlencoded", bool chunked = false,
                      const std::vector<std::string> &extra_headers = {}) {
        RawAnswer a;
        std::string url = "http://127.0.0.1:" + std::to_string(_port) + path;
        curl_slist *headers = nullptr;
        // A header with no value removes libcurl's own: otherwise a larger body could be held back
        // while it waits for a "100 Continue".
        headers = curl_slist_append(headers, "Expect:");
        // None at all when null: curl would otherwise add the form type of its own.
        headers = curl_slist_append(headers, (std::string("Content-Type:") + (content_type ? " " : "") +
                                              (content_type ? content_type : ""))
                                                 .c_str());
        if (chunked)
            headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
        for (const std::string &h : extra_headers)
            headers = curl_slist_append(headers, h.c_str());
        curl_easy_setopt(_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, headers);
        // `body` is ignored for GET. Any other method is set up as a POST, with only the method's
        // word replaced further down.
        if (method && strcmp(method, "GET") == 0) {
            curl_easy_setopt(_easy, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(_easy, CURLOPT_POST, 1L);
            _upload = body;
            // on_read() counts from here; a count left from a longer earlier body would make its
            // subtraction wrap around.
            _sent = 0;
            if (chunked) {
                // With no fields set, libcurl asks on_read() for the body; a pointer left from an
                // earlier plain request would be used instead. The size of -1 likewise clears the
                // earlier length.
                curl_easy_setopt(_easy, CURLOPT_POSTFIELDS, nullptr);
                curl_easy_setopt(_easy, CURLOPT_READFUNCTION, &RawClient::on_read);
                curl_easy_setopt(_easy, CURLOPT_READDATA, this);
                curl_easy_setopt(_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
            } else {
                // The explicit size lets a body hold zero bytes. libcurl keeps only the pointer to
                // the data, so _upload must not change until the transfer ends.
                curl_easy_setopt(_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(_upload.size()));
                curl_easy_setopt(_easy, CURLOPT_POSTFIELDS, _upload.data());
            }
            if (method)
                curl_easy_setopt(_easy, CURLOPT_CUSTOMREQUEST, method);
        }
        curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &RawClient::on_body);
        // Both targets lie in the local answer, so these pointers hold for this transfer only and
        // are set anew each time.
        curl_easy_setopt(_easy, CURLOPT_WRITEDATA, &a.body);
        curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &RawClient::on_header);
        curl_easy_setopt(_easy, CURLOPT_HEADERDATA, &a.cookie);
        CURLcode rc = curl_easy_perform(_easy);
        curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &a.status);
        curl_easy_getinfo(_easy, CURLINFO_TOTAL_TIME, &a.seconds);
        a.ok = rc == CURLE_OK;
        curl_slist_free_all(headers);
        // The handle outlives this call: a method left set would replace the word of the next GET
        // or POST, and the header list has just been freed.
        curl_easy_setopt(_easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, nullptr);
        return a;
    }
    RawAnswer logon(const std::string &login, const std::string &pass) {
        return request("/playdock/Logon.jsp", logon_body(login, pass));
    }
    RawAnswer post(unsigned tid, unsigned score, const std::string &log = "", float date = -1.0f) {
        return request("/playdock/postTourGame.jsp", post_body(tid, score, log, date));
    }
    RawAnswer list(int tid = -1) { return request("/playdock/getTourList.jsp", list_body(tid)); }

private:
    // Called once per piece as the body arrives, hence the append; returning less than the full
    // count would make libcurl abort the transfer.
    static size_t on_body(char *data, size_t size, size_t n, void *out) {
        static_cast<std::string *>(out)->append(data, size * n);
        return size * n;
    }
    static size_t on_header(char *data, size_t size, size_t n, void *out) {
        std::string line(data, size * n);
        // Called once per header line. The name is matched in exactly this case, and a later
        // Set-Cookie replaces an earlier one.
        if (line.compare(0, 11, "Set-Cookie:") == 0) {
            // From "Set-Cookie: id=7; Path=/" and its line end, start is 12 and end 23, which
            // gives the 12 characters "id=7; Path=/": attributes stay, the line end goes.
            size_t start = line.find_first_not_of(' ', 11);
            size_t end = line.find_last_not_of("\r\n");
            *static_cast<std::string *>(out) = line.substr(start, end + 1 - start);
        }
        return size * n;
    }
    static size_t on_read(char *buffer, size_t size, size_t n, void *self) {
        RawClient *c = static_cast<RawClient *>(self);
        // Small pieces, so the server sees the body grow in many chunks.
        size_t room = std::min(size * n, size_t(512));
        size_t left = c->_upload.size() - c->_sent;
        size_t take = std::min(room, left);
        memcpy(buffer, c->_upload.data() + c->_sent, take);
        c->_sent += take;
        // Returning 0 once nothing is left ends the upload: a body of 1300 bytes goes as at most
        // 512, 512 and 276, then 0.
        return take;
    }

    unsigned short _port;
    // Owned by this object and freed in the destructor, hence no copies; it holds the cookies
    // between requests.
    CURL *_easy;
    std::string _upload;
    size_t _sent = 0;
};

} // namespace game_client
