// Affinity and cgroup quotas.
#include "Processors.h"

#include "Log.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace service_processors {

namespace {

// The first line of a small file; false when it cannot be opened.
bool first_line(const std::string &path, std::string *line) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::getline(in, *line);
    return true;
}

// A whole decimal number as the kernel writes them (v1 writes -1 for none); false
// for anything else, a sign alone or more digits than a quota ever has included.
bool whole_number(const std::string &text, long long *n) {
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == first || text.size() - first > 18)
        return false;
    long long value = 0;
    for (size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    *n = first ? -value : value;
    return true;
}

// The quota of one group, in processors; 0 when it has none or it cannot be read. A
// file that holds no quota the kernel would write counts as none, with a log line.
double group_quota(const std::string &dir, bool v2) {
    std::string file, q, p;
    if (v2) {
        std::string line;
        file = dir + "/cpu.max";
        if (!first_line(file, &line))
            return 0.0;
        std::istringstream fields(line);
        fields >> q >> p;
        if (q == "max")
            return 0.0;
    } else {
        file = dir + "/cpu.cfs_quota_us";
        if (!first_line(file, &q) || q == "-1")
            return 0.0;
        first_line(dir + "/cpu.cfs_period_us", &p);
    }
    long long quota = 0, period = 0;
    if (whole_number(q, &quota) && whole_number(p, &period) && quota > 0 && period > 0)
        return double(quota) / double(period);
    service_log::line("%s: no CPU quota in \"%.40s\" over a period of \"%.40s\", taken as none", file.c_str(),
                      q.c_str(), p.c_str());
    return 0.0;
}

// The tighter of two quotas, 0 standing for none.
double tighter(double found, double q) { return q > 0.0 && (found == 0.0 || q < found) ? q : found; }

// The tightest quota from `dir` + `path` up to `dir`; none from a path the kernel
// would not write, as each of its starts with '/'.
double tightest(const std::string &dir, std::string path, bool v2) {
    if (path.empty() || path[0] != '/') {
        service_log::line("cgroup \"%.80s\" is no path from the root: no CPU quota taken from it", path.c_str());
        return 0.0;
    }
    double found = 0.0;
    for (;;) {
        found = tighter(found, group_quota(dir + path, v2));
        if (path.empty() || path == "/")
            return found;
        path.erase(path.find_last_of('/'));
    }
}

bool readable(const std::string &path) { return std::ifstream(path).good(); }

// The tightest quota on the way from the group of `self_cgroup` up to the root.
double quota(const std::string &cgroup_root, const std::string &self_cgroup) {
    double found = 0.0;
    std::istringstream lines(self_cgroup);
    for (std::string line; std::getline(lines, line);) {
        // "ID:CONTROLLERS:PATH"; v2's line has ID 0 and no controllers.
        size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (controllers.empty()) {
            // The unified hierarchy is the mount itself, or beside the v1 ones.
            const std::string dir =
                readable(cgroup_root + "/cgroup.controllers") ? cgroup_root : cgroup_root + "/unified";
            found = tighter(found, tightest(dir, path, true));
            continue;
        }
        std::istringstream names(controllers);
        bool cpu = false;
        for (std::string name; std::getline(names, name, ',');)
            cpu = cpu || name == "cpu";
        if (!cpu)
            continue;
        for (const std::string &mount : {cgroup_root + "/" + controllers, cgroup_root + "/cpu"})
            if (readable(mount + "/cpu.cfs_period_us")) {
                found = tighter(found, tightest(mount, path, false));
                break;
            }
    }
    return found;
}

} // namespace

Usable usable_of(unsigned affinity, const std::string &cgroup_root, const std::string &self_cgroup) {
    Usable u;
    u.affinity = std::max(1u, affinity);
    u.quota = quota(cgroup_root, self_cgroup);
    u.processors = u.affinity;
    // Compared before the cast: a quota past what an unsigned holds does not bind.
    if (u.quota > 0.0 && u.quota < double(u.affinity))
        u.processors = std::max(1u, unsigned(std::ceil(u.quota - 1e-9)));
    return u;
}

Usable of_this_process() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned affinity = sched_getaffinity(0, sizeof(set), &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                                           : std::thread::hardware_concurrency();
    std::ifstream self("/proc/self/cgroup");
    std::string text((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    return usable_of(affinity, "/sys/fs/cgroup", text);
}

} // namespace service_processors
