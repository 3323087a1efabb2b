// LPK2 package streams from any bytes, with the video system up so that every
// record kind reaches its own loader; packaged files are then opened by name.
#include "Driver/PackageFixtures.h"
#include "FuzzSupport.h"

#include "Core/IO/FileSystem.h"
#include "Core/IO/InMemStream.h"
#include "Core/Resource/ResourceCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_packages();
    if (size > 0xFFFFFFF)
        return 0;
    ResourceCache *cache = ResourceCache::Instance();
    InMemStream stream(data, u32(size));
    cache->_load_package(&stream, "Fuzz.zip");
    // A packaged file shadows the disk while its package is loaded.
    FileSystem *fs = FileSystem::Instance();
    InStream *file = fs->open_input("data/a.txt");
    if (file) {
        u8 bytes[64];
        file->read_bytes(sizeof(bytes), bytes);
        fs->close(file);
    }
    fuzz::unload_all_packages();
    return 0;
}
