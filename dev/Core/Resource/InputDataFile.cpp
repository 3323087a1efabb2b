// Packaged data files: the record's bytes in a block of their own, read as a stream.
#include "Core/Resource/InputDataFile.h"

#include "Core/Text/AString.h"
#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/IO/StreamBytes.h"
#include "Core/Text/StringUtil.h"

#include <cstring>

static const char *const Category = "InputDataFile";

ResourcePoolImpl<InputDataFile> *InputDataFile::pool() {
    static ResourcePoolImpl<InputDataFile> instance("InputDataFile");
    return &instance;
}

bool InputDataFile::register_pool() {
    ResourcePool *files = pool();
    ResourceCache *cache = ResourceCache::Instance();
    // A second call must not enter the pool twice.
    if (files && cache->find_pool(files->class_id()->hash()) != files)
        cache->register_pool(files);
    return true;
}

namespace {

InStream *find_packaged(const char *upper_path) { return InputDataFile::find(upper_path); }

// The file system looks here before the disk from the start, as packages can only
// hold data files once this pool exists.
struct InstallPackagedFinder {
    InstallPackagedFinder() { FileSystem::set_packaged_finder(&find_packaged); }
} g_install_packaged_finder;

} // namespace

template <> InputDataFile *ResourcePoolImpl<InputDataFile>::Create(const char *full_name) {
    // The name is split in a fixed buffer: longer ones are refused, not cut.
    u32 length = full_name ? u32(strnlen(full_name, InputDataFile::FullNameSize)) : 0;
    if (length >= InputDataFile::FullNameSize) {
        Log::error(Category, "resource name \"%.64s...\" is too long (at most %u characters)\n", full_name,
                   u32(InputDataFile::FullNameSize - 1));
        return nullptr;
    }
    return new InputDataFile(full_name);
}

InputDataFile::InputDataFile(const char *full_name) : Resource(full_name) {
    char buffer[FullNameSize];
    if (strnlen(full_name, FullNameSize) >= FullNameSize)
        return; // Create refuses such names; a direct caller keeps the full name
    strcpy(buffer, full_name);
    AString prefix, rest;
    StringUtil::split_prefix(buffer, &prefix, &rest);
    name._construct(rest.text());
    package._construct(prefix.text());
}

InputDataFile::~InputDataFile() {
    if (_data)
        mem_std()->free(_data);
}

bool InputDataFile::_load(InStream *stream) {
    if (!stream)
        assert_throw("InputDataFile", __LINE__, "InputDataFile::_construct", "stream");
    unload();

    u8 head[ResourceCache::RecordHeadSize];
    if (stream->read_bytes(sizeof(head), head) != sizeof(head)) {
        Log::error(Category, "record of \"%s\" is cut short in its head\n", name.text());
        return false;
    }
    u32 size = stream_bytes::le32(head);
    // The size word counts the 12 head bytes after it, then the file's bytes.
    if (size < ResourceCache::RecordHeadSize - 4) {
        Log::error(Category, "record of \"%s\" is shorter than its head (size %u)\n", name.text(), size);
        return false;
    }
    u32 length = size - (ResourceCache::RecordHeadSize - 4);
    if (!ResourceCache::record_holds(stream, length, Category, name.text()))
        return false;
    if (length) {
        _data = static_cast<u8 *>(mem_std()->alloc(length));
        if (!_data) {
            Log::error(Category, "no memory for \"%s\" (%u bytes)\n", name.text(), length);
            return false;
        }
        if (stream->read_bytes(length, _data) != length) {
            Log::error(Category, "record of \"%s\" is cut short\n", name.text());
            _unload();
            return false;
        }
        _set_block(_data, length);
    }
    mem_size = length;
    mem_size_extra = 0;
    return true;
}

bool InputDataFile::_unload() {
    if (_data)
        mem_std()->free(_data);
    _data = nullptr;
    _begin = _end = _cursor = nullptr;
    mem_size = 0;
    return true;
}

InputDataFile *InputDataFile::find(const char *name) {
    if (!name)
        return nullptr;
    ResourceCache *cache = ResourceCache::Instance();
    HString file_name(name);
    if (!cache->has_resource(pool()->class_id(), &file_name))
        return nullptr;
    // Fetched from our own pool, so the pointer is surely one of ours.
    InputDataFile *file = pool()->get(&file_name);
    if (!file)
        return nullptr;
    file->seek(0);
    return file;
}
