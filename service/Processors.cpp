// Affinity and cgroup quotas.
#include "Processors.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace service_processors {

namespace {

// The first line of a small file; empty when there is none.
std::string first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The quota of one group, in processors; 0 when it has none or it cannot be read.
double group_quota(const std::string &dir, bool v2) {
    double quota = 0.0, period = 0.0;
    if (v2) {
        std::istringstream fields(first_line(dir + "/cpu.max"));
        std::string q, p;
        if (!(fields >> q >> p) || q == "max")
            return 0.0;
        quota = strtod(q.c_str(), nullptr);
        period = strtod(p.c_str(), nullptr);
    } else {
        quota = strtod(first_line(dir + "/cpu.cfs_quota_us").c_str(), nullptr);
        period = strtod(first_line(dir + "/cpu.cfs_period_us").c_str(), nullptr);
    }
    return quota > 0.0 && period > 0.0 ? quota / period : 0.0;
}

// The tighter of two quotas, 0 standing for none.
double tighter(double found, double q) { return q > 0.0 && (found == 0.0 || q < found) ? q : found; }

// The tightest quota from `dir` + `path` up to `dir`.
double tightest(const std::string &dir, std::string path, bool v2) {
    double found = 0.0;
    for (;;) {
        found = tighter(found, group_quota(dir + path, v2));
        if (path.empty() || path == "/")
            return found;
        path.erase(path.find_last_of('/'));
    }
}

bool readable(const std::string &path) { return std::ifstream(path).good(); }


} // namespace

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

Usable of_this_process() {
    Usable u;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        u.affinity = unsigned(CPU_COUNT(&set));
    else
        u.affinity = std::thread::hardware_concurrency();
    u.affinity = std::max(1u, u.affinity);
    std::ifstream self("/proc/self/cgroup");
    std::string text((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    u.quota = quota("/sys/fs/cgroup", text);
    u.processors = u.affinity;
    if (u.quota > 0.0)
        u.processors = std::max(1u, std::min(u.processors, unsigned(std::ceil(u.quota - 1e-9))));
    return u;
}

} // namespace service_processors
