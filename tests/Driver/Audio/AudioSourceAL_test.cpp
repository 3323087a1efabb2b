// OpenAL sources: ranges, defaults, type and state, queues, EAX without and with
// an implementation, the report, and what a played buffer sounds like.
#include "AudioFixture.h"

#include "SoundFiles.h"

#include <cmath>
#include <unistd.h>

namespace audio_test {
namespace {

// Gives the tests a running device with one created source, and checks that source's ranges,
// states, queue, EAX calls, report and audible output. The fixture owns the source and the buffers
// made by its buffer() helper and releases them in a fixed order: source first, then buffers, then
// the device. A test that gets rid of the source itself must set the pointer to null, or it would
// be released twice. Errors are judged by the captured log, which starts empty for each test.
class SourceTest : public AudioTest {
protected:
    // The base class comes first, since it installs the log capture and finds the audio system
    // that start() needs. Clearing the log last keeps start-up lines out of what the tests
    // compare.
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_NE(nullptr, start());
        source = static_cast<AudioSourceAL *>(device->create_source(":"));
        ASSERT_TRUE(source->create());
        CaptureLogOutput::lines().clear();
    }
    // Runs even when SetUp stopped early, hence the check for a null source. OpenAL refuses to
    // delete a buffer that a source still uses, so the source is stopped and detached before the
    // buffers go. The base class shuts the device down and has to come last.
    void TearDown() override {
        if (source) {
            source->stop();
            source->detach();
            source->unload();
            delete source;
        }
        for (AudioBufferAL *b : buffers)
            delete b;
        AudioTest::TearDown();
    }
    // Makes a 440 Hz tone and keeps it in `buffers`, so callers must not delete it. The newest one
    // is at the back of the list.
    AudioBufferAL *buffer(u32 ms = 50, u32 rate = 44100) {
        buffers.push_back(tone_buffer(sound_files::tone(440, sound_files::frames_of_ms(ms, rate), rate), rate));
        return buffers.back();
    }

