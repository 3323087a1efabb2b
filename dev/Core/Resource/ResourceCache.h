// The resource pools, the loaded packages and the folders searched for packages.
#pragma once

#include "Core/Text/AString.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/HString.h"
#include "Core/Resource/Resource.h"
#include "Core/Base/Types.h"

class InStream;
class StorageZip;

class ResourceCache {
public:
    struct PackageInfo {
        char name[32]; // the package file name without its extension
        u32 hash;      // hash_string(name)
        char *names;   // the package's names block, owned
        u32 names_size;
    };

    // Created (not initialised) on first call and kept until the process ends.
    static ResourceCache *Instance();

    ResourceCache();
    virtual ~ResourceCache();
    ResourceCache(const ResourceCache &) = delete;
    ResourceCache &operator=(const ResourceCache &) = delete;

    // Adds the package folder "."; a second call does nothing.
    bool initialize();
    // Unloads every package, empties every pool and forgets pools and folders.
    bool uninitialize();
    bool is_initialized() const { return initialized; }

    void register_pool(ResourcePool *pool);
    // Empties the registered pool of the same class and forgets it.
    void unregister_pool(ResourcePool *pool);

    bool has_resource(const HString *class_name, const HString *name);
    Resource *get_resource(const HString *class_name, const HString *name);
    Resource *get_resource(const char *class_name, const char *name);

    // Raw log reports: the resources of every pool, and what they hold in memory.
    void print_resources();
    void print_memory_usage();

    // Package folders are searched in order; the last one with a match wins.
    void add_package_dir(const char *dir);
    bool load_package(const char *name);
    // Takes the name with or without its extension; always true.
    bool unload_package(const char *name);
    // The archive for `name`, or the empty text when no folder holds one.
    void _find_package_file(const char *name, AString *path);
    // Reads an LPK2 package stream; `path` names the archive (its file name,
    // without extension, is the package name). With `zip`, the stream is that
    // archive's entry read as it inflates: it is checked whole before the package
    // counts as loaded, and a damaged one takes back all the load brought.
    bool _load_package(InStream *stream, const char *path, StorageZip *zip = nullptr);

    bool is_package_loaded(const char *name) const;
    u32 package_count() const { return _packages.count(); }
    const PackageInfo &package(u32 i) const { return _packages[i]; }
    u32 pool_count() const { return _pools.count(); }
    ResourcePool *pool(u32 i) const { return _pools[i]; }
    // The registered pool of a class, or null.
    ResourcePool *find_pool(u32 class_hash) const;
    const DynArray<AString> &package_dirs() const { return _dirs; }

    enum : u32 { RecordHeadSize = 16, MaxPackageName = 31 };

    // Whether `length` bytes of a record follow the stream's position: a size a
    // record states is checked so before a block of it is taken. False after a line
    // under `category` naming the resource.
    static bool record_holds(InStream *stream, u32 length, const char *category, const char *name);

private:
    struct LoadFrame;
    bool _is_loading(const char *name) const;
    bool _load_dependencies(const char *block, u32 size, const char *path);
    // Destroys the resources of the package of that exact name and forgets it.
    void _unload(const char *pk_name);
    // Unloads the packages listed after the first `count`, last first.
    void _unload_since(u32 count);

    bool initialized;
    Array<ResourcePool *> _pools;
    Array<PackageInfo> _packages;
    DynArray<AString> _dirs;
    DynArray<AString> _loading; // packages whose loading is under way, outermost first
};
