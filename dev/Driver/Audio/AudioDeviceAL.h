// The OpenAL output device: opened through a list of device names and then the
// implementation's default, one current context, the listener, and the number of
// voices and buffers the implementation really offers, measured at start.
#pragma once

#include "Driver/Audio/AudioDevice.h"
#include "Driver/Audio/Eax.h"

class AudioListenerAL;
struct AudioProbeCalls;

class AudioDeviceAL : public AudioDevice {
public:
    // The measurements stop at these counts.
    enum : u32 { VoiceProbeLimit = 257, BufferProbeLimit = 512, SoftwareVoiceLimit = 16 };

    AudioDeviceAL();
    // Releases nothing: shutdown runs before.
    ~AudioDeviceAL() override {}

    bool initialize(DataNode *node) override;
    bool shutdown() override;
    AudioBuffer *create_buffer(const char *full_name) override;
    AudioSource *create_source(const char *full_name) override;
    AudioListener *listener() override;
    f32 doppler_factor() override;
    bool set_doppler_factor(f32 value) override;
    f32 speed_of_sound() override;
    bool set_speed_of_sound(f32 value) override;
    bool is_enabled() override;
    bool enable(bool on) override;
    int distance_model() override;
    bool set_distance_model(int model) override;
    bool process() override;
    bool suspend() override;
    bool is_hardware() override { return _hardware != 0; }
    u32 samplerate() override { return _samplerate; }
    u32 bits() override { return _bits; }
    u32 max_voices() override { return _max_voices; }
    u32 max_buffers() override { return _max_buffers; }
    u32 refresh() override { return _refresh; }
    u32 listener_count() override { return 1; }
    void dump() override;

    // Clears the pending OpenAL error, then: are device and context both open?
    bool _is_valid();

    // The calls the measurements make (tests count them); null: OpenAL's own.
    static void set_probe_calls(const AudioProbeCalls *calls);

    u32 buffer_counter() const { return _buffer_counter; }
    u32 source_counter() const { return _source_counter; }
    EaxSetFn eax_set() const { return _eax_set; }
    EaxGetFn eax_get() const { return _eax_get; }

private:
    bool _open_device();
    u32 _measure_voices();
    u32 _measure_buffers();

    AudioListenerAL *_listener;
    void *_al_device;  // ALCdevice
    void *_al_context; // ALCcontext
    u32 _buffer_counter;
    u32 _source_counter;
    u32 _samplerate;
    u32 _bits;
    u32 _refresh;
    u32 _max_voices;
    u32 _max_buffers;
    u8 _valid;
    u8 _hardware;
    u8 _no_sound;
    EaxSetFn _eax_set;
    EaxGetFn _eax_get;
};
