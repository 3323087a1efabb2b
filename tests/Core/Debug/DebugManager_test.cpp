// The crash reporter: call stacks in report boxes and in the log, parameters and locals
// (texts never shown), the crash report of a child process, and the life cycle.
#include "LogCapture.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/DebugManager.h"
#include "DbgHelp/dbghelp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <pthread.h>
#include <string>
#include <unistd.h>

// The stack tests look for functions by name. An inlined function has no frame of its own, and a
// cloned one can appear under a changed symbol name.
#define NOINLINE __attribute__((noinline, noclone))
// Keeps every parameter and local in memory, where the report can read it.
#define UNOPTIMIZED __attribute__((optimize("O0")))
// Locals stay in the function's own frame in sanitizer builds too.
#define PLAIN_FRAME __attribute__((no_sanitize_address))

namespace debug_manager_test {

// Written after a reporting call so that the call is not the last thing its function does. As a
// tail call it could become a jump, and the function's frame would be missing from the stack.
// Being volatile, the store cannot be dropped.
volatile int g_sink;
// Set on the same source line as the reporting call, because __LINE__ must equal the line that the
// stack gives for that frame. Splitting such a line in two breaks the tests.
int g_line; // the line of the last reporting call
// The dump may show the address of this text but never the text, so the tests search the whole log
// for it.
const char *const g_password = "secret";
const char *const g_note = "note";

std::string dashes(size_t n) { return std::string(n, '-'); }

// Upper case without prefix or leading zeros, the form in which the dump prints a pointer's value.
std::string hex(const void *pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%llX", (unsigned long long)uintptr_t(pointer));
    return text;
}

// The stack text after the box's "call stack:\n".
std::string box_stack(const MessageBoxRecorder &boxes) {
    if (boxes.boxes.empty())
        return "";
    const std::string &text = boxes.boxes.back().text;
    size_t at = text.find("call stack:\n");
    // The marker is 12 characters long with its line end, so the result begins at the first dash
    // line.
    return at == std::string::npos ? "" : text.substr(at + 12);
}

// "name() +DISP  at  FILE:LINE\n" with the source file of these tests.
std::string frame_pattern(const std::string &name, int line, size_t dash_count) {
    // The displacement changes with the build and the directory with the machine, so both are left
    // open. Name, file name and line must match exactly.
    return dashes(dash_count) + "\n" + name + R"(\(\) \+[0-9A-F]+  at  \S*DebugManager_test\.cpp:)" +
           std::to_string(line) + "\n";
}

bool starts_with_frame(const std::string &text, const std::string &name, int line, size_t dash_count) {
    return std::regex_search(text, std::regex("^" + frame_pattern(name, line, dash_count)));
}

// ----- reporting functions

struct Inner {
    short tag;
    float ratio;
};

// Brings together the kinds of member the dump formats differently: a signed number, a
// floating-point number, a nested struct, a pointer and an unsigned byte.
struct Sample {
    int count;
    double weight;
    Inner inner;
    const char *note;
    u8 flags;
};

// Printing the number would give the text away in another form, so the dump is expected to name
// both members without a value.
union Shared {
    char text[8];
    u64 number; // the same bytes as the text
};

// One byte with 64 members at each of five levels: 64^5 paths through its type.
#define FAN_MEMBERS(T) \
    T m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, \
    m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, \
    m41, m42, m43, m44, m45, m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60, \
    m61, m62, m63
// Members of a union share their storage, so even the outermost of these types is one byte in
// size. Yet a walk over all its members would visit 64^5, about 1.07 billion, leaves, which is why
// the dump needs a limit of its own.
union Fan0 { FAN_MEMBERS(u8); };
union Fan1 { FAN_MEMBERS(Fan0); };
union Fan2 { FAN_MEMBERS(Fan1); };
union Fan3 { FAN_MEMBERS(Fan2); };
union Fan4 { FAN_MEMBERS(Fan3); };
#undef FAN_MEMBERS

// Calls the reporting function directly with an invented place and expression. Unlike a failed
// ASSERT this returns to the caller, so the tests can use it without catching anything.
NOINLINE void report_assertion() {
    g_line = __LINE__; Log::assert_failed("Here", 7, "report_assertion", "x > 0");
    g_sink = 1;
}

// With x at 0 or below, the check throws and the store is not reached. The throwing helper then
// stands above this function in the stack.
NOINLINE void check_positive(int x) {
    g_line = __LINE__; ASSERT(x > 0);
    g_sink = x;
}

NOINLINE void report_error() {
    g_line = __LINE__; Log::error("Test", "broken\n");
    g_sink = 2;
}

NOINLINE void report_warning() {
    g_line = __LINE__; Log::warning("Test", "odd\n");
    g_sink = 3;
}

// get_call_stack() leaves itself out of the text, so this function is the first frame listed.
NOINLINE void take_stack(char *buffer, u32 size) {
    DebugManager::get_call_stack(buffer, size);
    g_sink = 4;
}

// Without optimisation each parameter and local has a place in memory at the moment of the dump.
// The store at the end reads nearly all of them after the call.
UNOPTIMIZED NOINLINE PLAIN_FRAME void frame_with_locals(const char *password, int times) {
    int minus_one = -1;
    Sample sample = {7, 2.5, {3, 0.5f}, g_note, 0x2A};
    const char *token = g_password;
    char buffer[8] = "secret";
    char letter = 's';
    Shared shared;
    // Seven bytes are the six letters and the NUL.
    memcpy(shared.text, "secret", 7);
    g_line = __LINE__; DebugManager::dump_call_stack();
    g_sink = minus_one + sample.count + buffer[0] + letter + shared.text[0] + times + (token == password);
}

UNOPTIMIZED NOINLINE PLAIN_FRAME void frame_with_fan() {
    Fan4 fan;
    // Each leaf is the same single byte, so any member the dump reaches prints as 5.
    memset(&fan, 5, sizeof(fan));
    g_line = __LINE__; DebugManager::dump_call_stack();
    g_sink = fan.m3.m2.m1.m0.m4;
}

// No store follows the call: Log::fatal() ends the process, and the death test expects exit code
// 13.
NOINLINE void die_fatally() {
    g_line = __LINE__; Log::fatal("Test", "broken %d\n", 7);
}

UNOPTIMIZED NOINLINE PLAIN_FRAME void crash_write() {
    // The volatile local keeps the compiler from reasoning about the address, and it gives the
    // report a local to list: 'address' with the value 10 in hexadecimal.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int *>(address) = 1;
    g_sink = 5;
}

UNOPTIMIZED NOINLINE PLAIN_FRAME void crash_read() {
    volatile uintptr_t address = 0x20;
    g_sink = *reinterpret_cast<volatile int *>(address);
}

NOINLINE void crash_execute() {
    // No code is mapped at this address, so the fault happens at the target of the call, not in
    // this function. The top frame therefore has no name, and the report gives its bare address
    // first and this function second.
    void (*volatile nowhere)() = reinterpret_cast<void (*)()>(uintptr_t(0x30));
    nowhere();
    g_sink = 6;
}

// abort() does not return, so nothing can follow it here. The report should show abort() first and
// this function after it.
NOINLINE void crash_abort() {
    abort();
}

// On a thread of its own no handler waits for the exception, as in the program.
void *throw_on_thread(void *) {
    // The value fails the check. The exception finds no handler on this thread, so the run-time
    // calls std::terminate(), which aborts; that is why the test expects SIGABRT and not a C++
    // exception.
    check_positive(-1);
    return nullptr;
}

// A worker with an alternate stack as small as a sanitizer run-time gives each thread
// (its size follows the processor's extended state).
NOINLINE void *write_on_worker(void *) {
    stack_t alternate;
    memset(&alternate, 0, sizeof(alternate));
    alternate.ss_size = 4 * size_t(sysconf(_SC_SIGSTKSZ));
    alternate.ss_sp = malloc(alternate.ss_size);
    // An alternate stack belongs to the thread that sets it, so this has to run on the worker
    // itself. Setting it in crash_on_worker() would change the wrong thread.
    sigaltstack(&alternate, nullptr);
    crash_write();
    return nullptr;
}

// The join keeps the calling thread waiting until the worker's fault ends the whole process. If no
// thread can be created the function just returns, and the death test fails because nothing died.
NOINLINE void crash_on_worker() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, write_on_worker, nullptr) == 0)
        pthread_join(thread, nullptr);
}

