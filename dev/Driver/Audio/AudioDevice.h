// The audio driver's interfaces as the sound layer sees them: the output device,
// PCM buffers and sources (both engine resources) and the one listener.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Resource/Resource.h"

class DataNode;

// OpenAL's right-handed coordinates.
struct Vector3f {
    f32 x, y, z;
};

// Our numbering of the distance models (OpenAL's enum values differ).
enum DistanceModel : int {
    DistanceNone = 0,
    DistanceInverse = 1,
    DistanceInverseClamped = 2,
    DistanceLinear = 3,
    DistanceLinearClamped = 4,
    DistanceExponent = 5,
    DistanceExponentClamped = 6
};

enum SourceType : u32 { SourceStatic = 0, SourceStream = 1, SourceUnknown = 2 };

// Stopped and paused come in the reverse of OpenAL's order.
enum SourceState : u32 { SourceNone = 0, SourceInitial = 1, SourcePlaying = 2, SourceStopped = 3, SourcePaused = 4 };

// Signed 16-bit PCM, mono or stereo.
class AudioBuffer : public Resource {
public:
    explicit AudioBuffer(const char *full_name) : Resource(full_name) {}

    virtual bool is_valid() = 0;
    virtual u32 channels() const = 0;
    virtual u32 bits() const = 0;
    virtual u32 size() const = 0;
    virtual u32 frequency() const = 0;
    // Replaces the whole contents with `size` bytes of PCM.
    virtual bool fill(const void *pcm, u32 size) = 0;
    // Stores the format, then makes the OpenAL buffer.
    virtual bool construct_empty(u32 frequency, u32 bits, u32 channels, u32 size) = 0;
    virtual bool generate() = 0;
};

// One voice: plays an attached buffer or a queue of buffers.
class AudioSource : public Resource {
public:
    explicit AudioSource(const char *full_name) : Resource(full_name) {}

    virtual f32 pitch() = 0;
    virtual bool set_pitch(f32 value) = 0;
    virtual f32 gain() = 0;
    virtual bool set_gain(f32 value) = 0;
    virtual bool set_min_gain(f32 value) = 0;
    virtual bool set_max_gain(f32 value) = 0;
    virtual f32 min_gain() = 0;
    virtual f32 max_gain() = 0;
    virtual f32 ref_distance() = 0;
    virtual bool set_ref_distance(f32 value) = 0;
    virtual f32 max_distance() = 0;
    virtual bool set_max_distance(f32 value) = 0;
    virtual Vector3f position() = 0;
    virtual bool set_position(const Vector3f &value) = 0;
    virtual Vector3f direction() = 0;
    virtual bool set_direction(const Vector3f &value) = 0;
    virtual f32 rolloff() = 0;
    virtual bool set_rolloff(f32 value) = 0;
    virtual bool cone_angles(f32 *inside, f32 *outside) = 0;
    virtual bool set_cone_angles(f32 inside, f32 outside) = 0;
    virtual f32 cone_outside_gain() = 0;
    virtual bool set_cone_outside_gain(f32 value) = 0;
    virtual bool set_relative(bool relative) = 0;
    virtual bool is_relative() = 0;
    virtual bool set_loop(bool loop) = 0;
    virtual bool is_looping() = 0;
    virtual u32 type() = 0;  // a SourceType
    virtual u32 state() = 0; // a SourceState
    virtual Vector3f velocity() = 0;
    virtual bool set_velocity(const Vector3f &value) = 0;

    virtual bool is_valid() = 0;
    virtual bool is_playing() = 0;
    virtual bool is_paused() = 0;
    virtual bool is_stopped() = 0;
    virtual bool play() = 0;
    virtual bool pause() = 0;
    virtual bool stop() = 0;
    virtual bool rewind() = 0;
    virtual bool is_attached() = 0;
    virtual bool attach(AudioBuffer *buffer) = 0;
    virtual bool detach() = 0;
    virtual u32 queued_buffers() = 0;
    virtual u32 processed_buffers() = 0;
    virtual bool enqueue(AudioBuffer *buffer) = 0;
    virtual bool unqueue(AudioBuffer *buffer) = 0;
    virtual bool create() = 0;
    virtual bool set_sec_offset(f32 seconds) = 0;
    virtual f32 sec_offset() = 0;

