// The unhandled-exception filter over the fault signals: the exception record and the
// context come from the signal's information and the interrupted thread's registers.
#include "DbgHelp/DbgHelpInternal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VANTAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTAS_ASAN 1
#endif
#endif
#ifdef VANTAS_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

// call_on_stack(function, argument, top): calls function(argument) with the stack
// pointer at top, then comes back to the caller's stack. The caller's frame is found
// through rbp, so unwinding from inside the call crosses back to the caller's stack.
extern "C" void call_on_stack(void (*function)(void *), void *argument, void *top);
asm(R"(
    .text
    .type call_on_stack, @function
call_on_stack:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdx, %rsp
    movq %rdi, %rax
    movq %rsi, %rdi
    call *%rax
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size call_on_stack, .-call_on_stack
)");

namespace {

const int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int SignalCount = int(sizeof(Signals) / sizeof(Signals[0]));

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
struct sigaction g_previous[SignalCount];
bool g_installed = false;
std::atomic<long> g_owner{0}; // thread that runs the filter now
std::atomic<bool> g_in_filter{false};

// The alternate stack holds the signal frame, whose size follows the processor's
// extended state, and the handler up to the switch to the report stack.
const size_t AltStackRoom = 64 * 1024;
// The filter walks the stack and reads debug information: it runs on a stack of its
// own, whatever stack the fault came on (a worker's own, a small alternate stack of
// another library, ours). Faults are reported one at a time, so one stack serves all.
// Only the pages a report touches are ever used.
const size_t ReportStackSize = size_t(8) << 20;
const size_t GuardSize = 4096;
char *g_report_stack = nullptr; // lowest usable byte; null when it could not be mapped
// A fault this close to the stack pointer means the stack has run out.
const uint64_t StackOverflowReach = 64 * 1024;

const int PageFaultTrap = 14;
const greg_t PageFaultWrite = 0x2, PageFaultFetch = 0x10;

[[noreturn]] void end_by(int sig) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// A stack with a guard page below it, so that running out of it faults.
char *map_stack(size_t size) {
    void *block = mmap(nullptr, size + GuardSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    mprotect(block, GuardSize, PROT_NONE);
    return static_cast<char *>(block) + GuardSize;
}

size_t alt_stack_size() {
    long frame = sysconf(_SC_MINSIGSTKSZ);
    return AltStackRoom + (frame > 0 ? size_t(frame) : size_t(MINSIGSTKSZ));
}

// The installing thread gets an alternate stack, so that even its stack overflow is
// reported; other threads' faults come on whatever stack they have.
void ensure_alt_stack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK))
        return;
    size_t size = alt_stack_size();
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= size)
        return; // this thread has a big enough one already
    char *base = map_stack(size);
    if (!base)
        return;
    stack_t stack;
    memset(&stack, 0, sizeof(stack));
    stack.ss_sp = base;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0)
        munmap(base - GuardSize, size + GuardSize);
}

void context_from(const ucontext_t &uc, CONTEXT *c) {
    const greg_t *g = uc.uc_mcontext.gregs;
    memset(c, 0, sizeof(*c));
    c->ContextFlags = CONTEXT_FULL;
    c->EFlags = DWORD(g[REG_EFL]);
    c->Rax = DWORD64(g[REG_RAX]);
    c->Rcx = DWORD64(g[REG_RCX]);
    c->Rdx = DWORD64(g[REG_RDX]);
    c->Rbx = DWORD64(g[REG_RBX]);
    c->Rsp = DWORD64(g[REG_RSP]);
    c->Rbp = DWORD64(g[REG_RBP]);
    c->Rsi = DWORD64(g[REG_RSI]);
    c->Rdi = DWORD64(g[REG_RDI]);
    c->R8 = DWORD64(g[REG_R8]);
    c->R9 = DWORD64(g[REG_R9]);
    c->R10 = DWORD64(g[REG_R10]);
    c->R11 = DWORD64(g[REG_R11]);
    c->R12 = DWORD64(g[REG_R12]);
    c->R13 = DWORD64(g[REG_R13]);
    c->R14 = DWORD64(g[REG_R14]);
    c->R15 = DWORD64(g[REG_R15]);
    c->Rip = DWORD64(g[REG_RIP]);
}

void context_to(const CONTEXT &c, ucontext_t *uc) {
    greg_t *g = uc->uc_mcontext.gregs;
    g[REG_EFL] = greg_t(c.EFlags);
    g[REG_RAX] = greg_t(c.Rax);
    g[REG_RCX] = greg_t(c.Rcx);
    g[REG_RDX] = greg_t(c.Rdx);
    g[REG_RBX] = greg_t(c.Rbx);
    g[REG_RSP] = greg_t(c.Rsp);
    g[REG_RBP] = greg_t(c.Rbp);
    g[REG_RSI] = greg_t(c.Rsi);
    g[REG_RDI] = greg_t(c.Rdi);
    g[REG_R8] = greg_t(c.R8);
    g[REG_R9] = greg_t(c.R9);
    g[REG_R10] = greg_t(c.R10);
    g[REG_R11] = greg_t(c.R11);
    g[REG_R12] = greg_t(c.R12);
    g[REG_R13] = greg_t(c.R13);
    g[REG_R14] = greg_t(c.R14);
    g[REG_R15] = greg_t(c.R15);
    g[REG_RIP] = greg_t(c.Rip);
}

void set_access(EXCEPTION_RECORD *record, ULONG_PTR access, const void *address) {
    record->NumberParameters = 2;
    record->ExceptionInformation[0] = access;
    record->ExceptionInformation[1] = ULONG_PTR(address);
}

