// The Windows stand-in's system services: clocks, debugger channel, boxes, memory.
#include "Win32/Win32.h"
#include "Platform/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Checks time, debug output, message boxes, process calls and virtual memory, mostly by calling a
// service and comparing its answer with a known one. Clock source, debug sink and message box hook
// are settings of the whole process that point at a test's local objects, so the tests reset them
// to null before those objects go away. The memory tests follow a range from reserved to committed
// to released, and mapping_flags reads the kernel's own view of a mapping to check the request for
// huge pages.
TEST(Win32Time, ManualClockDrivesCounterAndSleep) {
    ManualClock clock;
    // The manual clock counts nanoseconds: 5,000,000,000 is 5000 ms, and Sleep(15) moves it to the
    // 5015 expected from timeGetTime.
    clock.now = 5000000000LL;
    platform_set_clock_source(&clock);
    LARGE_INTEGER freq, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&freq));
    QueryPerformanceCounter(&a);
    Sleep(15);
    QueryPerformanceCounter(&b);
    // Multiplied before dividing, since the integer quotient of a 15 ms difference and the
    // frequency would be 0.
    EXPECT_EQ((b.QuadPart - a.QuadPart) * 1000 / freq.QuadPart, 15);
    EXPECT_EQ(timeGetTime(), 5015u);
    platform_set_clock_source(nullptr);
}

TEST(Win32Time, RealClockMovesForward) {
    DWORD t0 = timeGetTime();
    Sleep(2);
    // Unsigned subtraction gives the right difference even if the millisecond counter wraps
    // between the two reads.
    EXPECT_GE(timeGetTime() - t0, 2u);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2020);
    EXPECT_TRUE(now.wMonth >= 1 && now.wMonth <= 12);
    EXPECT_LT(now.wMilliseconds, 1000);
}

TEST(Win32Debug, SinkGetsEveryText) {
    std::string seen;
    // The lambda captures nothing, so it converts to a plain function pointer; the string reaches
    // it through the user pointer.
    platform_set_debug_sink([](const char *t, void *u) { *static_cast<std::string *>(u) += t; }, &seen);
    OutputDebugStringA("one ");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("two");
    platform_set_debug_sink(nullptr, nullptr);
    EXPECT_EQ(seen, "one two");
}

TEST(Win32MessageBox, HeadlessNeverBlocksAndHookSeesBox) {
    ASSERT_TRUE(platform_is_headless());
    // With no hook and no display the box answers at once, OK for MB_OK and Yes for MB_YESNO.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDYES);
    std::string got;
    platform_set_message_box_hook(
        [](const char *text, const char *caption, UINT type, void *user) {
            *static_cast<std::string *>(user) = std::string(caption) + "|" + text + "|" + std::to_string(type);
            // Differs from the headless answer IDYES, so the result below must come from the hook.
            return IDNO;
        },
        &got);
    EXPECT_EQ(MessageBoxA(nullptr, "body", "Title", MB_YESNO | MB_ICONERROR), IDNO);
    platform_set_message_box_hook(nullptr, nullptr);
    // The 20 is MB_YESNO (4) combined with MB_ICONERROR (16), passed to the hook unchanged.
    EXPECT_EQ(got, "Title|body|20");
}

TEST(Win32Process, ComputerNameIsShort) {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the buffer size with the terminator and comes back as the name's length without
    // it.
    DWORD size = sizeof(name);
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_LE(size, DWORD(MAX_COMPUTERNAME_LENGTH));
    EXPECT_EQ(std::string(name).size(), size_t(size));
    char tiny[2];
    DWORD tiny_size = sizeof(tiny);
    // A name of one character and its terminator would fit in two bytes, so failure is expected
    // from length 2 on.
    if (size >= 2) {
        EXPECT_FALSE(GetComputerNameA(tiny, &tiny_size));
    }
}

TEST(Win32Process, ExitProcessUsesTheCode) {
    // The exit happens in a child process, so the test program itself goes on.
    EXPECT_EXIT(ExitProcess(13), testing::ExitedWithCode(13), "");
}