    // EAX 2.0 source properties: false whenever the implementation has no EAX.
    virtual bool set_eax_properties(const void *record) = 0;
    virtual bool set_eax_direct(i32 value) = 0;
    virtual bool set_eax_direct_hf(i32 value) = 0;
    virtual bool set_eax_room(i32 value) = 0;
    virtual bool set_eax_room_hf(i32 value) = 0;
    virtual bool set_eax_room_rolloff_factor(f32 value) = 0;
    virtual bool set_eax_outside_volume_hf(i32 value) = 0;
    virtual bool set_eax_air_absorption_factor(f32 value) = 0;
    virtual bool set_eax_obstruction(i32 value) = 0;
    virtual bool set_eax_obstruction_lf_ratio(f32 value) = 0;
    virtual bool set_eax_occlusion(i32 value) = 0;
    virtual bool set_eax_occlusion_lf_ratio(f32 value) = 0;
    virtual bool set_eax_occlusion_room_ratio(f32 value) = 0;
    virtual bool set_eax_flags(u32 value) = 0;

    virtual bool set_sample_offset(i32 samples) = 0;
    virtual i32 sample_offset() = 0;
    virtual bool _release() = 0;
    virtual bool _create() = 0;
};

// The point positioned sound is heard from.
class AudioListener {
public:
    virtual ~AudioListener() {}
    virtual f32 gain() = 0;
    virtual bool set_gain(f32 value) = 0;
    virtual Vector3f position() = 0;
    virtual bool set_position(const Vector3f &value) = 0;
    virtual Vector3f velocity() = 0;
    virtual bool set_velocity(const Vector3f &value) = 0;
    virtual bool orientation(Vector3f &at, Vector3f &up) = 0;
    virtual bool set_orientation(const Vector3f &at, const Vector3f &up) = 0;

    // EAX 2.0 listener properties: false whenever the implementation has no EAX.
    virtual bool set_eax_properties(const void *record) = 0;
    virtual bool set_eax_room(i32 value) = 0;
    virtual bool set_eax_room_hf(i32 value) = 0;
    virtual bool set_eax_room_rolloff_factor(f32 value) = 0;
    virtual bool set_eax_decay_time(f32 value) = 0;
    virtual bool set_eax_decay_hf_ratio(f32 value) = 0;
    virtual bool set_eax_reflections(i32 value) = 0;
    virtual bool set_eax_reflections_delay(f32 value) = 0;
    virtual bool set_eax_reverb(i32 value) = 0;
    virtual bool set_eax_reverb_delay(f32 value) = 0;
    virtual bool set_eax_environment(u32 value) = 0;
    virtual bool set_eax_environment_size(f32 value) = 0;
    virtual bool set_eax_environment_diffusion(f32 value) = 0;
    virtual bool set_eax_air_absorption_hf(f32 value) = 0;
    virtual bool set_eax_decay_time_scale(bool on) = 0;
    virtual bool set_eax_decay_hf_limit(bool on) = 0;
    virtual bool set_eax_reflections_scale(bool on) = 0;
    virtual bool set_eax_reflections_delay_scale(bool on) = 0;
    virtual bool set_eax_reverb_scale(bool on) = 0;
    virtual bool set_eax_reverb_delay_scale(bool on) = 0;
    virtual bool set_eax_flags(u32 value) = 0;
    virtual bool is_valid() = 0;
};

// The output device; made by class name through the audio system's factory.
class AudioDevice {
public:
    virtual ~AudioDevice() {}
    // `node` is the settings node "audio", or null for every default.
    virtual bool initialize(DataNode *node) = 0;
    // Releases whatever initialize opened; fine in any state.
    virtual bool shutdown() = 0;
    virtual AudioBuffer *create_buffer(const char *full_name) = 0;
    // The OpenAL source is made later, by the source's own create().
    virtual AudioSource *create_source(const char *full_name) = 0;
    virtual AudioListener *listener() = 0;
    virtual f32 doppler_factor() = 0;
    virtual bool set_doppler_factor(f32 value) = 0;
    virtual f32 speed_of_sound() = 0;
    virtual bool set_speed_of_sound(f32 value) = 0;
    virtual bool is_enabled() = 0;
    virtual bool enable(bool on) = 0;
    virtual int distance_model() = 0; // a DistanceModel
    virtual bool set_distance_model(int model) = 0;
    virtual bool process() = 0;
    virtual bool suspend() = 0;
    virtual bool is_hardware() = 0;
    virtual u32 samplerate() = 0;
    virtual u32 bits() = 0;
    virtual u32 max_voices() = 0;
    virtual u32 max_buffers() = 0;
    virtual u32 refresh() = 0;
    virtual u32 listener_count() = 0;
    virtual void dump() = 0;

    u32 class_id = 0; // hash_string of the class name, set by the audio system
};

// Readable texts of OpenAL (alGetError) and context (alcGetError) error codes.
// The text of an unknown code lives in a buffer of each function's own, valid
// until that function formats the next unknown code.
const char *al_error_text(int code);
const char *alc_error_text(int code);
