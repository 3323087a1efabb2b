// The audio component: owns the current output device, made by class name, and
// registers the two audio resource kinds ("AudioBuffer", "AudioSource") while a
// device exists. A null device means the program runs without sound.
#pragma once

#include "Core/Containers/HashTab.h"
#include "Core/Runtime/Component.h"
#include "Driver/Audio/AudioDevice.h"

class AudioSystem : public Component {
public:
    typedef AudioDevice *(*DeviceFactory)();

    // Made on first call and kept until the process ends.
    static AudioSystem *Instance();

    AudioSystem();
    ~AudioSystem() override {}

    const char *name() const override { return "AudioSystem"; }
    bool on_initialize(DataNode *node) override { return initialize(node); }
    bool on_uninitialize() override { return shutdown(); }

    AudioDevice *device() const { return _device; }
    const char *device_class() const { return _device_class; }

    // `node` is the component's configuration node (its child "audio" goes to the
    // device), or null.
    bool initialize(DataNode *node);
    // False, changing nothing, without a device.
    bool shutdown();

    // The packaged buffer "<package>:<name>", or null.
    AudioBuffer *find_buffer(const char *full_name);

    // The program-wide device factory, keyed by hash_string of the class name.
    static HashTab<DeviceFactory> &device_factories();

private:
    AudioDevice *_device;
    const char *_device_class;
};

AudioDevice *create_AudioDeviceAL();
