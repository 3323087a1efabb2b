// The voice and buffer measurements and the OpenAL calls behind them.
#include "Driver/Audio/AudioProbe.h"

#include <AL/al.h>

namespace {

// Measures how much an OpenAL implementation will give by making sources or buffers until one
// fails or a bound is reached, deleting them again and returning the count. The probes reach
// OpenAL through the table of calls passed in, which audio_probe_openal fills with the wrappers
// here. MaxProbe sizes the name arrays on the stack, so both bounds are cut to it before a loop
// starts.
enum : u32 { MaxProbe = 512 };

bool al_gen_source(u32 *name) {
    alGetError();
    ALuint made = 0;
    alGenSources(1, &made);
    *name = made;
    return alGetError() == AL_NO_ERROR;
}

void al_delete_source(u32 name) {
    alGetError();
    ALuint n = name;
    alDeleteSources(1, &n);
}

bool al_gen_buffer(u32 *name) {
    alGetError();
    ALuint made = 0;
    alGenBuffers(1, &made);
    *name = made;
    return alGetError() == AL_NO_ERROR;
}

bool al_fill_buffer(u32 name, int format, const void *data, u32 size, u32 rate) {
    alGetError();
    alBufferData(name, format, data, static_cast<ALsizei>(size), static_cast<ALsizei>(rate));
    return alGetError() == AL_NO_ERROR;
}

void al_delete_buffer(u32 name) {
    alGetError();
    ALuint n = name;
    alDeleteBuffers(1, &n);
}

u32 smaller(u32 a, u32 b) { return a < b ? a : b; }

} // namespace

const AudioProbeCalls &audio_probe_openal() {
    static const AudioProbeCalls calls = {&al_gen_source, &al_delete_source, &al_gen_buffer, &al_fill_buffer,
                                          &al_delete_buffer};
    return calls;
}

u32 audio_probe_voices(const AudioProbeCalls &calls, u32 limit, bool hardware, u32 software_limit, u32 max_voices) {
    // With limit 1000, max_voices 64 and software_limit 32 this gives 64, and a device that is not
    // hardware then drops to 32.
    u32 bound = smaller(smaller(limit, MaxProbe), max_voices);
    if (!hardware)
        bound = smaller(bound, software_limit);
    u32 names[MaxProbe];
    u32 count = 0;
    while (count < bound && calls.gen_source(&names[count]))
        ++count;
    for (u32 i = 0; i < count; ++i)
        calls.delete_source(names[i]);
    return count;
}

u32 audio_probe_buffers(const AudioProbeCalls &calls, u32 limit, int format, u32 rate, const void *silence,
                        u32 size, u32 max_buffers) {
    const u32 bound = smaller(smaller(limit, MaxProbe), max_buffers);
    u32 names[MaxProbe];
    u32 made = 0;  // generated, so deleted afterwards
    u32 count = 0; // generated and filled
    while (silence && size && made < bound) {
        if (!calls.gen_buffer(&names[made]))
            break;
        // Counted before the fill, so a buffer whose fill fails is still deleted: if the third
        // fill fails, made is 3 and count is 2.
        ++made;
        if (!calls.fill_buffer(names[made - 1], format, silence, size, rate))
            break;
        ++count;
    }
    for (u32 i = 0; i < made; ++i)
        calls.delete_buffer(names[i]);
    return count;
}
