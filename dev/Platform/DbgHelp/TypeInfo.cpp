// Type queries over the debug information entries: ids are entry offsets in the
// module's debug information.
#include "DbgHelp/DbgHelpInternal.h"
#include "Win32/Process.h"

#include <dwarf.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dbghelp {

namespace {

// Answers SymGetTypeInfo by turning a module base and an id into a debug entry and reading the
// requested property from it. Most requests first follow references through peel or referenced, so
// an id may name a variable or member as well as a type. The code holds no state of its own:
// qualified names are kept in the session's name store under the same base and id. An id has
// meaning only together with its module base.
const int MaxChain = 16; // typedef and qualifier chains, nesting of scopes

bool is_qualifier(int tag) {
    return tag == DW_TAG_const_type || tag == DW_TAG_volatile_type ||
           tag == DW_TAG_restrict_type || tag == DW_TAG_atomic_type;
}

// These entries are not types themselves, so peel first steps to the type they refer to. For an
// inheritance entry that is the base class.
bool is_data(int tag) {
    return tag == DW_TAG_variable || tag == DW_TAG_formal_parameter || tag == DW_TAG_member ||
           tag == DW_TAG_inheritance;
}

bool is_udt(int tag) {
    return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

bool is_pointer(int tag) {
    return tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type ||
           tag == DW_TAG_rvalue_reference_type || tag == DW_TAG_ptr_to_member_type;
}

// The integrating lookup also follows an entry to its abstract origin or specification, which is
// where inlined variables keep their type. The attribute is read before out is written, so both
// arguments may be the same entry. False also stands for void, which has no type entry.
bool referenced(Dwarf_Die *die, Dwarf_Die *out) {
    Dwarf_Attribute attr;
    return dwarf_attr_integrate(die, DW_AT_type, &attr) && dwarf_formref_die(&attr, out);
}

// Follows typedefs and qualifiers (and, from data, its type) to the type that matters.
bool peel(Dwarf_Die *die, Dwarf_Die *out, bool through_typedefs) {
    Dwarf_Die cur = *die;
    if (is_data(dwarf_tag(&cur)) && !referenced(&cur, &cur))
        return false;
    // The limit ends the walk on a circular or overlong chain. A const typedef of const int takes
    // four passes: const, typedef, const, int. Without through_typedefs it stops at the typedef.
    for (int i = 0; i < MaxChain; ++i) {
        int tag = dwarf_tag(&cur);
        if (!is_qualifier(tag) && !(through_typedefs && tag == DW_TAG_typedef)) {
            *out = cur;
            return true;
        }
        if (!referenced(&cur, &cur))
            return false;
    }
    return false;
}

// Decides both the child count and the child list in SymGetTypeInfo, so the two requests agree on
// which entries have an index.
bool is_member_child(Dwarf_Die *child) {
    int tag = dwarf_tag(child);
    if (tag == DW_TAG_inheritance)
        return true;
    if (tag != DW_TAG_member)
        return false;
    // Static members are declarations (or external), not part of the object.
    Dwarf_Attribute attr;
    bool flag = false;
    if (dwarf_attr(child, DW_AT_declaration, &attr) && dwarf_formflag(&attr, &flag) == 0 && flag)
        return false;
    if (dwarf_attr(child, DW_AT_external, &attr) && dwarf_formflag(&attr, &flag) == 0 && flag)
        return false;
    return true;
}

// The class, struct or union whose members an id lists; false for anything else.
bool udt_of(Dwarf_Die *die, Dwarf_Die *out) {
    // Pointers are not followed: a variable of class type lists the members of its class, a
    // pointer to that class lists none.
    return peel(die, out, true) && is_udt(dwarf_tag(out));
}

bool offset_id(Dwarf_Die *die, DWORD *out) {
    // An offset of -1 is libdw's error value; offsets above 32 bits can't be expressed as an id
    // and are refused instead of being cut.
    Dwarf_Off offset = dwarf_dieoffset(die);
    if (offset == Dwarf_Off(-1) || offset > 0xFFFFFFFFu)
        return false;
    *out = DWORD(offset);
    return true;
}

DWORD symtag_of(Dwarf_Die *die) {
    int tag = dwarf_tag(die);
    // Qualifiers have no tag of their own in the answer, so "const int" reports a base type.
    // Typedefs are kept, so a const typedef reports a typedef; "const void" leads to no entry and
    // gives SymTagNull.
    if (is_qualifier(tag)) {
        Dwarf_Die under;
        if (!peel(die, &under, false))
            return SymTagNull;
        tag = dwarf_tag(&under);
    }
    switch (tag) {
    case DW_TAG_subprogram: return SymTagFunction;
    case DW_TAG_variable: case DW_TAG_formal_parameter: case DW_TAG_member: return SymTagData;
    case DW_TAG_structure_type: case DW_TAG_class_type: case DW_TAG_union_type: return SymTagUDT;
    case DW_TAG_enumeration_type: return SymTagEnum;
    case DW_TAG_subroutine_type: return SymTagFunctionType;
    case DW_TAG_array_type: return SymTagArrayType;
    case DW_TAG_base_type: case DW_TAG_unspecified_type: return SymTagBaseType;
    case DW_TAG_typedef: return SymTagTypedef;
    case DW_TAG_inheritance: return SymTagBaseClass;
    default: return is_pointer(tag) ? SymTagPointerType : SymTagNull;
    }
}

DWORD basic_type_of(Dwarf_Die *die) {
    Dwarf_Die cur;
    if (!peel(die, &cur, true))
        return btNoType;
    if (dwarf_tag(&cur) == DW_TAG_enumeration_type) {
        Dwarf_Die under;
        if (!referenced(&cur, &under))
            return btInt; // C enumerations carry no base type; they are ints
        // An enumeration with a declared base is reported as that base type, which may itself be a
        // typedef.
        if (!peel(&under, &cur, true))
            return btNoType;
    }
    if (dwarf_tag(&cur) != DW_TAG_base_type)
        return btNoType;
    Dwarf_Attribute attr;
    Dwarf_Word encoding = 0, size = 0;
    if (!dwarf_attr(&cur, DW_AT_encoding, &attr) || dwarf_formudata(&attr, &encoding) != 0)
        return btNoType;
    if (dwarf_attr(&cur, DW_AT_byte_size, &attr))
        dwarf_formudata(&attr, &size);
    const char *name = dwarf_diename(&cur);
    switch (encoding) {
    case DW_ATE_float: return btFloat;
    case DW_ATE_boolean: return btBool;
    case DW_ATE_signed_char: case DW_ATE_unsigned_char: return btChar;
    // wchar_t has the same encoding as a plain signed integer, so only its name tells them apart.
    case DW_ATE_signed: return name && strcmp(name, "wchar_t") == 0 ? btWChar : btInt;
    case DW_ATE_unsigned: return btUInt;
    // Size separates the Unicode characters: 2 bytes for char16_t, 4 for char32_t, and anything
    // else is taken as a plain character.
    case DW_ATE_UTF: return size == 2 ? btChar16 : size == 4 ? btChar32 : btChar;
    default: return btNoType;
    }
}

bool member_offset(Dwarf_Die *die, DWORD *out) {
    Dwarf_Attribute attr;
    Dwarf_Word value = 0;
    if (dwarf_attr(die, DW_AT_data_member_location, &attr)) {
        if (dwarf_formudata(&attr, &value) == 0) {
            *out = DWORD(value);
            return true;
        }
        // Older producers write the offset as an expression.
        Dwarf_Op *ops = nullptr;
        size_t count = 0;
        // Only the simple form "add this constant" gives an offset that holds for every object, so
        // any other expression is refused.
        if (dwarf_getlocation(&attr, &ops, &count) == 0 && count == 1 &&
            ops[0].atom == DW_OP_plus_uconst) {
            *out = DWORD(ops[0].number);
            return true;
        }
        return false; // a virtual base: where it lies depends on the object
    }
    // Bit fields may give their position in bits from the start of the object. Bit 37 gives byte
    // 4; the remaining 5 bits are not reported.
    if (dwarf_attr(die, DW_AT_data_bit_offset, &attr) && dwarf_formudata(&attr, &value) == 0) {
        *out = DWORD(value / 8);
        return true;
    }
    *out = 0; // union members
    return true;
}

// The chain of entries from the unit down to (not including) the target.
int ancestors(Dwarf_Die *die, Dwarf_Die *path) {
    // Debug entries don't record their parent, so the path is searched from the unit downwards. It
    // holds at most MaxChain entries without the unit itself, and the result is their number, or
    // -1 on failure.
    Dwarf_Die cu;
    if (!dwarf_diecu(die, &cu, nullptr, nullptr))
        return -1;
    Dwarf_Off target = dwarf_dieoffset(die);
    Dwarf_Die cur = cu;
    int depth = 0;
    for (;;) {
        Dwarf_Die child;
        if (dwarf_child(&cur, &child) != 0)
            return -1;
        for (;;) {
            Dwarf_Off offset = dwarf_dieoffset(&child);
            if (offset == target)
                return depth;
            Dwarf_Die next;
            int more = dwarf_siblingof(&child, &next);
            if (more < 0)
                return -1;
            // Entries are stored depth first, so a child's descendants lie between it and its next
            // sibling. With siblings at 0x40 and 0x90, target 0x58 must be inside 0x40. The last
            // sibling has no upper bound, and testing more first avoids reading a next that was
            // not set.
            if (offset < target && (more != 0 || dwarf_dieoffset(&next) > target)) {
                if (depth == MaxChain)
                    return -1;
                path[depth++] = child;
                cur = child;
                break;
            }
            if (more != 0)
                return -1;
            child = next;
        }
    }
}

const char *qualified_name(uint64_t mod_base, DWORD id, Dwarf_Die *die) {
    const char *own = dwarf_diename(die);
    if (!own)
        return nullptr;
    if (const char *kept = kept_name(mod_base, id))
        return kept;
    Dwarf_Die path[MaxChain];
    // On failure depth is -1, the loop doesn't run, and the name is given without its scopes.
    int depth = ancestors(die, path);
    std::string name;
    for (int i = 0; i < depth; ++i) {
        int tag = dwarf_tag(&path[i]);
        // Functions and blocks add nothing, so a type T local to a function in namespace n is
        // named "n::T".
        if (tag != DW_TAG_namespace && !is_udt(tag))
            continue;
        const char *part = dwarf_diename(&path[i]);
        name += part ? part : "(anonymous namespace)";
        name += "::";
    }
    name += own;
    return keep_name(mod_base, id, name.c_str());
}

const char *name_of(uint64_t mod_base, DWORD id, Dwarf_Die *die) {
    int tag = dwarf_tag(die);
    Dwarf_Die other;
    // These have no name of their own and take that of the type they refer to. The id changes with
    // the entry, so the name is kept under the same key as when that type is asked for directly.
    if (tag == DW_TAG_inheritance || is_qualifier(tag)) {
        DWORD other_id = 0;
        if (!referenced(die, &other) || !offset_id(&other, &other_id))
            return nullptr;
        return name_of(mod_base, other_id, &other);
    }
    if (is_udt(tag) || tag == DW_TAG_enumeration_type || tag == DW_TAG_typedef)
        return qualified_name(mod_base, id, die);
    // No name is put together for these types, so the name request fails with ENOENT; callers can
    // follow TI_GET_TYPE instead.
    if (is_pointer(tag) || tag == DW_TAG_array_type || tag == DW_TAG_subroutine_type)
        return nullptr;
    return dwarf_diename(die);
}

bool fail(DWORD error) {
    SetLastError(error);
    return false;
}

} // namespace

// Accepts a variable or member as well as a type. Where out is not written the result is false, as
// for void.
bool type_size(Dwarf_Die *type, uint64_t *out) {
    Dwarf_Die cur;
    if (!peel(type, &cur, true))
        return false;
    Dwarf_Attribute attr;
    Dwarf_Word size = 0;
    if (is_pointer(dwarf_tag(&cur))) {
        // Pointer and reference entries may leave out their size; 8 bytes is the address size of a
        // 64-bit process.
        if (!dwarf_attr(&cur, DW_AT_byte_size, &attr) || dwarf_formudata(&attr, &size) != 0)
            size = 8;
        *out = size;
        return true;
    }
    // Also works out the size of arrays from their bounds and element type; a type that is only
    // declared has no size and fails.
    if (dwarf_aggregate_size(&cur, &size) != 0)
        return false;
    *out = size;
    return true;
}

} // namespace dbghelp

