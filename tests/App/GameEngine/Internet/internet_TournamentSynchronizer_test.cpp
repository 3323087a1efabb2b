// The tournament run against the real web service (log on, post, download, the
// alias, results marked as sent), and against a scripted stand-in for the bytes
// on the wire and every answer the service must never be trusted with: broken
// documents, wrong types, out-of-range ids, over-long texts, error statuses,
// stalls. A bad answer stops the run with its message and changes no file.
#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_Tournament.h"
#include "HttpTestServer.h"
#include "ScriptedService.h"
#include "ServiceTestServer.h"
#include "SyncFixture.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Runtime/Clock.h"
#include "Engine/Internet/ConnectionHttp.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The three paths the run asks for. The scripted tests use them as keys twice over: to set the
// answer for a path and to read back the bodies that were posted to it.
const char *const LogonUrl = "/playdock/Logon.jsp";
const char *const PostUrl = "/playdock/postTourGame.jsp";
const char *const ListUrl = "/playdock/getTourList.jsp";

// The smallest answer that passes at every stage. The alias is needed only by the list stage,
// where an accepted answer without one is an error. With no tournament in it, a list request
// succeeds and stores nothing.
std::string accepted() { return ScriptedService::sync("state=\"true\" alias=\"Ann\""); }

// A received tournament element as the service writes it.
std::string tournament_element(const std::string &attributes, const std::string &records = "") {
    // The hall of fame table is written even when there are no records, because a tournament
    // without a table is refused. The case that needs it missing writes its element by hand.
    return "<tournament " + attributes + ">\n<HOF local=\"false\">\n" + records + "</HOF>\n</tournament>\n";
}
// Started one day ago and lasting seven, so it has six days left and is still open.
const char *const GoodAttributes = "id=\"5\" start=\"-1.000000\" duration=\"7\" title=\"Spring Cup\" desc=\"Seven\"";
const char *const GoodRecord = "<record player=\"Ann\" score=\"500\" score_log=\"x\" date=\"0.500000\"/>\n";

// --- Form bodies ---------------------------------------------------------------------

TEST(FormBody, EncodesEveryByteButTheUnreservedOnes) {
    // Letters, digits and the signs "_-.*" stay as they are, a blank becomes "+", and other bytes
    // become "%" with two capital hex digits. Text beyond ASCII goes byte by byte, so the two
    // bytes of a UTF-8 letter give two groups.
    const struct {
        const char *value, *encoded;
    } cases[] = {
        {"", ""},
        {"Ann_1-2.3*", "Ann_1-2.3*"},
        {"a b", "a+b"},
        {"&=+%", "%26%3D%2B%25"},
        {"\xC3\xBC/~", "%C3%BC%2F%7E"},
        {"\x01\x7F\xFF", "%01%7F%FF"},
    };
    for (const auto &c : cases) {
        // The text starts out non-empty to show that the encoded value is added behind it and does
        // not replace it.
        AString out("x=");
        DataSynch::append_form_value(&out, c.value);
        EXPECT_EQ(std::string("x=") + c.encoded, out.text()) << c.value;
        // The length has to agree with what the append writes, without the "x=": 3 for "a b", 12
        // for the four signs that each turn into three characters.
        EXPECT_EQ(strlen(c.encoded), DataSynch::form_value_length(c.value)) << c.value;
    }
}

// --- Against the real service ---------------------------------------------------------

class RealServiceRun : public SyncFixture {
protected:
    // Players and tournaments are added before the start, and the port is read only after it. Of
    // the tournaments, 3 has six days left, 7 has a day and a half, and 12 has been over for 85
    // days, which takes it past both its end and the 30 days of the full list.
    void SetUp() override {
        SyncFixture::SetUp();
        service.reset(new ServiceTestServer());
        ASSERT_TRUE(service->add_player("ann", "Ann", "ann-secret"));
        ASSERT_TRUE(service->add_tournament(3, "Spring Cup", "now-1d", 7, "Seven days of spring"));
        ASSERT_TRUE(service->add_tournament(7, "Weekend Race", "now-12h", 2));
        ASSERT_TRUE(service->add_tournament(12, "Long Ago", "now-90d", 5));
        ASSERT_TRUE(service->start()) << service->log();
        use_service(service->port);
    }
    // The client side is taken down before the service it talks to. A service that never came up
    // is not stopped. A stop status other than 0 fails the test and shows the service's log.
    void TearDown() override {
        SyncFixture::TearDown();
        if (service && service->running()) {
            EXPECT_EQ(0, service->stop()) << service->log();
        }
    }

    std::unique_ptr<ServiceTestServer> service;
};

