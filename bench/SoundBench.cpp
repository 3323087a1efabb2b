// Sound: decoding a 3-minute stereo Ogg Vorbis file to PCM through our stream
// against ov_read in a plain loop over the same bytes (the ratio is what our layer
// costs), a 20-second one decoded whole as a sound effect is loaded against ov_read
// into a growing std::vector, and 16 looping sounds mixed by the device while our sound-effects player
// steps them, against the same 16 sounds as bare OpenAL sources: processor time of
// the whole process (the device mixes on a thread of its own) per second of audio.
#include "BenchReport.h"
#include "Core/IO/InMemStream.h"
#include "Core/Resource/ResourceCache.h"
#include "Driver/Audio/AudioSystem.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OGGStream.h"
#include "Engine/Sound/OggPlayer.h"
#include "Engine/Sound/PCMSound.h"
#include "Engine/Sound/PCMWave.h"
#include "SoundFiles.h"
#include "Win32/DebugOut.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const u32 Rate = 44100;
const u32 PieceBytes = 17640; // what the music player decodes per step

// Music-like stereo: a few drifting partials under a slow swell, with a little
// noise, so that the encoder has real work to keep.
sound_files::Bytes music_like(u32 seconds) {
    const u32 frames = Rate * seconds;
    std::vector<int16_t> samples(size_t(frames) * 2);
    u32 noise = 2463534242u;
    for (u32 i = 0; i < frames; ++i) {
        double t = double(i) / Rate;
        double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.1 * t);
        double v = 0.25 * std::sin(2 * M_PI * (220 + 5 * std::sin(t)) * t) + 0.15 * std::sin(2 * M_PI * 330 * t) +
                   0.1 * std::sin(2 * M_PI * 523.25 * t);
        for (u32 c = 0; c < 2; ++c) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            double n = (double(noise % 2001) - 1000.0) / 1000.0 * 0.02;
            samples[size_t(i) * 2 + c] = int16_t(std::lround((v * swell + n) * (c ? 0.9 : 1.0) * 32767.0));
        }
    }
    return sound_files::ogg_bytes(samples, Rate, 2);
}

const sound_files::Bytes &three_minutes() {
    static const sound_files::Bytes ogg = music_like(180);
    return ogg;
}

// As long as an effect may be: its samples just under PCMWave::MaxOggBytes.
const sound_files::Bytes &twenty_seconds() {
    static const sound_files::Bytes ogg = music_like(20);
    return ogg;
}

void decode_ours(benchmark::State &state) {
    const sound_files::Bytes &ogg = three_minutes();
    u64 total = 0;
    for (auto _ : state) {
        InMemStream in(ogg.data(), u32(ogg.size()));
        OGGStream stream;
        if (!stream.open(&in, PieceBytes)) {
            state.SkipWithError("the stream does not open");
            return;
        }
        u64 bytes = 0;
        while (!stream.is_finished())
            bytes += stream.decode();
        benchmark::DoNotOptimize(stream.data());
        total += bytes;
    }
    state.SetBytesProcessed(int64_t(total));
}

// libvorbisfile alone, reading the same bytes from memory.
struct Memory {
    const u8 *data;
    size_t size, at;
};
size_t memory_read(void *ptr, size_t size, size_t count, void *source) {
    Memory *m = static_cast<Memory *>(source);
    size_t n = std::min(size * count, m->size - m->at);
    memcpy(ptr, m->data + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}
int memory_seek(void *source, ogg_int64_t offset, int whence) {
    Memory *m = static_cast<Memory *>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->at) : ogg_int64_t(m->size);
    if (base + offset < 0 || base + offset > ogg_int64_t(m->size))
        return -1;
    m->at = size_t(base + offset);
    return 0;
}
long memory_tell(void *source) { return long(static_cast<Memory *>(source)->at); }

// libvorbisfile reading from `m`.
bool open_reference(Memory *m, OggVorbis_File *file) {
    ov_callbacks callbacks = {&memory_read, &memory_seek, nullptr, &memory_tell};
    return ov_open_callbacks(m, file, nullptr, 0, callbacks) == 0;
}

void decode_reference(benchmark::State &state) {
    const sound_files::Bytes &ogg = three_minutes();
    std::vector<char> piece(PieceBytes);
    u64 total = 0;
    for (auto _ : state) {
        Memory m = {ogg.data(), ogg.size(), 0};
        OggVorbis_File file;
        if (!open_reference(&m, &file)) {
            state.SkipWithError("ov_open_callbacks failed");
            return;
        }
        int bitstream = 0;
        long n;
        u64 bytes = 0;
        while ((n = ov_read(&file, piece.data(), int(piece.size()), 0, 2, 1, &bitstream)) > 0)
            bytes += u64(n);
        benchmark::DoNotOptimize(piece.data());
        ov_clear(&file);
        total += bytes;
    }
    state.SetBytesProcessed(int64_t(total));
}

// A sound effect decoded whole, as the sound-effects player loads one.
void effect_ours(benchmark::State &state) {
    const sound_files::Bytes &ogg = twenty_seconds();
    u64 total = 0;
    for (auto _ : state) {
        InMemStream in(ogg.data(), u32(ogg.size()));
        PCMWave wave;
        if (!wave.load_ogg(&in)) {
            state.SkipWithError("the effect does not load");
            return;
        }
        benchmark::DoNotOptimize(wave.data);
        total += wave.format.size;
    }
    state.SetBytesProcessed(int64_t(total));
}

