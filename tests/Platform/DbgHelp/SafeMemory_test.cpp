// Reads of memory that may not be there: good, bad and partly readable ranges.
#include "DbgHelpFixture.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace dbghelp_test {

namespace {

// One readable page followed by one that is not.
class GuardedPage : public testing::Test {
protected:
    // Checks that ReadProcessMemory and IsBadStringPtrA answer with a result instead of a fault
    // when memory is missing or only partly readable. The fixture maps two pages, fills the first
    // with 'a' and seals the second, so that a test can place a range at an exact distance from
    // the guard. Each test gets a fresh pair. Refusals that need no guard are checked without the
    // fixture.
    void SetUp() override {
        page = size_t(sysconf(_SC_PAGESIZE));
        void *block = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        base = static_cast<char *>(block);
        memset(base, 'a', page);
        ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base, 2 * page); }

    char *base = nullptr;
    size_t page = 0;
};

TEST_F(GuardedPage, ReadProcessMemoryRanges) {
    struct Case {
        const char *what;
        size_t offset; // from the start of the readable page
        size_t size;
        bool ok;
        size_t read;
    };
    const size_t p = page;
    // "across the guard" starts 32 bytes before it and asks for 64, so the call fails yet still
    // copies and counts the 32 readable bytes. A request for nothing succeeds even inside the
    // guard.
    const Case cases[] = {
        {"inside", 16, 64, true, 64},
        {"up to the guard", p - 32, 32, true, 32},
        {"across the guard", p - 32, 64, false, 32},
        {"inside the guard", p + 8, 8, false, 0},
        {"nothing", p + 8, 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char out[64] = {};
        // A value no case expects, so a call that leaves the count unset is noticed.
        SIZE_T read = 12345;
        BOOL ok = ReadProcessMemory(GetCurrentProcess(), base + c.offset, out, c.size, &read);
        EXPECT_EQ(ok != FALSE, c.ok);
        EXPECT_EQ(read, c.read);
        // When nothing should be read, the first byte is still checked: out starts as zeros, so an
        // 'a' there would mean a stray copy.
        EXPECT_EQ(memchr(out, 'a', c.read ? c.read : 1) != nullptr, c.read != 0);
    }
}

TEST(SafeMemory, ReadProcessMemoryRefusals) {
    int value = 42, out = 0;
    SIZE_T read = 0;
    EXPECT_TRUE(ReadProcessMemory(GetCurrentProcess(), &value, &out, sizeof(out), &read));
    EXPECT_EQ(out, 42);
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), nullptr, &out, sizeof(out), &read));
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void *>(0x10), &out, 4, nullptr));
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void *>(~uintptr_t(0) - 2), &out, 4,
                                   nullptr)); // wraps past the top
    // A handle other than the current process is refused, even though the address is readable.
    EXPECT_FALSE(ReadProcessMemory(reinterpret_cast<HANDLE>(intptr_t(4)), &value, &out, 4, nullptr));
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), &value, nullptr, 4, nullptr));
}

TEST_F(GuardedPage, IsBadStringPtr) {
    // A string whose NUL is the last readable byte is good; without that NUL it runs
    // into the guard.
    char *tail = base + page - 5;
    memcpy(tail, "tail", 5);
    EXPECT_FALSE(IsBadStringPtrA(tail, ~UINT_PTR(0)));
    tail[4] = 'x';
    // Forty readable bytes without a NUL lie ahead, now that the one after "tail" is overwritten.
    // A max of 40 ends on the last of them, while 41 touches the guard.
    const char *unterminated = base + page - 40;
    struct Case {
        const char *what;
        const char *text;
        UINT_PTR max;
        BOOL bad;
    } cases[] = {
        {"ordinary", "hello", 100, FALSE},
        {"null", nullptr, 10, TRUE},
        {"null, nothing to check", nullptr, 0, FALSE},
        {"runs into the guard", unterminated, ~UINT_PTR(0), TRUE},
        {"checked only up to max", unterminated, 16, FALSE},
        {"max ends at the guard", unterminated, 40, FALSE},
        {"max reaches into the guard", unterminated, 41, TRUE},
        {"inside the guard", base + page, 1, TRUE},
        {"bad address", reinterpret_cast<const char *>(0x10), 32, TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsBadStringPtrA(c.text, c.max), c.bad);
    }
}

} // namespace

} // namespace dbghelp_test
