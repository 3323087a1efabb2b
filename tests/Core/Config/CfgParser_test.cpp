// The CFG text reader: entries and types, comments, directives, references,
// errors with their positions, escapes and round trips through the writer.
#include "Core/DataTreeUtil.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/Hash.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace data_tree_test;

namespace {

class CfgParserTest : public LogTest {
protected:
    // Parses through the CFG reader itself, under a file name for the messages.
    bool read(const std::string &text) {
        return parser.cfg().parse_text(text.data(), u32(text.size()), "test.lcfg", &tree);
    }
    std::string errors() { return logged_errors(); }

    DataParser parser;
    DataTree tree;
};

TEST_F(CfgParserTest, TypesValuesAsWritten) {
    ASSERT_TRUE(read("a = 1\nb = -2.5\nc = x.y\nd = \"12\"\ne:s = 12\nf = yes\ng:b = OFF\n"));
    EXPECT_EQ(dump(tree), "a:n=1;b:n=-2.5;c:s=[x.y];d:n=12;e:s=[12];f:b=true;g:b=false");
    EXPECT_TRUE(logged().empty()) << logged_text();
}

// Asked to, an untyped value keeps the text it was typed from ("a = \"007\"" is the
// number 7 and still the text 007); a typed one is what its type says.
TEST_F(CfgParserTest, UntypedValuesKeepTheirTextWhenAsked) {
    parser.set_keep_texts(true);
    ASSERT_TRUE(read("a = \"007\"\nb = Yes\nc = \"-5\"\nd = 12\ne:b = Yes\nf:n = 007\n"));
    const char *expected[][2] = {{"a", "007"}, {"b", "Yes"}, {"c", "-5"}, {"d", "12"}, {"e", "true"}, {"f", "7"}};
    for (const auto &e : expected) {
        char buffer[DataAttribute::TextFormSize];
        const DataAttribute *a = tree.root()->find_attribute(e[0]);
        ASSERT_NE(a, nullptr) << e[0];
        EXPECT_STREQ(a->text_form(buffer), e[1]) << e[0];
    }
}

TEST_F(CfgParserTest, UntypedAndTypedValueTable) {
    struct Case {
        const char *text;
        const char *tree;
    } cases[] = {
        {"v = TRUE", "v:b=true"},
        {"v = No", "v:b=false"},
        {"v = on", "v:s=[on]"}, // only with ":b"
        {"v:b = On", "v:b=true"},
        {"v:b = \"yes\"", "v:b=true"},
        {"v = -", "v:n=0"},
        {"v = +", nullptr}, // '+' is not a value character...
        {"v = \"+\"", "v:n=0"}, // ...but quoted it reads as a lone sign
        {"v = \"+7\"", "v:n=7"},
        {".5x = .5", ".5x:n=0.5"},
        {"v = 5.", "v:n=5"},
        {"v = 1.5.2", "v:s=[1.5.2]"},
        {"v = .", "v:s=[.]"},
        {"v = 12345678901234567890", "v:n=1.23456794e+19"},
        {"v = \"\"", "v:s=[]"},
        {"v:s = \"\"", "v:s=[]"},
        {"v:n = 2.5e1", "v:n=25"},
        {"v:n = abc", "v:n=0"},
        {"v = \"two words\"", "v:s=[two words]"},
        {"v = \"multi\nline\"", "v:s=[multi\nline]"},
        {"a.b:cd = 1", "a.b:cd:n=1"},
        {"x:y:s = z", "x:y:s=[z]"},
        {"v = 1 w = 2", "v:n=1;w:n=2"},
        {"n { a = 1 } m { }", "n{a:n=1};m{}"},
        {"n{a=1}m{b=x}", "n{a:n=1};m{b:s=[x]}"},
        {"n { a = 1 }}", nullptr},
        {"a { b = 1", "a{b:n=1}"}, // open blocks need not be closed
    };
    for (const Case &c : cases) {
        logged().clear();
        bool ok = read(c.text);
        if (!c.tree) {
            EXPECT_FALSE(ok) << c.text;
            continue;
        }
        EXPECT_TRUE(ok) << c.text << "\n" << logged_text();
        EXPECT_EQ(dump(tree), c.tree) << c.text;
    }
}

TEST_F(CfgParserTest, ErrorsStopTheParseWithTheirPosition) {
    struct Case {
        const char *text;
        const char *error;
        const char *kept; // what the tree holds afterwards
    } cases[] = {
        {"a = 1,2", "test.lcfg(1:6): error: unexpected character\n", ""},
        {"a = 1\n}", "test.lcfg(2:1): error: '}' without an open block\n", "a:n=1"},
        {"a = 1\n  /* a", "test.lcfg(2:3): error: unclosed multi-line comment\n", "a:n=1"},
        {"a = 1 */", "test.lcfg(1:7): error: expected an expression\n", "a:n=1"},
        {"// a */ b", "test.lcfg(1:6): error: expected an expression\n", ""},
        {"a b = 1", "test.lcfg(1:3): error: expected '{' or '='\n", ""},
        {"x {\n  flag:b = maybe\n}", "test.lcfg(2): error: invalid boolean value specification (\"maybe\")\n", "x{}"},
        {"k:x = 1", "test.lcfg(1): error: invalid type specifier 'x'\n", ""},
        {"w = $(W)", "test.lcfg(1:5): error: unknown identifier W\n", ""},
        {"w = $(W", "test.lcfg(1:5): error: incorrect define reference $(W\n", ""},
        {"#define A $(B\n", "test.lcfg(1:1): error: unclosed define reference $(B\n", ""},
        {"#pragma once\n", "test.lcfg(1:1): error: unknown directive #pragma once\n", ""},
        {"#include x.lcfg\n", "test.lcfg(1:1): error: malformed include #include x.lcfg\n", ""},
        {"#include \"x.lcfg\n", "test.lcfg(1:1): error: malformed include #include \"x.lcfg\n", ""},
        {"#define\n", "test.lcfg(1:1): error: #define without a name\n", ""},
        {"h = $(eval 1 +)", "test.lcfg(1:5): error: cannot evaluate expression\n"
                            "one of operands is missed\n 1 +\n   ^\n\n", ""},
        {"h = $(eval 2 % 3)", "test.lcfg(1:5): error: cannot evaluate expression\n"
                              "unexpected character\n 2 % 3\n   ^  \n\n", ""},
        {"\n\n   k = 1 m = 2,", "test.lcfg(3:15): error: unexpected character\n", "k:n=1"},
        {"a = \"x\r\n\" b = 1,", "test.lcfg(2:8): error: unexpected character\n", "a:s=[x\n]"},
    };
    for (const Case &c : cases) {
        logged().clear();
        EXPECT_FALSE(read(c.text)) << c.text;
        EXPECT_EQ(errors(), c.error) << c.text;
        EXPECT_EQ(dump(tree), c.kept) << c.text;
        for (const CapturedLine &line : logged())
            EXPECT_EQ(line.category, "DataParser::CFGParser");
    }
}

TEST_F(CfgParserTest, KeysAndValuesBeyondTheBuffers) {
    // A key of 63 characters fits; 64 is refused.
    std::string key63(63, 'k'), key64(64, 'k');
    ASSERT_TRUE(read(key63 + " = 1"));
    EXPECT_EQ(dump(tree), key63 + ":n=1");
    EXPECT_FALSE(read(key64 + " = 1"));
    EXPECT_EQ(errors(), "test.lcfg(1:64): error: key longer than 63 characters\n");

    // Values keep 127 characters; more are cut with a warning and the file reads on.
    std::string value127(127, 'v'), value300(300, 'w');
    logged().clear();
    ASSERT_TRUE(read("a = \"" + value127 + "\" b = " + value300 + " c = 1"));
    EXPECT_EQ(dump(tree), "a:s=[" + value127 + "];b:s=[" + value300.substr(0, 127) + "];c:n=1");
    EXPECT_EQ(count_level('W'), 1u);
    EXPECT_TRUE(CaptureLogOutput::contains("warning: value of b is longer than 127 characters, cut\n"));

    // A string cut short by a comment keeps its opening quote, within the same 127:
    // what is read can always be written and read back whole.
    logged().clear();
    ASSERT_TRUE(read("q = \"" + value127 + "// comment\n"));
    EXPECT_EQ(dump(tree), "q:s=[\"" + value127.substr(0, 126) + "]");
    EXPECT_TRUE(CaptureLogOutput::contains("warning: value of q is longer than 127 characters, cut\n"));
    const std::string written = write_cfg(tree), before = dump(tree);
    ASSERT_TRUE(read(written)) << written;
    EXPECT_EQ(dump(tree), before) << written;

    // A cut never splits a UTF-8 character.
    std::string umlauts;
    for (int i = 0; i < 100; ++i)
        umlauts += "\xc3\xbc";
    ASSERT_TRUE(read("u:s = \"" + umlauts + "\""));
    EXPECT_EQ(static_cast<const char *>(*tree.get_node(0)->find_attribute("u")), umlauts.substr(0, 126));

    // Define texts keep 255 characters.
    logged().clear();
    ASSERT_TRUE(read("#define LONG " + std::string(400, 'd') + "\nx:s = \"$(LONG)\""));
    EXPECT_TRUE(CaptureLogOutput::contains("warning: text of LONG is longer than 255 characters, cut\n"));
    EXPECT_EQ(dump(tree), "x:s=[" + std::string(127, 'd') + "]");
}

TEST_F(CfgParserTest, Comments) {
    ASSERT_TRUE(read("// leading\n"
                     "a = 1 // after a value\n"
                     "b /* inside */ = /* here too */ 2\n"
                     "/* spanning\n lines */ c = 3\n"
                     "d = 4// tight\n"
                     "x = \"a//b\"\n"));
    // A comment ends a string as well: only the opening quote and "a" stay.
    EXPECT_EQ(dump(tree), "a:n=1;b:n=2;c:n=3;d:n=4;x:s=[\"a]");
}

TEST_F(CfgParserTest, LineEnds) {
    // CR LF, CR and LF each end one line; a string holds its line ends as LF.
    EXPECT_FALSE(read("a = 1\r\nb = 2\rc = \"x\r\ny\rz\"\r\n\r\nd = ,"));
    EXPECT_EQ(errors(), "test.lcfg(7:5): error: unexpected character\n");
    EXPECT_EQ(dump(tree), "a:n=1;b:n=2;c:s=[x\ny\nz]");
}

TEST_F(CfgParserTest, DefinesAndEvaluations) {
    ASSERT_TRUE(read("#define W 640\n"
                     "#define H $(eval $(W) * 3 / 4)\n"
                     "w = $(W)\n"
                     "h = $(eval $(W) / 2)\n"
                     "area = $(eval W * H)\n"
                     "paren = $(eval (1 + 2) * 3)\n"
                     "text:s = \"size $(W)x$(H)\"\n"
                     "#define NAME caption\n"
                     "$(NAME) = title\n"
                     "#define BLOCK inner { z = 0 }\n"
                     "outer { $(BLOCK) }\n"));
    EXPECT_EQ(dump(tree), "w:n=640;h:n=320;area:n=307200;paren:n=9;text:s=[size 640x480.000000];"
                          "caption:s=[title];outer{inner{z:n=0}}");
    EXPECT_TRUE(logged().empty()) << logged_text();

    // A redefinition warns and replaces; a reference nests inside a name.
    logged().clear();
    ASSERT_TRUE(read("#define A 1\n#define A 2\n#define N A\nv = $($(N))\n#define E\ne:s = \"[$(E)]\""));
    EXPECT_EQ(dump(tree), "v:n=2;e:s=[[]]");
    EXPECT_EQ(logged_text(), "test.lcfg(2:1): warning: A redifinition\n");
}

TEST_F(CfgParserTest, DefinesBelongToOneParse) {
    ASSERT_TRUE(read("#define W 1\nw = $(W)"));
    EXPECT_FALSE(read("w = $(W)"));
    EXPECT_EQ(errors(), "test.lcfg(1:5): error: unknown identifier W\n");
}

// Defines are kept by their names, not by the 32-bit hash of them: "ZDA" and "tun"
// hash alike and are two defines; only a name defined again warns.
TEST_F(CfgParserTest, TwoNamesOfOneHashAreTwoDefines) {
    ASSERT_EQ(hash_string("ZDA"), hash_string("tun"));
    ASSERT_TRUE(read("#define ZDA 1\n#define tun 0\na = $(ZDA)\nb = $(tun)\nc = $(eval ZDA + tun + 2)\n"));
    EXPECT_EQ(dump(tree), "a:n=1;b:n=0;c:n=3");
    EXPECT_TRUE(logged().empty()) << logged_text();

    ASSERT_TRUE(read("#define tun 0\n#define ZDA 1\n#define tun 5\na = $(ZDA)\nb = $(tun)\n"));
    EXPECT_EQ(dump(tree), "a:n=1;b:n=5");
    EXPECT_EQ(logged_text(), "test.lcfg(3:1): warning: tun redifinition\n");
}

// `count` lines, each made by `line` from its index.
std::string cfg_lines(int count, const std::function<std::string(int)> &line) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line(i);
    return text;
}

