// Parameters and locals of a frame: which are listed, where they live, their types.
#include "DbgHelpFixture.h"

#include <cstddef>
#include <cstring>

namespace dbghelp_test {

// Checks how the debug-help calls list a frame's parameters and locals, using functions whose
// variables the tests know. A test clears g_inspection and calls such a function, which in turn
// calls inspect_caller; that walks up to its caller, sets the symbol scope and stores the listings
// in g_inspection. Values are copied during the walk, because the frame is gone by the time the
// test looks at them. The tests then compare names, flags, addresses and values, and follow type
// indexes to names, sizes and members.
struct Inner {
    short tag;
    float ratio;
};

// Mixes a basic type, an array, a nested structure and a pointer. The member table in
// StructLocalWithMembers repeats this order and the count of five, so both must change together.
struct Sample {
    int count;
    double weight;
    char label[8];
    Inner inner;
    const char *note;
};

typedef int Counter;

volatile int g_sink;
// Volatile, so the optimizer cannot work out the argument of optimized_frame in advance.
volatile int g_seed = 14;

void inspect_caller();

// External, so the optimizer cannot bake its one argument in.
TEST_NOINLINE TEST_PLAIN_FRAME void optimized_frame(int seed) {
    // Volatile forces the result into memory, where it can be read in optimized code too: 14 * 3
    // gives the 42 the test expects.
    volatile int kept = seed * 3;
    inspect_caller();
    // Using both values after the call keeps the frame alive while it is inspected; a tail call
    // would have removed it.
    g_sink = kept + seed;
}

namespace {

struct Listed {
    std::string name;
    SYMBOL_INFO info;
    DWORD64 address = 0; // where the value lives, when in memory
    // Sized for the biggest local the tests inspect. It stays all zeros when the value was not
    // read.
    unsigned char value[sizeof(Sample)] = {};
    bool value_read = false;
};

struct Inspection {
    STACKFRAME frame;
    bool context_set = false;
    std::vector<Listed> symbols;
    std::vector<Listed> without_walk; // scope set from the addresses alone
    std::vector<Listed> masked;
    std::vector<std::string> stopped_early;
    const int *static_local = nullptr;
};

Inspection g_inspection;

BOOL collect(SYMBOL_INFO *symbol, ULONG size, PVOID user) {
    std::vector<Listed> *out = static_cast<std::vector<Listed> *>(user);
    Listed listed;
    // The name's text begins at the Name field and can run past the end of the structure. It is
    // therefore reached by offset and kept as a string, while the copy below takes only the fixed
    // part.
    listed.name = reinterpret_cast<const char *>(symbol) + offsetof(SYMBOL_INFO, Name);
    memcpy(&listed.info, symbol, sizeof(SYMBOL_INFO));
    EXPECT_EQ(size, symbol->Size);
    if (!(symbol->Flags & SYMFLAG_REGISTER)) {
        // Frame-relative symbols hold a distance from the frame address. With a frame at 0x7000
        // and a distance of -0x14, the unsigned sum wraps to 0x6FEC. Other symbols in memory
        // already hold their full address.
        listed.address = symbol->Flags & SYMFLAG_REGREL
                             ? g_inspection.frame.AddrFrame.Offset + symbol->Address
                             : symbol->Address;
        // Never copies more than the buffer holds. Reading through ReadProcessMemory turns a wrong
        // address into value_read being false instead of a crash of the test.
        size_t want = symbol->Size < sizeof(listed.value) ? symbol->Size : sizeof(listed.value);
        listed.value_read = ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void *>(listed.address),
                                              listed.value, want, nullptr) != FALSE;
    }
    out->push_back(listed);
    return TRUE;
}

BOOL collect_first_only(SYMBOL_INFO *symbol, ULONG, PVOID user) {
    static_cast<std::vector<std::string> *>(user)->push_back(reinterpret_cast<const char *>(symbol) +
                                                             offsetof(SYMBOL_INFO, Name));
    // Returning FALSE ends the enumeration, so exactly one name should be collected.
    return FALSE;
}

} // namespace

