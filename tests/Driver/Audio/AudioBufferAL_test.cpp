// OpenAL buffers: the format checks, fills, generation and deletion, and the
// package record reader.
#include "AudioFixture.h"

#include "Core/IO/InMemStream.h"
#include "Core/Text/Hash.h"
#include "SoundFiles.h"

namespace audio_test {
namespace {

// Drives OpenAL buffers through a started device and compares both the return values and the exact
// error lines in the captured log. Captured lines pile up, so the log is cleared before a step
// whose text is compared as a whole. The tests make buffers through the device, cast them to the
// OpenAL class to reach its own members, and delete them before the fixture shuts the device down.
// The record test builds package records byte by byte, so that the lengths they state can disagree
// with the bytes they hold.
TEST_F(AudioTest, ConstructEmptyChecksTheFormatAfterStoringIt) {
    ASSERT_NE(nullptr, start());
    struct Case {
        u32 frequency, bits, channels, size;
        const char *error; // null: it succeeds
    } cases[] = {
        {22050, 16, 2, 88200, nullptr},
        {44100, 8, 1, 1000, "bitrate != 16. must be 16.\n"},
        {0, 16, 1, 10, "zero frequency.\n"},
        {44100, 16, 3, 10, "more than 2 channels.\n"},
        {44100, 16, 0, 10, nullptr}, // no channel count passes, and fills as stereo
    };
    for (const Case &c : cases) {
        // Folds the three numbers into one label for a failing row: 22050, 16 and 2 give 2205018.
        SCOPED_TRACE(c.frequency * 100 + c.bits + c.channels);
        CaptureLogOutput::lines().clear();
        AudioBufferAL *buffer = static_cast<AudioBufferAL *>(device->create_buffer(":"));
        EXPECT_EQ(c.error == nullptr, buffer->construct_empty(c.frequency, c.bits, c.channels, c.size));
        EXPECT_EQ(c.error ? c.error : "", all_lines('E'));
        // The getters return the requested values for refused rows too, since the format is stored
        // before it is checked. Whether a row succeeded shows in is_generated, not here.
        EXPECT_EQ(c.frequency, buffer->frequency());
        EXPECT_EQ(c.bits, buffer->bits());
        EXPECT_EQ(c.channels, buffer->channels());
        EXPECT_EQ(c.size, buffer->size());
        EXPECT_EQ(c.error == nullptr, buffer->is_generated());
        if (!c.error) {
            EXPECT_EQ(c.size, buffer->mem_size);
            // Eight 16-bit samples are the 16 bytes passed to fill, far less than the size
            // constructed above. A fill need not match that size.
            std::vector<int16_t> frames(8, 0);
            EXPECT_TRUE(buffer->fill(frames.data(), 16));
        }
        // Unloading must succeed twice in a row, and also for the refused rows, which never had an
        // OpenAL buffer to give back.
        EXPECT_TRUE(buffer->unload());
        EXPECT_TRUE(buffer->unload());
        delete buffer;
    }
}

TEST_F(AudioTest, FillRefusesNothingEmptyAndTooLarge) {
    ASSERT_NE(nullptr, start());
    AudioBufferAL *buffer = static_cast<AudioBufferAL *>(device->create_buffer(":"));
    ASSERT_TRUE(buffer->construct_empty(44100, 16, 1, 4));
    // As large as the limit itself, so that even a call let through by mistake would read only
    // memory the test owns.
    std::vector<u8> big(AudioBufferAL::FillLimit, 0);
    EXPECT_FALSE(buffer->fill(nullptr, 4));
    EXPECT_FALSE(buffer->fill(big.data(), 0));
    // The limit is exclusive: exactly FillLimit bytes are refused, and the call with two bytes
    // less is the largest whole number of 16-bit samples that passes.
    EXPECT_FALSE(buffer->fill(big.data(), AudioBufferAL::FillLimit));
    EXPECT_EQ("invalid pcm_data value\ninvalid pcm_data_size value\npcm wave data too large\n", all_lines('E'));
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(buffer->fill(big.data(), AudioBufferAL::FillLimit - 2));
    // One byte less goes to OpenAL, which takes no half sample.
    EXPECT_FALSE(buffer->fill(big.data(), AudioBufferAL::FillLimit - 1));
    EXPECT_EQ("failed to fill pcm data:\nAn invalid value was passed to an OpenAL function.\n", all_lines('E'));
    // The size is still the 4 bytes given to construct_empty; a later fill, however large, does
    // not change it.
    EXPECT_EQ(4u, buffer->size());

    CaptureLogOutput::lines().clear();
    // A generated buffer can't be constructed again without an unload, and the refusal logs two
    // lines.
    EXPECT_FALSE(buffer->construct_empty(22050, 16, 2, 8));
    EXPECT_EQ("buffer already generated\nfailed to create buffer (construct empty)\n", all_lines('E'));
    delete buffer;
}

// Records as the pool hands them over: {head, sound header, reserved, samples}.
TEST_F(AudioTest, RecordsAreReadOnlyAsFarAsTheyReach) {
    ASSERT_NE(nullptr, start());
    // `stated` is the byte count the header claims, `held` the sample bytes really appended, and a
    // nonzero `record_size_cut` replaces the record's own length. That length leaves out its own
    // four bytes: with 4 bytes held it says 48 while the vector has 52.
    auto record = [](u32 stated, size_t held, u32 record_size_cut = 0) {
        std::vector<u8> r;
        u32 payload = u32(32 + held);
        sound_files::put32(&r, record_size_cut ? record_size_cut : 12 + payload);
        sound_files::put32(&r, hash_string("AudioBuffer"));
        sound_files::put32(&r, 0);
        sound_files::put32(&r, 0);
        sound_files::put32(&r, 44100);
        sound_files::put32(&r, 0);
        sound_files::put16(&r, 16);
        sound_files::put16(&r, 1);
        sound_files::put32(&r, stated);
        r.insert(r.end(), 16, 0xEE);
        for (size_t i = 0; i < held; ++i)
            r.push_back(u8(i));
        return r;
    };
    // The claim of 0xFFFFFFF0 bytes is there for overflow: adding 32 to it in a u32 wraps round to
    // 16, so a check built on such a sum would let it pass. In the row with the short length the
    // stream has 8 sample bytes, but 12 + 32 + 2 admits only 2.
    struct Case {
        const char *what;
        std::vector<u8> bytes;
        bool ok;
        const char *error;
    } cases[] = {
        {"four bytes of mono sound", record(4, 4), true, ""},
        {"the samples cut short", record(4, 2), false, "record of \"P:s\" says 4 bytes of sound but holds 2\n"},
        {"a size far beyond the record", record(0xFFFFFFF0u, 4), false,
         "record of \"P:s\" says 4294967280 bytes of sound but holds 4\n"},
        {"the record's own length shorter than the stream", record(4, 8, 12 + 32 + 2), false,
         "record of \"P:s\" says 4 bytes of sound but holds 2\n"},
        {"no sound at all", record(0, 0), false, "record of \"P:s\" holds no sound\n"},
        {"the header cut short", std::vector<u8>(30, 0), false, "record of \"P:s\" is cut short in its header\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        AudioBufferAL *buffer = static_cast<AudioBufferAL *>(device->create_buffer("P:s"));
        InMemStream stream(c.bytes.data(), u32(c.bytes.size()));
        EXPECT_EQ(c.ok, buffer->load(&stream));
        EXPECT_EQ(c.error, all_lines('E'));
        // A record that fails must leave no OpenAL buffer behind.
        EXPECT_EQ(c.ok, buffer->is_generated());
        if (c.ok) {
            EXPECT_EQ(4u, buffer->size());
            EXPECT_EQ(1u, buffer->channels());
        }
        delete buffer;
    }
}

} // namespace
} // namespace audio_test