NOINLINE void crash_assertion() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, throw_on_thread, nullptr) == 0)
        pthread_join(thread, nullptr);
}

// ----- fixtures

// The report lines of a child process go to stderr, where the death test reads them.
class StderrLogOutput : public LogOutput {
public:
    static LogOutput *create() { return new StderrLogOutput; }
    // Closing first drops the capturing output that the fixture installed, whose lines stay in the
    // child's memory where the parent cannot read them. The type must be registered before it is
    // added, since the output is named only by its id from then on.
    static void install() {
        Log::close();
        u32 id = hash_string("StderrLogOutput");
        Log::register_output_type(id, &create);
        Log::add_output(id);
        Log::enable_output(id, true);
    }
    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *text) override { say(text); }
    void info(const char *c, const char *t) override { line("i", c, t); }
    void warning(const char *c, const char *t) override { line("W", c, t); }
    void error(const char *c, const char *t) override { line("E", c, t); }
    void fatal(const char *c, const char *t) override { line("F", c, t); }

private:
    // write() goes straight to descriptor 2, so no text waits in a stdio buffer that would be lost
    // when a signal ends the process.
    static void say(const char *text) {
        // The result is stored first because GCC still warns about an ignored result when the call
        // is merely cast to void.
        ssize_t unused = write(2, text, strlen(text));
        (void)unused;
    }
    static void line(const char *level, const char *category, const char *text) {
        char buffer[4200];
        // The category is padded to 16 characters: "Exception" has 9, so seven blanks stand before
        // the ">", just as the expected texts have it. A text too long for the buffer is cut by
        // snprintf().
        snprintf(buffer, sizeof(buffer), "[%s] %-16s> %s", level, category, text);
        say(buffer);
    }
};