TEST(Win32VirtualMemory, ReserveCommitQuery) {
    const SIZE_T reserve = 16 << 20;
    char *base = static_cast<char *>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(base, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, DWORD(MEM_RESERVE));
    EXPECT_EQ(info.RegionSize, reserve);

    ASSERT_EQ(VirtualAlloc(base, 65536, MEM_COMMIT, PAGE_READWRITE), base);
    // Continues exactly where the first commit ends, so bytes 0 to 131071 are now usable; the
    // writes below touch the first and the last of them.
    ASSERT_EQ(VirtualAlloc(base + 65536, 65536, MEM_COMMIT, PAGE_READWRITE), base + 65536);
    base[0] = 1;
    base[131071] = 2;
    ASSERT_EQ(VirtualQuery(base + 100, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
    // The query started 100 bytes in, so the region's end is checked instead of its size. An end
    // at 131072 shows that the two commits are reported as one region.
    EXPECT_EQ(static_cast<char *>(info.BaseAddress) + info.RegionSize, base + 131072);
    ASSERT_EQ(VirtualQuery(base + 131072, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, DWORD(MEM_RESERVE));
    EXPECT_EQ(info.RegionSize, reserve - 131072);

    // Committing past the reservation's end fails. The page right after it may belong
    // to a neighbouring reservation (the heap's, say), so only a range that straddles
    // the end, and a reservation given back, are sure to be outside every reservation.
    EXPECT_EQ(VirtualAlloc(base + reserve - 4096, 8192, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(base, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

TEST(Win32VirtualMemory, QueryWalksTheProcess) {
    int on_stack = 0;
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(&on_stack, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
    ASSERT_EQ(VirtualQuery(reinterpret_cast<void *>(0x1000), &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, DWORD(MEM_FREE));
    SYSTEM_INFO sys;
    GetSystemInfo(&sys);
    EXPECT_GE(sys.dwPageSize, 4096u);
}

// The kernel's flags of the mapping holding `address`, as /proc/self/smaps lists them
// ("" when it does not say).
std::string mapping_flags(const void *address) {
    FILE *maps = fopen("/proc/self/smaps", "r");
    if (!maps)
        return "";
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    std::string flags;
    char line[512];
    while (fgets(line, sizeof(line), maps)) {
        unsigned long long begin = 0, end = 0;
        // A line with an address range opens a new mapping, and the lines after it describe that
        // mapping until the next range. The end address is exclusive.
        if (sscanf(line, "%llx-%llx ", &begin, &end) == 2 && line[0] != 'V')
            inside = at >= begin && at < end;
        else if (inside && strncmp(line, "VmFlags:", 8) == 0) {
            // Skips the 8 characters of the label but keeps the space before the first flag, so a
            // search for " hg" matches the start of a flag wherever it stands.
            flags = line + 8;
            break;
        }
    }
    fclose(maps);
    return flags;
}

// A large reservation (the heap's) asks for huge pages, so that its first touches
// cost one fault per huge page; a small one is left as it is.
TEST(Win32VirtualMemory, LargeReservationsAskForHugePages) {
    // The sizes are 256, 2 and 1 MiB. Exactly 2 MiB must already ask for huge pages, which places
    // the limit above 1 MiB and no higher than 2.
    struct Case {
        const char *what;
        SIZE_T size;
        bool huge;
    } cases[] = {
        {"the heap's size", 256u << 20, true},
        {"one huge page", 2u << 20, true},
        {"below a huge page", 1u << 20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        void *base = VirtualAlloc(nullptr, c.size, MEM_RESERVE, PAGE_READWRITE);
        ASSERT_NE(base, nullptr);
        std::string flags = mapping_flags(base);
        if (flags.empty()) {
            // GTEST_SKIP returns from the test, so the reservation is given back first.
            VirtualFree(base, 0, MEM_RELEASE);
            GTEST_SKIP() << "the kernel lists no mapping flags";
        }
        EXPECT_EQ(c.huge, flags.find(" hg") != std::string::npos) << flags;
        EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    }
}

} // namespace
