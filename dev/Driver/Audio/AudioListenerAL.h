// The one OpenAL listener of the device's context, with the EAX 2.0 listener
// (room reverberation) properties where the implementation offers them. It keeps
// no copy of any value: queries ask OpenAL, changes go straight to it.
#pragma once

#include "Driver/Audio/AudioDevice.h"
#include "Driver/Audio/Eax.h"

class AudioListenerAL : public AudioListener {
public:
    // The gain range: the listener takes what a source takes.
    static const f32 GainLow;
    static const f32 GainHigh;

    AudioListenerAL(EaxSetFn eax_set, EaxGetFn eax_get);
    ~AudioListenerAL() override {}

    f32 gain() override;
    bool set_gain(f32 value) override;
    Vector3f position() override;
    bool set_position(const Vector3f &value) override;
    Vector3f velocity() override;
    bool set_velocity(const Vector3f &value) override;
    bool orientation(Vector3f &at, Vector3f &up) override;
    bool set_orientation(const Vector3f &at, const Vector3f &up) override;

    bool set_eax_properties(const void *record) override;
    bool set_eax_room(i32 value) override;
    bool set_eax_room_hf(i32 value) override;
    bool set_eax_room_rolloff_factor(f32 value) override;
    bool set_eax_decay_time(f32 value) override;
    bool set_eax_decay_hf_ratio(f32 value) override;
    bool set_eax_reflections(i32 value) override;
    bool set_eax_reflections_delay(f32 value) override;
    bool set_eax_reverb(i32 value) override;
    bool set_eax_reverb_delay(f32 value) override;
    bool set_eax_environment(u32 value) override;
    bool set_eax_environment_size(f32 value) override;
    bool set_eax_environment_diffusion(f32 value) override;
    bool set_eax_air_absorption_hf(f32 value) override;
    bool set_eax_decay_time_scale(bool on) override;
    bool set_eax_decay_hf_limit(bool on) override;
    bool set_eax_reflections_scale(bool on) override;
    bool set_eax_reflections_delay_scale(bool on) override;
    bool set_eax_reverb_scale(bool on) override;
    bool set_eax_reverb_delay_scale(bool on) override;
    bool set_eax_flags(u32 value) override;
    bool is_valid() override { return true; }

    // The listener report.
    void dump();
    // Gain 1, at rest at the origin, facing -z with +y up; false at the first step
    // OpenAL refuses.
    bool reset();

    EaxSetFn eax_set;
    EaxGetFn eax_get;

private:
    bool _eax(u32 property, void *value, u32 size);
    bool _flag(u32 bit, bool on);
};
