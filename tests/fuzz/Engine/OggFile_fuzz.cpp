// Ogg Vorbis files from any bytes: decoded whole as a sound effect, and streamed
// piece by piece as music, once to the end and again after a rewind with looping.
// The fuzzer changes the inputs page by page (OggPages.h), each page's checksum made
// right, so that its changes reach the Vorbis packets inside.
#include "FuzzSupport.h"
#include "OggPages.h"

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

// libFuzzer's own byte mutation; absent when the corpus is only replayed.
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size) __attribute__((weak));

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
    return ogg_pages::mutate(data, size, max_size, seed, LLVMFuzzerMutate);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t *a, size_t a_size, const uint8_t *b, size_t b_size,
                                            uint8_t *out, size_t max_size, unsigned int seed) {
    return ogg_pages::cross_over(a, a_size, b, b_size, out, max_size, seed);
}
