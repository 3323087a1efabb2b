// Opening OpenAL: device names tried in order, the context, the listener, the EAX
// entry points, and the voice and buffer measurements; the global OpenAL state and
// the device report.
#include "Driver/Audio/AudioDeviceAL.h"

#include "Core/Config/DataTree.h"
#include "Core/Config/NumberKeys.h"
#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/Memory/Memory.h"
#include "Driver/Audio/AudioBufferAL.h"
#include "Driver/Audio/AudioListenerAL.h"
#include "Driver/Audio/AudioProbe.h"
#include "Driver/Audio/AudioSourceAL.h"
#include "Win32/Module.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Brings OpenAL up and down and wraps its global state. Initialize reads the settings, opens a
// device, creates a context and makes it current; only then can it look up the EAX functions,
// reset the listener and measure voices and buffers, since those steps work on the current
// context. The device and context pointers are what the other methods rely on, and shutdown
// releases them in reverse order. OpenAL keeps an error until it is read, so several methods clear
// it before their own call and read it right after, to log and return only their own failure.
const char *const Category = "AudioDeviceAL";

// Hardware devices come first, and only when hardware is wished.
const char *const HardwareNames[] = {"DirectSound3D", "Generic Hardware"};
// Tried from left to right once no hardware name has opened, or at once when hardware is not
// wished.
const char *const SoftwareNames[] = {"DirectSound", "Generic Software", "MMSYSTEM"};

// The position in this table is the model number that callers pass and receive: 2 stands for
// AL_INVERSE_DISTANCE_CLAMPED. Changing the order changes the meaning of those numbers in both
// directions.
const ALenum DistanceModels[] = {AL_NONE,
                                 AL_INVERSE_DISTANCE,
                                 AL_INVERSE_DISTANCE_CLAMPED,
                                 AL_LINEAR_DISTANCE,
                                 AL_LINEAR_DISTANCE_CLAMPED,
                                 AL_EXPONENT_DISTANCE,
                                 AL_EXPONENT_DISTANCE_CLAMPED};

// The members are void pointers, which keeps the OpenAL types out of the header; this cast and
// context_of turn them back.
ALCdevice *device_of(void *p) { return static_cast<ALCdevice *>(p); }

// ALSA's own error lines, dropped.
void alsa_says_nothing(const char *, int, const char *, int, const char *, ...) {}

// OpenAL Soft, and ALSA when OpenAL Soft tries it, write their own lines to
// standard error: without a sound card that is a screenful, and the log already
// says what matters. They stay off the terminal unless ALSOFT_LOGLEVEL asks for the
// sound library's messages. OpenAL Soft reads the level when first called; ALSA's
// handler is set on the library OpenAL Soft will load, which then stays loaded.
void quiet_sound_library() {
    static bool done = false;
    // Once per process is enough, however many times a device is opened.
    if (done)
        return;
    done = true;
    // A level set by the user leaves both libraries' messages alone, ALSA's included.
    if (getenv("ALSOFT_LOGLEVEL"))
        return;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    typedef void (*AlsaErrorHandler)(const char *, int, const char *, int, const char *, ...);
    typedef int (*SetAlsaErrorHandler)(AlsaErrorHandler);
    // Without the library or the function there is no handler to replace, and opening goes on as
    // usual.
    if (void *set = platform_library_function("libasound.so.2", "snd_lib_error_set_handler"))
        reinterpret_cast<SetAlsaErrorHandler>(set)(&alsa_says_nothing);
}
ALCcontext *context_of(void *p) { return static_cast<ALCcontext *>(p); }

const char *yes_no(bool v) { return v ? "yes" : "no"; }

// The OpenAL string queries may return null, which must not reach a %s.
const char *text_or_empty(const char *text) { return text ? text : ""; }

// One pointer shared by all devices. Only the address is kept, so the table behind it must outlive
// the measurements.
const AudioProbeCalls *g_probe_calls = nullptr;

// Chosen anew at each measurement, so a replacement has to be set before initialize to count
// there.
const AudioProbeCalls &probe_calls() { return g_probe_calls ? *g_probe_calls : audio_probe_openal(); }

} // namespace

// Makes no OpenAL call. The numbers double as the fallbacks for settings missing from the node,
// and with _hardware at 1 the hardware names are tried even when there is no node.
AudioDeviceAL::AudioDeviceAL()
    : _listener(nullptr), _al_device(nullptr), _al_context(nullptr), _buffer_counter(0), _source_counter(0),
      _samplerate(44100), _bits(16), _refresh(60), _max_voices(16), _max_buffers(256), _valid(0), _hardware(1),
      _no_sound(0), _eax_set(nullptr), _eax_get(nullptr) {}