// Walks to the caller's frame and lists its scope in every way the tests look at.
TEST_NOINLINE void inspect_caller() {
    CONTEXT context;
    RtlCaptureContext(&context);
    STACKFRAME frame;
    // With a zeroed frame the first StackWalk call starts from the captured context.
    memset(&frame, 0, sizeof(frame));
    HANDLE process = GetCurrentProcess();
    // The first step yields this function and the second its caller. If either fails, context_set
    // stays false and the test reports it.
    for (int i = 0; i < 2; ++i)
        if (!StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context, nullptr,
                       SymFunctionTableAccess, SymGetModuleBase, nullptr))
            return;
    // Must be stored before any symbols are listed, since collect adds this frame's address to
    // frame-relative symbols.
    g_inspection.frame = frame;
    IMAGEHLP_STACK_FRAME scope;
    memset(&scope, 0, sizeof(scope));
    // Only the instruction address is given here, right after the walk stopped on the caller. The
    // second pass below supplies the frame and stack addresses as well.
    scope.InstructionOffset = frame.AddrPC.Offset;
    g_inspection.context_set = SymSetContext(process, &scope, nullptr) != FALSE;
    SymEnumSymbols(process, 0, "*", collect, &g_inspection.symbols);
    // Both masks add to the same list, so the expected result is "minus_one" followed by "sample".
    SymEnumSymbols(process, 0, "minus*", collect, &g_inspection.masked);
    SymEnumSymbols(process, 0, "?ample", collect, &g_inspection.masked);
    SymEnumSymbols(process, 0, nullptr, collect_first_only, &g_inspection.stopped_early);

    // A scope known only by its addresses, as a caller without a fresh walk gives it.
    RtlCaptureContext(&context);
    // One step only, so the latest walk now stands on this function and not on the caller. The
    // right variables can then be found only through the addresses passed in scope.
    memset(&frame, 0, sizeof(frame));
    StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context, nullptr,
              SymFunctionTableAccess, SymGetModuleBase, nullptr);
    scope.FrameOffset = g_inspection.frame.AddrFrame.Offset;
    scope.StackOffset = g_inspection.frame.AddrStack.Offset;
    if (SymSetContext(process, &scope, nullptr))
        SymEnumSymbols(process, 0, "*", collect, &g_inspection.without_walk);
}

