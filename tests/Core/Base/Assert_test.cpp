// Precondition checks below the log: the report names the template instance, goes
// to whichever reporter is installed, and the check throws whether or not one is.
#include "Core/Base/Assert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Supplies __PRETTY_FUNCTION__ from inside a template, for a static and a non-static method, so
// the tests see the compiler's real spelling besides the literal ones.
template <typename T> struct Holder {
    static const char *name() { return assert_function_name(__PRETTY_FUNCTION__); }
    const char *member(int) const { return assert_function_name(__PRETTY_FUNCTION__); }
};

struct Heard {
    int calls = 0;
    std::string file, function, expression;
    int line = 0;
};
// Global because a reporter is a plain function without a context argument, so it has nowhere else
// to leave what it heard.
Heard g_heard;

void hear(const char *file, int line, const char *function, const char *expression) {
    ++g_heard.calls;
    g_heard.file = file;
    g_heard.line = line;
    g_heard.function = function;
    g_heard.expression = expression;
}

// Puts a reporter in place for one test and gives back the one before.
struct ReporterSwap {
    // Clearing the record here lets each test count calls from zero.
    explicit ReporterSwap(AssertReporter reporter) : previous(set_assert_reporter(reporter)) { g_heard = Heard(); }
    ~ReporterSwap() { set_assert_reporter(previous); }
    AssertReporter previous;
};

int checked_half(int value) {
    // File and line are given by hand, so the expected "Halves" and 12 hold wherever this function
    // moves.
    ASSERT_AT("Halves", 12, value % 2 == 0);
    return value / 2;
}

} // namespace

TEST(AssertName, NamesTheTemplateInstance) {
    EXPECT_STREQ(Holder<int *>::name(), "{anonymous}::Holder<int*>::name");
    Holder<char> h;
    EXPECT_STREQ(h.member(1), "{anonymous}::Holder<char>::member");
    EXPECT_STREQ(assert_function_name("void f(int)"), "f");
    // The parameter list is dropped and T is replaced by its value from the "with" part, giving
    // Array<DataNode*>.
    EXPECT_STREQ(assert_function_name("int Array<T>::operator[](u32) [with T = DataNode*; u32 = unsigned int]"),
                 "Array<DataNode*>::operator[]");
    EXPECT_STREQ(assert_function_name("FixedString<N>& FixedString<N>::operator+=(char) [with unsigned int N = 200]"),
                 "FixedString<200>::operator+=");
}

TEST(AssertReporter, HearsTheFailureBeforeItIsThrown) {
    ReporterSwap swap(&hear);
    EXPECT_EQ(checked_half(8), 4);
    EXPECT_EQ(g_heard.calls, 0);
    try {
        checked_half(7);
        // Reached only if the check let the odd value 7 through.
        ADD_FAILURE() << "no throw";
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ(failure.file, "Halves");
        EXPECT_EQ(failure.line, 12);
        EXPECT_STREQ(failure.expression, "value % 2 == 0");
    }
    EXPECT_EQ(g_heard.calls, 1);
    EXPECT_EQ(g_heard.file, "Halves");
    EXPECT_EQ(g_heard.line, 12);
    EXPECT_EQ(g_heard.function, "{anonymous}::checked_half");
    EXPECT_EQ(g_heard.expression, "value % 2 == 0");
}

TEST(AssertReporter, ThrowsWithNoneInstalled) {
    ReporterSwap swap(nullptr);
    EXPECT_THROW(checked_half(3), AssertionFailure);
    // Zero calls show that the earlier reporter was really taken out, not just that the check
    // threw.
    EXPECT_EQ(g_heard.calls, 0);
}
