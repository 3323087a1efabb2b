// OpenAL source wrappers. Each reads alGetError right after its call and reports a
// failure as one line naming the action; only the relativity flag clears a pending
// error first, as the other callers rely on seeing their own call's error.
#include "Driver/Audio/AudioSourceAL.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Driver/Audio/AudioBufferAL.h"

#include <AL/al.h>

namespace {

// Wraps one OpenAL source, held by name in _al_source, where 0 means that none has been created.
// _create makes the source and sets its defaults through the public setters; the play, buffer and
// property calls then work on it until _release deletes it. Setters answer false when OpenAL
// reports an error, while getters fall back to a default. OpenAL keeps an error until alGetError
// reads it, so a wrapper that left one unread would make the next one report it as its own. The
// EAX properties take another path, through eax_set, and do not read alGetError.
const char *const Category = "AudioSourceAL";

const char *yes_no(bool v, const char *yes, const char *no) { return v ? yes : no; }

} // namespace

// A macro rather than a function, so that __LINE__ is the line of the method using it and the
// assertion points there.
#define SOURCE_VALID() ASSERT_AT("audio_sourceal", __LINE__, is_valid())

const f32 AudioSourceAL::Epsilon = 1e-6f;

// Example for 0 to 1: 0.5 lies at least Epsilon inside both bounds and comes back unchanged, while
// 0.9999999 is less than Epsilon below 1 and becomes exactly 1. Infinity fails the second test and
// gives hi. Values next to a bound therefore snap to it, so a gain very close to zero becomes true
// silence.
f32 AudioSourceAL::in_range(f32 value, f32 lo, f32 hi) {
    // Written so that a value that is not a number takes the lower bound.
    if (!(value - lo >= Epsilon))
        return lo;
    if (value - hi <= -Epsilon)
        return value;
    return hi;
}

// The name stays 0 until _create succeeds, so is_valid() is false for a new object and methods
// that begin with SOURCE_VALID must wait. eax_set may be null; _eax tests for that.
AudioSourceAL::AudioSourceAL(const char *full_name, EaxSetFn set, EaxGetFn get)
    : AudioSource(full_name), eax_set(set), eax_get(get), _al_source(0) {}

// The OpenAL source is not deleted here: owners unload the resource first.
AudioSourceAL::~AudioSourceAL() {}

bool AudioSourceAL::_load(InStream *stream) {
    (void)stream;
    return false;
}

// The shared path of most float setters: failure is a format string that must hold one %s for the
// OpenAL error text. The value goes to OpenAL as given, so callers with a range apply in_range
// first.
bool AudioSourceAL::_set_float(int param, f32 value, const char *failure) {
    alSourcef(_al_source, param, value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, failure, al_error_text(error));
        return false;
    }
    return true;
}

// OpenAL writes nothing to value when a query fails, so the caller then gets preset. failed is
// written on both outcomes, which lets callers declare it uninitialised.
f32 AudioSourceAL::_get_float(int param, f32 preset, const char *failure, bool *failed) {
    f32 value = preset;
    alGetSourcef(_al_source, param, &value);
    ALenum error = alGetError();
    *failed = error != AL_NO_ERROR;
    if (*failed)
        Log::error(Category, failure, al_error_text(error));
    return value;
}

bool AudioSourceAL::_set_vector(int param, const Vector3f &v, const char *failure) {
    alSource3f(_al_source, param, v.x, v.y, v.z);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, failure, al_error_text(error));
        return false;
    }
    return true;
}

Vector3f AudioSourceAL::_get_vector(int param, const char *failure) {
    Vector3f v = {0.0f, 0.0f, 0.0f};
    alGetSource3f(_al_source, param, &v.x, &v.y, &v.z);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        Log::error(Category, failure, al_error_text(error));
    return v;
}

f32 AudioSourceAL::pitch() {
    SOURCE_VALID();
    bool failed;
    f32 v = _get_float(AL_PITCH, 0.1f, "get pitch:\n%s\n", &failed);
    return failed ? v : in_range(v, 0.1f, 5.0f);
}

