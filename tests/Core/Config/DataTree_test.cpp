// The configuration tree: building, lookups, typed reads, copies and both writers.
#include "Core/DataTreeUtil.h"

#include "Core/Base/Assert.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/Stream.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

using namespace data_tree_test;

namespace {

// Fixture for the tests below. gtest makes a new object per test, so each one starts with an empty
// tree and may fill it by hand or with build_example(), which must run before config and app are
// used as ids.
class DataTreeTest : public LogTest {
protected:
    // config { app { log_enabled:b = true  max_fps:n = 60 } }
    void build_example() {
        // The root has to come first: add_node() refuses a parent that does not exist, and in an
        // empty tree even id 0 does not. Created in this order, the root gets id 0, config 1 and
        // app 2, numbers several tests rely on.
        tree.add_root();
        config = tree.add_node(tree.root_id(), "config");
        app = tree.add_node(config, "app");
        tree.add_attribute(app, "log_enabled")->set_bool(true);
        tree.add_attribute(app, "max_fps")->set_number(60);
    }

    DataTree tree;
    // Ids as the tree hands them out; -1 is also what it returns for "no such node", so using them
    // before build_example() counts as an invalid id.
    i32 config = -1, app = -1;
};

TEST_F(DataTreeTest, BuildsNodesWithIdsInCreationOrder) {
    EXPECT_TRUE(tree.is_empty());
    EXPECT_EQ(tree.root_id(), -1);
    build_example();
    EXPECT_EQ(tree.root_id(), 0);
    EXPECT_EQ(config, 1);
    EXPECT_EQ(app, 2);
    EXPECT_STREQ(tree.root()->name(), "/");
    EXPECT_EQ(dump(tree), "config{app{log_enabled:b=true;max_fps:n=60}}");
    EXPECT_EQ(tree.get_node_id(tree.get_node(app)), app);

    // A second root is not made; clear empties everything.
    tree.add_root();
    // Still the root, config and app: the repeated add_root() neither added a node nor dropped the
    // existing ones, and it logged nothing, as the last check shows.
    EXPECT_EQ(tree.node_count(), 3u);
    tree.clear();
    EXPECT_TRUE(tree.is_empty());
    EXPECT_EQ(tree.node_count(), 0u);
    EXPECT_EQ(tree.attribute_count(), 0u);
    EXPECT_TRUE(logged().empty()) << logged_text();
}

TEST_F(DataTreeTest, InvalidIdsAreLoggedAndChangeNothing) {
    // Id 0 is only valid once add_root() has run.
    EXPECT_EQ(tree.add_node(0, "x"), -1); // empty tree
    EXPECT_EQ(logged().back().text, "invalid parent ID (0), aborting add_node()\n");
    build_example();
    EXPECT_EQ(tree.add_node(-1, "x"), -1);
    // The message prints the id as unsigned, so -1 appears as 2^32 - 1 = 4294967295.
    EXPECT_EQ(logged().back().text, "invalid parent ID (4294967295), aborting add_node()\n");
    // The example has ids 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(tree.add_node(3, "x"), -1);
    EXPECT_EQ(tree.add_attribute(3, "x"), nullptr);
    EXPECT_EQ(logged().back().text, "invalid node ID (3), aborting add_attribute()\n");
    EXPECT_EQ(logged().back().category, "DataTree");
    EXPECT_EQ(logged().back().level, 'E');
    EXPECT_EQ(tree.get_node(3), nullptr);
    EXPECT_EQ(tree.get_node(-1), nullptr);
    EXPECT_EQ(tree.get_node_id(nullptr), -1);
    // The other root has id 0 in its own tree. A node pointer is only good for the tree that holds
    // it, so the answer here is -1 and not 0.
    DataTree other;
    other.add_root();
    EXPECT_EQ(tree.get_node_id(other.root()), -1);
    EXPECT_EQ(tree.node_count(), 3u);
}

TEST_F(DataTreeTest, PathLookups) {
    build_example();
    // A null error means the lookup must log nothing; otherwise exactly one line is expected, from
    // the step that failed. Every '/' starts a new name, even an empty one: "/config//app" looks
    // for "config", then for "" below it, and stops there without reaching "app".
    struct Case {
        const char *path;
        i32 id;
        const char *error;
    } cases[] = {
        {"/", 0, nullptr},
        {"/config", 1, nullptr},
        {"/config/app", 2, nullptr},
        {"config/app", -1, "invalid path (config/app), should start with '/'\n"},
        {"/config/missing", -1, "\"config\" has no childs named \"missing\"\n"},
        {"/config//app", -1, "\"config\" has no childs named \"\"\n"},
        {"/config/app/", -1, "\"app\" has no childs named \"\"\n"},
        {"/conf", -1, "\"/\" has no childs named \"conf\"\n"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that the count of one below is about this path alone.
        logged().clear();
        EXPECT_EQ(tree.get_node_id_by_path(c.path), c.id) << c.path;
        if (c.error) {
            ASSERT_EQ(logged().size(), 1u) << c.path;
            EXPECT_EQ(logged()[0].text, c.error);
        } else {
            EXPECT_TRUE(logged().empty()) << c.path << ": " << logged_text();
        }
    }
    EXPECT_EQ(tree.get_node_by_path(nullptr), nullptr);

    // The path is well formed here, so the message is about the tree and not about a name that was
    // not found.
    DataTree empty;
    logged().clear();
    EXPECT_EQ(empty.get_node_by_path("/config"), nullptr);
    EXPECT_EQ(logged_text(), "attempt to get node in empty tree, aborting\n");
}

TEST_F(DataTreeTest, PathsLongerThanAnyBufferAreWalked) {
    tree.add_root();
    std::string path;
    i32 parent = tree.root_id();
    // Ten names of 16 characters and thirty of 17, each with its slash: 10 * 17 + 30 * 18 = 710
    // characters in the path.
    for (int i = 0; i < 40; ++i) {
        std::string name = "segment_number_" + std::to_string(i);
        parent = tree.add_node(parent, name.c_str());
        path += "/" + name;
    }
    ASSERT_GT(path.size(), 600u);
    EXPECT_EQ(tree.get_node_id_by_path(path.c_str()), parent);
}

TEST_F(DataTreeTest, FindNodeIsBreadthFirstFromTheStart) {
    build_example();
    // The start node is tested before its children, so "*" gives the root itself.
    EXPECT_EQ(tree.find_node("*"), tree.root());
    EXPECT_EQ(tree.find_node("app"), tree.get_node(app));
    EXPECT_EQ(tree.find_node("a*"), tree.get_node(app));
    EXPECT_EQ(tree.find_node("nothing"), nullptr);

    // A shallow match in a later branch wins over a deep one in an earlier branch.
    i32 deep_parent = tree.add_node(app, "x");
    i32 deep = tree.add_node(deep_parent, "target");
    // Created last, this node has a higher id than the deep one, and its branch comes after
    // config. A search by id or depth first would meet the deep one, four levels down, before this
    // one at level one.
    i32 shallow = tree.add_node(tree.root_id(), "target");
    EXPECT_EQ(tree.find_node("target"), tree.get_node(shallow));
    // With a start node only what lies at or below it is searched, so the shallow match is out of
    // reach.
    EXPECT_EQ(tree.find_node("target", tree.get_node(app)), tree.get_node(deep));
    EXPECT_EQ(tree.find_node("app", tree.get_node(app)), tree.get_node(app));

    DataTree other;
    other.add_root();
    // "*" would match any name; the null comes from the start node belonging to another tree.
    EXPECT_EQ(tree.find_node("*", other.root()), nullptr);
    EXPECT_EQ(DataTree().find_node("*"), nullptr);
}

TEST_F(DataTreeTest, ChildAndAttributeSearches) {
    build_example();
    DataNode *node = tree.get_node(app);
    // Names need not be unique: both are kept, a search by name returns the first (60, not 30),
    // and the pattern search lists both.
    tree.add_attribute(app, "max_fps")->set_number(30); // a second one of the same name
    tree.add_attribute(app, "log_file")->set_string("x.log");
    tree.add_node(app, "child_a");
    tree.add_node(app, "child_b");
    tree.add_node(app, "other");

    EXPECT_EQ(static_cast<float>(*node->find_attribute("max_fps")), 60.0f);
    EXPECT_EQ(node->find_attribute("missing"), nullptr);
    EXPECT_EQ(node->find_attribute(nullptr), nullptr);

    Array<DataAttribute *> attributes;
    EXPECT_EQ(node->find_attributes("max*", attributes), 2u);
    // The array still holds the two max_fps entries from the call before. That entry 1 is now
    // log_file shows the results replace the old content; had they been appended, entry 1 would be
    // the second max_fps.
    EXPECT_EQ(node->find_attributes("log_*", attributes), 2u);
    EXPECT_STREQ(attributes[1]->name(), "log_file");

    Array<DataNode *> children;
    EXPECT_EQ(node->find_children("child_*", children), 2u);
    EXPECT_STREQ(children[0]->name(), "child_a");
    EXPECT_EQ(node->find_children("none", children), 0u);
    EXPECT_EQ(node->find_child("other"), node->child(2));
    // A name without a wildcard has to match whole; being the start of "other" is not enough.
    EXPECT_EQ(node->find_child("oth"), nullptr);
}

TEST_F(DataTreeTest, TypedReadsAssertTheType) {
    tree.add_root();
    DataAttribute *number = tree.add_attribute(0, "n");
    DataAttribute *flag = tree.add_attribute(0, "b");
    DataAttribute *text = tree.add_attribute(0, "s");
    DataAttribute *none = tree.add_attribute(0, "none");
    number->set_number(-2.75f);
    flag->set_bool(true);
    // An array rather than a literal, so that it can be changed after set_string() and show
    // whether the tree points into it.
    char source[] = "hello";
    text->set_string(source);
    source[0] = 'j'; // the tree keeps its own copy

    EXPECT_EQ(static_cast<float>(*number), -2.75f);
    EXPECT_EQ(static_cast<int>(*number), -2);
    EXPECT_TRUE(static_cast<bool>(*flag));
    EXPECT_STREQ(static_cast<const char *>(*text), "hello");
    EXPECT_EQ(none->type(), DataAttribute::typeNone);

    MessageBoxRecorder boxes;
    // Each read is wrapped in a function so that the loop can run it under try. A failed assertion
    // arrives as an AssertionFailure, which ends that read and lets the next case go on. An
    // attribute that was never given a value has typeNone and fails a typed read like one of the
    // wrong type.
    struct Case {
        const char *what;
        std::function<void()> read;
        const char *expression;
    } cases[] = {
        {"float of bool", [&] { (void)static_cast<float>(*flag); }, "_type == typeNumber"},
        {"int of text", [&] { (void)static_cast<int>(*text); }, "_type == typeNumber"},
        {"bool of number", [&] { (void)static_cast<bool>(*number); }, "_type == typeBool"},
        {"text of number", [&] { (void)static_cast<const char *>(*number); }, "_type == typeString"},
        {"text of none", [&] { (void)static_cast<const char *>(*none); }, "_type == typeString"},
    };
    for (const Case &c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.what << " did not assert";
        } catch (const AssertionFailure &failure) {
            EXPECT_STREQ(failure.file, "da_Attribute") << c.what;
            EXPECT_STREQ(failure.expression, c.expression) << c.what;
        }
    }
}

TEST_F(DataTreeTest, IntReadsTruncateTowardZeroAndClamp) {
    tree.add_root();
    DataAttribute *a = tree.add_attribute(0, "n");
    // 3e9 is above the largest int, 2147483647, and a plain cast of it or of a NaN would be
    // undefined in C++; the read gives the nearest limit instead, and 0 for the NaN. The lowest
    // int is written as a subtraction because 2147483648 alone does not fit an int.
    struct Case {
        f32 value;
        int expected;
    } cases[] = {{2.9f, 2}, {-2.9f, -2}, {0.0f, 0}, {3e9f, 2147483647}, {-3e9f, -2147483647 - 1}, {NAN, 0}};
    for (const Case &c : cases) {
        a->set_number(c.value);
        EXPECT_EQ(static_cast<int>(*a), c.expected) << c.value;
    }
}

TEST_F(DataTreeTest, CopiesFromAnotherTree) {
    build_example();
    DataTree target;
    target.add_root();
    // The copied node itself becomes a child of the given parent, with its attributes; the last
    // argument says whether its children come along.
    ASSERT_TRUE(target.copy_subtree(target.root_id(), tree.get_node(config), true));
    EXPECT_EQ(dump(target), "config{app{log_enabled:b=true;max_fps:n=60}}");

    DataTree shallow;
    shallow.add_root();
    tree.add_attribute(config, "name")->set_string("original");
    ASSERT_TRUE(shallow.copy_subtree(shallow.root_id(), tree.get_node(config), false));
    EXPECT_EQ(dump(shallow), "config{name:s=[original]}");
    // The source is emptied before the second dump, so the text "original" can only come from the
    // copy's own storage.
    tree.clear(); // the copy owns its texts
    EXPECT_EQ(dump(shallow), "config{name:s=[original]}");

    // Refused in turn: a parent id of -1, a null source, and a parent id past the end of the tree.
    EXPECT_FALSE(shallow.copy_subtree(-1, shallow.root(), true));
    EXPECT_FALSE(shallow.copy_subtree(0, nullptr, true));
    EXPECT_FALSE(shallow.copy_subtree(99, target.root(), true));
}

TEST_F(DataTreeTest, CopiesWithinTheSameTree) {
    build_example();
    i32 other = tree.add_node(tree.root_id(), "other");
    ASSERT_TRUE(tree.copy_subtree(other, tree.get_node(config), true));
    EXPECT_EQ(dump(tree), "config{app{log_enabled:b=true;max_fps:n=60}};"
                          "other{config{app{log_enabled:b=true;max_fps:n=60}}}");
    // Into itself: the copy must not chase the nodes it adds.
    ASSERT_TRUE(tree.copy_subtree(app, tree.get_node(config), true));
    // app lies inside config, so the copy adds nodes to the very subtree it reads. The inner app
    // has its two attributes and no config of its own: what is copied is the subtree as it stood
    // before the call.
    EXPECT_EQ(dump_node(tree.get_node(app)),
              "app{log_enabled:b=true;max_fps:n=60;config{app{log_enabled:b=true;max_fps:n=60}}}");
    // By now app has a config child; without the children only its attributes are taken. The
    // comparison covers 60 characters, ending inside the name of the new app's first attribute.
    ASSERT_TRUE(tree.copy_subtree(other, tree.get_node(app), false));
    EXPECT_EQ(dump_node(tree.get_node(other)).substr(0, 60),
              "other{config{app{log_enabled:b=true;max_fps:n=60}};app{log_e");
}

TEST_F(DataTreeTest, WritesTheCfgExample) {
    build_example();
    bool ok = false;
    std::string text = write_cfg(tree, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "config\n"
                    "{\n"
                    "    app\n"
                    "    {\n"
                    "        log_enabled:b = true\n"
                    "        max_fps:n = 60\n"
                    "    }\n"
                    "\n"
                    "}\n"
                    "\n");
    EXPECT_TRUE(logged().empty()) << logged_text();
}

TEST_F(DataTreeTest, CfgBlocksCloseWithTheirNameWhenLarge) {
    tree.add_root();
    // The closing brace carries the name when a block has three children or eight attributes.
    // "three" reaches the first number with no attributes at all, "eight" the second with no
    // children.
    i32 three = tree.add_node(0, "three");
    for (const char *name : {"a", "b", "c"})
        tree.add_node(three, name);
    i32 two = tree.add_node(0, "two");
    i32 c1 = tree.add_node(two, "c1");
    tree.add_node(two, "c2");
    // k0 to k2 go to "two" and k3 to k6 to "c1", so "two" has 2 children and 3 attributes of its
    // own, 7 with those of c1. Neither block gets its name at the end.
    for (int i = 0; i < 7; ++i)
        tree.add_attribute(i < 3 ? two : c1, ("k" + std::to_string(i)).c_str())->set_number(float(i));
    i32 eight = tree.add_node(0, "eight");
    for (int i = 0; i < 8; ++i)
        tree.add_attribute(eight, ("k" + std::to_string(i)).c_str())->set_bool(i % 2 == 0);

    std::string text = write_cfg(tree);
    EXPECT_NE(text.find("\n} // three\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    c1\n    {\n        k3:n = 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    }\n\n}\n\n"), std::string::npos) << text; // two: 2 children, 7 attributes
    EXPECT_EQ(text.find("// two"), std::string::npos) << text;
    EXPECT_NE(text.find("} // eight\n"), std::string::npos) << text;
    EXPECT_NE(text.find("k1:b = false\n"), std::string::npos) << text;
}

TEST_F(DataTreeTest, NumberTexts) {
    // Digits are written without an exponent and without needless trailing zeros. 1e-7 cut to six
    // decimals would be zero, and 0.333333 is a different float from 0.333333343, hence the longer
    // texts for these two.
    struct Case {
        f32 value;
        const char *text;
    } cases[] = {
        {0.1f, "0.1"},   {100.0f, "100"}, {0.0f, "0"},        {1.5f, "1.5"},       {2.0f, "2"},
        {0.25f, "0.25"}, {-3.0f, "-3"},   {-0.5f, "-0.5"},    {1e10f, "10000000000"}, {123456.0f, "123456"},
        // Six decimals would not read back: as few more as it takes.
        {1e-7f, "0.0000001"}, {0.333333343f, "0.33333334"},
        // A whole "-0" would read back as the integer 0.
        {-0.0f, "-0.0"},
        // Infinity as 2^128, the digits of which read back as infinity.
        {INFINITY, "340282366920938463463374607431768211456"},
        {-INFINITY, "-340282366920938463463374607431768211456"},
    };
    for (const Case &c : cases) {
        char buffer[DataTree::NumberTextSize];
        // The string is built from the returned length, so a length that counted the terminator,
        // or fell short of the digits, would show up as a difference.
        u32 length = DataTree::format_number(c.value, buffer);
        EXPECT_EQ(std::string(buffer, length), c.text) << c.value;
    }
    // Every float comes back as itself, however large or small.
    for (f32 value : {FLT_MAX, -FLT_MAX, FLT_MIN, 1.4e-45f, 16777217.0f, 3.14159274f, 1e-30f, 8388607.5f}) {
        // The extremes need the most room: FLT_MAX has 39 digits before the point, and 1.4e-45 has
        // 44 zeros after it before its first other digit. 16777217 is 2^24 + 1, which no float
        // holds, so that literal is already 16777216 when it gets here.
        char buffer[DataTree::NumberTextSize];
        u32 length = DataTree::format_number(value, buffer);
        ASSERT_LT(length, u32(DataTree::NumberTextSize));
        EXPECT_EQ(std::string(buffer).find('e'), std::string::npos) << buffer;
        // Compared exactly: a text that read back as the neighbouring float would fail.
        EXPECT_EQ(f32(strtod(buffer, nullptr)), value) << buffer;
    }
    // Through the readers' own typing, negative zero keeps its sign.
    char buffer[DataTree::NumberTextSize];
    // Starts at 1 so that a reader which left the value untouched could not pass for one that read
    // a zero.
    f32 back = 1.0f;
    bool flag = false;
    DataTree::format_number(-0.0f, buffer);
    ASSERT_EQ(data_text::classify(buffer, true, &back, &flag), data_text::KindNumber);
    // -0.0 == 0.0 holds, so the comparison alone says nothing about the sign; signbit does.
    EXPECT_TRUE(back == 0.0f && std::signbit(back)) << buffer;
}

// Numbers keep their type through a write and a read: infinity in both forms; a NaN
// in CFG text, where the ":n" mark types it, and not at all in XML, which has no marks.
TEST_F(DataTreeTest, NumbersOutsideTheFloatRangeKeepTheirType) {
    tree.add_root();
    i32 node = tree.add_node(0, "n");
    tree.add_attribute(node, "up")->set_number(INFINITY);
    tree.add_attribute(node, "down")->set_number(-INFINITY);
    tree.add_attribute(node, "odd")->set_number(NAN);
    // Comes after the NaN to show that leaving one attribute out does not end the element.
    tree.add_attribute(node, "after")->set_number(1);

    DataTree back;
    ASSERT_TRUE(parse(write_cfg(tree), back));
    EXPECT_EQ(dump(back), "n{up:n=inf;down:n=-inf;odd:n=nan;after:n=1}");

    bool ok = true;
    std::string xml = write_xml(tree, &ok);
    // Leaving a value out makes the write report failure, though the rest of the text is complete
    // and can be read.
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CaptureLogOutput::contains("number \"odd\" is not a number and has no XML form, left out\n"));
    // back still holds the tree read from the CFG text, NaN included. Its absence from the dump
    // shows that parsing replaces the old content.
    ASSERT_TRUE(parse(xml, back)) << xml;
    EXPECT_EQ(dump(back), "n{up:n=inf;down:n=-inf;after:n=1}") << xml;
}

