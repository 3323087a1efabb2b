// The cap on connections from one address, as connections are admitted: an IPv6
// network of one machine (a /64) is one address, whichever of its addresses it uses.
#include "Connections.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace {

sockaddr_in6 ipv6_peer(const std::string &address) {
    sockaddr_in6 peer = {};
    peer.sin6_family = AF_INET6;
    EXPECT_EQ(1, inet_pton(AF_INET6, address.c_str(), &peer.sin6_addr)) << address;
    return peer;
}

TEST(ConnectionCap, AnIPv6NetworkIsOneAddress) {
    Connections::Settings settings;
    settings.per_address = 4;
    service_log::LineLimit log;
    Connections connections(settings, log);
    auto admit = [&](const std::string &address) {
        sockaddr_in6 peer = ipv6_peer(address);
        return connections.admit(reinterpret_cast<const sockaddr *>(&peer), 0.0);
    };
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(admit("2001:db8:1:2::" + std::to_string(i))) << i;
    // A fifth address of the same /64 is refused, one of the next /64 taken.
    EXPECT_FALSE(admit("2001:db8:1:2:abcd::5"));
    EXPECT_TRUE(admit("2001:db8:1:3::1"));
}

} // namespace
