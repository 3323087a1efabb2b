// Test entry: headless, quiet debugger channel, message boxes never block, and the
// process-wide state that tests change set back after each test and each suite.
#include <gtest/gtest.h>

#include "ProcessState.h"
#include "Win32/DebugOut.h"
#include "Win32/MsgBox.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// How death tests start their child: a test that wants a fresh process for its own
// asks for one, and the tests after it get the fork they were written for.
const process_state::Register death_test_style("death_test_style", [] {
    return [was = GTEST_FLAG_GET(death_test_style)] { GTEST_FLAG_SET(death_test_style, was); };
});

// The one place where what a test or a suite left behind is set back, after its
// fixture's own tear-down: a test's result then does not hang on the order of the
// tests run before it in the same process (a shuffled run, or the program run whole).
class KeepProcessState : public testing::EmptyTestEventListener {
    void OnTestSuiteStart(const testing::TestSuite &) override { suite.reset(new process_state::Snapshot); }
    void OnTestSuiteEnd(const testing::TestSuite &) override { restore(suite); }
    void OnTestStart(const testing::TestInfo &) override { test.reset(new process_state::Snapshot); }
    void OnTestEnd(const testing::TestInfo &) override { restore(test); }

    static void restore(std::unique_ptr<process_state::Snapshot> &snapshot) {
        if (snapshot)
            snapshot->restore();
        snapshot.reset();
    }

    std::unique_ptr<process_state::Snapshot> suite, test;
};

} // namespace

int main(int argc, char **argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    platform_set_debug_stderr(getenv("VANTAS_TEST_VERBOSE") != nullptr);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new KeepProcessState);
    return RUN_ALL_TESTS();
}
