// The unhandled-exception filter: faults in child processes reach it with the right
// record and context, and the process then ends by the signal (or goes on).
#include "DbgHelpFixture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <pthread.h>
#include <unistd.h>

namespace dbghelp_test {

// Each fault is provoked in a child process that EXPECT_EXIT starts, where a filter is installed
// first and reports on stderr what it received. The parent then matches that text against a
// regular expression and checks the signal or exit code. The crash functions are kept out of line,
// so that their names show up as frames in the reported walks. The filters differ by test: one
// reports, one faults itself, one repairs a page, one edits registers, one walks its own stack.
// The last test runs without a child and checks how handlers are installed and removed.
volatile int g_crash_sink;
// Volatile, so the compiler cannot prove that the recursion in crash_overflow has no end. Depth
// counts up from 0, so it does not meet -1 before the stack runs out.
volatile int g_never = -1;

TEST_NOINLINE void crash_write() {
    // Volatile hides the constant from the optimizer, which could otherwise treat the access as
    // undefined and drop it. The address comes back in the report as "info=1,10".
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int *>(address) = 1;
    g_crash_sink = 1;
}

TEST_NOINLINE void crash_read() {
    volatile uintptr_t address = 0x20;
    g_crash_sink = *reinterpret_cast<volatile int *>(address);
}

TEST_NOINLINE void crash_execute() {
    // The pointer itself is volatile, so the call has to load it and really jump to 0x30. The
    // instruction pointer then lies in no function, which is why the report's top frame is "?".
    void (*volatile nowhere)() = reinterpret_cast<void (*)()>(uintptr_t(0x30));
    nowhere();
    // Work after the call keeps it from becoming a tail jump, which would remove this function's
    // frame from the walk.
    g_crash_sink = 2;
}

TEST_NOINLINE void crash_divide() {
    // In assembly, so that no sanitizer catches the division first.
    volatile int zero = 0;
    int divisor = zero, quotient = 0;
    // cltd widens the 7 in eax into edx:eax, and idivl by zero then raises SIGFPE. The
    // early-clobber mark on eax keeps the divisor out of that register, since eax is written
    // before the divisor is used.
    asm volatile("movl $7, %%eax\n\t"
                 "cltd\n\t"
                 "idivl %1"
                 : "=&a"(quotient)
                 : "r"(divisor)
                 : "rdx");
    g_crash_sink = quotient;
}

TEST_NOINLINE void crash_illegal() {
    // On x86 this becomes an undefined instruction, which the processor reports as SIGILL.
    __builtin_trap();
}

TEST_NOINLINE void crash_abort() {
    abort();
}

TEST_NOINLINE void crash_bus() {
    // Pages of a mapping past the end of its (empty) file cannot be read.
    FILE *file = tmpfile();
    volatile char *mapped = static_cast<volatile char *>(
        mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0));
    // Mapping the empty file succeeds; only touching the page fails, and with SIGBUS instead of
    // SIGSEGV. The report has 0 as its first parameter, for a read.
    g_crash_sink = mapped[0];
}

TEST_NOINLINE void crash_sent() {
    // The signal is sent, not caused by a memory access, so the report must carry another code
    // than the C0000005 of a real access violation.
    raise(SIGSEGV);
    g_crash_sink = 3;
}

// Every level holds at least the 512 bytes of pad, so a stack of 8 MiB is used up within 16384
// calls. Reading pad[0] after the recursive call stops the compiler from turning the recursion
// into a loop that needs no stack.
TEST_NOINLINE int crash_overflow(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth == g_never)
        return 0;
    return crash_overflow(depth + 1) + pad[0];
}

// Gives the recursion the argument-free signature that the table of faults calls through.
TEST_NOINLINE void crash_overflow_start() {
    g_crash_sink = crash_overflow(0);
}