// One whole run over three stored tournaments: one with a sent and an unsent result, one with
// nothing to post and one whose unsent result comes too late. A second run then shows that nothing
// is posted twice.
TEST_F(RealServiceRun, PostsUnsentResultsDownloadsTablesAndKeepsTheAlias) {
    GameProfile::instance()->data.tournament_owner_alias = "Ann";
    // Bob's 900 is already marked as sent, so only Ann's 500 is posted. The service has never
    // heard of Bob's result, so his record is gone once its table replaces this one.
    write("tournament3.xml", tournament_file("id=\"3\" start=\"-1\" duration=\"7\" title=\"Spring Cup\"",
                                             record_line("Bob", 900, true) + record_line("Ann", 500, false, "a-log")));
    write("tournament7.xml",
          tournament_file("id=\"7\" start=\"0\" duration=\"2\" title=\"Weekend Race\"", record_line("Ann", 300, true)));
    write("tournament12.xml",
          tournament_file("id=\"12\" start=\"-90\" duration=\"5\" title=\"Long Ago\"", record_line("Ann", 100, false)));

    // The second argument asks for all tournaments in a single list request instead of one request
    // for each id. The return value only says that the run came to an end; whether it went well is
    // read from the record.
    ASSERT_TRUE(run({3, 7, 12}, true));
    ASSERT_EQ(1, record.successes) << record.error;
    EXPECT_EQ(u32(TournamentSynchronizer::StateIdle), record.state_at_end);
    // The last collected result first: tournament 12's, refused since it is over.
    const std::vector<std::string> expected = {
        "Connecting to server",       "Logon to server",        "Sending data to server",
        "Sending data to server",     "Long Ago: The tournament is over",
        "Sending data to server",     "Receiving data from server", "Receiving data from server"};
    // A run with nothing to post still shows one sending line, so the two posts here make three.
    // The refusal appears between them and does not stop the run.
    EXPECT_EQ(expected, record.progress);
    // The refused post changed the delay between steps, and the accepted requests after it have
    // not changed it back.
    EXPECT_EQ(i32(TournamentSynchronizer::RefusedStepMs), sync->step_delay());
    EXPECT_STREQ("Ann", GameProfile::instance()->data.tournament_owner_alias.text());

    // Tournament 3 came back with the posted result, marked as sent.
    Tournament t3;
    ASSERT_TRUE(t3.load(file("tournament3.xml").c_str()));
    EXPECT_STREQ("Spring Cup", t3.data.title.text());
    EXPECT_STREQ("Seven days of spring", t3.data.desc.text());
    EXPECT_EQ(7u, t3.data.duration);
    // The attributes written above give no synchronisation date, so a value here shows that the
    // file was written anew by the run.
    EXPECT_NE(0u, t3.data.synch_date);
    ASSERT_EQ(1u, t3.hof.count());
    EXPECT_STREQ("Ann", t3.hof.record(0).player.text());
    EXPECT_EQ(500u, t3.hof.record(0).score);
    EXPECT_STREQ("a-log", t3.hof.record(0).score_log.text());
    EXPECT_TRUE(t3.hof.record(0).synch);
    // The ended tournament is no longer offered: its file and unsent result stay.
    Tournament t12;
    ASSERT_TRUE(t12.load(file("tournament12.xml").c_str()));
    ASSERT_EQ(1u, t12.hof.count());
    EXPECT_FALSE(t12.hof.record(0).synch);

    // The password went with the logon; the next run is given it again and finds
    // nothing of tournament 3 left to post.
    EXPECT_TRUE(sync->params().password.is_empty());
    // Without this the second logon would go out with an empty password, since the first run
    // cleared it.
    sync->params().password = "ann-secret";
    ASSERT_TRUE(run({3}, false));
    ASSERT_EQ(1, record.successes) << record.error;
    // The one sending line is that of the list request. The result of tournament 3 came back
    // marked as sent, so it is not collected again.
    EXPECT_EQ(1, record.count("Sending data to server"));
    EXPECT_EQ(0u, sync->results().count());

    // The password reached the service and nothing else.
    EXPECT_FALSE(CaptureLogOutput::contains("ann-secret"));
}

