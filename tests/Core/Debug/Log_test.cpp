// Log front end, outputs, assertion and fatal reports.
#include "LogCapture.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/HeldLogOutput.h"
#include "Win32/DebugOut.h"
#include "Win32/Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

// Tests on this fixture start with one output, the capturing one, and read back what reached it
// through CaptureLogOutput::lines(). Closing the log afterwards drops the outputs, so that a test
// which adds some does not pass them on to the next.
class LogTest : public testing::Test {
protected:
    void SetUp() override { CaptureLogOutput::install(); }
    void TearDown() override { Log::close(); }
};

// Copies the whole stream buffer in one go. A file that cannot be opened gives an empty string,
// not an error.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the name the tests expect for the log file, the computer name in square brackets. There
// is no folder in it, so it is looked up in the current one.
std::string log_file_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof(name);
    // The size goes in as the room in the buffer, terminator included. On failure the name becomes
    // empty and the result is "[].log".
    if (!GetComputerNameA(name, &size))
        name[0] = 0;
    return std::string("[") + name + "].log";
}

TEST_F(LogTest, LevelsReachOutputsWithCategory) {
    Log::info("Core", "a %d\n", 1);
    Log::warning("Core", "b\n");
    // A null category has to be accepted; only the level of this line is checked below.
    Log::error(nullptr, "c\n");
    Log::raw("%s", "raw\n");
    auto &lines = CaptureLogOutput::lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, 'i');
    EXPECT_EQ(lines[0].category, "Core");
    EXPECT_EQ(lines[0].text, "a 1\n");
    EXPECT_EQ(lines[1].level, 'W');
    EXPECT_EQ(lines[2].level, 'E');
    EXPECT_EQ(lines[3].level, 'r');
    EXPECT_EQ(lines[3].text, "raw\n");
}

// The percent signs sit in the argument, not in the format. If the finished text were used as a
// format a second time, "%d" and "%s" would ask for arguments that do not exist.
TEST_F(LogTest, PrintPassesPercentUnchanged) {
    Log::print("%s", "100%d done %s\n");
    Log::printf("%s", "50%x\n");
    auto &lines = CaptureLogOutput::lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "100%d done %s\n");
    EXPECT_EQ(lines[1].text, "50%x\n");
}

// Text that is too long is cut, not refused. The sizes are one less than 4096 for info() and 1024
// for print(), which leaves room for the terminator: of 10000 characters, 4095 and 1023 arrive.
TEST_F(LogTest, LongTextIsCutAndTerminated) {
    std::string big(10000, 'x');
    Log::info("Core", "%s", big.c_str());
    Log::print("%s", big.c_str());
    auto &lines = CaptureLogOutput::lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.size(), 4095u);
    EXPECT_EQ(lines[1].text.size(), 1023u);
}

TEST_F(LogTest, AtMostEightOutputsAndUnknownTypesIgnored) {
    // An id that no type was registered under adds nothing, so the count stays at the one
    // capturing output.
    Log::add_output(hash_string("ConsoleLogOutputNotRegistered"));
    EXPECT_EQ(Log::output_count(), 1u);
    // The same type may be added repeatedly and counts again each time. With one output already
    // there, seven of these ten calls succeed and the last three are ignored.
    for (int i = 0; i < 10; ++i)
        Log::add_output(CaptureLogOutput::id());
    EXPECT_EQ(Log::output_count(), 8u);
}

TEST_F(LogTest, OutputsOfOneTypeAreDroppedAndTheOthersStay) {
    const u32 second = hash_string("SecondCaptureLogOutput");
    // A second id for the same create function gives two kinds of output that differ in nothing
    // but their id, so the removal has to go by id.
    Log::register_output_type(second, &CaptureLogOutput::create);
    Log::add_output(second);
    Log::add_output(second);
    ASSERT_EQ(Log::output_count(), 3u);
    // One call drops both outputs of this id, taking the count from 3 to 1. The repeat below finds
    // none and must leave the count alone.
    Log::remove_output(second);
    EXPECT_EQ(Log::output_count(), 1u);
    Log::remove_output(second);
    EXPECT_EQ(Log::output_count(), 1u);
    Log::info("Core", "kept\n");
    // Exactly one line shows that the output left over is the capturing one from SetUp and that it
    // still works.
    ASSERT_EQ(CaptureLogOutput::lines().size(), 1u);
    EXPECT_EQ(CaptureLogOutput::lines()[0].text, "kept\n");
}

