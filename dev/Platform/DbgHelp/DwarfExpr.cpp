// A small DWARF expression machine: the location descriptions that compilers emit for
// variables and the rules of call-frame tables.
#include "DbgHelp/DbgHelpInternal.h"

#include <dwarf.h>

namespace dbghelp {

// Copies all 17 registers but marks as valid only those the context's flags vouch for; has()
// consults that mask, so an unmarked value stays unused. The initialiser must follow the DWARF
// numbering, which puts rdx (1) before rcx (2), since the array index is the register number.
void registers_from_context(const CONTEXT &c, Registers *regs) {
    const uint64_t values[RegCount] = {c.Rax, c.Rdx, c.Rcx, c.Rbx, c.Rsi, c.Rdi, c.Rbp, c.Rsp, c.R8,
                                       c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15, c.Rip};
    regs->valid = 0;
    for (int r = 0; r < RegCount; ++r)
        regs->value[r] = values[r];
    // A context filled by hand (no flags) is taken to hold the three that matter.
    uint32_t flags = c.ContextFlags;
    // The whole CONTEXT_CONTROL mask has to be present, not just one bit of it. It covers rip and
    // rsp only; rbp comes with the integer group below or with a zero flags word.
    if (flags == 0 || (flags & CONTEXT_CONTROL) == CONTEXT_CONTROL)
        regs->valid |= 1u << RegRip | 1u << RegRsp;
    if (flags == 0)
        regs->valid |= 1u << RegRbp;
    // The mask is 0x1FFFF without bits 16 and 7, that is 0xFF7F: every general register including
    // rbp, while rip and rsp stay governed by the control flag.
    if ((flags & CONTEXT_INTEGER) == CONTEXT_INTEGER)
        regs->valid |= ((1u << RegCount) - 1) & ~(1u << RegRip | 1u << RegRsp);
}

// The pointer table repeats the order of registers_from_context, and the two must change together.
// ContextFlags is left as the caller set it.
void registers_to_context(const Registers &regs, CONTEXT *c) {
    uint64_t *fields[RegCount] = {&c->Rax, &c->Rdx, &c->Rcx, &c->Rbx, &c->Rsi, &c->Rdi,
                                  &c->Rbp, &c->Rsp, &c->R8,  &c->R9,  &c->R10, &c->R11,
                                  &c->R12, &c->R13, &c->R14, &c->R15, &c->Rip};
    // Registers the unwinder could not recover read as 0 rather than as stale values.
    for (int r = 0; r < RegCount; ++r)
        *fields[r] = regs.has(r) ? regs.value[r] : 0;
}

namespace {

const size_t MaxStack = 64;
const size_t MaxSteps = 4096; // branches could loop

// The operand stack of one evaluation. ok is sticky: overflow or underflow clears it and nothing
// sets it again, so evaluate can run an operation first and check afterwards, before any made-up
// value gets out.
struct Machine {
    uint64_t stack[MaxStack];
    size_t depth = 0;
    bool ok = true;