TEST_F(DataTreeTest, WritesTheXmlForm) {
    build_example();
    tree.add_attribute(config, "title")->set_string("Cup");
    i32 list = tree.add_node(config, "list");
    // Unlike a NaN, an attribute that never got a value is skipped without making the write fail:
    // ok stays true, and the node counts as empty and closes itself.
    tree.add_attribute(list, "none"); // untyped: not written
    bool ok = false;
    std::string text = write_xml(tree, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "<?xml version=\"1.0\" ?>\n"
                    "<config title=\"Cup\" >\n"
                    "    <app log_enabled=\"true\"  max_fps=\"60\" />\n"
                    "    <list/>\n"
                    "</config>\n");
}

TEST_F(DataTreeTest, WritersRefuseWhatTheyCannotWrite) {
    DataTree empty;
    bool ok = true;
    EXPECT_EQ(write_cfg(empty, &ok), "");
    EXPECT_FALSE(ok);
    // The heading is written before the missing root matters, so the text is not empty even though
    // the write fails.
    EXPECT_EQ(write_xml(empty, &ok), "<?xml version=\"1.0\" ?>\n");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(empty.write_lcfg(nullptr));
    EXPECT_FALSE(empty.write_xml(nullptr));

    // A stream that runs out of room is a failed write, not a success.
    build_example();
    // Room for 20 bytes, while the first four lines of the example already take 23.
    EXPECT_EQ(write(tree, &DataTree::write_lcfg, &ok, 20).size(), 0u);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CaptureLogOutput::contains("failed to write the CFG text\n"));
}

