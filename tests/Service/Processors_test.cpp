// The processors the service may use, read from a made-up cgroup tree: cgroup v2
// alone or beside v1's controllers, v1's cpu controller, the tightest quota on the
// way up, and files and lines the kernel would never write.
#include "Processors.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// One made-up machine and what `usable_of` must make of it. The text members are bare pointers
// that the case does not own, so they are given string literals, while the contents of `files` are
// copied into strings.
struct CgroupCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files; // below the cgroup root
    const char *self;                                       // /proc/self/cgroup
    // Quota over period, in processors: "150000 100000" is 1.5. 0.0 stands for no quota, whether
    // none is set or what is there cannot be used.
    double quota;
    // The quota rounded up and held to the mask: 0.5 gives 1, 1.5 gives 2, 6.0 gives 4, and no
    // quota leaves all 4.
    unsigned processors; // of 4 in the affinity mask
    const char *logged;  // in the log; none when null
};

// Runs each case on a tree of its own. Every expectation carries the case's name, since a failure
// here would otherwise point at the same few lines for all of them.
void expect_cgroup_cases(const std::vector<CgroupCase> &cases) {
    for (const CgroupCase &c : cases) {
        TempDir root("cgroup");
        // The line feed is added here, so a case with the text "" writes a file of one blank line,
        // not a file of no bytes.
        for (const auto &f : c.files)
            root.write(f.first, f.second + "\n");
        // Only the call under test is captured. GoogleTest allows one capture of standard error at
        // a time, so this one has to be collected before the next case starts its own.
        testing::internal::CaptureStderr();
        const service_processors::Usable u = service_processors::usable_of(4, root.path, c.self);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_DOUBLE_EQ(c.quota, u.quota) << c.name;
        EXPECT_EQ(c.processors, u.processors) << c.name;
        // The mask's count comes back as it was given, even where a quota lowers `processors`
        // below it.
        EXPECT_EQ(4u, u.affinity) << c.name;
        // A null `logged` is a check too: the reading must then be silent, so an ordinary machine
        // without a quota logs nothing.
        if (c.logged)
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.name << "\n" << log;
        else
            EXPECT_EQ("", log) << c.name;
    }
}

TEST(ServiceProcessors, TheTightestQuotaOnTheWayUpCounts) {
    // With "box" at 50000/100000 = 0.5 and "box/app" at 400000/100000 = 4.0, the smaller ratio
    // wins though it lies further up. "max" and v1's -1 mean no limit. For 600000/100000 the quota
    // is still reported as 6.0, and only `processors` stops at 4.
    expect_cgroup_cases({
        {"v2, no quota", {{"cgroup.controllers", "cpu"}, {"app/cpu.max", "max 100000"}}, "0::/app\n", 0.0, 4, nullptr},
        {"v2, quota of its group",
         {{"cgroup.controllers", "cpu"}, {"app/cpu.max", "150000 100000"}},
         "0::/app\n",
         1.5,
         2,
         nullptr},
        {"v2, a tighter one above",
         {{"cgroup.controllers", "cpu"}, {"box/cpu.max", "50000 100000"}, {"box/app/cpu.max", "400000 100000"}},
         "0::/box/app\n",
         0.5,
         1,
         nullptr},
        {"v2 beside v1's controllers",
         {{"unified/box/cpu.max", "200000 100000"}, {"memory/x", ""}},
         "4:memory:/m\n0::/box\n",
         2.0,
         2,
         nullptr},
        {"v1 cpu,cpuacct",
         {{"cpu,cpuacct/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/cpu.cfs_quota_us", "-1"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "300000"}},
         "5:cpu,cpuacct:/docker/c1\n0::/\n",
         3.0,
         3,
         nullptr},
        {"v1 without a quota",
         {{"cpu/cpu.cfs_period_us", "100000"}, {"cpu/cpu.cfs_quota_us", "-1"}},
         "1:cpu:/\n2:cpuacct:/\n",
         0.0,
         4,
         nullptr},
        {"a quota above the affinity", {{"unified/cpu.max", "600000 100000"}}, "0::/\n", 6.0, 4, nullptr},
        {"nothing readable", {}, "0::/gone\n", 0.0, 4, nullptr},
    });
}

