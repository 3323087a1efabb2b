// The path and command-line helpers, number formatting and wildcards.
#include "Core/CountingAllocator.h"

#include "Core/Containers/Array.h"
#include "Core/Text/AString.h"
#include "Core/Text/StringUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Runs the text helpers over tables of inputs and expected results, naming the input when a
// comparison with the table fails. Helpers that work on a writable buffer get a fresh stack copy
// of the literal for each row, so no row sees what an earlier one left behind. Tokens come back as
// C string pointers, and the function here turns them into std::string so that they compare by
// content and not by address. After the tables come the calls a table can't hold, such as null
// outputs and a pattern too long to accept. The tests share no state and can run in any order.
std::vector<std::string> strings(const Array<const char *> &tokens) {
    std::vector<std::string> out;
    for (const char *t : tokens)
        out.push_back(t);
    return out;
}

} // namespace

TEST(StringUtil, SplitPathExtensionAndPrefix) {
    struct Case {
        const char *text, *first, *second;
    };
    // The cut falls at the last slash and drops it: "x/y/z" gives "x/y" and "z". A slash in first
    // place does not count as a cut, so "/x" and "/" stay whole in the second half.
    const Case paths[] = {{"x/y/z", "x/y", "z"}, {"ab/", "ab", ""}, {"/x", "", "/x"}, {"a", "", "a"},
                          {"", "", ""},           {"a\\b/c", "a\\b", "c"}, {"/", "", "/"}};
    for (const Case &c : paths) {
        // Both outputs start with text in them, so a helper that skips writing an empty half is
        // caught: for "ab/" the file must become "" and not stay "old".
        AString dir("old"), file("old");
        StringUtil::split_path(c.text, &dir, &file);
        EXPECT_STREQ(dir.text(), c.first) << c.text;
        EXPECT_STREQ(file.text(), c.second) << c.text;
    }
    // The last dot decides, even when a slash follows it: "dir.d/file" gives "dir" and "d/file".
    // Unlike the slash above, a dot in first place does cut, so ".cfg" has an empty base.
    const Case extensions[] = {{"dir.d/file", "dir", "d/file"}, {".cfg", "", "cfg"}, {"file.", "file", ""},
                               {"a.b.c", "a.b", "c"},          {"plain", "plain", ""}};
    for (const Case &c : extensions) {
        AString base("old"), ext("old");
        StringUtil::split_extension(c.text, &base, &ext);
        EXPECT_STREQ(base.text(), c.first) << c.text;
        EXPECT_STREQ(ext.text(), c.second) << c.text;
    }
    // Without a colon split_prefix leaves both outputs untouched, which differs from the two
    // helpers above. With several colons the first one cuts, and the rest keeps the others.
    AString prefix("keep"), rest("keep");
    StringUtil::split_prefix("none here", &prefix, &rest);
    EXPECT_STREQ(prefix.text(), "keep");
    EXPECT_STREQ(rest.text(), "keep");
    StringUtil::split_prefix("Game:cards:back", &prefix, &rest);
    EXPECT_STREQ(prefix.text(), "Game");
    EXPECT_STREQ(rest.text(), "cards:back");

    // Each output may be null on its own, or both at once. The string holds "q" after the first
    // call and is overwritten with "a" by the last.
    AString only;
    StringUtil::split_path("p/q", nullptr, &only);
    StringUtil::split_extension("n.e", nullptr, nullptr);
    StringUtil::split_prefix("a:b", &only, nullptr);
    EXPECT_STREQ(only.text(), "a");
}

