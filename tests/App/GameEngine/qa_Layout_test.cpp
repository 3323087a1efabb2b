// The record binding: records declared once, written into trees and files, read
// back, printed; texts of any look and content travel unchanged.
#include "App/GameEngine/qa_Layout.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/FileSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Inner : LayoutImpl<Inner> {
    Inner() { reset(); }
    static void describe(Descriptor &d) {
        d.name = "inner";
        d.add("level", &Inner::level);
    }
    void reset() override { level = 0; }
    u32 level;
};

// Declared in the order of a tournament header, with a sub-record after it.
struct Header : LayoutImpl<Header> {
    Header() { reset(); }
    static void describe(Descriptor &d) {
        d.name = "Header";
        d.add("id", &Header::id);
        d.add("title", &Header::title);
        d.add("desc", &Header::desc);
        d.add("start", &Header::start);
        d.add("end", &Header::end);
        d.add("open", &Header::open);
        d.add<Inner>(nullptr, &Header::inner);
    }
    void reset() override {
        id = 0;
        title.clear();
        desc.clear();
        start = 0.0f;
        end = 0;
        open = false;
        inner.reset();
    }
    u32 id;
    AString title, desc;
    f32 start;
    u32 end;
    bool open;
    Inner inner;
};

struct Empty : LayoutImpl<Empty> {
    static void describe(Descriptor &d) { d.name = "Empty"; }
    void reset() override {}
};

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        FileSystem::Instance()->set_working_dir(temp.path.c_str());
    }
    void TearDown() override { Log::close(); }
    std::string saved(Layout &record) {
        EXPECT_TRUE(record.save("record.lcfg"));
        return TempDir::read(temp.file("record.lcfg"));
    }
    // Parses text into `tree` and returns its root.
    DataNode *parsed(const std::string &text, DataTree *tree) {
        DataParser parser;
        EXPECT_TRUE(parser.parse_text(text.data(), u32(text.size()), "t", tree)) << text;
        return tree->root();
    }

    TempDir temp{"layout"};
};

TEST_F(LayoutTest, SavesOneLinePerMemberByKindThenTheSubRecords) {
    Header h;
    h.id = 12;
    h.title = "Spring cup";
    h.start = 0.5f;
    h.end = 30;
    h.open = true;
    h.inner.level = 3;
    EXPECT_EQ(saved(h), "Header\n{\nstart:n=0.500000\nid:n=12\nend:n=30\nopen:b=true\ntitle:s=\"Spring cup\"\n"
                        "desc:s=\"\"\ninner\n{\nlevel:n=3\n}\n}\n");
    Empty e;
    EXPECT_EQ(saved(e), "Empty\n{\n}\n");
}

TEST_F(LayoutTest, TreesTakeTheMembersByKind) {
    Header h;
    h.title = "t";
    DataTree tree;
    tree.add_root();
    DataNode *node = tree.get_node(tree.add_node(0, "tournament"));
    ASSERT_TRUE(h.to_tree(node, &tree));
    std::string names;
    for (const DataAttribute *a : node->attributes())
        names += std::string(a->name()) + " ";
    EXPECT_EQ(names, "start id end open title desc ");
    ASSERT_NE(node->find_child("inner"), nullptr);
    // A node of another tree, or no tree, is refused with nothing written.
    DataTree other;
    other.add_root();
    EXPECT_FALSE(h.to_tree(node, &other));
    EXPECT_FALSE(h.to_tree(node, nullptr));
    EXPECT_EQ(other.attribute_count(), 0u);
}