TEST_F(DataTreeTest, NamesThatCannotBeReadBackAreLeftOut) {
    tree.add_root();
    i32 good = tree.add_node(0, "good");
    tree.add_attribute(good, "fine")->set_number(1);
    std::string long_name(70, 'k');
    // Each name is tried both as an attribute and as a node. The two formats have different rules:
    // "a.b", "1st" and "ends--" are fine in CFG text but refused in XML, so each has its own
    // expected result.
    struct Case {
        const char *name;
        bool cfg_ok, xml_ok;
    } cases[] = {
        {"has space", false, false}, {"brace{", false, false}, {"a=b", false, false},
        {"#define", false, false},   {"a//b", false, false},   {"a$(b)", false, false},
        {"", false, false},          {"a.b", true, false},     {"1st", true, false},
        {long_name.c_str(), false, false},
        {"ends--", true, false}, // "<ends-->" would read as the end of a comment
    };
    for (const Case &c : cases) {
        DataTree one;
        one.add_root();
        i32 node = one.add_node(0, "n");
        one.add_attribute(node, c.name)->set_number(2);
        // The refused node has a child and a sibling after it. The child must go with its parent,
        // not move up a level, and the sibling must still be written; in the dump below, n has
        // lost only its attribute.
        i32 bad = one.add_node(0, c.name);
        one.add_node(bad, "inner");
        one.add_node(0, "after");
        bool ok = true;
        std::string cfg = write_cfg(one, &ok);
        EXPECT_EQ(ok, c.cfg_ok) << c.name;
        EXPECT_NE(cfg.find("after\n{\n}"), std::string::npos) << cfg;
        std::string xml = write_xml(one, &ok);
        EXPECT_EQ(ok, c.xml_ok) << c.name;
        EXPECT_NE(xml.find("<after/>"), std::string::npos) << xml;
        if (!c.cfg_ok) {
            // What was written still reads back, without the entry left out.
            DataTree back;
            EXPECT_TRUE(parse(cfg, back)) << cfg;
            EXPECT_EQ(dump(back), "n{};after{}");
        }
    }
}

