// The sound-effects player, heard through the device: effects from files and from
// packages, fire-and-forget sounds, groups, volume, pause and resume, loops, and
// the bounded release of a source that never stops.
#include "SoundFixture.h"

#include "Core/Text/Hash.h"
#include "PackageWriter.h"
#include "Core/TestClock.h"

#include <AL/al.h>

namespace sound_test {
namespace {

using audio_capture::Segment;

// The second argument of play_sound asks for looping. The third makes the sound fire-and-forget,
// so the player drops it from its list by itself.
TEST_F(SoundTest, AnEffectIsHeardAtItsPitchAndForgottenWhenItEnds) {
    std::string click = wav("click.wav", 440, 300);
    PCMSound *sound = player->play_sound(click.c_str(), false, true);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(300u, sound->length_ms());
    EXPECT_TRUE(player->has_sound(sound));
    // The wait is bounded at 100 steps of 10 ms, about a second for a 300 ms tone, so a sound that
    // is never dropped fails the next check instead of hanging the test. Once it is dropped, the
    // pointer serves only as a value to look up and is not followed.
    for (int i = 0; i < 100 && player->has_sound(sound); ++i)
        run_for(10);
    EXPECT_FALSE(player->has_sound(sound)) << "a fire-and-forget sound goes once it has ended";
    EXPECT_EQ(0u, player->sounds().count());

    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    ASSERT_EQ(1u, heard.size()) << audio_capture::describe(heard);
    EXPECT_NEAR(0.3, heard[0].length(), 0.02);
    // The first and last 20 ms are left out, so the pitch is measured over about 260 ms of steady
    // tone without its edges.
    EXPECT_NEAR(440.0, audio_capture::frequency(r, heard[0].begin + 0.02, heard[0].end - 0.02), 2.0);
    EXPECT_NE(std::string::npos, print_lines().find("[i] AudioPlayer initialized\n"));
}

// A file whose header states no byte rate and whose last chunk claims more than the
// file holds, as some editors write them, is heard all the same.
TEST_F(SoundTest, AWaveWithAnOddHeaderAndACutChunkIsHeard) {
    sound_files::Wav w = sound_files::tone_wav(550, 250);
    w.byte_rate = 0;
    // The chunk holds 12 bytes but states a size of 4096. It has to be added last, so that the
    // claim reaches past the end of the file and not into another chunk.
    w.add_chunk("LIST", sound_files::Bytes(12, 1), 4096);
    const std::string odd = files.write("odd.wav", w.bytes());
    PCMSound *sound = player->play_sound(odd.c_str(), false, true);
    ASSERT_NE(nullptr, sound) << problems();
    for (int i = 0; i < 100 && player->has_sound(sound); ++i)
        run_for(10);
    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    ASSERT_EQ(1u, heard.size()) << audio_capture::describe(heard);
    EXPECT_NEAR(0.25, heard[0].length(), 0.02);
    EXPECT_NEAR(550.0, audio_capture::frequency(r, heard[0].begin + 0.02, heard[0].end - 0.02), 2.0);
}

// A packaged sound plays by its resource name; with ".wav" appended the same name
// is a file, read instead.
TEST_F(SoundTest, ResourceNamesPlayPackagedBuffersAndFileNamesPlayFiles) {
    // The packaged tone is 660 Hz and the loose file made below is 330 Hz, so the recording alone
    // tells which of the two was played.
    wav("source.wav", 660, 250);
    packwriter::PackageWriter writer("Sounds");
    std::string error;
    ASSERT_TRUE(packwriter::read_description("sound click source.wav\n", files.path, &writer, &error)) << error;
    ASSERT_TRUE(writer.write(files.file("Sounds.zip"), &error)) << error;
    ResourceCache::Instance()->add_package_dir(files.path.c_str());
    ASSERT_TRUE(ResourceCache::Instance()->load_package("Sounds"));
    wav("Sounds:click.wav", 330, 250);
    // The file name given to play_sound below has no folder, so the working directory must be the
    // test's folder by then.
    FileSystem::Instance()->set_working_dir(files.path.c_str());

    PCMSound *packaged = player->play_sound("Sounds:click", false, false);
    ASSERT_NE(nullptr, packaged);
    // A packaged sound borrows the buffer the audio system keeps under the resource name, so it
    // must not own it. The sound read from a file has a buffer of its own.
    EXPECT_EQ(static_cast<PCMSoundBuffered *>(packaged)->buffer, audio->find_buffer("Sounds:click"));
    EXPECT_FALSE(static_cast<PCMSoundBuffered *>(packaged)->owns_buffer);
    // 400 ms outlasts the 250 ms tone, so the two sounds don't overlap and the recording has them
    // one after the other.
    run_for(400);
    EXPECT_TRUE(packaged->is_finished());
    PCMSound *file = player->play_sound("Sounds:click.wav", false, false);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(static_cast<PCMSoundBuffered *>(file)->owns_buffer);
    run_for(400);

    CaptureLogOutput::lines().clear();
    EXPECT_EQ(nullptr, player->play_sound("Sounds:missing", false, true));
    EXPECT_NE(std::string::npos, print_lines().find("[E] AudioPlayer: Resource not found: Sounds:missing\n"));

    audio_capture::Recording r = recording();
    // The candidates are listed as 330, 660 while the result reads 660, 330: the order comes from
    // the recording, not from the list.
    EXPECT_EQ("660,330", join(pitch_sequence(r, {330, 660})));
}

// The sound is made with the third argument false, so the player keeps it after it ends and its
// state can still be asked for through the pointer.
TEST_F(SoundTest, PauseRemembersThePlaceAndPlayGoesOnFromThere) {
    std::string tone = wav("tone.wav", 440, 600);
    PCMSound *sound = player->create_sound(tone.c_str(), false, false);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(nullptr, sound->source) << "a voice is taken only on play";
    ASSERT_TRUE(sound->play());
    run_for(200);
    ASSERT_TRUE(sound->pause());
    run_for(20);
    // A paused sound counts as finished too, since it no longer sounds. Only is_paused() tells a
    // pause from a real end.
    EXPECT_TRUE(sound->is_finished());
    EXPECT_TRUE(sound->is_paused());
    EXPECT_EQ(nullptr, sound->source) << "a paused sound gives its voice back";
    // The offset is in seconds, about 0.2 after 200 ms of play. It is read before play() is called
    // again, so it can be compared below with the length of the first part heard.
    float at = static_cast<PCMSoundBuffered *>(sound)->offset;
    EXPECT_NEAR(0.2, at, 0.08);
    run_for(300);
    ASSERT_TRUE(sound->play());
    EXPECT_FALSE(sound->is_paused());
    // About 400 ms of the 600 ms tone remain, so this run reaches its end.
    run_for(600);
    EXPECT_TRUE(sound->is_finished());

    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    ASSERT_EQ(2u, heard.size()) << audio_capture::describe(heard);
    EXPECT_GT(heard[1].begin - heard[0].end, 0.25) << "silence while paused";
    EXPECT_NEAR(0.6, heard[0].length() + heard[1].length(), 0.04) << "the second part continues the first";
    EXPECT_NEAR(at, heard[0].length(), 0.03);
}

TEST_F(SoundTest, TheEffectsVolumeReachesEverySoundAndEveryGroup) {
    std::string tone = wav("tone.wav", 440, 400, 0.6);
    Player *group = player->create_player();
    // The sound loops because the 400 ms tone has to last through two runs of 250 ms, one at each
    // volume.
    PCMSound *own = player->play_sound(tone.c_str(), true, false);
    ASSERT_NE(nullptr, own);
    run_for(250);
    player->set_volume(0.5f);
    EXPECT_FLOAT_EQ(0.5f, own->source->gain());
    // The group was made before the change, so the new volume has to be passed on to existing
    // groups, not just read when one is created.
    EXPECT_FLOAT_EQ(0.5f, group->volume());
    run_for(250);
    own->stop();
    run_for(100);
    // A sound of the group starts at the new volume.
    PCMSound *later = group->play_sound(tone.c_str(), false, true);
    ASSERT_NE(nullptr, later);
    EXPECT_FLOAT_EQ(0.5f, later->volume);
    EXPECT_FLOAT_EQ(0.5f, later->source->gain());
    later->stop();
    player->destroy_player(group);

    // The own sound: full at its start, half at its end.
    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    ASSERT_FALSE(heard.empty());
    // Each window is 100 ms long and starts or ends 20 ms inside the sound. With the change at
    // about 250 ms of some 500, the first lies wholly before it and the second wholly after.
    // Comparing the two as a ratio makes the tone's own level drop out.
    double full = audio_capture::rms(r, heard[0].begin + 0.02, heard[0].begin + 0.12);
    double half = audio_capture::rms(r, heard[0].end - 0.12, heard[0].end - 0.02);
    EXPECT_NEAR(0.5, half / full, 0.03) << full << " " << half;
}

// It is heard for as long as it was let play, as the clock measured it: on a busy
// machine the test may wake up well after the 700 ms it asked for.
TEST_F(SoundTest, ALoopingSoundPlaysOnUntilStopped) {
    std::string tone = wav("short.wav", 440, 200);
    const int64_t start = now_ms();
    PCMSound *sound = player->play_sound(tone.c_str(), true, true);
    ASSERT_NE(nullptr, sound);
    run_for(700);
    EXPECT_TRUE(sound->is_playing());
    EXPECT_TRUE(player->has_sound(sound));
    ASSERT_TRUE(sound->stop());
    // Taken right after stop() and before the next run, so that those 20 ms are not counted as
    // playing time.
    const double played = double(now_ms() - start) / 1000.0;
    run_for(20);
    EXPECT_FALSE(player->has_sound(sound));

    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    // 700 ms of a 200 ms tone is three and a half passes. A single segment means the joins between
    // passes left no audible gap.
    ASSERT_EQ(1u, heard.size()) << audio_capture::describe(heard);
    EXPECT_NEAR(played, heard[0].length(), 0.06);
    EXPECT_NEAR(440.0, audio_capture::frequency(r, heard[0].begin + 0.1, heard[0].end - 0.05), 2.0);
}

// A group paused keeps its fire-and-forget sounds; resumed, each goes on.
TEST_F(SoundTest, AGroupPausesAndResumesTogether) {
    std::string low = wav("low.wav", 330, 500), high = wav("high.wav", 550, 500);
    Player *group = player->create_player();
    PCMSound *a = group->play_sound(low.c_str(), false, true);
    ASSERT_NE(nullptr, a);
    run_for(200);
    group->pause_all();
    run_for(300);
    EXPECT_TRUE(group->has_sound(a)) << "paused, not finished for good";
    // Both hold at once: a paused sound counts as finished, yet the group must not forget it as it
    // would a fire-and-forget sound that has ended.
    EXPECT_TRUE(group->all_finished());
    group->resume_all();
    // 300 ms of the low tone are left after the pause, so 400 ms lets it end and be dropped.
    run_for(400);
    EXPECT_FALSE(group->has_sound(a)) << "ended after the resume, then forgotten";
    PCMSound *b = group->play_sound(high.c_str(), false, true);
    ASSERT_NE(nullptr, b);
    run_for(100);
    player->destroy_player(group);
    CaptureLogOutput::lines().clear();
    // The group is already gone, so this second call finds no match and only logs. The log was
    // cleared just before so that the whole text can be compared.
    player->destroy_player(group);
    EXPECT_EQ("[E] AudioPlayer : player is not found!\n", print_lines());

    // The low sound in two parts around the pause, then the high one.
    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    ASSERT_EQ(3u, heard.size()) << audio_capture::describe(heard);
    EXPECT_GT(heard[1].begin - heard[0].end, 0.25);
    EXPECT_NEAR(0.5, heard[0].length() + heard[1].length(), 0.04);
    EXPECT_EQ("330,550", join(pitch_sequence(r, {330, 550})));
}

// Stopping differs from pausing: the sound isn't marked as paused and its place is lost. After 100
// ms of a 300 ms tone, resume_all() therefore gives a second part of 300 ms and not of 200.
TEST_F(SoundTest, StopAllAndResumeAllStartOwnSoundsAgain) {
    std::string tone = wav("tone.wav", 440, 300);
    PCMSound *sound = player->play_sound(tone.c_str(), false, false);
    run_for(100);
    player->stop_all();
    EXPECT_TRUE(player->is_stopped());
    run_for(100);
    EXPECT_TRUE(sound->is_finished());
    EXPECT_FALSE(sound->is_paused());
    player->resume_all();
    EXPECT_FALSE(player->is_stopped());
    run_for(400);
    player->update(0); // nothing happens on a tick of 0 ms
    EXPECT_TRUE(sound->is_finished());

    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    ASSERT_EQ(2u, heard.size()) << audio_capture::describe(heard);
    EXPECT_NEAR(0.3, heard[1].length(), 0.02) << "the second play starts from the beginning";
}

// A source whose OpenAL voice vanished never reports stopped: releasing it waits
// a bounded time, then lets it go.
TEST_F(SoundTest, ReleasingAStuckSoundWaitsABoundedTime) {
    std::string tone = wav("tone.wav", 440, 1000);
    PCMSound *sound = player->play_sound(tone.c_str(), true, false);
    // A second, intact sound is released along with the stuck one. Both loop, so neither can end
    // by itself before the shutdown.
    PCMSound *other = player->play_sound(tone.c_str(), true, false);
    ASSERT_TRUE(sound && other);
    // The voice is deleted through OpenAL directly, so the source object still holds a name that
    // OpenAL no longer knows.
    ALuint name = static_cast<AudioSourceAL *>(sound->source)->_al_source;
    alDeleteSources(1, &name);
    // The test clock is put in place only now, so the time it has advanced by at the end is the
    // time spent in the shutdown.
    TestClock clock;
    AudioPlayer::Uninitialize();
    EXPECT_EQ(0u, player->sounds().count());
    std::string printed = print_lines();
    EXPECT_NE(std::string::npos, printed.find("[E] AudioPlayer: sounds did not stop, released\n"));
    EXPECT_NE(std::string::npos, printed.find("source did not stop, released\n"));
    // The clock counts nanoseconds from 1000000000, and the limit of 1000 * 1000000 is one second.
    EXPECT_LT(clock.now - 1000000000, int64_t(1000) * 1000000) << "under a second of waiting";
}

TEST_F(SoundTest, LengthComesFromTheBuffer) {
    std::string tone = wav("stereo.wav", 440, 500, 0.5, 2);
    PCMSound *sound = player->create_sound(tone.c_str(), false, false);
    ASSERT_NE(nullptr, sound);
    // Half a second at 44100 Hz is 22050 frames; two channels of two bytes each make 88200 bytes.
    // The length must allow for both channels, or it would come out as 1000 ms.
    EXPECT_EQ(88200u, static_cast<PCMSoundBuffered *>(sound)->buffer->size());
    EXPECT_EQ(500u, sound->length_ms());
}

class SilentSoundTest : public SoundTest {
protected:
    // Set in the constructor because gtest builds the fixture before it calls SetUp().
    SilentSoundTest() { start_audio = false; }
};

// Sounds can't be made here and come back as null, but groups can, and they still take on the
// player's volume. Shutting down what was not started returns false, and none of these calls logs
// anything.
TEST_F(SilentSoundTest, WithoutADeviceNothingIsMadeAndNothingBreaks) {
    EXPECT_FALSE(AudioPlayer::Uninitialize());
    EXPECT_EQ(nullptr, player->play_sound(wav("t.wav", 440, 200).c_str(), false, true));
    Player *group = player->create_player();
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(nullptr, group->play_sound("t.wav", false, false));
    player->set_volume(0.3f);
    EXPECT_FLOAT_EQ(0.3f, group->volume());
    player->stop_all();
    player->update(10);
    player->release_all();
    player->destroy_player(group);
    EXPECT_FALSE(OggPlayer::Uninitialize());
    music->add_track("a.ogg");
    music->play();
    EXPECT_FALSE(music->is_playing());
    // The track added above was not kept, so the playlist stays empty and play() has nothing to
    // start.
    EXPECT_EQ(0u, music->playlist().count());
    EXPECT_EQ("", print_lines());
}

} // namespace
} // namespace sound_test