TEST(StringUtil, NormalizePath) {
    struct Case {
        const char *in, *out;
    };
    // In the first row the outer blanks and the pair of quotes go, the double backslash becomes
    // one slash, "./" vanishes and "c/.." cancels out, leaving "a/b/d". A ".." with nothing left
    // to cancel stays: in "a/../../x" the first one removes "a" and the second remains. A quote
    // without a partner is kept, and so is a backslash in first place.
    const Case cases[] = {
        {" \"a\\\\b/./c/../d\" ", "a/b/d"},
        {"./x", "x"},
        {".x", "x"},
        {"../x", "../x"},
        {"/../x", "/../x"},
        {"x//y", "x/y"},
        {"a/.", "a/"},
        {"a/./b/.", "a/b/"},
        {"a/b/..", "a/"},
        {"a/b/../../c", "c"},
        {"../../x", "../../x"},
        {"a/../../x", "../x"},
        {"C:\\dir\\..\\f.txt", "C:/f.txt"},
        {"x:/./y", "x:/y"},
        {"\\x\\y", "\\x/y"},
        {" \t./GUI/game.lcfg \r\n", "GUI/game.lcfg"},
        {"\"a", "\"a"},
        {"a\"b\"c", "abc"},
        {" \" x \" ", "x"},
        {"./", ""},
        {".", "."},
        {"..", ".."},
        {"", ""},
    };
    for (const Case &c : cases) {
        // The path is rewritten in place, so the literal has to be copied first. A longer row must
        // still fit the 64 bytes with its terminator, as strcpy does not check.
        char buffer[64];
        strcpy(buffer, c.in);
        StringUtil::normalize_path(buffer);
        EXPECT_STREQ(buffer, c.out) << "normalize_path(\"" << c.in << "\")";
    }
    // Null has to be accepted; the test passes if the call returns.
    StringUtil::normalize_path(nullptr);
}

TEST(StringUtil, IsAbsolutePath) {
    // Only a letter, a colon and a slash of either kind together make a path absolute. "C:x" lacks
    // the slash, "/x" lacks the drive, and "1:/x" has a digit for its letter.
    const std::pair<const char *, bool> cases[] = {
        {"C:\\x", true}, {"c:/x", true}, {"C:x", false}, {"/x", false}, {"1:/x", false}, {"", false}, {nullptr, false}};
    for (const auto &c : cases)
        EXPECT_EQ(StringUtil::is_absolute_path(c.first), c.second) << (c.first ? c.first : "(null)");
}

TEST(StringUtil, Tokenize) {
    struct Case {
        const char *text, *delimiters;
        std::vector<std::string> tokens;
    };
    // Delimiters at the ends or in a row give no empty tokens, so ",a," yields just "a". The
    // delimiter string is a set of single characters: " ;" cuts "a b;c" at the blank and at the
    // semicolon.
    const Case cases[] = {
        {"a,,b", ",", {"a", "b"}},   {",a,", ",", {"a"}}, {"", ",", {}},
        {"a b;c", " ;", {"a", "b", "c"}}, {",,,", ",", {}}, {"whole", ",", {"whole"}},
    };
    for (const Case &c : cases) {
        char buffer[32];
        strcpy(buffer, c.text);
        Array<const char *> tokens;
        EXPECT_EQ(StringUtil::tokenize(buffer, c.delimiters, &tokens), c.tokens.size()) << c.text;
        EXPECT_EQ(strings(tokens), c.tokens) << c.text;
    }
    // With no array to fill, the tokens are still counted. Null text counts as none.
    char buffer[] = "x y";
    EXPECT_EQ(StringUtil::tokenize(buffer, " ", nullptr), 2u);
    EXPECT_EQ(StringUtil::tokenize(nullptr, " ", nullptr), 0u);
}

TEST(StringUtil, SplitArgs) {
    struct Case {
        const char *text;
        bool keep_quotes, ok;
        std::vector<std::string> tokens;
    };
    // A false result does not empty the list. An empty pair of quotes ends the parse, so "a" is
    // kept and "b" is never reached, while an unclosed quote still delivers "open" as a token. A
    // closing quote ends its token even without a blank after it, which splits "q" from r.
    const Case cases[] = {
        {"run \"two words\" x", false, true, {"run", "two words", "x"}},
        {"run \"two words\" x", true, true, {"run", "\"two words\"", "x"}},
        {"a \"\" b", false, false, {"a"}},
        {"a \"open", false, false, {"a", "open"}},
        {"", false, true, {}},
        {" \t\n ", false, true, {}},
        {"x\ty  z", false, true, {"x", "y", "z"}},
        {"\"q\"r", false, true, {"q", "r"}},
    };
    for (const Case &c : cases) {
        char buffer[64];
        strcpy(buffer, c.text);
        Array<const char *> tokens;
        EXPECT_EQ(StringUtil::split_args(buffer, &tokens, c.keep_quotes), c.ok) << c.text;
        EXPECT_EQ(strings(tokens), c.tokens) << c.text;
    }
    EXPECT_TRUE(StringUtil::split_args(nullptr, nullptr, false));
}

