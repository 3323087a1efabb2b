// The symbol handler: its life cycle, symbols and lines of addresses, demangling,
// modules and the version information.
#include "DbgHelpFixture.h"

#include <cstring>
#include <unistd.h>

namespace dbghelp_test {

// Checks the symbol handler by asking it about things whose answers are known: this variable, the
// two functions below and a function of the C library. The SymbolSession tests open and close the
// session themselves, so they need none open when they start, while the SymbolsTest cases rely on
// their fixture for one. Options outlive a session, so a test that changes them puts them back.
// The last groups check demangling and version information, which need no session.
int g_known_data = 5;

// Stands outside the unnamed namespace so that its qualified and mangled names are the plain ones
// the tests spell out.
TEST_NOINLINE int known_function(int x) {
    g_known_data += x;
    return g_known_data * 2;
}

// The address of the call instruction that called this.
TEST_NOINLINE DWORD64 call_site() {
    // The return address is that of the instruction after the call and may already belong to
    // another source line. One byte less falls inside the call itself.
    DWORD64 site = DWORD64(uintptr_t(__builtin_return_address(0))) - 1;
    // A visible side effect, so that calls to this function are not dropped or merged.
    g_known_data += 1;
    return site;
}

namespace {

// SYMBOL_INFO ends in a name array declared with a single element. The union puts 256 more bytes
// behind the structure for the name to run into.
struct SymbolRecord {
    union {
        SYMBOL_INFO info;
        char room[sizeof(SYMBOL_INFO) + 256];
    };
    // max_name counts the terminating NUL and must not exceed the space behind Name. Everything is
    // zeroed first, so bytes a lookup leaves alone read as 0.
    SymbolRecord(ULONG max_name = 256) {
        memset(room, 0, sizeof(room));
        info.SizeOfStruct = sizeof(SYMBOL_INFO);
        info.MaxNameLen = max_name;
    }
    // Reads through room, because Name itself is declared too short for the text. The text ends at
    // the first NUL.
    std::string name() const { return room + offsetof(SYMBOL_INFO, Name); }
};

DWORD64 address_of(const void *p) { return DWORD64(uintptr_t(p)); }

// The steps build on each other: refused before a session, working within one, refused again after
// it. A session left open by another test would break the first checks.
TEST(SymbolSession, LifeCycle) {
    HANDLE process = GetCurrentProcess();
    SymbolRecord symbol;
    DWORD64 displacement = 0;
    EXPECT_FALSE(SymFromAddr(process, address_of(reinterpret_cast<void *>(&known_function)),
                             &displacement, &symbol.info));
    EXPECT_FALSE(SymCleanup(process));
    EXPECT_FALSE(SymInitialize(reinterpret_cast<HANDLE>(intptr_t(4321)), nullptr, TRUE));

    // A search path naming a folder that does not exist does not prevent a session.
    ASSERT_TRUE(SymInitialize(process, "/nowhere;.;", FALSE));
    EXPECT_FALSE(SymInitialize(process, nullptr, TRUE)); // already up
    // Without loading everything at once, lookups load what they need.
    EXPECT_TRUE(SymFromAddr(process, address_of(reinterpret_cast<void *>(&known_function)),
                            &displacement, &symbol.info));
    EXPECT_EQ(symbol.name(), "dbghelp_test::known_function");
    IMAGEHLP_STACK_FRAME scope;
    memset(&scope, 0, sizeof(scope));
    scope.InstructionOffset = address_of(reinterpret_cast<void *>(&known_function)) + 1;
    // Sets a scope only so that the next session can be shown not to inherit it.
    EXPECT_TRUE(SymSetContext(process, &scope, nullptr));
    // Cleaning up with a foreign handle must leave the session alone; the successful SymCleanup
    // that follows confirms it.
    EXPECT_FALSE(SymCleanup(reinterpret_cast<HANDLE>(intptr_t(4321))));
    EXPECT_TRUE(SymCleanup(process));
    EXPECT_FALSE(SymCleanup(process));
    // A new session starts without the old one's scope.
    ASSERT_TRUE(SymInitialize(process, nullptr, FALSE));
    // A base of 0 asks for the symbols of the current scope. None has been set in this session, so
    // the call fails.
    EXPECT_FALSE(SymEnumSymbols(process, 0, "*", [](SYMBOL_INFO *, ULONG, PVOID) { return TRUE; }, nullptr));
    EXPECT_TRUE(SymCleanup(process));
    EXPECT_FALSE(SymFromAddr(process, address_of(reinterpret_cast<void *>(&known_function)),
                             &displacement, &symbol.info));
}

// Loading every module at SymInitialize and loading each at its first lookup give the
// same names and lines.
TEST(SymbolSession, DeferredAndUpFrontLoadingAgree) {
    HANDLE process = GetCurrentProcess();
    DWORD options = SymGetOptions();
    const int expected_line = __LINE__ + 1;
    // Taken once, before the loop, so both ways of loading are asked about the same address. It
    // has to stay on the line after expected_line.
    DWORD64 site = call_site();
    for (DWORD mode : {DWORD(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS), DWORD(SYMOPT_UNDNAME)}) {
        SCOPED_TRACE(mode);
        // Has to come before SymInitialize, which consults the deferred-loading option when it is
        // told to take in all modules.
        SymSetOptions(mode);
        ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
        SymbolRecord symbol;
        DWORD64 displacement = 0;
        EXPECT_TRUE(SymFromAddr(process, address_of(reinterpret_cast<void *>(&known_function)), &displacement,
                                &symbol.info));
        EXPECT_EQ(symbol.name(), "dbghelp_test::known_function");
        IMAGEHLP_LINE line;
        memset(&line, 0, sizeof(line));
        line.SizeOfStruct = sizeof(line);
        DWORD line_displacement = 0;
        EXPECT_TRUE(SymGetLineFromAddr(process, site, &line_displacement, &line));
        EXPECT_EQ(line.LineNumber, DWORD(expected_line));
        EXPECT_TRUE(SymCleanup(process));
    }
    SymSetOptions(options);
}

TEST(SymbolSession, OptionsStartWithUndecoratedNamesAndDeferredLoads) {
    DWORD start = SymGetOptions();
    // Holds only while tests that ran earlier in the same process have restored the options they
    // changed.
    EXPECT_EQ(start, SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    // The value returned is the new set of options, not the previous one.
    EXPECT_EQ(SymSetOptions(SYMOPT_DEFERRED_LOADS), SYMOPT_DEFERRED_LOADS);
    EXPECT_EQ(SymGetOptions(), SYMOPT_DEFERRED_LOADS);
    SymSetOptions(start);
    ASSERT_NE(ImagehlpApiVersion(), nullptr);
    EXPECT_GE(ImagehlpApiVersion()->MajorVersion, 1);
}

class SymbolsTest : public SymbolSessionTest {};

TEST_F(SymbolsTest, FunctionByAddress) {
    HANDLE process = GetCurrentProcess();
    DWORD64 start = address_of(reinterpret_cast<void *>(&known_function));
    // The first byte and two addresses further in must all lead back to the same start, with the
    // offset as displacement.
    for (DWORD64 offset : {0ull, 1ull, 5ull}) {
        SCOPED_TRACE(offset);
        SymbolRecord symbol;
        // Begins at 99 so that a displacement of 0 is seen to be written and not merely left over.
        DWORD64 displacement = 99;
        ASSERT_TRUE(SymFromAddr(process, start + offset, &displacement, &symbol.info));
        EXPECT_EQ(symbol.name(), "dbghelp_test::known_function");
        EXPECT_EQ(symbol.info.NameLen, symbol.name().size());
        EXPECT_EQ(displacement, offset);
        EXPECT_EQ(symbol.info.Address, start);
        // Strictly greater, because the function covers start up to but not including start +
        // Size.
        EXPECT_GT(symbol.info.Size, offset);
        EXPECT_EQ(symbol.info.Tag, ULONG(SymTagFunction));
        EXPECT_EQ(symbol.info.Flags, SYMFLAG_FUNCTION);
        EXPECT_EQ(symbol.info.ModBase, SymGetModuleBase(process, start));
        EXPECT_EQ(symbol.info.MaxNameLen, 256u);
        // Its id leads to the function's own debug information.
        DWORD tag = 0;
        const char *name = nullptr;
        ASSERT_TRUE(SymGetTypeInfo(process, symbol.info.ModBase, symbol.info.TypeIndex, TI_GET_SYMTAG, &tag));
        EXPECT_EQ(tag, DWORD(SymTagFunction));
        ASSERT_TRUE(SymGetTypeInfo(process, symbol.info.ModBase, symbol.info.TypeIndex, TI_GET_SYMNAME, &name));
        // Type information gives the bare name, whereas SymFromAddr gives it with its namespace.
        EXPECT_STREQ(name, "known_function");
    }
}

TEST_F(SymbolsTest, DecoratedNamesWithoutTheUndecorateOption) {
    DWORD options = SymGetOptions();
    SymSetOptions(SYMOPT_DEFERRED_LOADS);
    SymbolRecord symbol;
    DWORD64 displacement = 0;
    BOOL found = SymFromAddr(GetCurrentProcess(), address_of(reinterpret_cast<void *>(&known_function)),
                             &displacement, &symbol.info);
    // Restored before the assertion, since a failed ASSERT_TRUE leaves the test at once and would
    // carry the changed options into later tests.
    SymSetOptions(options);
    ASSERT_TRUE(found);
    // The mangled form puts each part's length before it: 12 for dbghelp_test, 14 for
    // known_function, and a final i for the int parameter.
    EXPECT_EQ(symbol.name(), "_ZN12dbghelp_test14known_functionEi");
}

TEST_F(SymbolsTest, DataAndOtherModules) {
    HANDLE process = GetCurrentProcess();
    SymbolRecord data;
    DWORD64 displacement = 0;
    ASSERT_TRUE(SymFromAddr(process, address_of(&g_known_data), &displacement, &data.info));
    EXPECT_EQ(data.name(), "dbghelp_test::g_known_data");
    EXPECT_EQ(data.info.Tag, ULONG(SymTagData));
    EXPECT_EQ(data.info.Size, sizeof(int));

    SymbolRecord library;
    DWORD64 in_libc = address_of(reinterpret_cast<void *>(&write));
    ASSERT_TRUE(SymFromAddr(process, in_libc, &displacement, &library.info));
    // Only asks for some name, because a C library can export one address under several names.
    EXPECT_FALSE(library.name().empty());
    EXPECT_NE(library.info.ModBase, data.info.ModBase);
    EXPECT_EQ(library.info.ModBase, SymGetModuleBase(process, in_libc));
}

TEST_F(SymbolsTest, NameIsCutToTheRoomGiven) {
    // Room for 5 counts the NUL, so four characters of dbghelp_test::known_function remain: dbgh.
    SymbolRecord symbol(5);
    DWORD64 displacement = 0;
    ASSERT_TRUE(SymFromAddr(GetCurrentProcess(), address_of(reinterpret_cast<void *>(&known_function)),
                            &displacement, &symbol.info));
    EXPECT_EQ(symbol.name(), "dbgh");
    // The length reported is that of the cut name, not of the full one.
    EXPECT_EQ(symbol.info.NameLen, 4u);
    EXPECT_EQ(symbol.room[offsetof(SYMBOL_INFO, Name) + 5], 0); // nothing written past the room
}

TEST_F(SymbolsTest, RefusedLookups) {
    HANDLE process = GetCurrentProcess();
    DWORD64 known = address_of(reinterpret_cast<void *>(&known_function));
    DWORD64 displacement = 0;
    // Each record spoils one thing: no_room leaves no space for a name, wrong_size gets a false
    // structure size, and good is used where the handle or address is at fault.
    SymbolRecord good, no_room(0), wrong_size;
    wrong_size.info.SizeOfStruct = 24;
    EXPECT_FALSE(SymFromAddr(process, known, &displacement, &no_room.info));
    EXPECT_FALSE(SymFromAddr(process, known, &displacement, &wrong_size.info));
    EXPECT_FALSE(SymFromAddr(process, known, &displacement, nullptr));
    EXPECT_FALSE(SymFromAddr(reinterpret_cast<HANDLE>(intptr_t(77)), known, &displacement, &good.info));
    EXPECT_FALSE(SymFromAddr(process, 0x10, &displacement, &good.info));
    EXPECT_EQ(displacement, 0u);

    IMAGEHLP_LINE line;
    memset(&line, 0, sizeof(line));
    DWORD line_displacement = 0;
    // The address is a good one, so the unset size alone causes the refusal. The call after it has
    // the size right and the address wrong.
    EXPECT_FALSE(SymGetLineFromAddr(process, known, &line_displacement, &line)); // SizeOfStruct unset
    line.SizeOfStruct = sizeof(line);
    EXPECT_FALSE(SymGetLineFromAddr(process, 0x10, &line_displacement, &line));
}

TEST_F(SymbolsTest, SourceLineOfAnAddress) {
    const int expected = __LINE__ + 1;
    DWORD64 site = call_site();
    IMAGEHLP_LINE line;
    memset(&line, 0, sizeof(line));
    line.SizeOfStruct = sizeof(line);
    DWORD displacement = 99;
    ASSERT_TRUE(SymGetLineFromAddr(GetCurrentProcess(), site, &displacement, &line));
    EXPECT_EQ(line.LineNumber, DWORD(expected));
    EXPECT_TRUE(ends_with(line.FileName, "/SymbolHandler_test.cpp")) << line.FileName;
    EXPECT_LE(line.Address, site);
    // The line entry begins at or before the address asked for, and the displacement is the
    // distance between them.
    EXPECT_EQ(displacement, site - line.Address);
}

TEST_F(SymbolsTest, ModulesAndUnwindTables) {
    HANDLE process = GetCurrentProcess();
    DWORD64 known = address_of(reinterpret_cast<void *>(&known_function));
    DWORD64 base = SymGetModuleBase(process, known);
    EXPECT_NE(base, 0u);
    EXPECT_LE(base, known);
    // The function and the variable are linked into the same module, so both must give one base.
    EXPECT_EQ(SymGetModuleBase(process, address_of(&g_known_data)), base);
    EXPECT_NE(SymFunctionTableAccess(process, known), nullptr);
    EXPECT_EQ(SymGetModuleBase(process, 0x10), 0u);
    EXPECT_EQ(SymFunctionTableAccess(process, 0x10), nullptr);
    EXPECT_EQ(SymGetModuleBase(reinterpret_cast<HANDLE>(intptr_t(77)), known), 0u);
}

TEST(UnDecorateSymbolName, Names) {
    // UNDNAME_NAME_ONLY drops parameters, qualifiers and clone suffixes. Parentheses that belong
    // to the name stay, as in operator() and in the lambda's own signature.
    struct Case {
        const char *decorated;
        DWORD flags;
        const char *expected; // null: fails
    } cases[] = {
        {"_ZN3foo3barEi", UNDNAME_COMPLETE, "foo::bar(int)"},
        {"_ZN3foo3barEi", UNDNAME_NAME_ONLY, "foo::bar"},
        {"_ZNK3foo3barEv", UNDNAME_NAME_ONLY, "foo::bar"},
        {"_ZNO3foo3getEv", UNDNAME_NAME_ONLY, "foo::get"},
        {"_ZN3fooclEi", UNDNAME_NAME_ONLY, "foo::operator()"},
        {"_ZN3fooltERKS_", UNDNAME_NAME_ONLY, "foo::operator<"},
        {"_Z1fPFviE", UNDNAME_NAME_ONLY, "f"},
        {"_ZZ4mainENKUliE_clEi", UNDNAME_NAME_ONLY, "main::{lambda(int)#1}::operator()"},
        {"_Z3bazv.cold", UNDNAME_COMPLETE, "baz() [clone .cold]"},
        {"_Z3bazv.cold", UNDNAME_NAME_ONLY, "baz"},
        {"_ZN3foo3barEv.constprop.0", UNDNAME_NAME_ONLY, "foo::bar"},
        {"_ZN3foo5countE", UNDNAME_NAME_ONLY, "foo::count"},
        {"main", UNDNAME_NAME_ONLY, "main"},
        {"_Zgarbage", UNDNAME_COMPLETE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.decorated);
        char out[256];
        // Filled with x so that a missing terminating NUL shows up in the string comparison.
        memset(out, 'x', sizeof(out));
        DWORD length = UnDecorateSymbolName(c.decorated, out, sizeof(out), c.flags);
        if (!c.expected) {
            EXPECT_EQ(length, 0u);
            continue;
        }
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(length, strlen(c.expected));
    }
}

TEST(UnDecorateSymbolName, CutToTheBufferAndRefusals) {
    char out[4];
    // Four bytes hold three characters and the NUL, so foo::bar(int) becomes foo, and the result
    // is the 3 characters stored.
    EXPECT_EQ(UnDecorateSymbolName("_ZN3foo3barEi", out, sizeof(out), UNDNAME_COMPLETE), 3u);
    EXPECT_STREQ(out, "foo");
    // A name that is not mangled is copied as it stands and cut in the same way.
    EXPECT_EQ(UnDecorateSymbolName("plain_c_name", out, sizeof(out), UNDNAME_COMPLETE), 3u);
    EXPECT_STREQ(out, "pla");
    EXPECT_EQ(UnDecorateSymbolName(nullptr, out, sizeof(out), 0), 0u);
    EXPECT_EQ(UnDecorateSymbolName("main", nullptr, 4, 0), 0u);
    EXPECT_EQ(UnDecorateSymbolName("main", out, 0, 0), 0u);
}

TEST(FileVersion, OnlyTheSubstituteHasOne) {
    // The last part of the path decides, in either letter case and after either separator. It has
    // to match as a whole, so a longer name on either side does not count.
    struct Case {
        const char *file;
        bool has;
    } cases[] = {
        {"dbghelp.dll", true},          {"DbgHelp.DLL", true},     {"C:\\Windows\\dbghelp.dll", true},
        {"/opt/game/dbghelp.dll", true}, {"kernel32.dll", false},   {"mydbghelp.dll", false},
        {"dbghelp.dll.bak", false},      {"", false},               {nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(null)");
        // Starts as 77 to show that the handle is cleared for unknown and null names too.
        DWORD handle = 77;
        DWORD size = GetFileVersionInfoSizeA(c.file, &handle);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(size != 0, c.has);
        alignas(8) char block[256];
        EXPECT_EQ(GetFileVersionInfoA(c.file, 0, sizeof(block), block) != FALSE, c.has);
    }
}

TEST(FileVersion, FixedInformation) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA("dbghelp.dll", &handle);
    ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
    // DWORD elements give the block its alignment. The extra element covers the remainder the
    // division drops.
    std::vector<DWORD> block(size / sizeof(DWORD) + 1);
    // One byte too few is refused outright instead of yielding a shortened block.
    EXPECT_FALSE(GetFileVersionInfoA("dbghelp.dll", handle, size - 1, block.data()));
    ASSERT_TRUE(GetFileVersionInfoA("dbghelp.dll", handle, size, block.data()));

    void *found = nullptr;
    UINT length = 0;
    // A single backslash asks for the root of the block, which is the fixed information.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &found, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const VS_FIXEDFILEINFO *info = static_cast<const VS_FIXEDFILEINFO *>(found);
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    // The library underneath numbers its releases 0.N.
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), 0);
    EXPECT_GT(LOWORD(info->dwFileVersionMS), 100);

    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileVersion", &found, &length));
    // The earlier successful query left a pointer here, so null shows that a failed query clears
    // it.
    EXPECT_EQ(found, nullptr);
    // A pointer one byte into a good block must be refused, as must the zeroed array after it.
    EXPECT_FALSE(VerQueryValueA(reinterpret_cast<char *>(block.data()) + 1, "\\", &found, &length));
    DWORD not_a_block[16] = {};
    EXPECT_FALSE(VerQueryValueA(not_a_block, "\\", &found, &length));
}

} // namespace

} // namespace dbghelp_test
