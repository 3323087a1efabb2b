// Log-on delays, the addresses kept behind the others, what an address counts as,
// and the bounds of the limits' tables, on a clock the test moves.
#include "RateLimit.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

TEST(LoginDelays, OnlyAnAddressThatFailedWaitsAndItsWaitDoubles) {
    ASSERT_GE(sodium_init(), 0);
    LoginDelays::Settings s; // three free failures, then 1 s doubling up to 60 s
    s.fade_seconds = 3600.0; // one fades an hour here, not a minute, so the doubling shows whole
    LoginDelays delays(s);
    const std::string guesser = "10.0.0.1", owner = "10.0.0.2";
    double t = 0.0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0.0, delays.wait("ann", guesser, t)) << i;
        delays.failed("ann", guesser, t);
    }
    // From the third failure on, the guesser waits 1, 2, 4, ... seconds from its last one.
    const double expected[] = {1, 2, 4, 8, 16, 32, 60, 60};
    for (double wait : expected) {
        EXPECT_NEAR(wait, delays.wait("ann", guesser, t), 1e-6);
        EXPECT_NEAR(wait / 2, delays.wait("ann", guesser, t + wait / 2), 1e-6);
        // The owner, elsewhere, never waits.
        EXPECT_EQ(0.0, delays.wait("ann", owner, t));
        t += wait;
        EXPECT_EQ(0.0, delays.wait("ann", guesser, t));
        delays.failed("ann", guesser, t);
    }
    // Another login of the guesser's address is its own.
    EXPECT_EQ(0.0, delays.wait("bob", guesser, t));
    // A failure of the owner counts for the login, and makes her wait like anyone who failed.
    delays.failed("ann", owner, t);
    EXPECT_NEAR(60.0, delays.wait("ann", owner, t), 1e-6);
    delays.succeeded("ann", owner);
    EXPECT_EQ(0.0, delays.wait("ann", owner, t));
    // Failures fade, one an hour here: the first goes after an hour, then the waits
    // shrink, and after a quiet half day the guesser starts afresh.
    delays.failed("ann", guesser, t);
    EXPECT_NEAR(60.0, delays.wait("ann", guesser, t), 1e-6);
    EXPECT_EQ(0.0, delays.wait("ann", guesser, t + 12 * 3600.0));
    delays.failed("ann", guesser, t + 12 * 3600.0);
    EXPECT_EQ(0.0, delays.wait("ann", guesser, t + 12 * 3600.0));
}

TEST(AddressKeys, AnIPv6AddressCountsByItsNetwork) {
    struct Case {
        const char *name, *address, *key;
    };
    const Case cases[] = {
        {"IPv4 as written", "203.0.113.5", "203.0.113.5"},
        {"IPv6 by its /64", "2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"another host of the same /64", "2001:db8:1:2:ffff::9", "2001:db8:1:2::/64"},
        {"the next /64", "2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"capitals and a shorter spelling", "2001:DB8:1:2::7", "2001:db8:1:2::/64"},
        {"IPv4 mapped into IPv6", "::ffff:203.0.113.5", "203.0.113.5"},
        {"IPv6 loopback", "::1", "::/64"},
        {"no address", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.key, rate_limit::address_key(c.address)) << c.name;
}

TEST(Strained, APlayerWhoMistypedKeepsItsTurnForItsLogin) {
    ASSERT_GE(sodium_init(), 0);
    Strained strained(60.0, 3.0);
    const std::string player = "2001:db8::/64", flooder = "10.0.0.9", other = "10.0.0.7";
    double t = 0.0;
    EXPECT_TRUE(strained.vouched(player, "ann", t));
    // Two mistakes on her login: still ahead for it, not for any other.
    for (int i = 0; i < 2; ++i) {
        strained.failed(player, "ann", t);
        EXPECT_TRUE(strained.vouched(player, "ann", t)) << i;
        EXPECT_FALSE(strained.vouched(player, "bob", t)) << i;
    }
    // The third, as many as the login's free failures: behind the others for a minute from it.
    strained.failed(player, "ann", t += 10.0);
    EXPECT_FALSE(strained.vouched(player, "ann", t));
    EXPECT_FALSE(strained.vouched(player, "ann", t + 59.0));
    EXPECT_TRUE(strained.vouched(player, "ann", t + 60.0));
    // Failures on two logins, or a mark of the caller's, count for every login.
    strained.failed(flooder, "flood-1", t);
    strained.failed(flooder, "flood-2", t);
    EXPECT_FALSE(strained.vouched(flooder, "flood-2", t));
    strained.mark(other, t);
    EXPECT_FALSE(strained.vouched(other, "ann", t));
    EXPECT_TRUE(strained.vouched(other, "ann", t + 60.0));
    // After a quiet minute an address starts afresh.
    strained.failed(flooder, "bob", t + 60.0);
    EXPECT_TRUE(strained.vouched(flooder, "bob", t + 60.0));
}

TEST(LoginDelays, TablesStayBoundedWhateverTheLogins) {
    LoginDelays::Settings s;
    s.max_keys = 100;
    LoginDelays delays(s);
    for (int i = 0; i < 1000; ++i)
        delays.failed(std::to_string(i) + std::string(4096, 'L'), "10.0.0.1", 0.0);
    EXPECT_LE(delays.keys(), 200u);
    // Keys are short: a long login is kept as a hash of it.
    EXPECT_LE(rate_limit::short_key(std::string(4096, 'L')).size(), size_t(rate_limit::KeyMax));
    EXPECT_NE(rate_limit::short_key(std::string(4096, 'L')), rate_limit::short_key(std::string(4095, 'L')));
    EXPECT_EQ("10.0.0.1", rate_limit::short_key("10.0.0.1"));

    RateLimit limit(2, 2, 100);
    for (int i = 0; i < 1000; ++i)
        limit.charge(std::string(4096, 'a') + std::to_string(i), 0.0);
    EXPECT_EQ(100u, limit.keys());
}

} // namespace