    AudioSourceAL *source = nullptr;
    std::vector<AudioBufferAL *> buffers;
};

TEST_F(SourceTest, ValuesAreBroughtIntoTheirRanges) {
    // Each row pairs a setter with its getter through member pointers. The gain of 0.9999995 is
    // about eight float steps below 1, more than the four that EXPECT_FLOAT_EQ forgives, so the
    // row passes only if the value really is moved to 1. NAN compares false with everything, so it
    // needs its own row; it ends as 0.
    struct Case {
        const char *what;
        bool (AudioSourceAL::*set)(f32);
        f32 (AudioSourceAL::*get)();
        f32 value, expected;
    } cases[] = {
        {"gain above 1", &AudioSourceAL::set_gain, &AudioSourceAL::gain, 1.5f, 1.0f},
        {"gain within epsilon of 1", &AudioSourceAL::set_gain, &AudioSourceAL::gain, 0.9999995f, 1.0f},
        {"gain inside", &AudioSourceAL::set_gain, &AudioSourceAL::gain, 0.5f, 0.5f},
        {"negative gain", &AudioSourceAL::set_gain, &AudioSourceAL::gain, -2.0f, 0.0f},
        {"gain not a number", &AudioSourceAL::set_gain, &AudioSourceAL::gain, NAN, 0.0f},
        {"pitch above 5", &AudioSourceAL::set_pitch, &AudioSourceAL::pitch, 10.0f, 5.0f},
        {"pitch below 0.1", &AudioSourceAL::set_pitch, &AudioSourceAL::pitch, 0.05f, 0.1f},
        {"negative reference distance", &AudioSourceAL::set_ref_distance, &AudioSourceAL::ref_distance, -5.0f, 0.0f},
        {"far maximum distance", &AudioSourceAL::set_max_distance, &AudioSourceAL::max_distance, 3000.0f, 2000.0f},
        {"outside gain above 1", &AudioSourceAL::set_cone_outside_gain, &AudioSourceAL::cone_outside_gain, 7.0f,
         1.0f},
        {"maximum gain", &AudioSourceAL::set_max_gain, &AudioSourceAL::max_gain, 0.25f, 0.25f},
        {"rolloff without range", &AudioSourceAL::set_rolloff, &AudioSourceAL::rolloff, 3.0f, 3.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Bringing a value into range is not a failure: the setter answers true, and the log check
        // after the loop expects no error line.
        EXPECT_TRUE((source->*c.set)(c.value));
        EXPECT_FLOAT_EQ(c.expected, (source->*c.get)());
    }
    EXPECT_EQ("", all_lines('E'));
}

TEST_F(SourceTest, ANewSourceHasTheDefaults) {
    EXPECT_FLOAT_EQ(1.0f, source->pitch());
    EXPECT_FLOAT_EQ(1.0f, source->gain());
    EXPECT_FALSE(source->is_looping());
    EXPECT_FALSE(source->is_relative());
    // Values no default has, so both must be written by the call.
    f32 inside = -1.0f, outside = -1.0f;
    EXPECT_TRUE(source->cone_angles(&inside, &outside));
    EXPECT_FLOAT_EQ(0.0f, inside);
    EXPECT_FLOAT_EQ(360.0f, outside);
    EXPECT_FLOAT_EQ(1e-6f, source->ref_distance());
    EXPECT_FLOAT_EQ(1.0f, source->max_distance());
    Vector3f d = source->direction();
    EXPECT_FLOAT_EQ(0.0f, d.x);
    EXPECT_FLOAT_EQ(1.0f, d.y);
    EXPECT_FLOAT_EQ(0.0f, d.z);
    Vector3f where = {1.0f, 2.0f, 3.0f};
    EXPECT_TRUE(source->set_position(where));
    EXPECT_FLOAT_EQ(2.0f, source->position().y);
    EXPECT_TRUE(source->set_relative(true));
    EXPECT_TRUE(source->is_relative());
    EXPECT_EQ("", all_lines('E'));
}

TEST_F(SourceTest, TypeAndStateFollowWhatIsDone) {
    EXPECT_EQ(u32(SourceUnknown), source->type());
    EXPECT_EQ(u32(SourceInitial), source->state());
    // At 400 ms the tone is long enough to be still playing when the state is read a few lines on.
    // A short one could end first and report stopped.
    ASSERT_TRUE(source->attach(buffer(400)));
    EXPECT_TRUE(source->is_attached());
    EXPECT_EQ(u32(SourceStatic), source->type());
    EXPECT_TRUE(source->play());
    EXPECT_EQ(u32(SourcePlaying), source->state());
    EXPECT_TRUE(source->pause());
    EXPECT_EQ(u32(SourcePaused), source->state());
    EXPECT_TRUE(source->is_paused());
    EXPECT_TRUE(source->stop());
    EXPECT_EQ(u32(SourceStopped), source->state());
    EXPECT_TRUE(source->is_stopped());
    EXPECT_TRUE(source->set_sample_offset(100));
    EXPECT_TRUE(source->rewind());
    EXPECT_TRUE(source->detach());
    EXPECT_FALSE(source->is_attached());

    // A second source shows the queue, because attaching a buffer makes a source static while
    // enqueueing makes it a stream.
    AudioSourceAL *stream = static_cast<AudioSourceAL *>(device->create_source(":"));
    ASSERT_TRUE(stream->create());
    EXPECT_TRUE(stream->enqueue(buffer()));
    EXPECT_TRUE(stream->enqueue(buffer()));
    EXPECT_EQ(u32(SourceStream), stream->type());
    EXPECT_EQ(2u, stream->queued_buffers());
    EXPECT_EQ(0u, stream->processed_buffers());
    // OpenAL gives back only buffers that have been processed. This source never played, so none
    // has, and the call fails with one error.
    EXPECT_FALSE(stream->unqueue(buffers.back()));
    EXPECT_EQ("failed to unqueue buffer with source:\nAn invalid value was passed to an OpenAL function.\n",
              all_lines('E'));
    // Detaching also empties the queue. It has to happen here, as the fixture deletes the queued
    // buffers later and knows nothing of this source.
    EXPECT_TRUE(stream->detach());
    EXPECT_EQ(0u, stream->queued_buffers());
    EXPECT_TRUE(stream->unload());
    delete stream;
}

TEST_F(SourceTest, FailuresAreReportedWithTheActionAndTheText) {
    // The OpenAL source goes behind the wrapper's back: every call now fails.
    ALuint name = source->_al_source;
    alDeleteSources(1, &name);
    EXPECT_FALSE(source->set_pitch(10.0f));
    // The pitch is printed as it was passed in, 10, and not as the 5 it would be limited to.
    EXPECT_EQ("pitch = 10.000000\n", all_lines('r'));
    EXPECT_FALSE(source->play());
    EXPECT_FALSE(source->is_playing());
    EXPECT_EQ(u32(SourceNone), source->state());
    EXPECT_EQ(u32(SourceUnknown), source->type());
    const char *bad = "A bad name (ID) was passed to an OpenAL function.\n";
    // Five failed calls give five messages in the order of the calls, compared letter for letter.
    // The getters have no error result of their own and fall back to false, SourceNone and
    // SourceUnknown.
    EXPECT_EQ(std::string("set pitch:\n") + bad + "failed to play source:\n" + bad + "faild to get is_plaing:\n" +
                  bad + "failed to get source state:\n" + bad + "failed to get source type:\n" + bad,
              all_lines('E'));
    // Unloading fails as well, since the name is already gone. Setting the pointer to null keeps
    // TearDown away from the deleted object.
    EXPECT_FALSE(source->unload());
    delete source;
    source = nullptr;
}

// One recorded call. The value is kept as raw bytes because its type depends on the property; 64
// bytes are enough for the 52-byte record, the largest value sent here.
struct EaxCall {
    GUID set;
    u32 property, source, size;
    u8 value[64];
};
// Outside the test because the fake is a plain function pointer and can't reach the fixture. The
// test clears the list before its first call.
std::vector<EaxCall> eax_calls;
int eax_answer = 0;

// Copies the value at once, as the pointer may not be good after the call returns. The copy is
// capped at the size of the array, and bytes beyond a shorter value stay zero.
int fake_eax_set(const GUID *set, u32 property, u32 source, void *value, u32 size) {
    EaxCall call = {*set, property, source, size, {0}};
    memcpy(call.value, value, size < sizeof(call.value) ? size : sizeof(call.value));
    eax_calls.push_back(call);
    return eax_answer;
}

TEST_F(SourceTest, EaxPropertiesNeedTheExtension) {
    // OpenAL Soft offers no EAX 2.0: every setter answers false.
    EXPECT_EQ(nullptr, device->eax_set());
    EXPECT_FALSE(source->set_eax_room(-1000));
    EXPECT_FALSE(source->set_eax_flags(1));

    eax_calls.clear();
    // Puts the fake straight into the source, since the device has no such function to hand out.
    source->eax_set = &fake_eax_set;
    eax_answer = 0;
    EXPECT_TRUE(source->set_eax_room(-1000));
    EXPECT_TRUE(source->set_eax_air_absorption_factor(0.5f));
    eax2::BufferRecord record = {};
    record.flags = 7;
    EXPECT_TRUE(source->set_eax_properties(&record));
    // Any answer other than 0 stands for failure. The call still reaches the fake, so it counts as
    // the fourth below, but it writes no error line.
    eax_answer = AL_INVALID_OPERATION;
    EXPECT_FALSE(source->set_eax_occlusion(3));
    ASSERT_EQ(4u, eax_calls.size());
    EXPECT_TRUE(IsEqualGUID(eax2::BufferProperties, eax_calls[0].set));
    EXPECT_EQ(4u, eax_calls[0].property);
    // The fake must be given the OpenAL name of the source, or the property would go to another
    // one.
    EXPECT_EQ(source->_al_source, eax_calls[0].source);
    EXPECT_EQ(4u, eax_calls[0].size);
    i32 room;
    memcpy(&room, eax_calls[0].value, 4);
    EXPECT_EQ(-1000, room);
    EXPECT_EQ(13u, eax_calls[1].property);
    EXPECT_EQ(1u, eax_calls[2].property);
    EXPECT_EQ(52u, eax_calls[2].size);
    EXPECT_EQ(9u, eax_calls[3].property);
    EXPECT_EQ("", all_lines('E'));
}

TEST_F(SourceTest, TheReportDescribesTheSource) {
    ASSERT_TRUE(source->attach(buffer()));
    source->info(0);
    std::string report = all_lines('r');
    // Position 0 means the report starts with these lines. The checks after it only ask that their
    // text occurs somewhere.
    EXPECT_EQ(0u, report.find("  [AudioSource] \":\":\n    playing            = false\n"));
    EXPECT_NE(std::string::npos, report.find("    inside cone angle  = 0.000000\n"));
    EXPECT_NE(std::string::npos, report.find("    loop               = no\n"));
    EXPECT_NE(std::string::npos, report.find("    direction          = (0.000000,1.000000,0.000000)\n"));
    EXPECT_NE(std::string::npos, report.find("    type = Static\n    attached buffer = yes\n"));

    CaptureLogOutput::lines().clear();
    // A source on which create() was never called has nothing to ask OpenAL for, so its report is
    // a single remark after its name.
    AudioSourceAL never(":never", nullptr, nullptr);
    never.info(0);
    EXPECT_EQ("  [AudioSource] \":never\":\n    Invalid AudioSource.", all_lines('r'));
}

// The buffer's tone comes out of the device at its pitch and for its length.
TEST_F(SourceTest, APlayedBufferIsHeardAtItsPitch) {
    ASSERT_TRUE(source->attach(buffer(300)));
    ASSERT_TRUE(source->set_gain(0.8f));
    ASSERT_TRUE(source->play());
    // The device mixes in real time; nothing but waiting lets it finish.
    for (int i = 0; i < 300 && source->is_playing(); ++i)
        usleep(5000);
    // The wait ends after 300 rounds of 5 ms, about 1.5 seconds for a tone of 0.3. A source that
    // never stops fails here and does not hang the test.
    ASSERT_TRUE(source->is_stopped());
    // Everything is released by hand, in TearDown's order, because the recording is read only
    // after the device is shut down. The null pointer and the emptied list keep TearDown from
    // deleting things again.
    source->detach();
    source->unload();
    delete source;
    source = nullptr;
    for (AudioBufferAL *b : buffers)
        delete b;
    buffers.clear();
    audio->shutdown();

    audio_capture::Recording r = audio_capture::read(capture_path);
    ASSERT_EQ(44100u, r.rate);
    auto sound = audio_capture::segments(r);
    // One stretch of sound means the tone was not broken by gaps; the description is printed if it
    // was.
    ASSERT_EQ(1u, sound.size()) << audio_capture::describe(sound);
    EXPECT_NEAR(0.3, sound[0].length(), 0.02);
    // Leaves out 20 ms at each end, so the start and stop of the tone don't disturb the measured
    // pitch.
    EXPECT_NEAR(440.0, audio_capture::frequency(r, sound[0].begin + 0.02, sound[0].end - 0.02), 2.0);
}

} // namespace
} // namespace audio_test