// The sizes are what the writers write, counted quietly (a name left out is not
// told twice), and the count stops soon after the bound it is given.
TEST_F(DataTreeTest, SizesAreCountedAsTheWritersWriteThem) {
    build_example();
    // Quotes, angle brackets and an ampersand take more characters in XML than in the tree, so a
    // size summed from the raw texts would come out too small.
    tree.add_attribute(app, "caption")->set_string("a \"quoted\" text with <marks> & more");
    tree.add_node(config, "has space"); // left out by both
    i32 deep = config;
    // Deeper than the 255 levels at which the indent stops growing, so the count has to apply the
    // same limit as the writers.
    for (int i = 0; i < 300; ++i)
        deep = tree.add_node(deep, "a");
    DataTree empty;
    for (const DataTree *t : {&tree, &empty}) {
        const std::string cfg = write_cfg(*t), xml = write_xml(*t);
        // The writes above do tell about the name left out. Cleared here, so that any line found
        // below comes from the counting.
        CaptureLogOutput::lines().clear();
        // The largest u64 as the bound, so the count runs to the end and must equal the written
        // size exactly.
        EXPECT_EQ(cfg.size(), t->lcfg_size(~u64(0)));
        EXPECT_EQ(xml.size(), t->xml_size(~u64(0)));
        EXPECT_TRUE(CaptureLogOutput::lines().empty()) << CaptureLogOutput::lines().front().text;
    }
    const u64 most = 100;
    // With a small bound the result is no longer the size, only a number above the bound. The
    // indent alone takes the full CFG text past 300000 bytes, so a result of at most 4196 shows
    // that the walk ended early.
    const u64 cut = tree.lcfg_size(most);
    EXPECT_GT(cut, most);
    EXPECT_LE(cut, most + 4096) << "stopped soon after the bound";
    EXPECT_GT(tree.xml_size(most), most);
}

