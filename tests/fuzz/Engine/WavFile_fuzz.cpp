// WAV files (RIFF PCM with an optional sampler loop) from any bytes.
#include "FuzzSupport.h"

#include "Core/IO/InMemStream.h"
#include "Engine/Sound/PCMWave.h"

// Parses the input as a WAV file in memory and, when the loader accepts it, checks the format,
// sample size and loop bounds it reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    if (size > 0xFFFFFFF)
        return 0;
    InMemStream in(data, u32(size));
    PCMWave wave;
    if (wave.load_wav(&in)) {
        fuzz::check(wave.data != nullptr && PCMWave::check_format(wave.format), "a loaded sound has its samples");
        fuzz::check(wave.format.size <= size, "no more samples than the file holds");
        // Bounds are compared only when a loop exists; an empty one, such as 10 to 10, fails.
        if (wave.loop.has_loop)
            fuzz::check(wave.loop.start < wave.loop.end, "a loop starts before it ends");
    }
    return 0;
}
