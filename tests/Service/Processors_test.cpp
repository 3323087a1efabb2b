// The CPU quota of the service's control group, read from a made-up cgroup tree:
// cgroup v2 alone or beside v1's controllers, v1's cpu controller, the tightest
// quota on the way up.
#include "Processors.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceProcessors, TheTightestQuotaOnTheWayUpCounts) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files; // below the cgroup root
        const char *self;                                       // /proc/self/cgroup
        double quota;
    };
    const Case cases[] = {
        {"v2, no quota", {{"cgroup.controllers", "cpu"}, {"app/cpu.max", "max 100000"}}, "0::/app\n", 0.0},
        {"v2, quota of its group", {{"cgroup.controllers", "cpu"}, {"app/cpu.max", "150000 100000"}}, "0::/app\n", 1.5},
        {"v2, a tighter one above",
         {{"cgroup.controllers", "cpu"}, {"box/cpu.max", "50000 100000"}, {"box/app/cpu.max", "400000 100000"}},
         "0::/box/app\n",
         0.5},
        {"v2 beside v1's controllers",
         {{"unified/box/cpu.max", "200000 100000"}, {"memory/x", ""}},
         "4:memory:/m\n0::/box\n",
         2.0},
        {"v1 cpu,cpuacct",
         {{"cpu,cpuacct/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/cpu.cfs_quota_us", "-1"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "300000"}},
         "5:cpu,cpuacct:/docker/c1\n0::/\n",
         3.0},
        {"v1 without a quota",
         {{"cpu/cpu.cfs_period_us", "100000"}, {"cpu/cpu.cfs_quota_us", "-1"}},
         "1:cpu:/\n2:cpuacct:/\n",
         0.0},
        {"nothing readable", {}, "0::/gone\n", 0.0},
    };
    for (const Case &c : cases) {
        TempDir root("cgroup");
        for (const auto &f : c.files)
            root.write(f.first, f.second + "\n");
        EXPECT_DOUBLE_EQ(c.quota, service_processors::quota(root.path, c.self)) << c.name;
    }
}

} // namespace
