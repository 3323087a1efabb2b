// The symbol-handler session over libdwfl: modules of our process, symbols, source
// lines, demangling and the substitute's own version information.
#include "DbgHelp/DbgHelpInternal.h"
#include "Win32/Process.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/version.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

// Answers symbol queries about the running process from libdwfl. SymInitialize opens the one
// session and reports the mapped modules; an address then goes through module_at to its module,
// and from there to the ELF symbols, debug entries, line table or unwind tables. The session, the
// options, the last frame record and the kept names are globals shared by these calls, and
// SymCleanup drops all of them but the options. Text handed out by pointer therefore lives no
// longer than the session. The version queries at the end need no session, and failures are
// reported as errno values through SetLastError.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(intptr_t(-2)); }

namespace dbghelp {

namespace {

struct Session {
    // Null means that no session is open; SymInitialize refuses to run while it is set, and
    // SymCleanup sets it back.
    Dwfl *dwfl = nullptr;
    // libdwfl keeps a pointer to this structure rather than a copy, so it has to live as long as
    // dwfl does.
    Dwfl_Callbacks callbacks{};
    std::string search_path; // ':'-separated extra folders for debug files
    char *debuginfo_path = nullptr;
};

Session g_session;
DWORD g_options = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS;
FrameRecord g_last_frame;
// Keyed by module base and entry id. Nodes of a std::map don't move, so text handed out for one
// key stays valid while other keys are added.
std::map<std::pair<uint64_t, uint32_t>, std::string> g_names;

// Returns the descriptor, or -1 when the file can't be opened. The path goes out as a malloc copy
// because libdwfl takes it over and frees it.
int open_debug_file(const std::string &path, char **found) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        *found = strdup(path.c_str());
    return fd;
}

// Separate debug files are looked for on this machine only (by build id, then by the
// debug link beside the file, in ".debug", under /usr/lib/debug and in the folders
// given to SymInitialize); a configured network server is never asked.
int find_local_debuginfo(Dwfl_Module *module, void **, const char *, Dwarf_Addr,
                         const char *file_name, const char *debuglink, GElf_Word,
                         char **found) {
    const unsigned char *bits = nullptr;
    GElf_Addr vaddr = 0;
    int length = dwfl_module_build_id(module, &bits, &vaddr);
    // The first byte of the id names a folder and the rest the file, so an id of one byte would
    // leave no file name. Bytes ab cd ef give "/usr/lib/debug/.build-id/ab/cdef.debug".
    if (length > 1) {
        static const char hex[] = "0123456789abcdef";
        std::string path = "/usr/lib/debug/.build-id/";
        for (int i = 0; i < length; ++i) {
            path += hex[bits[i] >> 4];
            path += hex[bits[i] & 15];
            if (i == 0)
                path += '/';
        }
        path += ".debug";
        int fd = open_debug_file(path, found);
        if (fd >= 0)
            return fd;
    }
    if (!debuglink || !*debuglink)
        return -1;
    // A name without a slash is looked for in the current folder. For "/usr/lib/libx.so" the
    // folder is "/usr/lib"; for a file directly under the root it is empty, and the slash added
    // below still makes a correct path.
    std::string folder = ".";
    if (file_name) {
        const char *slash = strrchr(file_name, '/');
        if (slash)
            folder.assign(file_name, size_t(slash - file_name));
    }
    std::string candidates[] = {folder, folder + "/.debug", "/usr/lib/debug" + folder};
    for (const std::string &dir : candidates) {
        std::string path = dir + "/" + debuglink;
        // A debug link may carry the module's own file name. Opening that file again would end the
        // search with the module itself in place of its separate debug file.
        if (file_name && path == file_name)
            continue;
        int fd = open_debug_file(path, found);
        if (fd >= 0)
            return fd;
    }
    const std::string &extra = g_session.search_path;
    // Empty parts are skipped. With "/a::/b" the loop tries "/a" (0 to 2), passes over the empty
    // part at 3, tries "/b" (4 to 6) and stops at 7.
    for (size_t at = 0; at < extra.size();) {
        size_t end = extra.find(':', at);
        if (end == std::string::npos)
            end = extra.size();
        if (end > at) {
            int fd = open_debug_file(extra.substr(at, end - at) + "/" + debuglink, found);
            if (fd >= 0)
                return fd;
        }
        at = end + 1;
    }
    return -1;
}

// Runs once for each module from dwfl_getmodules. The results are thrown away on purpose: libdwfl
// reads these tables on first use and keeps them, so asking now spares later lookups the loading.
int preload_module(Dwfl_Module *module, void **, const char *, Dwarf_Addr, void *) {
    dwfl_module_getsymtab(module);
    Dwarf_Addr bias = 0;
    Dwarf *dwarf = dwfl_module_getdwarf(module, &bias);
    if (dwarf) {
        Dwarf_Aranges *aranges = nullptr;
        size_t count = 0;
        dwarf_getaranges(dwarf, &aranges, &count);
        Dwarf_Die *cu = nullptr;
        while ((cu = dwfl_module_nextcu(module, cu, &bias)) != nullptr) {
            size_t lines = 0;
            dwfl_getsrclines(cu, &lines);
        }
        dwfl_module_dwarf_cfi(module, &bias);
    }
    // Stands outside the test for debug information, because this unwind table belongs to the
    // loaded file itself and is usually there even in a stripped module.
    dwfl_module_eh_cfi(module, &bias);
    return DWARF_CB_OK;
}

// A plain begin starts the list afresh and drops modules that are not reported again; the add form
// keeps those already known and only brings in new ones. The end call is needed in both cases,
// even after a failed report, to close the reporting phase.
bool report_modules(bool add) {
    if (add)
        dwfl_report_begin_add(g_session.dwfl);
    else
        dwfl_report_begin(g_session.dwfl);
    int result = dwfl_linux_proc_report(g_session.dwfl, getpid());
    dwfl_report_end(g_session.dwfl, nullptr, nullptr);
    return result == 0;
}

// Returns false so that a BOOL function can set the error and leave in one statement.
bool fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Only the first name is folded to lower case, so the second must be given in lower case. The last
// comparison is true only when both names ended together: "dbghelp.dl" fails against
// "dbghelp.dll".
bool is_name(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        if (x != *b)
            return false;
    }
    return *a == *b;
}

