// Sessions and log-on limits, on a clock the test moves.
#include "RateLimit.h"
#include "Sessions.h"

#include <gtest/gtest.h>

#include <set>
#include <sodium.h>

namespace {

Sessions::Session session(int64_t player, const char *alias) {
    Sessions::Session s;
    s.player_id = player;
    s.alias = alias;
    return s;
}

Sessions::Settings settings(double idle, double max_age, size_t per_player, size_t total) {
    Sessions::Settings s;
    s.idle_seconds = idle;
    s.max_age_seconds = max_age;
    s.per_player = per_player;
    s.total = total;
    return s;
}

TEST(Sessions, ExpireWhenIdleOrTooOld) {
    ASSERT_GE(sodium_init(), 0);
    Sessions table(settings(10, 25, 4, 100));
    std::string token = table.create(session(1, "Ann"), 0.0);
    ASSERT_EQ(64u, token.size());
    EXPECT_EQ(std::string::npos, token.find_first_not_of("0123456789abcdef"));
    Sessions::Session s;
    // Used every 9 seconds, it lives until its maximum age.
    for (double t = 9; t < 25; t += 9) {
        ASSERT_TRUE(table.find(token, t, &s)) << t;
        EXPECT_EQ("Ann", s.alias);
        EXPECT_EQ(1, s.player_id);
    }
    EXPECT_FALSE(table.find(token, 25.0, &s));
    EXPECT_EQ(0u, table.count());

    std::string idle = table.create(session(2, "Bob"), 100.0);
    EXPECT_TRUE(table.find(idle, 109.9, &s));
    EXPECT_FALSE(table.find(idle, 120.0, &s));
    EXPECT_FALSE(table.find("", 0.0, &s));
    EXPECT_FALSE(table.find(std::string(64, '0'), 0.0, &s));
}

TEST(Sessions, APlayersOldestSessionMakesRoomAndTheTableIsBounded) {
    Sessions table(settings(100, 1000, 2, 4));
    std::string a = table.create(session(1, "Ann"), 0);
    std::string b = table.create(session(1, "Ann"), 1);
    std::string c = table.create(session(1, "Ann"), 2);
    Sessions::Session s;
    EXPECT_FALSE(table.find(a, 3, &s));
    EXPECT_TRUE(table.find(b, 3, &s));
    EXPECT_TRUE(table.find(c, 3, &s));
    std::set<std::string> distinct = {a, b, c};
    EXPECT_EQ(3u, distinct.size());

    EXPECT_FALSE(table.create(session(2, "Bob"), 4).empty());
    EXPECT_FALSE(table.create(session(3, "Cid"), 4).empty());
    // Full with live sessions: no more.
    EXPECT_TRUE(table.create(session(4, "Dee"), 5).empty());
    // Once some have expired they make room.
    EXPECT_FALSE(table.create(session(4, "Dee"), 200).empty());
    EXPECT_EQ(1u, table.count());
    table.drop(c);
    EXPECT_EQ(0u, table.sweep(200));
}

TEST(RateLimit, SpendsABurstThenRefillsOverTime) {
    RateLimit limit(3, 6); // three at once, one more every ten seconds
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limit.take("10.0.0.1", 0)) << i;
    EXPECT_FALSE(limit.take("10.0.0.1", 0));
    EXPECT_TRUE(limit.take("10.0.0.2", 0));
    EXPECT_NEAR(10.0, limit.wait("10.0.0.1", 0), 1e-9);
    EXPECT_FALSE(limit.take("10.0.0.1", 9.9));
    EXPECT_TRUE(limit.take("10.0.0.1", 10.0));
    // A long pause refills to the burst, no further.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limit.take("10.0.0.1", 1000)) << i;
    EXPECT_FALSE(limit.take("10.0.0.1", 1000));
}

TEST(RateLimit, FailuresLockUntilRefilledAndFullKeysAreForgotten) {
    RateLimit failures(2, 2, 3); // one back every 30 seconds; at most three keys
    EXPECT_TRUE(failures.allows("ann", 0));
    failures.charge("ann", 0);
    failures.charge("ann", 1);
    EXPECT_FALSE(failures.allows("ann", 2));
    EXPECT_TRUE(failures.allows("bob", 2));
    EXPECT_TRUE(failures.allows("ann", 31));
    failures.charge("bob", 95);
    failures.charge("bob", 95);
    failures.charge("cid", 95);
    EXPECT_EQ(3u, failures.keys());
    // Ann's bucket is full again by now: she is forgotten when room is needed,
    // the locked ones stay.
    failures.charge("dee", 100);
    EXPECT_EQ(3u, failures.keys());
    EXPECT_FALSE(failures.allows("bob", 100));
    EXPECT_TRUE(failures.allows("cid", 100));
    failures.charge("dee", 100);
    EXPECT_FALSE(failures.allows("dee", 100));
}

} // namespace
