// The tables that a client fills with keys of its own choosing (logins, addresses):
// keys chosen to share a bucket cost what any others cost, whichever hash they were
// chosen against, so no flood of them makes each look-up walk all of them; nor can
// a client learn the hash once and use it again: each run of the service keys it
// anew.
#include "Connections.h"
#include "KeyedHash.h"
#include "Log.h"
#include "RateLimit.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The keys a client fills each table with, up to the table's cap.
const size_t Keys = 500;
// A table at its cap has at least as many buckets as keys: keys spread at random put
// more than this into one of them about once in 10^13 tables.
const size_t MostInABucket = 16;

// The /64 networks 2001:db8:a:b::/64 (a, b from 1), written as the service writes an
// address's key. A client with an IPv6 network of its own may pick any of them; a
// login may be such a text as well.
std::string network(uint64_t i) {
    char text[48];
    snprintf(text, sizeof(text), "2001:db8:%x:%x::/64", unsigned(1 + i / 0xffff), unsigned(1 + i % 0xffff));
    return text;
}

std::vector<std::string> ordinary_networks() {
    std::vector<std::string> keys;
    for (uint64_t i = 0; keys.size() < Keys; ++i)
        keys.push_back(network(i));
    return keys;
}

// The buckets of a table that holds `Keys` keys, as every table here has at its cap.
size_t buckets_at_cap() {
    std::unordered_map<std::string, int> table;
    for (const std::string &key : ordinary_networks())
        table[key];
    return table.bucket_count();
}

// SipHash-2-4, as the tables hash, under a key the test picks instead of the run's.
struct PickedKeyHash {
    size_t operator()(const std::string &text) const {
        static const unsigned char key[crypto_shorthash_KEYBYTES] = "a key known out";
        unsigned char out[crypto_shorthash_BYTES];
        crypto_shorthash(out, reinterpret_cast<const unsigned char *>(text.data()), text.size(), key);
        uint64_t h;
        memcpy(&h, out, sizeof(h));
        return size_t(h);
    }
};

// The first networks in turn whose hash under `Hash` falls into the first bucket of a
// table at its cap: what a client who knew the hash would send.
template <class Hash> std::vector<std::string> networks_in_one_bucket() {
    const size_t buckets = buckets_at_cap();
    std::vector<std::string> keys;
    for (uint64_t i = 0; keys.size() < Keys; ++i) {
        std::string key = network(i);
        if (Hash()(key) % buckets == 0)
            keys.push_back(std::move(key));
    }
    return keys;
}

// The longest bucket of a table that hashes with `Hash`, holding `keys`.
template <class Hash> size_t longest_under(const std::vector<std::string> &keys) {
    std::unordered_map<std::string, int, Hash> table;
    for (const std::string &key : keys)
        table[key];
    return longest_bucket(table);
}

// Standard error goes nowhere while it lives: the log writes a line for each new key.
class StderrToNowhere {
public:
    StderrToNowhere() : _saved(dup(2)) {
        fflush(stderr);
        int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, 2);
        close(nowhere);
    }
    ~StderrToNowhere() {
        dup2(_saved, 2);
        close(_saved);
    }
    StderrToNowhere(const StderrToNowhere &) = delete;
    StderrToNowhere &operator=(const StderrToNowhere &) = delete;

private:
    int _saved;
};

