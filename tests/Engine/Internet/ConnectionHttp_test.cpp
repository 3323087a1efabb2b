// The HTTP connection against a real server on the loopback: the stepped mode's
// stages and reports, what arrives at the server, cookies, failures and their texts,
// and the blocking mode.
#include "Engine/Internet/ConnectionHttp.h"

#include "HttpTestServer.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const Form = "Content-Type: application/x-www-form-urlencoded";
const char *const Secret = "login=me&pass=SeCrEt%26";

struct Recorder : ConnectionEventHandler {
    void on__request_accomplished(bool ok, const char *text) override {
        log += std::string("request ") + (ok ? "ok" : "failed") + (*text ? " " : "") + text;
        if (then)
            then();
    }
    void on__connection_established(bool ok, const char *text) override {
        log += std::string("connected ") + (ok ? "ok" : "failed") + (*text ? " " : "") + text;
        if (then)
            then();
    }
    std::string log;
    std::function<void()> then;
};

class ConnectionHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error;
        CaptureLogOutput::install();
        conn.set_settings(settings_for(server->port));
        conn.add_event_handler(&events);
    }
    void TearDown() override {
        // Nothing a connection logs may hold a request body.
        EXPECT_EQ(std::string::npos, CaptureLogOutput::all_text().find("SeCrEt")) << CaptureLogOutput::all_text();
        Log::close();
    }

    static ConnectionSettings settings_for(unsigned short port) {
        ConnectionSettings s;
        s.port = port;
        s.connect_timeout_ms = 2000;
        s.timeout_ms = 600;
        return s;
    }

    // Runs passes until a report comes, at most 10 s; returns it. The stepped mode
    // never waits for the network, so the passes wait for it a little each.
    std::string run(int dt = 16) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (events.log.empty() && std::chrono::steady_clock::now() < give_up) {
            Updatable::update_all(dt);
            if (events.log.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string report = events.log;
        events.log.clear();
        return report;
    }
    std::string connect() {
        conn.request("127.0.0.1", "", Form, "POST");
        return run();
    }
    std::string post(const char *object, const char *body = Secret) {
        conn.set_object(object);
        conn.send(body);
        return run();
    }
    std::string field(const char *name) {
        DataNode *root = conn.response_tree().root();
        DataAttribute *a = root ? root->find_attribute(name) : nullptr;
        return a && a->is_string() ? unhex(static_cast<const char *>(*a)) : "<none>";
    }

    HttpTestServer *server = &HttpTestServer::shared();
    ConnectionHttp conn;
    Recorder events;
};

TEST_F(ConnectionHttpTest, FormPostArrivesAsSentAndCookiesComeBack) {
    ASSERT_EQ("connected ok", connect());
    EXPECT_TRUE(conn.session_open());
    EXPECT_TRUE(conn.connection_open());
    ASSERT_EQ("request ok", post("login", "login=me"));
    ASSERT_EQ("request ok", post("echo"));
    EXPECT_EQ("POST", field("method"));
    EXPECT_EQ("/echo", field("path"));
    EXPECT_EQ(Secret, field("body"));
    EXPECT_EQ(std::to_string(strlen(Secret)), field("content_length"));
    EXPECT_EQ("application/x-www-form-urlencoded", field("content_type"));
    EXPECT_EQ("Microsoft Internet Explorer", field("agent"));
    EXPECT_EQ("", field("expect"));
    EXPECT_EQ("session=s3cr3t", field("cookie"));
    EXPECT_EQ(200u, conn.last_status());
    EXPECT_FALSE(conn.request_open());
    conn.close();
    conn.close();
    EXPECT_FALSE(conn.session_open());
}

