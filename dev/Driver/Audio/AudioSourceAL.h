// An OpenAL source as an engine resource: thin wrappers that check the OpenAL
// error after every call, bring some values into range, and the EAX 2.0 source
// properties where the implementation offers them.
#pragma once

#include "Driver/Audio/AudioDevice.h"
#include "Driver/Audio/Eax.h"

class AudioSourceAL : public AudioSource {
public:
    AudioSourceAL(const char *full_name, EaxSetFn eax_set, EaxGetFn eax_get);
    ~AudioSourceAL() override;

    // The source report; the level is not used.
    void info(int level) override;
    // A source cannot be read from a package.
    bool _load(InStream *stream) override;
    bool _restore() override { return true; }
    // A source never created has nothing to release (the pool unloads the
    // sources it refuses).
    bool _unload() override { return is_valid() ? _release() : true; }

    f32 pitch() override;
    bool set_pitch(f32 value) override;
    f32 gain() override;
    bool set_gain(f32 value) override;
    bool set_min_gain(f32 value) override;
    bool set_max_gain(f32 value) override;
    f32 min_gain() override;
    f32 max_gain() override;
    f32 ref_distance() override;
    bool set_ref_distance(f32 value) override;
    f32 max_distance() override;
    bool set_max_distance(f32 value) override;
    Vector3f position() override;
    bool set_position(const Vector3f &value) override;
    Vector3f direction() override;
    bool set_direction(const Vector3f &value) override;
    f32 rolloff() override;
    bool set_rolloff(f32 value) override;
    bool cone_angles(f32 *inside, f32 *outside) override;
    bool set_cone_angles(f32 inside, f32 outside) override;
    f32 cone_outside_gain() override;
    bool set_cone_outside_gain(f32 value) override;
    bool set_relative(bool relative) override;
    bool is_relative() override;
    bool set_loop(bool loop) override;
    bool is_looping() override;
    u32 type() override;
    u32 state() override;
    Vector3f velocity() override;
    bool set_velocity(const Vector3f &value) override;

    bool is_valid() override { return _al_source != 0; }
    bool is_playing() override;
    bool is_paused() override;
    bool is_stopped() override;
    bool play() override;
    bool pause() override;
    bool stop() override;
    bool rewind() override;
    bool is_attached() override;
    bool attach(AudioBuffer *buffer) override;
    bool detach() override;
    u32 queued_buffers() override;
    u32 processed_buffers() override;
    bool enqueue(AudioBuffer *buffer) override;
    bool unqueue(AudioBuffer *buffer) override;
    bool create() override { return _create(); }
    bool set_sec_offset(f32 seconds) override;
    f32 sec_offset() override;

    bool set_eax_properties(const void *record) override;
    bool set_eax_direct(i32 value) override;
    bool set_eax_direct_hf(i32 value) override;
    bool set_eax_room(i32 value) override;
    bool set_eax_room_hf(i32 value) override;
    bool set_eax_room_rolloff_factor(f32 value) override;
    bool set_eax_outside_volume_hf(i32 value) override;
    bool set_eax_air_absorption_factor(f32 value) override;
    bool set_eax_obstruction(i32 value) override;
    bool set_eax_obstruction_lf_ratio(f32 value) override;
    bool set_eax_occlusion(i32 value) override;
    bool set_eax_occlusion_lf_ratio(f32 value) override;
    bool set_eax_occlusion_room_ratio(f32 value) override;
    bool set_eax_flags(u32 value) override;

    bool set_sample_offset(i32 samples) override;
    i32 sample_offset() override;
    bool _release() override;
    bool _create() override;

    // Values within this of a range bound, or beyond it, take the bound.
    static const f32 Epsilon;
    static f32 in_range(f32 value, f32 lo, f32 hi);

    EaxSetFn eax_set;
    EaxGetFn eax_get; // kept for symmetry with the listener; no source property reads it
    u32 _al_source;

private:
    bool _set_float(int param, f32 value, const char *failure);
    f32 _get_float(int param, f32 preset, const char *failure, bool *failed);
    bool _set_vector(int param, const Vector3f &value, const char *failure);
    Vector3f _get_vector(int param, const char *failure);
    bool _action(void (*call)(unsigned int), const char *failure);
    bool _state_is(int wanted, const char *failure);
    bool _eax(u32 property, void *value, u32 size);
};
