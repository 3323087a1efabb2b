// Sound records of the package builder: the "AudioBuffer" payload from a WAV file,
// laid out field by field, and the sounds it refuses with the loader's reason.
#include "Core/IO/StreamBytes.h"
#include "PackageWriter.h"
#include "SoundFiles.h"
#include "SoundWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using packwriter::Bytes;

// Packs one WAV through a one-line description, then reads the record's payload back at fixed
// little-endian offsets; a changed field order or width fails here.
TEST(SoundWriter, AWavBecomesAnAudioBufferRecord) {
    sound_files::TempDir dir;
    sound_files::Wav wav = sound_files::tone_wav(440, 200, 22050, 2);
    wav.add_smpl(1, 0, 10, 20); // the loop is the file's business, not the record's
    dir.write("click.wav", wav.bytes());
    packwriter::PackageWriter writer("Sounds");
    std::string error;
    ASSERT_TRUE(packwriter::read_description("sound click click.wav\n", dir.path, &writer, &error)) << error;
    // Fatal, because the reference taken next needs a record to exist.
    ASSERT_EQ(1u, writer.records().size());
    const packwriter::Record &r = writer.records()[0];
    EXPECT_EQ("AudioBuffer", r.class_name);
    EXPECT_EQ("Sounds:click", r.full_name);
    const Bytes &p = r.payload;
    // A 32-byte header followed by the samples and nothing more, so the loop added above adds no
    // bytes. Fatal too, since the fixed offsets below would read past a shorter payload.
    ASSERT_EQ(32u + wav.data.size(), p.size());
    EXPECT_EQ(22050u, stream_bytes::le32(p.data()));
    EXPECT_EQ(0u, stream_bytes::le32(p.data() + 4));
    EXPECT_EQ(16u, stream_bytes::le16(p.data() + 8));
    EXPECT_EQ(2u, stream_bytes::le16(p.data() + 10));
    EXPECT_EQ(u32(wav.data.size()), stream_bytes::le32(p.data() + 12));
    EXPECT_EQ(Bytes(16, 0), Bytes(p.begin() + 16, p.begin() + 32));
    EXPECT_EQ(wav.data, Bytes(p.begin() + 32, p.end()));
}

TEST(SoundWriter, SoundsTheGameWouldRefuseAreRefusedWithTheReason) {
    sound_files::TempDir dir;
    dir.write("low.wav", sound_files::tone_wav(440, 200, 11025).bytes());
    sound_files::Wav liar = sound_files::tone_wav(440, 200);
    // Only the declared size changes; the samples written stay 17640 bytes, the count the expected
    // message reports as left.
    liar.data_size = 1000000;
    dir.write("liar.wav", liar.bytes());
    dir.write("tune.mp3", Bytes(10, 0));
    struct Case {
        const char *description, *error;
    } cases[] = {
        {"sound low low.wav", "line 1: \"%/low.wav\" is not a sound the game plays: Uncompatible rate (11025); "
                              "check PCM Wave data failed; failed to allocate memory for PCM data"},
        {"# a comment\nsound liar liar.wav",
         "line 2: \"%/liar.wav\" is not a sound the game plays: data size 1000000 runs past the end of the file "
         "(17640 bytes left)"},
        {"sound tune tune.mp3", "line 1: \"%/tune.mp3\" is neither a .wav nor an .ogg file"},
        {"sound gone gone.wav", "line 1: can't open \"%/gone.wav\""},
        {"sound click", "line 1: expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        // A new writer for each case, so the check for no records at the end concerns this
        // description alone.
        packwriter::PackageWriter writer("Sounds");
        std::string error, expected = c.error;
        // The % stands for the temporary directory, known only at run time. The last case has
        // none, and replace at npos would throw.
        if (expected.find('%') != std::string::npos)
            expected.replace(expected.find('%'), 1, dir.path);
        EXPECT_FALSE(packwriter::read_description(c.description, dir.path, &writer, &error));
        EXPECT_EQ(0u, error.find(expected)) << error;
        EXPECT_TRUE(writer.records().empty());
    }
}

} // namespace
