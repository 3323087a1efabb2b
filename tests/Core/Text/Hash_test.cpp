// The name hash: known values, and agreement with plain lookup2 on 7-bit text; the
// keyed hash of tables: SipHash-2-4's published values, and a key of each process's own.
#include "Core/Text/Hash.h"
#include "Core/Text/KeyedHash.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Plain lookup2 with unsigned bytes, written from its description, as a yardstick.
u32 plain_lookup2(const u8 *k, u32 length) {
    auto mix = [](u32 &a, u32 &b, u32 &c) {
        a -= b; a -= c; a ^= c >> 13;
        b -= c; b -= a; b ^= a << 8;
        c -= a; c -= b; c ^= b >> 13;
        a -= b; a -= c; a ^= c >> 12;
        b -= c; b -= a; b ^= a << 16;
        c -= a; c -= b; c ^= b >> 5;
        a -= b; a -= c; a ^= c >> 3;
        b -= c; b -= a; b ^= a << 10;
        c -= a; c -= b; c ^= b >> 15;
    };
    u32 a = 0x9e3779b9u, b = a, c = 0, n = length;
    auto w = [](const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; };
    for (; n >= 12; n -= 12, k += 12) {
        a += w(k);
        b += w(k + 4);
        c += w(k + 8);
        mix(a, b, c);
    }
    c += length;
    static const int target[11] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2}; // a, b or c
    static const int shift[11] = {0, 8, 16, 24, 0, 8, 16, 24, 8, 16, 24};
    u32 *words[3] = {&a, &b, &c};
    for (u32 i = 0; i < n; ++i)
        *words[target[i]] += u32(k[i]) << shift[i];
    mix(a, b, c);
    return c;
}

u32 plain(const std::string &s) { return plain_lookup2(reinterpret_cast<const u8 *>(s.data()), u32(s.size())); }

// Where the child of the key's test writes the keyed hash of KeyedName it found.
const char *const KeyedHashFile = "VANTAS_TEST_KEYED_HASH_FILE";
const char KeyedName[] = "fullscreen";

std::string keyed_hash_text() {
    char text[32];
    snprintf(text, sizeof(text), "%016" PRIx64 "\n", u64(keyed_hash(KeyedName, u32(sizeof(KeyedName) - 1))));
    return text;
}

} // namespace

TEST(Hash, KnownValues) {
    EXPECT_EQ(hash_string(""), 0xbd49d10du);
    EXPECT_EQ(hash_string("abc"), 0x251e4793u);
    EXPECT_EQ(hash_string("Texture"), 0xfa2d34b4u);
    // Bytes above 0x7F below the top of a word are taken as signed.
    EXPECT_EQ(hash_string("\xE9\x74\xE9"), 0xc632356eu);
    EXPECT_EQ(plain("\xE9\x74\xE9"), 0xbe275798u);
}

TEST(Hash, SevenBitTextAgreesWithPlainLookup2AtEveryLength) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(hash_string(text.c_str()), plain(text)) << "length " << text.size();
        text += char('A' + (i * 7) % 58);
    }
}

TEST(Hash, OnlyTheTopByteOfAWordIgnoresTheSign) {
    // Offsets 3, 7 and 11 of a block, and 10 of a tail, sit at a shift of 24.
    for (u32 length : {4u, 8u, 11u, 12u, 23u}) {
        for (u32 at = 0; at < length; ++at) {
            std::string s(length, 'x');
            s[at] = char(0xE9);
            u32 offset = at % 12;
            bool top = offset == 3 || offset == 7 || (at >= length - length % 12 ? offset == 10 : offset == 11);
            if (top)
                EXPECT_EQ(hash_string(s.c_str()), plain(s)) << length << "/" << at;
            else
                EXPECT_NE(hash_string(s.c_str()), plain(s)) << length << "/" << at;
        }
    }
}

TEST(Hash, BytesAndTextAgree) {
    EXPECT_EQ(hash_bytes("Texture", 7), hash_string("Texture"));
    EXPECT_NE(hash_bytes("a\0b", 3), hash_string("a"));
}

// The published values of SipHash-2-4 under the key 00 01 ... 0F for the messages
// 00 01 ... of each length: empty, a last word alone, whole words, and both.
TEST(KeyedHash, SipHashGivesThePublishedValues) {
    const HashKey key = {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    const struct {
        u32 length;
        u64 hash;
    } cases[] = {{0, 0x726fdb47dd0e0e31ull}, {7, 0xab0200f58b01d137ull}, {8, 0x93f5f5799a932462ull},
                 {9, 0x9e0082df0ba9e4b0ull}, {15, 0xa129ca6149be45e5ull}};
    u8 message[16];
    for (u8 i = 0; i < 16; ++i)
        message[i] = i;
    for (const auto &c : cases)
        EXPECT_EQ(sip_hash(key, message, c.length), c.hash) << c.length << " bytes";
}

// Every process draws the tables' key for itself: two runs of the program, and this
// one, place the same name apart, so that names chosen against what one copy of the
// program gives away (its key read from its memory, or a key fixed in it) crowd the
// tables of no other run.
TEST(KeyedHash, EachProcessDrawsAKeyOfItsOwn) {
    TempDir temp("keyed-hash");
    ASSERT_TRUE(temp.ok());
    std::vector<std::string> told;
    for (int run = 0; run < 2; ++run) {
        const std::string file = temp.file("run" + std::to_string(run));
        ASSERT_EQ(0, run_test_case("KeyedHashChild.DISABLED_TellsItsHash", {std::string(KeyedHashFile) + "=" + file}))
            << "run " << run;
        told.push_back(TempDir::read(file));
        ASSERT_EQ(17u, told.back().size()) << told.back();
    }
    EXPECT_NE(told[0], told[1]) << "two runs drew one key";
    EXPECT_NE(told[0], keyed_hash_text()) << "this run and a child drew one key";
    EXPECT_NE(told[1], keyed_hash_text()) << "this run and a child drew one key";
}

// The child of the test above: the keyed hash of a name under the key it drew.
TEST(KeyedHashChild, DISABLED_TellsItsHash) {
    const char *file = getenv(KeyedHashFile);
    ASSERT_NE(nullptr, file);
    FILE *out = fopen(file, "w");
    ASSERT_NE(nullptr, out);
    fputs(keyed_hash_text().c_str(), out);
    EXPECT_EQ(0, fclose(out));
}