namespace {

// The tests repeat these names, values and their order, so a change here needs one there. Building
// without optimization gives every variable a place in memory, and all of them are set before
// inspect_caller looks.
TEST_UNOPTIMIZED TEST_NOINLINE TEST_PLAIN_FRAME void frame_with_locals(const char *text) {
    int minus_one = -1;
    Sample sample = {7, 2.5, "abc", {3, 0.5f}, "note"};
    Counter counter = 42;
    // The count grows with every test that calls this function. Tests therefore compare against
    // the recorded address and its content, not against a fixed number.
    static int calls = 0;
    ++calls;
    g_inspection.static_local = &calls;
    inspect_caller();
    (void)minus_one;
    (void)sample;
    (void)counter;
    (void)text;
}

// The result points into the given vector, so it holds only until that vector changes. It is null
// when the name was not listed.
const Listed *find(const std::vector<Listed> &symbols, const std::string &name) {
    for (const Listed &s : symbols)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Copies bytes instead of casting, as the buffer has no alignment promised for T. The offset picks
// a member out of a structure, and offset plus the size of T must stay within the buffer.
template <typename T> T value_of(const Listed &s, size_t offset = 0) {
    T v;
    memcpy(&v, s.value + offset, sizeof(T));
    return v;
}

std::vector<std::string> names_of(const std::vector<Listed> &symbols) {
    std::vector<std::string> names;
    for (const Listed &s : symbols)
        names.push_back(s.name);
    return names;
}

DWORD dword_info(DWORD64 mod_base, ULONG id, IMAGEHLP_SYMBOL_TYPE_INFO what) {
    // Preset to an unlikely value, so a query that reports success without writing a result does
    // not pass by chance.
    DWORD value = 0xDEADBEEF;
    EXPECT_TRUE(SymGetTypeInfo(GetCurrentProcess(), mod_base, id, what, &value)) << "query " << what;
    return value;
}

ULONG64 length_of(DWORD64 mod_base, ULONG id) {
    ULONG64 length = 0;
    EXPECT_TRUE(SymGetTypeInfo(GetCurrentProcess(), mod_base, id, TI_GET_LENGTH, &length));
    return length;
}

std::string name_of(DWORD64 mod_base, ULONG id) {
    const char *name = nullptr;
    if (!SymGetTypeInfo(GetCurrentProcess(), mod_base, id, TI_GET_SYMNAME, &name) || !name)
        return "<none>";
    return name;
}

class ScopeTest : public SymbolSessionTest {
protected:
    void inspect_locals() {
        // The listings are appended to, so leftovers from an earlier test must go first.
        g_inspection = Inspection();
        frame_with_locals("hello, frame");
        // A failed ASSERT leaves only this helper and not the calling test, so tests also check
        // the result of find for null.
        ASSERT_TRUE(g_inspection.context_set);
    }
};

TEST_F(ScopeTest, ListsParametersThenLocalsInOrder) {
    inspect_locals();
    // The parameter comes first, then the locals as declared, with the static one among them.
    std::vector<std::string> expected = {"text", "minus_one", "sample", "counter", "calls"};
    EXPECT_EQ(names_of(g_inspection.symbols), expected);
    for (const Listed &s : g_inspection.symbols) {
        SCOPED_TRACE(s.name);
        // Masking with both flags and comparing for equality also rejects a symbol marked as
        // parameter and local at once.
        EXPECT_EQ(s.info.Flags & (SYMFLAG_PARAMETER | SYMFLAG_LOCAL),
                  s.name == "text" ? SYMFLAG_PARAMETER : SYMFLAG_LOCAL);
        EXPECT_FALSE(s.info.Flags & SYMFLAG_REGISTER);
        EXPECT_EQ(s.info.Tag, ULONG(SymTagData));
        EXPECT_EQ(s.info.ModBase, SymGetModuleBase(GetCurrentProcess(), DWORD64(uintptr_t(&inspect_caller))));
        EXPECT_TRUE(s.value_read);
    }
}

TEST_F(ScopeTest, IntLocalMinusOne) {
    inspect_locals();
    const Listed *s = find(g_inspection.symbols, "minus_one");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->info.Flags & SYMFLAG_REGREL);
    EXPECT_EQ(s->info.Size, 4u);
    EXPECT_EQ(value_of<int>(*s), -1);
    EXPECT_EQ(dword_info(s->info.ModBase, s->info.TypeIndex, TI_GET_BASETYPE), DWORD(btInt));
    EXPECT_EQ(dword_info(s->info.ModBase, s->info.TypeIndex, TI_GET_CHILDRENCOUNT), 0u);
    EXPECT_EQ(name_of(s->info.ModBase, s->info.TypeIndex), "int");
}

TEST_F(ScopeTest, CharPointerParameter) {
    inspect_locals();
    const Listed *s = find(g_inspection.symbols, "text");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->info.Size, 8u);
    // The copied value is a pointer to a string literal, so it can still be followed after the
    // inspected frame has returned.
    const char *pointer = value_of<const char *>(*s);
    EXPECT_FALSE(IsBadStringPtrA(pointer, 32));
    EXPECT_STREQ(pointer, "hello, frame");
    DWORD64 mod = s->info.ModBase;
    ULONG type = s->info.TypeIndex;
    EXPECT_EQ(dword_info(mod, type, TI_GET_SYMTAG), DWORD(SymTagPointerType));
    DWORD basic = 0;
    EXPECT_FALSE(SymGetTypeInfo(GetCurrentProcess(), mod, type, TI_GET_BASETYPE, &basic));
    // The engine's route to "a pointer to characters": the base type of the target.
    ULONG target = dword_info(mod, type, TI_GET_TYPEID);
    // The pointer's target is const char, so this query has to look through the const to reach the
    // character type.
    EXPECT_EQ(dword_info(mod, target, TI_GET_BASETYPE), DWORD(btChar));
    EXPECT_EQ(length_of(mod, type), 8u);
    EXPECT_EQ(name_of(mod, type), "<none>");
}

