// The crash reporter over the debug-help library: stack walks from the current point or
// from a faulting context, frame lines, parameter and local lines, the exception filter.
#include "Core/Debug/DebugManager.h"

#include "Core/Debug/Log.h"
#include "DbgHelp/dbghelp.h"
#include "Win32/FileOps.h"
#include "Win32/Module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const u32 NameRoom = 1024;    // a symbol name as looked up
const u32 BareNameSize = 256; // its undecorated form
const u32 LineSize = 4096;    // one parameter or local with its members
const u32 MaxNesting = 8;     // members of members of ...
const u32 MaxTypeDepth = 12;  // typedef, array and member chains looked through
const u32 ChildWindow = 64;   // member ids asked for at once
const u32 MaxTextRanges = 64; // text members of one structure
const u32 TypeQueries = 20000; // type information asked for one parameter or local
const u32 KnownTypes = 512;    // types whose text content one line remembers

const char Dashes[] = "----------" "----------" "----------" "----------" "----------"
                      "----------" "----------" "----------" "----------" "----------"
                      "----------" "----------" "----------";
static_assert(sizeof(Dashes) == 131, "130 dashes");

// The filter that was installed before ours; it has the last word on a crash.
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
// A symbol session opened by a report before initialize(), which replaces it.
bool g_borrowed_session = false;

void copy_cut(const char *text, char *out, u32 size) {
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = 0;
}

// ----- frames

struct FrameText {
    bool has_symbol = false;
    u64 displacement = 0;
    char name[BareNameSize];
    bool has_line = false;
    const char *file = nullptr;
    u32 line = 0;
};

void look_up(u64 pc, FrameText *out) {
    HANDLE process = GetCurrentProcess();
    out->name[0] = 0;
    union {
        SYMBOL_INFO info;
        char room[sizeof(SYMBOL_INFO) + NameRoom];
    } symbol;
    memset(&symbol, 0, sizeof(symbol));
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = NameRoom;
    DWORD64 displacement = 0;
    if (SymFromAddr(process, pc, &displacement, &symbol.info)) {
        const char *decorated = symbol.room + offsetof(SYMBOL_INFO, Name);
        if (!UnDecorateSymbolName(decorated, out->name, BareNameSize, UNDNAME_NAME_ONLY))
            copy_cut(decorated, out->name, BareNameSize);
        out->has_symbol = true;
        out->displacement = displacement;
    }
    IMAGEHLP_LINE line;
    memset(&line, 0, sizeof(line));
    line.SizeOfStruct = sizeof(line);
    DWORD line_displacement = 0;
    if (SymGetLineFromAddr(process, pc, &line_displacement, &line) && line.FileName) {
        out->has_line = true;
        out->file = line.FileName;
        out->line = line.LineNumber;
    }
}

// The functions that ask for a report on someone else's behalf: their frames lead the
// walk and are left out, so that a listing starts where the report was made.
bool is_reporter(const char *name) {
    static const char *const reporters[] = {
        "DebugManager::get_call_stack", "DebugManager::dump_call_stack", "Log::assert_failed",
        "Log::fatal", "Log::error", "Log::warning", "log_report", "assert_report", "report_warning",
        "report_error", "report_raw",
    };
    for (const char *reporter : reporters)
        if (strcmp(name, reporter) == 0)
            return true;
    return false;
}

enum WalkStart { FromHere, FromFault };

typedef void (*FrameSink)(const STACKFRAME &frame, const FrameText &text, void *user);

// From here, the first frame is the reporting function that captured the context.
void walk(CONTEXT *context, WalkStart start, FrameSink sink, void *user) {
    HANDLE process = GetCurrentProcess();
    STACKFRAME frame;
    memset(&frame, 0, sizeof(frame));
    bool leading = start == FromHere;
    bool first = true;
    while (StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, context, nullptr,
                     SymFunctionTableAccess, SymGetModuleBase, nullptr)) {
        if (frame.AddrFrame.Offset == 0)
            break;
        FrameText text;
        look_up(frame.AddrPC.Offset, &text);
        if (leading) {
            bool own = first;
            first = false;
            if (own || (text.has_symbol && is_reporter(text.name)))
                continue;
            leading = false;
        }
        sink(frame, text, user);
    }
}

