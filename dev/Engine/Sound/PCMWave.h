// A whole sound in memory as 16-bit PCM: read from a WAV file (RIFF PCM with an
// optional sampler loop) or decoded from an Ogg Vorbis file, the reader chosen by
// the file's extension.
#pragma once

#include "Core/Base/Types.h"

class InStream;

class PCMWave {
public:
    struct Format {
        u32 rate;      // Hz
        u32 byte_rate; // bytes per second as the file states it
        u16 bits;
        u16 channels;
        u32 size;      // bytes of samples
    };
    struct Loop {
        u32 has_loop;
        u32 start; // sample frames, start below end
        u32 end;
        u32 play_count;
    };

    enum : u32 {
        Bits = 16,
        MinPlayMs = 150, // shorter sounds end before the output has started them
        // An effect decodes into one buffer fill, which carries less than this.
        MaxOggBytes = 4194304
    };

    PCMWave();
    virtual ~PCMWave();
    PCMWave(const PCMWave &) = delete;
    PCMWave &operator=(const PCMWave &) = delete;

    // By extension ("wav" or "ogg", any case); false without a message for a name
    // that has no extension or no base name (it names a resource instead).
    bool load(const char *file);
    bool load_wav(InStream *in);
    bool load_ogg(InStream *in);

    // False when data is held already; checks the format and takes its memory.
    bool set_format(const Format &f);
    void set_loop(const Loop &l) { loop = l; }
    void clear();
    static bool check_format(const Format &f);

    Format format;
    Loop loop;
    u8 *data;
};