// What is logged while the log holds its lines (before the settings say which
// outputs it has) is written once it has them, in its order and at its levels, a
// fatal line as an error; once holding has stopped, nothing more is held.
TEST_F(LogTest, HeldLinesAreWrittenLaterInTheirOrder) {
    DynArray<HeldLogOutput::Line> held;
    // Drops the capturing output, so that the holding one is alone at index 0 and no line is
    // captured before write() is called.
    Log::close();
    // The lines go into an array owned by the caller, which has to outlive the holding.
    HeldLogOutput::hold_into(&held);
    Log::register_output_type(held_log_output_id(), &HeldLogOutput::create);
    Log::add_output(held_log_output_id());
    Log::warning("Settings", "first\n");
    Log::raw("%s", "raw\n");
    Log::info("main", "second\n");
    Log::error("Settings", "third\n");
    // Called on the output itself, because Log::fatal() would end the process after reporting.
    Log::output(0)->fatal("Core", "fourth\n");
    Log::remove_output(held_log_output_id());
    HeldLogOutput::hold_into(nullptr);
    // With no array to hold into, a new output must let this line go. It is missing from the
    // expected list below.
    HeldLogOutput().info("main", "not held\n");

    CaptureLogOutput::install();
    HeldLogOutput::write(held);
    // Level, category and text of the lines in the order they were logged. Raw text has an empty
    // category, and the fatal line comes back with level E.
    const char *const expected[][3] = {{"W", "Settings", "first\n"}, {"r", "", "raw\n"}, {"i", "main", "second\n"},
                                       {"E", "Settings", "third\n"}, {"E", "Core", "fourth\n"}};
    const std::vector<CapturedLine> &lines = CaptureLogOutput::lines();
    ASSERT_EQ(lines.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(std::string(1, lines[i].level), expected[i][0]) << i;
        EXPECT_EQ(lines[i].category, expected[i][1]) << i;
        EXPECT_EQ(lines[i].text, expected[i][2]) << i;
    }
}

TEST_F(LogTest, OpenWritesSessionLineAndCloseTheClosingLine) {
    // Opening with the capturing output in place sends the session line there, so it is the first
    // line captured.
    ASSERT_TRUE(Log::open());
    auto &lines = CaptureLogOutput::lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "Log");
    EXPECT_TRUE(std::regex_match(lines[0].text, std::regex(R"(\[retail\] session open at \d\d:\d\d:\d\d'\d\d\d on \d{4}-\d\d-\d\d\n)")))
        << lines[0].text;
    // The captured lines are still readable after closing, which is how the closing line can be
    // checked. TearDown closes the log again, so a second close has to be harmless.
    Log::close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1].text, std::regex(R"(closed at \d\d:\d\d:\d\d'\d\d\d\n)"))) << lines[1].text;
    EXPECT_EQ(Log::output_count(), 0u);
}

TEST_F(LogTest, WarningTraceAddsCallStack) {
    Log::warning("Core", "plain\n");
    EXPECT_EQ(CaptureLogOutput::lines().size(), 1u);
    Log::set_trace_call_stack_on_warning(true);
    Log::warning("Core", "traced\n");
    // The switch belongs to the log, not to the test, so it is turned off before the checks: a
    // failing ASSERT leaves the function at once and would otherwise skip this.
    Log::set_trace_call_stack_on_warning(false);
    auto &lines = CaptureLogOutput::lines();
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "traced\n");
    EXPECT_EQ(lines[2].level, 'r');
}