bool is_substitute_file(const char *file) {
    if (!file)
        return false;
    const char *base = file;
    for (const char *p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return is_name(base, "dbghelp.dll");
}

const DWORD VersionMagic = 0x47424456u; // "VDBG"
// The block starts with the magic and the total block size, four bytes each; the fixed file
// information follows.
const DWORD VersionHeader = 8;
const DWORD VersionBlockSize = VersionHeader + DWORD(sizeof(VS_FIXEDFILEINFO));

// Function definitions sit in the unit or inside namespaces and classes.
bool find_function(Dwarf_Die *parent, uint64_t pc, Dwarf_Die *out, int level) {
    Dwarf_Die child;
    // The unit's children are level 0, so 17 levels are searched and anything deeper counts as not
    // found. A nonzero result from dwarf_child covers both an entry without children and an error.
    if (level > 16 || dwarf_child(parent, &child) != 0)
        return false;
    do {
        switch (dwarf_tag(&child)) {
        case DW_TAG_subprogram:
            // Mere declarations have no code range and are passed over here, so a member function
            // declared in its class is found at its definition. Errors are negative and also count
            // as no match.
            if (dwarf_haspc(&child, pc) > 0) {
                *out = child;
                return true;
            }
            break;
        case DW_TAG_namespace: case DW_TAG_class_type: case DW_TAG_structure_type:
        case DW_TAG_union_type: case DW_TAG_module:
            if (find_function(&child, pc, out, level + 1))
                return true;
            break;
        default:
            break;
        }
    } while (dwarf_siblingof(&child, &child) == 0);
    return false;
}

// Cuts the parameter list (and what trails it) off a demangled function name.
void strip_parameters(char *text) {
    size_t n = strlen(text);
    auto trim = [&] {
        while (n > 0 && text[n - 1] == ' ')
            --n;
    };
    auto ends_with = [&](const char *tail) {
        size_t t = strlen(tail);
        return n >= t && memcmp(text + n - t, tail, t) == 0;
    };
    // Tails can be stacked, so the loop runs until a pass removes nothing. "f(int) const [clone
    // .part.0]" loses the clone note, then the space and " const", which leaves "f(int)" for the
    // step below. Only n shrinks; the text is cut once at the end.
    for (bool changed = true; changed;) {
        changed = false;
        trim();
        if (n > 0 && text[n - 1] == ']') {
            size_t open = n - 1;
            while (open > 0 && text[open] != '[')
                --open;
            // Other brackets are part of the name, as in "operator[]", and stay.
            if (strncmp(text + open, "[clone ", 7) == 0) {
                n = open;
                changed = true;
                continue;
            }
        }
        static const char *const qualifiers[] = {" const", " volatile", " &&", " &", " noexcept"};
        for (const char *q : qualifiers) {
            if (ends_with(q)) {
                n -= strlen(q);
                changed = true;
                break;
            }
        }
    }
    // Walks back from the last parenthesis to its partner, so nested lists go as one piece:
    // "f(void (*)(int))" becomes "f". Only the last group is cut, which keeps the name in
    // "A::operator()(int)" as "A::operator()".
    if (n > 0 && text[n - 1] == ')') {
        int depth = 0;
        for (size_t i = n; i-- > 0;) {
            if (text[i] == ')')
                ++depth;
            else if (text[i] == '(' && --depth == 0) {
                n = i;
                break;
            }
        }
    }
    text[n] = 0;
}

// The size counts the terminator and must be at least 1, because size - 1 would wrap at 0; the
// callers check this first. "abcdef" with size 4 gives "abc" and length 3.
void copy_cut(const char *text, char *out, size_t size, ULONG *length) {
    size_t n = strlen(text);
    if (n > size - 1)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
    if (length)
        *length = ULONG(n);
}

} // namespace