// A warning a file can give once per item (a name defined again, a value or a
// define's text cut, a key without a value) is told in one line per kind when the
// file has been read: the first item with its place, and how many there were. A
// kind that comes once is told as it always was.
TEST_F(CfgParserTest, WarningsPerItemAreToldInOneLinePerKind) {
    const std::string value(200, 'v'), text(300, 't');
    const std::string of1000 = " (the first of 1000 such warnings in the file)\n";
    const struct {
        const char *what;
        std::string text;
        std::string told;
    } cases[] = {
        {"a name defined again", "#define R 1\n" + cfg_lines(1000, [](int) { return "#define R 1\n"; }),
         "test.lcfg(2:1): warning: R redifinition" + of1000},
        {"values cut", cfg_lines(1000, [&](int i) { return "k" + std::to_string(i) + ":s = " + value + "\n"; }),
         "test.lcfg(1:208): warning: value of k0:s is longer than 127 characters, cut" + of1000},
        {"define texts cut",
         cfg_lines(1000, [&](int i) { return "#define T" + std::to_string(i) + " " + text + "\n"; }),
         "test.lcfg(1:1): warning: text of T0 is longer than 255 characters, cut" + of1000},
        {"keys without a value", "n{" + cfg_lines(1000, [](int i) { return "k" + std::to_string(i) + "}n{"; }) + "}",
         "test.lcfg(1:5): warning: key k0 has no value, dropped" + of1000},
        {"every kind, in the order of their first",
         "#define R 1\n#define R 2\n#define R 3\na:s = " + value + "\nb:s = " + value + "\n#define T " + text +
             "\nn{k}\n",
         "test.lcfg(2:1): warning: R redifinition (the first of 2 such warnings in the file)\n"
         "test.lcfg(4:207): warning: value of a:s is longer than 127 characters, cut (the first of 2 such warnings in "
         "the file)\n"
         "test.lcfg(6:1): warning: text of T is longer than 255 characters, cut\n"
         "test.lcfg(7:4): warning: key k has no value, dropped\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        logged().clear();
        EXPECT_TRUE(read(c.text));
        // Shown cut: told a line each, they would be thousands.
        EXPECT_EQ(logged_text().substr(0, 2000), c.told);
        EXPECT_EQ(count_level('W'), size_t(std::count(c.told.begin(), c.told.end(), '\n')));
    }
}

TEST_F(CfgParserTest, ReferencesReachOnly256Characters) {
    // From the '$' to the ')' at most 256 characters.
    EXPECT_TRUE(read("#define W 1\nw = $(eval" + std::string(248, ' ') + "W)"));
    EXPECT_FALSE(read("#define W 1\nw = $(eval" + std::string(249, ' ') + "W)"));
    EXPECT_NE(errors().find("incorrect define reference"), std::string::npos);
}

// Held to set_largest, a text comes to no more than that many characters: its bytes
// and every text its references and evaluations are replaced with, counted as they
// are made (a define's whole text, though it keeps 255 characters, and a define's
// even when it is never used). Unbounded, as the program's own files are read, it
// grows as it may.
TEST_F(CfgParserTest, TheLargestTextCountsWhatReferencesMake) {
    const std::string ten = "0123456789";
    const struct {
        const char *what;
        std::string text;
        u32 made; // the characters its references and evaluations make
    } cases[] = {
        {"references", "#define A " + ten + "\nv:s = \"$(A)$(A)\"\n", 20},
        {"an evaluation", "v = $(eval 1 + 2)\n", 8},
        {"a define of references, never used", "#define A " + ten + "\n#define B $(A)$(A)\n", 20},
        {"a reference within a reference", "#define A " + ten + "\n#define N A\nv:s = \"$($(N))\"\n", 11},
        {"a define cut to 255 characters", "#define A " + std::string(200, 'a') + "\n#define B $(A)$(A)\n", 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const u32 size = u32(c.text.size());
        for (const u32 largest : {0u, size + c.made, size + c.made - 1}) {
            logged().clear();
            parser.set_largest(largest);
            const bool read = parser.parse_text(c.text.data(), size, "test.lcfg", &tree);
            const std::string past = "error: with its references replaced the text is longer than " +
                                     std::to_string(largest) + " characters\n";
            if (largest == 0 || largest == size + c.made) {
                EXPECT_TRUE(read) << largest;
                EXPECT_EQ("", errors()) << largest;
            } else {
                EXPECT_FALSE(read) << largest;
                EXPECT_NE(std::string::npos, errors().find(past)) << errors();
            }
        }
    }
    // Unbounded: 33 KB that make 2 MB.
    parser.set_largest(0);
    std::string text = "#define A " + std::string(255, 'x') + "\nv:s = \"";
    for (int i = 0; i < 8200; ++i)
        text += "$(A)";
    text += "\"\n";
    EXPECT_TRUE(parser.parse_text(text.data(), u32(text.size()), "test.lcfg", &tree)) << errors();
}

TEST_F(CfgParserTest, BackslashesStayUnlessTheyEscape) {
    // Texts from files written before escapes existed read as they did: a backslash
    // counts only before a quote, a carriage return or the second character of
    // "//", "/*", "*/", "$(", and a run of them there is halved.
    struct Case {
        const char *body; // between the quotes in the file
        const char *value;
    } cases[] = {
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(C:\temp\new\file.txt)", R"(C:\temp\new\file.txt)"},
        {R"(a\b\$x)", R"(a\b\$x)"},
        {R"(say \"hi\")", R"(say "hi")"},
        {R"(a\/b\*c\(d)", R"(a\/b\*c\(d)"},
        {R"(a/\/b)", "a//b"},
        {R"(/\*x*\/)", "/*x*/"},
        {R"($\(W))", "$(W)"},
        {R"(end\\)", R"(end\)"},
        {R"(\\\\)", R"(\\)"},
        {R"(q\\\"x)", R"(q\"x)"},
        {R"(/\\/)", R"(/\/)"},
    };
    for (const Case &c : cases) {
        logged().clear();
        ASSERT_TRUE(read(std::string("v:s = \"") + c.body + "\"\n")) << c.body << "\n" << logged_text();
        EXPECT_EQ(dump(tree), std::string("v:s=[") + c.value + "]") << c.body;
    }
}

TEST_F(CfgParserTest, WriterEscapesOnlyWhatItMust) {
    struct Case {
        const char *value;
        const char *body;
    } cases[] = {
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(C:\dir\file)", R"(C:\dir\file)"},
        {R"(say "hi")", R"(say \"hi\")"},
        {R"(end\)", R"(end\\)"},
        {R"(q\"x)", R"(q\\\"x)"},
        {"a//b", R"(a/\/b)"},
        {"/*x*/", R"(/\*x*\/)"},
        {R"(/\/)", R"(/\\/)"},
        {"$(W)", R"($\(W))"},
        {"$ (W)", "$ (W)"},
        {"cr\r", "cr\\\r"},
    };
    for (const Case &c : cases) {
        std::string body;
        data_text::cfg_put_quoted(c.value, [&body](const char *text, u32 length) { body.append(text, length); });
        EXPECT_EQ(body, c.body) << c.value;
    }
}

TEST_F(CfgParserTest, StringNotClosedAtTheEndIsDroppedWithAWarning) {
    ASSERT_TRUE(read("a = 1\nb = \"open"));
    EXPECT_EQ(dump(tree), "a:n=1");
    EXPECT_TRUE(CaptureLogOutput::contains("warning: string value of b not closed at the end, dropped\n"));
}

TEST_F(CfgParserTest, KeyWithoutValueBeforeBraceIsDroppedWithAWarning) {
    ASSERT_TRUE(read("n { a = 1 stray}"));
    EXPECT_EQ(dump(tree), "n{a:n=1}");
    EXPECT_TRUE(CaptureLogOutput::contains("warning: key stray has no value, dropped\n"));
}

TEST_F(CfgParserTest, StreamsAreNamedStreamInMessages) {
    EXPECT_FALSE(parse("a = ,", tree));
    EXPECT_EQ(errors(), "stream(1:5): error: unexpected character\n");
    logged().clear();
    EXPECT_FALSE(parse("<?xml version=\"2.0\"?>", tree));
    EXPECT_EQ(errors(), "\"stream\" is not a valid XML file, aborting parsing\n");
}

TEST_F(CfgParserTest, ByteOrderMarkIsSkipped) {
    ASSERT_TRUE(parse("\xEF\xBB\xBF" "config { a = 1 }", tree));
    EXPECT_EQ(dump(tree), "config{a:n=1}");
    ASSERT_TRUE(parse("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<config a=\"1\"/>", tree));
    EXPECT_EQ(dump(tree), "config{a:n=1}");
}

// Awkward texts: every one must come back exactly through CFG text.
const char *const awkward_cfg_texts[] = {
    "",
    "plain",
    "say \"hi\"",
    "\"",
    "a//b",
    "///",
    "/*x*/",
    "*/",
    "/*/",
    "http://example.com/a*b/c",
    "$(W)",
    "$(eval 1 + 2)",
    "$$((",
    "cost: $5 (approx)",
    "line1\nline2",
    "cr\r\nlf",
    "\r",
    "C:\\dir\\file",
    "C:\\dir\\",
    "\\",
    "\\\\",
    "\\\"",
    "\\\\server\\share",
    "a\\/b\\*c\\(d",
    "back\\\r\\",
    "50% <b> & \"c\" 'd'",
    "-->",
    "<!-- x -->",
    "&amp; &lt; &#10;",
    "tab\there",
    "#define X 1",
    "} { = ;",
    "  padded  ",
    "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93",
    "12",
    "true",
    "OK",
};

TEST_F(CfgParserTest, TextsRoundTrip) {
    DataTree source;
    add_texts(source, awkward_cfg_texts, sizeof(awkward_cfg_texts) / sizeof(awkward_cfg_texts[0]));
    bool ok = false;
    std::string text = write_cfg(source, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(read(text)) << text << logged_text();
    EXPECT_EQ(dump(tree), dump(source)) << text;
    EXPECT_TRUE(logged().empty()) << logged_text();
}

TEST_F(CfgParserTest, TreesRoundTrip) {
    DataTree source;
    source.add_root();
    source.add_attribute(0, "top")->set_number(1);
    i32 config = source.add_node(0, "config");
    i32 app = source.add_node(config, "app");
    const f32 numbers[] = {0.0f, -0.5f, 0.1f, 1e10f, FLT_MAX, -FLT_MAX, FLT_MIN, 1.4e-45f, 3.14159274f, 16777216.0f};
    for (size_t i = 0; i < sizeof(numbers) / sizeof(numbers[0]); ++i)
        source.add_attribute(app, ("n" + std::to_string(i)).c_str())->set_number(numbers[i]);
    source.add_attribute(app, "on")->set_bool(true);
    source.add_attribute(app, "off")->set_bool(false);
    source.add_attribute(app, "dup")->set_string("first");
    source.add_attribute(app, "dup")->set_string("second");
    for (int i = 0; i < 4; ++i) {
        i32 item = source.add_node(config, "item"); // same names, order kept
        source.add_attribute(item, "index")->set_number(f32(i));
        source.add_node(item, "empty");
    }
    source.add_node(0, "last");

    std::string text = write_cfg(source);
    ASSERT_TRUE(read(text)) << text << logged_text();
    EXPECT_EQ(dump(tree), dump(source)) << text;
    // Written again, the text is the same.
    EXPECT_EQ(write_cfg(tree), text);
}

// Include files live in a folder of their own.
class CfgIncludeTest : public CfgParserTest {
protected:
    void SetUp() override {
        CfgParserTest::SetUp();
        ASSERT_TRUE(temp.ok());
        dir = temp.make_dir("sub");
        dir = temp.path;
    }
    void TearDown() override {
        DataParser::CFGParser::clear_include_folders();
        CfgParserTest::TearDown();
    }
    std::string put(const std::string &name, const std::string &text) { return temp.write(name, text); }

    TempDir temp{"cfg"};
    std::string dir;
};

TEST_F(CfgIncludeTest, IncludesReadInPlace) {
    put("sub/inner.lcfg", "#define INNER 7\nin_inner = $(OUTER)\nnested { deep = 1 }\n");
    put("sub/middle.lcfg", "#include \"inner.lcfg\"\nmiddle = 2\n");
    std::string main = put("main.lcfg", "#define OUTER 5\n"
                                        "block {\n"
                                        "  #include \"sub/middle.lcfg\" after = $(INNER)\n"
                                        "}\n"
                                        "last = 3\n");
    ASSERT_TRUE(parser.parse(main.c_str(), &tree)) << logged_text();
    EXPECT_EQ(dump(tree), "last:n=3;block{in_inner:n=5;middle:n=2;after:n=7;nested{deep:n=1}}");
    EXPECT_TRUE(logged().empty()) << logged_text();

    // An error in an included file names that file and the include.
    put("sub/bad.lcfg", "ok = 1\n\n  oops = ,\n");
    main = put("main.lcfg", "#include \"sub/bad.lcfg\"\n");
    EXPECT_FALSE(parser.parse(main.c_str(), &tree));
    EXPECT_EQ(errors(), dir + "/sub/bad.lcfg(3:10): error: unexpected character\n" + dir +
                            "/main.lcfg(1:1): error: can`t parse include file " + dir + "/sub/bad.lcfg\n");
    EXPECT_EQ(dump(tree), "ok:n=1");
}

// Warnings are counted per file: those of an included file apart from those of the
// file that includes it, whichever comes first.
TEST_F(CfgIncludeTest, WarningsAreCountedPerFile) {
    put("inner.lcfg", "#define R 1\n#define R 2\n");
    std::string main = put("main.lcfg", "#define R 0\n#include \"inner.lcfg\"\n#define R 3\n#include \"inner.lcfg\"\n"
                                        "#define R 4\n");
    ASSERT_TRUE(parser.parse(main.c_str(), &tree)) << logged_text();
    EXPECT_EQ(logged_text(), dir + "/inner.lcfg(1:1): warning: R redifinition (the first of 4 such warnings in the "
                                   "file)\n" +
                                 main + "(3:1): warning: R redifinition (the first of 2 such warnings in the file)\n");
}

TEST_F(CfgIncludeTest, AngleIncludesSearchTheIncludeFolders) {
    put("sub/lib.lcfg", "from = lib\n");
    put("lib.lcfg", "from = here\n");
    std::string main = put("main.lcfg", "#include <lib.lcfg>\n");
    ASSERT_TRUE(parser.parse(main.c_str(), &tree));
    EXPECT_EQ(dump(tree), "from:s=[here]");
    DataParser::CFGParser::add_include_folder((dir + "/sub").c_str());
    ASSERT_TRUE(parser.parse(main.c_str(), &tree));
    EXPECT_EQ(dump(tree), "from:s=[lib]");
}

TEST_F(CfgIncludeTest, TextsFromOutsideMayNotIncludeFiles) {
    std::string secret = put("secret.lcfg", "key = 1\n");
    std::string text = "a = 1\n#include \"" + secret + "\"\nb = 2\n";
    parser.cfg().set_includes_allowed(false);
    EXPECT_FALSE(read(text));
    EXPECT_EQ(errors(), "test.lcfg(2:1): error: #include is not allowed here\n");
    EXPECT_EQ(dump(tree), "a:n=1");
    parser.cfg().set_includes_allowed(true);
    EXPECT_TRUE(read(text)) << logged_text();
}

TEST_F(CfgIncludeTest, MissingIncludeIsAnError) {
    std::string main = put("main.lcfg", "a = 1\n#include \"none.lcfg\"\nb = 2\n");
    EXPECT_FALSE(parser.parse(main.c_str(), &tree));
    EXPECT_TRUE(CaptureLogOutput::contains(main + "(2:1): error: can`t find include file " + dir + "/none.lcfg\n"))
        << logged_text();
    EXPECT_EQ(dump(tree), "a:n=1");
}

TEST_F(CfgIncludeTest, IncludeCyclesEndWithAnError) {
    std::string self = put("self.lcfg", "a = 1\n#include \"self.lcfg\"\n");
    EXPECT_FALSE(parser.parse(self.c_str(), &tree));
    EXPECT_TRUE(CaptureLogOutput::contains(self + "(2:1): error: recursive include of " + self + "\n"))
        << logged_text();
    EXPECT_EQ(dump(tree), "a:n=1");

    // Other spellings of one file: ping and pong name each other by detours.
    put("sub/ping.lcfg", "#include \"../sub/pong.lcfg\"\n");
    put("sub/pong.lcfg", "#include \"./../sub//ping.lcfg\"\n");
    std::string main = put("main.lcfg", "#include \"sub/ping.lcfg\"\n");
    logged().clear();
    EXPECT_FALSE(parser.parse(main.c_str(), &tree));
    EXPECT_TRUE(CaptureLogOutput::contains("error: recursive include of ")) << logged_text();

    // A path that grows on every turn (through a link to its own folder) is
    // caught by the depth.
    std::filesystem::create_directory_symlink(".", dir + "/x");
    std::string grow = put("grow.lcfg", "#include \"x/grow.lcfg\"\n");
    logged().clear();
    EXPECT_FALSE(parser.parse(grow.c_str(), &tree));
    EXPECT_TRUE(CaptureLogOutput::contains("error: includes nested deeper than 16 levels at ")) << logged_text();

    // Sixteen levels are fine.
    for (int i = 0; i < 16; ++i)
        put("l" + std::to_string(i) + ".lcfg",
            i < 15 ? "#include \"l" + std::to_string(i + 1) + ".lcfg\"\n" : std::string("bottom = 1\n"));
    logged().clear();
    ASSERT_TRUE(parser.parse((dir + "/l0.lcfg").c_str(), &tree)) << logged_text();
    EXPECT_EQ(dump(tree), "bottom:n=1");
}

TEST_F(CfgParserTest, DeepNestingDoesNotExhaustTheCallStack) {
    const int depth = 30000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "n{";
    text += "leaf = 1";
    run_on_small_stack([&] {
        ASSERT_TRUE(read(text));
        EXPECT_EQ(tree.node_count(), u32(depth + 1));
        std::string eval = "v = $(eval " + std::string(100, '(') + "1" + std::string(100, ')') + ")";
        ASSERT_TRUE(read(eval));
        EXPECT_EQ(dump(tree), "v:n=1");
    });
}

} // namespace
