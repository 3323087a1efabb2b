// Stack walking: the caller's registers, one-frame unwinding by call-frame tables or
// frame pointers, and the StackWalk stepper.
#include "DbgHelp/DbgHelpInternal.h"
#include "Win32/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstddef>

static_assert(offsetof(CONTEXT, ContextFlags) == 0 && offsetof(CONTEXT, EFlags) == 4 &&
                  offsetof(CONTEXT, Rax) == 8 && offsetof(CONTEXT, Rcx) == 16 &&
                  offsetof(CONTEXT, Rdx) == 24 && offsetof(CONTEXT, Rbx) == 32 &&
                  offsetof(CONTEXT, Rsp) == 40 && offsetof(CONTEXT, Rbp) == 48 &&
                  offsetof(CONTEXT, Rsi) == 56 && offsetof(CONTEXT, Rdi) == 64 &&
                  offsetof(CONTEXT, R8) == 72 && offsetof(CONTEXT, R15) == 128 &&
                  offsetof(CONTEXT, Rip) == 136,
              "RtlCaptureContext below writes these offsets");
static_assert(CONTEXT_FULL == 0x100003u, "RtlCaptureContext below writes this value");

// A leaf without a frame: at entry the return address is at (%rsp), which is also the
// default unwind rule, so only the pushfq needs describing.
asm(R"(
    .text
    .globl RtlCaptureContext
    .type RtlCaptureContext, @function
RtlCaptureContext:
    .cfi_startproc
    movq %rax, 8(%rdi)
    movq %rcx, 16(%rdi)
    movq %rdx, 24(%rdi)
    movq %rbx, 32(%rdi)
    movq %rbp, 48(%rdi)
    movq %rsi, 56(%rdi)
    movq %rdi, 64(%rdi)
    movq %r8, 72(%rdi)
    movq %r9, 80(%rdi)
    movq %r10, 88(%rdi)
    movq %r11, 96(%rdi)
    movq %r12, 104(%rdi)
    movq %r13, 112(%rdi)
    movq %r14, 120(%rdi)
    movq %r15, 128(%rdi)
    leaq 8(%rsp), %rax
    movq %rax, 40(%rdi)
    movq (%rsp), %rax
    movq %rax, 136(%rdi)
    pushfq
    .cfi_adjust_cfa_offset 8
    popq %rax
    .cfi_adjust_cfa_offset -8
    movl %eax, 4(%rdi)
    movl $0x100003, (%rdi)
    movq 8(%rdi), %rax
    ret
    .cfi_endproc
    .size RtlCaptureContext, .-RtlCaptureContext
)");