// A tournament that ended more than 30 days ago is left out of the full list (its
// file stays as it was, above); asked for by its id, as its hall of fame asks, it
// comes with the service's table as any other does, and replaces the stored copy.
TEST_F(RealServiceRun, ALongEndedTournamentComesWhenAskedForByItsId) {
    GameProfile::instance()->data.tournament_owner_alias = "Ann";
    // The duration differs from the service's on purpose: 9 here and 5 there, so the 5 read back
    // below can only come from the download.
    write("tournament12.xml", tournament_file("id=\"12\" start=\"-90\" duration=\"9\" title=\"Long Ago\"",
                                              record_line("Bob", 900, true)));
    ASSERT_TRUE(run({12}, false));
    ASSERT_EQ(1, record.successes) << record.error;
    EXPECT_EQ(0, record.count("Long Ago: No such tournament"));
    Tournament t12;
    ASSERT_TRUE(t12.load(file("tournament12.xml").c_str()));
    EXPECT_STREQ("Long Ago", t12.data.title.text());
    EXPECT_EQ(5u, t12.data.duration);
    EXPECT_NE(0u, t12.data.synch_date);
    // Bob's record was in the stored copy alone. The service's empty table replaces it; the two
    // are not merged.
    EXPECT_EQ(0u, t12.hof.count());
}

// A refused logon ends the run, unlike a refused post or list request, and the message shown is
// the service's own.
TEST_F(RealServiceRun, WrongPasswordStopsWithTheServiceMessage) {
    sync->params().password = "not-her-password";
    ASSERT_TRUE(run({}, true));
    EXPECT_EQ(1, record.errors);
    EXPECT_EQ("Wrong login or password", record.error);
    EXPECT_EQ(u32(TournamentSynchronizer::StateIdle), record.state_at_end);
    // A run that fails has to close its connection too.
    EXPECT_FALSE(static_cast<ConnectionHttp *>(InternetSystem::instance()->connection())->connection_open());
    // The service does offer tournament 3, so a file here would mean that the run went on to the
    // download after the refusal.
    EXPECT_FALSE(std::filesystem::exists(file("tournament3.xml")));
}

// The local table has id 0 and a file name of its own, and takes part only when 0 is among the ids
// of the run.
TEST_F(RealServiceRun, LocalResultsArePostedComeBackAndCountAsSent) {
    // The local table as the game ships it, with two results stamped in days since 1970.
    write("local_tournament.xml",
          tournament_file("start=\"0\" id=\"0\" end=\"0\" duration=\"0\" seed=\"0\" synch_date=\"0\" title=\"\" desc=\"\"",
                          record_line("Me", 700, false, "best", "20437.5") + record_line("Me", 400, false), true));
    ASSERT_TRUE(run({0}, false));
    ASSERT_EQ(1, record.successes) << record.error;
    // Both posted and taken, then the service's copy of the table came back.
    const std::vector<std::string> expected = {"Connecting to server",   "Logon to server",
                                               "Sending data to server", "Sending data to server",
                                               "Sending data to server", "Receiving data from server",
                                               "Receiving data from server"};
    EXPECT_EQ(expected, record.progress);
    std::string out;
    // The service is asked directly, apart from what the client stored. Two results were posted,
    // but it keeps one for the player, the 700.
    ASSERT_EQ(0, service->admin({"table", "0"}, "", &out));
    EXPECT_NE(std::string::npos, out.find(": 1 result\n")) << out;
    EXPECT_NE(std::string::npos, out.find("700")) << out;

    // The local table now holds the service's copy: the player's best, marked as sent.
    Tournament local;
    ASSERT_TRUE(local.load(file("local_tournament.xml").c_str()));
    EXPECT_EQ(u32(Tournament::LocalId), local.data.id);
    EXPECT_TRUE(local.hof.local);
    ASSERT_EQ(1u, local.hof.count());
    // The record was written under the name "Me" and comes back under the alias the service knows
    // the player by.
    EXPECT_STREQ("Ann", local.hof.record(0).player.text());
    EXPECT_EQ(700u, local.hof.record(0).score);
    EXPECT_STREQ("best", local.hof.record(0).score_log.text());
    EXPECT_TRUE(local.hof.record(0).synch);
    // Its moment, as the hall of fame tells it, is that of the post, to a few minutes.
    const f64 moment = f64(local.data.synch_date) +
                       (f64(local.data.start) + f64(local.hof.record(0).date)) * f64(Tournament::SecondsPerDay);
    // The posted stamp of 20437.5 days must not come back as it was: counted from the
    // synchronisation date it would lie some 56 years ahead. The 600 seconds allow about 0.007 of
    // a day.
    EXPECT_NEAR(f64(get_time_seconds()), moment, 600.0);

    // The next run finds nothing left to post.
    sync->params().password = "ann-secret";
    ASSERT_TRUE(run({0}, false));
    ASSERT_EQ(1, record.successes) << record.error;
    EXPECT_EQ(1, record.count("Sending data to server"));
    EXPECT_EQ(0u, sync->results().count());
}