Dwfl *session() { return g_session.dwfl; }

// Compares with the pseudo handle by value, so a different handle value is refused even if it
// refers to this process.
bool is_current_process(HANDLE process) { return process == GetCurrentProcess(); }

Dwfl_Module *module_at(uint64_t address) {
    if (!g_session.dwfl)
        return nullptr;
    Dwfl_Module *module = dwfl_addrmodule(g_session.dwfl, address);
    // A library loaded since SymInitialize: report the maps again, but only for an
    // address that is mapped at all, and never from the crash filter.
    if (!module && !in_crash_filter()) {
        // The byte itself is not used. Reading it shows whether the address is mapped, which saves
        // a costly rescan for values that are no addresses at all.
        uint8_t probe;
        if (safe_read(address, &probe, 1) && report_modules(true))
            module = dwfl_addrmodule(g_session.dwfl, address);
    }
    return module;
}

// Fills chain from the outside in: the function first, then each nested block or inlined call that
// holds pc. The caller provides room for MaxScopeDepth entries. The result is the number filled,
// or 0 when no function is found, and bias is written only on success.
int find_scopes(Dwfl_Module *module, uint64_t pc, Dwarf_Die *chain, uint64_t *bias) {
    if (!module)
        return 0;
    Dwarf_Addr b = 0;
    Dwarf_Die *found = dwfl_module_addrdie(module, pc, &b);
    if (!found)
        return 0;
    Dwarf_Die cu = *found;
    // Debug entries hold link-time addresses. With a bias of 0x555555554000, pc 0x555555555139
    // becomes 0x1139.
    uint64_t rel = pc - b;
    if (!find_function(&cu, rel, &chain[0], 0))
        return 0;
    int depth = 1;
    while (depth < MaxScopeDepth) {
        Dwarf_Die child;
        bool deeper = false;
        if (dwarf_child(&chain[depth - 1], &child) == 0) {
            do {
                int tag = dwarf_tag(&child);
                if ((tag == DW_TAG_lexical_block || tag == DW_TAG_inlined_subroutine ||
                     tag == DW_TAG_try_block || tag == DW_TAG_catch_block) &&
                    dwarf_haspc(&child, rel) > 0) {
                    // The search goes on inside the first child that matches. When chain is full
                    // the loop ends, and the scopes found so far are still returned.
                    chain[depth++] = child;
                    deeper = true;
                    break;
                }
            } while (dwarf_siblingof(&child, &child) == 0);
        }
        if (!deeper)
            break;
    }
    *bias = b;
    return depth;
}