// Reports before initialize() still name their frames: a session of our own, loading
// only what the lookups need. Another owner's session is used as it is.
void ensure_symbols() {
    if (DebugManager::Instance().is_initialized() || g_borrowed_session)
        return;
    if (SymInitialize(GetCurrentProcess(), nullptr, FALSE))
        g_borrowed_session = true;
}

void drop_borrowed_session() {
    if (!g_borrowed_session)
        return;
    SymCleanup(GetCurrentProcess());
    g_borrowed_session = false;
}

// ----- the call stack as text

struct TextOut {
    char *buffer;
    u32 size;
    u32 used;
    bool full;
};

// Once a piece does not fit, it and everything after it are dropped.
void text_add(TextOut &out, const char *format, ...) PRINTF_LIKE(2, 3);
void text_add(TextOut &out, const char *format, ...) {
    if (out.full)
        return;
    u32 room = out.size - out.used;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out.buffer + out.used, room, format, args);
    va_end(args);
    if (n < 0 || u32(n) >= room) {
        out.buffer[out.used] = 0;
        out.full = true;
        return;
    }
    out.used += u32(n);
}

void text_frame(const STACKFRAME &frame, const FrameText &text, void *user) {
    TextOut &out = *static_cast<TextOut *>(user);
    if (text.has_symbol) {
        text_add(out, "%s\n", Dashes);
        text_add(out, "%s() +%llX  at", text.name, (unsigned long long)text.displacement);
    } else {
        text_add(out, "%016llX", (unsigned long long)frame.AddrPC.Offset);
    }
    if (text.has_line)
        text_add(out, "  %s:%u", text.file, text.line);
    text_add(out, "\n");
}

// ----- parameters and locals

struct Line {
    char text[LineSize];
    u32 used = 0;
    bool unreadable = false;

    Line() { text[0] = 0; }
    bool full() const { return used + 1 >= LineSize; }

    void add(const char *format, ...) PRINTF_LIKE(2, 3) {
        va_list args;
        va_start(args, format);
        int n = vsnprintf(text + used, LineSize - used, format, args);
        va_end(args);
        if (n < 0)
            text[used] = 0;
        else
            used = used + u32(n) < LineSize ? used + u32(n) : LineSize - 1;
    }
    void blanks(u32 count) {
        for (u32 i = 0; i < count && !full(); ++i)
            text[used++] = ' ';
        text[used] = 0;
    }
};

// The module whose type information one line reads, and how many more questions the
// line may ask of it: type graphs can be wide, deep and shared, and the walk must end
// whatever the debug information holds. The ids found to hold no text are kept, so
// that a type met along many paths is looked through once.
struct TypeSource {
    u64 base;
    u32 left = TypeQueries;
    u32 without_text[KnownTypes] = {}; // open addressing; 0 is a free place

    explicit TypeSource(u64 module_base) : base(module_base) {}

    // The place of id, or the free place for it; null when the table is full.
    u32 *place(u32 id) {
        u32 at = (id * 2654435761u) % KnownTypes;
        for (u32 i = 0; i < KnownTypes; ++i, at = (at + 1) % KnownTypes)
            if (without_text[at] == id || without_text[at] == 0)
                return &without_text[at];
        return nullptr;
    }
};

bool query(TypeSource &mod, u32 id, IMAGEHLP_SYMBOL_TYPE_INFO what, void *out) {
    if (id == 0 || mod.left == 0)
        return false;
    --mod.left;
    return SymGetTypeInfo(GetCurrentProcess(), mod.base, id, what, out);
}