// Looks at the two pointers and not at _valid, because process already needs this answer inside
// initialize, before _valid is set.
bool AudioDeviceAL::_is_valid() {
    alGetError();
    return _al_device && _al_context;
}

// The first name that opens wins. If none does, a device wishing hardware makes six attempts: two
// hardware names, three software names and the default.
bool AudioDeviceAL::_open_device() {
    quiet_sound_library();
    ALCdevice *device = nullptr;
    if (_hardware) {
        for (const char *name : HardwareNames)
            if ((device = alcOpenDevice(name)) != nullptr)
                break;
        // From here on the device counts as software, which the voice measurement and the report
        // both read.
        if (!device)
            _hardware = 0;
    }
    if (!device)
        for (const char *name : SoftwareNames)
            if ((device = alcOpenDevice(name)) != nullptr)
                break;
    // A null name asks OpenAL for its default device. _hardware is 0 whenever this line opens one.
    if (!device)
        device = alcOpenDevice(nullptr);
    _al_device = device;
    return device != nullptr;
}

// On false, whatever was opened so far stays in the members, and shutdown is the call that
// releases it.
bool AudioDeviceAL::initialize(DataNode *node) {
    ASSERT_AT("audio_deviceal", __LINE__, !_al_device);
    ASSERT_AT("audio_deviceal", __LINE__, !_al_context);

    // Kept in locals because they can only be handed to OpenAL once a context is current.
    f32 doppler = 1.0f;
    f32 speed = 343.0f;
    if (node) {
        // Without the attribute the present wish for hardware stands.
        if (DataAttribute *a = node->find_attribute("force_hardware"))
            _hardware = bool(*a) ? 1 : 0;
        // Counts and rates a device can have; what lies beyond is the file's fault.
        _max_voices = u32(NumberKeys::integer(node, "max_voices", i32(_max_voices), 0, 65536, Category));
        _max_buffers = u32(NumberKeys::integer(node, "max_buffers", i32(_max_buffers), 0, 1 << 20, Category));
        // Zero is within the limits here; both measurements then return 0 instead of probing.
        _samplerate = u32(NumberKeys::integer(node, "samplerate", i32(_samplerate), 0, 384000, Category));
        _refresh = u32(NumberKeys::integer(node, "refresh", i32(_refresh), 0, 1000, Category));
        doppler = NumberKeys::number(node, "doppler_factor", doppler, 0.0f, 1000.0f, Category);
        // The lower limit is 1 and not 0 because OpenAL refuses a speed of sound that is not
        // positive.
        speed = NumberKeys::number(node, "speed_of_sound", speed, 1.0f, 1000000.0f, Category);
    }

    if (!_open_device()) {
        Log::error(Category, "Sound devices not found");
        return false;
    }
    ALCdevice *device = device_of(_al_device);
    // Pairs of key and value, closed by a single 0. With the defaults this asks for 44100 Hz, a
    // refresh of 60 Hz and a context that is not synchronous.
    const ALCint attributes[] = {ALC_FREQUENCY, static_cast<ALCint>(_samplerate), ALC_SYNC, 0,
                                 ALC_REFRESH,   static_cast<ALCint>(_refresh),    0};
    ALCcontext *context = alcCreateContext(device, attributes);
    if (!context) {
        Log::error(Category, "failed to create context with parameters");
        // A refusal may be due to the attributes alone, so the second attempt lets the
        // implementation choose its own.
        context = alcCreateContext(device, nullptr);
        if (!context) {
            Log::error(Category, "Failed to create default context");
            return false;
        }
    }
    // Stored before it is made current, so that shutdown can destroy it if a later step fails.
    _al_context = context;
    alGetError();
    // A refused first context leaves its error on the device. Unless it is dropped here, the check
    // below would take it for a failure to make the context current.
    alcGetError(device);
    alcMakeContextCurrent(context);
    ALCenum context_error = alcGetError(device);
    if (context_error != ALC_NO_ERROR) {
        Log::error(Category, "failed to Make Current Context:\n%s\n", alc_error_text(context_error));
        return false;
    }

    // The query needs a current context. Without the extension both pointers stay null, and the
    // listener's EAX setters return false.
    if (alIsExtensionPresent("EAX2.0")) {
        _eax_set = reinterpret_cast<EaxSetFn>(alGetProcAddress("EAXSet"));
        _eax_get = reinterpret_cast<EaxGetFn>(alGetProcAddress("EAXGet"));
    }

    _listener = new (std::nothrow) AudioListenerAL(_eax_set, _eax_get);
    // The reset is the first use of the listener, and a refusal there ends initialize with no
    // listener left behind.
    if (!_listener || !_listener->reset()) {
        delete _listener;
        _listener = nullptr;
        return false;
    }

    // The configured number goes in as the last argument and the measured one replaces it. A later
    // initialize without the key therefore starts from the measured number.
    _max_voices = _measure_voices();
    _max_buffers = _measure_buffers();
    if (!process())
        return false;
    // A refusal of either value is logged by the setter and does not fail the start.
    set_doppler_factor(doppler);
    set_speed_of_sound(speed);
    // Must come before dump, which otherwise reports an invalid device.
    _valid = 1;
    dump();
    return true;
}