bool frame_base_at(Dwarf_Die *function, uint64_t pc, uint64_t bias, const Registers &regs,
                   bool has_cfa, uint64_t cfa, uint64_t *out) {
    Dwarf_Attribute attr;
    if (!dwarf_attr_integrate(function, DW_AT_frame_base, &attr))
        return false;
    Dwarf_Op *expr = nullptr;
    size_t length = 0;
    // A location list can give different expressions for different parts of the function, so the
    // link-time pc picks the one in force. A result of 0 means that none covers this address.
    if (dwarf_getlocation_addr(&attr, pc - bias, &expr, &length, 1) <= 0)
        return false;
    ExprInput in;
    in.regs = &regs;
    in.has_cfa = has_cfa;
    in.cfa = cfa;
    ExprResult r = evaluate(expr, length, in);
    switch (r.kind) {
    // For a frame base the computed address is itself the answer and is not read through. A bare
    // register, handled below, stands for its content instead.
    case ExprMemory: case ExprValue:
        *out = r.value;
        return true;
    case ExprRegister:
        if (!regs.has(r.reg))
            return false;
        *out = regs.value[r.reg];
        return true;
    default:
        return false;
    }
}

FrameRecord &last_frame() { return g_last_frame; }

// Copies the text. The pointer returned holds until the same key is stored again or forget_names
// runs.
const char *keep_name(uint64_t mod_base, uint32_t id, const char *text) {
    std::string &kept = g_names[std::make_pair(mod_base, id)];
    kept = text;
    return kept.c_str();
}

const char *kept_name(uint64_t mod_base, uint32_t id) {
    // Uses find because operator[] would add an empty entry for a name that was never kept.
    auto it = g_names.find(std::make_pair(mod_base, id));
    return it == g_names.end() ? nullptr : it->second.c_str();
}

void forget_names() { g_names.clear(); }

} // namespace dbghelp

using namespace dbghelp;

API_VERSION *ImagehlpApiVersion() {
    static API_VERSION version = {1, 0, 0, 0};
    return &version;
}

// The deferred-loads bit is read only in SymInitialize, so it must be set before that call; the
// undecorate bit is read at each SymFromAddr.
DWORD SymSetOptions(DWORD options) {
    g_options = options;
    return g_options;
}

DWORD SymGetOptions() { return g_options; }

BOOL SymInitialize(HANDLE process, const char *search_path, BOOL invade_process) {
    if (!is_current_process(process))
        return fail(EINVAL);
    if (g_session.dwfl)
        return fail(EEXIST);
    g_session.search_path.clear();
    // Turns the ';' between folders into the ':' that find_local_debuginfo splits at, so "/a;/b"
    // is stored as "/a:/b". A null path leaves the list empty.
    for (const char *p = search_path; p && *p; ++p)
        g_session.search_path += *p == ';' ? ':' : *p;
    g_session.debuginfo_path = nullptr;
    g_session.callbacks = Dwfl_Callbacks{};
    g_session.callbacks.find_elf = dwfl_linux_proc_find_elf;
    g_session.callbacks.find_debuginfo = find_local_debuginfo;
    g_session.callbacks.debuginfo_path = &g_session.debuginfo_path;
    g_session.dwfl = dwfl_begin(&g_session.callbacks);
    if (!g_session.dwfl)
        return fail(ENOMEM);
    // On failure the half-made session is closed and the pointer cleared, or the next attempt
    // would be refused with EEXIST.
    if (!report_modules(false)) {
        dwfl_end(g_session.dwfl);
        g_session.dwfl = nullptr;
        return fail(ENOENT);
    }
    // Deferred loading is on by default, so asking to invade the process preloads nothing unless
    // that option was cleared beforehand.
    if (invade_process && !(g_options & SYMOPT_DEFERRED_LOADS))
        dwfl_getmodules(g_session.dwfl, preload_module, nullptr, 0);
    g_last_frame = FrameRecord();
    return TRUE;
}

BOOL SymCleanup(HANDLE process) {
    if (!is_current_process(process))
        return fail(EINVAL);
    if (!g_session.dwfl)
        return fail(ENOENT);
    // Frees the modules with their debug data, so entries, line records and file names obtained
    // from them end here. The frame record, scope and kept names are cleared along with it so that
    // a later session starts without them.
    dwfl_end(g_session.dwfl);
    g_session.dwfl = nullptr;
    g_last_frame = FrameRecord();
    forget_scope();
    forget_names();
    return TRUE;
}

DWORD64 SymGetModuleBase(HANDLE process, DWORD64 address) {
    if (!is_current_process(process))
        return 0;
    Dwfl_Module *module = module_at(address);
    if (!module)
        return 0;
    // This start address is also what SymGetTypeInfo expects as its module base.
    Dwarf_Addr start = 0;
    dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    return start;
}