namespace dbghelp {

namespace {

const int MaxFrames = 1024;
const DWORD64 WalkCookie = 0x4B4C4157474244ull; // marks a record the walker has started
const DWORD64 FlagReturnPc = 1;                 // Reserved[0]: rip is a return address

bool callee_saved(int r) { return r == 3 || r == RegRbp || (r >= 12 && r <= 15); }

bool read_word(const UnwindOptions &options, uint64_t address, uint64_t *out) {
    return options.read(address, out, 8, options.read_user);
}

// Applies one row of a call-frame table. False at the outermost frame (the return
// address is undefined there) and when the row cannot be followed.
bool apply_row(Dwarf_Frame *row, const Registers &regs, const UnwindOptions &options,
               UnwindResult *out) {
    Dwarf_Op *ops = nullptr;
    size_t count = 0;
    if (dwarf_frame_cfa(row, &ops, &count) != 0 || count == 0)
        return false;
    ExprInput in;
    in.regs = &regs;
    in.read = options.read;
    in.read_user = options.read_user;
    ExprResult cfa = evaluate(ops, count, in);
    if (cfa.kind != ExprMemory && cfa.kind != ExprValue)
        return false;
    in.has_cfa = true;
    in.cfa = cfa.value;

    Registers caller{};
    for (int r = 0; r < RegCount; ++r) {
        Dwarf_Op mem[3];
        Dwarf_Op *rule = nullptr;
        size_t length = 0;
        if (dwarf_frame_register(row, r, mem, &rule, &length) != 0)
            length = 0;
        if (length == 0) {
            // No rule of its own: by the calling convention the callee-saved registers
            // hold the caller's values and the others are lost.
            if (r == RegRip)
                return false;
            if (callee_saved(r) && regs.has(r))
                caller.set(r, regs.value[r]);
            continue;
        }
        ExprResult v = evaluate(rule, length, in);
        uint64_t value = 0;
        if (v.kind == ExprMemory) {
            if (read_word(options, v.value, &value))
                caller.set(r, value);
        } else if (v.kind == ExprValue) {
            caller.set(r, v.value);
        } else if (v.kind == ExprRegister && regs.has(v.reg)) {
            caller.set(r, regs.value[v.reg]);
        }
    }
    if (!caller.has(RegRip))
        return false;
    if (!caller.has(RegRsp))
        caller.set(RegRsp, cfa.value);
    bool signal_frame = false;
    dwarf_frame_info(row, nullptr, nullptr, &signal_frame);
    out->caller = caller;
    out->caller_exact = signal_frame;
    out->has_cfa = true;
    out->cfa = cfa.value;
    return true;
}

// 1: unwound, 0: the tables end the stack or fail, -1: no table row for the address.
int unwind_by_tables(const Registers &regs, uint64_t pc, bool pc_is_return,
                     const UnwindOptions &options, UnwindResult *out) {
    uint64_t lookup = pc_is_return ? pc - 1 : pc;
    Dwfl_Module *module = module_at(lookup);
    if (!module)
        return -1;
    for (int which = 0; which < 2; ++which) {
        Dwarf_Addr bias = 0;
        Dwarf_CFI *cfi = which == 0 ? dwfl_module_eh_cfi(module, &bias)
                                    : dwfl_module_dwarf_cfi(module, &bias);
        if (!cfi)
            continue;
        Dwarf_Frame *row = nullptr;
        // The signal trampoline is entered by a "return" to its first byte, so its row
        // is found at the address itself, not one before.
        if (dwarf_cfi_addrframe(cfi, lookup - bias, &row) != 0 &&
            (!pc_is_return || dwarf_cfi_addrframe(cfi, pc - bias, &row) != 0))
            continue;
        bool ok = apply_row(row, regs, options, out);
        free(row);
        return ok ? 1 : 0;
    }
    return -1;
}

} // namespace

bool unwind_frame(const Registers &regs, bool pc_is_return, const UnwindOptions &options,
                  UnwindResult *out) {
    if (!regs.has(RegRip) || !regs.has(RegRsp))
        return false;
    uint64_t pc = regs.value[RegRip];
    uint64_t rsp = regs.value[RegRsp];
    if (options.use_tables && session()) {
        int done = unwind_by_tables(regs, pc, pc_is_return, options, out);
        if (done >= 0)
            return done == 1;
    }
    Registers caller{};
    uint64_t word = 0;
    if (session() && !module_at(pc_is_return ? pc - 1 : pc)) {
        // Code outside every module: most likely a call through a bad pointer, so the
        // return address is still on top of the stack.
        if (!read_word(options, rsp, &word))
            return false;
        for (int r = 0; r < RegCount; ++r)
            if (callee_saved(r) && regs.has(r))
                caller.set(r, regs.value[r]);
        caller.set(RegRip, word);
        caller.set(RegRsp, rsp + 8);
        out->cfa = rsp + 8;
    } else {
        // Frame pointers: [rbp] the caller's rbp, [rbp + 8] the return address.
        if (!regs.has(RegRbp))
            return false;
        uint64_t rbp = regs.value[RegRbp];
        uint64_t saved_rbp = 0;
        if (rbp < rsp || (rbp & 7) != 0 || !read_word(options, rbp, &saved_rbp) ||
            !read_word(options, rbp + 8, &word))
            return false;
        caller.set(RegRbp, saved_rbp);
        caller.set(RegRip, word);
        caller.set(RegRsp, rbp + 16);
        out->cfa = rbp + 16;
    }
    out->caller = caller;
    out->caller_exact = false;
    out->has_cfa = true;
    return true;
}

} // namespace dbghelp

using namespace dbghelp;

namespace {

struct UserReader {
    HANDLE process;
    PREAD_PROCESS_MEMORY_ROUTINE routine;
};

bool read_through_user(uint64_t address, void *out, size_t size, void *user) {
    const UserReader *reader = static_cast<const UserReader *>(user);
    DWORD got = 0;
    return reader->routine(reader->process, address, out, DWORD(size), &got) && got == size;
}

// The unwind of the frame described last, kept for the next step.
struct Pending {
    bool valid = false;
    uint64_t rip = 0, rsp = 0;
    bool use_tables = false;
    bool ok = false;
    UnwindResult result;
} g_pending;

bool unwind_cached(const Registers &regs, bool pc_is_return, const UnwindOptions &options,
                   UnwindResult *out) {
    if (g_pending.valid && g_pending.rip == regs.value[RegRip] &&
        g_pending.rsp == regs.value[RegRsp] && g_pending.use_tables == options.use_tables &&
        options.read == safe_read_reader) {
        *out = g_pending.result;
        return g_pending.ok;
    }
    return unwind_frame(regs, pc_is_return, options, out);
}

} // namespace