void AudioDeviceAL::set_probe_calls(const AudioProbeCalls *calls) { g_probe_calls = calls; }

u32 AudioDeviceAL::_measure_voices() {
    // The bytes in one second of sound: 44100 * (16 / 8) = 88200. A rate of zero gives zero voices
    // without a probe.
    if (_samplerate * (_bits / 8) == 0)
        return 0;
    // _hardware may have been cleared while opening, so this passes what was really opened and not
    // what was wished.
    return audio_probe_voices(probe_calls(), VoiceProbeLimit, _hardware != 0, SoftwareVoiceLimit, _max_voices);
}

u32 AudioDeviceAL::_measure_buffers() {
    int format = _bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    // One second of one channel, 88200 bytes at the default rate and 16 bits.
    u32 size = _samplerate * (_bits / 8);
    if (size == 0)
        return 0;
    // One second of silence, made once and handed to every buffer.
    void *silence = mem_tmp()->alloc(size);
    // Without memory for the silence the count is 0, and initialize still goes on.
    if (!silence)
        return 0;
    // Eight-bit samples are unsigned with their middle at 0x80; sixteen-bit samples are signed and
    // silent at 0.
    memset(silence, _bits == 8 ? 0x80 : 0, size);
    u32 count = audio_probe_buffers(probe_calls(), BufferProbeLimit, format, _samplerate, silence, size,
                                    _max_buffers);
    mem_tmp()->free(silence);
    return count;
}

// The order matters: a context should not be current when it is destroyed, and a device can be
// closed only when no context is left on it. Cleared pointers make a second call skip both
// releases.
bool AudioDeviceAL::shutdown() {
    _valid = 0;
    delete _listener;
    _listener = nullptr;
    alcMakeContextCurrent(nullptr);
    if (_al_context) {
        alcDestroyContext(context_of(_al_context));
        _al_context = nullptr;
    }
    if (_al_device) {
        alcCloseDevice(device_of(_al_device));
        _al_device = nullptr;
    }
    return true;
}

// Returns null when memory runs out. The counter rises before the allocation and is not lowered
// here, so it tells how many were asked for, not how many exist. The device keeps no pointer to
// the buffer.
AudioBuffer *AudioDeviceAL::create_buffer(const char *full_name) {
    ASSERT_AT("audio_deviceal", __LINE__, _is_valid());
    ++_buffer_counter;
    return new (std::nothrow) AudioBufferAL(full_name);
}

// Counts like create_buffer. The source receives the EAX functions found at start, which are null
// without the extension.
AudioSource *AudioDeviceAL::create_source(const char *full_name) {
    ASSERT_AT("audio_deviceal", __LINE__, _is_valid());
    ++_source_counter;
    return new (std::nothrow) AudioSourceAL(full_name, _eax_set, _eax_get);
}

// Null until initialize has built the listener and again after shutdown.
AudioListener *AudioDeviceAL::listener() {
    if (!_is_valid() || !_listener || !_listener->is_valid())
        return nullptr;
    return _listener;
}

f32 AudioDeviceAL::doppler_factor() {
    f32 value = alGetFloat(AL_DOPPLER_FACTOR);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        Log::error(Category, "get doppler factor:\n%s\n", al_error_text(error));
    // The sign is dropped, so callers receive a magnitude.
    return value < 0.0f ? -value : value;
}