PVOID SymFunctionTableAccess(HANDLE process, DWORD64 address) {
    if (!is_current_process(process))
        return nullptr;
    Dwfl_Module *module = module_at(address);
    if (!module)
        return nullptr;
    Dwarf_Addr bias = 0;
    // The table from the loaded file comes first because it doesn't depend on debug information.
    // The pointer belongs to the module, and the caller must not free it.
    Dwarf_CFI *cfi = dwfl_module_eh_cfi(module, &bias);
    if (!cfi)
        cfi = dwfl_module_dwarf_cfi(module, &bias);
    return cfi;
}

DWORD UnDecorateSymbolName(const char *name, char *out, DWORD size, DWORD flags) {
    if (!name || !out || size == 0) {
        SetLastError(EINVAL);
        return 0;
    }
    // Names without this prefix, such as "main", are not mangled C++ names and are copied
    // unchanged.
    if (strncmp(name, "_Z", 2) != 0) {
        ULONG length = 0;
        copy_cut(name, out, size, &length);
        return length;
    }
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (!plain || status != 0) {
        free(plain);
        SetLastError(EINVAL);
        return 0;
    }
    if (flags & UNDNAME_NAME_ONLY)
        strip_parameters(plain);
    ULONG length = 0;
    copy_cut(plain, out, size, &length);
    free(plain);
    return length;
}

BOOL SymFromAddr(HANDLE process, DWORD64 address, DWORD64 *displacement, SYMBOL_INFO *symbol) {
    if (displacement)
        *displacement = 0;
    // The caller must fill in SizeOfStruct and MaxNameLen before the call; MaxNameLen tells how
    // much room follows the structure for the name.
    if (!is_current_process(process) || !symbol || symbol->SizeOfStruct != sizeof(SYMBOL_INFO) ||
        symbol->MaxNameLen == 0)
        return fail(EINVAL);
    if (!g_session.dwfl)
        return fail(ENOENT);
    Dwfl_Module *module = module_at(address);
    if (!module)
        return fail(ENOENT);

    GElf_Off offset = 0;
    GElf_Sym sym{};
    const char *name = dwfl_module_addrinfo(module, address, &offset, &sym, nullptr, nullptr, nullptr);
    uint64_t start = address - offset, size = sym.st_size;
    ULONG tag = SymTagNull, index = 0;
    Dwarf_Die chain[MaxScopeDepth];
    uint64_t bias = 0;
    if (name) {
        int type = GELF_ST_TYPE(sym.st_info);
        // Whatever is not an object or thread-local symbol counts as a function, including symbols
        // without a type.
        tag = type == STT_OBJECT || type == STT_TLS ? SymTagData : SymTagFunction;
        if (tag == SymTagFunction && find_scopes(module, address, chain, &bias) > 0) {
            Dwarf_Off die = dwarf_dieoffset(&chain[0]);
            // The entry offset serves as the type id for SymGetTypeInfo. Ids have 32 bits, so a
            // larger offset becomes 0, which means no id.
            index = die <= 0xFFFFFFFFu ? ULONG(die) : 0;
        }
    } else {
        // No ELF symbol (a stripped table): the function's debug information may still
        // name it.
        if (find_scopes(module, address, chain, &bias) == 0)
            return fail(ENOENT);
        Dwarf_Attribute attr;
        // The linkage name is preferred because demangling it gives the enclosing namespaces and
        // classes too; the plain entry name is only the function's own.
        if (dwarf_attr_integrate(&chain[0], DW_AT_linkage_name, &attr))
            name = dwarf_formstring(&attr);
        if (!name)
            name = dwarf_diename(&chain[0]);
        Dwarf_Addr low = 0, high = 0;
        if (!name || dwarf_lowpc(&chain[0], &low) != 0)
            return fail(ENOENT);
        start = low + bias;
        size = dwarf_highpc(&chain[0], &high) == 0 && high > low ? high - low : 0;
        tag = SymTagFunction;
        Dwarf_Off die = dwarf_dieoffset(&chain[0]);
        index = die <= 0xFFFFFFFFu ? ULONG(die) : 0;
    }

    // Symbol versions ("memcpy@@GLIBC_2.14") are no part of the name.
    std::string unversioned;
    // The string is declared outside this block because name points into it until the copy at the
    // end.
    if (const char *at = strchr(name, '@')) {
        unversioned.assign(name, size_t(at - name));
        name = unversioned.c_str();
    }

    // Saved first because the memset clears it. The memset stops at Name, so the room behind the
    // header isn't touched.
    ULONG max_name = symbol->MaxNameLen;
    memset(symbol, 0, offsetof(SYMBOL_INFO, Name));
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = max_name;
    symbol->TypeIndex = index;
    symbol->Index = index;
    symbol->Size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(size);
    symbol->ModBase = SymGetModuleBase(process, address);
    symbol->Flags = tag == SymTagFunction ? SYMFLAG_FUNCTION : 0;
    symbol->Address = start;
    symbol->Tag = tag;
    // The name runs on past the declared one-character array, into the caller's room.
    char *out = reinterpret_cast<char *>(symbol) + offsetof(SYMBOL_INFO, Name);
    DWORD written = 0;
    if (g_options & SYMOPT_UNDNAME)
        written = UnDecorateSymbolName(name, out, max_name, UNDNAME_NAME_ONLY);
    // Nothing written means that undecorating was off or failed; the raw name is then given, and
    // the call still succeeds.
    if (written)
        symbol->NameLen = written;
    else
        copy_cut(name, out, max_name, &symbol->NameLen);
    if (displacement)
        *displacement = address - start;
    return TRUE;
}