TEST(StringUtil, FormatThousands) {
    struct Case {
        i32 value;
        char separator;
        const char *text;
    };
    // Groups after the first keep their zeros, so 1005 is "1'005" and not "1'5". INT_MIN is here
    // because its magnitude, 2147483648, does not fit an i32 and can't be had by plain negation.
    const Case cases[] = {
        {0, '\'', "0"},
        {999, '\'', "999"},
        {1000, '\'', "1'000"},
        {1005, '\'', "1'005"},
        {1234567, '\'', "1'234'567"},
        {1000000, ',', "1,000,000"},
        {INT_MAX, '\'', "2'147'483'647"},
        {-5, '\'', "-5"},
        {-1234, '\'', "-1'234"},
        {-1000005, '\'', "-1'000'005"},
        {INT_MIN, '\'', "-2'147'483'648"},
    };
    for (const Case &c : cases) {
        // The longest text is that of INT_MIN, 14 characters with sign and separators, so the
        // constant must be at least 15 to leave room for the terminator.
        char buffer[StringUtil::ThousandsBufferSize];
        EXPECT_EQ(StringUtil::format_thousands(buffer, c.value, c.separator), buffer);
        EXPECT_STREQ(buffer, c.text) << c.value;
    }
}

TEST(WildcardMatch, StarIsTheOnlyWildcardAndTheFirstOccurrenceWins) {
    struct Case {
        const char *pattern, *text;
        bool match;
    };
    // There is no backtracking. For "a*c" on "abcbc" the star stops at the first "c", "bc" is left
    // over and the match fails, though a later "c" would have fitted. Case counts, and a star may
    // stand for nothing.
    const Case cases[] = {
        {"*.lcfg", "menu.lcfg", true},  {"a*", "a", true},          {"*", "", true},
        {"", "x", false},               {"", "", true},             {"a*c", "abcbc", false},
        {"*a", "aba", false},           {"*a", "ba", true},         {"a*b*c", "aXbYc", true},
        {"*.lcfg", "menu.lcfg.bak", false}, {"**", "", true},        {"a**b", "ab", true},
        {"abc", "abc", true},           {"abc", "ab", false},       {"ab", "abc", false},
        {"A*", "abc", false},           {"*x*", "abxcd", true},     {"card_*_back", "card_red_back", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << "'" << c.pattern << "' / '" << c.text << "'";

    // Any number of stars; only the length of the pattern is limited.
    std::string stars, text;
    for (int i = 0; i < 100; ++i) {
        stars += "*a";
        text += "ba";
    }
    // Each star takes one "b" and each "a" matches the one after it. The added "c" below occurs
    // nowhere in the text, so that pattern has to fail.
    EXPECT_TRUE(WildcardMatch(stars.c_str(), text.c_str()));
    EXPECT_FALSE(WildcardMatch((stars + "c").c_str(), text.c_str()));

    // The assertion wants the group table larger than twice the pattern length. 2047 gives 4094
    // and passes, 2048 gives 4096 and must trip it, so these two lengths pin the limit from both
    // sides.
    std::string longest(2047, 'x');
    EXPECT_TRUE(WildcardMatch(longest.c_str(), longest.c_str()));
    std::string too_long(2048, 'x');
    expect_assertion([&] { WildcardMatch(too_long.c_str(), ""); }, "StringUtil", 412,
                     "countof(pattern_groups) > 2*strlen(str)", "WildcardMatch");
}