bool AudioSourceAL::set_pitch(f32 value) {
    SOURCE_VALID();
    alSourcef(_al_source, AL_PITCH, in_range(value, 0.1f, 5.0f));
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        // Logs the value the caller passed, not the one brought into range: for a request of 9
        // OpenAL was given 5, but the log shows 9.
        Log::raw("%s%f\n", "pitch = ", static_cast<f64>(value));
        Log::error(Category, "set pitch:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

f32 AudioSourceAL::gain() {
    SOURCE_VALID();
    bool failed;
    return in_range(_get_float(AL_GAIN, 0.0f, "get gain:\n%s\n", &failed), 0.0f, 1.0f);
}

bool AudioSourceAL::set_gain(f32 value) {
    SOURCE_VALID();
    return _set_float(AL_GAIN, in_range(value, 0.0f, 1.0f), "set gain:\n%s\n");
}

bool AudioSourceAL::set_min_gain(f32 value) {
    SOURCE_VALID();
    return _set_float(AL_MIN_GAIN, in_range(value, 0.0f, 1.0f), "set gain:\n%s\n");
}

bool AudioSourceAL::set_max_gain(f32 value) {
    SOURCE_VALID();
    return _set_float(AL_MAX_GAIN, in_range(value, 0.0f, 1.0f), "set max gain:\n%s\n");
}

f32 AudioSourceAL::min_gain() {
    SOURCE_VALID();
    bool failed;
    return in_range(_get_float(AL_MIN_GAIN, 0.0f, "get min gain:\n%s\n", &failed), 0.0f, 1.0f);
}

f32 AudioSourceAL::max_gain() {
    SOURCE_VALID();
    bool failed;
    return in_range(_get_float(AL_MAX_GAIN, 0.0f, "get max gain:\n%s\n", &failed), 0.0f, 1.0f);
}

f32 AudioSourceAL::ref_distance() {
    SOURCE_VALID();
    bool failed;
    // The preset equals the reference distance set by _create, so a failed query reads like a
    // fresh source. max_distance, rolloff and cone_outside_gain do the same with 1, 1 and 0.
    return _get_float(AL_REFERENCE_DISTANCE, Epsilon, "get min distance:\n%s\n", &failed);
}

bool AudioSourceAL::set_ref_distance(f32 value) {
    SOURCE_VALID();
    f32 v = in_range(value, 0.0f, 2000.0f);
    return _set_float(AL_REFERENCE_DISTANCE, v < 0.0f ? -v : v, "failed to set ref distance:\n%s\n");
}

f32 AudioSourceAL::max_distance() {
    SOURCE_VALID();
    bool failed;
    return _get_float(AL_MAX_DISTANCE, 1.0f, "failed to get max distance:\n%s\n", &failed);
}

bool AudioSourceAL::set_max_distance(f32 value) {
    SOURCE_VALID();
    f32 v = in_range(value, 0.0f, 2000.0f);
    return _set_float(AL_MAX_DISTANCE, v < 0.0f ? -v : v, "failed to set max distance:\n%s\n");
}

Vector3f AudioSourceAL::position() {
    SOURCE_VALID();
    return _get_vector(AL_POSITION, "failed to get source position:\n%s\n");
}

bool AudioSourceAL::set_position(const Vector3f &value) {
    SOURCE_VALID();
    return _set_vector(AL_POSITION, value, "failed to set source position:\n%s\n");
}

Vector3f AudioSourceAL::direction() {
    SOURCE_VALID();
    return _get_vector(AL_DIRECTION, "failed to get source direction:\n%s\n");
}

bool AudioSourceAL::set_direction(const Vector3f &value) {
    SOURCE_VALID();
    return _set_vector(AL_DIRECTION, value, "failed to set source direction:\n%s\n");
}

f32 AudioSourceAL::rolloff() {
    SOURCE_VALID();
    bool failed;
    return _get_float(AL_ROLLOFF_FACTOR, 1.0f, "failed to rolloff factor:\n%s\n", &failed);
}

bool AudioSourceAL::set_rolloff(f32 value) {
    SOURCE_VALID();
    return _set_float(AL_ROLLOFF_FACTOR, value, "failed to set rolloff factor:\n%s\n");
}

// The outputs are written in order, so a failed inner query returns with outside untouched;
// callers that ignore the answer should set both beforehand, as info does. Only values above 360
// are cut, to 360.
bool AudioSourceAL::cone_angles(f32 *inside, f32 *outside) {
    SOURCE_VALID();
    alGetSourcef(_al_source, AL_CONE_INNER_ANGLE, inside);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get inside angle:\n%s\n", al_error_text(error));
        return false;
    }
    if (*inside > 360.0f)
        *inside = 360.0f;
    alGetSourcef(_al_source, AL_CONE_OUTER_ANGLE, outside);
    error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get outside angle:\n%s\n", al_error_text(error));
        return false;
    }
    if (*outside > 360.0f)
        *outside = 360.0f;
    return true;
}

