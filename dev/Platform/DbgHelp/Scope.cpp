// The scope of a frame: its parameters and locals with where their values live.
#include "DbgHelp/DbgHelpInternal.h"
#include "Win32/Process.h"

#include <dwarf.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace dbghelp;

// Keeps the scope of one frame in a single shared record and reports the parameters and variables
// that have a location there. SymSetContext has to succeed first: it stores the pc, registers,
// frame base and chain of debug entries. SymEnumSymbols then walks that chain, filters by name,
// has each entry's location worked out against the stored registers, and hands the result to the
// callback. Once its arguments pass, SymSetContext drops the earlier scope even if it then fails.
struct ScopeState {
    bool valid = false;
    uint64_t pc = 0;
    Registers regs{};
    bool has_frame_base = false;
    uint64_t frame_base = 0;
    bool has_cfa = false;
    uint64_t cfa = 0;
    Dwfl_Module *module = nullptr;
    uint64_t mod_base = 0;
    uint64_t bias = 0;
    Dwarf_Die chain[MaxScopeDepth];
    int depth = 0;
} g_scope;

const ULONG NameRoom = 1024;

bool fail(DWORD error) {
    SetLastError(error);
    return false;
}

// '*' any run of characters, '?' one character.
bool wildcard_match(const char *pattern, const char *text) {
    const char *star = nullptr, *resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            // On a mismatch the latest star swallows one more character and matching restarts
            // behind it. With "a*c" and "abcc", the star first takes "b", then "bc", and the last
            // "c" matches.
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

bool flag_set(Dwarf_Die *die, unsigned name) {
    Dwarf_Attribute attr;
    bool flag = false;
    return dwarf_attr_integrate(die, name, &attr) && dwarf_formflag(&attr, &flag) == 0 && flag;
}

// Fills the record for one parameter or local; false when it has no value here.
bool describe(Dwarf_Die *var, bool parameter, SYMBOL_INFO *symbol) {
    Dwarf_Attribute location;
    if (!dwarf_attr_integrate(var, DW_AT_location, &location))
        return false;
    Dwarf_Op *expr = nullptr;
    size_t length = 0;
    // Location ranges use link-time addresses, so the load bias comes off first: pc 0x401139 with
    // bias 0x400000 is looked up as 0x1139. No range covering the pc, or an empty expression,
    // means the variable has no value here.
    if (dwarf_getlocation_addr(&location, g_scope.pc - g_scope.bias, &expr, &length, 1) <= 0 ||
        length == 0)
        return false;

    ULONG flags = parameter ? SYMFLAG_PARAMETER : SYMFLAG_LOCAL;
    ULONG reg = 0;
    uint64_t address = 0;
    if (length == 1 && expr[0].atom == DW_OP_fbreg) {
        // Relative to the frame base, which StackWalk reports as AddrFrame.
        flags |= SYMFLAG_REGREL;
        reg = SYM_REGISTER_FRAME;
        // The offset is signed but kept in an unsigned field, so -20 is stored as
        // 0xffffffffffffffec and adding it to the frame base wraps to the right address. No frame
        // base has to be known for this case.
        address = expr[0].number;
    } else {
        ExprInput in;
        in.regs = &g_scope.regs;
        in.has_frame_base = g_scope.has_frame_base;
        in.frame_base = g_scope.frame_base;
        in.has_cfa = g_scope.has_cfa;
        in.cfa = g_scope.cfa;
        in.static_bias = g_scope.bias;
        ExprResult r = evaluate(expr, length, in);
        if (r.kind == ExprRegister) {
            flags |= SYMFLAG_REGISTER;
            reg = ULONG(r.reg);
        } else if (r.kind != ExprMemory) {
            // A computed value has neither an address nor a register to report, so the variable is
            // left out.
            return false;
        } else if (!r.static_address && g_scope.has_frame_base) {
            // A stack address is turned back into an offset from the frame base, to match the
            // single-operation case above. Static addresses stay absolute, as do stack addresses
            // when no frame base is known.
            flags |= SYMFLAG_REGREL;
            reg = SYM_REGISTER_FRAME;
            address = r.value - g_scope.frame_base;
        } else {
            address = r.value;
        }
    }

    Dwarf_Attribute type_attr;
    Dwarf_Die type;
    DWORD type_id = 0;
    uint64_t size = 0;
    if (dwarf_attr_integrate(var, DW_AT_type, &type_attr) && dwarf_formref_die(&type_attr, &type)) {
        Dwarf_Off offset = dwarf_dieoffset(&type);
        // Identifiers are 32 bits wide; a larger offset leaves the type as 0 rather than a
        // truncated number that could name another entry.
        if (offset <= 0xFFFFFFFFu)
            type_id = DWORD(offset);
        if (!type_size(&type, &size))
            size = 0;
    }
    Dwarf_Off own = dwarf_dieoffset(var);

    // Clears just the part before Name; SymEnumSymbols writes the name and its length after this
    // returns.
    memset(symbol, 0, offsetof(SYMBOL_INFO, Name));
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = NameRoom;
    symbol->TypeIndex = type_id;
    symbol->Index = own <= 0xFFFFFFFFu ? ULONG(own) : 0;
    // Saturate, because plain truncation would turn a 4 GiB object into size 0.
    symbol->Size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(size);
    symbol->ModBase = g_scope.mod_base;
    symbol->Flags = flags;
    symbol->Address = address;
    symbol->Register = reg;
    symbol->Tag = SymTagData;
    return true;
}

} // namespace