// The login and password hold the signs that divide and encode a form body, and bytes beyond
// ASCII. If one were sent unencoded, the service would read other values and refuse the logon.
TEST_F(RealServiceRun, ALoginAndPasswordOfAnyCharactersArriveUnchanged) {
    const std::string login = "a&b=c+d% e";
    const std::string password = "p&=+% \xC3\xBC-long enough";
    // This player is added while the service is already running, and the next logon has to find
    // it.
    ASSERT_TRUE(service->add_player(login, "Odd", password));
    sync->params().login = login.c_str();
    sync->params().password = password.c_str();
    ASSERT_TRUE(run({}, true));
    ASSERT_EQ(1, record.successes) << record.error;
    // The alias belongs to this player alone, so it proves that the service matched the login it
    // was meant to.
    EXPECT_STREQ("Odd", GameProfile::instance()->data.tournament_owner_alias.text());
}

// --- Against a scripted stand-in ----------------------------------------------------------

class ScriptedRun : public SyncFixture {
protected:
    // Each path starts with an answer that is accepted, so a test scripts only the path it is
    // about. The 1500 given to the connection is well under the 4000 of the stalled answers, which
    // therefore run into the time-out.
    void SetUp() override {
        SyncFixture::SetUp();
        ASSERT_TRUE(service.start());
        use_service(service.port, 1500);
        service.answer(LogonUrl, accepted());
        service.answer(PostUrl, accepted());
        service.answer(ListUrl, accepted());
    }

    ScriptedService service;
};

// Checks the exact bytes of the request bodies, their order and the cookie, which the real service
// would not show when they are wrong but still accepted.
TEST_F(ScriptedRun, SendsTheBodiesOfTheProtocol) {
    sync->params().login = "a&b";
    sync->params().password = "p=+% \xC3\xBC";
    // The longest log that is still sent: "&log=" takes 5 characters and the text 251, together
    // 256. The third record below has one letter more, makes 257 and is posted without its log.
    const std::string long_log(251, 'L');
    write("local_tournament.xml",
          tournament_file("id=\"0\" title=\"\"",
                          record_line("Me", 700, false, long_log, "2.5") + record_line("Me", 600, true) +
                              record_line("Me", 400, false, long_log + "L", "-1"),
                          true));
    ASSERT_TRUE(run({0}, false));
    ASSERT_EQ(1, record.successes) << record.error;

    // The "&" inside the login becomes %26, so it cannot end the field early, and the blank in the
    // password becomes "+".
    EXPECT_EQ(std::vector<std::string>{"login=a%26b&pass=p%3D%2B%25+%C3%BC"}, service.bodies(LogonUrl));
    // The last unsent result first; a log field over 256 characters is left out.
    const std::vector<std::string> posts = {
        "&product=vantas_pc&tid=0&score=400&time=-1.000000",
        "&product=vantas_pc&tid=0&score=700&log=" + long_log + "&time=2.500000"};
    // The record of 600 is marked as sent and is missing here. The time is the record's date with
    // six decimals, negative ones included.
    EXPECT_EQ(posts, service.bodies(PostUrl));
    EXPECT_EQ(std::vector<std::string>{"&tid=0&product=vantas_pc"}, service.bodies(ListUrl));
    // The service's cookie came back with every later request.
    const std::vector<ScriptedService::Request> requests = service.requests();
    // One logon, two posts and one list request. The first carries no cookie, as the service has
    // not given one yet.
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("", requests[0].cookie);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ("vsid=scripted", requests[i].cookie) << i;
    // The password left the process only on the wire.
    EXPECT_TRUE(sync->params().password.is_empty());
    // The log is searched for the password both as typed and as encoded in the body, since logging
    // a request body would show only the second form.
    EXPECT_FALSE(CaptureLogOutput::contains("p=+%"));
    EXPECT_FALSE(CaptureLogOutput::contains("p%3D%2B%25"));
}

// With false, each id gets a request of its own, taken from the end of the list. With true, one
// request without a tid stands for all, whatever the ids are.
TEST_F(ScriptedRun, ListBodiesAskForEachTournamentLastFirstOrForAll) {
    ASSERT_TRUE(run({3, 7}, false));
    EXPECT_EQ((std::vector<std::string>{"&tid=7&product=vantas_pc", "&tid=3&product=vantas_pc"}),
              service.bodies(ListUrl));
    ASSERT_TRUE(run({3, 7}, true));
    EXPECT_EQ((std::vector<std::string>{"&tid=7&product=vantas_pc", "&tid=3&product=vantas_pc",
                                        "&product=vantas_pc"}),
              service.bodies(ListUrl));
}

