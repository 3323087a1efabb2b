// Packages as the program finds them: any bytes as the archive "Fuzz.zip" in a
// package folder, loaded and unloaded by name.
#include "Driver/PackageFixtures.h"
#include "FuzzSupport.h"

#include "Core/Resource/ResourceCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_packages();
    fuzz::put_file("Fuzz.zip", data, size);
    ResourceCache::Instance()->load_package("Fuzz");
    fuzz::unload_all_packages();
    return 0;
}