const char *type_name(TypeSource &mod, u32 id) {
    const char *name = nullptr;
    return query(mod, id, TI_GET_SYMNAME, &name) ? name : nullptr;
}

u32 referenced_type(TypeSource &mod, u32 id) {
    DWORD type = 0;
    return query(mod, id, TI_GET_TYPEID, &type) ? type : 0;
}

// The basic type of the type itself, else of the type it refers to; 0 when neither.
u32 basic_type(TypeSource &mod, u32 id) {
    DWORD basic = 0;
    if (query(mod, id, TI_GET_BASETYPE, &basic))
        return basic;
    if (query(mod, referenced_type(mod, id), TI_GET_BASETYPE, &basic))
        return basic;
    return btNoType;
}

// Calls visit(member id) for each member; false when the list could not be read.
template <typename Visit> bool for_each_member(TypeSource &mod, u32 id, Visit visit) {
    DWORD count = 0;
    if (!query(mod, id, TI_GET_CHILDRENCOUNT, &count))
        return false;
    union {
        TI_FINDCHILDREN_PARAMS params;
        char room[sizeof(TI_FINDCHILDREN_PARAMS) + ChildWindow * sizeof(ULONG)];
    } children;
    for (u32 start = 0; start < count; start += ChildWindow) {
        u32 n = count - start < ChildWindow ? count - start : ChildWindow;
        children.params.Count = n;
        children.params.Start = start;
        if (!query(mod, id, TI_FINDCHILDREN, &children.params))
            return false;
        for (u32 i = 0; i < n; ++i) {
            ULONG member = 0;
            memcpy(&member, children.room + offsetof(TI_FINDCHILDREN_PARAMS, ChildId) + i * sizeof(ULONG),
                   sizeof(member));
            if (!visit(u32(member)))
                return true;
        }
    }
    return true;
}

// Characters of text, as opposed to small numbers (signed and unsigned char).
bool is_text_element(TypeSource &mod, u32 id) {
    DWORD basic = 0;
    if (!query(mod, id, TI_GET_BASETYPE, &basic))
        return true;
    if (basic == btWChar || basic == btChar16 || basic == btChar32)
        return true;
    if (basic != btChar)
        return false;
    const char *name = type_name(mod, id);
    return !name || strcmp(name, "char") == 0 || strcmp(name, "char8_t") == 0;
}

bool look_for_text(TypeSource &mod, u32 id, u32 depth);

// Whether the bytes of a value of this type hold text (a character, an array of them,
// or a structure with such a member). Pointers never do: they show an address. What
// cannot be told counts as text, so a "no" is always certain and is kept.
bool contains_text(TypeSource &mod, u32 id, u32 depth) {
    u32 *known = mod.place(id);
    if (id != 0 && known && *known == id)
        return false;
    if (look_for_text(mod, id, depth))
        return true;
    if (id != 0 && (known = mod.place(id)) != nullptr)
        *known = id;
    return false;
}

// contains_text without the kept answers.
bool look_for_text(TypeSource &mod, u32 id, u32 depth) {
    DWORD tag = 0;
    if (depth > MaxTypeDepth || !query(mod, id, TI_GET_SYMTAG, &tag))
        return true;
    switch (tag) {
    case SymTagBaseType:
        return is_text_element(mod, id);
    case SymTagPointerType:
    case SymTagEnum:
    case SymTagFunctionType:
        return false;
    case SymTagUDT: {
        bool found = false;
        bool listed = for_each_member(mod, id, [&](u32 member) {
            found = contains_text(mod, member, depth + 1);
            return !found;
        });
        return found || !listed;
    }
    case SymTagData:
    case SymTagBaseClass:
    case SymTagTypedef:
    case SymTagArrayType: {
        u32 next = referenced_type(mod, id);
        return next == 0 || contains_text(mod, next, depth + 1);
    }
    default:
        return true;
    }
}

struct MemberRange {
    u32 id;
    u64 offset;
    u64 length;
};