TEST_F(ScopeTest, StructLocalWithMembers) {
    inspect_locals();
    const Listed *s = find(g_inspection.symbols, "sample");
    ASSERT_NE(s, nullptr);
    DWORD64 mod = s->info.ModBase;
    ULONG type = s->info.TypeIndex;
    EXPECT_EQ(name_of(mod, type), "dbghelp_test::Sample");
    EXPECT_EQ(dword_info(mod, type, TI_GET_SYMTAG), DWORD(SymTagUDT));
    EXPECT_EQ(s->info.Size, sizeof(Sample));
    EXPECT_EQ(length_of(mod, type), sizeof(Sample));

    ASSERT_EQ(dword_info(mod, type, TI_GET_CHILDRENCOUNT), 5u);
    // The structure is followed in memory by the ids it returns, so the union adds room for five.
    // Count and Start are inputs and must be set before each query.
    union {
        TI_FINDCHILDREN_PARAMS params;
        char room[sizeof(TI_FINDCHILDREN_PARAMS) + 5 * sizeof(ULONG)];
    } children;
    children.params.Count = 5;
    children.params.Start = 0;
    ASSERT_TRUE(SymGetTypeInfo(GetCurrentProcess(), mod, type, TI_FINDCHILDREN, &children.params));
    // These ids lie inside the buffer that is passed to the query, so each further query for
    // children overwrites them from the first one on.
    const ULONG *ids = reinterpret_cast<const ULONG *>(children.room + offsetof(TI_FINDCHILDREN_PARAMS, ChildId));

    struct Member {
        const char *name;
        DWORD offset;
        ULONG64 length;
        DWORD basic; // btNoType: none of its own
        DWORD children;
    } members[] = {
        {"count", offsetof(Sample, count), 4, btInt, 0},
        {"weight", offsetof(Sample, weight), 8, btFloat, 0},
        {"label", offsetof(Sample, label), 8, btNoType, 0},
        {"inner", offsetof(Sample, inner), sizeof(Inner), btNoType, 2},
        {"note", offsetof(Sample, note), 8, btNoType, 0},
    };
    // On x86-64 the offsets are 0, 8, 16, 24 and 32: the double needs alignment to 8, which leaves
    // four unused bytes after count.
    for (int i = 0; i < 5; ++i) {
        const Member &m = members[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(name_of(mod, ids[i]), m.name);
        EXPECT_EQ(dword_info(mod, ids[i], TI_GET_SYMTAG), DWORD(SymTagData));
        EXPECT_EQ(dword_info(mod, ids[i], TI_GET_OFFSET), m.offset);
        EXPECT_EQ(length_of(mod, ids[i]), m.length);
        EXPECT_EQ(dword_info(mod, ids[i], TI_GET_CHILDRENCOUNT), m.children);
        ULONG member_type = dword_info(mod, ids[i], TI_GET_TYPEID);
        // The result of the query is ignored on purpose. Arrays, structures and pointers have no
        // basic type, so the preset btNoType has to survive for them.
        DWORD basic = btNoType;
        SymGetTypeInfo(GetCurrentProcess(), mod, member_type, TI_GET_BASETYPE, &basic);
        EXPECT_EQ(basic, m.basic);
    }
    EXPECT_EQ(value_of<int>(*s, offsetof(Sample, count)), 7);
    EXPECT_EQ(value_of<double>(*s, offsetof(Sample, weight)), 2.5);
    EXPECT_STREQ(reinterpret_cast<const char *>(s->value + offsetof(Sample, label)), "abc");

    // The nested structure lists its own members, and a window onto the list works.
    children.params.Count = 1;
    children.params.Start = 1;
    // Starting at 1 with a count of 1 asks for the second member of Inner alone. Its id lands in
    // ids[0]; ids[3], still the "inner" member from the first query, is passed by value before
    // that.
    ASSERT_TRUE(SymGetTypeInfo(GetCurrentProcess(), mod, ids[3], TI_FINDCHILDREN, &children.params));
    EXPECT_EQ(name_of(mod, ids[0]), "ratio");
    EXPECT_EQ(dword_info(mod, ids[0], TI_GET_OFFSET), DWORD(offsetof(Inner, ratio)));
    // Asking past the end of the list, or for the offset of a type, fails.
    children.params.Count = 2;
    children.params.Start = 1;
    // Inner has two members, so a window of two that starts at 1 would need a third.
    EXPECT_FALSE(SymGetTypeInfo(GetCurrentProcess(), mod, ids[3], TI_FINDCHILDREN, &children.params));
    DWORD offset = 0;
    EXPECT_FALSE(SymGetTypeInfo(GetCurrentProcess(), mod, type, TI_GET_OFFSET, &offset));
}

TEST_F(ScopeTest, TypedefLocalNamesItsTypedef) {
    inspect_locals();
    const Listed *s = find(g_inspection.symbols, "counter");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(name_of(s->info.ModBase, s->info.TypeIndex), "dbghelp_test::Counter");
    // The type stays a typedef with its own name, while the query for the basic type looks through
    // it to int.
    EXPECT_EQ(dword_info(s->info.ModBase, s->info.TypeIndex, TI_GET_SYMTAG), DWORD(SymTagTypedef));
    EXPECT_EQ(dword_info(s->info.ModBase, s->info.TypeIndex, TI_GET_BASETYPE), DWORD(btInt));
    EXPECT_EQ(value_of<int>(*s), 42);
}

TEST_F(ScopeTest, StaticLocalHasItsAbsoluteAddress) {
    inspect_locals();
    const Listed *s = find(g_inspection.symbols, "calls");
    ASSERT_NE(s, nullptr);
    // A static variable does not move with the frame, so its address must be complete and equal to
    // the one the function recorded.
    EXPECT_FALSE(s->info.Flags & SYMFLAG_REGREL);
    EXPECT_EQ(s->info.Address, DWORD64(uintptr_t(g_inspection.static_local)));
    EXPECT_EQ(value_of<int>(*s), *g_inspection.static_local);
}

TEST_F(ScopeTest, MaskAndEarlyStop) {
    inspect_locals();
    EXPECT_EQ(names_of(g_inspection.masked), (std::vector<std::string>{"minus_one", "sample"}));
    EXPECT_EQ(g_inspection.stopped_early, std::vector<std::string>{"text"});
}

TEST_F(ScopeTest, ScopeFromAddressesAloneKeepsFrameRelativeSymbols) {
    inspect_locals();
    // Asserted first, so that both lists have the same length and the loop can index them
    // together.
    ASSERT_EQ(names_of(g_inspection.without_walk), names_of(g_inspection.symbols));
    for (size_t i = 0; i < g_inspection.symbols.size(); ++i) {
        SCOPED_TRACE(g_inspection.symbols[i].name);
        EXPECT_EQ(g_inspection.without_walk[i].address, g_inspection.symbols[i].address);
    }
}

TEST_F(ScopeTest, OptimizedFrameNeverGivesAWrongValue) {
    g_inspection = Inspection();
    optimized_frame(g_seed);
    ASSERT_TRUE(g_inspection.context_set);
    const Listed *kept = find(g_inspection.symbols, "kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->value_read);
    EXPECT_EQ(value_of<int>(*kept), 42);
    // The parameter may live in a register, or have no value left at the call.
    const Listed *seed = find(g_inspection.symbols, "seed");
    // Optimized code may leave the parameter out or keep it in a register. If a memory address is
    // given, though, the 14 passed in must be found there.
    if (seed && !(seed->info.Flags & SYMFLAG_REGISTER)) {
        EXPECT_TRUE(seed->value_read);
        EXPECT_EQ(value_of<int>(*seed), 14);
    }
    if (seed && (seed->info.Flags & SYMFLAG_REGISTER)) {
        EXPECT_LT(seed->info.Register, 17u);
    }
}

TEST_F(ScopeTest, RefusedRequests) {
    HANDLE process = GetCurrentProcess();
    IMAGEHLP_STACK_FRAME scope;
    memset(&scope, 0, sizeof(scope));
    // No debug information: an address that is no function of ours.
    scope.InstructionOffset = 0x10;
    EXPECT_FALSE(SymSetContext(process, &scope, nullptr));
    EXPECT_FALSE(SymSetContext(process, nullptr, nullptr));
    std::vector<Listed> none;
    // No scope has been set successfully in this test, so there is nothing to list. The call must
    // say so without invoking the callback, which the empty vector confirms below.
    EXPECT_FALSE(SymEnumSymbols(process, 0, "*", collect, &none));
    EXPECT_FALSE(SymEnumSymbols(process, 0x1000, "*", collect, &none));
    EXPECT_FALSE(SymEnumSymbols(process, 0, "*", nullptr, &none));
    EXPECT_TRUE(none.empty());

    DWORD64 mod = SymGetModuleBase(process, DWORD64(uintptr_t(&inspect_caller)));
    DWORD value = 0;
    EXPECT_FALSE(SymGetTypeInfo(process, mod, 0, TI_GET_SYMTAG, &value));
    // The type index is looked up per module, so an address merely inside the module does not do
    // in place of its base.
    EXPECT_FALSE(SymGetTypeInfo(process, mod + 16, 11, TI_GET_SYMTAG, &value)); // not a module base
    EXPECT_FALSE(SymGetTypeInfo(process, mod, 0x7FFFFFF0u, TI_GET_SYMTAG, &value)); // past the information
    EXPECT_FALSE(SymGetTypeInfo(process, mod, 11, TI_GET_SYMTAG, nullptr));
}

// Uses no fixture, so no symbol session is opened for it. The address belongs to a real function
// here, so the refusal comes from the absent session and not from a bad address.
TEST(ScopeWithoutSession, NothingIsListed) {
    IMAGEHLP_STACK_FRAME scope;
    memset(&scope, 0, sizeof(scope));
    scope.InstructionOffset = DWORD64(uintptr_t(&inspect_caller));
    EXPECT_FALSE(SymSetContext(GetCurrentProcess(), &scope, nullptr));
    std::vector<Listed> none;
    EXPECT_FALSE(SymEnumSymbols(GetCurrentProcess(), 0, "*", collect, &none));
    EXPECT_TRUE(none.empty());
}

} // namespace

} // namespace dbghelp_test
