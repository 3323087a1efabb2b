// Ogg Vorbis files from any bytes: decoded whole as a sound effect, and streamed
// piece by piece as music, once to the end and again after a rewind with looping.
#include "FuzzSupport.h"

#include "Core/IO/InMemStream.h"
#include "Engine/Sound/OGGStream.h"
#include "Engine/Sound/PCMWave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    if (size > 0xFFFFFFF)
        return 0;
    {
        InMemStream in(data, u32(size));
        PCMWave wave;
        if (wave.load_ogg(&in))
            fuzz::check(wave.data != nullptr && wave.format.size <= PCMWave::MaxOggBytes, "a decoded effect fits");
    }
    InMemStream in(data, u32(size));
    OGGStream music;
    if (music.open(&in, 4096)) {
        // Pieces are bounded: a few kilobytes of input may stand for minutes of sound.
        for (int piece = 0; piece < 64 && !music.is_finished(); ++piece)
            fuzz::check(music.decode() <= music.buffer_size(), "a piece fits its buffer");
        music.loop = 1;
        music.rewind();
        for (int piece = 0; piece < 8; ++piece)
            music.decode();
    }
    music.close();
    return 0;
}