// Gives the signals back and leaves no filter of an earlier test to chain to.
void forget_filters() {
    DebugManager &manager = DebugManager::Instance();
    manager.uninitialize();
    // uninitialize() leaves our filter installed, so it is taken off by hand. The initialize()
    // that follows then finds no earlier filter and forgets one remembered from a previous test.
    SetUnhandledExceptionFilter(nullptr);
    manager.initialize();
    manager.uninitialize();
    // That initialize() has installed our filter again, so it has to be removed once more to leave
    // the process with none.
    SetUnhandledExceptionFilter(nullptr);
}

class DebugManagerTest : public testing::Test {
protected:
    // The manager is started once for the whole suite, and the tests share it.
    static void SetUpTestSuite() {
        CaptureLogOutput::install();
        DebugManager::Instance().initialize();
    }
    static void TearDownTestSuite() {
        forget_filters();
        Log::close();
    }
    void SetUp() override {
        CaptureLogOutput::install();
        // A test that stops the manager must start it again before it ends, or the next one fails
        // here.
        ASSERT_TRUE(DebugManager::Instance().is_initialized());
    }
    // The two trace switches belong to the log as a whole. Resetting them here also covers a test
    // that leaves early through a failed ASSERT.
    void TearDown() override {
        Log::set_trace_call_stack_on_error(false);
        Log::set_trace_call_stack_on_warning(false);
        Log::close();
    }
};

// Reports made before initialize() (the log works from the first line of the program).
class DebugManagerBeforeInitTest : public testing::Test {
protected:
    void SetUp() override {
        // This starts and stops the manager, which logs lines. It comes before the capture is
        // installed so that a test can begin with an empty list of lines.
        forget_filters();
        CaptureLogOutput::install();
    }
    void TearDown() override {
        Log::set_trace_call_stack_on_error(false);
        Log::close();
        // Undoes an initialize() made by the test itself, and does nothing when there was none.
        // The log is already closed, so the message goes to no test's lines.
        DebugManager::Instance().uninitialize();
    }
};

// ----- the box text

NOINLINE void expect_assertion_box() {
    MessageBoxRecorder boxes;
    // The number is taken on the line of the call, because the second frame must name exactly this
    // line.
    const int line = __LINE__; report_assertion();
    std::string stack = box_stack(boxes);
    EXPECT_TRUE(starts_with_frame(stack, "debug_manager_test::report_assertion", g_line, 130)) << stack;
    // The test itself called the reporting function.
    std::string rest = stack.substr(stack.find('\n', 131) + 1);
    // The first dash line fills indexes 0 to 129 and its line end is at 130. Searching from 131
    // finds the end of the first function's line, so the rest begins with the second frame's
    // dashes.
    EXPECT_TRUE(std::regex_search(rest, std::regex("^-{130}\n\\S*expect_assertion_box\\(\\) \\+[0-9A-F]+  at  "
                                                   "\\S*DebugManager_test\\.cpp:" + std::to_string(line) + "\n")))
        << rest;
}

TEST_F(DebugManagerTest, AssertionBoxListsTheCallerOfTheReportFirst) {
    expect_assertion_box();
}

TEST_F(DebugManagerBeforeInitTest, AssertionBoxNamesFramesBeforeInitialize) {
    EXPECT_FALSE(DebugManager::Instance().is_initialized());
    expect_assertion_box();
}

TEST_F(DebugManagerTest, FailedCheckListsTheThrowerThenTheCheckingFunction) {
    MessageBoxRecorder boxes;
    EXPECT_THROW(check_positive(-1), AssertionFailure);
    std::string stack = box_stack(boxes);
    // The exception is thrown inside assert_throw() in another source file, so that frame comes
    // first and the function with the failed check is second. Its line is known from g_line.
    EXPECT_TRUE(std::regex_search(stack, std::regex("^-{130}\nassert_throw\\(\\) \\+[0-9A-F]+  at  \\S*Assert\\.cpp:\\d+\n" +
                                                    frame_pattern("debug_manager_test::check_positive", g_line, 130))))
        << stack;
}

