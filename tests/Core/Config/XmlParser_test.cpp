// The XML subset reader: prolog, elements, typed attributes, comments, entities,
// errors and round trips through the writer.
#include "Core/DataTreeUtil.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace data_tree_test;

namespace {

const char *const Prolog = "<?xml version=\"1.0\"?>\n";

class XmlParserTest : public LogTest {
protected:
    // Each call refills the one tree of the fixture: after a read that got past the prolog, a dump
    // holds only that document. The length is passed along with the text, and "t.xml" is the name
    // that the log messages carry.
    bool read(const std::string &text) {
        return parser.xml().parse_text(text.data(), u32(text.size()), "t.xml", &tree);
    }
    std::string errors() { return logged_errors(); }

    // Lives as long as one test, so a setting made on it, such as set_keep_texts, holds for all
    // later reads in that test and does not reach the next one.
    DataParser parser;
    DataTree tree;
};

TEST_F(XmlParserTest, ReadsAPlaylist) {
    ASSERT_TRUE(read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<playlist>\n"
                     "  <track ogg_name=\"a.ogg\" loop=\"yes\"/>\n"
                     "</playlist>\n"));
    EXPECT_EQ(dump(tree), "playlist{track{ogg_name:s=[a.ogg];loop:b=true}}");
    EXPECT_TRUE(logged().empty()) << logged_text();
    EXPECT_STREQ(tree.get_node_by_path("/playlist/track")->find_attribute("ogg_name")->operator const char *(),
                 "a.ogg");
}

// Only the exact spelling `version="1.0"` in double quotes is taken, with a blank before each
// further attribute. Extra blanks and unknown attributes such as standalone do no harm. The
// version must stand before the "?>", so `<?xml ?> version="1.0"` is refused.
TEST_F(XmlParserTest, PrologTable) {
    struct Case {
        const char *prolog;
        bool accepted;
    } cases[] = {
        {"<?xml version=\"1.0\"?>", true},
        {"<?xml version=\"1.0\" ?>", true},
        {"<?xml   version=\"1.0\" standalone=\"yes\" ?>", true},
        {"<?xml version='1.0'?>", false},
        {"<?xml version=\"1.1\"?>", false},
        {"<?xml version=\"1.0\"", false},
        {"<?xml version=\"1.0\"encoding=\"x\"?>", false},
        {"<?xmlversion=\"1.0\"?>", false},
        {"<? xml version=\"1.0\"?>", false},
        {"<?xml ?> version=\"1.0\"", false},
        {"", false},
    };
    for (const Case &c : cases) {
        tree.clear();
        tree.add_root();
        // A marker from before the read: it must be gone after an accepted prolog and still be
        // there after a refused one. The 0 is the parent's id, here the root just added.
        tree.add_node(0, "untouched");
        logged().clear();
        EXPECT_EQ(read(std::string(c.prolog) + "\n<a/>"), c.accepted) << c.prolog;
        if (c.accepted) {
            EXPECT_EQ(dump(tree), "a{}") << c.prolog;
        } else {
            EXPECT_EQ(errors(), "\"t.xml\" is not a valid XML file, aborting parsing\n") << c.prolog;
            EXPECT_EQ(dump(tree), "untouched{}") << c.prolog; // refused before the tree is touched
        }
    }
}