TEST_F(DataTreeTest, RootAttributesAreWrittenInCfgButHaveNoPlaceInXml) {
    tree.add_root();
    tree.add_attribute(0, "top")->set_string("level");
    tree.add_node(0, "n");
    std::string cfg = write_cfg(tree);
    EXPECT_EQ(cfg, "top:s = \"level\"\nn\n{\n}\n\n");
    bool ok = true;
    std::string xml = write_xml(tree, &ok);
    // As with a NaN, what cannot be written is left out and reported by the result, while the
    // nodes below the root are still written.
    EXPECT_FALSE(ok);
    EXPECT_EQ(xml, "<?xml version=\"1.0\" ?>\n<n/>\n");
    EXPECT_TRUE(CaptureLogOutput::contains("the root's 1 attributes have no place in XML, left out\n"));
}

// Counts what is written and keeps nothing, so huge outputs cost no memory.
class CountingStream : public OutStream {
public:
    // Bytes are only ever appended, so the size and the position are the same number.
    u32 size() const override { return written; }
    u32 cur_pos() const override { return written; }
    bool is_eof() const override { return false; }
    bool seek(u32) override { return false; }
    void skip(u32) override {}
    void back(u32) override {}
    // fill() and printf() report that nothing was written and count nothing; only write_bytes()
    // adds to the total.
    u32 fill(u32, u8) override { return 0; }
    u32 printf(const char *, ...) override { return 0; }
    u32 write_bytes(const void *, u32 count) override {
        written += count;
        // Returns the full count, as a stream that never runs out of room; a short count would
        // tell the caller that the write failed.
        return count;
    }
    // A u32 is wide enough here: 30000 levels with three lines each and at most 1020 blanks per
    // line come to about 92 million bytes of indent.
    u32 written = 0;
};