void dbghelp::forget_scope() { g_scope = ScopeState(); }

BOOL SymSetContext(HANDLE process, const IMAGEHLP_STACK_FRAME *frame, PVOID) {
    if (!is_current_process(process) || !frame)
        return fail(EINVAL);
    g_scope = ScopeState();
    if (!session())
        return fail(ENOENT);
    g_scope.pc = frame->InstructionOffset;
    const FrameRecord &last = last_frame();
    // When the frame is the one StackWalk described last, its full register set is reused, so
    // variables held in registers can be found. The pc must match exactly, and StackWalk's own pc
    // is already one less than the return address for a calling frame. A zero FrameOffset or
    // StackOffset in the request is not compared.
    if (last.valid && last.pc == frame->InstructionOffset &&
        (!frame->FrameOffset || !last.has_frame_base || last.frame_base == frame->FrameOffset) &&
        (!frame->StackOffset || last.regs.value[RegRsp] == frame->StackOffset)) {
        g_scope.regs = last.regs;
        g_scope.has_frame_base = last.has_frame_base;
        g_scope.frame_base = last.frame_base;
        g_scope.has_cfa = last.has_cfa;
        g_scope.cfa = last.cfa;
    } else {
        // For any other frame, just the addresses passed in are known, so variables that depend on
        // other registers may be left out.
        g_scope.regs.set(RegRip, frame->InstructionOffset);
        if (frame->StackOffset)
            g_scope.regs.set(RegRsp, frame->StackOffset);
        if (frame->FrameOffset) {
            g_scope.has_frame_base = true;
            g_scope.frame_base = frame->FrameOffset;
        }
    }
    g_scope.module = module_at(g_scope.pc);
    if (g_scope.module)
        dwfl_module_info(g_scope.module, nullptr, &g_scope.mod_base, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    g_scope.depth = find_scopes(g_scope.module, g_scope.pc, g_scope.chain, &g_scope.bias);
    if (g_scope.depth == 0)
        return fail(ENOENT);
    g_scope.valid = true;
    return TRUE;
}

BOOL SymEnumSymbols(HANDLE process, ULONG64 base_of_dll, const char *mask,
                    PSYM_ENUMERATESYMBOLS_CALLBACK callback, PVOID user) {
    if (!is_current_process(process) || !callback)
        return fail(EINVAL);
    if (base_of_dll != 0)
        return fail(ENOTSUP);
    if (!session() || !g_scope.valid)
        return fail(ENOENT);
    if (mask) {
        // The module part is dropped without being checked: "app!co*" filters by "co*", while
        // "app!" lists everything.
        const char *bang = strchr(mask, '!');
        if (bang)
            mask = bang + 1;
        if (!*mask)
            mask = nullptr;
    }

    // The union gives the record its alignment plus room for the name behind it. The same storage
    // is refilled for every symbol, so a callback must copy whatever it wants to keep.
    union {
        SYMBOL_INFO info;
        char bytes[sizeof(SYMBOL_INFO) + NameRoom];
    } storage;
    SYMBOL_INFO *symbol = &storage.info;
    char *name_out = storage.bytes + offsetof(SYMBOL_INFO, Name);

    for (int level = 0; level < g_scope.depth; ++level) {
        Dwarf_Die *scope = &g_scope.chain[level];
        int scope_tag = dwarf_tag(scope);
        bool has_parameters = scope_tag == DW_TAG_subprogram || scope_tag == DW_TAG_inlined_subroutine;
        Dwarf_Die child;
        if (dwarf_child(scope, &child) != 0)
            continue;
        do {
            int tag = dwarf_tag(&child);
            bool parameter = tag == DW_TAG_formal_parameter;
            // In a do-while, continue jumps to the condition, so skipped entries still advance to
            // their sibling.
            if ((!parameter && tag != DW_TAG_variable) || (parameter && !has_parameters))
                continue;
            if (flag_set(&child, DW_AT_declaration))
                continue;
            const char *name = dwarf_diename(&child);
            if (!name || (mask && !wildcard_match(mask, name)))
                continue;
            if (!describe(&child, parameter, symbol))
                continue;
            size_t n = strlen(name);
            // Longer names are cut to 1023 characters plus the terminator, and NameLen gives the
            // cut length.
            if (n > NameRoom - 1)
                n = NameRoom - 1;
            memcpy(name_out, name, n);
            name_out[n] = 0;
            symbol->NameLen = ULONG(n);
            // A callback returning zero ends the whole enumeration, which still counts as success.
            if (!callback(symbol, symbol->Size, user))
                return TRUE;
        } while (dwarf_siblingof(&child, &child) == 0);
    }
    return TRUE;
}
