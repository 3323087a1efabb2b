// The resource cache: pool registry, lookups by class and name, and the reports.
#include "Core/Resource/ResourceCache.h"

#include "Core/Debug/Log.h"
#include "Core/Text/StringUtil.h"

#include <cstring>

// Keeps the list of resource pools and answers lookups in two steps: the hash of the class name
// picks a pool, then that pool looks the name up in its own table. A class must therefore be
// registered before its resources can be found. The cache stores bare pool pointers and does not
// delete the pools, which own the resources. Uninitializing empties the pools and forgets them, so
// they have to be registered again afterwards. The two reports walk the same list.
static const char *const Category = "ResourceCache";

ResourceCache *ResourceCache::Instance() {
    // Never destroyed: pools and packages may still be in use while the process ends.
    static ResourceCache *instance = new ResourceCache;
    return instance;
}

ResourceCache::ResourceCache() : initialized(false), _pools(mem_tmp()), _packages(mem_tmp()), _dirs(mem_tmp()), _loading(mem_tmp()) {}

ResourceCache::~ResourceCache() {
    for (PackageInfo &info : _packages)
        if (info.names)
            mem_std()->free(info.names);
}

bool ResourceCache::initialize() {
    if (initialized)
        return true;
    add_package_dir(".");
    initialized = true;
    return true;
}

bool ResourceCache::uninitialize() {
    if (!initialized)
        return true;
    while (_packages.count()) {
        // The name is copied out because _unload changes the array it lies in. The loop ends only
        // because each call takes an entry away.
        char name[sizeof(_packages[0].name)];
        memcpy(name, _packages[0].name, sizeof(name));
        _unload(name);
    }
    // Clears what the package unloads left behind; it must run before the list of pools is
    // dropped.
    for (ResourcePool *pool : _pools)
        pool->destroy_all();
    _pools.clear();
    _dirs.clear();
    initialized = false;
    Log::info(Category, "un-initialized\n");
    return true;
}

void ResourceCache::register_pool(ResourcePool *pool) {
    if (!pool)
        return;
    _pools.append(pool);
}

// The first match wins, so a pool registered later under the same class hash is not reached.
ResourcePool *ResourceCache::find_pool(u32 class_hash) const {
    for (ResourcePool *pool : _pools)
        if (pool->class_id()->hash() == class_hash)
            return pool;
    return nullptr;
}

void ResourceCache::unregister_pool(ResourcePool *pool) {
    if (!pool)
        return;
    for (u32 i = 0; i < _pools.count(); ++i) {
        // Matched by class hash rather than by pointer, and emptied before its entry goes.
        if (_pools[i]->class_id()->hash() == pool->class_id()->hash()) {
            _pools[i]->destroy_all();
            _pools.erase(i);
            return;
        }
    }
    Log::warning(Category, "\"%s\" class is not registered, ignoring unregister\n", pool->class_id()->text());
}

// A quiet probe: unlike get_resource it logs nothing when the class or the name is unknown.
bool ResourceCache::has_resource(const HString *class_name, const HString *name) {
    if (!class_name || !name)
        return false;
    ResourcePool *pool = find_pool(class_name->hash());
    return pool && pool->get(name);
}

Resource *ResourceCache::get_resource(const HString *class_name, const HString *name) {
    const char *class_text = class_name ? class_name->text() : "";
    const char *name_text = name ? name->text() : "";
    Resource *resource = nullptr;
    ResourcePool *pool = class_name ? find_pool(class_name->hash()) : nullptr;
    if (!pool)
        Log::error(Category, "unknown resource-class \"%s\" (resource \"%s\")", class_text, name_text);
    else if (name)
        resource = pool->get(name);
    // An unknown class gets here as well, so it logs the error above and then this warning.
    if (!resource)
        Log::warning(Category, "\"%s\" resource \"%s\" not found\n", class_text, name_text);
    return resource;
}

Resource *ResourceCache::get_resource(const char *class_name, const char *name) {
    HString class_id(class_name ? class_name : "");
    HString full_name(name ? name : "");
    return get_resource(&class_id, &full_name);
}

void ResourceCache::print_resources() {
    for (ResourcePool *pool : _pools) {
        Log::raw("\"%s\":\n", pool->class_id()->text());
        pool->print_info(0);
    }
}

namespace {

// Thousands-grouped text of a byte count; the report's numbers are 32-bit.
struct Amount {
    explicit Amount(u64 value) {
        // Larger values are clamped before the cast: 3000000000 is shown as 2147483647. Only the
        // text is affected, as the sums stay 64-bit.
        StringUtil::format_thousands(text, value > 0x7FFFFFFFu ? 0x7FFFFFFF : i32(value), '\'');
    }
    char text[StringUtil::ThousandsBufferSize];
};

} // namespace

void ResourceCache::print_memory_usage() {
    Log::raw("Resource memory usage:\n");
    u64 all_data = 0, all_extra = 0;
    Array<Resource *> resources(mem_tmp());
    for (ResourcePool *pool : _pools) {
        u32 count = pool->list(&resources);
        Log::raw("  %s%s :\n", pool->class_id()->text(), count == 1 ? "" : "s");
        u64 data = 0, extra = 0;
        // Goes by the returned count, not the array's: list returns 0 when it cannot resize the
        // array, which may still hold the previous pool's entries.
        for (u32 i = 0; i < count; ++i) {
            Resource *r = resources[i];
            // Widened before adding, so that two large 32-bit sizes cannot wrap. The Amount
            // temporaries live until the call ends, which keeps their text valid for it.
            Log::raw("    \"%s\" : %s = %s + %s\n", r->name.text(), Amount(u64(r->mem_size) + r->mem_size_extra).text,
                     Amount(r->mem_size).text, Amount(r->mem_size_extra).text);
            data += r->mem_size;
            extra += r->mem_size_extra;
        }
        Log::raw("    total: %s = %s + %s\n", Amount(data + extra).text, Amount(data).text, Amount(extra).text);
        all_data += data;
        all_extra += extra;
    }
    Log::raw("  total : %s = %s + %s\n", Amount(all_data + all_extra).text, Amount(all_data).text,
             Amount(all_extra).text);
}