TEST_F(DebugManagerTest, CallStackTextIsCutAtWholePiecesAndAlwaysTerminated) {
    const u32 Room = 8192;
    static char buffer[Room];
    enum Start { Empty, Prefix, Unterminated };
    struct Case {
        u32 size;
        Start start;
    } cases[] = {
        {Room, Empty}, {1, Empty},   {2, Empty},        {131, Empty},         {132, Empty},
        {133, Empty},  {300, Empty}, {2048, Empty},     {Room, Prefix},       {16, Unterminated},
    };
    // Filled by the first case, which has the whole buffer to itself. That case must stay first,
    // as the others are compared with its text.
    std::string full;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.start);
        // The fill shows two things: bytes beyond the given size must keep it, and with 'x' the
        // function receives a buffer that has no NUL anywhere.
        memset(buffer, c.start == Unterminated ? 'x' : 'Z', Room);
        if (c.start == Empty)
            buffer[0] = 0;
        if (c.start == Prefix)
            strcpy(buffer, "before:");
        // Every call comes from this one place, so every stack text is the same.
        take_stack(buffer, c.size);
        // The search stops at the given size, so a missing terminator gives a length equal to the
        // size and fails the next check instead of running on.
        size_t length = strnlen(buffer, c.size);
        ASSERT_LT(length, c.size);
        for (u32 i = c.size; i < Room; ++i)
            ASSERT_EQ(buffer[i], c.start == Unterminated ? 'x' : 'Z') << "written past the end at " << i;
        std::string text = buffer;
        if (full.empty()) {
            full = text;
            ASSERT_TRUE(std::regex_search(full, std::regex("^-{130}\ndebug_manager_test::take_stack\\(\\) \\+")));
            continue;
        }
        if (c.start == Prefix) {
            EXPECT_EQ(text, "before:" + full); // text already there stays, the stack follows
        } else if (c.start == Unterminated) {
            // Of 16 bytes the last becomes the NUL, which leaves 15 of the old characters.
            EXPECT_EQ(text, std::string(15, 'x')); // ended inside its size; no room for more
        } else {
            // A shorter buffer must hold the beginning of the full text, not a differently
            // formatted one.
            EXPECT_EQ(full.compare(0, length, text), 0);
            // Cut only where a piece ends: the dash line goes whole with its line end.
            if (c.size <= 131) {
                // The dash line takes 130 dashes and a line end. A buffer of 131 has room for
                // these but not for the NUL, so nothing at all is written.
                EXPECT_EQ(length, 0u);
            } else if (c.size <= 133) {
                // At 132 the dash line and the NUL fit exactly. At 133 the one spare byte cannot
                // take the next piece, so the text is the same.
                EXPECT_EQ(text, dashes(130) + "\n");
            }
        }
    }
    memset(buffer, 'x', Room);
    // A null buffer or a size of 0 must be accepted without writing; the first byte keeps its
    // fill.
    take_stack(nullptr, 16);
    take_stack(buffer, 0);
    EXPECT_EQ(buffer[0], 'x');
}

// ----- call stacks in the log

TEST_F(DebugManagerTest, DumpListsParametersAndLocalsButNeverTheirText) {
    frame_with_locals(g_password, 3);
    std::string log = CaptureLogOutput::all_text();
    const auto &lines = CaptureLogOutput::lines();
    ASSERT_GE(lines.size(), 2u);
    // Stack lines arrive at the raw level, without category. In the log the dash line is 70 long,
    // in a box 130.
    EXPECT_EQ(lines[0].level, 'r');
    EXPECT_EQ(lines[0].text, dashes(70) + "\n");
    EXPECT_TRUE(starts_with_frame(log, "debug_manager_test::frame_with_locals", g_line, 70)) << log.substr(0, 400);

    // The first dash line with its line end is 71 characters long, so searching from there finds
    // the next frame's dashes and cuts the text to one frame.
    std::string frame = log.substr(0, log.find(dashes(70) + "\n", 71));
    // Pointers show their address only, and the char items only a name and perhaps a type. Signed
    // whole numbers appear in decimal and in hexadecimal, so -1 is followed by FFFFFFFF, while the
    // byte 0x2A is printed as 2A alone. Members of a nested struct are indented four blanks
    // further.
    const std::string expected[] = {
        "\tParam 'password' = " + hex(g_password) + "\n",
        "\tParam 'times' int = 3 (3)\n",
        "\tLocal 'minus_one' int = -1 (FFFFFFFF)\n",
        "\tLocal 'sample' debug_manager_test::Sample\n"
        "         count = 7 (7)\n"
        "         weight = 2.500000\n"
        "         inner\n"
        "             tag = 3\n"
        "             ratio = 0.500000\n"
        "\n"
        "         note = " + hex(g_note) + "\n"
        "         flags = 2A\n"
        "\n",
        "\tLocal 'token' = " + hex(g_password) + "\n",
        "\tLocal 'buffer'\n",
        "\tLocal 'letter' char\n",
        "\tLocal 'shared' debug_manager_test::Shared\n"
        "         text\n"
        "         number\n"
        "\n",
    };
    // Each search starts where the last match ended, so the lines must also appear in this order.
    size_t at = 0;
    for (const std::string &line : expected) {
        size_t found = frame.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order:\n" << line << "\nin:\n" << frame;
        if (found != std::string::npos)
            at = found + line.size();
    }
    // Neither the text nor its bytes read as a number appear anywhere in the report.
    EXPECT_EQ(log.find("secret"), std::string::npos);
    // These are the letters of "secret" read as a little-endian number: 't' is 74 and comes first,
    // 's' is 73 and comes last. The member sharing its bytes with the text would print them.
    EXPECT_EQ(log.find("746572636573"), std::string::npos);
    // Later frames are listed too, with their own names.
    EXPECT_NE(log.find("_Test::TestBody() +"), std::string::npos);
}

