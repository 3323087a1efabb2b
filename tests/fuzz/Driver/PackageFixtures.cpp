// Package fixtures of the fuzz targets, written with the package writer.
#include "Driver/PackageFixtures.h"

#include "FuzzSupport.h"
#include "DriverSupport.h"

#include "Core/Resource/ResourceCache.h"
#include "PackageWriter.h"

#include <cstring>
#include <string>

namespace fuzz {

// Puts the archives on disk once per process, the static flag turning later calls away, while
// unload_all_packages empties the shared ResourceCache between inputs.
void start_packages() {
    static bool started = false;
    if (started)
        return;
    started = true;
    start_video();
    start_audio();
    std::string error;
    packwriter::PackageWriter base("Base");
    base.add_data_file("base/info.txt", packwriter::Bytes{'b', 'a', 's', 'e'});
    check(base.write(scratch_dir() + "Base.zip", &error), "Base.zip written", error);
    // The writer refuses a name this long; the loader must refuse it too.
    const std::string too_long = "PackageNameLongerThanThePackageList";
    packwriter::PackageWriter tall(too_long);
    tall.add_data_file("tall.txt", packwriter::Bytes{'t'});
    // Zipping the output of build() directly goes round the refusal in write(), so the
    // 35-character name does reach the disk.
    check(packwriter::write_zip(scratch_dir() + too_long + ".zip", too_long + ".zip", tall.build(), &error),
          "long-named archive written", error);
}

void unload_all_packages() {
    ResourceCache *cache = ResourceCache::Instance();
    if (cache->package_count()) {
        cache->print_resources();
        cache->print_memory_usage();
    }
    // Takes entry 0 and reads the count afresh, so the loop ends only if each unload shortens the
    // list.
    while (cache->package_count()) {
        // One byte more than the field, so a name that fills it still ends in zero.
        char name[sizeof(cache->package(0).name) + 1];
        memcpy(name, cache->package(0).name, sizeof(cache->package(0).name));
        name[sizeof(name) - 1] = 0;
        cache->unload_package(name);
    }
}

} // namespace fuzz