// The && stops at the first failure: if the inner angle is refused the outer one is not sent, and
// if only the outer one is refused the inner one stays changed. The angles are not brought into
// range here.
bool AudioSourceAL::set_cone_angles(f32 inside, f32 outside) {
    SOURCE_VALID();
    return _set_float(AL_CONE_INNER_ANGLE, inside, "failed to set inside angle:\n%s\n") &&
           _set_float(AL_CONE_OUTER_ANGLE, outside, "failed to set outside angle:\n%s\n");
}

f32 AudioSourceAL::cone_outside_gain() {
    SOURCE_VALID();
    bool failed;
    return _get_float(AL_CONE_OUTER_GAIN, 0.0f, "failed to outside gain:\n%s\n", &failed);
}

bool AudioSourceAL::set_cone_outside_gain(f32 value) {
    SOURCE_VALID();
    return _set_float(AL_CONE_OUTER_GAIN, in_range(value, 0.0f, 1.0f), "failed to set cone outside gain:\n%s\n");
}

bool AudioSourceAL::set_relative(bool relative) {
    alGetError();
    alSourcei(_al_source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to set relativity:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioSourceAL::is_relative() {
    alGetError();
    ALint value = 0;
    alGetSourcei(_al_source, AL_SOURCE_RELATIVE, &value);
    // Reads and drops an error from the query, so that it does not show up in the next wrapper; a
    // failed query leaves value 0 and answers false.
    alGetError();
    return value != 0;
}

bool AudioSourceAL::set_loop(bool loop) {
    alSourcei(_al_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to set loop:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioSourceAL::is_looping() {
    ALint value = 0;
    alGetSourcei(_al_source, AL_LOOPING, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        Log::error(Category, "failed to get loop:\n%s\n", al_error_text(error));
    return value == 1;
}

// OpenAL sets the type from how buffers arrive: one given by attach makes the source static, one
// queued by enqueue makes it streaming. Before either, and after detach, it is undetermined and
// falls to SourceUnknown, the same answer as after an error.
u32 AudioSourceAL::type() {
    ALint value = AL_UNDETERMINED;
    alGetSourcei(_al_source, AL_SOURCE_TYPE, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get source type:\n%s\n", al_error_text(error));
        return SourceUnknown;
    }
    switch (value) {
    case AL_STATIC: return SourceStatic;
    case AL_STREAMING: return SourceStream;
    default: return SourceUnknown;
    }
}

// SourceNone means that the query failed or that OpenAL gave a state not listed here; a source
// created but never played is SourceInitial.
u32 AudioSourceAL::state() {
    ALint value = AL_INITIAL;
    alGetSourcei(_al_source, AL_SOURCE_STATE, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get source state:\n%s\n", al_error_text(error));
        return SourceNone;
    }
    switch (value) {
    case AL_INITIAL: return SourceInitial;
    case AL_PLAYING: return SourcePlaying;
    case AL_STOPPED: return SourceStopped;
    case AL_PAUSED: return SourcePaused;
    default: return SourceNone;
    }
}

Vector3f AudioSourceAL::velocity() {
    SOURCE_VALID();
    return _get_vector(AL_VELOCITY, "failed to get source velocity:\n%s\n");
}

bool AudioSourceAL::set_velocity(const Vector3f &value) {
    SOURCE_VALID();
    return _set_vector(AL_VELOCITY, value, "failed to set source velocity:\n%s\n");
}

// A false answer means either another state or a failed query, so is_playing(), is_paused() and
// is_stopped() can be false at once, as they are for a source that has never played.
bool AudioSourceAL::_state_is(int wanted, const char *failure) {
    ALint value = 0;
    alGetSourcei(_al_source, AL_SOURCE_STATE, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, failure, al_error_text(error));
        return false;
    }
    return value == wanted;
}

bool AudioSourceAL::is_playing() {
    SOURCE_VALID();
    return _state_is(AL_PLAYING, "faild to get is_plaing:\n%s\n");
}

bool AudioSourceAL::is_paused() {
    SOURCE_VALID();
    return _state_is(AL_PAUSED, "faild to get is_paused:\n%s\n");
}

bool AudioSourceAL::is_stopped() {
    SOURCE_VALID();
    return _state_is(AL_STOPPED, "faild to get is_stopped:\n%s\n");
}

// call is one of the OpenAL functions that take just a source name, such as alSourcePlay. True
// means that OpenAL accepted the call, not that the state changed: pausing a source that is not
// playing is legal and does nothing.
bool AudioSourceAL::_action(void (*call)(unsigned int), const char *failure) {
    call(_al_source);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, failure, al_error_text(error));
        return false;
    }
    return true;
}

bool AudioSourceAL::play() {
    SOURCE_VALID();
    return _action(&alSourcePlay, "failed to play source:\n%s\n");
}

bool AudioSourceAL::pause() {
    SOURCE_VALID();
    return _action(&alSourcePause, "failed to pause source:\n%s\n");
}

// Stopping a playing or paused source marks its queued buffers as processed, so they can be taken
// off with unqueue afterwards. rewind instead takes the source back to the initial state.
bool AudioSourceAL::stop() {
    SOURCE_VALID();
    return _action(&alSourceStop, "failed to stop source:\n%s\n");
}

bool AudioSourceAL::rewind() {
    SOURCE_VALID();
    return _action(&alSourceRewind, "failed to rewind source:\n%s\n");
}

bool AudioSourceAL::is_attached() {
    ALint value = 0;
    alGetSourcei(_al_source, AL_BUFFER, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get buffer attached with source:\n%s\n", al_error_text(error));
        return false;
    }
    return value != 0;
}

bool AudioSourceAL::attach(AudioBuffer *buffer) {
    SOURCE_VALID();
    ASSERT_AT("audio_sourceal", __LINE__, buffer);
    // The source must hold no buffer yet, so detach comes before a second attach. OpenAL also
    // refuses to change the buffer of a playing or paused source, so stop or rewind it first.
    ASSERT_AT("audio_sourceal", __LINE__, !is_attached());
    alSourcei(_al_source, AL_BUFFER, static_cast<ALint>(static_cast<AudioBufferAL *>(buffer)->_al_buffer));
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get attached buffer with source:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioSourceAL::detach() {
    SOURCE_VALID();
    // Buffer name 0 takes off everything the source holds, an attached buffer or the whole queue,
    // and leaves its type undetermined. OpenAL refuses this while the source is playing or paused.
    alSourcei(_al_source, AL_BUFFER, 0);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to detach buffer(s) from a source:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

// Counts the whole queue, including buffers already played, so the number still to finish is this
// less processed_buffers(). An error answers 0, like an empty queue.
u32 AudioSourceAL::queued_buffers() {
    ALint value = 0;
    alGetSourcei(_al_source, AL_BUFFERS_QUEUED, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get queued buffers attached with source:\n%s\n", al_error_text(error));
        return 0;
    }
    return static_cast<u32>(value);
}

u32 AudioSourceAL::processed_buffers() {
    ALint value = 0;
    alGetSourcei(_al_source, AL_BUFFERS_PROCESSED, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to get queued processed attached with source:\n%s\n", al_error_text(error));
        return 0;
    }
    return static_cast<u32>(value);
}

bool AudioSourceAL::enqueue(AudioBuffer *buffer) {
    SOURCE_VALID();
    ASSERT_AT("audio_sourceal", __LINE__, buffer);
    ALuint name = static_cast<AudioBufferAL *>(buffer)->_al_buffer;
    // The buffer goes to the end of the queue. OpenAL refuses it if the source holds a buffer
    // given by attach, or if its format differs from those already queued.
    alSourceQueueBuffers(_al_source, 1, &name);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "source failed to equeue buffer:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioSourceAL::unqueue(AudioBuffer *buffer) {
    SOURCE_VALID();
    ASSERT_AT("audio_sourceal", __LINE__, buffer);
    // OpenAL takes back the oldest processed buffer, whichever it is.
    ALuint name = static_cast<AudioBufferAL *>(buffer)->_al_buffer;
    alSourceUnqueueBuffers(_al_source, 1, &name);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to unqueue buffer with source:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioSourceAL::set_sec_offset(f32 seconds) {
    SOURCE_VALID();
    // The offset is passed on as given, and OpenAL refuses a negative one. On a queue it counts
    // from the start of the first queued buffer, not from the one playing.
    return _set_float(AL_SEC_OFFSET, seconds, "failed to set (seconds) source offset :\n%s\n");
}

f32 AudioSourceAL::sec_offset() {
    SOURCE_VALID();
    bool failed;
    return _get_float(AL_SEC_OFFSET, 0.0f, "failed to get (seconds) source offset :\n%s\n", &failed);
}

bool AudioSourceAL::set_sample_offset(i32 samples) {
    SOURCE_VALID();
    alSourcei(_al_source, AL_SAMPLE_OFFSET, samples);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to set (samples) source offset :\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

i32 AudioSourceAL::sample_offset() {
    SOURCE_VALID();
    ALint value = 0;
    alGetSourcei(_al_source, AL_SAMPLE_OFFSET, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        Log::error(Category, "failed to get (samples) source offset :\n%s\n", al_error_text(error));
    return value;
}

// Without an eax_set the EAX setters answer false and log nothing. Success is judged by the value
// eax_set returns, and _al_source tells it which source the property belongs to.
bool AudioSourceAL::_eax(u32 property, void *value, u32 size) {
    if (!eax_set)
        return false;
    return eax_set(&eax2::BufferProperties, property, _al_source, value, size) == AL_NO_ERROR;
}

bool AudioSourceAL::set_eax_properties(const void *record) {
    // record must point to at least BufferRecordSize bytes. The cast is needed because _eax takes
    // a plain void pointer for every property.
    return _eax(eax2::BufferAllParameters, const_cast<void *>(record), eax2::BufferRecordSize);
}
// The 4 is the size in bytes of v, which holds for the i32, f32 and u32 setters below alike. v is
// this call's own copy, so the pointer is good only until the setter returns.
bool AudioSourceAL::set_eax_direct(i32 v) { return _eax(eax2::BufferDirect, &v, 4); }
bool AudioSourceAL::set_eax_direct_hf(i32 v) { return _eax(eax2::BufferDirectHF, &v, 4); }
bool AudioSourceAL::set_eax_room(i32 v) { return _eax(eax2::BufferRoom, &v, 4); }
bool AudioSourceAL::set_eax_room_hf(i32 v) { return _eax(eax2::BufferRoomHF, &v, 4); }
bool AudioSourceAL::set_eax_room_rolloff_factor(f32 v) { return _eax(eax2::BufferRoomRolloffFactor, &v, 4); }
bool AudioSourceAL::set_eax_outside_volume_hf(i32 v) { return _eax(eax2::BufferOutsideVolumeHF, &v, 4); }
bool AudioSourceAL::set_eax_air_absorption_factor(f32 v) { return _eax(eax2::BufferAirAbsorptionFactor, &v, 4); }
bool AudioSourceAL::set_eax_obstruction(i32 v) { return _eax(eax2::BufferObstruction, &v, 4); }
bool AudioSourceAL::set_eax_obstruction_lf_ratio(f32 v) { return _eax(eax2::BufferObstructionLFRatio, &v, 4); }
bool AudioSourceAL::set_eax_occlusion(i32 v) { return _eax(eax2::BufferOcclusion, &v, 4); }
bool AudioSourceAL::set_eax_occlusion_lf_ratio(f32 v) { return _eax(eax2::BufferOcclusionLFRatio, &v, 4); }
bool AudioSourceAL::set_eax_occlusion_room_ratio(f32 v) { return _eax(eax2::BufferOcclusionRoomRatio, &v, 4); }
bool AudioSourceAL::set_eax_flags(u32 v) { return _eax(eax2::BufferFlags, &v, 4); }

bool AudioSourceAL::_release() {
    SOURCE_VALID();
    alDeleteSources(1, &_al_source);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to delete source:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioSourceAL::_create() {
    ASSERT_AT("audio_sourceal", __LINE__, !is_valid());
    alGenSources(1, &_al_source);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to create source:\n%s\n", al_error_text(error));
        // Keeps is_valid() false after a failure, so _unload finds nothing to release and _create
        // may be tried again.
        _al_source = 0;
        return false;
    }
    if (_al_source == 0) {
        Log::error(Category, "Failed to create valid source:\n%s\n", al_error_text(error));
        return false;
    }
    const Vector3f zero = {0.0f, 0.0f, 0.0f};
    const Vector3f up = {0.0f, 1.0f, 0.0f};
    // These setters assert is_valid(), so they run after the name is checked. Their answers are
    // ignored: a default that OpenAL refuses is logged, but creation still succeeds.
    set_position(zero);
    set_velocity(zero);
    // A direction other than zero makes the source directional in OpenAL, so the cone angles and
    // outside gain set below take effect.
    set_direction(up);
    set_pitch(1.0f);
    set_gain(1.0f);
    set_min_gain(0.0f);
    set_max_gain(1.0f);
    set_cone_outside_gain(0.0f);
    set_rolloff(1.0f);
    set_relative(false);
    set_loop(false);
    set_cone_angles(0.0f, 360.0f);
    set_ref_distance(Epsilon);
    set_max_distance(1.0f);
    return true;
}

void AudioSourceAL::info(int level) {
    (void)level;
    Log::raw("  [AudioSource] \"%s\":\n", name.text());
    // Returns before any query, as getters used below, such as gain(), assert a valid source.
    if (!is_valid()) {
        Log::raw("    Invalid AudioSource.");
        return;
    }
    // Set to 0 because cone_angles may return before writing them and its answer is not checked.
    f32 inside = 0.0f, outside = 0.0f;
    cone_angles(&inside, &outside);
    Log::raw("    playing            = %s\n", yes_no(is_playing(), "true", "false"));
    Log::raw("    relativity (HRTF)  = %s\n", yes_no(is_relative(), "true", "false"));
    Log::raw("    gain               = %f\n", static_cast<f64>(gain()));
    Log::raw("    max_gain           = %f\n", static_cast<f64>(max_gain()));
    Log::raw("    min_gain           = %f\n", static_cast<f64>(min_gain()));
    Log::raw("    ref_distance       = %f\n", static_cast<f64>(ref_distance()));
    Log::raw("    max_distance       = %f\n", static_cast<f64>(max_distance()));
    Log::raw("    rolloff            = %f\n", static_cast<f64>(rolloff()));
    Log::raw("    inside cone angle  = %f\n", static_cast<f64>(inside));
    Log::raw("    outside cone angle = %f\n", static_cast<f64>(outside));
    Log::raw("    outside gain       = %f\n", static_cast<f64>(cone_outside_gain()));
    Log::raw("    loop               = %s\n", yes_no(is_looping(), "sustain loop", "no"));
    Vector3f p = position(), d = direction(), v = velocity();
    Log::raw("    position           = (%f,%f,%f)\n", static_cast<f64>(p.x), static_cast<f64>(p.y), static_cast<f64>(p.z));
    Log::raw("    direction          = (%f,%f,%f)\n", static_cast<f64>(d.x), static_cast<f64>(d.y), static_cast<f64>(d.z));
    Log::raw("    velocity           = (%f,%f,%f)\n", static_cast<f64>(v.x), static_cast<f64>(v.y), static_cast<f64>(v.z));
    // A static source reports whether it has a buffer, a streaming one its queue counts; a source
    // with no buffer yet prints Unknown.
    switch (type()) {
    case SourceStatic:
        Log::raw("    type = Static\n");
        Log::raw("    attached buffer = %s\n", yes_no(is_attached(), "yes", "no"));
        break;
    case SourceStream:
        Log::raw("    type = Stream\n");
        Log::raw("    queue attached  = %u\n", queued_buffers());
        Log::raw("    queue processed = %u\n", processed_buffers());
        break;
    default:
        Log::raw("    type = Unknown\n");
        break;
    }
}