// However wide and deep a type, its line ends, and the walk goes on to the next frames.
TEST_F(DebugManagerTest, DumpOfAWideAndDeepTypeEndsAndGoesOn) {
    frame_with_fan();
    std::string log = CaptureLogOutput::all_text();
    ASSERT_TRUE(starts_with_frame(log, "debug_manager_test::frame_with_fan", g_line, 70)) << log.substr(0, 400);
    // The dump follows the first member at each level. The four nested unions are indented by 8,
    // 12, 16 and 20 blanks, and the bytes of the innermost one by 24, each followed by one more
    // blank before the name.
    std::string expected = "\tLocal 'fan' debug_manager_test::Fan4\n";
    for (u32 nesting = 0; nesting < 4; ++nesting)
        expected += std::string(4 * (nesting + 2), ' ') + " m0\n";
    expected += std::string(24, ' ') + " m0 = 5\n" + std::string(24, ' ') + " m1 = 5\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log.substr(0, 1000);
    // A frame after the wide one is still listed, so the limit ends that local and not the whole
    // walk.
    EXPECT_NE(log.find("_Test::TestBody() +"), std::string::npos);
}

// Function names and lines are available without initialize(), but parameters and locals are not,
// so the frame is checked for the first and for the absence of the others.
TEST_F(DebugManagerBeforeInitTest, DumpNamesFramesButListsNoLocalsBeforeInitialize) {
    frame_with_locals(g_password, 3);
    std::string log = CaptureLogOutput::all_text();
    EXPECT_TRUE(starts_with_frame(log, "debug_manager_test::frame_with_locals", g_line, 70)) << log.substr(0, 400);
    EXPECT_EQ(log.find("\tLocal "), std::string::npos);
    EXPECT_EQ(log.find("\tParam "), std::string::npos);
}

TEST_F(DebugManagerTest, ErrorsWarningsAndAssertionsAddTheirStackWhenAsked) {
    struct Case {
        const char *what;
        void (*report)();
        const char *function;
        char level;
        const char *text;
    } cases[] = {
        {"error", report_error, "debug_manager_test::report_error", 'E', "broken\n"},
        {"warning", report_warning, "debug_manager_test::report_warning", 'W', "odd\n"},
        // The error line of the assertion carries the stack from where it was reported.
        {"assertion", report_assertion, "debug_manager_test::report_assertion", 'E', nullptr},
    };
    MessageBoxRecorder boxes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        c.report();
        // With both switches off a report is its message line alone, and this holds for the
        // assertion too.
        ASSERT_EQ(CaptureLogOutput::lines().size(), 1u) << "no stack unless asked";

        Log::set_trace_call_stack_on_error(true);
        Log::set_trace_call_stack_on_warning(true);
        // Drops the line of the first report, so that index 0 is again the message of the second.
        CaptureLogOutput::lines().clear();
        c.report();
        // Switched off before the checks, because the next case begins by expecting no stack.
        Log::set_trace_call_stack_on_error(false);
        Log::set_trace_call_stack_on_warning(false);
        const auto &lines = CaptureLogOutput::lines();
        ASSERT_GT(lines.size(), 3u);
        EXPECT_EQ(lines[0].level, c.level);
        if (c.text) {
            EXPECT_EQ(lines[0].text, c.text);
        }
        std::string stack;
        for (size_t i = 1; i < lines.size(); ++i)
            stack += lines[i].text;
        EXPECT_TRUE(starts_with_frame(stack, c.function, g_line, 70)) << stack.substr(0, 400);
    }
}

