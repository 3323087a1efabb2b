// What the start-up report learns of the machine: the system's version and the
// processor's identification and counter.
#include "Win32/Process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <sys/utsname.h>

namespace {

// Compares platform_os_version with what uname reports on the same machine, then checks
// platform_cpuid and platform_cycle_count. On x86 the vendor text must be printable and the
// counter must not run back; on other processors both calls must report nothing.
TEST(ProcessInfo, SystemVersionIsTheKernelsWithItsBuildNumber) {
    struct utsname u;
    ASSERT_EQ(0, uname(&u));
    PLATFORM_OS_VERSION version;
    ASSERT_TRUE(platform_os_version(&version));
    EXPECT_STREQ(u.sysname, version.name);
    EXPECT_STREQ(u.release, version.release);
    // The expected build number is the first run of digits in uname's version text, so
    // "#51-generic" gives 51. Nine digits at most are kept, which fits 32 bits.
    const char *digits = std::strpbrk(u.version, "0123456789");
    EXPECT_EQ(digits ? std::stoul(std::string(digits, std::strspn(digits, "0123456789")).substr(0, 9)) : 0ul,
              version.build);
    EXPECT_FALSE(platform_os_version(nullptr));
}

TEST(ProcessInfo, ProcessorNamesItsVendorAndCounts) {
#if defined(__x86_64__) || defined(__i386__)
    DWORD r[4] = {};
    ASSERT_TRUE(platform_cpuid(0, r));
    char vendor[13] = {};
    // Leaf 0 spreads the vendor over EBX, EDX, ECX in that order, hence indexes 1, 3, 2.
    std::memcpy(vendor + 0, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    for (char c : std::string(vendor))
        EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << vendor;
    EXPECT_EQ(12u, std::strlen(vendor));
    EXPECT_FALSE(platform_cpuid(r[0] + 1, r)); // past the highest basic leaf
    const uint64_t first = platform_cycle_count();
    EXPECT_NE(0u, first);
    EXPECT_GE(platform_cycle_count(), first);
#else
    DWORD r[4] = {};
    EXPECT_FALSE(platform_cpuid(0, r));
    EXPECT_EQ(0u, platform_cycle_count());
#endif
}

} // namespace