TEST_F(ScriptedRun, ARunStartsWithNoRequestOfTheRunBefore) {
    // The first of two list requests gets a broken answer: the run stops with one
    // body left.
    service.answer(ListUrl, {{"}}} not a document {{{"}, {accepted()}});
    // Tournament 7 is asked for first and gets the broken answer, so the request for 3 is the one
    // left behind.
    ASSERT_TRUE(run({3, 7}, false));
    EXPECT_EQ("Cannot receive response", record.error);
    EXPECT_EQ(1u, sync->list_requests().count());
    ASSERT_TRUE(run({}, true));
    ASSERT_EQ(1, record.successes) << record.error;
    // A request left over from the stopped run would show up here as a second "&tid=3" style body
    // between these two or after them.
    EXPECT_EQ((std::vector<std::string>{"&tid=7&product=vantas_pc", "&product=vantas_pc"}), service.bodies(ListUrl));
}

TEST_F(ScriptedRun, ARefusedListRequestIsShownAndTheRunSucceeds) {
    // "FAILED" is read as a refusal, just as "false" is. A refusal needs its message but no alias.
    service.answer(ListUrl, ScriptedService::sync("state=\"FAILED\" msg=\"Service closed today\""));
    ASSERT_TRUE(run({}, true));
    ASSERT_EQ(1, record.successes) << record.error;
    EXPECT_EQ("Service closed today", record.progress.back());
}

TEST_F(ScriptedRun, ReceivedTextsAreStoredSoTheyReadBackUnchanged) {
    // Quotes, entities, backslashes and comment or reference openers.
    service.answer(ListUrl,
                   ScriptedService::sync("state=\"OK\" alias=\"Jo &quot;Q&quot; \\ //x $(y) /*\"",
                                         tournament_element("id=\"5\" start=\"-1.5\" duration=\"7\" "
                                                            "title=\"a &lt;b&gt; &amp; &quot;c&quot;\" desc=\"//*/\"",
                                                            "<record player=\"Jo &quot;Q&quot; \\ //x $(y) /*\" "
                                                            "score=\"10\" score_log=\"&lt;!--\" date=\"0\"/>\n")));
    // The answer's state was "OK", which counts as accepted in the same way as "true".
    ASSERT_TRUE(run({}, true));
    ASSERT_EQ(1, record.successes) << record.error;
    // The alias once its XML entities are resolved. The profile, the stored record and the
    // reloaded profile must all give exactly this text.
    const std::string alias = "Jo \"Q\" \\ //x $(y) /*";
    EXPECT_EQ(alias, GameProfile::instance()->data.tournament_owner_alias.text());

    Tournament t;
    ASSERT_TRUE(t.load(file("tournament5.xml").c_str()));
    EXPECT_STREQ("a <b> & \"c\"", t.data.title.text());
    EXPECT_STREQ("//*/", t.data.desc.text());
    EXPECT_FLOAT_EQ(-1.5f, t.data.start);
    // The end is the whole days left when the table was received: -1.5 + 7 is 5.5, cut to 5.
    EXPECT_EQ(5u, t.data.end);
    // The answer holds no seed. A missing one is taken as 0, while one that is not a number is
    // refused.
    EXPECT_EQ(0u, t.data.seed);
    ASSERT_EQ(1u, t.hof.count());
    EXPECT_EQ(alias, t.hof.record(0).player.text());
    EXPECT_STREQ("<!--", t.hof.record(0).score_log.text());
    EXPECT_TRUE(t.hof.record(0).synch);

    // The profile keeps the alias through a save and a load.
    GameProfile::instance()->set_file("GameSettings/game-profile.lcfg");
    // Given again after set_file, so that this alias is what gets saved whatever set_file did to
    // the data.
    GameProfile::instance()->data.tournament_owner_alias = alias.c_str();
    temp.make_dir("GameSettings");
    ASSERT_TRUE(GameProfile::instance()->save());
    ASSERT_TRUE(GameProfile::instance()->set_file("GameSettings/game-profile.lcfg"));
    EXPECT_EQ(alias, GameProfile::instance()->data.tournament_owner_alias.text());
}

// Every received record comes back marked as sent, wherever it stands among the
// table's elements and whatever elements it holds itself.
TEST_F(ScriptedRun, EveryReceivedRecordComesBackMarkedAsSent) {
    // None of the three records has a synch attribute, so the marks read back were set by the run
    // itself. The notes must neither end the walk over the records nor be counted as records.
    service.answer(ListUrl, ScriptedService::sync("state=\"true\" alias=\"Ann\"",
                                                  tournament_element(GoodAttributes,
                                                                     "<record player=\"A\" score=\"30\"/>\n"
                                                                     "<note text=\"between\"/>\n"
                                                                     "<record player=\"B\" score=\"20\">\n"
                                                                     "<note text=\"inside\"/>\n</record>\n"
                                                                     "<record player=\"C\" score=\"10\"/>\n")));
    ASSERT_TRUE(run({}, true));
    ASSERT_EQ(1, record.successes) << record.error;
    Tournament t;
    ASSERT_TRUE(t.load(file("tournament5.xml").c_str()));
    ASSERT_EQ(3u, t.hof.count());
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(t.hof.record(i32(i)).synch) << t.hof.record(i32(i)).player.text();
}