void record_from(int sig, const siginfo_t &info, const ucontext_t &uc, EXCEPTION_RECORD *record) {
    memset(record, 0, sizeof(*record));
    const greg_t *g = uc.uc_mcontext.gregs;
    record->ExceptionAddress = reinterpret_cast<PVOID>(g[REG_RIP]);
    if (sig == SIGABRT) {
        record->ExceptionCode = STATUS_FATAL_APP_EXIT;
        record->ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        return;
    }
    if (info.si_code <= 0) {
        // Sent by kill() or raise(): no fault, so no faulting address either.
        record->ExceptionCode = EXCEPTION_SIGNAL_SENT + DWORD(sig);
        record->NumberParameters = 2;
        record->ExceptionInformation[0] = ULONG_PTR(info.si_pid);
        record->ExceptionInformation[1] = ULONG_PTR(info.si_uid);
        return;
    }
    switch (sig) {
    case SIGSEGV: {
        ULONG_PTR access = EXCEPTION_READ_FAULT;
        if (g[REG_TRAPNO] == PageFaultTrap) {
            if (g[REG_ERR] & PageFaultFetch)
                access = EXCEPTION_EXECUTE_FAULT;
            else if (g[REG_ERR] & PageFaultWrite)
                access = EXCEPTION_WRITE_FAULT;
        }
        uint64_t address = uint64_t(uintptr_t(info.si_addr));
        uint64_t rsp = uint64_t(g[REG_RSP]);
        bool near_stack = address + StackOverflowReach >= rsp && address <= rsp + StackOverflowReach;
        record->ExceptionCode = near_stack && address != 0 ? EXCEPTION_STACK_OVERFLOW
                                                           : EXCEPTION_ACCESS_VIOLATION;
        set_access(record, access, info.si_addr);
        break;
    }
    case SIGBUS:
        if (info.si_code == BUS_ADRALN) {
            record->ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
        } else {
            record->ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
            set_access(record, g[REG_ERR] & PageFaultWrite ? EXCEPTION_WRITE_FAULT
                                                           : EXCEPTION_READ_FAULT,
                       info.si_addr);
        }
        break;
    case SIGFPE:
        switch (info.si_code) {
        case FPE_INTDIV: record->ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: record->ExceptionCode = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: record->ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: record->ExceptionCode = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: record->ExceptionCode = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: record->ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT; break;
        default: record->ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION; break;
        }
        break;
    default: // SIGILL
        record->ExceptionCode = info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG
                                    ? EXCEPTION_PRIV_INSTRUCTION
                                    : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    }
}

struct FilterCall {
    LPTOP_LEVEL_EXCEPTION_FILTER filter;
    EXCEPTION_POINTERS *pointers;
    LONG result;
#ifdef VANTAS_ASAN
    const void *from_bottom;
    size_t from_size;
#endif
};

void run_filter(void *raw) {
    FilterCall &call = *static_cast<FilterCall *>(raw);
#ifdef VANTAS_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &call.from_bottom, &call.from_size);
#endif
    call.result = call.filter(call.pointers);
#ifdef VANTAS_ASAN
    __sanitizer_start_switch_fiber(nullptr, call.from_bottom, call.from_size);
#endif
}

LONG call_filter(LPTOP_LEVEL_EXCEPTION_FILTER filter, EXCEPTION_POINTERS *pointers) {
    FilterCall call;
    memset(&call, 0, sizeof(call));
    call.filter = filter;
    call.pointers = pointers;
    if (!g_report_stack) {
        run_filter(&call);
        return call.result;
    }
#ifdef VANTAS_ASAN
    void *fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, g_report_stack, ReportStackSize);
#endif
    call_on_stack(run_filter, &call, g_report_stack + ReportStackSize);
#ifdef VANTAS_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
    return call.result;
}

void on_signal(int sig, siginfo_t *info, void *raw) {
    int saved_errno = errno;
    long self = long(syscall(SYS_gettid));
    long expected = 0;
    while (!g_owner.compare_exchange_strong(expected, self)) {
        if (expected == self)
            end_by(sig); // a fault inside the filter
        // Another thread is reporting its own fault: wait for it.
        expected = 0;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (!filter || !info || !raw)
        end_by(sig);
    ucontext_t *uc = static_cast<ucontext_t *>(raw);
    EXCEPTION_RECORD record;
    CONTEXT context;
    record_from(sig, *info, *uc, &record);
    context_from(*uc, &context);
    EXCEPTION_POINTERS pointers = {&record, &context};
    g_in_filter.store(true);
    LONG result = call_filter(filter, &pointers);
    g_in_filter.store(false);
    if (result != EXCEPTION_CONTINUE_EXECUTION)
        end_by(sig);
    context_to(context, uc);
    g_owner.store(0);
    errno = saved_errno;
}

} // namespace

namespace dbghelp {
bool in_crash_filter() { return g_in_filter.load(); }

bool on_report_stack(uint64_t sp) {
    uint64_t low = uint64_t(uintptr_t(g_report_stack));
    return g_report_stack && sp >= low && sp <= low + ReportStackSize;
}
} // namespace dbghelp

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    if (filter) {
        ensure_alt_stack();
        if (!g_report_stack)
            g_report_stack = map_stack(ReportStackSize);
        if (!g_installed) {
            struct sigaction action;
            memset(&action, 0, sizeof(action));
            action.sa_sigaction = on_signal;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            for (int i = 0; i < SignalCount; ++i)
                sigaction(Signals[i], &action, &g_previous[i]);
            g_installed = true;
        }
    } else if (g_installed) {
        for (int i = 0; i < SignalCount; ++i)
            sigaction(Signals[i], &g_previous[i], nullptr);
        g_installed = false;
    }
    return previous;
}
