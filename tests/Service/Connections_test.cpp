// The cap on connections from one address, as connections are admitted: an IPv6
// network of one machine (a /64) is one address, whichever of its addresses it uses.
// The bytes written to a connection, as the verbose log counts them to tell the HTTP
// library's own answers: the same count wherever the peer's acknowledgements land.
#include "Connections.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// A connection's sending side as the kernel tells it, one reading at a time: the
// peer's acknowledgements land right after the readings a case names (counted from
// 1, whichever kind each reading is), as on a machine that holds the reader off
// between two system calls; the reading numbered `fails` fails.
class Sending : public Connections::SendReadings {
public:
    Sending(unsigned long long written, std::vector<std::pair<int, unsigned>> acks, int fails)
        : _written(written), _acks(std::move(acks)), _fails(fails) {}
    bool acked(unsigned long long *bytes) override { return _read(_acked, bytes); }
    bool queued(unsigned long long *bytes) override { return _read(_written - _acked, bytes); }
    int readings() const { return _readings; }

private:
    bool _read(unsigned long long value, unsigned long long *bytes) {
        if (++_readings == _fails)
            return false;
        *bytes = value;
        for (const auto &a : _acks)
            if (a.first == _readings)
                _acked = std::min(_written, _acked + a.second);
        return true;
    }

    unsigned long long _written, _acked = 0;
    std::vector<std::pair<int, unsigned>> _acks;
    int _fails;
    int _readings = 0;
};

TEST(BytesWritten, AcknowledgementsBetweenTheReadingsChangeNoCount) {
    const unsigned long long answer = 300; // the bytes of an answer, none acknowledged yet
    std::vector<std::pair<int, unsigned>> byte_by_byte;
    for (int i = 1; i <= int(answer); ++i)
        byte_by_byte.emplace_back(i, 1u);
    struct Case {
        const char *name;
        std::vector<std::pair<int, unsigned>> acks; // after which reading, how many bytes
        int fails;                                  // the reading that fails; 0: none
        bool told;
    };
    const Case cases[] = {
        {"none while it reads", {}, 0, true},
        {"the whole answer after the first reading", {{1, 300}}, 0, true},
        {"the whole answer after the second reading", {{2, 300}}, 0, true},
        {"part after the first reading, the rest after the second", {{1, 100}, {2, 200}}, 0, true},
        {"part after each of the first four readings", {{1, 50}, {2, 50}, {3, 50}, {4, 50}}, 0, true},
        // Readings no acknowledgement left alone: not told, never a wrong count.
        {"a byte after every reading", byte_by_byte, 0, false},
        {"the first reading fails", {}, 1, false},
        {"the second reading fails", {{1, 300}}, 2, false},
    };
    for (const Case &k : cases) {
        Sending sending(answer, k.acks, k.fails);
        unsigned long long bytes = 0;
        const bool told = Connections::bytes_written(sending, &bytes);
        EXPECT_EQ(k.told, told) << k.name << ": " << sending.readings() << " readings";
        if (told) {
            EXPECT_EQ(answer, bytes) << k.name << ": " << sending.readings() << " readings";
        }
    }
}

// The kernel's readings of a real connection: what is written counts at once, taken
// by the peer or not, and the FIN as one byte at most.
TEST(BytesWritten, ARealConnectionCountsWhatIsWrittenToIt) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length));
    ASSERT_EQ(0, listen(listener, 1));
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    // The client acknowledges late, when it may: the bytes stay queued for a while.
    const int off = 0;
    setsockopt(client, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof(off));
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);

    unsigned long long before = 0, after = 0, closed = 0;
    ASSERT_TRUE(Connections::bytes_written(server, &before));
    const std::string answer(3000, 'a');
    ASSERT_EQ(ssize_t(answer.size()), write(server, answer.data(), answer.size()));
    ASSERT_TRUE(Connections::bytes_written(server, &after));
    EXPECT_EQ(answer.size(), after - before);
    ASSERT_EQ(0, shutdown(server, SHUT_WR));
    ASSERT_TRUE(Connections::bytes_written(server, &closed));
    EXPECT_LE(closed, after + 1);
    EXPECT_GE(closed, after);
    EXPECT_FALSE(Connections::bytes_written(-1, &closed));
    close(server);
    close(client);
    close(listener);
}

} // namespace