TEST_F(DebugManagerBeforeInitTest, TracedErrorBeforeInitializeNamesItsFrames) {
    // Not switched off in this test; TearDown() does that.
    Log::set_trace_call_stack_on_error(true);
    report_error();
    std::string stack;
    for (size_t i = 1; i < CaptureLogOutput::lines().size(); ++i)
        stack += CaptureLogOutput::lines()[i].text;
    EXPECT_TRUE(starts_with_frame(stack, "debug_manager_test::report_error", g_line, 70)) << stack.substr(0, 400);
}

// ----- the exception filter

// A fault as the platform reports it, with the context of this function.
UNOPTIMIZED NOINLINE i32 filter_here(DWORD code, DWORD parameters, ULONG_PTR access, ULONG_PTR address, bool with_context) {
    EXCEPTION_RECORD record;
    memset(&record, 0, sizeof(record));
    record.ExceptionCode = code;
    // This count says how many information words are valid. The words are filled in every case, so
    // the case with a count of 0 shows that the filter goes by the count and not by their content.
    record.NumberParameters = parameters;
    record.ExceptionInformation[0] = access;
    record.ExceptionInformation[1] = address;
    CONTEXT context;
    // Only the address of the context is stored here. Its content is captured further down, still
    // before the filter runs. A null pointer stands for a fault without a context.
    EXCEPTION_POINTERS pointers = {&record, with_context ? &context : nullptr};
    i32 result;
    // One line: the context's instruction is the return from the capture.
    g_line = __LINE__; RtlCaptureContext(&context); result = DebugManager::exception_filter(&pointers);
    g_sink = 7;
    return result;
}

