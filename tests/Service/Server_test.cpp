// The tournament web service end to end: the real program on the loopback with a
// database of its own, the game's requests as the game sends them, refusals and
// their reasons, bad requests, the local table, concurrent players, a killed
// process and the administration.
// Every answer is read with the engine's XML reader into the fields the game reads.
#include "ServiceFixture.h"

#include "Processors.h"
#include "Server.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

using namespace game_client;

namespace {

TEST_F(ServiceTest, AGameRunLogsOnPostsAndDownloadsTheTables) {
    GameClient ann(server->port), bob(server->port);
    Reply logon = ann.logon("ann", "ann-secret");
    ASSERT_TRUE(logon.accepted()) << logon.problem << logon.msg;
    EXPECT_EQ(200u, logon.status);
    ASSERT_TRUE(bob.logon("bob", "bob-secret").accepted());

    EXPECT_ACCEPTED(ann.post(3, 1200, "", 0.5f));
    EXPECT_ACCEPTED(ann.post(7, 900, "", 0.25f));
    EXPECT_ACCEPTED(bob.post(3, 1500));

    Reply all = ann.list();
    ASSERT_TRUE(all.accepted()) << all.problem;
    EXPECT_EQ("Ann", all.alias);
    // Running, coming and recently ended tournaments, the latest start first.
    ASSERT_EQ(4u, all.tournaments.size());
    EXPECT_EQ(9, int(all.tournaments[0].id));
    EXPECT_EQ(7, int(all.tournaments[1].id));
    EXPECT_EQ(3, int(all.tournaments[2].id));
    EXPECT_EQ(11, int(all.tournaments[3].id));

    const TournamentView *spring = find(all, 3);
    ASSERT_NE(nullptr, spring);
    EXPECT_EQ("Spring Cup", spring->title);
    EXPECT_EQ("Seven days of spring", spring->desc);
    EXPECT_EQ(7, int(spring->duration));
    // The start is in days from the moment of the answer.
    EXPECT_NEAR(-1.0, spring->start, 0.01);
    EXPECT_NEAR(7.0, find(all, 9)->start, 0.01);
    ASSERT_EQ(2u, spring->records.size());
    EXPECT_EQ("Bob", spring->records[0].player);
    EXPECT_EQ(1500.0f, spring->records[0].score);
    EXPECT_EQ("Ann", spring->records[1].player);
    EXPECT_EQ(1200.0f, spring->records[1].score);
    EXPECT_EQ("", spring->records[1].score_log);
    EXPECT_FLOAT_EQ(0.5f, spring->records[1].date);
    // Bob sent no date of his own: the service's day of the post.
    EXPECT_NEAR(1.0, spring->records[0].date, 0.01);
    EXPECT_EQ(0u, find(all, 9)->records.size());
    // Long ended ones only on their own.
    EXPECT_EQ(nullptr, find(all, 12));
    Reply old = ann.list(12);
    ASSERT_EQ(1u, old.tournaments.size());
    EXPECT_EQ("Long Ago", old.tournaments[0].title);

    Reply one = bob.list(7);
    ASSERT_TRUE(one.accepted()) << one.problem;
    EXPECT_EQ("Bob", one.alias);
    ASSERT_EQ(1u, one.tournaments.size());
    EXPECT_EQ("Weekend Race", one.tournaments[0].title);
    ASSERT_EQ(1u, one.tournaments[0].records.size());
    EXPECT_EQ("Ann", one.tournaments[0].records[0].player);
}

TEST_F(ServiceTest, OnlyThePlayersBestResultStays) {
    GameClient ann(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    const unsigned posts[] = {1000, 800, 1000, 1100};
    for (unsigned score : posts)
        EXPECT_ACCEPTED(ann.post(3, score, "run " + std::to_string(score)));
    Reply r = ann.list(3);
    ASSERT_TRUE(r.accepted());
    ASSERT_EQ(1u, r.tournaments[0].records.size());
    EXPECT_EQ(1100.0f, r.tournaments[0].records[0].score);
    EXPECT_EQ("run 1100", r.tournaments[0].records[0].score_log);
}

// Players who reach the same score stand in the order they reached it, also within one
// second: Bob's result before Ann's, though Ann was added first.
TEST_F(ServiceTest, EqualScoresStandInTheOrderTheyCame) {
    GameClient ann(server->port), bob(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    ASSERT_TRUE(bob.logon("bob", "bob-secret").accepted());
    for (unsigned tid : {3u, 0u}) {
        EXPECT_ACCEPTED(bob.post(tid, 500));
        EXPECT_ACCEPTED(ann.post(tid, 500));
    }
    for (int tid : {3, 0}) {
        SCOPED_TRACE("tournament " + std::to_string(tid));
        Reply r = ann.list(tid);
        ASSERT_TRUE(r.accepted()) << r.problem << r.msg;
        ASSERT_EQ(1u, r.tournaments.size());
        ASSERT_EQ(2u, r.tournaments[0].records.size());
        EXPECT_EQ("Bob", r.tournaments[0].records[0].player);
        EXPECT_EQ("Ann", r.tournaments[0].records[1].player);
    }
}

TEST_F(ServiceTest, RefusalsGiveTheGameAReasonToShow) {
    GameClient ann(server->port);
    GameClient stranger(server->port);
    struct Case {
        const char *name;
        std::function<Reply()> send;
        const char *reason;
    };
    const Case before_logon[] = {
        {"post without a session", [&] { return stranger.post(3, 500); }, "Not logged on"},
        {"list without a session", [&] { return stranger.list(); }, "Not logged on"},
        {"wrong password", [&] { return stranger.logon("ann", "nope-nope"); }, "Wrong login or password"},
        {"unknown login", [&] { return stranger.logon("nobody", "ann-secret"); }, "Wrong login or password"},
        {"empty login and password", [&] { return stranger.logon("", ""); }, "Wrong login or password"},
    };
    for (const Case &c : before_logon) {
        Reply r = c.send();
        EXPECT_TRUE(r.refused()) << c.name << ": " << r.problem;
        EXPECT_EQ(200u, r.status) << c.name;
        EXPECT_EQ(0u, r.msg.find(c.reason)) << c.name << ": " << r.msg;
    }

    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    const std::string long_log(300, 'x');
    const Case after_logon[] = {
        {"unknown tournament", [&] { return ann.post(99, 500); }, "No such tournament"},
        {"coming tournament", [&] { return ann.post(9, 500); }, "The tournament has not started"},
        {"ended tournament", [&] { return ann.post(11, 500); }, "The tournament is over"},
        {"zero score", [&] { return ann.post(3, 0); }, "Score out of range"},
        {"score the game cannot read back", [&] { return ann.post(3, 16777217); }, "Score out of range"},
        {"unsigned score sent as negative", [&] { return ann.post(3, 3000000000u); }, "Score out of range"},
        {"log that reads as a number", [&] { return ann.post(3, 500, "1234"); }, "Score log not accepted"},
        {"log that reads as a bool", [&] { return ann.post(3, 500, "Yes"); }, "Score log not accepted"},
        {"log with a quote", [&] { return ann.post(3, 500, "say \"hi\""); }, "Score log not accepted"},
        {"log with a comment", [&] { return ann.post(3, 500, "a <!-- b"); }, "Score log not accepted"},
        {"log with a line break", [&] { return ann.post(3, 500, "a\nb"); }, "Score log not accepted"},
        {"another product", [&] { return ann.post(3, 500, "", 0.0f, "other_pc"); }, "This game is not served"},
        {"list of an unknown tournament", [&] { return ann.list(99); }, "No such tournament"},
    };
    for (const Case &c : after_logon) {
        Reply r = c.send();
        EXPECT_TRUE(r.refused()) << c.name << ": " << r.problem;
        EXPECT_EQ(0u, r.msg.find(c.reason)) << c.name << ": " << r.msg;
    }
    // None of them left a result behind.
    Reply r = ann.list();
    ASSERT_TRUE(r.accepted());
    for (const TournamentView &t : r.tournaments)
        EXPECT_EQ(0u, t.records.size()) << t.title;

    // A log too long for the game's buffer is left out of the post; the result counts.
    EXPECT_ACCEPTED(ann.post(3, 700, long_log));
    r = ann.list(3);
    ASSERT_EQ(1u, r.tournaments[0].records.size());
    EXPECT_EQ("", r.tournaments[0].records[0].score_log);
}

TEST_F(ServiceTest, LoginAndPasswordArriveUnchangedThroughTheFormEncoding) {
    const std::string login = "a&b=c+d%e f", password = "p&=+% x!\xc3\xa9";
    ASSERT_TRUE(server->add_player(login, "Odd One", password));
    GameClient odd(server->port);
    Reply r = odd.logon(login, password);
    EXPECT_TRUE(r.accepted()) << r.msg;
    EXPECT_EQ("Odd One", r.alias);
    // Logins do not depend on letter case; passwords do.
    GameClient upper(server->port);
    EXPECT_TRUE(upper.logon("ANN", "ann-secret").accepted());
    EXPECT_TRUE(upper.logon("ann", "ANN-SECRET").refused());
}

TEST_F(ServiceTest, BadRequestsAreAnsweredWithADocumentAndDoNoHarm) {
    RawClient raw(server->port);
    struct Case {
        const char *name;
        std::string path, body;
        const char *method;
        const char *type;
        bool chunked;
        long status;
    };
    const std::string big(5000, 'a');
    const Case cases[] = {
        {"oversized body", "/playdock/Logon.jsp", "login=" + big, nullptr, "application/x-www-form-urlencoded",
         false, 413},
        {"oversized body in chunks", "/playdock/Logon.jsp", "login=" + big, nullptr,
         "application/x-www-form-urlencoded", true, 413},
        {"broken escape", "/playdock/Logon.jsp", "login=%zz&pass=x", nullptr, "application/x-www-form-urlencoded",
         false, 400},
        {"cut escape", "/playdock/Logon.jsp", "login=ann&pass=%4", nullptr, "application/x-www-form-urlencoded",
         false, 400},
        {"NUL byte", "/playdock/Logon.jsp", "login=ann%00&pass=x", nullptr, "application/x-www-form-urlencoded",
         false, 400},
        {"field twice", "/playdock/Logon.jsp", "login=ann&login=bob&pass=x", nullptr,
         "application/x-www-form-urlencoded", false, 400},
        {"too many fields", "/playdock/getTourList.jsp", "&a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&j=10&k=11&l=12&m=13&n=14&o=15&p=16&q=17",
         nullptr, "application/x-www-form-urlencoded", false, 400},
        {"not a form", "/playdock/Logon.jsp", "{\"login\":\"ann\"}", nullptr, "application/json", false, 415},
        {"no content type", "/playdock/Logon.jsp", "login=ann&pass=ann-secret", nullptr, nullptr, false, 415},
        {"a GET", "/playdock/getTourList.jsp", "", "GET", nullptr, false, 405},
        {"a PUT", "/playdock/getTourList.jsp", "&product=vantas_pc", "PUT", "application/x-www-form-urlencoded",
         false, 405},
        {"unknown path", "/playdock/admin.jsp", "x=1", nullptr, "application/x-www-form-urlencoded", false, 404},
        {"path with a traversal", "/playdock/../etc/passwd", "x=1", nullptr, "application/x-www-form-urlencoded",
         false, 404},
    };
    for (const Case &c : cases) {
        RawAnswer a = raw.request(c.path, c.body, c.method, c.type, c.chunked);
        ASSERT_TRUE(a.ok) << c.name;
        EXPECT_EQ(c.status, a.status) << c.name;
        Reply r = read_document(a.body);
        EXPECT_TRUE(r.refused()) << c.name << ": " << r.problem << "\n" << a.body;
        EXPECT_FALSE(r.msg.empty()) << c.name;
    }
    // Still answering, with nothing stored from the above.
    GameClient ann(server->port);
    EXPECT_TRUE(ann.logon("ann", "ann-secret").accepted());
    std::string out;
    EXPECT_EQ(0, server->admin({"players"}, "", &out));
    EXPECT_EQ(std::string::npos, out.find("aaaa"));
}

TEST_F(ServiceTest, TheSessionCookieIsHttpOnlyAndALogonReplacesIt) {
    RawClient raw(server->port);
    RawAnswer first = raw.logon("ann", "ann-secret");
    ASSERT_EQ(200, first.status);
    EXPECT_EQ(0u, first.cookie.find("vsid="));
    EXPECT_NE(std::string::npos, first.cookie.find("HttpOnly"));
    EXPECT_NE(std::string::npos, first.cookie.find("SameSite=Strict"));
    EXPECT_EQ(std::string::npos, first.cookie.find("Secure"));
    std::string old_token = first.cookie.substr(5, first.cookie.find(';') - 5);
    EXPECT_EQ(64u, old_token.size());

    RawAnswer second = raw.logon("ann", "ann-secret");
    ASSERT_EQ(200, second.status);
    EXPECT_NE(first.cookie, second.cookie);
    EXPECT_TRUE(read_document(raw.post(3, 100).body).accepted());

    // The replaced session is gone.
    RawClient replay(server->port);
    RawAnswer a = replay.request("/playdock/postTourGame.jsp", post_body(3, 200, "", 0.0f), nullptr,
                                 "application/x-www-form-urlencoded", false, {"Cookie: vsid=" + old_token});
    Reply r = read_document(a.body);
    EXPECT_TRUE(r.refused()) << a.body;
    EXPECT_EQ(0u, r.msg.find("Not logged on"));
    // Nothing the service logs holds a password.
    EXPECT_EQ(std::string::npos, server->log().find("ann-secret"));
}

TEST_F(ServiceTest, ALogonInsideASessionStillChecksThePassword) {
    GameClient c(server->port);
    ASSERT_TRUE(c.logon("ann", "ann-secret").accepted());
    EXPECT_TRUE(c.logon("ann", "ann-wrong").refused());
    EXPECT_TRUE(c.logon("ANN", "ann-secret").accepted());
    // A password changed meanwhile counts at once.
    ASSERT_EQ(0, server->admin({"set-password", "ann"}, "ann-changed\n"));
    EXPECT_TRUE(c.logon("ann", "ann-secret").refused());
    Reply r = c.logon("ann", "ann-changed");
    EXPECT_TRUE(r.accepted()) << r.msg;
    // Another player from the same game starts a session of his own.
    r = c.logon("bob", "bob-secret");
    EXPECT_TRUE(r.accepted());
    EXPECT_EQ("Bob", r.alias);
    EXPECT_EQ("Bob", c.list(3).alias);
}

// Every count the administration says agrees with its number: one is said in the singular.
TEST_F(ServiceTest, TheAdministrationSaysOneInTheSingular) {
    GameClient ann(server->port), bob(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    ASSERT_TRUE(bob.logon("bob", "bob-secret").accepted());
    EXPECT_ACCEPTED(ann.post(3, 500));
    EXPECT_ACCEPTED(ann.post(7, 500));
    EXPECT_ACCEPTED(bob.post(7, 600));
    struct Case {
        const char *name;
        std::vector<std::string> command;
        const char *input;
        const char *said;
    };
    const Case cases[] = {
        {"a table of none", {"table", "9"}, "", "tournament 9 \"Next Week\": 0 results\n"},
        {"a table of one", {"table", "3"}, "", "tournament 3 \"Spring Cup\": 1 result\n"},
        {"a table of two", {"table", "7"}, "", "tournament 7 \"Weekend Race\": 2 results\n"},
        {"an import of one", {"import-players"}, "cy\tCy\tcy-secret\n", "added 1 player\n"},
        {"an import of two", {"import-players"}, "di\tDi\tdi-secret\nel\tEl\tel-secret\n", "added 2 players\n"},
        {"an import of none", {"import-players"}, "\n", "added 0 players\n"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(0, server->admin(c.command, c.input, &out)) << c.name << "\n" << out;
        EXPECT_NE(std::string::npos, out.find(c.said)) << c.name << "\n" << out;
    }
}

TEST_F(ServiceTest, ConcurrentPlayersLoseNoResult) {
    const int players = 16, posts = 20;
    std::string list;
    for (int i = 0; i < players; ++i)
        list += "p" + std::to_string(i) + "\tPlayer " + std::to_string(i) + "\tsecret-" + std::to_string(i) + "\n";
    ASSERT_EQ(0, server->admin({"import-players"}, list));

    std::vector<std::string> answers[players];
    std::vector<std::thread> threads;
    for (int i = 0; i < players; ++i)
        threads.emplace_back([&, i] {
            RawClient c(server->port);
            answers[i].push_back(c.logon("p" + std::to_string(i), "secret-" + std::to_string(i)).body);
            for (int k = 1; k <= posts; ++k) {
                answers[i].push_back(c.post(k % 2 ? 3 : 7, unsigned(100 * k + i)).body);
                answers[i].push_back(c.list(k % 2 ? 7 : 3).body);
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < players; ++i)
        for (const std::string &a : answers[i]) {
            Reply r = read_document(a);
            ASSERT_TRUE(r.accepted()) << r.problem << r.msg << "\n" << a;
        }
    // Every player's best (the last post of each tournament) is in the full tables.
    std::string out;
    ASSERT_EQ(0, server->admin({"table", "3"}, "", &out));
    for (int i = 0; i < players; ++i)
        EXPECT_NE(std::string::npos, out.find(std::to_string(100 * (posts - 1) + i))) << i << "\n" << out;
    ASSERT_EQ(0, server->admin({"table", "7"}, "", &out));
    for (int i = 0; i < players; ++i)
        EXPECT_NE(std::string::npos, out.find(std::to_string(100 * posts + i))) << i << "\n" << out;
    // The game's view: the ten best, best first.
    GameClient ann(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    Reply r = ann.list(7);
    ASSERT_EQ(10u, r.tournaments[0].records.size());
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ(float(100 * posts + players - 1 - int(k)), r.tournaments[0].records[k].score);
}

TEST_F(ServiceTest, AcceptedResultsSurviveAKilledProcess) {
    GameClient bob(server->port);
    ASSERT_TRUE(bob.logon("bob", "bob-secret").accepted());
    for (unsigned score = 10; score <= 50; score += 10)
        ASSERT_TRUE(bob.post(3, score).accepted());
    server->kill_hard();
    ASSERT_TRUE(server->start()) << server->log();
    GameClient again(server->port);
    ASSERT_TRUE(again.logon("bob", "bob-secret").accepted());
    Reply r = again.list(3);
    ASSERT_TRUE(r.accepted());
    ASSERT_EQ(1u, r.tournaments[0].records.size());
    EXPECT_EQ(50.0f, r.tournaments[0].records[0].score);
}

TEST_F(ServiceTest, TheLocalTableKeepsEachPlayersBestLocalResult) {
    GameClient ann(server->port), bob(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    ASSERT_TRUE(bob.logon("bob", "bob-secret").accepted());
    // The game posts its local results with the tournament id 0.
    EXPECT_ACCEPTED(ann.post(0, 700, "first", 20437.5f)); // days since 1970, as in a fresh local file
    EXPECT_ACCEPTED(ann.post(0, 400, "worse"));
    EXPECT_ACCEPTED(bob.post(0, 900, "bob's"));

    // The list request for 0 answers it as a tournament the game stores as its local table.
    Reply r = ann.list(0);
    ASSERT_TRUE(r.accepted()) << r.problem << r.msg;
    ASSERT_EQ(1u, r.tournaments.size());
    const TournamentView &local = r.tournaments[0];
    EXPECT_EQ(0, int(local.id));
    EXPECT_FALSE(local.title.empty());
    EXPECT_GE(local.duration, 1.0f);
    // Its dates count from a start long ago, so every result's moment can be told.
    EXPECT_LT(local.start, -9000.0f);
    ASSERT_EQ(2u, local.records.size());
    EXPECT_EQ("Bob", local.records[0].player);
    EXPECT_EQ(900.0f, local.records[0].score);
    EXPECT_EQ("Ann", local.records[1].player);
    EXPECT_EQ(700.0f, local.records[1].score);
    EXPECT_EQ("first", local.records[1].score_log);
    // A date the game could not have meant (before the table's start moment came
    // round to it) gives way to the moment of the post.
    EXPECT_NEAR(-local.start, local.records[1].date, 0.01);
    // Tournaments' lists leave it out; the other tables know nothing of it.
    Reply all = ann.list();
    ASSERT_TRUE(all.accepted());
    EXPECT_EQ(nullptr, find(all, 0));
    for (const TournamentView &t : all.tournaments)
        EXPECT_EQ(0u, t.records.size()) << t.title;
    std::string out;
    ASSERT_EQ(0, server->admin({"table", "0"}, "", &out));
    EXPECT_NE(std::string::npos, out.find("900")) << out;
    EXPECT_NE(std::string::npos, out.find("700")) << out;
    EXPECT_EQ(std::string::npos, out.find("400")) << out;
}

TEST_F(ServiceTest, ANewPasswordOrARemovedPlayerEndsThePlayersSessions) {
    RawClient ann(server->port), ann_elsewhere(server->port, "127.0.0.2");
    ASSERT_TRUE(read_document(ann.logon("ann", "ann-secret").body).accepted());
    ASSERT_TRUE(read_document(ann_elsewhere.logon("ann", "ann-secret").body).accepted());
    ASSERT_TRUE(read_document(ann.post(3, 100).body).accepted());

    ASSERT_EQ(0, server->admin({"set-password", "ann"}, "ann-changed\n"));
    for (RawClient *c : {&ann, &ann_elsewhere}) {
        Reply r = read_document(c->post(3, 200).body);
        EXPECT_TRUE(r.refused());
        EXPECT_EQ(0u, r.msg.find("Not logged on")) << r.msg;
    }
    ASSERT_TRUE(read_document(ann.logon("ann", "ann-changed").body).accepted());
    ASSERT_TRUE(read_document(ann.post(7, 300).body).accepted());
    // Bob's session is his own.
    RawClient bob(server->port);
    ASSERT_TRUE(read_document(bob.logon("bob", "bob-secret").body).accepted());

    std::string out;
    ASSERT_EQ(0, server->admin({"remove-player", "ann"}, "", &out)) << out;
    Reply r = read_document(ann.list(3).body);
    EXPECT_TRUE(r.refused());
    EXPECT_EQ(0u, r.msg.find("Not logged on")) << r.msg;
    EXPECT_TRUE(read_document(ann.logon("ann", "ann-changed").body).refused());
    // Her results went with her; Bob goes on.
    r = read_document(bob.list().body);
    ASSERT_TRUE(r.accepted()) << r.msg;
    for (const TournamentView &t : r.tournaments)
        EXPECT_EQ(0u, t.records.size()) << t.title;
    EXPECT_NE(0, server->admin({"remove-player", "ann"}));
    // The name is free again.
    EXPECT_TRUE(server->add_player("ann", "Ann", "ann-again-1"));
}

// Started on one processor (as under `taskset -c N`), the service runs as many
// threads as when told 2 request threads and 1 password thread, and says so.
TEST_F(ServiceTest, ItsThreadsFollowTheProcessorsItMayUse) {
    auto threads_of = [](pid_t pid) {
        size_t n = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    // The child takes the affinity of the thread that starts it.
    cpu_set_t all, one;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(all), &all));
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(one), &one));
    start({});
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(all), &all));
    const size_t on_one = threads_of(server->pid());
    // Whatever CPU quota the machine puts on this process's group, which the service
    // shares: on one processor it binds nothing.
    const double quota = service_processors::of_this_process().quota;
    char quota_text[64] = "no CPU quota";
    if (quota > 0.0)
        snprintf(quota_text, sizeof(quota_text), "a CPU quota of %.2f", quota);
    EXPECT_NE(std::string::npos, server->log().find(std::string("1 usable processor (affinity 1, ") + quota_text +
                                                    "): 2 request threads, 1 password thread"))
        << server->log();
    GameClient ann(server->port);
    EXPECT_TRUE(ann.logon("ann", "ann-secret").accepted());

    // The same threads as when told so; the options still win.
    start({"--threads", "2", "--hash-workers", "1"});
    EXPECT_EQ(threads_of(server->pid()), on_one);
    start({"--threads", "3", "--hash-workers", "4"});
    EXPECT_EQ(threads_of(server->pid()), on_one + 4);
    EXPECT_NE(std::string::npos, server->log().find(": 3 request threads, 4 password threads")) << server->log();
}

// Each refusal says what was wrong and what is allowed, and nothing is added.
TEST_F(ServiceTest, AdministrationRefusesTextsTheGameCannotKeep) {
    auto tournament = [](const std::vector<std::string> &options) {
        std::vector<std::string> command = {"add-tournament"};
        command.insert(command.end(), options.begin(), options.end());
        return command;
    };
    auto titled = [&](const std::string &title) {
        return tournament({"--id", "20", "--title", title, "--start", "now", "--duration", "3"});
    };
    auto starting = [&](const std::string &start) {
        return tournament({"--id", "20", "--title", "Cup", "--start", start, "--duration", "3"});
    };
    // The start of what a title or a description may hold, told with each of their refusals.
    const char *const title = "a title has 1 to 64 bytes of UTF-8, at least one character that shows";
    const char *const desc = "a description has up to 480 bytes of UTF-8 and no control character";
    struct Case {
        const char *name;
        std::vector<std::string> command;
        const char *said;
        const char *rules;
    };
    const Case refused[] = {
        {"number", titled("2024"), "reads as a number to the game", title},
        {"yes/no word", titled("OK"), "reads as a yes/no word to the game", title},
        {"quote", titled("The \"Big\" One"), "holds '\"'", title},
        {"comment marker", titled("A <!-- B"), "holds '<'", title},
        {"line break in the description",
         tournament({"--id", "20", "--title", "Cup", "--desc", "two\nlines", "--start", "now", "--duration", "3"}),
         "the description holds U+000A, a control character", desc},
        {"too long", titled(std::string(65, 'T')), "the title has 65 bytes", title},
        {"one space", titled(" "), "the title has no character that shows", title},
        {"spaces of no width and no break", titled("\u200B\u00A0\u3000"), "the title has no character that shows",
         title},
        // Characters that show as nothing: fillers, a blank pattern, format and
        // default-ignorable characters, variation selectors, tags.
        {"Hangul filler", titled("\u3164"), "the title has no character that shows", title},
        {"halfwidth Hangul fillers", titled("\uFFA0\uFFA0"), "the title has no character that shows", title},
        {"Braille blank", titled("\u2800"), "the title has no character that shows", title},
        {"soft hyphen", titled("\u00AD"), "the title has no character that shows", title},
        {"combining grapheme joiner", titled("\u034F"), "the title has no character that shows", title},
        {"Mongolian vowel separator", titled("\u180E"), "the title has no character that shows", title},
        {"invisible operators and a variation selector", titled("\u2062\u2064\uFE0F"),
         "the title has no character that shows", title},
        {"tag characters", titled("\U000E0001\U000E0041"), "the title has no character that shows", title},
        {"blanks of every kind together", titled(" \u3164\u2800\u00AD\u2060 "), "the title has no character that shows",
         title},
        {"line separator", titled("Spring\u2028Cup"), "holds U+2028, a line separator", title},
        {"paragraph separator", titled("Spring Cup\u2029"), "holds U+2029, a paragraph separator", title},
        {"right-to-left override", titled("\u202Epuc gnirps"), "holds U+202E, a direction control", title},
        {"isolate", titled("Cup \u2067x\u2069"), "holds U+2067, a direction control", title},
        {"left-to-right mark", titled("Cup\u200E"), "holds U+200E, a direction control", title},
        {"right-to-left mark", titled("\u200FCup"), "holds U+200F, a direction control", title},
        {"Arabic letter mark", titled("Cup \u061C1"), "holds U+061C, a direction control", title},
        {"direction mark in the description",
         tournament({"--id", "20", "--title", "Cup", "--desc", "a\u200Fb", "--start", "now", "--duration", "3"}),
         "the description holds U+200F, a direction control", desc},
        {"override in the description",
         tournament({"--id", "20", "--title", "Cup", "--desc", "a\u202Db", "--start", "now", "--duration", "3"}),
         "the description holds U+202D, a direction control", desc},
        {"id 0", tournament({"--id", "0", "--title", "Cup", "--start", "now", "--duration", "3"}),
         "a tournament id is a number from 1 to 16777215", nullptr},
        {"id past the game's floats",
         tournament({"--id", "16777216", "--title", "Cup", "--start", "now", "--duration", "3"}),
         "a tournament id is a number from 1 to 16777215", nullptr},
        {"id taken", tournament({"--id", "3", "--title", "Cup", "--start", "now", "--duration", "3"}),
         "a tournament with the id 3 exists", nullptr},
        {"id twice", tournament({"--id", "20", "--id", "21", "--title", "Cup", "--start", "now", "--duration", "3"}),
         "add-tournament: --id is given twice", nullptr},
        {"title twice",
         tournament({"--id", "20", "--title", "Cup", "--title", "Bowl", "--start", "now", "--duration", "3"}),
         "add-tournament: --title is given twice", nullptr},
        {"start twice",
         tournament({"--id", "20", "--title", "Cup", "--start", "now", "--duration", "3", "--start", "now+1d"}),
         "add-tournament: --start is given twice", nullptr},
        {"no date", starting("someday"), "is no date or moment from 2000-01-01 to ten years from now", nullptr},
        {"no days", tournament({"--id", "20", "--title", "Cup", "--start", "now", "--duration", "0"}),
         "a duration is a number of days from 1 to 3650", nullptr},
        // Moments that are no dates, or out of any sane range.
        {"far too far ahead", starting("now+9999999999d"), "is no date or moment", nullptr},
        {"ahead past ten years", starting("now+3651d"), "is no date or moment", nullptr},
        {"no such day", starting("2025-02-30"), "is no date or moment", nullptr},
        {"no such month", starting("2025-13-01"), "is no date or moment", nullptr},
        {"no such hour", starting("2025-06-01T24:30:00Z"), "is no date or moment", nullptr},
        {"before 2000", starting("1999-12-31"), "is no date or moment", nullptr},
        {"far too far back", starting("now-9999999999d"), "is no date or moment", nullptr},
        {"database twice", {"--db", server->db(), "players"}, "--db is given twice", nullptr},
    };
    for (const Case &c : refused) {
        std::string out;
        EXPECT_EQ(1, server->admin(c.command, "", &out)) << c.name << "\n" << out;
        EXPECT_NE(std::string::npos, out.find(c.said)) << c.name << "\n" << out;
        if (c.rules) {
            EXPECT_NE(std::string::npos, out.find(c.rules)) << c.name << "\n" << out;
        }
    }
    // An option of the service given twice, or a number out of its range: it does not
    // start, and says why; a number's range is the one --help gives.
    std::string help;
    EXPECT_EQ(0, server->admin({"--help"}, "", &help));
    struct RefusedOption {
        const char *name;
        std::vector<std::string> cost;    // the options before "serve", when not the tests' low cost
        std::vector<std::string> options; // those after it
        const char *said;
        const char *range; // a number's range, as --help gives it
    };
    const RefusedOption refused_options[] = {
        {"given twice", {}, {"--port", "0"}, "serve: --port is given twice", nullptr},
        {"below the least", {}, {"--connections", "10"},
         "serve: --connections takes a number from 16 to 1000000, not \"10\"", "16 to 1000000"},
        {"above the most", {}, {"--threads", "257"}, "serve: --threads takes a number from 1 to 256, not \"257\"",
         "1 to 256"},
        {"no number", {}, {"--request-deadline", "ten"},
         "serve: --request-deadline takes a number from 1 to 3600, not \"ten\"", "1 to 3600"},
        {"no value", {}, {"--session-idle"}, "serve: --session-idle needs a number from 1 to 2592000", "1 to 2592000"},
        {"hash passes out of range", {"--hash-ops", "0"}, {}, "--hash-ops takes a number from 1 to 10, not \"0\"",
         "1 to 10"},
        {"hash memory out of range", {"--hash-mem-mib", "4097"}, {},
         "--hash-mem-mib takes a number from 1 to 4096, not \"4097\"", "1 to 4096"},
    };
    for (const RefusedOption &o : refused_options) {
        SCOPED_TRACE(o.name);
        ServiceTestServer refused(o.options);
        if (!o.cost.empty())
            refused.hash_cost = o.cost;
        EXPECT_FALSE(refused.start());
        EXPECT_EQ(1, refused.exit_status);
        EXPECT_NE(std::string::npos, refused.log().find(o.said)) << refused.log();
        if (!o.range)
            continue;
        // The option's entry in --help, up to the next option's.
        const std::string option = o.options.empty() ? o.cost[0] : o.options[0];
        const size_t at = help.find("\n      " + option + " ");
        ASSERT_NE(std::string::npos, at) << help;
        const std::string entry = help.substr(at, help.find("\n      --", at + 1) - at);
        EXPECT_NE(std::string::npos, entry.find(o.range)) << entry;
    }
    struct Alias {
        const char *name;
        std::string alias;
        const char *said;
    };
    const Alias bad_aliases[] = {
        {"yes/no word", "yes", "the alias is a yes/no word to the game"},
        {"number", "12", "the alias has no letter"},
        {"negative number", "-5", "the alias has no letter"},
        {"quote", "Ann\"", "the alias holds '\"'"},
        {"space at the end", "Ann ", "the alias begins or ends with a space"},
        {"empty", "", "the alias is empty"},
        {"letter beyond ASCII", "Zo\u00EB", "the alias holds U+00EB: an alias has 1 to 32 characters, each an ASCII "
                                           "letter (A to Z, a to z), a digit, a space, '-', '_' or '.'"},
        {"too long", std::string(33, 'A'), "the alias has 33 characters"},
        {"taken", "ann", "the alias \"ann\" is taken"},
    };
    for (const Alias &a : bad_aliases) {
        std::string out;
        EXPECT_EQ(1, server->admin({"add-player", "login-" + a.alias, a.alias}, "long-enough\n", &out)) << a.name;
        EXPECT_NE(std::string::npos, out.find(a.said)) << a.name << "\n" << out;
    }
    EXPECT_FALSE(server->add_player("ann", "Another", "long-enough")) << "login taken";
    EXPECT_FALSE(server->add_player("new\nline", "Newline", "long-enough"));
    EXPECT_FALSE(server->add_player("short", "Short", "tiny"));
    std::string out;
    EXPECT_EQ(0, server->admin({"tournaments"}, "", &out));
    EXPECT_EQ(std::string::npos, out.find(" 20 ")) << out;
    EXPECT_EQ(std::string::npos, out.find(" 21 ")) << out;
    EXPECT_NE(std::string::npos, out.find("Spring Cup"));
    EXPECT_EQ(0, server->admin({"players"}, "", &out));
    EXPECT_EQ(std::string::npos, out.find("login-")) << out;
    // The ends of the range are dates like any other.
    EXPECT_TRUE(server->add_tournament(21, "Leap Day", "2024-02-29", 1));
    EXPECT_TRUE(server->add_tournament(22, "Far Ahead", "now+3649d", 1));
    EXPECT_TRUE(server->add_tournament(23, "First Day", "2000-01-01T00:00:00Z", 1));
    EXPECT_EQ(0, server->admin({"tournaments"}, "", &out));
    EXPECT_NE(std::string::npos, out.find("2024-02-29T00:00:00Z")) << out;
    // A title that shows something beside its blanks is taken; the duration reads as it is said.
    EXPECT_EQ(0, server->admin({"add-tournament", "--id", "24", "--title", "\u3164One\u00ADDay\u2800", "--start",
                                "2024-03-01", "--duration", "1"},
                               "", &out));
    EXPECT_NE(std::string::npos, out.find(" from 2024-03-01T00:00:00Z for 1 day\n")) << out;
    EXPECT_EQ(0, server->admin({"add-tournament", "--id", "25", "--title", "Two Days", "--start", "2024-03-01",
                                "--duration", "2"},
                               "", &out));
    EXPECT_NE(std::string::npos, out.find(" from 2024-03-01T00:00:00Z for 2 days\n")) << out;
}

// Titles that only look like numbers to a person are texts to the game: it reads
// numbers as digits with a sign and a point, so these are taken and reach it as
// they were given, as do spaces inside a title and letters beyond ASCII.
TEST_F(ServiceTest, TitlesTheGameReadsAsTextsAreTaken) {
    const char *titles[] = {"1e5", "NaN", "inf", "0x10", "1,5", "  Cup  ", "Zo\u00EB's \u2660 Cup"};
    unsigned id = 40;
    for (const char *title : titles)
        EXPECT_TRUE(server->add_tournament(id++, title, "now-1d", 7)) << title;
    GameClient ann(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    Reply all = ann.list();
    ASSERT_TRUE(all.accepted()) << all.problem;
    id = 40;
    for (const char *title : titles) {
        const TournamentView *t = find(all, int(id++));
        ASSERT_NE(nullptr, t) << title;
        EXPECT_EQ(title, t->title);
    }
}

// Whether a TCP connection to the port on the loopback is taken.
bool listened_on(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) == 0;
    if (fd >= 0)
        close(fd);
    return taken;
}

// Stopped while its request threads are busy, the service closes cleanly every time,
// its listening socket with it: the HTTP library must not be left to race its own
// threads over that socket, which ended the process now and then.
TEST(ServiceStop, AServiceStoppedInTheMiddleOfItsRequestsEndsCleanly) {
    TempDir folder("stop");
    ASSERT_TRUE(folder.ok());
    for (int run = 0; run < 100; ++run) {
        ServiceSettings settings;
        settings.db_path = folder.file("service.db");
        settings.port = 0;
        settings.threads = 4;
        settings.hash_workers = 1;
        Service service(settings);
        std::string error;
        ASSERT_TRUE(service.start(&error)) << error;
        std::atomic<bool> done{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i)
            clients.emplace_back([&service, &done] {
                RawClient client((unsigned short)service.port());
                while (!done && client.list().ok) {
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        service.stop();
        // Nothing listens on its port any more: a new client is refused at once.
        const bool refused = !listened_on((unsigned short)service.port());
        done = true;
        for (std::thread &t : clients)
            t.join();
        ASSERT_TRUE(refused) << "run " << run;
    }
}

} // namespace
