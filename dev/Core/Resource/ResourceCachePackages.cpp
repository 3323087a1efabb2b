// Resource packages: zip archives holding one LPK2 package stream, read record by
// record into the pools. Every length in the stream is checked against the data.
#include "Core/IO/FileSystem.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Core/IO/ZipEntryStream.h"
#include "Core/IO/ZipStorage.h"

#include <cstdio>
#include <cstring>

static const char *const Category = "ResourceCache";

namespace {

const char Signature[] = "LPK2";
const u32 HeaderSize = 12;

// Whether the file starts like a zip archive ("PK").
bool looks_like_zip(const char *path) {
    FileSystem *files = FileSystem::Instance();
    InStream *in = files->open_input(path);
    if (!in)
        return false;
    u8 head[2] = {0, 0};
    const bool zip = in->read_bytes(2, head) == 2 && head[0] == 'P' && head[1] == 'K';
    files->close(in);
    return zip;
}

// The archive and its entry stream, closed however the load ends.
struct OpenedPackage {
    StorageZip *zip = nullptr;
    InStream *stream = nullptr;
    ~OpenedPackage() {
        if (stream)
            zip->close_stream(stream);
        delete zip;
    }
};

// A block on an allocator, freed unless handed on.
struct Block {
    explicit Block(Allocator *alloc) : alloc(alloc) {}
    ~Block() {
        if (data)
            alloc->free(data);
    }
    char *take() {
        char *p = data;
        data = nullptr;
        return p;
    }
    Allocator *alloc;
    char *data = nullptr;
};

u32 remaining(const InStream *stream) {
    u32 at = stream->cur_pos(), total = stream->size();
    return at < total ? total - at : 0;
}

// A length word, which must not count more bytes than follow it.
bool read_length(InStream *stream, u32 *length) {
    if (remaining(stream) < 4)
        return false;
    *length = stream->read_LE_uint32();
    return *length <= remaining(stream);
}

// `size` bytes (known to be there) into a fresh block; false when memory is short.
bool read_block(InStream *stream, Block *block, u32 size) {
    if (!size)
        return true;
    block->data = static_cast<char *>(block->alloc->alloc(size));
    return block->data && stream->read_bytes(size, block->data) == size;
}

// Walks a block of NUL-terminated names, each padded to (length + 4) & ~3 bytes,
// never reading outside the block.
class NameWalk {
public:
    NameWalk(const char *block, u32 size) : _block(block), _size(size) {}
    // The next name, or null when the block holds no further complete name.
    const char *next() {
        if (_at >= _size)
            return nullptr;
        const char *name = _block + _at;
        const void *nul = memchr(name, 0, _size - _at);
        if (!nul) {
            _at = _size;
            return nullptr;
        }
        u32 length = u32(static_cast<const char *>(nul) - name);
        _at += (length + 4) & ~3u;
        return name;
    }

private:
    const char *_block;
    u32 _size;
    u32 _at = 0;
};

// The part of a path after its last '\\' or '/'.
const char *file_name_of(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

// The package name of an archive path: its file name without the extension.
void package_name_of(const char *path, AString *out) {
    const char *file = file_name_of(path);
    const char *dot = strrchr(file, '.');
    out->set(file, dot ? u32(dot - file) : AString::WholeText);
}

// A dependency name from a package may only name a package below the package folders.
bool is_safe_dependency(const char *name) {
    return *name && !strpbrk(name, "*?") && FileSystem::is_contained_path(name);
}

} // namespace

// Marks a package as being loaded for as long as the frame lives.
struct ResourceCache::LoadFrame {
    LoadFrame(ResourceCache *cache, const char *name) : cache(cache) {
        u32 before = cache->_loading.count();
        cache->_loading.append(AString(name));
        pushed = cache->_loading.count() > before;
    }
    ~LoadFrame() {
        if (pushed)
            cache->_loading.erase(cache->_loading.count() - 1);
    }
    ResourceCache *cache;
    bool pushed;
};

bool ResourceCache::_is_loading(const char *name) const {
    for (const AString &loading : _loading)
        if (loading == name)
            return true;
    return false;
}

bool ResourceCache::record_holds(InStream *stream, u32 length, const char *category, const char *name) {
    const u32 left = remaining(stream);
    if (length <= left)
        return true;
    Log::error(category, "record of \"%s\" runs past the end of its package (%u bytes, %u left)\n", name, length,
               left);
    return false;
}

bool ResourceCache::is_package_loaded(const char *name) const {
    if (!name)
        return false;
    for (const PackageInfo &info : _packages)
        if (strcmp(info.name, name) == 0)
            return true;
    return false;
}

void ResourceCache::add_package_dir(const char *dir) { _dirs.append(AString(dir ? dir : "")); }

void ResourceCache::_find_package_file(const char *name, AString *path) {
    path->set("");
    if (!name)
        return;
    FileSystem *files = FileSystem::Instance();
    DynArray<AString> found(mem_tmp());
    // A name given with its whole path is looked for there alone.
    const bool absolute = FileSystem::is_absolute_path(name);
    const u32 searches = absolute ? 1 : _dirs.count();
    for (u32 d = 0; d < searches; ++d) {
        // Relative package folders lie beside the program, wherever it was started from.
        AString pattern;
        if (!absolute) {
            files->content_path(_dirs[d].text(), &pattern);
            pattern.append("/");
        }
        pattern.append(name);
        pattern.append(".*");
        if (!files->enum_files(pattern.text(), &found) || found.count() == 0)
            continue;
        // A package folder holds other files of the same name too ("cursor.lcfg"
        // beside "cursor.pak"): of several, the archives count.
        u32 pick = 0, archives = 0;
        if (found.count() > 1)
            for (u32 i = found.count(); i-- > 0;)
                if (looks_like_zip(found[i].text())) {
                    pick = i;
                    ++archives;
                }
        if (archives > 1)
            Log::warning(Category, "multiple packages named \"%s\" found, using \"%s\"\n", name, found[pick].text());
        // No break: the last folder holding a match wins.
        *path = found[pick];
    }
}

bool ResourceCache::load_package(const char *name) {
    if (!name)
        name = "";
    if (is_package_loaded(name))
        return true;
    if (_is_loading(name)) {
        Log::error(Category, "package \"%s\" depends on itself (dependency cycle)\n", name);
        return false;
    }
    AString path;
    _find_package_file(name, &path);
    if (path.is_empty()) {
        Log::error(Category, "can't find package \"%s\"\n", name);
        return false;
    }
    OpenedPackage package;
    package.zip = StorageZip::create(path.text());
    if (!package.zip) {
        Log::error(Category, "can't open zip storage \"%s\"\n", path.text());
        return false;
    }
    // The entry is read as it inflates, so that pages land in their textures
    // without a copy of the whole entry in between.
    package.stream = package.zip->open_streamed(file_name_of(path.text()));
    if (!package.stream) {
        Log::error(Category, "can't open zip storage \"%s\" content\n", path.text());
        return false;
    }
    LoadFrame frame(this, name);
    return _load_package(package.stream, path.text(), package.zip);
}

bool ResourceCache::_load_dependencies(const char *block, u32 size, const char *path) {
    u32 loaded_before = _packages.count();
    NameWalk walk(block, size);
    for (const char *dependency = walk.next(); dependency; dependency = walk.next()) {
        if (is_package_loaded(dependency))
            continue;
        bool ok = is_safe_dependency(dependency);
        if (!ok)
            Log::error(Category, "invalid dependency name \"%s\" in \"%s\"\n", dependency, path);
        else if (!(ok = load_package(dependency)))
            Log::error(Category, "can't load dependency \"%s\" of \"%s\"\n", dependency, path);
        if (!ok) {
            // Take back what this package brought in, so a failed load leaves nothing.
            _unload_since(loaded_before);
            return false;
        }
    }
    return true;
}

void ResourceCache::_unload_since(u32 count) {
    while (_packages.count() > count) {
        char name[sizeof(_packages[0].name)];
        memcpy(name, _packages.last().name, sizeof(name));
        _unload(name);
    }
}

bool ResourceCache::_load_package(InStream *stream, const char *path, StorageZip *zip) {
    if (!path)
        path = "";
    PackageInfo pk_info;
    AString pk_name;
    package_name_of(path, &pk_name);
    // Archive names come from the disk and from other packages' dependency lists:
    // one too long for the package list is refused, not a broken precondition.
    if (pk_name.length() >= countof(pk_info.name)) {
        Log::error(Category, "package name \"%s\" is too long (%u characters, at most %u)\n", pk_name.text(),
                   pk_name.length(), u32(MaxPackageName));
        return false;
    }
    if (!stream) {
        Log::error(Category, "can't read package \"%s\"\n", path);
        return false;
    }

    u8 head[HeaderSize];
    u32 got = stream->read_bytes(HeaderSize, head);
    if (got < 4 || memcmp(head, Signature, 4) != 0) {
        char shown[5] = {0};
        memcpy(shown, head, got < 4 ? got : 4);
        Log::error(Category, "invalid or corrupted package \"%s\" (signature is %s instead of %s)\n", path, shown,
                   Signature);
        return false;
    }

    // Every block is measured against what the stream holds before it is read.
    auto corrupted = [path](const char *what) {
        Log::error(Category, "invalid or corrupted package \"%s\" (%s)\n", path, what);
        return false;
    };
    u32 dependencies_size = 0, index_size = 0, names_size = 0;
    Block dependencies(mem_tmp()), names(mem_std());
    if (got < HeaderSize)
        return corrupted("header cut short");
    if (!read_length(stream, &dependencies_size))
        return corrupted("dependency list runs past the end");
    if (!read_block(stream, &dependencies, dependencies_size))
        return corrupted("no memory for the dependency list");
    if (!read_length(stream, &index_size) || remaining(stream) - index_size < 4)
        return corrupted("index runs past the end");
    stream->skip(index_size);
    if (!read_length(stream, &names_size))
        return corrupted("names block runs past the end");
    if (!read_block(stream, &names, names_size))
        return corrupted("no memory for the names block");
    if (remaining(stream) < 4)
        return corrupted("record table missing");
    u32 table_size = stream->read_LE_uint32();

    LoadFrame frame(this, pk_name.text());
    const u32 listed_before = _packages.count();
    if (!_load_dependencies(dependencies.data, dependencies_size, path))
        return false;

    memset(pk_info.name, 0, sizeof(pk_info.name));
    memcpy(pk_info.name, pk_name.text(), pk_name.length());
    pk_info.hash = hash_string(pk_info.name);

    u64 position = stream->cur_pos();
    u64 walked = 0;
    u32 total = stream->size();
    NameWalk record_names(names.data, names_size);
    for (u32 record = 0; walked < table_size; ++record) {
        if (position + ResourceCache::RecordHeadSize > total || !stream->seek(u32(position))) {
            Log::error(Category, "premature end-of-file in res-table of \"%s\"\n", path);
            break;
        }
        u8 record_head[ResourceCache::RecordHeadSize];
        stream->read_bytes(sizeof(record_head), record_head);
        u32 size = stream_bytes::le32(record_head);
        u32 class_id = stream_bytes::le32(record_head + 4);
        // A size below the head, or one reaching past the data, leaves no way to
        // find the next record: the walk ends there.
        if (size < ResourceCache::RecordHeadSize - 4 || position + 4 + size > total) {
            Log::error(Category, "corrupted record %u (size %u) in res-table of \"%s\"\n", record, size, path);
            break;
        }
        const char *name = record_names.next();
        ResourcePool *pool = find_pool(class_id);
        if (!name || !strchr(name, ':')) {
            Log::error(Category, "invalid name of resource %u in \"%s\", ignoring resource \"%s\"\n", record, path,
                       name ? name : "");
        } else if (!pool) {
            Log::error(Category, "unknown resource-class [%08X] ignoring resource \"%s\"\n", class_id, name);
        } else {
            stream->back(ResourceCache::RecordHeadSize);
            if (pool->load(name, stream)) {
                // Unloading goes by package: a resource named after another package
                // still belongs to the one that brought it.
                Resource *resource = pool->last_loaded();
                if (resource && resource->package.hash() != pk_info.hash) {
                    Log::warning(Category, "resource \"%s\" is not named after its package \"%s\"\n", name,
                                 pk_info.name);
                    resource->package._construct(pk_info.name);
                }
            }
        }
        position += 4 + u64(size);
        walked += 4 + u64(size);
    }

    // An entry read as it inflated is known sound only at its end.
    if (zip && !zip->verify_streamed(static_cast<ZipEntryStream *>(stream), file_name_of(path))) {
        Log::error(Category, "can't open zip storage \"%s\" content\n", path);
        for (ResourcePool *pool : _pools)
            pool->destroy_package(pk_info.hash);
        _unload_since(listed_before);
        return false;
    }

    pk_info.names = names.data;
    pk_info.names_size = names_size;
    u32 before = _packages.count();
    _packages.append(pk_info);
    if (_packages.count() == before) {
        // Not listed, so nothing could unload it: take its resources back now.
        Log::error(Category, "no memory to list package \"%s\"\n", pk_info.name);
        for (ResourcePool *pool : _pools)
            pool->destroy_package(pk_info.hash);
        return false;
    }
    names.take();
    Log::info(Category, "\"%s\" package loaded\n", pk_info.name);
    return true;
}

bool ResourceCache::unload_package(const char *name) {
    if (!name)
        name = "";
    if (!initialized) {
        Log::warning(Category, "not-initialized, ignoring \"%s\" unloading\n", name);
        return true;
    }
    // A loaded name is taken as it is; otherwise as a path to the package file.
    AString pk_name;
    if (is_package_loaded(name))
        pk_name = name;
    else
        package_name_of(name, &pk_name);
    _unload(pk_name.text());
    return true;
}

void ResourceCache::_unload(const char *pk_name) {
    u32 hash = hash_string(pk_name);
    for (ResourcePool *pool : _pools)
        pool->destroy_package(hash);
    for (u32 i = _packages.count(); i-- > 0;) {
        if (_packages[i].hash == hash) {
            if (_packages[i].names)
                mem_std()->free(_packages[i].names);
            _packages.erase(i);
        }
    }
    Log::info(Category, "\"%s\" package unloaded\n", pk_name);
}