// In a dump the letter after the colon is the type: n for a number, b for a bool, s for a text in
// brackets. Bool words match in any case, but "off" is not one of them. An exponent or a leading
// blank makes a value text, while a lone "-" still counts as the number 0.
TEST_F(XmlParserTest, ValuesAreTypedFromTheirText) {
    struct Case {
        const char *value;
        const char *typed;
    } cases[] = {
        {"12", "b:n=12"},         {"-3", "b:n=-3"},         {"+4", "b:n=4"},
        {"1.5", "b:n=1.5"},       {".5", "b:n=0.5"},        {"1.5.2", "b:s=[1.5.2]"},
        {"OK", "b:b=true"},       {"ok", "b:b=true"},       {"FAILED", "b:b=false"},
        {"Yes", "b:b=true"},      {"no", "b:b=false"},      {"TRUE", "b:b=true"},
        {"off", "b:s=[off]"},     {"", "b:s=[]"},           {"1e5", "b:s=[1e5]"},
        {"a b", "b:s=[a b]"},     {"-", "b:n=0"},           {" 7", "b:s=[ 7]"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(read(std::string(Prolog) + "<a b=\"" + c.value + "\"/>")) << c.value;
        EXPECT_EQ(dump(tree), std::string("a{") + c.typed + "}") << c.value;
    }
}

// Asked to, the reader keeps the text a typed value was read from, also in a copy: a
// name or title such as "OK", "yes", "007" or "-5" reads back as written.
TEST_F(XmlParserTest, EveryValueKeepsTheTextItWasReadFromWhenAsked) {
    // Read before the texts are kept, for contrast: the text form is then made from the typed
    // value, so "OK" comes back as "true" and "007" as "7".
    ASSERT_TRUE(read(std::string(Prolog) + "<a b=\"OK\" c=\"007\"/>"));
    char unkept[DataAttribute::TextFormSize];
    EXPECT_STREQ(tree.get_node_by_path("/a")->find_attribute("b")->text_form(unkept), "true");
    EXPECT_STREQ(tree.get_node_by_path("/a")->find_attribute("c")->text_form(unkept), "7");
    // Applies to what is read from here on, which is why the loop parses anew for each value.
    parser.set_keep_texts(true);
    const char *values[] = {"OK", "yes", "No", "true", "false", "-5", "007", "-0", "+4", "12",
                            "1.50", "16777217", "0", "plain text", ""};
    // Spellings that the typed value alone could not give back: "16777217" is 2^24 + 1, which a
    // float cannot hold, "1.50" has a trailing zero, and "+4" and "-0" have signs that the number
    // loses.
    for (const char *value : values) {
        ASSERT_TRUE(read(std::string(Prolog) + "<a b=\"" + value + "\"/>")) << value;
        DataTree copy;
        copy.add_root();
        // Copied below the root of the new tree, so that the same path "/a" finds the element in
        // both trees.
        ASSERT_TRUE(copy.copy_subtree(copy.root_id(), tree.get_node_by_path("/a"), true));
        for (const DataTree *t : {&tree, &copy}) {
            char buffer[DataAttribute::TextFormSize];
            const DataAttribute *b = t->get_node_by_path("/a")->find_attribute("b");
            // Must stop the test here on failure, because the next check goes through the pointer.
            ASSERT_NE(b, nullptr);
            EXPECT_STREQ(b->text_form(buffer), value);
        }
    }
    // A value set by the program has its writers' form.
    DataTree made;
    made.add_root();
    made.add_attribute(0, "n")->set_number(2.5f);
    made.add_attribute(0, "f")->set_bool(false);
    char buffer[DataAttribute::TextFormSize];
    EXPECT_STREQ(made.root()->find_attribute("n")->text_form(buffer), "2.5");
    EXPECT_STREQ(made.root()->find_attribute("f")->text_form(buffer), "false");
    // No text was ever read for this attribute, so source_text() is null and text_form() has to
    // build the text from the value. Callers of source_text() must expect null.
    EXPECT_EQ(made.root()->find_attribute("n")->source_text(), nullptr);
}

// Too large for a float is infinity, and written back it reads as a number again.
TEST_F(XmlParserTest, NumbersBeyondTheFloatRangeStayNumbers) {
    // A 1 with 40 zeros is 1e40, well above the largest float of about 3.4e38. The attribute
    // called "small" is the same number with a minus sign, so it becomes negative infinity and not
    // something close to zero.
    const std::string huge = "1" + std::string(40, '0');
    ASSERT_TRUE(read(std::string(Prolog) + "<a big=\"" + huge + "\" small=\"-" + huge + "\"/>"));
    EXPECT_EQ(dump(tree), "a{big:n=inf;small:n=-inf}");
    // The writer has to choose a form that still reads as a number. An exponent would not do,
    // since a value like "1e5" reads as text.
    std::string text = write_xml(tree);
    ASSERT_TRUE(read(text)) << text;
    EXPECT_EQ(dump(tree), "a{big:n=inf;small:n=-inf}") << text;
}

// Rules worth knowing before a change: several top elements may stand side by side, an attribute
// given twice is kept twice in its order, and a comment may stand between attributes or inside a
// value, where it vanishes. A raw line break inside a value is dropped without a blank in its
// place, so "multi", break, "line" gives "multiline".
TEST_F(XmlParserTest, StructureTable) {
    struct Case {
        const char *body;
        const char *tree;
    } cases[] = {
        {"<a></a><b/>", "a{};b{}"},
        {"<a>\n  <b x=\"1\">\n    <c/>\n  </b>\n</a>", "a{b{x:n=1;c{}}}"},
        {"<a x = \"1\"\ty=\"2\"\n z=\"3\" ></a>", "a{x:n=1;y:n=2;z:n=3}"},
        {"<a x=\"1\" />", "a{x:n=1}"},
        {"<ns:a-b_c d:e-f=\"g\"/>", "ns:a-b_c{d:e-f:s=[g]}"},
        {"<a x=\"1\" x=\"2\"/>", "a{x:n=1;x:n=2}"},
        {"<a <!-- between --> x=\"1\" <!-- and\n over lines --> y=\"2\"/>", "a{x:n=1;y:n=2}"},
        {"<a x=\"va<!-- hidden -->lue\"/>", "a{x:s=[value]}"},
        {"<!-- first --><a/><!---->", "a{}"},
        {"<a x=\"multi\nline\"/>", "a{x:s=[multiline]}"},
    };
    for (const Case &c : cases) {
        logged().clear();
        EXPECT_TRUE(read(std::string(Prolog) + c.body)) << c.body << "\n" << logged_text();
        EXPECT_EQ(dump(tree), c.tree) << c.body;
    }
    // Open elements need not be closed; a warning tells.
    logged().clear();
    // Neither a nor b is closed, hence the 2 in the warning. The read still succeeds and keeps
    // both elements.
    EXPECT_TRUE(read(std::string(Prolog) + "<a><b>"));
    EXPECT_EQ(dump(tree), "a{b{}}");
    EXPECT_EQ(logged_text(), "t.xml: 2 elements not closed at the end of the file\n");
}

TEST_F(XmlParserTest, TheRestOfThePrologLineIsRead) {
    // The document follows the prolog on the same line, so the reader must go on right after "?>"
    // and not skip to the next line.
    ASSERT_TRUE(read("<?xml version=\"1.0\"?><data><sync state=\"OK\"/></data>"));
    EXPECT_EQ(dump(tree), "data{sync{state:b=true}}");
}

// The column is that of the character at which the parse stopped: in `<a></b>` the mismatch shows
// at the final '>', column 7. When the text ends inside a tag it is one past the last character,
// so `<a x="1`, seven characters long, gives 8. An unprintable character is shown as '?'.
TEST_F(XmlParserTest, ErrorsStopTheParse) {
    struct Case {
        const char *body;
        const char *error;
        const char *kept;
    } cases[] = {
        {"<a></b>", "opening/closing node mismatch: \"a\"/\"b\"\nt.xml:2,7  parsing aborted\n", "a{}"},
        {"</a>", "internal error\nt.xml:2,4  parsing aborted\n", ""},
        {"<a/>/>", "t.xml:2  unexpected character '/'\nt.xml:2,5  parsing aborted\n", "a{}"},
        {"<a>text</a>", "t.xml:2  unexpected character 't'\nt.xml:2,4  parsing aborted\n", "a{}"},
        {"<1a/>", "t.xml:2  node name cannot start with '1'\nt.xml:2,2  parsing aborted\n", ""},
        {"<a>\n-->", "t.xml:3,1 closing comment without opening one, parsing aborted\n", "a{}"},
        {"<a x='1'/>", "t.xml:2  unexpected character '''\nt.xml:2,6  parsing aborted\n", "a{}"},
        {"<a x/>", "t.xml:2  unexpected character '/'\nt.xml:2,5  parsing aborted\n", "a{}"},
        {"<a x=\"1\"y=\"2\"/>", "", "a{x:n=1;y:n=2}"}, // no blank needed between attributes
        {"<a></a >", "t.xml:2  unexpected character '>'\nt.xml:2,8  parsing aborted\n", "a{}"},
        {"<a x=\"1", "t.xml:2  unexpected end of file inside a tag\nt.xml:2,8  parsing aborted\n", "a{}"},
        {"<a\x01/>", "t.xml:2  unexpected character '?'\nt.xml:2,3  parsing aborted\n", ""},
        {"<!DOCTYPE a>", "t.xml:2  node name cannot start with '!'\nt.xml:2,2  parsing aborted\n", ""},
    };
    for (const Case &c : cases) {
        logged().clear();
        bool ok = read(std::string(Prolog) + c.body);
        // An empty error text marks the one case in the table that must read without complaint.
        EXPECT_EQ(ok, !*c.error) << c.body;
        EXPECT_EQ(errors(), c.error) << c.body;
        // Unlike a refused prolog, an error in the body leaves what was read so far. An element is
        // there once its name has ended, an attribute only once its value has: `<a x="1` keeps a
        // without x, and `<a\x01/>` keeps nothing.
        EXPECT_EQ(dump(tree), c.kept) << c.body;
        for (const CapturedLine &line : logged())
            EXPECT_EQ(line.category, "DataParser::XMLParser");
    }
}

// Names and values are treated differently at their limits. A name of 64 characters fails the
// whole read, since a shortened name would be another name, while a value that is too long is cut
// and the read goes on.
TEST_F(XmlParserTest, NamesAndValuesBeyondTheBuffers) {
    std::string name63(63, 'n'), name64(64, 'n');
    ASSERT_TRUE(read(std::string(Prolog) + "<" + name63 + " " + name63 + "=\"1\"/>"));
    EXPECT_EQ(dump(tree), name63 + "{" + name63 + ":n=1}");
    EXPECT_FALSE(read(std::string(Prolog) + "<" + name64 + "/>"));
    EXPECT_TRUE(CaptureLogOutput::contains("t.xml:2  node name is longer than 63 characters\n"));
    EXPECT_FALSE(read(std::string(Prolog) + "<a " + name64 + "=\"1\"/>"));
    EXPECT_TRUE(CaptureLogOutput::contains("t.xml:2  attribute name is longer than 63 characters\n"));

    // Values keep 511 characters (after entities); more are cut with a warning.
    logged().clear();
    std::string value511(511, 'v'), value600(600, 'w');
    // One value exactly at the limit, one beyond it, and one after the cut. The last shows that
    // the reader finds the closing quote of the long value and carries on properly.
    ASSERT_TRUE(read(std::string(Prolog) + "<a x=\"" + value511 + "\" y=\"" + value600 + "\" z=\"&amp;\"/>"));
    EXPECT_EQ(dump(tree), "a{x:s=[" + value511 + "];y:s=[" + value600.substr(0, 511) + "];z:s=[&]}");
    // A single cut gives the plain message, without the count that is added when there are more.
    // The value of exactly 511 characters gives no warning.
    EXPECT_EQ(logged_text(), "t.xml:2  value of \"y\" is longer than 511 characters, cut\n");

    // Lines of any length, one document on one line.
    std::string line = std::string(Prolog) + "<list>";
    for (int i = 0; i < 2000; ++i)
        line += "<item id=\"" + std::to_string(i) + "\"/>";
    line += "</list>";
    // Makes sure that the line is as long as the test means it to be: the items alone take 2000 *
    // 13 characters plus 6890 digits, which is 32890.
    ASSERT_GT(line.size(), 30000u);
    ASSERT_TRUE(read(line));
    EXPECT_EQ(tree.get_node_by_path("/list")->child_count(), 2000u);
}

// A table whose every record holds a value too long to keep tells so in one line:
// the first value cut, with its line, and how many were.
TEST_F(XmlParserTest, ValuesCutAreToldInOneLine) {
    std::string text = std::string(Prolog) + "<table>\n";
    for (int i = 0; i < 1000; ++i)
        text += "<record n=\"" + std::to_string(i) + "\" log=\"" + std::string(600, 'x') + "\"/>\n";
    ASSERT_TRUE(read(text + "</table>\n"));
    // Cutting a value must not cost the record it belongs to.
    EXPECT_EQ(tree.get_node_by_path("/table")->child_count(), 1000u);
    // Shown cut: told a line each, they would be a thousand.
    EXPECT_EQ(logged_text().substr(0, 2000),
              "t.xml:3  value of \"log\" is longer than 511 characters, cut (the first of 1000 such warnings in the "
              "file)\n");
}

// Number references become UTF-8: &#252; gives the two bytes c3 bc, &#x1F600; gives four. Zero,
// the surrogate D800 and 1114112, one past the last code point 0x10FFFF, are no characters and
// stay as written, like references with no digits or wrong ones. In "&&amp;" the first '&' stands
// for itself and the entity after it is still read. A line break written as &#10; survives, while
// a raw one is dropped.
TEST_F(XmlParserTest, EntitiesInValues) {
    struct Case {
        const char *raw;
        const char *text;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"a&#10;b&#13;&#9;", "a\nb\r\t"},
        {"&#x41;&#X42;&#252;&#x2713;&#x1F600;", "AB\xc3\xbc\xe2\x9c\x93\xf0\x9f\x98\x80"},
        // Not entities: kept as they stand, as older files hold them.
        {"Tom & Jerry", "Tom & Jerry"},
        {"x > y", "x > y"},
        {"&nbsp;", "&nbsp;"},
        {"&amp", "&amp"},
        {"&#0;&#xD800;&#1114112;&#x;&#12a;", "&#0;&#xD800;&#1114112;&#x;&#12a;"},
        {"&verylongentityname;", "&verylongentityname;"},
        {"&&amp;", "&&"},
        {"a;b&", "a;b&"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(read(std::string(Prolog) + "<a v=\"" + c.raw + "\"/>")) << c.raw;
        EXPECT_EQ(dump(tree), std::string("a{v:s=[") + c.text + "]}") << c.raw;
    }
}

// Texts that XML reads back as texts (not numbers or bool words) with every
// character that needs care.
const char *const awkward_xml_texts[] = {
    "",
    "say \"hi\"",
    "<tag attr=\"x\">",
    "a & b &amp; &#10;",
    "-->",
    "<!-- not a comment -->",
    "line1\nline2",
    "cr\r\nlf",
    "tab\there",
    "C:\\dir\\",
    "a//b /* c */",
    "$(W)",
    "  padded  ",
    "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93",
    "'single'",
};

TEST_F(XmlParserTest, TextsRoundTrip) {
    DataTree source;
    // The writer has to escape more than markup here: a raw line break would be dropped on
    // reading, and "<!-- not a comment -->" would vanish from the value as a comment. The size is
    // computed from the array, so a text added there is tested too.
    add_texts(source, awkward_xml_texts, sizeof(awkward_xml_texts) / sizeof(awkward_xml_texts[0]));
    bool ok = false;
    std::string text = write_xml(source, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(read(text)) << text << logged_text();
    EXPECT_EQ(dump(tree), dump(source)) << text;
    EXPECT_TRUE(logged().empty()) << logged_text();
}

TEST_F(XmlParserTest, TournamentTreeRoundTrips) {
    DataTree source;
    source.add_root();
    i32 data = source.add_node(0, "data");
    i32 sync = source.add_node(data, "sync");
    source.add_attribute(sync, "state")->set_bool(true);
    source.add_attribute(sync, "alias")->set_string("Player <1>");
    // The index (t * 3 + r) % 8 runs from 0 to 8 over the nine records, so each number is used and
    // the first one twice. The list has both ends of the normal float range and, with 1.4e-45f,
    // the smallest float above zero.
    const f32 numbers[] = {0.0f, -0.5f, 0.1f, 1e10f, FLT_MAX, FLT_MIN, 1.4e-45f, 2.5f};
    for (int t = 0; t < 3; ++t) {
        i32 tournament = source.add_node(data, "tournament");
        source.add_attribute(tournament, "id")->set_number(f32(t + 1));
        source.add_attribute(tournament, "title")->set_string("Cup \"No. 1\" & more");
        i32 hof = source.add_node(tournament, "HOF");
        for (int r = 0; r < 3; ++r) {
            i32 record = source.add_node(hof, "record");
            source.add_attribute(record, "score")->set_number(numbers[(t * 3 + r) % 8]);
            source.add_attribute(record, "synch")->set_bool(r % 2 == 0);
        }
    }
    std::string text = write_xml(source);
    ASSERT_TRUE(read(text)) << text << logged_text();
    EXPECT_EQ(dump(tree), dump(source)) << text;
    // Writing what was read must give the very same text, so that a file loaded and saved again
    // does not change.
    EXPECT_EQ(write_xml(tree), text);
}

// A reader that called itself once per element would need 30000 nested calls, too many for the
// small stack. The elements are left open on purpose of the test's shape: that is only a warning,
// so the read still succeeds.
TEST_F(XmlParserTest, DeepNestingDoesNotExhaustTheCallStack) {
    const int depth = 30000;
    std::string text = Prolog;
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    run_on_small_stack([&] {
        ASSERT_TRUE(read(text));
        // One more than the elements, because the root of the tree counts as a node.
        EXPECT_EQ(tree.node_count(), u32(depth + 1));
    });
}

} // namespace

namespace {

// Plainly written tokens are taken whole; every other spelling goes through the
// state machine. Documents pieced together from plain and awkward pieces (blanks
// around '=', entities, comments inside names and values, '-' in names, lines
// broken inside tokens, names and values at and past their limits, every error) must
// read alike both ways: same result, same tree, same log lines.
TEST_F(XmlParserTest, WholeTokensReadLikeTheStateMachine) {
    // Names and values on both sides of their limits, 63 and 64, 511 and 512, so that the shortcut
    // for whole tokens must give up or complain exactly where the state machine does.
    const std::string long_name(63, 'n'), too_long_name(64, 'm'), long_value(511, 'v'), too_long_value(512, 'w');
    const std::vector<std::string> pieces = {
        "<a>", "</a>", "<b x=\"1\">", "</b>", "<c/>", "<c />", "<d y=\"2.5\" z=\"yes\"/>", "<e\tq=\"t\"\t/>",
        "<f k = \"v\"/>", "<g k=\"a&amp;b\"/>", "<h k=\"a<!-- c -->b\"/>", "<i<!-- x -->j k=\"1\"/>",
        "<na-me k=\"1\"/>", "<k na-me=\"2\"/>", "<l k=\"x-y\"/>", "<m k=\"\"/>", "<n k=\"OK\" l=\"FAILED\"/>",
        "<" + long_name + " " + long_name + "=\"" + long_value + "\"/>", "<o k=\"" + too_long_value + "\"/>",
        "<" + too_long_name + "/>", "<p " + too_long_name + "=\"1\"/>", "<!-- c -->", "<!-- open", "-->",
        "text", "</b >", "</zz>", "</>", "<q k=\"1\"k2=\"2\"/>", "<r k=\"-3\" l=\"+.5\" m=\"1.2.3\"/>",
        "\n", "\r\n", "\n\n", "  ", "\t", "<s\n k=\"1\"/>", "<t k=\n\"1\"/>", "<u k=\"a\nb\"/>", "</\na>", "/>",
        "<v k=\"&#10;&bogus;&#x41\"/>", "<w k='1'/>", "<x/ >", "<y k=\"1\" /", ">", "<z k=\"1\"></z>", "<",
    };
    const std::string prolog = "<?xml version=\"1.0\"?>";
    // A fixed seed builds the same 3000 documents on each run, so a difference can be reproduced.
    u32 seed = 2024;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits are dropped because they hardly vary: multiplier and increment are both
        // odd, so the lowest bit of the seed just alternates between 0 and 1.
        return seed >> 8;
    };
    int differing = 0, failed = 0;
    for (int doc = 0; doc < 3000; ++doc) {
        std::string text = prolog + (next() % 3 == 0 ? "<root>" : "\n<root>\n");
        int count = 1 + int(next() % 12);
        for (int i = 0; i < count; ++i)
            text += pieces[next() % pieces.size()];
        // About half of the documents lack the closing tag, so the end of the file with open
        // elements is compared as well.
        if (next() % 2)
            text += "</root>\n";
        std::string outcome[2];
        for (int whole = 0; whole < 2; ++whole) {
            parser.xml().set_whole_tokens(whole == 1);
            // Emptied before each of the two passes, or the second outcome would hold the log
            // lines of the first.
            CaptureLogOutput::lines().clear();
            bool ok = read(text);
            // Adds 1 only in the second pass, where whole is 1, so a document that fails counts
            // once and not twice.
            failed += ok ? 0 : whole;
            outcome[whole] = std::string(ok ? "ok " : "failed ") + dump(tree) + "\n" + CaptureLogOutput::all_text();
        }
        // The order matters: every differing document is counted, but only the first three are
        // printed.
        if (outcome[0] != outcome[1] && ++differing <= 3)
            ADD_FAILURE() << "document:\n" << text << "\ncharacter by character:\n" << outcome[0]
                          << "\nwhole tokens:\n" << outcome[1];
    }
    parser.xml().set_whole_tokens(true);
    EXPECT_EQ(0, differing);
    EXPECT_GT(failed, 100); // the pieces do reach the errors
    EXPECT_LT(failed, 2900); // and documents that read
}

} // namespace