bool member_range(TypeSource &mod, u32 member, MemberRange *out) {
    DWORD offset = 0;
    ULONG64 length = 0;
    if (!query(mod, member, TI_GET_OFFSET, &offset) || !query(mod, member, TI_GET_LENGTH, &length))
        return false;
    out->id = member;
    out->offset = offset;
    out->length = length;
    return true;
}

bool overlaps(const MemberRange &a, const MemberRange &b) {
    return a.id != b.id && a.length && b.length && a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

// " = value" by length and basic type; nothing for texts and for other lengths. Values
// are read, never dereferenced: an unreadable one marks the whole line.
void add_value(Line &line, TypeSource &mod, u32 type, u64 address, u32 basic, u64 length, bool hidden) {
    if (length != 1 && length != 2 && length != 4 && length != 8)
        return;
    if (hidden || contains_text(mod, type, 0))
        return;
    u8 bytes[8];
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void *>(uintptr_t(address)), bytes,
                           SIZE_T(length), nullptr)) {
        line.unreadable = true;
        return;
    }
    switch (length) {
    case 1:
        line.add(" = %X", unsigned(bytes[0]));
        break;
    case 2: {
        u16 v;
        memcpy(&v, bytes, 2);
        line.add(" = %X", unsigned(v));
        break;
    }
    case 4:
        if (basic == btFloat) {
            f32 v;
            memcpy(&v, bytes, 4);
            line.add(" = %f", double(v));
        } else if (basic == btInt) {
            i32 v;
            memcpy(&v, bytes, 4);
            line.add(" = %i (%X)", v, unsigned(v));
        } else {
            u32 v;
            memcpy(&v, bytes, 4);
            line.add(" = %X", v);
        }
        break;
    default:
        if (basic == btFloat) {
            f64 v;
            memcpy(&v, bytes, 8);
            line.add(" = %f", v);
        } else {
            u64 v;
            memcpy(&v, bytes, 8);
            line.add(" = %llX", (unsigned long long)v);
        }
        break;
    }
}

// " name" of the type (or of the member), then, when it has members, one line for each;
// false when it has none and the caller writes the value instead. hidden: no values
// inside (the bytes may be shared with text, as in a union).
bool describe(Line &line, u32 nesting, TypeSource &mod, u32 id, u64 address, bool hidden) {
    if (const char *name = type_name(mod, id))
        line.add(" %s", name);
    DWORD count = 0;
    if (!query(mod, id, TI_GET_CHILDRENCOUNT, &count) || count == 0)
        return false;
    line.add("\n");
    if (nesting >= MaxNesting)
        return true;

    // Members laid over text (unions) would show its bytes as numbers.
    MemberRange texts[MaxTextRanges];
    u32 text_count = 0;
    bool too_many = false;
    for_each_member(mod, id, [&](u32 member) {
        MemberRange range;
        if (member_range(mod, member, &range) && contains_text(mod, member, 0)) {
            if (text_count < MaxTextRanges)
                texts[text_count++] = range;
            else
                too_many = true;
        }
        return true;
    });

    for_each_member(mod, id, [&](u32 member) {
        line.blanks(4 * (nesting + 2));
        MemberRange range;
        bool placed = member_range(mod, member, &range);
        bool member_hidden = hidden || too_many || !placed;
        for (u32 i = 0; i < text_count && !member_hidden; ++i)
            member_hidden = overlaps(range, texts[i]);
        u64 at = placed ? address + range.offset : address;
        if (!describe(line, nesting + 1, mod, member, at, member_hidden) && placed) {
            u32 type = referenced_type(mod, member);
            add_value(line, mod, type, at, basic_type(mod, type), range.length, member_hidden);
        }
        line.add("\n");
        return !line.unreadable && !line.full() && mod.left > 0;
    });
    return true;
}