// Returns the largest number of blanks at the start of a line. For "a\n  b\n" the first line gives
// 0 and the next starts at 2 with its first other character at 4, which gives 2. An empty line
// gives 0, since the newline itself is the first character that is not a blank.
size_t widest_indent(const std::string &text) {
    size_t widest = 0;
    for (size_t at = 0; at < text.size();) {
        size_t blanks = text.find_first_not_of(' ', at);
        if (blanks == std::string::npos)
            break;
        widest = std::max(widest, blanks - at);
        size_t end = text.find('\n', blanks);
        // A last line without a newline moves the position to the end of the text, which stops the
        // loop.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return widest;
}

TEST_F(DataTreeTest, DeepTreesDoNotExhaustTheCallStack) {
    // Deep enough that a walk which called itself once per level would need 30000 nested calls,
    // more than the small stack below is meant to hold.
    const int depth = 30000;
    tree.add_root();
    i32 parent = 0;
    for (int i = 0; i < depth; ++i)
        parent = tree.add_node(parent, "d");
    tree.add_attribute(parent, "leaf")->set_number(1);

    run_on_small_stack([&] {
        CountingStream cfg, xml;
        ASSERT_TRUE(tree.write_lcfg(&cfg));
        ASSERT_TRUE(tree.write_xml(&xml));
        // Only a lower bound: nearly every level is indented by 1020 blanks, so a writer that
        // stopped partway down would fall far short of it.
        EXPECT_GT(cfg.written, u32(depth) * 255u);
        EXPECT_GT(xml.written, u32(depth) * 255u);

        DataTree copy;
        copy.add_root();
        ASSERT_TRUE(copy.copy_subtree(0, tree.get_node(1), true));
        EXPECT_EQ(copy.node_count(), tree.node_count());
        // The chain is copied below its own deepest node, which is itself part of the source. The
        // root and 30000 nodes become the root and 60000, so the copy ended after one round.
        ASSERT_TRUE(tree.copy_subtree(parent, tree.get_node(1), true));
        EXPECT_EQ(tree.node_count(), u32(2 * depth + 1));
        // A name that is not there makes the search visit every node of the doubled tree.
        EXPECT_EQ(tree.find_node("nowhere"), nullptr);
    });
}

TEST_F(DataTreeTest, IndentStopsGrowingAt255Levels) {
    tree.add_root();
    i32 parent = 0;
    for (int i = 0; i < 600; ++i)
        parent = tree.add_node(parent, "m");
    tree.add_attribute(parent, "leaf")->set_string("bottom");
    for (Writer writer : {Writer(&DataTree::write_lcfg), Writer(&DataTree::write_xml)}) {
        // 8 MiB of room, since 600 levels with up to 1020 blanks on each line make a text of more
        // than a megabyte.
        std::string text = write(tree, writer, nullptr, 8 << 20);
        // Four blanks per level up to level 255, which is 1020; without the limit the leaf in the
        // CFG text would stand at 2400.
        EXPECT_EQ(widest_indent(text), 255u * 4);
        DataTree back;
        ASSERT_TRUE(parse(text, back));
        // Levels below the limit share one indent, yet the whole nesting comes back: it is carried
        // by the braces and tags, not by the blanks.
        EXPECT_EQ(dump(back), dump(tree));
    }
}

TEST_F(DataTreeTest, SavesAndLoadsFiles) {
    TempDir temp("datatree");
    ASSERT_TRUE(temp.ok());
    const std::string &dir = temp.path;
    build_example();
    // Holds quotes and a "//" inside a text, both of which would end the value early if the writer
    // and the reader did not agree on how to treat them.
    tree.add_attribute(app, "caption")->set_string("Say \"hi\" // not a comment");

    std::string cfg_path = dir + "/Config.lcfg", xml_path = dir + "/t.xml";
    ASSERT_TRUE(tree.save_lcfg(cfg_path.c_str()));
    ASSERT_TRUE(tree.save_xml(xml_path.c_str()));
    for (const std::string &path : {cfg_path, xml_path}) {
        DataTree back;
        // One loader takes both files, and either must give back the same tree.
        ASSERT_TRUE(LoadConfig(path.c_str(), &back)) << path << logged_text();
        EXPECT_EQ(dump(back), dump(tree)) << path;
    }
    // A missing folder is made; one that a file stands in the place of cannot be.
    EXPECT_TRUE(tree.save_lcfg((dir + "/missing/x.lcfg").c_str()));
    // Config.lcfg exists as a file by now, so no folder of that name can be made to hold x.lcfg.
    EXPECT_FALSE(tree.save_lcfg((cfg_path + "/x.lcfg").c_str()));
    EXPECT_FALSE(LoadConfig((dir + "/missing.lcfg").c_str(), &tree));
    EXPECT_TRUE(CaptureLogOutput::contains("failed to open config file \"" + dir + "/missing.lcfg\" for reading\n"));
    // The file is there and readable; it is the missing target tree that makes the load fail.
    EXPECT_FALSE(LoadConfig(cfg_path.c_str(), nullptr));
}

} // namespace