namespace {

// What report_filter answers. A test changes it inside the child before crashing.
LONG g_filter_result = EXCEPTION_CONTINUE_SEARCH;

// Writes straight to the descriptor, because buffered output could be lost when a signal ends the
// process, and because write may be called from a signal handler.
void say(const char *text) {
    ssize_t unused = write(2, text, strlen(text));
    (void)unused;
}

// Writes the record and the faulting stack, one line each, to stderr.
LONG report_filter(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    const CONTEXT *context = exception->ContextRecord;
    char line[256];
    int n = snprintf(line, sizeof(line), "code=%08X info=", record->ExceptionCode);
    // Each parameter adds at most 17 characters, a comma and 16 hex digits. Starting below 200, n
    // ends at 216 or less, so the remaining size passed to snprintf cannot wrap and the newline
    // still fits.
    for (DWORD i = 0; i < record->NumberParameters && n < 200; ++i)
        n += snprintf(line + n, sizeof(line) - n, "%s%lX", i ? "," : "",
                      static_cast<unsigned long>(record->ExceptionInformation[i]));
    snprintf(line + n, sizeof(line) - n, "\n");
    say(line);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        snprintf(line, sizeof(line), "attempt to %s address %08lX\n",
                 record->ExceptionInformation[0] ? "write" : "read",
                 static_cast<unsigned long>(record->ExceptionInformation[1]));
        say(line);
    }
    // A mismatch adds a line to the report, which breaks the patterns that want the first frame
    // directly after the information lines.
    if (DWORD64(uintptr_t(record->ExceptionAddress)) != context->Rip ||
        context->ContextFlags != CONTEXT_FULL)
        say("context does not match the record\n");
    // The walk starts from the fault's context, not from here, so the first line names the
    // faulting function. The limit of 32 keeps the stack overflow case from listing thousands of
    // equal frames.
    for (const WalkedFrame &frame : walk_stack(*context, ByTables, 32)) {
        snprintf(line, sizeof(line), "frame %s\n", frame.name.empty() ? "?" : frame.name.c_str());
        say(line);
    }
    return g_filter_result;
}

class ExceptionFilterTest : public SymbolSessionTest {
protected:
    void TearDown() override {
        SetUnhandledExceptionFilter(nullptr);
        g_filter_result = EXCEPTION_CONTINUE_SEARCH;
    }
};

// The frame line must follow the information lines at once, so a handler frame above crash_write
// would fail the match. The rest of the pattern shows that the walk goes on through the test body
// to main.
TEST_F(ExceptionFilterTest, WriteToAddress10ReachesTheFilterAndEndsBySigsegv) {
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(report_filter);
            crash_write();
        },
        testing::KilledBySignal(SIGSEGV),
        "code=C0000005 info=1,10\nattempt to write address 00000010\nframe dbghelp_test::crash_write\n"
        "frame .*TestBody(.|\n)*frame main\n");
}

// Every case needs its own child, since each one ends the process. The overflow case also depends
// on the handler running on an alternate stack, as the exhausted one has no room for it; two equal
// frames in a row show that the walk follows the recursion.
TEST_F(ExceptionFilterTest, EachKindOfFault) {
    struct Case {
        const char *what;
        void (*crash)();
        int signal;
        const char *report;
    } cases[] = {
        {"read", crash_read, SIGSEGV,
         "code=C0000005 info=0,20\nattempt to read address 00000020\nframe dbghelp_test::crash_read\n"},
        // A call into nothing: the walk still finds the caller.
        {"execute", crash_execute, SIGSEGV,
         "code=C0000005 info=8,30\n.*\nframe \\?\nframe dbghelp_test::crash_execute\n"},
        {"divide", crash_divide, SIGFPE, "code=C0000094 info=\nframe dbghelp_test::crash_divide\n"},
        {"illegal", crash_illegal, SIGILL, "code=C000001D info=\nframe dbghelp_test::crash_illegal\n"},
        {"abort", crash_abort, SIGABRT, "code=40000015 info=\n.*frame abort\nframe dbghelp_test::crash_abort\n"},
        {"bus", crash_bus, SIGBUS, "code=C0000006 info=0,[0-9A-F]+\nframe dbghelp_test::crash_bus\n"},
        {"sent", crash_sent, SIGSEGV, "code=E000000B info=[0-9A-F]+,[0-9A-F]+\n.*frame dbghelp_test::crash_sent\n"},
        {"stack overflow", crash_overflow_start, SIGSEGV,
         "code=C00000FD info=1,[0-9A-F]+\nframe dbghelp_test::crash_overflow\nframe dbghelp_test::crash_overflow\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                SetUnhandledExceptionFilter(report_filter);
                c.crash();
            },
            testing::KilledBySignal(c.signal), c.report);
    }
}

// Even when the filter claims the exception, the process has to end by the signal and not with an
// ordinary exit code.
TEST_F(ExceptionFilterTest, ExecuteHandlerAlsoEndsBySignal) {
    EXPECT_EXIT(
        {
            g_filter_result = EXCEPTION_EXECUTE_HANDLER;
            SetUnhandledExceptionFilter(report_filter);
            crash_write();
        },
        testing::KilledBySignal(SIGSEGV), "attempt to write address 00000010");
}

