// Number keys held to a range: what is taken for each kind of value, and the line
// that says so.
#include "Core/Config/NumberKeys.h"

#include "Core/Config/DataTree.h"
#include "Core/Text/AString.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Each test gets a fresh tree whose node "look" has an attribute "x" without a value. Tests write
// it through set() and read it through look(), and the warnings logged on the way are captured for
// comparison.
class NumberKeysTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        tree.add_root();
        node = tree.add_node(tree.root_id(), "look");
        x = tree.add_attribute(node, "x");
    }
    void TearDown() override { Log::close(); }
    const DataNode *look() const { return tree.get_node(node); }
    void set(f32 value) { x->set_number(value); }

    DataTree tree;
    i32 node = -1;
    DataAttribute *x = nullptr;
};

TEST_F(NumberKeysTest, WholeNumbersAreHeldToTheirRange) {
    struct Case {
        const char *what;
        // 2147483647.0f rounds to 2147483648 as an f32, one past the largest i32, so the range has
        // to be applied before the conversion to an integer. Inside the range the fraction is
        // dropped toward zero: 12.9 gives 12 and -2.9 gives -2.
        f32 value;
        i32 taken;
        const char *warning; // "" when none
    } cases[] = {
        {"inside", 12.9f, 12, ""},
        {"at the low end", -100.0f, -100, ""},
        {"negative fraction toward zero", -2.9f, -2, ""},
        {"above", 2147483647.0f, 100, "\"x\" of the look is 2.14748e+09, outside -100 to 100: 100 taken\n"},
        {"below", -3e9f, -100, "\"x\" of the look is -3e+09, outside -100 to 100: -100 taken\n"},
        {"infinite", INFINITY, 100, "\"x\" of the look is inf, outside -100 to 100: 100 taken\n"},
        {"not a number", NAN, 7, "\"x\" of the look is not a number, ignored\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Captured lines pile up, so without this a case would also see the warnings of those
        // before it.
        CaptureLogOutput::lines().clear();
        set(c.value);
        // The fallback 7 is neither bound, so the result shows which way was taken: infinity is
        // held to 100, NaN gives 7.
        EXPECT_EQ(c.taken, NumberKeys::integer(look(), "x", 7, -100, 100, "Test"));
        EXPECT_EQ(c.warning[0] ? std::string("Test> ") + c.warning : std::string(),
                  CaptureLogOutput::at_level('W'));
    }
    CaptureLogOutput::lines().clear();
    // An absent key falls back silently: the single warning expected below belongs to the string
    // "wide".
    EXPECT_EQ(7, NumberKeys::integer(look(), "y", 7, -100, 100, "Test")) << "absent: the fallback";
    tree.add_attribute(node, "y")->set_string("wide");
    EXPECT_EQ(7, NumberKeys::integer(look(), "y", 7, -100, 100, "Test"));
    EXPECT_EQ("Test> \"y\" of the look is not a number, ignored\n", CaptureLogOutput::at_level('W'));
    EXPECT_EQ(7, NumberKeys::integer(nullptr, "x", 7, -100, 100, "Test"));
}

TEST_F(NumberKeysTest, FractionsAreHeldToTheirRange) {
    set(0.25f);
    EXPECT_EQ(0.25f, NumberKeys::number(look(), "x", 1.0f, 0.0f, 1000.0f, "Test"));
    set(-INFINITY);
    EXPECT_EQ(0.0f, NumberKeys::number(look(), "x", 1.0f, 0.0f, 1000.0f, "Test"));
    set(NAN);
    EXPECT_EQ(1.0f, NumberKeys::number(look(), "x", 1.0f, 0.0f, 1000.0f, "Test"));
    // The lines are not cleared between the three calls, so this also shows that 0.25 logged
    // nothing. Minus infinity is held to the low end, while NaN takes the fallback.
    EXPECT_EQ("Test> \"x\" of the look is -inf, outside 0 to 1000: 0 taken\n"
              "Test> \"x\" of the look is not a number, ignored\n",
              CaptureLogOutput::at_level('W'));
}

TEST_F(NumberKeysTest, AWholeReaderRefusesWithTheReason) {
    struct Case {
        const char *what;
        bool present;
        f32 value;
        const char *why; // "" when taken
    } cases[] = {
        {"inside", true, 52.0f, ""},
        {"missing", false, 0.0f, "\"x\" of \"look\" is missing"},
        {"a fraction", true, 2.5f, "\"x\" of \"look\" is 2.5, not a whole number from 0 to 52"},
        {"above", true, 3e9f, "\"x\" of \"look\" is 3e+09, not a whole number from 0 to 52"},
        {"not a number", true, NAN, "\"x\" of \"look\" is nan, not a whole number from 0 to 52"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A tree for each case, since "missing" needs a node without "x".
        DataTree t;
        t.add_root();
        const i32 n = t.add_node(t.root_id(), "look");
        if (c.present)
            t.add_attribute(n, "x")->set_number(c.value);
        // -1 lies outside 0 to 52, so a refusal that still wrote a value would show. Unlike
        // integer(), whole() neither clamps nor falls back: it leaves out as it was and gives the
        // reason.
        f32 out = -1.0f;
        AString why;
        EXPECT_EQ(c.why[0] == 0, NumberKeys::whole(t.get_node(n), "x", 0.0f, 52.0f, &out, &why));
        EXPECT_STREQ(c.why, why.text());
        EXPECT_EQ(c.why[0] == 0 ? c.value : -1.0f, out);
    }
}

} // namespace
