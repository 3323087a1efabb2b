// The expression evaluator: values, precedence, variables, errors with their
// position and listing, and texts far larger than any call stack would take.
#include "Core/DataTreeUtil.h"

#include "Core/Base/Assert.h"
#include "Core/Config/Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace data_tree_test;

namespace {

// One evaluator runs the whole table, so nothing one text leaves behind may leak into the next.
// The table also fixes the lenient readings: an empty text or a bare "()" is 0, of two values with
// no operator between them the last stands ("2 3" is 3), and "1.2.3" yields 1.2.
TEST(ExpressionEvaluator, ComputesValues) {
    ExpressionEvaluator e;
    e.set_variable("W", 640);
    e.set_variable("half_2", 0.5f);
    struct Case {
        const char *text;
        f32 value;
    } cases[] = {
        {"1 + 2 * 3", 7},      {"(1 + 2) * 3", 9},     {"8 / 2 / 2", 2},      {"2 - 3 - 4", -5},
        {"W / 2", 320},        {"W*half_2", 320},      {"", 0},               {"   ", 0},
        {"()", 0},             {"2 3", 3},             {"1.2.3", 1.2f},       {"10 - 2 * 3 + 1", 5},
        {"((((7))))", 7},      {"2 * (3 + 4) * 5", 70}, {"\t1\n+\n2", 3},     {"0.25*4", 1},
    };
    for (const Case &c : cases) {
        // Several texts are expected to give 0, so the start value is one no case yields: a result
        // never written would show.
        f32 out = -99;
        ASSERT_TRUE(e.evaluate(c.text, &out)) << c.text;
        EXPECT_FLOAT_EQ(out, c.value) << c.text;
        EXPECT_EQ(e.error_code(), 0) << c.text;
    }
}

TEST(ExpressionEvaluator, DivisionByZeroIsNoError) {
    ExpressionEvaluator e;
    f32 out = 0;
    ASSERT_TRUE(e.evaluate("1 / 0", &out));
    EXPECT_TRUE(std::isinf(out));
    ASSERT_TRUE(e.evaluate("0 / 0", &out));
    EXPECT_TRUE(std::isnan(out));
}

TEST(ExpressionEvaluator, VariablesAreReplacedAndCaseSensitive) {
    ExpressionEvaluator e;
    EXPECT_TRUE(e.set_variable("W", 1));
    EXPECT_TRUE(e.set_variable("W", 2));
    f32 out = 0;
    ASSERT_TRUE(e.evaluate("W", &out));
    EXPECT_EQ(out, 2);
    EXPECT_FALSE(e.evaluate("w / 2", &out));
    EXPECT_EQ(e.error_code(), ExpressionEvaluator::ErrorUnknownVariable);
    EXPECT_EQ(e.error_position(), 0);

    std::string long_name(200, 'v');
    e.set_variable(long_name.c_str(), 5);
    ASSERT_TRUE(e.evaluate((long_name + " * 2").c_str(), &out));
    EXPECT_EQ(out, 10);
}

TEST(ExpressionEvaluator, ErrorsHaveACodeAndAPosition) {
    ExpressionEvaluator e;
    struct Case {
        const char *text;
        // 1 is a missing operand, 2 an unmatched parenthesis, 3 an unknown variable, and 4 a
        // character not accepted where it stands, such as '%' or the leading dot of ".5".
        i32 code;
        // Offset from zero into the text. A missing operand is placed at its operator ("1 +" gives
        // 2), and of two open parentheses the inner one is named ("(1 + (2" gives 5).
        i32 position;
    } cases[] = {
        {"(1 + 2", 2, 0},  {"1 + 2)", 2, 5},  {"1 +", 1, 2},     {"-5", 1, 0},     {"1 + * 2", 1, 2},
        {"(1 + (2", 2, 5}, {")", 2, 0},       {"2 * x", 3, 4},   {"1 % 2", 4, 2},  {"1, 2", 4, 1},
        {".5", 4, 0},      {"3 + ()", 1, 2},  {"(2) (", 2, 4},
    };
    for (const Case &c : cases) {
        // A failed evaluation must leave the caller's value alone, so 42 has to survive.
        f32 out = 42;
        EXPECT_FALSE(e.evaluate(c.text, &out)) << c.text;
        EXPECT_EQ(out, 42) << c.text;
        EXPECT_EQ(e.error_code(), c.code) << c.text;
        EXPECT_EQ(e.error_position(), c.position) << c.text;
    }
}

TEST(ExpressionEvaluator, ErrorListing) {
    ExpressionEvaluator e;
    char buffer[256];
    EXPECT_FALSE(e.error_text(buffer, sizeof(buffer))); // no error yet
    f32 out;
    EXPECT_FALSE(e.evaluate("1 +", &out));
    ASSERT_TRUE(e.error_text(buffer, sizeof(buffer)));
    // Three lines: the message, the text, and a caret line padded with spaces to the text's width.
    // The caret stands at the error's offset, here 2.
    EXPECT_STREQ(buffer, "one of operands is missed\n1 +\n  ^\n");
    EXPECT_FALSE(e.evaluate("(1 + 2", &out));
    ASSERT_TRUE(e.error_text(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "unmatched parenthesis\n(1 + 2\n^     \n");
    EXPECT_FALSE(e.evaluate("a", &out));
    ASSERT_TRUE(e.error_text(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "unknown variable\na\n^\n");

    // A short buffer gets a cut, terminated listing.
    char small[12];
    // Reading the listing does not clear the error: this is still the one from "a". Twelve bytes
    // hold 11 characters and the terminator.
    ASSERT_TRUE(e.error_text(small, sizeof(small)));
    EXPECT_STREQ(small, "unknown var");
    EXPECT_FALSE(e.error_text(nullptr, 10));

    // A good evaluation clears the error.
    ASSERT_TRUE(e.evaluate("1", &out));
    EXPECT_FALSE(e.error_text(buffer, sizeof(buffer)));
}

TEST(ExpressionEvaluator, NullOutIsAnAssertion) {
    CaptureLogOutput::install();
    MessageBoxRecorder boxes;
    ExpressionEvaluator e;
    // The failed assertion arrives as an exception, so ADD_FAILURE is reached only if evaluate
    // returns despite the null out.
    try {
        e.evaluate("1", nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ(failure.file, "ExpressionEvaluator");
        EXPECT_EQ(failure.line, 87);
        EXPECT_STREQ(failure.expression, "out");
    }
    Log::close();
}

TEST(ExpressionEvaluator, HugeTextsDoNotExhaustTheCallStack) {
    // A long left-leaning chain and deep parentheses: nothing may recurse per term.
    std::string chain = "1";
    // 100,000 additions to 1 stay below 2^24, so f32 holds each sum exactly and the result can be
    // compared with EXPECT_EQ.
    for (int i = 0; i < 100000; ++i)
        chain += " + 1";
    std::string nested = std::string(100000, '(') + "2" + std::string(100000, ')') + " * 3";
    run_on_small_stack([&] {
        ExpressionEvaluator e;
        f32 out = 0;
        ASSERT_TRUE(e.evaluate(chain.c_str(), &out));
        EXPECT_EQ(out, 100001);
        ASSERT_TRUE(e.evaluate(nested.c_str(), &out));
        EXPECT_EQ(out, 6);
        // Without its first character the text has 99,999 opening against 100,000 closing
        // parentheses, so one ')' finds no partner.
        EXPECT_FALSE(e.evaluate(nested.substr(1).c_str(), &out));
        EXPECT_EQ(e.error_code(), ExpressionEvaluator::ErrorUnmatchedParenthesis);
    });
}

} // namespace
