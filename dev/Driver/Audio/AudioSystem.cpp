// The audio component: the device factory, the resource pools that ask the current
// device for their objects, and the order in which they come up and go down.
#include "Driver/Audio/AudioSystem.h"

#include "Core/Config/DataTree.h"
#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Text/Hash.h"
#include "Driver/Audio/AudioBufferAL.h"
#include "Driver/Audio/AudioDeviceAL.h"
#include "Driver/Audio/AudioSourceAL.h"

#include <new>

namespace {

// Brings up one audio device, found in a table of factories by the hash of its class name, and
// then registers the buffer and source pools with the resource cache. Each pool's Create asks the
// current device for its object, so the pools can create only while a device is set. Shutdown runs
// the other way round: the pools leave first, then the device is shut down and deleted.
const u32 DeviceClassId = hash_string("AudioDeviceAL");

ResourcePoolImpl<AudioBufferAL> &buffer_pool() {
    static ResourcePoolImpl<AudioBufferAL> pool("AudioBuffer");
    return pool;
}

ResourcePoolImpl<AudioSourceAL> &source_pool() {
    static ResourcePoolImpl<AudioSourceAL> pool("AudioSource");
    return pool;
}

} // namespace

template <> AudioBufferAL *ResourcePoolImpl<AudioBufferAL>::Create(const char *name) {
    AudioDevice *audiodevice = AudioSystem::Instance()->device();
    ASSERT_AT("audio_systemal", __LINE__, audiodevice);
    // The cast is unchecked, so the device must return an AudioBufferAL here; a null result stays
    // null.
    return static_cast<AudioBufferAL *>(audiodevice->create_buffer(name));
}

template <> AudioSourceAL *ResourcePoolImpl<AudioSourceAL>::Create(const char *name) {
    AudioDevice *audiodevice = AudioSystem::Instance()->device();
    ASSERT_AT("audio_systemal", __LINE__, audiodevice);
    return static_cast<AudioSourceAL *>(audiodevice->create_source(name));
}

// Out of memory gives null here instead of an exception, and initialize then returns false.
AudioDevice *create_AudioDeviceAL() { return new (std::nothrow) AudioDeviceAL(); }

HashTab<AudioSystem::DeviceFactory> &AudioSystem::device_factories() {
    static HashTab<DeviceFactory> table(mem_tmp());
    return table;
}

AudioSystem *AudioSystem::Instance() {
    static AudioSystem *instance = new AudioSystem();
    return instance;
}

AudioSystem::AudioSystem() : _device(nullptr), _device_class("AudioDeviceAL") {}

bool AudioSystem::initialize(DataNode *node) {
    // Must come before the lookup below, which would otherwise not find this class.
    device_factories().insert(DeviceClassId, &create_AudioDeviceAL);
    u32 class_id = hash_string(_device_class);
    DeviceFactory *make = device_factories().find(class_id);
    AudioDevice *device = make ? (*make)() : nullptr;
    if (!device)
        return false;
    device->class_id = class_id;
    _device = device;
    Log::info(name(), "created \"%s\" AudioDevice\n", _device_class);

    DataNode *settings = node ? node->find_child("audio") : nullptr;
    if (!_device->initialize(settings)) {
        Log::error(name(), "couldn`t initialize audio device\n");
        // A failed start is undone here, before the pools are registered, and clearing _device
        // makes a later shutdown() return false at once.
        _device->shutdown();
        delete _device;
        _device = nullptr;
        return false;
    }
    ResourceCache *cache = ResourceCache::Instance();
    cache->register_pool(&buffer_pool());
    cache->register_pool(&source_pool());
    return true;
}

bool AudioSystem::shutdown() {
    if (!_device)
        return false;
    // Pooled buffers and sources go while their context still exists.
    ResourceCache *cache = ResourceCache::Instance();
    cache->unregister_pool(&buffer_pool());
    cache->unregister_pool(&source_pool());
    bool result = _device->shutdown();
    delete _device;
    _device = nullptr;
    return result;
}

AudioBuffer *AudioSystem::find_buffer(const char *full_name) {
    // The pool name must match the one that buffer_pool() gives its pool.
    Resource *found = ResourceCache::Instance()->get_resource("AudioBuffer", full_name);
    return static_cast<AudioBuffer *>(static_cast<AudioBufferAL *>(found));
}