TEST_F(DebugManagerTest, FilterReportsTheFaultThenTheFaultingStack) {
    struct Case {
        DWORD code, parameters;
        ULONG_PTR access, address;
        const char *line;
    } cases[] = {
        {EXCEPTION_ACCESS_VIOLATION, 2, EXCEPTION_WRITE_FAULT, 0x10, "attempt to write address 0000000000000010"},
        {EXCEPTION_ACCESS_VIOLATION, 2, EXCEPTION_READ_FAULT, 0x20, "attempt to read address 0000000000000020"},
        {EXCEPTION_ACCESS_VIOLATION, 2, EXCEPTION_EXECUTE_FAULT, 0x30, "attempt to execute address 0000000000000030"},
        {EXCEPTION_ACCESS_VIOLATION, 2, EXCEPTION_WRITE_FAULT, ULONG_PTR(0xFFFF800012345678ull),
         "attempt to write address FFFF800012345678"},
        // A record without its information words reads as a read of address 0.
        {EXCEPTION_ACCESS_VIOLATION, 0, EXCEPTION_WRITE_FAULT, 0x10, "attempt to read address 0000000000000000"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, 0, "unknown"},
        {EXCEPTION_STACK_OVERFLOW, 2, EXCEPTION_WRITE_FAULT, 0x7FF0, "unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        CaptureLogOutput::lines().clear();
        // With no earlier filter installed, ours reports the fault and then lets the platform
        // carry on looking for a handler.
        EXPECT_EQ(filter_here(c.code, c.parameters, c.access, c.address, true), EXCEPTION_CONTINUE_SEARCH);
        std::string log = CaptureLogOutput::all_text();
        std::string first = std::string("[E] Exception       > ") + c.line + "\n";
        ASSERT_EQ(log.compare(0, first.size(), first), 0) << log.substr(0, 200);
        // The faulting function is not skipped: the walk starts at the fault.
        EXPECT_TRUE(starts_with_frame(log.substr(first.size()), "debug_manager_test::filter_here", g_line, 70))
            << log.substr(0, 400);
        char code_line[64];
        // The filter finds the parameters of the faulting function through the captured context. A
        // DWORD is printed in hexadecimal only, so a division by zero shows as C0000094.
        snprintf(code_line, sizeof(code_line), "\tParam 'code' DWORD = %X\n", c.code);
        EXPECT_NE(log.find(code_line), std::string::npos) << log.substr(0, 400);
    }
    // Without a context only the fault is reported.
    CaptureLogOutput::lines().clear();
    filter_here(EXCEPTION_ACCESS_VIOLATION, 2, EXCEPTION_READ_FAULT, 0x20, false);
    // Comparing the whole log shows that no stack lines follow the fault.
    EXPECT_EQ(CaptureLogOutput::all_text(), "[E] Exception       > attempt to read address 0000000000000020\n");
    CaptureLogOutput::lines().clear();
    // Even a null pointer is accepted: the fault is reported as unknown and the search goes on.
    EXPECT_EQ(DebugManager::exception_filter(nullptr), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(CaptureLogOutput::all_text(), "[E] Exception       > unknown\n");
}

EXCEPTION_POINTERS *g_chained = nullptr;
int g_chained_calls = 0;

// The answer differs from the one our filter gives by itself, so the result shows whose answer was
// returned.
LONG earlier_filter(EXCEPTION_POINTERS *exception) {
    g_chained = exception;
    ++g_chained_calls;
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST_F(DebugManagerTest, FilterInstalledBeforeHasTheLastWord) {
    DebugManager &manager = DebugManager::Instance();
    manager.uninitialize();
    // Still ours after uninitialize(): the filter stays for the rest of the process.
    EXPECT_EQ(SetUnhandledExceptionFilter(earlier_filter), &DebugManager::exception_filter);
    manager.initialize();
    manager.initialize(); // a second call must not chain us to ourselves
    // Our filter reports first and then returns what the earlier one says. One call for one fault
    // shows that the second initialize() added no further link to the chain.
    EXPECT_EQ(filter_here(EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, 0, false), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(g_chained_calls, 1);
    EXPECT_NE(g_chained, nullptr);
    // Re-initialising after uninitialize() keeps the earlier filter, not ourselves.
    manager.uninitialize();
    // At this point the installed filter is our own, left there by uninitialize(). Remembering it
    // as the earlier one would make the filter call itself without end.
    manager.initialize();
    EXPECT_EQ(filter_here(EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, 0, false), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(g_chained_calls, 2);
    // Drops the earlier filter, so the same fault now gives our own answer and the call count
    // stays at 2. The initialize() after it also leaves the manager running for the next test.
    forget_filters();
    manager.initialize();
    EXPECT_EQ(filter_here(EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, 0, false), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(g_chained_calls, 2);
}

// ----- crashes in a child process

using DebugManagerDeathTest = DebugManagerBeforeInitTest;

// Each crash runs in a child process, and the parent matches the child's stderr against the
// expected report. The fixture leaves the manager stopped, so the child's own initialize() is the
// one that installs the filter.
TEST_F(DebugManagerDeathTest, CrashWritesTheFaultAndItsFramesThenEndsBySignal) {
    struct Case {
        const char *what;
        void (*crash)();
        int signal;
        std::string report;
    } cases[] = {
        {"write", crash_write, SIGSEGV,
         "\\[E\\] Exception       > attempt to write address 0000000000000010\n-{70}\n"
         "debug_manager_test::crash_write\\(\\) \\+[0-9A-F]+  at  [^\n]*DebugManager_test\\.cpp:[0-9]+\n"
         "\tLocal 'address' uintptr_t = 10\n-{70}\n[^\n]*_Test::TestBody\\(\\) \\+[0-9A-F]+  at  "},
        {"read", crash_read, SIGSEGV,
         "\\[E\\] Exception       > attempt to read address 0000000000000020\n-{70}\n"
         "debug_manager_test::crash_read\\(\\) \\+[0-9A-F]+  at  [^\n]*DebugManager_test\\.cpp:[0-9]+\n"
         "\tLocal 'address' uintptr_t = 20\n"},
        // A call into nothing: the address alone, then the caller.
        {"execute", crash_execute, SIGSEGV,
         "\\[E\\] Exception       > attempt to execute address 0000000000000030\n0000000000000030\n-{70}\n"
         "debug_manager_test::crash_execute\\(\\) \\+[0-9A-F]+  at  [^\n]*DebugManager_test\\.cpp:[0-9]+\n"},
        {"write on a worker", crash_on_worker, SIGSEGV,
         "\\[E\\] Exception       > attempt to write address 0000000000000010\n-{70}\n"
         "debug_manager_test::crash_write\\(\\) \\+[0-9A-F]+  at  [^\n]*DebugManager_test\\.cpp:[0-9]+\n"
         "\tLocal 'address' uintptr_t = 10\n-{70}\ndebug_manager_test::write_on_worker\\(\\) \\+"},
        // The C library's frames list what their debug information (when installed)
        // lets them, and the walk goes on past them.
        {"abort", crash_abort, SIGABRT,
         "\\[E\\] Exception       > unknown\n(.|\n)*-{70}\nabort\\(\\) \\+[0-9A-F]+  at[^\n]*\n"
         "((\t|    )[^\n]*\n|\n)*-{70}\ndebug_manager_test::crash_abort\\(\\) \\+"},
        // A failed check that nobody catches ends the program through the platform.
        {"uncaught assertion", crash_assertion, SIGABRT,
         "\\[E\\] Exception       > unknown\n(.|\n)*-{70}\nassert_throw\\(\\) \\+(.|\n)*-{70}\n"
         "debug_manager_test::check_positive\\(\\) \\+"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The output and the filter have to be in place before the crash. The child must be killed
        // by the signal itself: a reporter that swallowed the fault or exited normally would fail,
        // even with the right text.
        EXPECT_EXIT(
            {
                StderrLogOutput::install();
                DebugManager::Instance().initialize();
                c.crash();
            },
            testing::KilledBySignal(c.signal), c.report);
    }
}

TEST_F(DebugManagerDeathTest, FatalErrorLogsAndBoxesItsStackThenExitsWith13) {
    // The stack is expected twice, first in the log behind 70 dashes and later in the box text
    // behind 130. Both begin with the function that reported the error. The process then exits by
    // itself with 13, not through a signal.
    EXPECT_EXIT(
        {
            StderrLogOutput::install();
            DebugManager::Instance().initialize();
            die_fatally();
        },
        testing::ExitedWithCode(13),
        "\\[F\\] Test            > broken 7\n-{70}\ndebug_manager_test::die_fatally\\(\\) \\+[0-9A-F]+  at  "
        "[^\n]*DebugManager_test\\.cpp:[0-9]+\n(.|\n)*call stack:\n-{130}\ndebug_manager_test::die_fatally\\(\\) \\+");
}

// ----- life cycle

TEST_F(DebugManagerBeforeInitTest, LifeCycleLinesAndTheFilter) {
    DebugManager &manager = DebugManager::Instance();
    manager.uninitialize(); // not initialised: nothing to say
    EXPECT_TRUE(CaptureLogOutput::lines().empty());

    EXPECT_TRUE(manager.initialize());
    EXPECT_TRUE(manager.is_initialized());
    ASSERT_EQ(CaptureLogOutput::lines().size(), 1u);
    const CapturedLine &line = CaptureLogOutput::lines()[0];
    EXPECT_EQ(line.level, 'i');
    EXPECT_EQ(line.category, "DebugManager");
    // The version numbers are left open, since they depend on the library in use; only their form
    // is checked.
    EXPECT_TRUE(std::regex_match(line.text, std::regex(R"(initialized, using DbgHelp\.DLL \d+\.\d+, API version \d+\.\d+\.\d+\n)")))
        << line.text;
    // A second call still returns true but only adds a warning, and the manager stays initialised.
    EXPECT_TRUE(manager.initialize());
    ASSERT_EQ(CaptureLogOutput::lines().size(), 2u);
    EXPECT_EQ(CaptureLogOutput::lines()[1].level, 'W');
    EXPECT_EQ(CaptureLogOutput::lines()[1].text, "already initialized, ignoring second initialize()\n");

    manager.uninitialize();
    EXPECT_FALSE(manager.is_initialized());
    ASSERT_EQ(CaptureLogOutput::lines().size(), 3u);
    EXPECT_EQ(CaptureLogOutput::lines()[2].text, "uninitialized\n");
    manager.uninitialize();
    EXPECT_EQ(CaptureLogOutput::lines().size(), 3u);
    // The filter stays installed after uninitialize().
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &DebugManager::exception_filter);
}

TEST_F(DebugManagerBeforeInitTest, SymbolHandlerThatCannotStartStillInstallsTheFilter) {
    // Someone else holds the one symbol session of the process.
    ASSERT_TRUE(SymInitialize(GetCurrentProcess(), nullptr, FALSE));
    DebugManager &manager = DebugManager::Instance();
    // The result is true although the symbol session could not be started, because the filter is
    // installed all the same. Only is_initialized() and the warning tell the difference.
    EXPECT_TRUE(manager.initialize());
    EXPECT_FALSE(manager.is_initialized());
    ASSERT_EQ(CaptureLogOutput::lines().size(), 1u);
    EXPECT_EQ(CaptureLogOutput::lines()[0].level, 'W');
    EXPECT_EQ(CaptureLogOutput::lines()[0].text, "failed to initialize\n");
    // Reports use the session that is there.
    MessageBoxRecorder boxes;
    report_assertion();
    EXPECT_TRUE(starts_with_frame(box_stack(boxes), "debug_manager_test::report_assertion", g_line, 130));
    // Asks for the previous filter by setting none, which checks that ours was installed and
    // removes it in the same step.
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &DebugManager::exception_filter);
    // The test opened this session, so it has to close it. Left open, it would make the next
    // initialize() in the process fail in the same way.
    EXPECT_TRUE(SymCleanup(GetCurrentProcess()));
}

} // namespace debug_manager_test