TEST_F(LogTest, AssertReportsThenThrows) {
    // Has to exist before the assertion fails, since it takes the message box that would otherwise
    // be shown.
    MessageBoxRecorder boxes;
    int value = 3;
    EXPECT_THROW(ASSERT_AT("Array", 238, value < 2), AssertionFailure);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Assertion FAILED!");
    // Searching backwards from position 0 can match nowhere but at the start, so this checks how
    // the text begins. The part up to "in Array" is left open.
    EXPECT_EQ(boxes.boxes[0].text.rfind("Assertion Failed at ", 0), 0u);
    EXPECT_NE(boxes.boxes[0].text.find("in Array:238:\nvalue < 2\n\ncall stack:\n"), std::string::npos);
    EXPECT_TRUE(boxes.boxes[0].type & MB_ICONERROR);
    auto &lines = CaptureLogOutput::lines();
    ASSERT_FALSE(lines.empty());
    // The error line comes first in the log, ahead of whatever else the report writes.
    EXPECT_EQ(lines[0].level, 'E');
    EXPECT_EQ(lines[0].category, "assert failed");
    EXPECT_NE(lines[0].text.find("in Array:238 \"value < 2\"\n"), std::string::npos);
}

// Each test works in a fresh folder, where the log file goes.
struct FileOutputTest : testing::Test {
    // Declared before inside, because members are initialised in the order of their declaration
    // and inside needs dir.path.
    TempDir dir{"log"};
    CurrentDir inside{dir.path};
    void SetUp() override { ASSERT_TRUE(inside.ok()); }
    void TearDown() override { Log::close(); }
};

TEST_F(FileOutputTest, LinesAndFileName) {
    Log::close();
    Log::add_output(file_log_output_id());
    // Adding an output is not enough for it to write; it also has to be enabled.
    Log::enable_output(file_log_output_id(), true);
    Log::info("Core", "initialized\n");
    Log::warning("Net", "w\n");
    Log::error("Net", "e\n");
    Log::raw("raw text\n");
    // The file is read while the log is still open, so records must reach it as they are written.
    // The category is padded to 16 columns and raw text gets no prefix.
    EXPECT_EQ(read_file(log_file_name()),
              "[i] Core            > initialized\n[W] Net             > w\n[E] Net             > e\nraw text\n");
}

// A record never shares a line with the one before: a text without a line end is
// ended before the next record, while plain text may still go on with its line
// (a record followed by progress dots), and a record cut to the buffer ends its line.
TEST_F(FileOutputTest, EveryRecordEndsItsLine) {
    Log::close();
    Log::add_output(file_log_output_id());
    Log::enable_output(file_log_output_id(), true);
    std::string seen;
    // The sink appends to the local string through the user pointer, so it has to be taken away
    // again before that string goes out of scope.
    platform_set_debug_sink([](const char *text, void *user) { *static_cast<std::string *>(user) += text; }, &seen);
    Log::add_output(debug_log_output_id());
    Log::enable_output(debug_log_output_id(), true);
    // From here on the string holds just the records below, which is why the check on it can
    // demand position 0.
    seen.clear();
    Log::error("Audio", "Sound devices not found");
    Log::error("Audio", "couldn't start\n");
    // The text has no line end, so the two raw calls continue it and the file shows one line,
    // "creating shadow .. done".
    Log::info("Shadow", "creating shadow ");
    Log::raw("..");
    Log::raw(" done\n");
    Log::warning("Long", "%s", std::string(2000, 'x').c_str());
    Log::info("Last", "without an end");
    Log::close();
    platform_set_debug_sink(nullptr, nullptr);
    // The prefix takes 22 characters and the line end one, which makes 23; one more goes to the
    // terminator. Of the 2000 characters 1000 remain, and the record fills the 1024 exactly.
    const std::string cut = "[W] Long            > " + std::string(1024 - 23 - 1, 'x') + "\n";
    const std::string expected = "[E] Audio           > Sound devices not found\n"
                                 "[E] Audio           > couldn't start\n"
                                 "[i] Shadow          > creating shadow .. done\n" +
                                 cut + "[i] Last            > without an end\n[i] Log             > closed at ";
    // The expected text stops at "closed at " because the time differs from run to run, so just
    // that much of the file is compared.
    const std::string written = read_file(log_file_name());
    EXPECT_EQ(expected, written.substr(0, expected.size()));
    EXPECT_EQ(0u, seen.find("ERROR(Audio) > Sound devices not found\nERROR(Audio) > couldn't start\n")) << seen;

    // The last record ends its line when the file is closed.
    FileLogOutput out;
    // Used directly, without the log, so the closing line is not written and the file holds this
    // one record.
    out.enabled = 1;
    ASSERT_TRUE(out.open());
    out.info("A", "the last words");
    out.close();
    EXPECT_EQ("[i] A               > the last words\n", read_file(log_file_name()));
}