TEST(ChosenKeys, KeysChosenToShareABucketCostWhatOthersCost) {
    ASSERT_GE(sodium_init(), 0);
    struct Keyset {
        const char *name;
        std::vector<std::string> keys;
        size_t where_chosen; // their longest bucket under the hash they were chosen against
    };
    const std::vector<std::string> std_chosen = networks_in_one_bucket<std::hash<std::string>>();
    const std::vector<std::string> picked_chosen = networks_in_one_bucket<PickedKeyHash>();
    const Keyset keysets[] = {
        {"ordinary networks", ordinary_networks(), 0},
        {"networks that share a bucket under the standard library's hash", std_chosen,
         longest_under<std::hash<std::string>>(std_chosen)},
        {"networks that share a bucket under SipHash with a key the test picks", picked_chosen,
         longest_under<PickedKeyHash>(picked_chosen)},
    };

    struct Table {
        const char *name;
        std::function<size_t(const std::vector<std::string> &)> fill; // its longest bucket once filled
    };
    const Table tables[] = {
        {"failed log-ons by login",
         [](const std::vector<std::string> &keys) {
             LoginDelays::Settings s;
             s.max_keys = Keys;
             LoginDelays delays(s);
             for (const std::string &login : keys)
                 delays.failed(login, "203.0.113.5", 0.0);
             return delays.longest_bucket();
         }},
        {"the log's lines by address",
         [](const std::vector<std::string> &keys) {
             StderrToNowhere quiet;
             service_log::LineLimit log(60.0, Keys);
             for (const std::string &address : keys)
                 log.note(address, "log-on refused, wrong login or password", 0.0);
             return log.longest_bucket();
         }},
        {"connections by address",
         [](const std::vector<std::string> &keys) {
             Connections::Settings s;
             s.total = 2 * Keys;
             service_log::LineLimit log;
             Connections connections(s, log);
             for (const std::string &key : keys) {
                 sockaddr_in6 peer = {};
                 peer.sin6_family = AF_INET6;
                 const std::string address = key.substr(0, key.size() - 3) + "1"; // "2001:db8:a:b::1"
                 EXPECT_EQ(1, inet_pton(AF_INET6, address.c_str(), &peer.sin6_addr)) << address;
                 EXPECT_TRUE(connections.admit(reinterpret_cast<const sockaddr *>(&peer), 0.0)) << address;
             }
             return connections.longest_bucket();
         }},
    };

    for (const Keyset &k : keysets) {
        // They do share one bucket where they were chosen: the test makes what it names.
        if (k.where_chosen) {
            EXPECT_EQ(Keys, k.where_chosen) << k.name;
        }
        for (const Table &t : tables)
            EXPECT_LE(t.fill(k.keys), MostInABucket) << t.name << ", " << k.name;
    }
}

// Where the child below writes its run's hashes.
const char *const RunHashesFile = "VANTAS_TEST_RUN_HASHES";
// The text each run hashes: a login, as a client would send it.
const char *const HashedText = "bob";

std::string hex(const unsigned char *bytes, size_t size) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(two, sizeof(two), "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The hashes of the text under both of a run's secrets, one a line: the tables' and
// the digest's.
std::string hashes_line(size_t table, const std::string &digest) {
    return hex(reinterpret_cast<const unsigned char *>(&table), sizeof(table)) + "\n" +
           hex(reinterpret_cast<const unsigned char *>(digest.data()), digest.size()) + "\n";
}

// The child of the test below: a run of this program, which hashes the text as the
// service does, under the secrets this run draws.
TEST(RunKeyChild, DISABLED_HashesOneText) {
    const char *file = getenv(RunHashesFile);
    FILE *out = file ? fopen(file, "w") : nullptr;
    if (!out)
        _exit(1);
    const std::string line = hashes_line(KeyedHash()(HashedText), keyed_digest(HashedText));
    const bool written = fputs(line.c_str(), out) >= 0;
    _exit(fclose(out) == 0 && written ? 0 : 2);
}

// Two runs hash a text differently under each secret, and neither as a key of zeros
// would: no secret is the same from run to run, so what one run's hash tells a
// client holds for no other.
TEST(ChosenKeys, EachRunDrawsItsOwnSecrets) {
    ASSERT_GE(sodium_init(), 0);
    TempDir dir("run-key");
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> runs;
    for (int run = 1; run <= 2; ++run) {
        const std::string file = dir.file("run-" + std::to_string(run));
        ASSERT_EQ(0, run_test_case("RunKeyChild.DISABLED_HashesOneText", {std::string(RunHashesFile) + "=" + file}))
            << "run " << run;
        runs.push_back(TempDir::read(file));
    }

    const unsigned char zeros[crypto_generichash_KEYBYTES_MAX] = {};
    static_assert(sizeof(zeros) >= crypto_shorthash_KEYBYTES, "one key of zeros for both hashes");
    const std::string text = HashedText;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text.data());
    unsigned char table[crypto_shorthash_BYTES], digest[16];
    crypto_shorthash(table, bytes, text.size(), zeros);
    crypto_generichash(digest, sizeof(digest), bytes, text.size(), zeros, crypto_generichash_KEYBYTES);
    static_assert(sizeof(table) == sizeof(size_t), "the tables' hash is the whole of SipHash's");
    const std::vector<std::string> under_zeros = {hex(table, sizeof(table)), hex(digest, sizeof(digest))};

    auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    };
    const std::vector<std::string> first = lines(runs[0]), second = lines(runs[1]);
    ASSERT_EQ(2u, first.size()) << runs[0];
    ASSERT_EQ(2u, second.size()) << runs[1];
    const char *const secrets[] = {"the tables' hash", "the digest"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(first[i], second[i]) << secrets[i] << ": two runs hash \"" << text << "\" alike";
        EXPECT_NE(under_zeros[i], first[i]) << secrets[i] << ": a key of zeros";
        EXPECT_NE(under_zeros[i], second[i]) << secrets[i] << ": a key of zeros";
    }
}

} // namespace
