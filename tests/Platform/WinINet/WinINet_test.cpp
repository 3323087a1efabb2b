// The WinINet stand-in against a real HTTP server on the loopback: what goes on the
// wire, cookies per session, proxies, waits and their limits, and the handle tree.
#include "WinINet/wininet.h"

#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

// Runs the WinINet calls against a shared HTTP server on the loopback and checks both what the
// server received and which error codes come back. connect opens a session with a connection below
// it, exchange carries one POST through to the end of its answer, and fields takes the server's
// echo apart. Tests that look at a single step, a timing or a handle's state make the calls
// themselves. The open session is kept in a member that TearDown closes, so a test that closes it
// early must clear or replace that member.
class WinINetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server->running()) << server->error; }
    // Closing the session also closes the connections and requests below it, so the tests may
    // leave those open.
    void TearDown() override {
        if (session)
            InternetCloseHandle(session);
    }

    // A session and a connection to the test server (or `port`).
    HINTERNET connect(unsigned short port = 0, DWORD access = INTERNET_OPEN_TYPE_DIRECT) {
        // This overwrites the session without closing an earlier one, so a test that connects
        // again has to close the old session first.
        session = InternetOpenA("Test Agent", access, nullptr, nullptr, INTERNET_FLAG_NO_CACHE_WRITE);
        EXPECT_NE(nullptr, session);
        return InternetConnectA(session, "127.0.0.1", port ? port : server->port, nullptr, nullptr,
                                INTERNET_SERVICE_HTTP, 0, 0);
    }

    // Times are in milliseconds. The callers set them on the session after connecting but before
    // opening the request that is to keep to them.
    static void set_timeouts(HINTERNET h, DWORD connect_ms, DWORD receive_ms) {
        EXPECT_TRUE(InternetSetOptionA(h, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof(connect_ms)));
        EXPECT_TRUE(InternetSetOptionA(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_ms, sizeof(receive_ms)));
    }

    // Sends one request and reads the whole answer; false when any step failed,
    // with the error code kept.
    bool exchange(HINTERNET connection, const char *object, const std::string &body = "",
                  const char *headers = "", std::string *answer = nullptr) {
        HINTERNET request = HttpOpenRequestA(connection, "POST", object, nullptr, nullptr, nullptr, 0, 0);
        if (!request) {
            error = GetLastError();
            return false;
        }
        // The lengths are passed explicitly, so the body may hold any bytes, zeros included. The
        // cast is there because the call takes a pointer to non-const data.
        bool ok = HttpSendRequestA(request, headers, DWORD(strlen(headers)), const_cast<char *>(body.data()),
                                   DWORD(body.size()));
        std::string text;
        // n starts at 1 only to enter the loop. A successful read of 0 bytes marks the end of the
        // answer, and a failed send skips the loop altogether.
        for (DWORD n = 1; ok && n;) {
            char buffer[256];
            ok = InternetReadFile(request, buffer, sizeof(buffer), &n);
            // After a failed read n is not relied on, so nothing is added.
            text.append(buffer, ok ? n : 0);
        }
        // The code is fetched before the request is closed, since that call could replace the last
        // error.
        error = ok ? 0 : GetLastError();
        InternetCloseHandle(request);
        // Handed over after a failure too, with whatever had arrived by then.
        if (answer)
            *answer = text;
        return ok;
    }

    // The fields of the server's echo answer, decoded.
    static std::map<std::string, std::string> fields(const std::string &answer) {
        std::map<std::string, std::string> out;
        size_t at = 0;
        while (at < answer.size()) {
            size_t end = answer.find('\n', at);
            // On a last line without a newline end is npos. The count is then far too large, and
            // substr cuts it down to the rest of the text.
            std::string line = answer.substr(at, end - at);
            // The marker is six characters long, and the closing quote is one more to leave out.
            // For method:s = "504f5354" colon is 6 and the line has 21 characters, so substr(12,
            // 8) takes just the eight digits. Lines without the marker are skipped.
            size_t colon = line.find(":s = \"");
            if (colon != std::string::npos)
                out[line.substr(0, colon)] = unhex(line.substr(colon + 6, line.size() - colon - 7));
            at = end == std::string::npos ? answer.size() : end + 1;
        }
        return out;
    }

    // One server serves all the tests; the fixture only points to it and does not own it.
    HttpTestServer *server = &HttpTestServer::shared();
    HINTERNET session = nullptr;
    // The code of the last exchange, 0 after a success.
    DWORD error = 0;
};