TEST_F(ConnectionHttpTest, SteppedModeSpreadsTheExchangeOverTicks) {
    conn.set_step_period(2000);
    conn.request("127.0.0.1", "", Form, "POST");
    // The first pass gives the timer 0, then 500 ms a pass use the 2000 ms up;
    // the stage runs in the pass after that.
    for (int pass = 1; pass <= 5; ++pass)
        Updatable::update_all(500);
    EXPECT_EQ(u32(ConnectionHttp::StateConnectPending), conn.state());
    EXPECT_FALSE(conn.session_open());
    Updatable::update_all(500);
    EXPECT_EQ("connected ok", events.log);
    events.log.clear();

    conn.set_object("sized?n=600");
    conn.send(Secret);
    // Restarted before any pass saw it stopped, the timer counts from the first pass.
    for (int pass = 1; pass <= 4; ++pass)
        Updatable::update_all(500);
    EXPECT_EQ(u32(ConnectionHttp::StateTransferPending), conn.state());
    Updatable::update_all(500); // the transfer stage: sent, nothing read yet
    EXPECT_TRUE(conn.state() == ConnectionHttp::StateAwaitingAnswer || conn.state() == ConnectionHttp::StateReceiving)
        << conn.state();
    EXPECT_EQ(0u, conn.response().length());
    // Each pass takes at most one chunk of what has come, and none waits for more.
    std::vector<u32> lengths;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events.log.empty() && std::chrono::steady_clock::now() < give_up) {
        const u32 before = conn.response().length();
        Updatable::update_all(500);
        const u32 after = conn.response().length();
        EXPECT_LE(after - before, u32(ConnectionHttp::ReadChunk));
        if (after != before)
            lengths.push_back(after);
        else if (events.log.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(lengths.size(), 3u);
    EXPECT_EQ(600u, lengths.back());
    EXPECT_EQ("request ok", events.log);
    EXPECT_EQ(u32(ConnectionHttp::StateIdle), conn.state());
    EXPECT_EQ(1, conn.active);
    Updatable::update_all(500);
    EXPECT_EQ(0, conn.active);
    DataNode *root = conn.response_tree().root();
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("/", root->name());
    ASSERT_NE(nullptr, root->find_attribute("pad"));
}

TEST_F(ConnectionHttpTest, AnswersParseAsXmlOrCfgAndStopAtAZeroByte) {
    ASSERT_EQ("connected ok", connect());
    ASSERT_EQ("request ok", post("xml"));
    DataNode *sync = conn.response_tree().get_node_by_path("/data/sync");
    ASSERT_NE(nullptr, sync);
    EXPECT_TRUE(bool(*sync->find_attribute("state")));
    EXPECT_STREQ("hello", static_cast<const char *>(*sync->find_attribute("msg")));

    ASSERT_EQ("request ok", post("zero"));
    EXPECT_STREQ("a = 1\nb = 2\n", conn.response().text());
}

TEST_F(ConnectionHttpTest, FailuresAreReportedAndTheConnectionStaysUsable) {
    RefusingPort refusing;
    struct Case {
        const char *name;
        const char *object;
        unsigned short port; // 0: the test server
        const char *report;
    } cases[] = {
        {"refused", "echo", refusing.port, "request failed Transfer failed"},
        {"stalled before answering", "stall", 0, "request failed Transfer failed"},
        {"stalled in the body", "stall_body", 0, "request failed Cannot receive response"},
        {"no status line", "not_http", 0, "request failed Transfer failed"},
        {"closed mid-answer", "close_mid", 0, "request failed Cannot receive response"},
        {"garbage", "garbage", 0, "request failed Cannot receive response"},
        {"empty", "empty", 0, "request failed Cannot receive response"},
        {"an include of a local file", "include", 0, "request failed Cannot receive response"},
        {"longer than the limit", "sized?n=5000", 0, "request failed Cannot receive response"},
        {"endless", "endless", 0, "request failed Cannot receive response"},
        {"server error", "status/500", 0, "request failed HTTP error 500"},
        {"not found", "status/404", 0, "request failed HTTP error 404"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionSettings s = settings_for(c.port ? c.port : server->port);
        s.max_response_bytes = 1000;
        conn.set_settings(s);
        ASSERT_EQ("connected ok", connect());
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(c.report, post(c.object));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_LT(seconds, 3.0);
        EXPECT_EQ(u32(ConnectionHttp::StateIdle), conn.state());
        EXPECT_FALSE(conn.request_open());
        EXPECT_TRUE(conn.connection_open()); // only the request is closed

        // The same connection takes the next request (the connect report passes the
        // old text on: only a send empties it).
        conn.close();
        conn.set_settings(settings_for(server->port));
        ASSERT_EQ(std::string("connected ok ") + conn.error_text(), connect());
        EXPECT_EQ("request ok", post("xml"));
        EXPECT_NE(nullptr, conn.response_tree().get_node_by_path("/data/sync"));
        conn.close();
    }
}

TEST_F(ConnectionHttpTest, AFailedTransferKeepsThePreviousAnswer) {
    ASSERT_EQ("connected ok", connect());
    ASSERT_EQ("request ok", post("xml"));
    EXPECT_EQ("request failed HTTP error 503", post("status/503"));
    EXPECT_NE(nullptr, conn.response_tree().get_node_by_path("/data/sync"));
    // A reply that cannot be read empties it.
    EXPECT_EQ("request failed Cannot receive response", post("garbage"));
    EXPECT_TRUE(conn.response_tree().is_empty());
    EXPECT_EQ(0u, conn.response().length());
    // The next send clears the error text.
    conn.set_object("xml");
    conn.send("");
    EXPECT_STREQ("", conn.error_text());
}

TEST_F(ConnectionHttpTest, SendWithoutConnectingIsAnInternalError) {
    EXPECT_EQ("request failed Internal error", post("xml"));
    // An invalid host fails the connect stage and closes everything.
    conn.request("bad host", "", Form, "POST");
    EXPECT_EQ("connected failed Cannot establish connection", run());
    EXPECT_FALSE(conn.session_open());
    // A later successful connect passes the old text on.
    EXPECT_EQ("connected ok Cannot establish connection", connect());
}

TEST_F(ConnectionHttpTest, ListenerThatClosesAndLeavesInsideItsReportIsNotToldAgain) {
    Recorder second;
    conn.add_event_handler(&second);
    events.then = [&] {
        conn.close();
        conn.remove_event_handler(&events);
    };
    ASSERT_EQ("connected ok", connect());
    EXPECT_EQ("connected ok", second.log);
    EXPECT_FALSE(conn.session_open());
    EXPECT_EQ(1u, conn.handler_count());
    second.log.clear();
    conn.request("127.0.0.1", "", Form, "POST");
    Updatable::update_all(16);
    EXPECT_EQ("", events.log);
    EXPECT_EQ("connected ok", second.log);
}

TEST_F(ConnectionHttpTest, BlockingModeDoesAllInOneCallAndTellsNoOne) {
    // Each call waits for its answer, which a loaded machine may be slow to give; the
    // failures here come from the answers, not from the clock.
    ConnectionSettings s = settings_for(server->port);
    s.timeout_ms = 20000;
    conn.set_settings(s);
    ASSERT_TRUE(conn.open("127.0.0.1", "login", Form, "POST"));
    ASSERT_TRUE(conn.send_blocking("login=me"));
    conn.set_object("echo");
    ASSERT_TRUE(conn.send_blocking(Secret));
    EXPECT_EQ(Secret, field("body"));
    EXPECT_EQ("session=s3cr3t", field("cookie"));
    for (const char *object : {"status/500", "close_mid", "garbage", "sized?n=5000000"}) {
        SCOPED_TRACE(object);
        conn.set_object(object);
        EXPECT_FALSE(conn.send_blocking(Secret));
        EXPECT_FALSE(conn.request_open());
    }
    EXPECT_EQ(u32(ConnectionHttp::StateIdle), conn.state());
    EXPECT_STREQ("", conn.error_text());
    Updatable::update_all(16);
    EXPECT_EQ("", events.log);
}

} // namespace
