// The start-up measurements of voices and buffers: their answers, and that they make
// no object past the bound their answer can reach, fill every buffer from the one
// silent block and delete all they made.
#include "AudioFixture.h"

#include "Driver/Audio/AudioProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace audio_test {
namespace {

// An implementation that offers `sources` sources and `buffers` buffers, refuses
// to fill the buffer numbered `refuse_fill` (counting from 1; 0: never) and keeps
// count of what it was asked.
struct FakeAL {
    u32 sources = 0, buffers = 0, refuse_fill = 0;
    u32 source_gens = 0, buffer_gens = 0, fills = 0;
    std::set<u32> live_sources, live_buffers;
    std::set<const void *> blocks;
    bool all_silent = true;

    static FakeAL *current;
    static bool gen_source(u32 *name) {
        if (++current->source_gens > current->sources)
            return false;
        *name = current->source_gens;
        current->live_sources.insert(*name);
        return true;
    }
    static void delete_source(u32 name) { current->live_sources.erase(name); }
    static bool gen_buffer(u32 *name) {
        if (++current->buffer_gens > current->buffers)
            return false;
        *name = current->buffer_gens;
        current->live_buffers.insert(*name);
        return true;
    }
    static bool fill_buffer(u32 name, int, const void *data, u32 size, u32) {
        ++current->fills;
        current->blocks.insert(data);
        const u8 *bytes = static_cast<const u8 *>(data);
        for (u32 i = 0; i < size; ++i)
            current->all_silent &= bytes[i] == 0;
        return name != current->refuse_fill;
    }
    static void delete_buffer(u32 name) { current->live_buffers.erase(name); }

    AudioProbeCalls calls() {
        current = this;
        return {&gen_source, &delete_source, &gen_buffer, &fill_buffer, &delete_buffer};
    }
};
FakeAL *FakeAL::current = nullptr;

TEST(AudioProbe, VoicesStopAtTheBoundOfTheirAnswer) {
    struct Case {
        const char *what;
        u32 offered;
        bool hardware;
        u32 max_voices;
        u32 answer, made; // made: generations asked for, the failed one included
    } cases[] = {
        {"hardware offering 64, 16 wanted", 64, true, 16, 16, 16},
        {"hardware offering 64, 100 wanted", 64, true, 100, 64, 65},
        {"hardware offering more than the limit", 1000, true, 1000, 257, 257},
        {"software never gets more than 16", 1000, false, 100, 16, 16},
        {"software offering fewer", 5, false, 100, 5, 6},
        {"no voice wanted", 64, true, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeAL al;
        al.sources = c.offered;
        AudioProbeCalls calls = al.calls();
        EXPECT_EQ(c.answer, audio_probe_voices(calls, 257, c.hardware, 16, c.max_voices));
        EXPECT_EQ(c.made, al.source_gens);
        EXPECT_TRUE(al.live_sources.empty());
    }
}

TEST(AudioProbe, BuffersStopAtTheBoundAndShareOneSilentBlock) {
    static u8 silence[88200]; // zero
    struct Case {
        const char *what;
        u32 offered, refuse_fill, max_buffers;
        u32 answer, made;
    } cases[] = {
        {"plenty offered, 256 wanted", 100000, 0, 256, 256, 256},
        {"plenty offered, more than the limit wanted", 100000, 0, 5000, 512, 512},
        {"fewer offered than wanted", 40, 0, 256, 40, 41},
        {"a fill refused: that buffer is deleted too", 100000, 7, 256, 6, 7},
        {"no buffer wanted", 100000, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeAL al;
        al.buffers = c.offered;
        al.refuse_fill = c.refuse_fill;
        AudioProbeCalls calls = al.calls();
        EXPECT_EQ(c.answer,
                  audio_probe_buffers(calls, 512, 0x1101, 44100, silence, sizeof(silence), c.max_buffers));
        EXPECT_EQ(c.made, al.buffer_gens);
        EXPECT_TRUE(al.live_buffers.empty());
        EXPECT_LE(al.blocks.size(), 1u);
    }
}

// The device hands its measurements one second of silence, the same block each
// time, and the answers still bound what the settings allow.
TEST_F(AudioTest, TheDeviceMeasuresWithOneSecondOfSilence) {
    FakeAL al;
    al.sources = 1000;
    al.buffers = 1000;
    AudioProbeCalls calls = al.calls();
    AudioDeviceAL::set_probe_calls(&calls);
    DataNode *node = settings({{"max_buffers", 20.0f}, {"max_voices", 8.0f}});
    AudioDeviceAL *started = start(node);
    AudioDeviceAL::set_probe_calls(nullptr);
    ASSERT_NE(nullptr, started);
    EXPECT_EQ(8u, device->max_voices());
    EXPECT_EQ(20u, device->max_buffers());
    EXPECT_EQ(20u, al.buffer_gens);
    EXPECT_EQ(20u, al.fills);
    EXPECT_EQ(1u, al.blocks.size());
    EXPECT_TRUE(al.all_silent);
}

} // namespace
} // namespace audio_test
