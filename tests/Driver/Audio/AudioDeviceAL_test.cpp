// The OpenAL device: settings, the measured voices and buffers, the global state
// wrappers, the counters and the report.
#include "AudioFixture.h"

namespace audio_test {
namespace {

// Starts the audio system with varied settings and compares what the device reports, then passes
// state through to OpenAL and follows the device from construction to shutdown. The fixture's
// start() sets the `device` pointer the tests use, so it has to succeed first; only a device built
// on the stack does without it. The table test shuts the system down after each row, because the
// settings are read when it starts.
TEST_F(AudioTest, SettingsBoundTheMeasuredCounts) {
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, float>> numbers;
        std::vector<std::pair<const char *, bool>> flags;
        u32 voices, buffers, samplerate;
    } cases[] = {
        {"defaults in an empty node", {}, {}, 16, 256, 44100},
        {"fewer voices and buffers than offered", {{"max_voices", 4.7f}, {"max_buffers", 10.0f}}, {}, 4, 10, 44100},
        {"more voices than a software device gets", {{"max_voices", 100.0f}}, {{"force_hardware", false}}, 16, 256,
         44100},
        {"another mixing rate", {{"samplerate", 22050.0f}, {"refresh", 30.0f}}, {}, 16, 256, 22050},
        {"no mixing rate: nothing measured", {{"samplerate", 0.0f}}, {}, 0, 0, 0},
        // Numbers no device can have are brought to the nearer end, with a line.
        {"a mixing rate below zero", {{"samplerate", -1.0f}}, {}, 0, 0, 0},
        {"numbers beyond any device", {{"refresh", 3e9f}, {"max_voices", -5.0f}, {"max_buffers", 1e12f}}, {}, 0,
         AudioDeviceAL::BufferProbeLimit, 44100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // settings() rebuilds the one tree of the fixture, so a node from it is good only until
        // the next call. Here it is used up at once.
        ASSERT_NE(nullptr, start(settings(c.numbers, c.flags)));
        EXPECT_FALSE(device->is_hardware());
        // Fractions are cut off, not rounded: 4.7 gives 4 voices. A wish above what the device
        // offers gives the device's count, so 100 becomes 16.
        EXPECT_EQ(c.voices, device->max_voices());
        EXPECT_EQ(c.buffers, device->max_buffers());
        EXPECT_EQ(c.samplerate, device->samplerate());
        EXPECT_EQ(16u, device->bits());
        audio->shutdown();
    }
}

TEST_F(AudioTest, DopplerSpeedAndDistanceModelGoToOpenAL) {
    ASSERT_NE(nullptr, start(settings({{"doppler_factor", 2.5f}, {"speed_of_sound", 300.0f}})));
    EXPECT_FLOAT_EQ(2.5f, device->doppler_factor());
    EXPECT_FLOAT_EQ(300.0f, device->speed_of_sound());
    EXPECT_EQ(DistanceInverseClamped, device->distance_model()); // OpenAL's own default
    EXPECT_TRUE(device->set_distance_model(DistanceLinearClamped));
    EXPECT_EQ(DistanceLinearClamped, device->distance_model());
    // A number that is no known model is not an error: the call succeeds and switches the distance
    // model off.
    EXPECT_TRUE(device->set_distance_model(9));
    EXPECT_EQ(DistanceNone, device->distance_model());
    // A negative speed is refused by OpenAL and reported.
    EXPECT_FALSE(device->set_speed_of_sound(-1.0f));
    EXPECT_EQ(1, count_of("failed to set doppler velocity:\nAn invalid value was passed to an OpenAL function.\n"));
    EXPECT_TRUE(device->process());
    // Suspending is followed by processing again, so the device is not left suspended.
    EXPECT_TRUE(device->suspend());
    EXPECT_TRUE(device->process());
}

TEST_F(AudioTest, EnableLeavesNoErrorForTheNextCall) {
    ASSERT_NE(nullptr, start());
    EXPECT_TRUE(device->enable(true));
    AudioSourceAL *source = static_cast<AudioSourceAL *>(device->create_source(":"));
    ASSERT_TRUE(source->create());
    // OpenAL keeps an error until someone asks for it. One left over by enable() would show up
    // here and be blamed on set_loop, which is why a harmless setter follows each enable.
    EXPECT_TRUE(source->set_loop(true));
    EXPECT_TRUE(device->enable(false));
    EXPECT_TRUE(source->set_loop(false));
    EXPECT_EQ("", all_lines('E'));
    source->unload();
    delete source;
}

TEST_F(AudioTest, ListenerAndCountersFollowTheDeviceLife) {
    // Never initialized, so it has no listener, yet the listener count is 1 and a shutdown
    // succeeds. The count is the same after the real device is shut down below.
    AudioDeviceAL fresh;
    EXPECT_EQ(nullptr, fresh.listener());
    EXPECT_EQ(1u, fresh.listener_count());
    CaptureLogOutput::lines().clear();
    fresh.dump();
    EXPECT_EQ("  [AudioDevice]\n    Invalid AudioDevice.", all_lines('r'));
    EXPECT_TRUE(fresh.shutdown());

    ASSERT_NE(nullptr, start());
    EXPECT_NE(nullptr, device->listener());
    AudioBuffer *a = device->create_buffer(":");
    AudioSource *b = device->create_source(":");
    delete a;
    delete b;
    // The counters tell how many objects were made, not how many live: deleting the buffer leaves
    // 1, and the next one made brings it to 2.
    EXPECT_EQ(1u, device->buffer_counter());
    EXPECT_EQ(1u, device->source_counter());
    delete device->create_buffer(":");
    EXPECT_EQ(2u, device->buffer_counter());
    // The device is shut down directly and then once more, so a repeated shutdown has to be
    // harmless.
    EXPECT_TRUE(device->shutdown());
    EXPECT_EQ(nullptr, device->listener());
    EXPECT_EQ(1u, device->listener_count());
    EXPECT_TRUE(device->shutdown());
}

} // namespace
} // namespace audio_test