TEST_F(LayoutTest, ReadingTakesWhatIsThereAndKeepsTheRest) {
    struct Case {
        const char *text;
        u32 id, end, level;
        const char *title;
        bool open;
    } cases[] = {
        {"Header { id:n = 7 }", 7, 5, 4, "kept", true},
        {"Header { id:n = 2.9 end:n = -1 }", 2, 4294967295u, 4, "kept", true},
        // 2^32 - 1 passes through a float as 2^32 and comes back as the largest value,
        // as does anything beyond; not its low bits, which would make it 0.
        {"Header { id:n = 16777217 end:n = 4294967295 }", 16777216, 4294967295u, 4, "kept", true},
        {"Header { id:n = 4294967296 end:n = 1e30 }", 4294967295u, 4294967295u, 4, "kept", true},
        {"Header { id:n = -4294967296 end:n = -2.5 }", 0, 4294967294u, 4, "kept", true},
        {"Header { title:s = \"new\" open:b = no inner { level:n = 9 } }", 1, 5, 9, "new", false},
        // Attributes of another type are left alone, the others still read.
        {"Header { id:s = \"x\" open:n = 1 end:n = 6 inner { level:b = yes } }", 1, 6, 4, "kept", true},
        // The first attribute of a name counts; unknown ones are ignored.
        {"Header { id:n = 3 id:n = 4 colour:s = \"red\" }", 3, 5, 4, "kept", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Header h;
        h.id = 1;
        h.end = 5;
        h.title = "kept";
        h.open = true;
        h.inner.level = 4;
        DataTree tree;
        ASSERT_TRUE(h.from_tree(parsed(c.text, &tree)->find_child("Header")));
        EXPECT_EQ(h.id, c.id);
        EXPECT_EQ(h.end, c.end);
        EXPECT_EQ(h.inner.level, c.level);
        EXPECT_STREQ(h.title.text(), c.title);
        EXPECT_EQ(h.open, c.open);
    }
    EXPECT_TRUE(CaptureLogOutput::contains("\"id\" of \"Header\" is a string, not a number: kept as it was\n"));
    EXPECT_TRUE(CaptureLogOutput::contains("\"level\" of \"inner\" is a bool, not a number: kept as it was\n"));
}

// A name, alias or title is stored and read back as written, whatever it looks like
// or holds: in the record's own file and in an XML file made from its tree.
TEST_F(LayoutTest, TextsOfAnyLookAndContentComeBackAsWritten) {
    const char *texts[] = {"OK", "yes", "No", "-5", "007", "12", "1.50", "", "say \"hi\"", "back\\slash\\",
                           "a // b /* c */ $(d)", "two\nlines", "<&>", "tab\there", "ümlaut €"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        Header h;
        h.title = text;
        h.desc = text;
        ASSERT_TRUE(h.save("record.lcfg"));
        Header back;
        ASSERT_TRUE(back.load("record.lcfg"));
        EXPECT_STREQ(back.title.text(), text);
        EXPECT_STREQ(back.desc.text(), text);

        DataTree tree;
        tree.add_root();
        ASSERT_TRUE(h.to_tree(tree.get_node(tree.add_node(0, "Header")), &tree));
        ASSERT_TRUE(tree.save_xml("record.xml"));
        Header from_xml;
        ASSERT_TRUE(from_xml.load("record.xml"));
        EXPECT_STREQ(from_xml.title.text(), text);
    }
    EXPECT_EQ(CaptureLogOutput::at_level('E'), "");
    EXPECT_EQ(CaptureLogOutput::at_level('W'), "");
}

TEST_F(LayoutTest, LoadFindsTheShallowestFirstNodeAndFailsWithoutChange) {
    temp.write("deep.lcfg", "outer { Header { id:n = 1 } }\nsecond { third { Header { id:n = 2 } } }\n");
    temp.write("other.lcfg", "Headers { id:n = 3 }\n");
    temp.write("broken.lcfg", "Header { id:n = 4\n}}\n");
    Header h;
    EXPECT_TRUE(h.load("deep.lcfg"));
    EXPECT_EQ(h.id, 1u);
    for (const char *file : {"other.lcfg", "broken.lcfg", "missing.lcfg"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(h.load(file));
        EXPECT_EQ(h.id, 1u);
    }
    EXPECT_TRUE(CaptureLogOutput::contains("failed to open config file \"missing.lcfg\" for reading\n"));
    EXPECT_FALSE(h.from_child(nullptr));
}

TEST_F(LayoutTest, SavingWhereNothingCanBeWrittenFails) {
    Header h;
    // A file stands where the folder would be made.
    temp.write("in-the-way", "");
    EXPECT_FALSE(h.save("in-the-way/record.lcfg"));
    EXPECT_FALSE(h.save(""));
    EXPECT_TRUE(CaptureLogOutput::contains("FAILED to open"));
}

TEST_F(LayoutTest, PrintGivesOneLinePerMember) {
    Header h;
    h.id = 4;
    h.title = "cup";
    h.start = 1.5f;
    h.inner.level = 2;
    CaptureLogOutput::lines().clear();
    h.print();
    EXPECT_EQ(CaptureLogOutput::all_text(), "start = 1.500000\nid = 4\nend = 0\nopen = false\ntitle=\"cup\"\n"
                                            "desc=\"\"\ninner :\nlevel = 2\n");
}

} // namespace