// A received table of any length is taken in work that follows its length: four
// times the records take only a few more steps that grow a block of the allocator
// the answer is read into (counted as on the hall of fame's screen).
TEST_F(ScriptedRun, ALongReceivedTableIsTakenInAFewGrowthSteps) {
    // Receives and stores a table of the given length and returns how often the temporary
    // allocator had to grow. The checks inside are EXPECTs because an ASSERT returns without a
    // value, which a lambda returning a count cannot do.
    auto growth_steps = [this](int records) {
        std::string rows;
        // The scores fall from the number of records down to 1. None may be 0, since a record with
        // that score makes the whole answer invalid.
        for (int i = 0; i < records; ++i)
            rows += "<record player=\"P" + std::to_string(i) + "\" score=\"" + std::to_string(records - i) + "\"/>\n";
        service.answer(ListUrl, ScriptedService::sync("state=\"true\" alias=\"Ann\"",
                                                      tournament_element(GoodAttributes, rows)));
        const Allocator *tmp = mem_tmp();
        // The counters run on through the whole program, so only the difference across the run
        // says anything.
        const u32 before = tmp->expand_calls + tmp->realloc_calls;
        EXPECT_TRUE(run({}, true));
        const u32 steps = tmp->expand_calls + tmp->realloc_calls - before;
        EXPECT_EQ(1, record.successes) << record.error;
        Tournament t;
        EXPECT_TRUE(t.load(file("tournament5.xml").c_str()));
        EXPECT_EQ(u32(records), t.hof.count());
        // The last record is the one that marking cut short would miss. The count is tested first
        // so that an empty table fails the check and is not indexed at -1.
        EXPECT_TRUE(t.hof.count() && t.hof.record(i32(t.hof.count()) - 1).synch);
        return steps;
    };
    const u32 n = growth_steps(1000), four_n = growth_steps(4000);
    // A block that doubles needs only two more steps for four times the length, so 24 leaves room
    // for several blocks. One step for each record would add 3000 and fail.
    EXPECT_LE(four_n, n + 24) << n << " growth steps for 1000 records, " << four_n << " for 4000";
}

TEST_F(ScriptedRun, ATournamentEndedBeforeTheSynchronisationEndsAtZero) {
    service.answer(ListUrl, ScriptedService::sync("state=\"true\" alias=\"Ann\"",
                                                  tournament_element("id=\"5\" start=\"-40\" duration=\"10\" "
                                                                     "title=\"Old\"")));
    ASSERT_TRUE(run({}, true));
    ASSERT_EQ(1, record.successes) << record.error;
    Tournament t;
    ASSERT_TRUE(t.load(file("tournament5.xml").c_str()));
    // -40 + 10 is 30 days in the past. The end is unsigned, so it has to stop at 0; a wrapped
    // value would make the tournament look open for ages.
    EXPECT_EQ(0u, t.data.end);
}