// A worker's fault comes on whatever stack the worker has: its own (no alternate
// stack), a small alternate stack as a sanitizer run-time gives every thread (its size
// follows the processor's extended state), or a small stack of its own.
enum Where { MainThread, WorkerOwnStack, WorkerSmallAlternateStack, WorkerSmallOwnStack };

TEST_NOINLINE void *crash_on_worker(void *raw) {
    stack_t alternate;
    memset(&alternate, 0, sizeof(alternate));
    // Disabled is the default here: it switches off an alternate stack the thread may already have
    // been given, so the handler must cope with the worker's own stack.
    alternate.ss_flags = SS_DISABLE;
    if (*static_cast<Where *>(raw) == WorkerSmallAlternateStack) {
        alternate.ss_flags = 0;
        alternate.ss_size = 4 * size_t(sysconf(_SC_SIGSTKSZ));
        alternate.ss_sp = malloc(alternate.ss_size);
    }
    if (sigaltstack(&alternate, nullptr) != 0)
        say("no alternate stack set\n");
    crash_write();
    // Returning a value after the call keeps this function's frame on the stack, where the
    // expected report looks for it.
    return nullptr;
}

void crash_write_on(Where where) {
    if (where == MainThread) {
        crash_write();
        return;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (where == WorkerSmallOwnStack)
        pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t worker;
    // The worker gets the address of this function's parameter, which stays valid because the join
    // holds this frame until the worker ends.
    if (pthread_create(&worker, &attributes, crash_on_worker, &where) == 0)
        pthread_join(worker, nullptr);
    // Reached only if the worker could not be started or the fault did not end the process. The
    // child then does not die by SIGSEGV and the test fails.
    say("no fault\n");
}

// Shared by two tests. The second picks rows by position, 0 to 2, so a row added or removed here
// has to be matched there.
const struct Worker {
    const char *what;
    Where where;
} Workers[] = {
    {"own stack", WorkerOwnStack},
    {"small alternate stack", WorkerSmallAlternateStack},
    {"small own stack", WorkerSmallOwnStack},
};

TEST_F(ExceptionFilterTest, FaultOnAnotherThreadIsReportedWithItsFrames) {
    for (const Worker &w : Workers) {
        SCOPED_TRACE(w.what);
        EXPECT_EXIT(
            {
                SetUnhandledExceptionFilter(report_filter);
                crash_write_on(w.where);
            },
            testing::KilledBySignal(SIGSEGV),
            "code=C0000005 info=1,10\nattempt to write address 00000010\nframe dbghelp_test::crash_write\n"
            "frame dbghelp_test::.*crash_on_worker\n");
    }
}

LONG faulting_filter(EXCEPTION_POINTERS *) {
    say("filter entered\n");
    // This second fault strikes while the first is still being handled. The closing $ in the
    // expected pattern rejects any output after "filter entered".
    crash_read();
    say("filter survived\n");
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The first fault is a SIGFPE and the one inside the filter a SIGSEGV, so the expected signal
// shows that the nested fault ended the process.
TEST_F(ExceptionFilterTest, FaultInsideTheFilterEndsTheProcess) {
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(faulting_filter);
            crash_divide();
        },
        testing::KilledBySignal(SIGSEGV), "filter entered\n$");
}

// The filter makes the faulting page writable and lets the write happen again.
char *g_sealed_page = nullptr;

// Only a write to byte 100 of the sealed page is repaired. Any other exception is passed on and
// ends the child by its signal, so an unexpected fault cannot be retried forever.
LONG unseal_filter(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    uintptr_t address = record->ExceptionInformation[1];
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        address != uintptr_t(g_sealed_page) + 100 || record->ExceptionInformation[0] != EXCEPTION_WRITE_FAULT)
        return EXCEPTION_CONTINUE_SEARCH;
    mprotect(g_sealed_page, 4096, PROT_READ | PROT_WRITE);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Exit code 0 needs both the return to the faulting store and the stored value. The store is