BOOL symbol_line(SYMBOL_INFO *symbol, ULONG, PVOID user) {
    const STACKFRAME &frame = *static_cast<const STACKFRAME *>(user);
    if (symbol->Tag == SymTagFunction || (symbol->Flags & (SYMFLAG_FUNCTION | SYMFLAG_REGISTER)))
        return TRUE;
    const char *name = reinterpret_cast<const char *>(symbol) + offsetof(SYMBOL_INFO, Name);
    Line line;
    if (symbol->Flags & SYMFLAG_PARAMETER)
        line.add("Param ");
    else if (symbol->Flags & SYMFLAG_LOCAL)
        line.add("Local ");
    line.add("'%s'", name);
    u64 address = symbol->Flags & SYMFLAG_REGREL ? frame.AddrFrame.Offset + symbol->Address : symbol->Address;
    TypeSource mod(symbol->ModBase);
    u32 type = symbol->TypeIndex;
    if (!describe(line, 0, mod, type, address, false))
        add_value(line, mod, type, address, basic_type(mod, type), symbol->Size, false);
    if (line.unreadable)
        Log::raw("punting on symbol %s\n", name);
    else
        Log::raw("\t%s\n", line.text);
    return TRUE;
}

void log_symbols(const STACKFRAME &frame) {
    HANDLE process = GetCurrentProcess();
    IMAGEHLP_STACK_FRAME scope;
    memset(&scope, 0, sizeof(scope));
    scope.InstructionOffset = frame.AddrPC.Offset;
    if (!SymSetContext(process, &scope, nullptr))
        return;
    SymEnumSymbols(process, 0, "*", symbol_line, const_cast<STACKFRAME *>(&frame));
}

// ----- frames to the log

struct LogFrames {
    WalkStart start;
};

void log_frame(const STACKFRAME &frame, const FrameText &text, void *user) {
    const LogFrames &how = *static_cast<const LogFrames *>(user);
    u64 pc = frame.AddrPC.Offset;
    if (text.has_symbol) {
        Log::raw("%.70s\n", Dashes);
        Log::raw("%s() +%llX  at", text.name, (unsigned long long)text.displacement);
    } else if (how.start == FromFault) {
        // Without a symbol the module's base and the offset into it still place the
        // address once the process is gone.
        DWORD64 base = SymGetModuleBase(GetCurrentProcess(), pc);
        if (base)
            Log::raw("%016llX  module %016llX +%llX", (unsigned long long)pc, (unsigned long long)base,
                     (unsigned long long)(pc - base));
        else
            Log::raw("%016llX", (unsigned long long)pc);
    } else {
        Log::raw("%016llX", (unsigned long long)pc);
    }
    if (text.has_line)
        Log::raw("  %s:%u", text.file, text.line);
    Log::raw("\n");
    if (DebugManager::Instance().is_initialized())
        log_symbols(frame);
}

const char *access_name(ULONG_PTR access) {
    switch (access) {
    case EXCEPTION_READ_FAULT:
        return "read";
    case EXCEPTION_EXECUTE_FAULT:
        return "execute";
    default:
        return "write";
    }
}

// ----- initialisation

// The folder of the program as the first element of its command line names it;
// the program's own file when no command line was recorded.
void program_folder(char *out, u32 size) {
    copy_cut(".", out, size);
    int count = 0;
    char **args = platform_command_line_args(&count);
    const char *first = count > 0 && args[0] ? args[0] : platform_program_file();
    const char *separator = nullptr;
    for (const char *p = first; *p; ++p)
        if (*p == '/' || *p == '\\')
            separator = p;
    if (!separator || separator == first)
        return;
    size_t length = size_t(separator - first);
    if (length > size - 1)
        length = size - 1;
    memcpy(out, first, length);
    out[length] = 0;
}

void symbol_search_path(char *out, u32 size) {
    char folder[256];
    program_folder(folder, sizeof(folder));
    char current[512];
    DWORD n = GetCurrentDirectoryA(sizeof(current), current);
    if (n == 0 || n >= sizeof(current))
        copy_cut(".", current, sizeof(current));
    snprintf(out, size, "%s;%s", folder, current);
}