// Every answer that breaks the protocol: the run stops with the message, the
// stored tournaments and the alias stay as they were.
TEST_F(ScriptedRun, BadAnswersStopTheRunAndChangeNothing) {
    // Longer than a message or a title may be; both cases below use it.
    const std::string long_text(600, 'T');
    struct Case {
        const char *name;
        const char *url;
        // The body, then where given the status, the milliseconds of silence, and a flag for a
        // stall that comes within the body and not before the answer.
        ScriptedService::Answer answer;
        const char *error;
    };
    // The sync attributes are valid unless a case gives its own, so the tournament alone is at
    // fault in most of the list cases.
    auto list_with = [](const std::string &tournaments, const std::string &sync_attributes = "state=\"true\" "
                                                                                            "alias=\"Ann\"") {
        return ScriptedService::sync(sync_attributes, tournaments);
    };
    // A valid tournament with the id of the stored file. It stands in answers that are wrong
    // elsewhere, where saving it too early would overwrite that file.
    const std::string good = tournament_element(GoodAttributes, GoodRecord);
    // Texts that read as a number or a bool, such as "2024", "007" or "yes", are refused where a
    // text is due. The id becomes part of a file name, so "../x" must never pass. A start of
    // 99999999 days is about 8.6 million million seconds, far more than 32 bits hold.
    const Case cases[] = {
        {"no sync", LogonUrl, {"<?xml version=\"1.0\"?>\n<data><other/></data>\n"}, "Internal error"},
        {"sync outside data", LogonUrl, {"<?xml version=\"1.0\"?>\n<sync state=\"true\"/>\n"}, "Internal error"},
        {"no state", LogonUrl, {ScriptedService::sync("msg=\"hello\"")}, "Internal error"},
        {"state a text", LogonUrl, {ScriptedService::sync("state=\"maybe\"")}, "Internal error"},
        {"state a number", LogonUrl, {ScriptedService::sync("state=\"1\"")}, "Internal error"},
        {"refusal without msg", LogonUrl, {ScriptedService::sync("state=\"false\"")}, "Internal error"},
        {"msg a number", LogonUrl, {ScriptedService::sync("state=\"false\" msg=\"-5\"")}, "Internal error"},
        {"msg a bool", LogonUrl, {ScriptedService::sync("state=\"false\" msg=\"yes\"")}, "Internal error"},
        {"msg too long", LogonUrl, {ScriptedService::sync("state=\"false\" msg=\"" + long_text + "\"")},
         "Internal error"},
        {"msg with a line break", LogonUrl, {ScriptedService::sync("state=\"false\" msg=\"a&#10;b\"")},
         "Internal error"},
        {"msg of broken UTF-8", LogonUrl, {ScriptedService::sync("state=\"false\" msg=\"a\xC3(\"")},
         "Internal error"},
        {"garbage", LogonUrl, {"}}} \x01\x02 not a document {{{"}, "Cannot receive response"},
        {"empty answer", LogonUrl, {""}, "Cannot receive response"},
        {"error status", LogonUrl, {accepted(), 500}, "HTTP error 500"},
        {"not found", ListUrl, {accepted(), 404}, "HTTP error 404"},
        {"stalled answer", LogonUrl, {accepted(), 200, 4000}, "Transfer failed"},
        {"stalled body", ListUrl, {accepted(), 200, 4000, true}, "Cannot receive response"},
        {"no alias", ListUrl, {list_with(good, "state=\"true\"")}, "Internal error"},
        {"alias a number", ListUrl, {list_with(good, "state=\"true\" alias=\"12\"")}, "Internal error"},
        {"alias too long for the profile", ListUrl,
         {list_with(good, "state=\"true\" alias=\"" + std::string(128, 'a') + "\"")}, "Internal error"},
        {"id 0 in a run that did not ask for the local table", ListUrl,
         {list_with(tournament_element("id=\"0\" start=\"0\" duration=\"7\" title=\"T\""))}, "Internal error"},
        {"id 2^24", ListUrl, {list_with(tournament_element("id=\"16777216\" start=\"0\" duration=\"7\" title=\"T\""))},
         "Internal error"},
        {"id not whole", ListUrl, {list_with(tournament_element("id=\"5.5\" start=\"0\" duration=\"7\" title=\"T\""))},
         "Internal error"},
        {"id a text", ListUrl, {list_with(tournament_element("id=\"../x\" start=\"0\" duration=\"7\" title=\"T\""))},
         "Internal error"},
        {"no id", ListUrl, {list_with(tournament_element("start=\"0\" duration=\"7\" title=\"T\""))},
         "Internal error"},
        {"title like a number", ListUrl,
         {list_with(tournament_element("id=\"5\" start=\"0\" duration=\"7\" title=\"2024\""))}, "Internal error"},
        {"title too long", ListUrl,
         {list_with(tournament_element("id=\"5\" start=\"0\" duration=\"7\" title=\"" + long_text + "\""))},
         "Internal error"},
        {"no title", ListUrl, {list_with(tournament_element("id=\"5\" start=\"0\" duration=\"7\""))},
         "Internal error"},
        {"start beyond the seconds count", ListUrl,
         {list_with(tournament_element("id=\"5\" start=\"99999999\" duration=\"7\" title=\"T\""))}, "Internal error"},
        {"start a text", ListUrl,
         {list_with(tournament_element("id=\"5\" start=\"soon\" duration=\"7\" title=\"T\""))}, "Internal error"},
        {"duration 0", ListUrl, {list_with(tournament_element("id=\"5\" start=\"0\" duration=\"0\" title=\"T\""))},
         "Internal error"},
        {"seed a text", ListUrl,
         {list_with(tournament_element(std::string(GoodAttributes) + " seed=\"x\""))}, "Internal error"},
        {"no table", ListUrl, {list_with("<tournament " + std::string(GoodAttributes) + "/>\n")}, "Internal error"},
        {"record without player", ListUrl,
         {list_with(tournament_element(GoodAttributes, "<record score=\"5\"/>\n"))}, "Internal error"},
        {"record score 0", ListUrl,
         {list_with(tournament_element(GoodAttributes, "<record player=\"A\" score=\"0\"/>\n"))}, "Internal error"},
        {"record score a text", ListUrl,
         {list_with(tournament_element(GoodAttributes, "<record player=\"A\" score=\"many\"/>\n"))},
         "Internal error"},
        {"record player a number", ListUrl,
         {list_with(tournament_element(GoodAttributes, "<record player=\"007\" score=\"5\"/>\n"))}, "Internal error"},
        {"record synch a text", ListUrl,
         {list_with(tournament_element(GoodAttributes, "<record player=\"A\" score=\"5\" synch=\"sent\"/>\n"))},
         "Internal error"},
        {"a good tournament, then a bad one", ListUrl,
         {list_with(good + tournament_element("id=\"6\" start=\"0\" duration=\"7\" title=\"1\""))}, "Internal error"},
    };
    // The only record is marked as sent, so no post comes between the logon and the list request
    // that the cases are about.
    const std::string stored = tournament_file("id=\"5\" start=\"0\" duration=\"7\" title=\"Kept\"",
                                               record_line("Ann", 50, true));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("tournament5.xml", stored);
        GameProfile::instance()->data.tournament_owner_alias = "Before";
        // Both paths go back to an accepted answer before the case sets its own. In the other
        // order the bad answer of the case before would still be in force, or this one would be
        // wiped out.
        service.answer(LogonUrl, accepted());
        service.answer(ListUrl, accepted());
        service.answer(c.url, {c.answer});
        ASSERT_TRUE(run({5}, true));
        EXPECT_EQ(1, record.errors);
        EXPECT_EQ(0, record.successes);
        EXPECT_EQ(c.error, record.error);
        EXPECT_EQ(u32(TournamentSynchronizer::StateIdle), sync->state());
        // Compared as text, so even a rewrite with the same meaning would be noticed.
        EXPECT_EQ(stored, read("tournament5.xml"));
        // Tournament 6 follows a good one in the last case. All tournaments of an answer are
        // checked before the first is saved.
        EXPECT_FALSE(std::filesystem::exists(file("tournament6.xml")));
        // In the list cases the logon was accepted with the alias "Ann", yet the profile keeps the
        // old one: a logon alone does not change it.
        EXPECT_STREQ("Before", GameProfile::instance()->data.tournament_owner_alias.text());
    }
}