TEST_F(FileOutputTest, EachRunStartsAnEmptyFileAndOpensOnce) {
    {
        // The inner block closes this stream before the output opens the file, so the old text is
        // really there to be replaced.
        std::ofstream old(log_file_name());
        old << "previous run\n";
    }
    FileLogOutput out;
    out.enabled = 1;
    ASSERT_TRUE(out.open());
    // Opening an output that is already open has to succeed as well.
    ASSERT_TRUE(out.open());
    out.info("A", "x\n");
    EXPECT_EQ(read_file(log_file_name()), "[i] A               > x\n");
}

TEST_F(FileOutputTest, DisabledOutputsWriteNothing) {
    FileLogOutput file;
    // A disabled output can still be opened; it is the writing that the flag holds back.
    ASSERT_TRUE(file.open());
    file.info("A", "x\n");
    EXPECT_EQ(read_file(log_file_name()), "");

    std::string seen;
    platform_set_debug_sink([](const char *text, void *user) { *static_cast<std::string *>(user) += text; }, &seen);
    DebugLogOutput debug;
    debug.info("A", "x\n");
    EXPECT_EQ(seen, "");
    debug.enabled = 1;
    debug.warning("A", "y\n");
    EXPECT_EQ(seen, "Warning(A) > y\n");
    platform_set_debug_sink(nullptr, nullptr);
}

// Info and warning leave nothing on standard output. A fatal line without a category shows empty
// parentheses, and fatal() on the output returns instead of ending the process.
TEST(StdOutput, OnlyErrorsAndFatals) {
    StdLogOutput out;
    out.enabled = 1;
    testing::internal::CaptureStdout();
    out.info("A", "i\n");
    out.warning("A", "w\n");
    out.error("A", "e\n");
    out.fatal(nullptr, "f\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR(A) > e\nFATAL!!!() > f\n");
}

using LogDeathTest = LogTest;

// The box is shown after the call stack went to the log: it still says what broke.
TEST_F(LogDeathTest, FatalShowsItsTextInTheBoxAndExitsWith13) {
    // In this style the child runs the test program afresh up to the statement, instead of going
    // on from a fork of a process that may have threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            platform_set_message_box_hook(
                [](const char *text, const char *caption, UINT, void *) {
                    // Line ends become bars so that the whole box fits on one line of stderr. The
                    // pattern below escapes them, since a bare bar means alternatives; "broken
                    // 7\n" and the blank line after it give two in a row.
                    std::string shown = text;
                    std::replace(shown.begin(), shown.end(), '\n', '|');
                    fprintf(stderr, "box %s: %s\n", caption, shown.c_str());
                    return IDOK;
                },
                nullptr);
            Log::fatal("Core", "broken %d\n", 7);
        },
        testing::ExitedWithCode(13), "box FATAL ERROR: FATAL error occured :\\|broken 7\\|\\|Program will be terminated");
}

// The box names the file, the folder it was to be made in, and the system's reason.
TEST_F(LogDeathTest, LogFileThatCannotBeCreatedExitsWith13) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    char here[4096];
    // The relative case needs the full current folder, because the box names where the file would
    // have gone and not just the path it was given.
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    const struct {
        const char *name;
        std::string folder;
    } cases[] = {
        {"/nonexistent-folder/x/[a].log", "/nonexistent-folder/x"},
        {"nonexistent-folder/[a].log", std::string(here) + "/nonexistent-folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said =
            "failed to create log file: [a].log in \"" + c.folder + "\" (No such file or directory)";
        // The expected text is taken as a regular expression, so a backslash is put before each
        // special character: "[a].log" becomes "\[a\]\.log".
        EXPECT_EXIT(
            {
                FileLogOutput out;
                out.open_file(c.name);
            },
            testing::ExitedWithCode(13), std::regex_replace(said, std::regex("[\\[\\]().*+?^$|{}\\\\]"), "\\$&"));
    }
}

} // namespace
