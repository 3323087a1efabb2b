// The sound-effect loaders: the reader chosen by extension, WAV headers, sizes and
// sampler loops (honest and lying), and whole Ogg Vorbis decoding.
#include "Engine/Sound/PCMWave.h"

#include "Core/IO/FileSystem.h"
#include "Core/IO/InMemStream.h"
#include "LogCapture.h"
#include "SoundFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using sound_files::Bytes;
using sound_files::Wav;

// Feeds PCMWave with WAV and Ogg sounds built in memory, some sound and some altered in one
// respect, and compares the resulting format, samples and loop. Loading by path goes through
// load(), which picks the reader; the other tests hand a memory stream straight to load_wav or
// load_ogg. The exact log text is part of the expectation: errors() joins error and warning lines
// without a separator, so an expected string may hold several lines in order. Tables of cases
// therefore empty the log before each case, and start from a cleared or new PCMWave because a
// format can be set only once per clear.
std::string errors() {
    std::string s;
    for (const CapturedLine &line : CaptureLogOutput::lines())
        if (line.level == 'E' || line.level == 'W')
            s += line.text;
    return s;
}

class PCMWaveTest : public testing::Test {
protected:
    void SetUp() override { CaptureLogOutput::install(); }

    // Goes straight to the WAV reader, past the choice by extension. It does not clear `wave`, so
    // tests that load repeatedly do that themselves.
    bool load_bytes(const Bytes &bytes) {
        InMemStream in(bytes.data(), u32(bytes.size()));
        return wave.load_wav(&in);
    }

    PCMWave wave;
    sound_files::TempDir dir;
};