TEST_F(WinINetTest, PostArrivesAsSentWithoutExpectOrProxy) {
    // A proxy in the environment is not taken by a direct session.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    HINTERNET c = connect();
    // The length is given because the last two bytes are not text: 20 characters and these two
    // make 22. They show that the body is passed on byte for byte.
    std::string body("login=a%26b&pass=x+y\x01\xff", 22);
    std::string answer;
    // The object has no leading slash, yet the server must see /echo. The second header ends in a
    // bare newline, and its value must still arrive without it.
    ASSERT_TRUE(exchange(c, "echo", body, "Content-Type: application/x-www-form-urlencoded\r\nX-Extra: 1\n", &answer))
        << error;
    auto f = fields(answer);
    EXPECT_EQ("POST", f["method"]);
    EXPECT_EQ("/echo", f["path"]);
    EXPECT_EQ(body, f["body"]);
    EXPECT_EQ("22", f["content_length"]);
    EXPECT_EQ("application/x-www-form-urlencoded", f["content_type"]);
    EXPECT_EQ("1", f["extra"]);
    EXPECT_EQ("Test Agent", f["agent"]);
    // Looking up a name the answer does not contain also yields an empty string, so this holds
    // whether the field is empty or absent.
    EXPECT_EQ("", f["expect"]);
}

TEST_F(WinINetTest, PreconfiguredSessionTakesTheProxyFromTheEnvironment) {
    // It has to live until the exchange is over, since its port number stands in the proxy
    // address.
    RefusingPort proxy;
    std::string address = "http://127.0.0.1:" + std::to_string(proxy.port);
    setenv("http_proxy", address.c_str(), 1);
    setenv("no_proxy", "", 1);
    HINTERNET c = connect(0, INTERNET_OPEN_TYPE_PRECONFIG);
    bool ok = exchange(c, "echo");
    EXPECT_FALSE(ok);
    // The test server is running and would have answered, so a refused connection shows that the
    // request went to the proxy.
    EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, error);
}

