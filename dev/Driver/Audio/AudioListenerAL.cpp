// The OpenAL listener wrappers and the EAX 2.0 listener properties.
#include "Driver/Audio/AudioListenerAL.h"

#include "Core/Debug/Log.h"
#include "Driver/Audio/AudioSourceAL.h"

#include <AL/al.h>

namespace {

// Passes listener values to and from OpenAL, which applies them to the current context, so a
// context must be current before any of these calls. Plain queries and setters make one OpenAL
// call and then let checked read the error and log it. The EAX setters take another path: they end
// in _eax, which calls the function given to the constructor and reports failure by its result
// alone, without a log line. The on/off setters first pass through _flag, which reads the present
// flags.
const char *const Category = "AudioListenerAL";

// True when OpenAL took the call; otherwise logs the failure line.
bool checked(const char *failure) {
    // Reading the error also clears it, so this must follow directly on the call it judges.
    ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return true;
    // The failure text is itself the format and needs exactly one %s for the error text.
    Log::error(Category, failure, al_error_text(error));
    return false;
}

} // namespace

const f32 AudioListenerAL::GainLow = 0.0f;
const f32 AudioListenerAL::GainHigh = 1.0f;

// Either pointer may be null; the EAX methods test them at each use.
AudioListenerAL::AudioListenerAL(EaxSetFn set, EaxGetFn get) : eax_set(set), eax_get(get) {}

f32 AudioListenerAL::gain() {
    // Preset to full gain, the answer if the query fails and writes nothing.
    f32 value = 1.0f;
    alGetListenerf(AL_GAIN, &value);
    checked("Failed to get listener gain:\n%s\n");
    if (value > GainHigh)
        value = GainHigh;
    // Written as a negation so that NaN is caught too: it fails both comparisons and becomes 0. A
    // gain of 1.5 has already become 1 above.
    if (!(value >= GainLow))
        value = GainLow;
    return value;
}

bool AudioListenerAL::set_gain(f32 value) {
    // The value is held to the gain range before OpenAL sees it.
    alListenerf(AL_GAIN, AudioSourceAL::in_range(value, GainLow, GainHigh));
    return checked("set gain failed:\n%s\n");
}

Vector3f AudioListenerAL::position() {
    // A failed query is logged and yields the origin, so callers cannot tell it from a listener
    // really placed there.
    f32 v[3] = {0.0f, 0.0f, 0.0f};
    alGetListenerfv(AL_POSITION, v);
    checked("Failed to get listener position :\n%s\n");
    return Vector3f{v[0], v[1], v[2]};
}

bool AudioListenerAL::set_position(const Vector3f &value) {
    // The vector form of the call reads three floats in a row.
    const f32 v[3] = {value.x, value.y, value.z};
    alListenerfv(AL_POSITION, v);
    return checked("Failde to set pos:\n%s\n");
}

Vector3f AudioListenerAL::velocity() {
    // Zero is the answer when the query fails.
    Vector3f v = {0.0f, 0.0f, 0.0f};
    alGetListener3f(AL_VELOCITY, &v.x, &v.y, &v.z);
    checked("Failed to get velocity:\n%s\n");
    return v;
}

bool AudioListenerAL::set_velocity(const Vector3f &value) {
    alListener3f(AL_VELOCITY, value.x, value.y, value.z);
    return checked("Failed to set velocity:\n%s\n");
}