BOOL SymGetLineFromAddr(HANDLE process, DWORD64 address, DWORD *displacement, IMAGEHLP_LINE *line) {
    if (displacement)
        *displacement = 0;
    if (!is_current_process(process) || !line || line->SizeOfStruct != sizeof(IMAGEHLP_LINE))
        return fail(EINVAL);
    if (!g_session.dwfl)
        return fail(ENOENT);
    Dwfl_Module *module = module_at(address);
    Dwfl_Line *found = module ? dwfl_module_getsrc(module, address) : nullptr;
    if (!found)
        return fail(ENOENT);
    Dwarf_Addr start = 0;
    int number = 0;
    const char *file = dwfl_lineinfo(found, &start, &number, nullptr, nullptr, nullptr);
    // Line number 0 marks code that belongs to no source line, so it is reported as not found.
    if (!file || number <= 0 || start > address)
        return fail(ENOENT);
    line->Key = found;
    line->LineNumber = DWORD(number);
    // The text is not copied; it belongs to the module's line data and is valid until SymCleanup.
    line->FileName = file;
    line->Address = start;
    if (displacement)
        *displacement = DWORD(address - start);
    return TRUE;
}

DWORD GetFileVersionInfoSizeA(const char *file, DWORD *handle) {
    if (handle)
        *handle = 0;
    if (!is_substitute_file(file)) {
        SetLastError(ENOENT);
        return 0;
    }
    return VersionBlockSize;
}

BOOL GetFileVersionInfoA(const char *file, DWORD, DWORD size, void *data) {
    if (!is_substitute_file(file))
        return fail(ENOENT);
    if (!data || size < VersionBlockSize)
        return fail(ENOBUFS);
    VS_FIXEDFILEINFO info{};
    info.dwSignature = VS_FFI_SIGNATURE;
    info.dwStrucVersion = 0x00010000u;
    // elfutils numbers its releases 0.N.
    info.dwFileVersionMS = DWORD(_ELFUTILS_VERSION / 1000) << 16 | DWORD(_ELFUTILS_VERSION % 1000);
    // The macro value is split at 1000: 1005 would give 1 in the upper word and 5 in the lower,
    // 0x00010005.
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwFileType = 2; // a library
    char *out = static_cast<char *>(data);
    memcpy(out, &VersionMagic, 4);
    memcpy(out + 4, &VersionBlockSize, 4);
    memcpy(out + VersionHeader, &info, sizeof(info));
    return TRUE;
}

BOOL VerQueryValueA(const void *block, const char *sub_block, void **buffer, UINT *length) {
    if (buffer)
        *buffer = nullptr;
    if (length)
        *length = 0;
    // The result points into the caller's block and is used as a structure of DWORDs, so the block
    // must start on a four-byte boundary.
    if (!block || !sub_block || !buffer || (uintptr_t(block) & 3) != 0)
        return fail(EINVAL);
    DWORD magic = 0;
    memcpy(&magic, block, 4);
    // Only a block filled by GetFileVersionInfoA and the root query, a single backslash, are
    // served; string tables are reported as not found.
    if (magic != VersionMagic || strcmp(sub_block, "\\") != 0)
        return fail(ENOENT);
    *buffer = const_cast<char *>(static_cast<const char *>(block)) + VersionHeader;
    if (length)
        *length = UINT(sizeof(VS_FIXEDFILEINFO));
    return TRUE;
}
