// The processors the service may use: its affinity, and a CPU quota of its control
// group (cgroup v2's cpu.max, v1's cpu.cfs_quota_us over cpu.cfs_period_us) on the
// group or any group above it. The threads are sized from them.
#pragma once

#include <string>

namespace service_processors {

struct Usable {
    unsigned processors = 1; // what may run at once: at least 1
    unsigned affinity = 1;   // processors in the affinity mask
    double quota = 0.0;      // processors' worth of time the quota grants; 0: none
};

// Of this process, from the affinity mask and the groups under /sys/fs/cgroup.
Usable of_this_process();

// Of a process with `affinity` processors in its mask in the group of `self_cgroup`
// (the text of /proc/self/cgroup): the quota is the tightest on the way up to the
// root under `cgroup_root`. Text the kernel would not write counts as no quota.
Usable usable_of(unsigned affinity, const std::string &cgroup_root, const std::string &self_cgroup);

} // namespace service_processors