void library_version(unsigned *major, unsigned *minor) {
    *major = *minor = 0;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA("dbghelp.dll", &handle);
    u32 block[64];
    if (size == 0 || size > sizeof(block) || !GetFileVersionInfoA("dbghelp.dll", handle, size, block))
        return;
    void *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, "\\", &fixed, &length) || !fixed || length < sizeof(VS_FIXEDFILEINFO))
        return;
    VS_FIXEDFILEINFO info;
    memcpy(&info, fixed, sizeof(info));
    *major = HIWORD(info.dwFileVersionMS);
    *minor = LOWORD(info.dwFileVersionMS);
}

} // namespace

DebugManager &DebugManager::Instance() {
    alignas(DebugManager) static unsigned char storage[sizeof(DebugManager)];
    static DebugManager *instance = new (storage) DebugManager;
    return *instance;
}

bool DebugManager::initialize() {
    if (_initialized) {
        Log::warning("DebugManager", "already initialized, ignoring second initialize()\n");
        return true;
    }
    // Installing ourselves twice must not make us our own predecessor.
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(&DebugManager::exception_filter);
    if (previous != &DebugManager::exception_filter)
        g_previous_filter = previous;

    HANDLE process = GetCurrentProcess();
    drop_borrowed_session();
    SymSetOptions(SYMOPT_DEFERRED_LOADS);
    char path[1024];
    symbol_search_path(path, sizeof(path));
    if (!SymInitialize(process, path, TRUE)) {
        Log::warning("DebugManager", "failed to initialize\n");
        return true;
    }
    unsigned major = 0, minor = 0;
    library_version(&major, &minor);
    const API_VERSION *api = ImagehlpApiVersion();
    Log::info("DebugManager", "initialized, using DbgHelp.DLL %u.%u, API version %u.%u.%u\n", major, minor,
              api ? unsigned(api->MajorVersion) : 0u, api ? unsigned(api->MinorVersion) : 0u,
              api ? unsigned(api->Revision) : 0u);
    _initialized = 1;
    return true;
}

void DebugManager::uninitialize() {
    drop_borrowed_session();
    if (!_initialized)
        return;
    SymCleanup(GetCurrentProcess());
    _initialized = 0;
    Log::info("DebugManager", "uninitialized\n");
}

void DebugManager::get_call_stack(char *buffer, u32 size) {
    if (!buffer || size == 0)
        return;
    CONTEXT context;
    RtlCaptureContext(&context);
    u32 used = u32(strnlen(buffer, size));
    if (used == size) {
        used = size - 1;
        buffer[used] = 0;
    }
    ensure_symbols();
    TextOut out = {buffer, size, used, false};
    walk(&context, FromHere, text_frame, &out);
}

void DebugManager::dump_call_stack() {
    CONTEXT context;
    RtlCaptureContext(&context);
    ensure_symbols();
    LogFrames how = {FromHere};
    walk(&context, FromHere, log_frame, &how);
}

i32 DebugManager::exception_filter(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD *record = exception ? exception->ExceptionRecord : nullptr;
    if (record && record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        ULONG_PTR access = record->NumberParameters > 0 ? record->ExceptionInformation[0] : 0;
        ULONG_PTR address = record->NumberParameters > 1 ? record->ExceptionInformation[1] : 0;
        Log::raw("[E] Exception       > attempt to %s address %016llX\n", access_name(access),
                 (unsigned long long)address);
    } else {
        Log::raw("[E] Exception       > %s\n", "unknown");
    }
    if (exception && exception->ContextRecord) {
        // The walk changes the context it is given; the platform may resume from this one.
        CONTEXT context = *exception->ContextRecord;
        LogFrames how = {FromFault};
        walk(&context, FromFault, log_frame, &how);
    }
    return g_previous_filter ? g_previous_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}
