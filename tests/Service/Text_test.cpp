// The service's text rules against the engine's own reader: what the service
// counts as a text the game's XML reader takes as a text, and the form bodies the
// game writes decode to what it meant.
#include "Text.h"

#include "Core/Config/DataText.h"
#include "GameClient.h"

#include <gtest/gtest.h>

using namespace service_text;

namespace {

// Holds the service's text predicates against data_text::classify, the engine's classifier, and
// its form coding against game_client, so that a value keeps its kind and its bytes on both sides.
// The first test compares the two sides over whole sets of short strings; the later ones fix each
// rule with tables of good and bad values, a trip through a built answer document and a form
// encoded and decoded again. The tests share no state. This helper keeps only the kind classify
// returns and drops the number and flag.
bool engine_reads_as_text(const std::string &value) {
    f32 number = 0;
    bool flag = false;
    return data_text::classify(value.c_str(), true, &number, &flag) == data_text::KindText;
}

TEST(ServiceText, NumbersAndBoolWordsAreThoseTheEngineReads) {
    const char *named[] = {"",     "0",    "-",     "+",    "+.5",   ".",    "1.",   "1.2.3", "-0", "12a",
                           "1e5",  "0x10", "true",  "TRUE", "Yes",   "ok",   "oK",   "FAILED", "no", "No way",
                           "nan",  "inf",  "  1",   "1 ",   "--1",   "+-1",  "9999999999", "okay", "n", "-.",
                           "1,5",  "Ann",  "y",     "t",    "falsey"};
    // The table needs no expected results: a value must be a text for the engine exactly when the
    // service takes it for neither a number nor a bool word, so a disagreement in either direction
    // fails.
    for (const char *value : named)
        EXPECT_EQ(engine_reads_as_text(value), !reads_as_number(value) && !reads_as_bool(value)) << '"' << value << '"';
    // Every string of up to four characters over the alphabet that matters.
    const char alphabet[] = {'0', '7', '.', '-', '+', 'e', 'o', 'k', 'N', ' '};
    std::string s;
    for (int length = 1; length <= 4; ++length) {
        // Ten characters give 10, 100, 1000 and 10000 strings for the four lengths, 11110 in all.
        int combos = 1;
        for (int i = 0; i < length; ++i)
            combos *= int(sizeof(alphabet));
        for (int n = 0; n < combos; ++n) {
            s.clear();
            // Reads n as a number in base ten, lowest digit first, each digit picking a character.
            // For length 3, n = 42 gives digits 2, 4, 0 and so ".+0"; high zeros are kept, so no
            // string is skipped or met twice.
            for (int i = 0, k = n; i < length; ++i, k /= int(sizeof(alphabet)))
                s += alphabet[k % int(sizeof(alphabet))];
            ASSERT_EQ(engine_reads_as_text(s), !reads_as_number(s) && !reads_as_bool(s)) << '"' << s << '"';
        }
    }
}

TEST(ServiceText, StorableTextsReadBackUnchangedThroughTheEngine) {
    struct Case {
        const char *text;
        bool storable;
    };
    // "2024", "-1.5" and "Yes" are refused because they would read back as a number or a bool.
    // "a--b" passes while "<!--" and "-->" do not. Bytes c0 af are an overlong form of '/', and c2
    // 85 is valid UTF-8 but encodes a control character.
    const Case cases[] = {
        {"Spring Cup", true},       {"Cup 2024", true},        {"Über-Cup ♠", true},   {"a--b", true},
        {"50% off!", true},         {"", false},               {"2024", false},        {"-1.5", false},
        {"Yes", false},             {"say \"hi\"", false},     {"a & b", false},       {"a < b", false},
        {"b > a", false},           {"x <!-- y", false},       {"y --> x", false},     {"line\nbreak", false},
        {"tab\there", false},       {"cr\rhere", false},       {"del\x7f", false},     {"bad \xff utf8", false},
        {"over\xc0\xaflong", false}, {"c1 \xc2\x85 control", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.storable, storable_text(c.text, 64, false)) << '"' << c.text << '"';
        // Only storable texts go on, since the document below takes them unescaped: a quote, for
        // one, would end the msg attribute.
        if (!c.storable)
            continue;
        // In an answer it comes back as the same text.
        std::string doc = std::string("<?xml version=\"1.0\"?>\n<data>\n  <sync state=\"false\" msg=\"") + c.text +
                          "\"/>\n</data>\n";
        game_client::Reply r = game_client::read_document(doc);
        EXPECT_TRUE(r.refused()) << c.text << ": " << r.problem;
        EXPECT_EQ(c.text, r.msg);
    }
    // The last argument decides whether an empty text is allowed. The limit is inclusive: 10
    // characters fit in 10, 11 do not.
    EXPECT_TRUE(storable_text("", 10, true));
    EXPECT_TRUE(storable_text(std::string(10, 'a'), 10, false));
    EXPECT_FALSE(storable_text(std::string(11, 'a'), 10, false));
}

TEST(ServiceText, AliasesAndLogins) {
    const std::string longest(32, 'A');
    const char *good[] = {"Ann", "a", "Player 7", "x-y_z.w", "7 Seas", longest.c_str()};
    for (const char *a : good)
        EXPECT_TRUE(alias_ok(a)) << a;
    const std::string too_long(33, 'A');
    // Aliases are stricter than storable texts: "Zoë" fails here though "Über-Cup ♠" may be
    // stored. A leading digit alone does no harm, as "7 Seas" above shows, but "12" would read as
    // a number.
    const char *bad[] = {"", "12", "1.5", "yes", "NO", "ok", " Ann", "Ann ", "Ann\"", "Zoë", "a/b", "a<b", "a\tb",
                         too_long.c_str()};
    for (const char *a : bad)
        EXPECT_FALSE(alias_ok(a)) << a;
    EXPECT_TRUE(login_ok("ann"));
    // The characters with a meaning in a form body are allowed in a login, so they have to be
    // escaped on the way.
    EXPECT_TRUE(login_ok("a&b=c+d%e f"));
    EXPECT_FALSE(login_ok(""));
    EXPECT_FALSE(login_ok("a\nb"));
    EXPECT_FALSE(login_ok(std::string(65, 'l')));
}

TEST(ServiceText, FormBodiesDecodeAsTheGameMeantThem) {
    struct Case {
        const char *body;
        bool ok;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // Pairs are split before escapes are undone, so %3D and %26 end up inside the value, and '+'
    // becomes a space. Empty pieces between '&' are skipped, and a key without '=' gets an empty
    // value. A bad or cut escape, a zero byte and a repeated key each refuse the whole body.
    const Case cases[] = {
        {"login=ann&pass=x", true, {{"login", "ann"}, {"pass", "x"}}},
        {"login=&pass=", true, {{"login", ""}, {"pass", ""}}},
        {"&product=vantas_pc&tid=3", true, {{"product", "vantas_pc"}, {"tid", "3"}}},
        {"&&a=1&&", true, {{"a", "1"}}},
        {"a=b%3Dc%26d+e%25", true, {{"a", "b=c&d e%"}}},
        {"flag", true, {{"flag", ""}}},
        {"a=%e2%82%ac", true, {{"a", "\xe2\x82\xac"}}},
        {"a=%zz", false, {}},
        {"a=%4", false, {}},
        {"a=%00", false, {}},
        {"a=1&a=2", false, {}},
    };
    for (const Case &c : cases) {
        std::vector<Field> fields;
        std::string why;
        ASSERT_EQ(c.ok, decode_form(c.body, strlen(c.body), &fields, &why)) << c.body;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        // Asserted before the loop, which indexes both lists by the same i.
        ASSERT_EQ(c.fields.size(), fields.size()) << c.body;
        for (size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(c.fields[i].first, fields[i].key) << c.body;
            EXPECT_EQ(c.fields[i].second, fields[i].value) << c.body;
        }
    }
    // Every byte the game may send survives its encoding.
    std::string all;
    // Starts at 1 because the decoder refuses %00. The counter is an int, as a one-byte type could
    // not reach 256 to end the loop.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    std::string body = "v=" + game_client::encode(all);
    EXPECT_EQ(encode_form_value(all), game_client::encode(all));
    std::vector<Field> fields;
    std::string why;
    ASSERT_TRUE(decode_form(body.data(), body.size(), &fields, &why));
    EXPECT_EQ(all, fields[0].value);
}

TEST(ServiceText, NumbersInAnswersReadAsNumbers) {
    const double days[] = {0.0, -0.0, 2.5, -1.25, 1e-9, -1e-9, 3650.0, -16777216.5};
    for (double d : days) {
        std::string text = format_days(d);
        f32 number = 0;
        bool flag = false;
        ASSERT_EQ(data_text::KindNumber, data_text::classify(text.c_str(), true, &number, &flag)) << text;
        // The first term covers rounding to six decimals, the second the precision of f32: near
        // -16777216.5 neighbouring floats are at least 1 apart, and the tolerance there is about
        // 1.68.
        EXPECT_NEAR(d, number, 1e-6 + std::abs(d) * 1e-7) << text;
    }
    EXPECT_EQ("2.500000", format_days(2.5));
    // A small negative that rounds to zero must lose its sign too.
    EXPECT_EQ("0.000000", format_days(-1e-9));
    double value = 0;
    EXPECT_TRUE(parse_decimal("-1.000000", &value));
    EXPECT_EQ(-1.0, value);
    for (const char *bad : {"", "-", ".", "1.2.3", "1e5", "nan", "inf", "+1", " 1", "1 "})
        EXPECT_FALSE(parse_decimal(bad, &value)) << bad;
    unsigned long long n = 0;
    EXPECT_TRUE(parse_unsigned("16777215", &n));
    EXPECT_EQ(16777215u, n);
    // The eleven digits would fit in an unsigned long long, so the parser has to refuse them by a
    // tighter bound than the type's own.
    for (const char *bad : {"", "-1", "+1", "1.0", "12345678901", "1a"})
        EXPECT_FALSE(parse_unsigned(bad, &n)) << bad;
}

} // namespace