TEST_F(WinINetTest, CookiesLastForTheSessionOnly) {
    HINTERNET c = connect();
    // The answer itself does not matter; the request is made for the cookie that comes with it.
    ASSERT_TRUE(exchange(c, "/login"));
    std::string answer;
    ASSERT_TRUE(exchange(c, "/echo", "", "", &answer));
    EXPECT_EQ("session=s3cr3t", fields(answer)["cookie"]);
    // A second connection of the same session shares them too.
    HINTERNET c2 = InternetConnectA(session, "127.0.0.1", server->port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_TRUE(exchange(c2, "/echo", "", "", &answer));
    EXPECT_EQ("session=s3cr3t", fields(answer)["cookie"]);

    // Closed by hand because connect puts a new session into the same member. The new one must
    // start without cookies.
    InternetCloseHandle(session);
    c = connect();
    ASSERT_TRUE(exchange(c, "/echo", "", "", &answer));
    EXPECT_EQ("", fields(answer)["cookie"]);
}

TEST_F(WinINetTest, ReadsFillTheBufferUntilTheEnd) {
    HINTERNET c = connect();
    HINTERNET r = HttpOpenRequestA(c, "GET", "/sized?n=600", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestA(r, nullptr, 0, nullptr, 0));
    DWORD status = 0, size = sizeof(status);
    ASSERT_TRUE(HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    EXPECT_EQ(200u, status);
    std::vector<DWORD> reads;
    for (DWORD n = 1; n;) {
        char buffer[256];
        ASSERT_TRUE(InternetReadFile(r, buffer, sizeof(buffer), &n));
        reads.push_back(n);
    }
    // 600 bytes through a buffer of 256 are two full reads, the remaining 88 and an empty read for
    // the end. A short read before the end would change this list.
    EXPECT_EQ((std::vector<DWORD>{256, 256, 88, 0}), reads);
    // Starts at a value other than 0, so that the 0 below must have been written by the call.
    DWORD available = 7;
    EXPECT_TRUE(InternetQueryDataAvailable(r, &available, 0, 0));
    EXPECT_EQ(0u, available);
}

TEST_F(WinINetTest, ErrorStatusIsAnAnswerWithItsCode) {
    HINTERNET c = connect();
    HINTERNET r = HttpOpenRequestA(c, "POST", "/status/503", nullptr, nullptr, nullptr, 0, 0);
    // The send succeeds even for a 503, because an answer did arrive; its status has to be asked
    // for.
    ASSERT_TRUE(HttpSendRequestA(r, "", 0, nullptr, 0));
    // One byte is too little for a DWORD. The failing call writes the needed size into the same
    // variable, which is why the second query can use it unchanged.
    DWORD status = 0, size = 1;
    EXPECT_FALSE(HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(sizeof(DWORD), size);
    ASSERT_TRUE(HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    EXPECT_EQ(503u, status);
}

TEST_F(WinINetTest, FailuresCarryTheirReasonAndEndInTime) {
    RefusingPort refusing;
    struct Case {
        const char *name;
        const char *object;
        unsigned short port; // 0: the test server
        bool send_fails;     // else the read fails
        DWORD error;
    } cases[] = {
        {"refused", "/echo", refusing.port, true, ERROR_INTERNET_CANNOT_CONNECT},
        {"stalled before the head", "/stall", 0, true, ERROR_INTERNET_TIMEOUT},
        {"stalled in the body", "/stall_body", 0, false, ERROR_INTERNET_TIMEOUT},
        {"no status line", "/not_http", 0, true, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"closed mid-answer", "/close_mid", 0, false, ERROR_INTERNET_CONNECTION_RESET},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HINTERNET connection = connect(c.port);
        set_timeouts(session, 2000, 500);
        HINTERNET r = HttpOpenRequestA(connection, "POST", c.object, nullptr, nullptr, nullptr, 0, 0);
        ASSERT_NE(nullptr, r);
        auto begin = std::chrono::steady_clock::now();
        BOOL sent = HttpSendRequestA(r, "", 0, nullptr, 0);
        EXPECT_EQ(!c.send_fails, bool(sent));
        // Taken straight after the send, before another call can replace the last error.
        DWORD code = sent ? 0 : GetLastError();
        std::string text;
        // Reads only if the send went through. An answer that ends normally leaves the code at 0,
        // which none of the cases expects.
        for (DWORD n = 1; sent && n;) {
            char buffer[256];
            if (!InternetReadFile(r, buffer, sizeof(buffer), &n)) {
                code = GetLastError();
                break;
            }
            text.append(buffer, n);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(c.error, code);
        // Connecting may take 2 seconds and receiving 0.5, so 3 seconds leaves room for both
        // limits but not for a wait without one.
        EXPECT_LT(seconds, 3.0);
        // Closes this round's connection and request as well. The member is cleared so that
        // TearDown does not close the session again if this was the last round.
        InternetCloseHandle(session);
        session = nullptr;
    }
}

// An asynchronous session never waits: a stalled answer is pending at every call
// until its time-out, and a good one comes in over as many calls as it takes.
TEST_F(WinINetTest, AsynchronousCallsNeverWait) {
    // Opened here and not through connect, which does not ask for an asynchronous session.
    session = InternetOpenA("Test Agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    ASSERT_NE(nullptr, session);
    HINTERNET connection =
        InternetConnectA(session, "127.0.0.1", server->port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    set_timeouts(session, 2000, 800);
    using Clock = std::chrono::steady_clock;
    auto longest = Clock::duration::zero();
    // One call, timed; the longest of all is what a frame could lose.
    auto timed = [&longest](auto call) {
        const auto begin = Clock::now();
        auto result = call();
        longest = std::max(longest, Clock::now() - begin);
        return result;
    };

    HINTERNET stalled = HttpOpenRequestA(connection, "POST", "stall", nullptr, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(timed([&] { return HttpSendRequestA(stalled, "", 0, nullptr, 0); }));
    EXPECT_EQ(ERROR_IO_PENDING, GetLastError());
    DWORD available = 0, code = ERROR_IO_PENDING;
    int calls = 0;
    const auto begin = Clock::now();
    // The 10 seconds only end the test if the time-out never comes.
    while (code == ERROR_IO_PENDING && Clock::now() - begin < std::chrono::seconds(10)) {
        ++calls;
        code = timed([&] { return InternetQueryDataAvailable(stalled, &available, 0, 0); }) ? 0 : GetLastError();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ERROR_INTERNET_TIMEOUT, code);
    // With pauses of 5 ms, a time-out of 800 ms leaves room for up to about 160 calls. A call that
    // waited for the answer would bring the count down to one or two.
    EXPECT_GT(calls, 10);
    InternetCloseHandle(stalled);

    HINTERNET sized = HttpOpenRequestA(connection, "POST", "sized?n=600", nullptr, nullptr, nullptr, 0, 0);
    BOOL sent = timed([&] { return HttpSendRequestA(sized, "", 0, nullptr, 0); });
    // The send may finish at once or still be under way; any other error is a failure.
    EXPECT_TRUE(sent || GetLastError() == ERROR_IO_PENDING);
    std::string text;
    // begin was taken before the stalled request was polled, so the 20 seconds cover both parts of
    // the test.
    for (bool end = false; !end && Clock::now() - begin < std::chrono::seconds(20);) {
        char buffer[256];
        DWORD n = 0;
        if (timed([&] { return InternetReadFile(sized, buffer, sizeof(buffer), &n); })) {
            text.append(buffer, n);
            // Only a successful read of 0 bytes is the end; a pending one fails and is tried
            // again.
            end = n == 0;
        } else {
            ASSERT_EQ(ERROR_IO_PENDING, GetLastError());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(600u, text.size());
    DWORD status = 0, size = sizeof(status);
    ASSERT_TRUE(HttpQueryInfoA(sized, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    EXPECT_EQ(200u, status);
    InternetCloseHandle(sized);
    // Half a second lies below the receive time-out of 800 ms, so a call that sat out the stalled
    // answer would exceed it.
    EXPECT_LT(std::chrono::duration<double>(longest).count(), 0.5) << "no call waited for the network";
}

TEST_F(WinINetTest, SecureFlagSpeaksTlsAndVerifiesThePeer) {
    // The test server speaks plain HTTP only: a TLS handshake with it must fail.
    HINTERNET c = connect();
    HINTERNET r = HttpOpenRequestA(c, "POST", "/echo", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
    ASSERT_NE(nullptr, r);
    // Opening the request succeeds; the failed handshake shows only when the request is sent.
    EXPECT_FALSE(HttpSendRequestA(r, "", 0, nullptr, 0));
    EXPECT_EQ(ERROR_INTERNET_SECURE_FAILURE, GetLastError());
}

TEST_F(WinINetTest, AddressesThatCouldCarryMoreThanAHostAreRefused) {
    session = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // Each of these is empty, malformed or would bring a user, path, port or query into the
    // address.
    for (const char *host : {"", "user@host", "host/path", "host:80", "a b", "[::1", "ho?st"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(nullptr, InternetConnectA(session, host, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        EXPECT_EQ(ERROR_INTERNET_INVALID_URL, GetLastError());
    }
    for (const char *host : {"localhost", "example-host.test", "10.0.0.1", "::1", "[::1]"}) {
        SCOPED_TRACE(host);
        // The handle is made without reaching the host, so nothing needs to answer under these
        // names. An IPv6 address is taken with or without brackets.
        EXPECT_NE(nullptr, InternetConnectA(session, host, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    }
    HINTERNET c = InternetConnectA(session, "localhost", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    // The object goes into the request line, where a space would end it early and a line break
    // would begin a header of the caller's choosing.
    for (const char *object : {"a b", "a\r\nHost: x", "tab\there"}) {
        SCOPED_TRACE(object);
        EXPECT_EQ(nullptr, HttpOpenRequestA(c, "POST", object, nullptr, nullptr, nullptr, 0, 0));
        EXPECT_EQ(ERROR_INTERNET_INVALID_URL, GetLastError());
    }
}

TEST_F(WinINetTest, ClosingAHandleClosesWhatLiesBelowIt) {
    HINTERNET c = connect();
    HINTERNET r = HttpOpenRequestA(c, "POST", "/echo", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(InternetCloseHandle(session));
    session = nullptr;
    DWORD n = 0;
    char buffer[4];
    EXPECT_FALSE(InternetReadFile(r, buffer, sizeof(buffer), &n));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    // The connection went with its session, so closing it now fails like any other use of a dead
    // handle.
    EXPECT_FALSE(InternetCloseHandle(c));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    // A handle of another kind is refused by kind.
    session = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // This session is open, so the error differs from that of a closed handle: a request needs a
    // connection above it.
    EXPECT_EQ(nullptr, HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, GetLastError());
}

TEST_F(WinINetTest, ReadingBeforeSendingIsRefused) {
    HINTERNET c = connect();
    HINTERNET r = HttpOpenRequestA(c, "POST", "/echo", nullptr, nullptr, nullptr, 0, 0);
    DWORD n = 0;
    char buffer[4];
    EXPECT_FALSE(InternetReadFile(r, buffer, sizeof(buffer), &n));
    EXPECT_EQ(ERROR_INTERNET_INCORRECT_HANDLE_STATE, GetLastError());
    ASSERT_TRUE(HttpSendRequestA(r, "", 0, nullptr, 0));
    // A request handle is good for one send; a second needs a new request.
    EXPECT_FALSE(HttpSendRequestA(r, "", 0, nullptr, 0));
    EXPECT_EQ(ERROR_INTERNET_INCORRECT_HANDLE_STATE, GetLastError());
}

} // namespace
