// Shared insides of the debug-help substitute: the symbol-handler session, register
// sets, the DWARF expression evaluator and the one-frame unwinder.
#pragma once

#include "DbgHelp/dbghelp.h"

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <cstddef>
#include <cstdint>

namespace dbghelp {

// DWARF register numbers of x86-64: 0 rax, 1 rdx, 2 rcx, 3 rbx, 4 rsi, 5 rdi, 6 rbp,
// 7 rsp, 8-15 r8-r15, 16 the return address column (rip).
enum { RegRbp = 6, RegRsp = 7, RegRip = 16, RegCount = 17 };

struct Registers {
    uint64_t value[RegCount];
    uint32_t valid; // bit per register

    bool has(int r) const { return r >= 0 && r < RegCount && (valid >> r & 1u); }
    void set(int r, uint64_t v) {
        value[r] = v;
        valid |= 1u << r;
    }
};

void registers_from_context(const CONTEXT &context, Registers *regs);
void registers_to_context(const Registers &regs, CONTEXT *context);

// Reads that never fault.
typedef bool (*MemoryReader)(uint64_t address, void *out, size_t size, void *user);
bool safe_read(uint64_t address, void *out, size_t size);
bool safe_read_reader(uint64_t address, void *out, size_t size, void *user);

struct ExprInput {
    const Registers *regs = nullptr;
    bool has_frame_base = false;
    uint64_t frame_base = 0;
    bool has_cfa = false;
    uint64_t cfa = 0;
    uint64_t static_bias = 0; // added to DW_OP_addr
    MemoryReader read = safe_read_reader;
    void *read_user = nullptr;
};

enum ExprKind { ExprUnavailable, ExprMemory, ExprRegister, ExprValue };

struct ExprResult {
    ExprKind kind = ExprUnavailable;
    uint64_t value = 0; // address (memory) or value
    int reg = -1;       // register (register)
    bool static_address = false; // built from DW_OP_addr
};

// Evaluates a location description (or a plain expression, which yields memory at
// the value on top of the stack). Anything it cannot follow is unavailable.
ExprResult evaluate(const Dwarf_Op *ops, size_t count, const ExprInput &in);

// The session of SymInitialize; null before it and after SymCleanup.
Dwfl *session();
Dwfl_Module *module_at(uint64_t address);
bool is_current_process(HANDLE process);

// Set while the crash filter runs: the symbol handler then avoids extra work.
bool in_crash_filter();
// Whether sp lies on the stack the crash filter runs on, entered from the faulting
// thread's own stack.
bool on_report_stack(uint64_t sp);

// One frame of unwinding from regs. pc_is_return: regs' rip is a return address (look
// up rip - 1). On success, caller holds the caller's registers, caller_exact whether
// its rip is an exact instruction (the frame was a signal frame) and cfa this frame's
// canonical frame address.
struct UnwindResult {
    Registers caller;
    bool caller_exact = false;
    bool has_cfa = false;
    uint64_t cfa = 0;
};

struct UnwindOptions {
    bool use_tables = true; // call-frame tables when the session has them
    MemoryReader read = safe_read_reader;
    void *read_user = nullptr;
};

bool unwind_frame(const Registers &regs, bool pc_is_return, const UnwindOptions &options,
                  UnwindResult *out);

// Scopes holding pc: [0] the function, then nested blocks and inlined calls, innermost
// last. Returns the depth (0: no function with debug information); *bias the module's
// debug-address bias.
enum { MaxScopeDepth = 32 };
int find_scopes(Dwfl_Module *module, uint64_t pc, Dwarf_Die *chain, uint64_t *bias);

// The function's frame base at pc, evaluated with regs and cfa.
bool frame_base_at(Dwarf_Die *function, uint64_t pc, uint64_t bias, const Registers &regs,
                   bool has_cfa, uint64_t cfa, uint64_t *out);

// The frame StackWalk reported last, for SymSetContext.
struct FrameRecord {
    bool valid = false;
    uint64_t pc = 0; // AddrPC
    Registers regs{};
    bool has_frame_base = false;
    uint64_t frame_base = 0;
    bool has_cfa = false;
    uint64_t cfa = 0;
};
FrameRecord &last_frame();

// The scope of SymSetContext points into the session's data: dropped with the session.
void forget_scope();

// Bytes of a type (typedefs and qualifiers seen through; pointers are 8).
bool type_size(Dwarf_Die *type, uint64_t *out);

// Type names built for TI_GET_SYMNAME live until SymCleanup.
const char *keep_name(uint64_t mod_base, uint32_t id, const char *text);
const char *kept_name(uint64_t mod_base, uint32_t id);
void forget_names();

} // namespace dbghelp