// Both vectors are written only on success; after a failure the caller's values stand.
bool AudioListenerAL::orientation(Vector3f &at, Vector3f &up) {
    f32 v[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    alGetListenerfv(AL_ORIENTATION, v);
    if (!checked("Failed to get orientation:\n%s\n"))
        return false;
    at = Vector3f{v[0], v[1], v[2]};
    up = Vector3f{v[3], v[4], v[5]};
    return true;
}

bool AudioListenerAL::set_orientation(const Vector3f &at, const Vector3f &up) {
    // OpenAL expects six floats, the facing direction first and the up direction after it, the
    // same order that orientation reads.
    const f32 v[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, v);
    return checked("Failed to set orientation:\n%s\n");
}

// The common way out for the EAX setters. Without the extension there is no function and the
// answer is false. The 0 stands where a source would be named, which listener properties do not
// need.
bool AudioListenerAL::_eax(u32 property, void *value, u32 size) {
    if (!eax_set)
        return false;
    return eax_set(&eax2::ListenerProperties, property, 0, value, size) == AL_NO_ERROR;
}

// Reads the flags, changes one bit and writes them back.
bool AudioListenerAL::_flag(u32 bit, bool on) {
    if (!eax_get)
        return false;
    u32 flags = 0;
    // If the present flags cannot be read, nothing is written, since the other bits would be lost.
    if (eax_get(&eax2::ListenerProperties, eax2::ListenerFlags, 0, &flags, 4) != AL_NO_ERROR)
        return false;
    // With flags 3 and bit 2, switching off gives 1 and switching on leaves 3.
    flags = on ? flags | bit : flags & ~bit;
    return set_eax_flags(flags);
}

// The record must hold at least ListenerRecordSize bytes. The cast only fits the EAX signature,
// which takes a plain pointer for setting.
bool AudioListenerAL::set_eax_properties(const void *record) {
    return _eax(eax2::ListenerAllParameters, const_cast<void *>(record), eax2::ListenerRecordSize);
}
// Like the setters below, hands over the address of its own parameter, which lives until the call
// returns. The 4 is the size of the value in bytes.
bool AudioListenerAL::set_eax_room(i32 v) { return _eax(eax2::ListenerRoom, &v, 4); }
bool AudioListenerAL::set_eax_room_hf(i32 v) { return _eax(eax2::ListenerRoomHF, &v, 4); }
// A float travels as its raw four bytes, with no conversion to an integer.
bool AudioListenerAL::set_eax_room_rolloff_factor(f32 v) { return _eax(eax2::ListenerRoomRolloffFactor, &v, 4); }
bool AudioListenerAL::set_eax_decay_time(f32 v) { return _eax(eax2::ListenerDecayTime, &v, 4); }
bool AudioListenerAL::set_eax_decay_hf_ratio(f32 v) { return _eax(eax2::ListenerDecayHFRatio, &v, 4); }
bool AudioListenerAL::set_eax_reflections(i32 v) { return _eax(eax2::ListenerReflections, &v, 4); }
bool AudioListenerAL::set_eax_reflections_delay(f32 v) { return _eax(eax2::ListenerReflectionsDelay, &v, 4); }
bool AudioListenerAL::set_eax_reverb(i32 v) { return _eax(eax2::ListenerReverb, &v, 4); }
bool AudioListenerAL::set_eax_reverb_delay(f32 v) { return _eax(eax2::ListenerReverbDelay, &v, 4); }
bool AudioListenerAL::set_eax_environment(u32 v) { return _eax(eax2::ListenerEnvironment, &v, 4); }
bool AudioListenerAL::set_eax_environment_size(f32 v) { return _eax(eax2::ListenerEnvironmentSize, &v, 4); }
bool AudioListenerAL::set_eax_environment_diffusion(f32 v) {
    return _eax(eax2::ListenerEnvironmentDiffusion, &v, 4);
}
bool AudioListenerAL::set_eax_air_absorption_hf(f32 v) { return _eax(eax2::ListenerAirAbsorptionHF, &v, 4); }
// Replaces the whole set of flags at once; the on/off setters below change a single bit and keep
// the rest.
bool AudioListenerAL::set_eax_flags(u32 v) { return _eax(eax2::ListenerFlags, &v, 4); }

// Needs both EAX functions, as do the five after it: one to read the flags, one to write them.
bool AudioListenerAL::set_eax_decay_time_scale(bool on) { return _flag(eax2::FlagDecayTimeScale, on); }
bool AudioListenerAL::set_eax_decay_hf_limit(bool on) { return _flag(eax2::FlagDecayHFLimit, on); }
bool AudioListenerAL::set_eax_reflections_scale(bool on) { return _flag(eax2::FlagReflectionsScale, on); }
bool AudioListenerAL::set_eax_reflections_delay_scale(bool on) { return _flag(eax2::FlagReflectionsDelayScale, on); }
bool AudioListenerAL::set_eax_reverb_scale(bool on) { return _flag(eax2::FlagReverbScale, on); }
bool AudioListenerAL::set_eax_reverb_delay_scale(bool on) { return _flag(eax2::FlagReverbDelayScale, on); }

bool AudioListenerAL::reset() {
    const Vector3f zero = {0.0f, 0.0f, 0.0f};
    const Vector3f at = {0.0f, 0.0f, -1.0f};
    const Vector3f up = {0.0f, 1.0f, 0.0f};
    // The chain stops at the first refusal, leaving the later values as they were. The device
    // treats false as a failed start.
    return set_gain(1.0f) && set_velocity(zero) && set_position(zero) && set_orientation(at, up);
}

void AudioListenerAL::dump() {
    if (!is_valid())
        return;
    Log::raw("  [AudioListener]:\n");
    Log::raw("    gain               = %f\n", static_cast<f64>(gain()));
    Vector3f p = position(), v = velocity();
    Log::raw("    position           = %f,%f,%f\n", static_cast<f64>(p.x), static_cast<f64>(p.y), static_cast<f64>(p.z));
    Log::raw("    velocity           = %f,%f,%f\n", static_cast<f64>(v.x), static_cast<f64>(v.y), static_cast<f64>(v.z));
    // Zeros are printed if the orientation query fails, since it then leaves both vectors
    // untouched.
    Vector3f at = {0.0f, 0.0f, 0.0f}, up = {0.0f, 0.0f, 0.0f};
    orientation(at, up);
    Log::raw("    orientation front  = %f,%f,%f\n", static_cast<f64>(at.x), static_cast<f64>(at.y), static_cast<f64>(at.z));
    Log::raw("    orientation top    = %f,%f,%f\n", static_cast<f64>(up.x), static_cast<f64>(up.y), static_cast<f64>(up.z));
}