namespace {

// Plain decimals get the float that strtod's double rounds to, bit for bit, whether
// they take the one-division path or strtod itself; a NUL ends a value given by length.
TEST(ValueTypes, DecimalsReadAsStrtodReadsThem) {
    // Calls the classifier directly, without a document. The fixed texts include lone signs,
    // points at either end and numbers of 15 and 16 nines, which lie on both sides of 2^53, about
    // 9.007e15, up to which a double holds each whole number.
    std::vector<std::string> texts = {"0", "-0", "-0.0", "+.5", "1.", ".5", "-", "+", "123456789", "1234567890",
                                      "999999999999999", "9999999999999999", "0.1", "3.4028235e38", "1e5",
                                      "340282356779733661637539395458142568448", "0.000000000000001",
                                      "12345678.901234567", "-98765.4321"};
    u32 seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string t = next() % 3 == 0 ? "-" : "";
        // The point may fall on any place from 0 to digits. At 0 the text starts with it, as in
        // ".57"; at digits the loop ends before reaching it and the number stays whole.
        int digits = 1 + int(next() % 18), point = int(next() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && next() % 2)
                t += '.';
            t += char('0' + next() % 10);
        }
        texts.push_back(t);
    }
    for (const std::string &t : texts) {
        // Starts at a value that the "0" texts cannot give, so a classifier that reports a number
        // without storing it is noticed.
        f32 number = -1.0f;
        bool flag = false;
        data_text::ValueKind kind = data_text::classify(t.c_str(), true, &number, &flag);
        char *stop = nullptr;
        double expected = strtod(t.c_str(), &stop);
        // Only the fixed texts with an exponent contain an 'e'. strtod would read them, but here
        // they must stay text, so they are not compared with it.
        bool plain = t.find('e') == std::string::npos;
        if (!plain) {
            EXPECT_EQ(kind, data_text::KindText) << t;
            continue;
        }
        ASSERT_EQ(kind, data_text::KindNumber) << t;
        // Whole numbers are integers first: "-0" is the integer 0.
        f32 want = t.find('.') == std::string::npos && expected == 0 ? 0.0f : f32(expected);
        // Compares the bytes because == takes 0 and -0 as equal: "-0.0" has to keep its sign,
        // while "-0" has to lose it.
        EXPECT_EQ(0, memcmp(&number, &want, sizeof(f32))) << t << ": " << number << " instead of " << want;
    }
    f32 number = 0.0f;
    bool flag = false;
    EXPECT_EQ(data_text::classify("12\0ab", 5, true, &number, &flag), data_text::KindNumber);
    EXPECT_EQ(number, 12.0f);
    // The length is 4, so the '!' is not part of the value; with it, the word would not match.
    EXPECT_EQ(data_text::classify("tRuE!", 4, true, &number, &flag), data_text::KindBool);
    EXPECT_TRUE(flag);
    // With the third argument false the bool words are not looked for, and "ok" stays text.
    EXPECT_EQ(data_text::classify("ok", 2, false, &number, &flag), data_text::KindText);
    EXPECT_EQ(data_text::classify("Failed", 6, true, &number, &flag), data_text::KindBool);
    EXPECT_FALSE(flag);
}

} // namespace