BOOL StackWalk(DWORD machine, HANDLE process, HANDLE, STACKFRAME *frame, PVOID context,
               PREAD_PROCESS_MEMORY_ROUTINE read_memory,
               PFUNCTION_TABLE_ACCESS_ROUTINE function_table_access,
               PGET_MODULE_BASE_ROUTINE, PTRANSLATE_ADDRESS_ROUTINE) {
    if (machine != IMAGE_FILE_MACHINE_AMD64 || !frame || !context || !is_current_process(process)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    CONTEXT *ctx = static_cast<CONTEXT *>(context);
    UserReader reader = {process, read_memory};
    UnwindOptions options;
    if (read_memory) {
        options.read = read_through_user;
        options.read_user = &reader;
    }

    Registers regs{};
    bool pc_is_return = false;
    DWORD64 count = 0;
    if (frame->Reserved[2] != WalkCookie) {
        registers_from_context(*ctx, &regs);
        if (!regs.has(RegRip) || regs.value[RegRip] == 0) {
            // A record filled by hand from the three addresses.
            regs = Registers{};
            if (frame->AddrPC.Offset && frame->AddrStack.Offset) {
                regs.set(RegRip, frame->AddrPC.Offset);
                regs.set(RegRsp, frame->AddrStack.Offset);
                if (frame->AddrFrame.Offset)
                    regs.set(RegRbp, frame->AddrFrame.Offset);
            }
        }
        if (!regs.has(RegRip) || !regs.has(RegRsp) || regs.value[RegRip] == 0) {
            SetLastError(EINVAL);
            return FALSE;
        }
    } else {
        registers_from_context(*ctx, &regs);
        regs.valid = uint32_t(frame->Reserved[1]);
        pc_is_return = (frame->Reserved[0] & FlagReturnPc) != 0;
        count = frame->Reserved[0] >> 32;
        if (count + 1 >= MaxFrames)
            return FALSE;
        options.use_tables = function_table_access &&
                             function_table_access(process, pc_is_return ? regs.value[RegRip] - 1
                                                                          : regs.value[RegRip]);
        UnwindResult up;
        if (!unwind_cached(regs, pc_is_return, options, &up))
            return FALSE;
        const Registers &caller = up.caller;
        // The stack only grows back towards its base, except across a signal frame and
        // out of the crash filter's own stack.
        bool other_stack = up.caller_exact || (on_report_stack(regs.value[RegRsp]) &&
                                               !on_report_stack(caller.value[RegRsp]));
        if (caller.value[RegRip] == 0 || (!other_stack && caller.value[RegRsp] <= regs.value[RegRsp]))
            return FALSE;
        regs = caller;
        pc_is_return = !up.caller_exact;
        DWORD flags = ctx->ContextFlags;
        registers_to_context(regs, ctx);
        ctx->ContextFlags = flags;
        ++count;
    }
    g_pending.valid = false;

    uint64_t rip = regs.value[RegRip];
    uint64_t site = pc_is_return ? rip - 1 : rip;
    PVOID table = function_table_access ? function_table_access(process, site) : nullptr;
    options.use_tables = table != nullptr;
    UnwindResult next;
    bool has_next = unwind_frame(regs, pc_is_return, options, &next);
    if (has_next && next.caller_exact && pc_is_return) {
        // The signal trampoline: it was "returned" to at its first instruction, which is
        // where it stands, not a call before it.
        site = rip;
        if (!table && function_table_access)
            table = function_table_access(process, site);
    }
    if (!read_memory) {
        g_pending.valid = true;
        g_pending.rip = rip;
        g_pending.rsp = regs.value[RegRsp];
        g_pending.use_tables = options.use_tables;
        g_pending.ok = has_next;
        g_pending.result = next;
    }

    FrameRecord record;
    record.valid = true;
    record.pc = site;
    record.regs = regs;
    record.has_cfa = has_next && next.has_cfa;
    record.cfa = record.has_cfa ? next.cfa : 0;
    Dwarf_Die chain[MaxScopeDepth];
    uint64_t bias = 0;
    if (session() && find_scopes(module_at(site), site, chain, &bias) > 0)
        record.has_frame_base = frame_base_at(&chain[0], site, bias, regs, record.has_cfa,
                                              record.cfa, &record.frame_base);
    last_frame() = record;

    uint64_t frame_address = record.has_frame_base ? record.frame_base
                             : record.has_cfa      ? record.cfa
                             : regs.has(RegRbp)    ? regs.value[RegRbp]
                                                   : regs.value[RegRsp];
    frame->AddrPC.Offset = site;
    frame->AddrReturn.Offset = has_next ? next.caller.value[RegRip] : 0;
    frame->AddrFrame.Offset = frame_address;
    frame->AddrStack.Offset = regs.value[RegRsp];
    ADDRESS *addresses[] = {&frame->AddrPC, &frame->AddrReturn, &frame->AddrFrame, &frame->AddrStack};
    for (ADDRESS *a : addresses) {
        a->Segment = 0;
        a->Mode = AddrModeFlat;
    }
    frame->FuncTableEntry = table;
    for (DWORD64 &p : frame->Params)
        p = 0;
    frame->Far = FALSE;
    frame->Virtual = FALSE;
    frame->Reserved[0] = count << 32 | (pc_is_return ? FlagReturnPc : 0);
    frame->Reserved[1] = regs.valid;
    frame->Reserved[2] = WalkCookie;
    return TRUE;
}