// OpenAL refuses a negative factor and keeps the old one; the result is then false.
bool AudioDeviceAL::set_doppler_factor(f32 value) {
    alDopplerFactor(value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "set doppler factor:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

f32 AudioDeviceAL::speed_of_sound() {
    f32 value = alGetFloat(AL_SPEED_OF_SOUND);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        Log::error(Category, "failed to get doppler velocity:\n%s\n", al_error_text(error));
    return value;
}

bool AudioDeviceAL::set_speed_of_sound(f32 value) {
    // Drops an error left by an earlier call, so that the check below speaks for this one alone.
    alGetError();
    alSpeedOfSound(value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to set doppler velocity:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioDeviceAL::is_enabled() {
    alGetError();
    return alIsEnabled(AL_DISTANCE_MODEL) == AL_FALSE;
}

bool AudioDeviceAL::enable(bool on) {
    alGetError();
    if (on)
        alEnable(AL_DISTANCE_MODEL);
    else
        alDisable(AL_DISTANCE_MODEL);
    // No OpenAL capability has this value: drop the error it leaves, or the next
    // wrapper would report it as its own failure.
    alGetError();
    return true;
}

int AudioDeviceAL::distance_model() {
    ALint value = AL_NONE;
    alGetIntegerv(AL_DISTANCE_MODEL, &value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "get distance model:\n%s\n", al_error_text(error));
        return DistanceNone;
    }
    // Turns the OpenAL value back into its table position: AL_LINEAR_DISTANCE_CLAMPED gives 4. A
    // value outside the table gives DistanceNone.
    for (u32 i = 0; i < countof(DistanceModels); ++i)
        if (DistanceModels[i] == value)
            return static_cast<int>(i);
    return DistanceNone;
}

bool AudioDeviceAL::set_distance_model(int model) {
    // Numbers outside the table, such as -1 or 7, select AL_NONE instead of reading past its ends.
    ALenum value = model >= 0 && model < static_cast<int>(countof(DistanceModels)) ? DistanceModels[model] : AL_NONE;
    alGetError();
    alDistanceModel(value);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "set distance model:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

// Also resumes a context that suspend has halted. Context errors are kept on the device, hence
// alcGetError and not alGetError.
bool AudioDeviceAL::process() {
    ASSERT_AT("audio_deviceal", __LINE__, _is_valid());
    alcProcessContext(context_of(_al_context));
    ALCenum error = alcGetError(device_of(_al_device));
    if (error != ALC_NO_ERROR) {
        Log::error(Category, "Failed to Process Context:\n%s\n", alc_error_text(error));
        return false;
    }
    return true;
}

bool AudioDeviceAL::suspend() {
    ASSERT_AT("audio_deviceal", __LINE__, _is_valid());
    alcSuspendContext(context_of(_al_context));
    ALCenum error = alcGetError(device_of(_al_device));
    if (error != ALC_NO_ERROR) {
        Log::error(Category, "Failed to Suspend Context:\n%s\n", alc_error_text(error));
        return false;
    }
    return true;
}

// Needs a current context: some lines print stored members, while the doppler factor, the speed of
// sound and the closing strings are asked from OpenAL.
void AudioDeviceAL::dump() {
    Log::raw("  [AudioDevice]\n");
    if (!_valid) {
        Log::raw("    Invalid AudioDevice.");
        return;
    }
    ALCdevice *device = device_of(_al_device);
    Log::raw("    hardware           = %s\n", yes_no(_hardware != 0));
    Log::raw("    no_sound           = %s\n", yes_no(_no_sound != 0));
    Log::raw("    samplerate         = %u\n", samplerate());
    Log::raw("    bitrate            = %u\n", bits());
    Log::raw("    buffer counter     = %u\n", _buffer_counter);
    Log::raw("    source counter     = %u\n", _source_counter);
    Log::raw("    max voices         = %u\n", max_voices());
    Log::raw("    max buffers        = %u\n", max_buffers());
    Log::raw("    doppler factor     = %f\n", static_cast<f64>(doppler_factor()));
    Log::raw("    speed of sound     = %f\n", static_cast<f64>(speed_of_sound()));
    Log::raw("    listeners          = %u\n", listener_count());
    Log::raw("    refresh rate       = %u Hz\n", refresh());
    Log::raw("--- OpenAL info: \n");
    Log::raw("    DEFAULT_DEVICE_SPECIFIER: %s\n", text_or_empty(alcGetString(device, ALC_DEFAULT_DEVICE_SPECIFIER)));
    Log::raw("    DEVICE_SPECIFIER: %s\n", text_or_empty(alcGetString(device, ALC_DEVICE_SPECIFIER)));
    // These are the device's extensions; the last line, under the same label, lists the context's.
    Log::raw("    EXTENSIONS: %s\n", text_or_empty(alcGetString(device, ALC_EXTENSIONS)));
    Log::raw("    VERSION: %s\n", text_or_empty(alGetString(AL_VERSION)));
    Log::raw("    RENDERER: %s\n", text_or_empty(alGetString(AL_RENDERER)));
    Log::raw("    VENDOR: %s\n", text_or_empty(alGetString(AL_VENDOR)));
    Log::raw("    EXTENSIONS: %s\n", text_or_empty(alGetString(AL_EXTENSIONS)));
}