using namespace dbghelp;

BOOL SymGetTypeInfo(HANDLE process, DWORD64 mod_base, ULONG type_id,
                    IMAGEHLP_SYMBOL_TYPE_INFO get_type, PVOID info) {
    if (!is_current_process(process) || !info || type_id == 0)
        return fail(EINVAL);
    Dwfl_Module *module = session() ? module_at(mod_base) : nullptr;
    Dwarf_Addr start = 0, bias = 0;
    if (module)
        dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The base must be the exact start of the module. An address further inside still finds the
    // module but is refused here, since ids belong to a base and not to an address.
    Dwarf *dwarf = module && start == mod_base ? dwfl_module_getdwarf(module, &bias) : nullptr;
    Dwarf_Die die;
    if (!dwarf || !dwarf_offdie(dwarf, type_id, &die))
        return fail(ENOENT);
    int tag = dwarf_tag(&die);
    if (tag <= 0 || tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit)
        return fail(ENOENT);

    Dwarf_Die other;
    // The request decides what info must point to: a ULONG64 for the length, a const char pointer
    // for the name, a parameter block for the children, and a DWORD for the rest.
    switch (get_type) {
    case TI_GET_SYMTAG:
        *static_cast<DWORD *>(info) = symtag_of(&die);
        return TRUE;
    case TI_GET_SYMNAME: {
        const char *name = name_of(mod_base, type_id, &die);
        if (!name)
            return fail(ENOENT);
        *static_cast<const char **>(info) = name;
        return TRUE;
    }
    case TI_GET_LENGTH: {
        uint64_t size = 0;
        if (!type_size(&die, &size))
            return fail(ENOENT);
        *static_cast<ULONG64 *>(info) = size;
        return TRUE;
    }
    // Both requests get the same answer. A function returning void or a pointer to void has no
    // type entry and ends in ENOENT.
    case TI_GET_TYPE: case TI_GET_TYPEID: {
        DWORD id = 0;
        if (!referenced(&die, &other) || !offset_id(&other, &id))
            return fail(ENOENT);
        *static_cast<DWORD *>(info) = id;
        return TRUE;
    }
    case TI_GET_BASETYPE: {
        DWORD basic = basic_type_of(&die);
        if (basic == btNoType)
            return fail(ENOENT);
        *static_cast<DWORD *>(info) = basic;
        return TRUE;
    }
    case TI_GET_CHILDRENCOUNT: case TI_FINDCHILDREN: {
        DWORD total = 0;
        Dwarf_Die udt, child;
        // An empty structure, or an id that is no structure at all, is no error: the count is 0
        // and the call succeeds.
        bool has = udt_of(&die, &udt) && dwarf_child(&udt, &child) == 0;
        if (has) {
            Dwarf_Die walk = child;
            do {
                if (is_member_child(&walk))
                    ++total;
            } while (dwarf_siblingof(&walk, &walk) == 0);
        }
        if (get_type == TI_GET_CHILDRENCOUNT) {
            *static_cast<DWORD *>(info) = total;
            return TRUE;
        }
        TI_FINDCHILDREN_PARAMS *params = static_cast<TI_FINDCHILDREN_PARAMS *>(info);
        // Widened to 64 bits so that the sum can't wrap: Start 0xFFFFFFFF with Count 1 gives
        // 0x100000000 and is refused.
        uint64_t first = params->Start, count = params->Count;
        if (first + count > total)
            return fail(EINVAL);
        // The ids run on past the declared one-element array, into the caller's room.
        ULONG *ids = reinterpret_cast<ULONG *>(reinterpret_cast<char *>(params) +
                                               offsetof(TI_FINDCHILDREN_PARAMS, ChildId));
        uint64_t index = 0;
        if (has && count > 0) {
            do {
                // In a do loop, continue goes to the condition, so the step to the next sibling
                // still happens.
                if (!is_member_child(&child))
                    continue;
                // The index counts members only. Start 1 with Count 2 takes the second and third
                // member into ids[0] and ids[1].
                if (index >= first && index < first + count) {
                    DWORD id = 0;
                    if (!offset_id(&child, &id))
                        return fail(ENOENT);
                    ids[index - first] = id;
                }
                ++index;
            } while (dwarf_siblingof(&child, &child) == 0);
        }
        return TRUE;
    }
    case TI_GET_OFFSET: {
        DWORD offset = 0;
        // Only members and base classes have a place inside an object. The offset is in bytes from
        // the start of the type that holds them.
        if ((tag != DW_TAG_member && tag != DW_TAG_inheritance) || !member_offset(&die, &offset))
            return fail(ENOENT);
        *static_cast<DWORD *>(info) = offset;
        return TRUE;
    }
    }
    // Reached for request kinds that have no case above.
    return fail(EINVAL);
}