// Whatever the files hold, the service starts, with no quota from what it cannot use.
TEST(ServiceProcessors, TextTheKernelWouldNotWriteIsNoQuota) {
    const std::string v2 = "cgroup.controllers";
    // The v1 root group gets a period and -1 in the cases below, a silent "no limit", so a quota
    // or a complaint can only come from the group under it.
    const std::string v1_root_period = "cpu/cpu.cfs_period_us", v1_root_quota = "cpu/cpu.cfs_quota_us";
    // A v2 case whose group "app" holds `text`: no quota, all 4 processors, and a log line that
    // names the file.
    auto cpu_max = [&](const char *name, const char *text) {
        return CgroupCase{name, {{v2, "cpu"}, {"app/cpu.max", text}}, "0::/app\n", 0.0, 4, "app/cpu.max: no CPU quota"};
    };
    // The v1 counterpart. The quota comes before the period, and both are plain text, so swapping
    // them would compile. The log is expected to name the quota file even when the period is at
    // fault, as with 150000 over 0.
    auto cfs = [&](const char *name, const char *quota, const char *period) {
        return CgroupCase{name,
                          {{v1_root_period, "100000"},
                           {v1_root_quota, "-1"},
                           {"cpu/app/cpu.cfs_quota_us", quota},
                           {"cpu/app/cpu.cfs_period_us", period}},
                          "1:cpu:/app\n",
                          0.0,
                          4,
                          "app/cpu.cfs_quota_us: no CPU quota"};
    };
    // A path without its leading '/' yields no quota even though a good file of 0.5 lies there.
    // The huge ratios guard the conversion: 17179869184000 / 1000 is 4 * 2^32, whose low 32 bits
    // are all zero, so the value has to be held to the mask's 4 before it is narrowed to an
    // unsigned. Eighteen digits are still read as a number, thirty are refused.
    expect_cgroup_cases({
        {"v2, a path without '/'",
         {{v2, "cpu"}, {"app/cpu.max", "50000 100000"}},
         "0::app\n",
         0.0,
         4,
         "cgroup \"app\" is no path from the root"},
        {"v1, a path without '/'",
         {{v1_root_period, "100000"}, {v1_root_quota, "-1"}, {"cpu/app/cpu.cfs_quota_us", "50000"}},
         "1:cpu:app\n",
         0.0,
         4,
         "no path from the root"},
        {"v2, an empty path", {{v2, "cpu"}, {"cpu.max", "50000 100000"}}, "0::\n", 0.0, 4, "no path from the root"},
        {"lines without fields", {{v2, "cpu"}}, "garbage\n0:\n\n1:cpu\n", 0.0, 4, nullptr},
        cpu_max("v2, empty", ""),
        {"v2, max alone", {{v2, "cpu"}, {"app/cpu.max", "max"}}, "0::/app\n", 0.0, 4, nullptr},
        cpu_max("v2, a quota alone", "150000"),
        cpu_max("v2, inf", "inf 100000"),
        cpu_max("v2, over an inf period", "150000 inf"),
        cpu_max("v2, nan", "nan 100000"),
        cpu_max("v2, a sign and no digits", "- 100000"),
        cpu_max("v2, a fraction", "1.5e5 100000"),
        cpu_max("v2, garbage after the number", "150000abc 100000"),
        cpu_max("v2, more digits than any quota", "123456789012345678901234567890 100000"),
        cpu_max("v2, a zero period", "150000 0"),
        cpu_max("v2, a negative period", "150000 -100000"),
        cpu_max("v2, a zero quota", "0 100000"),
        cpu_max("v2, bytes of no text", "\xff\x01\x7f 100000"),
        cfs("v1, empty", "", "100000"),
        cfs("v1, inf", "inf", "100000"),
        cfs("v1, a negative period", "150000", "-100000"),
        cfs("v1, a zero period", "150000", "0"),
        cfs("v1, a negative quota other than -1", "-150000", "100000"),
        cfs("v1, garbage", "a lot", "100000"),
        {"v1, the period missing",
         {{v1_root_period, "100000"}, {v1_root_quota, "-1"}, {"cpu/app/cpu.cfs_quota_us", "150000"}},
         "1:cpu:/app\n",
         0.0,
         4,
         "app/cpu.cfs_quota_us: no CPU quota"},
        // Past what an unsigned holds: a quota that binds nothing.
        {"v2, a ratio of 4 * 2^32",
         {{v2, "cpu"}, {"app/cpu.max", "17179869184000 1000"}},
         "0::/app\n",
         17179869184.0,
         4,
         nullptr},
        {"v1, a ratio of 2^32",
         {{v1_root_period, "100000"}, {v1_root_quota, "-1"}, {"cpu/app/cpu.cfs_quota_us", "4294967296"},
          {"cpu/app/cpu.cfs_period_us", "1"}},
         "1:cpu:/app\n",
         4294967296.0,
         4,
         nullptr},
        {"v2, the largest quota over the least period",
         {{v2, "cpu"}, {"app/cpu.max", "999999999999999999 1"}},
         "0::/app\n",
         999999999999999999.0,
         4,
         nullptr},
        // One group's bad file hides no good quota on the way up.
        {"a bad quota below a good one",
         {{v2, "cpu"}, {"box/cpu.max", "150000 100000"}, {"box/app/cpu.max", "inf 100000"}},
         "0::/box/app\n",
         1.5,
         2,
         "box/app/cpu.max: no CPU quota"},
    });
}

} // namespace