TEST_F(PCMWaveTest, TheExtensionChoosesTheReader) {
    Bytes wav = sound_files::tone_wav(440, 200).bytes();
    Bytes ogg = sound_files::tone_ogg(440, 200);
    struct Case {
        const char *name;
        const Bytes *contents; // null: no file is written
        bool ok;
        // Each '%' stands for the full path, which is known only once the temporary directory
        // exists.
        const char *log;
    } cases[] = {
        {"click.wav", &wav, true, ""},
        {"click.WAV", &wav, true, ""},
        {"click.Wav", &wav, true, ""},
        {"music.Ogg", &ogg, true, ""},
        {"click.mp3", &wav, false, "Unknown file extension \"mp3\"\n"},
        {"missing.wav", nullptr, false, "can't open \"%\"\nFailed to open file \"%\"\n"},
        {"click.ogg", &wav, false, "Failed to load OGG file \"%\"\n"},
    };
    // The cases show that letter case is ignored and that the name decides, not the contents: WAV
    // bytes named .ogg go to the Ogg reader and fail there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLogOutput::lines().clear();
        std::string path = c.contents ? dir.write(c.name, *c.contents) : dir.file(c.name);
        PCMWave w;
        EXPECT_EQ(c.ok, w.load(path.c_str()));
        std::string log = c.log;
        // A loop, because the message for a missing file names the path twice.
        while (log.find('%') != std::string::npos)
            log.replace(log.find('%'), 1, path);
        EXPECT_EQ(log, errors());
        if (c.ok) {
            EXPECT_EQ(44100u, w.format.rate);
            EXPECT_NE(nullptr, w.data);
        }
    }
    // Checked after successes and failures alike: a load that fails must close its file too.
    EXPECT_EQ(0u, FileSystem::Instance()->open_count());
    // Names without an extension or without a base are resource names: no file, no line.
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(wave.load("Sounds:click"));
    EXPECT_FALSE(wave.load(".wav"));
    EXPECT_FALSE(wave.load("click."));
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(PCMWaveTest, HeadersAndSizesAreCheckedBeforeAnythingIsRead) {
    // Each case starts from a valid mono sound of 200 ms at 22050 Hz, which is 8820 bytes, and
    // changes one thing. The lambdas capture nothing, so they convert to plain function pointers.
    auto with = [](void (*change)(Wav &)) {
        Wav w = sound_files::tone_wav(440, 200, 22050);
        change(w);
        return w.bytes();
    };
    // The least play time is 150 ms, and at 44100 bytes a second that is 6615 bytes. 6616 bytes
    // pass, while 6614 bytes last 149.98 ms, which is cut down to 149 and refused. Where several
    // lines are expected, the first gives the cause and the others come from the callers giving up
    // in turn.
    struct Case {
        const char *what;
        Bytes bytes;
        const char *errors;
    } cases[] = {
        {"150 ms exactly", with([](Wav &w) { w.data.resize(6616); }), ""},
        {"just under 150 ms", with([](Wav &w) { w.data.resize(6614); }),
         "Play time less than hardware latency (playtime:149), Latency time: 150\n"
         "check PCM Wave data failed\nfailed to allocate memory for PCM data\n"},
        {"8 bits", with([](Wav &w) { w.bits = 8; }),
         "Uncompatible bps size (8, must be 16)\ncheck PCM Wave data failed\nfailed to allocate memory for PCM data\n"},
        {"11025 Hz", with([](Wav &w) { w.rate = 11025; }),
         "Uncompatible rate (11025)\ncheck PCM Wave data failed\nfailed to allocate memory for PCM data\n"},
        {"three channels", with([](Wav &w) { w.channels = 3; }),
         "Invalid channel count (3), must be mono or stereo\ncheck PCM Wave data failed\n"
         "failed to allocate memory for PCM data\n"},
        {"an 18-byte fmt chunk", with([](Wav &w) { w.fmt_size = 18; }), "failed to read data signature\n"},
        {"not PCM", with([](Wav &w) { w.tag = 3; }), "Uncompatible Wave file format\n"},
        {"RIFF size 0", with([](Wav &w) { w.riff_size = 0; }), "Wave file size =0. Invalid RIFF file\n"},
        {"no samples", with([](Wav &w) { w.data_size = 0; }), "Raw data not available\n"},
        {"a data size beyond the file", with([](Wav &w) { w.data_size = 0x7FFFFFF0; }),
         "data size 2147483632 runs past the end of the file (8820 bytes left)\n"},
        {"half a sample", with([](Wav &w) { w.data.resize(8821); }),
         "Data size 8821 is not a whole number of 2-byte frames\ncheck PCM Wave data failed\n"
         "failed to allocate memory for PCM data\n"},
        {"not RIFF", Bytes(60, 'x'), "failed to read RIFF signature\n"},
        {"cut inside the header", Bytes({'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A'}), "failed to read WAVE signature\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        wave.clear();
        // An empty error text marks a case that must load, so the table needs no separate flag.
        EXPECT_EQ(*c.errors == 0, load_bytes(c.bytes));
        EXPECT_EQ(c.errors, errors());
    }
}

// What the header states beside the samples, and chunks cut short at the end of the
// file, take nothing from the samples: the byte rate is kept as stated, and a chunk
// is read only as far as the file goes.
TEST_F(PCMWaveTest, WhatTheFileStatesBesideTheSamplesRefusesNothing) {
    // The last argument of add_chunk is the size the chunk header states, which may exceed the
    // bytes that follow. A sampler chunk with one loop is 60 bytes, a 36-byte header and a 24-byte
    // loop record: 40 bytes end inside the loop and 20 inside the header. A stated size of 400 is
    // refused for the size itself.
    struct Case {
        const char *what;
        void (*change)(Wav &);
        u32 byte_rate;
        const char *problems;
    } cases[] = {
        {"a byte rate of 0", [](Wav &w) { w.byte_rate = 0; }, 0, ""},
        {"a byte rate that does not match the format", [](Wav &w) { w.byte_rate = 12345; }, 12345, ""},
        {"a trailing chunk that claims more than remains",
         [](Wav &w) { w.add_chunk("LIST", Bytes(10, 1), 5000); }, 88200,
         "chunk \"LIST\" of 5000 bytes runs past the end of the file: ignored\n"},
        {"a sampler chunk cut inside its loop", [](Wav &w) { w.add_chunk("smpl", Bytes(40, 0), 60); }, 88200,
         "Failed to read SMPL Loop data. invalid SMPL Loop data \n"},
        {"a sampler chunk cut inside its header", [](Wav &w) { w.add_chunk("smpl", Bytes(20, 0), 60); }, 88200,
         "Failed to read SMPL. invalid SMPL chunk \n"},
        {"a sampler chunk of another size cut short", [](Wav &w) { w.add_chunk("smpl", Bytes(20, 0), 400); },
         88200, "Invalid SMPL Chunk size: 400\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        wave.clear();
        Wav w = sound_files::tone_wav(440, 200);
        c.change(w);
        // Fatal on failure, because the comparison below reads wave.data.
        ASSERT_TRUE(load_bytes(w.bytes()));
        EXPECT_EQ(c.problems, errors());
        EXPECT_EQ(c.byte_rate, wave.format.byte_rate);
        // 200 ms of mono at 44100 Hz is 8820 frames of 2 bytes.
        EXPECT_EQ(17640u, wave.format.size);
        EXPECT_EQ(0, memcmp(w.data.data(), wave.data, w.data.size()));
        EXPECT_EQ(0u, wave.loop.has_loop);
    }
}

TEST_F(PCMWaveTest, TheSamplerChunkGivesTheLoop) {
    // A start beyond the end is swapped, so 3000 and 1000 give 1000..3000. A loop that cannot be
    // used leaves all three fields at 0, and its positions count sample frames, of which this
    // sound has 8820.
    struct Case {
        const char *what;
        void (*chunks)(Wav &);
        u32 has_loop, start, end;
        const char *errors;
    } cases[] = {
        {"a forward loop given backwards", [](Wav &w) { w.add_smpl(1, 0, 3000, 1000); }, 1, 1000, 3000, ""},
        {"after other chunks, odd-sized ones included",
         [](Wav &w) {
             // RIFF pads a chunk of odd size to an even one, so after these 7 bytes the reader
             // must step over one more to find the sampler chunk.
             w.add_chunk("LIST", Bytes(7, 1));
             w.add_smpl(1, 0, 10, 20);
         },
         1, 10, 20, ""},
        {"a loop other than forward", [](Wav &w) { w.add_smpl(1, 1, 10, 20); }, 0, 0, 0, ""},
        {"start equal to end", [](Wav &w) { w.add_smpl(1, 0, 50, 50); }, 0, 0, 0,
         "Invalid loop data. start point equal to finish point \n"},
        {"no loop record", [](Wav &w) { w.add_smpl(0, 0, 0, 0, false); }, 0, 0, 0,
         "No loops detected. SMPL Chunk without Loop info has been ignored (size:36)\n"},
        {"two loops: passed over whole, the next chunk still read",
         [](Wav &w) {
             // The first chunk is refused for its two loops. The reader must still stop exactly at
             // its end, or the good chunk behind it would not be found and 5..6 would not come
             // out.
             w.add_smpl(2, 0, 1, 2, true, 60);
             w.add_smpl(1, 0, 5, 6);
         },
         1, 5, 6, "enumeration (by sample loop number) is not supported.\n"},
        {"a sampler chunk of another size", [](Wav &w) { w.add_chunk("smpl", Bytes(40, 0)); }, 0, 0, 0,
         "Invalid SMPL Chunk size: 40\n"},
        {"an empty chunk ends the scan", [](Wav &w) {
             // The sampler chunk behind the empty one is valid, so a result without a loop shows
             // that scanning really stopped there.
             w.add_chunk("junk", Bytes());
             w.add_smpl(1, 0, 10, 20);
         },
         0, 0, 0, "Invalid Chunk Data. Chunksize=0\n"},
        {"a loop past the samples", [](Wav &w) { w.add_smpl(1, 0, 100, 90000); }, 0, 0, 0,
         "loop 100..90000 lies outside the 8820 sample frames; ignored\n"},
        {"three stray bytes at the end", [](Wav &w) { w.trailing = Bytes(3, 9); }, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        wave.clear();
        Wav w = sound_files::tone_wav(440, 200);
        c.chunks(w);
        // Whatever is wrong with the sampler chunk costs only the loop; the sound itself loads in
        // each case.
        EXPECT_TRUE(load_bytes(w.bytes()));
        EXPECT_EQ(c.errors, errors());
        EXPECT_EQ(c.has_loop, wave.loop.has_loop);
        EXPECT_EQ(c.start, wave.loop.start);
        EXPECT_EQ(c.end, wave.loop.end);
        EXPECT_EQ(17640u, wave.format.size);
        EXPECT_EQ(88200u, wave.format.byte_rate);
    }
}

TEST_F(PCMWaveTest, SetFormatRunsOncePerClear) {
    // 44100 bytes at 88200 bytes a second are 500 ms, well over the 150 ms minimum, so the second
    // call can fail only because a format is already set.
    PCMWave::Format f = {44100, 88200, 16, 1, 44100};
    EXPECT_TRUE(wave.set_format(f));
    EXPECT_FALSE(wave.set_format(f));
    wave.clear();
    EXPECT_EQ(nullptr, wave.data);
    EXPECT_EQ(0u, wave.format.rate);
    EXPECT_TRUE(wave.set_format(f));
}

TEST_F(PCMWaveTest, OggFilesAreDecodedWhole) {
    std::vector<int16_t> samples = sound_files::tone(440, 11025, 44100, 2);
    Bytes ogg = sound_files::ogg_bytes(samples, 44100, 2);
    InMemStream in(ogg.data(), u32(ogg.size()));
    ASSERT_TRUE(wave.load_ogg(&in));
    EXPECT_EQ(44100u, wave.format.rate);
    EXPECT_EQ(2u, wave.format.channels);
    EXPECT_EQ(16u, wave.format.bits);
    EXPECT_EQ(88200u, wave.format.byte_rate);
    EXPECT_EQ(samples.size() * 2, wave.format.size);
    // Lossy, yet close to the tone: compare one sample in the middle.
    int16_t middle;
    // A stereo frame is two 16-bit samples, so byte 4 * 5000 and element 2 * 5000 are the same
    // sample, the first channel of frame 5000. memcpy reads it out of the byte buffer without
    // casting the pointer.
    memcpy(&middle, wave.data + 4 * 5000, 2);
    EXPECT_NEAR(samples[2 * 5000], middle, 1500);

    // Each sound breaks one rule: the 11025 Hz one lasts 300 ms, so it is not also too short. 25 s
    // of stereo at 44100 Hz is 4410000 bytes, over the limit of 4194304. Data that is not Ogg
    // fails without an error or warning line.
    struct Case {
        const char *what;
        Bytes bytes;
        const char *errors;
    } bad[] = {
        {"an unaccepted rate", sound_files::tone_ogg(440, 300, 11025, 1),
         "Uncompatible rate (11025)\ncheck PCM Wave data failed\n"},
        {"too short", sound_files::tone_ogg(440, 100, 44100, 1),
         "Play time less than hardware latency (playtime:100), Latency time: 150\ncheck PCM Wave data failed\n"},
        {"not Ogg at all", Bytes(4000, 7), ""},
        {"longer than one buffer takes", sound_files::tone_ogg(440, 25000, 44100, 2, 0.1),
         "Ogg sound longer than 4194304 bytes of samples\n"},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        PCMWave w;
        InMemStream stream(c.bytes.data(), u32(c.bytes.size()));
        EXPECT_FALSE(w.load_ogg(&stream));
        EXPECT_EQ(c.errors, errors());
    }
}

// A damaged or cut file never makes the decoder read past the end of its stream.
TEST_F(PCMWaveTest, DamagedOggFilesStayInsideTheirBytes) {
    Bytes ogg = sound_files::tone_ogg(440, 2000, 44100, 2);
    for (size_t cut : {ogg.size() / 2, size_t(200), size_t(60)}) {
        SCOPED_TRACE(cut);
        Bytes part(ogg.begin(), ogg.begin() + long(cut));
        PCMWave w;
        InMemStream stream(part.data(), u32(part.size()));
        // Both outcomes are allowed for a cut file. If it loads, it must hold less than the whole
        // sound: 2000 ms at 44.1 frames each, 4 bytes a frame, is 352800 bytes. Multiplying by 441
        // before dividing by 10 keeps the integer result exact.
        if (w.load_ogg(&stream)) {
            EXPECT_LT(w.format.size, 2000u * 441 / 10 * 4);
        }
    }
    // Damages 64 bytes a third of the way in and leaves the length alone. XOR with a nonzero value
    // changes each of them, whatever it held.
    Bytes flipped = ogg;
    for (size_t i = flipped.size() / 3; i < flipped.size() / 3 + 64; ++i)
        flipped[i] ^= 0x5A;
    PCMWave w;
    InMemStream stream(flipped.data(), u32(flipped.size()));
    // Here the size may equal the full sound, since nothing was cut off, but damage must never
    // make it longer.
    if (w.load_ogg(&stream)) {
        EXPECT_LE(w.format.size, 2000u * 441 / 10 * 4);
    }
}

} // namespace
