// What every test program holds for the whole process and tests change, set back
// after each test by the test programs' main (ProcessState.h): the environment, the
// current folder, the file system's folders, the heap's lock switch, the resource
// cache and the profiling counters.
#include "ProcessState.h"

#include "Core/IO/FileSystem.h"
#include "Core/Memory/Memory.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/DebugCounterSet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> all;
    for (char **e = environ; e && *e; ++e) {
        const char *eq = strchr(*e, '=');
        if (eq)
            all[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    return all;
}

// Only what differs is set back: a thread a test left running may read it meanwhile.
// The time zone is read from TZ again only when asked (localtime_r does not).
const process_state::Register variables("environment", [] {
    return [was = environment()] {
        bool zone = false;
        for (const auto &now : environment())
            if (!was.count(now.first)) {
                unsetenv(now.first.c_str());
                zone = zone || now.first == "TZ";
            }
        for (const auto &v : was) {
            const char *now = getenv(v.first.c_str());
            if (!now || v.second != now) {
                setenv(v.first.c_str(), v.second.c_str(), 1);
                zone = zone || v.first == "TZ";
            }
        }
        if (zone)
            tzset();
    };
});

std::string current_folder() {
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
}

const process_state::Register folder("current folder", [] {
    return [was = current_folder()] {
        if (!was.empty() && current_folder() != was && chdir(was.c_str()) != 0)
            fprintf(stderr, "cannot go back to the folder %s\n", was.c_str());
    };
});

// The folders the Core's file system reads the player's and the program's files from.
const process_state::Register file_system("file system folders", [] {
    FileSystem *files = FileSystem::Instance();
    return [files, root = std::string(files->working_dir()), program = std::string(files->program_dir())] {
        if (root != files->working_dir())
            files->set_working_dir(root.c_str());
        if (program != files->program_dir())
            files->set_program_dir(program.c_str());
    };
});

const process_state::Register heap_lock("heap lock switch", [] {
    return [was = mem_heap_lock()] { mem_set_heap_lock(was); };
});

// Pools and packages a test left in the cache: a pool that a component registers
// into a cache not initialized stays there through the cache's uninitialize, and
// whoever finds it later finds the resources of a test that has ended.
const process_state::Register resources("resource cache", [] {
    ResourceCache *cache = ResourceCache::Instance();
    std::vector<ResourcePool *> pools;
    for (u32 i = 0; i < cache->pool_count(); ++i)
        pools.push_back(cache->pool(i));
    return [cache, pools, initialized = cache->is_initialized()] {
        if (initialized)
            return;
        cache->uninitialize();
        for (u32 i = cache->pool_count(); i-- > 0;) {
            ResourcePool *pool = cache->pool(i);
            if (std::find(pools.begin(), pools.end(), pool) == pools.end())
                cache->unregister_pool(pool);
        }
    };
});

// The program's one set of profiling counters: a run of the program in the test's
// process registers its components' counters into it, and a later run would write
// their columns twice.
const process_state::Register counters("debug counters", [] {
    DebugCounterSet *set = DebugCounterSet::Instance();
    const bool as_new = set->id_count() == 1 && set->counter_count() == 1;
    return [set, as_new] {
        if (as_new)
            set->clear();
    };
});

} // namespace