// The connection never waits for the network inside a tick: a service that does not
// answer costs the program no frame, only the time-out's length of waiting.
TEST_F(ScriptedRun, AStalledServiceHoldsUpNoTick) {
    service.answer(LogonUrl, {{accepted(), 200, 4000}});
    record.clear();
    // The run is started and ticked here by hand, because the length of each single tick is what
    // is measured.
    sync->start();
    auto longest = std::chrono::steady_clock::duration::zero();
    int ticks = 0;
    // Keeps the test from hanging if the run never ends; the error check below then fails.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!record.done() && std::chrono::steady_clock::now() < give_up) {
        const auto begin = std::chrono::steady_clock::now();
        tick_or_wait(TickMs);
        longest = std::max(longest, std::chrono::steady_clock::now() - begin);
        ++ticks;
    }
    EXPECT_EQ("Transfer failed", record.error);
    EXPECT_GT(ticks, 100) << "the program went on ticking while the service kept silent";
    // The bound is a third of the 1.5 second time-out, so a tick that sat through the wait would
    // exceed it, while a slow machine still has some room.
    EXPECT_LT(std::chrono::duration<double>(longest).count(), 0.5);
}

TEST_F(ScriptedRun, AnUnreachableServiceIsAConnectionError) {
    // Takes the place of the scripted service set up before, which must stay out of this run.
    RefusingPort nobody;
    use_service(nobody.port, 1500);
    ASSERT_TRUE(run({}, true));
    // The connect stage only names the host; the logon is the first to find nobody.
    EXPECT_EQ(1, record.errors);
    EXPECT_EQ("Transfer failed", record.error);
    // The two lines are those of connecting and of the logon; nothing is shown for later stages.
    EXPECT_EQ(2u, record.progress.size());
}

TEST_F(ScriptedRun, WithoutAConnectionTheRunEndsAtOnceWithAnInternalError) {
    // The connection is taken away before the run begins, so it cannot even reach the logon.
    InternetSystem::instance()->shutdown();
    ASSERT_TRUE(run({}, true, 5));
    EXPECT_EQ("Internal error", record.error);
    EXPECT_EQ(u32(TournamentSynchronizer::StateIdle), sync->state());
    // The password is cleared on this path as well, although it was never sent.
    EXPECT_TRUE(sync->params().password.is_empty());
}

} // namespace