    void push(uint64_t v) {
        if (depth == MaxStack)
            ok = false;
        else
            stack[depth++] = v;
    }
    uint64_t pop() {
        if (depth == 0) {
            ok = false;
            return 0;
        }
        return stack[--depth];
    }
    // Returns a reference so that operations can change the top in place. On an empty stack the
    // write lands in dummy, which is static so that the reference outlives the call, and ok ends
    // the evaluation.
    uint64_t &top() {
        static uint64_t dummy;
        if (depth == 0) {
            ok = false;
            return dummy;
        }
        return stack[depth - 1];
    }
};

// Reads 1 to 8 bytes through the caller's reader and zero-extends them, lowest byte first: bytes
// 34 12 give 0x1234. On failure *out is untouched.
bool read_sized(const ExprInput &in, uint64_t address, size_t size, uint64_t *out) {
    if (size == 0 || size > 8)
        return false;
    uint8_t bytes[8] = {};
    if (!in.read(address, bytes, size, in.read_user))
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v |= uint64_t(bytes[i]) << (8 * i);
    *out = v;
    return true;
}

bool binary(Machine &m, uint8_t atom) {
    // The top of the stack is the right-hand operand: with 10 pushed before 3, DW_OP_minus gives
    // 7.
    uint64_t b = m.pop();
    uint64_t a = m.pop();
    if (!m.ok)
        return false;
    int64_t sa = int64_t(a), sb = int64_t(b);
    uint64_t r = 0;
    switch (atom) {
    case DW_OP_plus: r = a + b; break;
    case DW_OP_minus: r = a - b; break;
    case DW_OP_mul: r = a * b; break;
    case DW_OP_and: r = a & b; break;
    case DW_OP_or: r = a | b; break;
    case DW_OP_xor: r = a ^ b; break;
    // C++ leaves shifts by 64 or more undefined, so they are answered explicitly: 0 here, and
    // copies of the sign bit for DW_OP_shra.
    case DW_OP_shl: r = b >= 64 ? 0 : a << b; break;
    case DW_OP_shr: r = b >= 64 ? 0 : a >> b; break;
    case DW_OP_shra: r = uint64_t(b >= 64 ? (sa < 0 ? -1 : 0) : sa >> b); break;
    case DW_OP_div:
        // Both cases would raise a fault on x86-64: division by zero, and INT64_MIN / -1, whose
        // quotient does not fit.
        if (sb == 0 || (sa == INT64_MIN && sb == -1))
            return false;
        r = uint64_t(sa / sb);
        break;
    case DW_OP_mod:
        if (b == 0)
            return false;
        r = a % b;
        break;
    // Comparisons are signed and push 1 or 0, so an operand of all one bits counts as -1 and is
    // less than 0.
    case DW_OP_eq: r = sa == sb; break;
    case DW_OP_ne: r = sa != sb; break;
    case DW_OP_lt: r = sa < sb; break;
    case DW_OP_gt: r = sa > sb; break;
    case DW_OP_le: r = sa <= sb; break;
    case DW_OP_ge: r = sa >= sb; break;
    default: return false;
    }
    m.push(r);
    return m.ok;
}

} // namespace

// Runs the operations in order on a fresh Machine. Each early return hands back the result still
// marked ExprUnavailable, so a caller never sees a half-computed address.
ExprResult evaluate(const Dwarf_Op *ops, size_t count, const ExprInput &in) {
    ExprResult result;
    if (!ops || count == 0)
        return result;
    Machine m;
    bool static_address = false;
    size_t steps = 0;
    for (size_t i = 0; i < count; ++i) {
        // Counts operations executed, not their position, so a backward branch uses up the budget
        // too; the 4097th step gives up.
        if (++steps > MaxSteps)
            return result;
        const Dwarf_Op &op = ops[i];
        uint8_t atom = op.atom;
        if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31) {
            m.push(uint64_t(atom - DW_OP_lit0));
        } else if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31) {
            int r = atom - DW_OP_breg0;
            // The encoding allows registers up to 31, but has() refuses those above 16 as well as
            // those whose value is unknown.
            if (!in.regs || !in.regs->has(r))
                return result;
            // A negative offset arrives as a large unsigned number and the sum wraps to the right
            // address: 0x7000 with -16 gives 0x6FF0.
            m.push(in.regs->value[r] + op.number);
        } else if ((atom >= DW_OP_reg0 && atom <= DW_OP_reg31) || atom == DW_OP_regx) {
            // A register location stands alone; register pieces are not followed.
            if (count != 1)
                return result;
            result.kind = ExprRegister;
            // Only the number is reported, without consulting in.regs: it may lie above 16 or name
            // a register whose value is not known.
            result.reg = atom == DW_OP_regx ? int(op.number) : atom - DW_OP_reg0;
            return result;
        } else {
            switch (atom) {
            case DW_OP_addr:
                // The operand is a link-time address; the bias moves it to where the module is
                // loaded. The flag stays set whatever later operations do to the value.
                m.push(op.number + in.static_bias);
                static_address = true;
                break;
            case DW_OP_const1u: case DW_OP_const2u: case DW_OP_const4u: case DW_OP_const8u:
            case DW_OP_constu: case DW_OP_const1s: case DW_OP_const2s: case DW_OP_const4s:
            case DW_OP_const8s: case DW_OP_consts:
                // libdw hands signed constants sign-extended in number.
                m.push(op.number);
                break;
            case DW_OP_bregx:
                if (!in.regs || !in.regs->has(int(op.number)))
                    return result;
                m.push(in.regs->value[op.number] + op.number2);
                break;
            case DW_OP_fbreg:
                if (!in.has_frame_base)
                    return result;
                m.push(in.frame_base + op.number);
                break;
            case DW_OP_call_frame_cfa:
                if (!in.has_cfa)
                    return result;
                m.push(in.cfa);
                break;
            case DW_OP_dup: m.push(m.top()); break;
            case DW_OP_drop: m.pop(); break;
            case DW_OP_over:
                // The stack is indexed directly here, bypassing the checks in pop and top, so the
                // depth must be tested first. The same holds for DW_OP_pick.
                if (m.depth < 2)
                    return result;
                m.push(m.stack[m.depth - 2]);
                break;
            case DW_OP_pick:
                if (op.number >= m.depth)
                    return result;
                // Index 0 is the top, as in DW_OP_dup; at depth 3, index 2 picks stack[0].
                m.push(m.stack[m.depth - 1 - op.number]);
                break;
            case DW_OP_swap: {
                uint64_t a = m.pop(), b = m.pop();
                m.push(a);
                m.push(b);
                break;
            }
            case DW_OP_rot: {
                // The old top goes to third place and the other two move up: 1 2 3, top last,
                // becomes 3 1 2.
                uint64_t a = m.pop(), b = m.pop(), c = m.pop();
                m.push(a);
                m.push(c);
                m.push(b);
                break;
            }
            case DW_OP_deref: case DW_OP_deref_size: {
                uint64_t address = m.pop();
                uint64_t v = 0;
                size_t size = atom == DW_OP_deref ? 8 : size_t(op.number);
                // ok is tested before the read so that the 0 from an empty stack is never used as
                // an address.
                if (!m.ok || !read_sized(in, address, size, &v))
                    return result;
                m.push(v);
                break;
            }
            case DW_OP_plus_uconst: m.top() += op.number; break;
            case DW_OP_neg: m.top() = uint64_t(-int64_t(m.top())); break;
            case DW_OP_not: m.top() = ~m.top(); break;
            case DW_OP_abs: {
                int64_t v = int64_t(m.top());
                m.top() = uint64_t(v < 0 ? -v : v);
                break;
            }
            case DW_OP_plus: case DW_OP_minus: case DW_OP_mul: case DW_OP_and: case DW_OP_or:
            case DW_OP_xor: case DW_OP_shl: case DW_OP_shr: case DW_OP_shra: case DW_OP_div:
            case DW_OP_mod: case DW_OP_eq: case DW_OP_ne: case DW_OP_lt: case DW_OP_gt:
            case DW_OP_le: case DW_OP_ge:
                if (!binary(m, atom))
                    return result;
                break;
            // DW_OP_skip always jumps and pops nothing; DW_OP_bra pops its condition and falls
            // through on 0.
            case DW_OP_skip: case DW_OP_bra: {
                if (atom == DW_OP_bra && m.pop() == 0)
                    break;
                // The target is counted in bytes from the end of this 3-byte operation.
                uint64_t target = op.offset + 3 + uint64_t(int64_t(int16_t(op.number)));
                // A target must be the exact start of an operation; one inside another's operands
                // matches none and is refused. An operation at offset 4 with operand 2 goes to
                // offset 9.
                size_t j = 0;
                while (j < count && ops[j].offset != target)
                    ++j;
                if (j < count)
                    i = j - 1; // the loop's ++i lands on j (also for j == 0)
                else if (target > ops[count - 1].offset)
                    i = count - 1; // a jump past the last operation ends the expression
                else
                    return result;
                break;
            }
            case DW_OP_nop: break;
            case DW_OP_stack_value:
                // A computed value: it has no home in memory.
                if (!m.ok || m.depth == 0 || i + 1 != count)
                    return result;
                result.kind = ExprValue;
                result.value = m.top();
                return result;
            default:
                // Pieces, implicit values and pointers, entry values, TLS: not followed.
                return result;
            }
        }
        if (!m.ok)
            return result;
    }
    // An expression that leaves nothing on the stack, such as a lone DW_OP_nop, names no location.
    if (!m.ok || m.depth == 0)
        return result;
    result.kind = ExprMemory;
    // With a frame base of 0x7ffc1000, DW_OP_fbreg -20 ends here as memory at 0x7ffc0fec; the
    // variable itself is not read.
    result.value = m.top();
    result.static_address = static_address;
    return result;
}

} // namespace dbghelp