// volatile, so the compiler must perform it and cannot settle the comparison beforehand.
TEST_F(ExceptionFilterTest, ContinueExecutionRetriesTheInstruction) {
    EXPECT_EXIT(
        {
            g_sealed_page = static_cast<char *>(
                mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            SetUnhandledExceptionFilter(unseal_filter);
            static_cast<volatile char *>(g_sealed_page)[100] = 'v';
            _exit(g_sealed_page[100] == 'v' ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The filter resumes past a faulting load, with a result of its choosing in rdx.
LONG skip_filter(EXCEPTION_POINTERS *exception) {
    CONTEXT *context = exception->ContextRecord;
    context->Rip = context->Rcx; // the resume label's address, put there for us
    context->Rdx = 42;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The load through the zero in rax faults while rcx holds the address of label 1, just after it.
// Resuming at the load would fault again, and losing the change to rdx would leave out different
// from 42, so exit code 0 proves that both edits took effect.
TEST_F(ExceptionFilterTest, ContinueExecutionTakesTheChangedRegisters) {
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(skip_filter);
            uint64_t out = 0;
            asm volatile("xor %%eax, %%eax\n\t"
                         "lea 1f(%%rip), %%rcx\n\t"
                         "mov (%%rax), %%rdx\n\t"
                         "1:\n\t"
                         "mov %%rdx, %0"
                         : "=r"(out)
                         :
                         : "rax", "rcx", "rdx", "memory");
            _exit(out == 42 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Walks from inside the filter itself, through the signal frame, to the fault.
TEST_NOINLINE LONG inner_walk_filter(EXCEPTION_POINTERS *) {
    CONTEXT here;
    // Captured in the filter's own frame, so unlike report_filter this walk begins above the
    // signal frame and has to cross it to reach the fault.
    RtlCaptureContext(&here);
    for (const WalkedFrame &frame : walk_stack(here, ByTables, 12)) {
        char line[256];
        snprintf(line, sizeof(line), "inner %s\n", frame.name.empty() ? "?" : frame.name.c_str());
        say(line);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// After the filter, other frames may appear in between, but __restore_rt, the signal return code,
// must be followed directly by crash_write. An unwinder that took the interrupted address for a
// normal return address could miss that function.
TEST_F(ExceptionFilterTest, WalkFromInsideTheFilterCrossesTheSignalFrame) {
    struct Case {
        const char *what;
        Where where;
        const char *caller;
    } cases[] = {
        {"main thread", MainThread, ".*TestBody"},
        {Workers[0].what, Workers[0].where, "dbghelp_test::.*crash_on_worker\n"},
        {Workers[1].what, Workers[1].where, "dbghelp_test::.*crash_on_worker\n"},
        {Workers[2].what, Workers[2].where, "dbghelp_test::.*crash_on_worker\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                SetUnhandledExceptionFilter(inner_walk_filter);
                crash_write_on(c.where);
            },
            testing::KilledBySignal(SIGSEGV),
            std::string("inner dbghelp_test::.*inner_walk_filter\n(inner [^\n]*\n)*inner __restore_rt\n"
                        "inner dbghelp_test::crash_write\ninner ") + c.caller);
    }
}

LONG other_filter(EXCEPTION_POINTERS *) { return EXCEPTION_CONTINUE_SEARCH; }

TEST(ExceptionFilterInstall, HandlersComeAndGo) {
    struct sigaction before[2], during, after;
    // The earlier handlers are saved because a test runner or sanitizer may have set its own;
    // removal must bring back those, not the system default.
    sigaction(SIGSEGV, nullptr, &before[0]);
    sigaction(SIGFPE, nullptr, &before[1]);

    EXPECT_EQ(SetUnhandledExceptionFilter(report_filter), nullptr);
    sigaction(SIGSEGV, nullptr, &during);
    // SA_SIGINFO delivers the record and context to the handler, and SA_ONSTACK lets it run after
    // a stack overflow.
    EXPECT_EQ(during.sa_flags & (SA_SIGINFO | SA_ONSTACK), SA_SIGINFO | SA_ONSTACK);
    stack_t alternate;
    ASSERT_EQ(sigaltstack(nullptr, &alternate), 0);
    // Installing must also have given the calling thread an alternate stack, without which
    // SA_ONSTACK has no effect.
    EXPECT_FALSE(alternate.ss_flags & SS_DISABLE);
    EXPECT_GE(alternate.ss_size, size_t(64 * 1024));

    // Swapping filters keeps the handlers; the previous filter comes back each time.
    EXPECT_EQ(SetUnhandledExceptionFilter(other_filter), &report_filter);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &other_filter);
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before[0].sa_handler);
    sigaction(SIGFPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before[1].sa_handler);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);
}

} // namespace

} // namespace dbghelp_test