// The same with libvorbisfile alone, into a std::vector grown as it grows.
void effect_reference(benchmark::State &state) {
    const sound_files::Bytes &ogg = twenty_seconds();
    u64 total = 0;
    for (auto _ : state) {
        Memory m = {ogg.data(), ogg.size(), 0};
        OggVorbis_File file;
        if (!open_reference(&m, &file)) {
            state.SkipWithError("ov_open_callbacks failed");
            return;
        }
        std::vector<char> pcm;
        int bitstream = 0;
        for (;;) {
            const size_t at = pcm.size();
            pcm.resize(at + 1024);
            const long n = ov_read(&file, pcm.data() + at, 1024, 0, 2, 1, &bitstream);
            pcm.resize(at + size_t(n > 0 ? n : 0));
            if (n <= 0)
                break;
        }
        benchmark::DoNotOptimize(pcm.data());
        ov_clear(&file);
        total += pcm.size();
    }
    state.SetBytesProcessed(int64_t(total));
}

// ---- mixing ---------------------------------------------------------------------

const int Voices = 16;

struct Device {
    Device() {
        dir = new TempDir("bench-sound");
        ResourceCache::Instance()->initialize();
        up = AudioSystem::Instance()->initialize(nullptr) && AudioPlayer::Initialize();
        for (int i = 0; i < Voices && up; ++i) {
            // Sixteen tones of one second, at the rates effects are made at.
            u32 rate = i % 2 ? 22050 : 44100;
            names.push_back(dir->write("voice" + std::to_string(i) + ".wav",
                                       sound_files::tone_wav(200.0 + 40.0 * i, 1000, rate, 1, 0.04).bytes()));
        }
    }
    ~Device() {
        AudioPlayer::Uninitialize();
        AudioSystem::Instance()->shutdown();
        delete dir;
    }
    TempDir *dir;
    std::vector<std::string> names;
    bool up = false;
};

Device &device() {
    static Device d;
    return d;
}

// One second of audio, stepped as the main loop steps the player.
void one_second(void (*tick)()) {
    for (int i = 0; i < 100; ++i) {
        usleep(10000);
        tick();
    }
}

void mix_ours(benchmark::State &state) {
    Device &d = device();
    if (!d.up) {
        state.SkipWithError("no audio device");
        return;
    }
    AudioPlayer *player = AudioPlayer::Instance();
    std::vector<PCMSound *> sounds;
    for (const std::string &name : d.names)
        sounds.push_back(player->play_sound(name.c_str(), true, false));
    for (auto _ : state)
        one_second([] { AudioPlayer::Instance()->update(10); });
    for (PCMSound *sound : sounds)
        if (sound)
            sound->stop();
    player->update(10);
}

void mix_reference(benchmark::State &state) {
    Device &d = device();
    if (!d.up) {
        state.SkipWithError("no audio device");
        return;
    }
    // The same sounds as bare sources on the same device, loaded once.
    static ALuint buffers[Voices], sources[Voices];
    alGenBuffers(Voices, buffers);
    alGenSources(Voices, sources);
    for (int i = 0; i < Voices; ++i) {
        PCMWave wave;
        if (!wave.load(d.names[size_t(i)].c_str())) {
            state.SkipWithError("a sound does not load");
            return;
        }
        alBufferData(buffers[i], AL_FORMAT_MONO16, wave.data, ALsizei(wave.format.size), ALsizei(wave.format.rate));
        alSourcei(sources[i], AL_BUFFER, ALint(buffers[i]));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
    }
    alSourcePlayv(Voices, sources);
    for (auto _ : state)
        one_second([] {
            // What any player must do every tick: ask each voice how it is.
            for (ALuint source : sources) {
                ALint playing = 0;
                alGetSourcei(source, AL_SOURCE_STATE, &playing);
                benchmark::DoNotOptimize(playing);
            }
        });
    alSourceStopv(Voices, sources);
    alDeleteSources(Voices, sources);
    alDeleteBuffers(Voices, buffers);
}

BENCHMARK(decode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(effect_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(effect_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(mix_ours)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(mix_reference)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    platform_set_debug_stderr(false);
    setenv("ALSOFT_DRIVERS", "null", 0);
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        report.rate_ratio("ogg_decode", "3-minute stereo Ogg to PCM through our stream, vs a plain ov_read loop",
                          "decode_ours", "decode_reference", bench_report::Metric::of_counter("bytes_per_second", 1e-6),
                          "MB/s");
        report.rate_ratio("ogg_effect", "20-second stereo Ogg decoded whole as an effect, vs ov_read into a std::vector",
                          "effect_ours", "effect_reference", bench_report::Metric::of_counter("bytes_per_second", 1e-6),
                          "MB/s");
        // Process time per iteration, one second of audio each; five per repetition keep
        // the figure steady.
        report.time_ratio("mix16", "16 sounds mixed, processor time per second of audio, vs bare OpenAL sources",
                          "mix_ours", "mix_reference", bench_report::Metric::cpu(), "ms CPU/s");
        printf("time mix16_cpu %.1f: ms of processor time per second of audio with 16 sounds playing\n",
               report.cpu_time("mix_ours"));
    });
}
