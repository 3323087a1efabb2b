// The music player, heard through the device: the playlist modes and their track
// order, looping, pause and resume, bad tracks skipped, the shuffle generator and
// the playlist files.
#include "SoundFixture.h"

#include <fstream>
#include <iterator>

namespace sound_test {
namespace {

// Plays lists of short generated tones on the one shared OggPlayer and checks both its state and
// what the device recorded. A typical test adds tracks, sets the mode, calls play() and steps the
// player in real time with run_for or run_until. Tones within a list differ in frequency, so
// pitch_sequence can read the track order back out of the recording. recording() shuts down both
// players and the device, so checks on the player's state come before it. The player outlives each
// test: the fixture's TearDown resets it, while the shuffle test, having no fixture, clears its
// own list.
TEST(OggPlayerShuffle, TheGeneratorGivesItsKnownOrders) {
    OggPlayer *music = OggPlayer::Instance();
    struct Case {
        u32 words[3];
        u32 tracks;
        // Entry i is the index of the track played in place i: {2, 0, 1} plays the third track
        // first, then the first, then the second.
        std::vector<unsigned> order;
    } cases[] = {
        {{0, 1, 2}, 3, {2, 0, 1}},
        {{1000, 1001, 1002}, 5, {2, 1, 3, 4, 0}},
    };
    for (const Case &c : cases) {
        // The state is set anew for each case, because a shuffle moves the generator on and the
        // next order would otherwise depend on the case before.
        music->set_generator(c.words[0], c.words[1], c.words[2]);
        music->clear_playlist();
        // The list is built by hand: without a device add_track does nothing.
        DynArray<AString> &list = const_cast<DynArray<AString> &>(music->playlist());
        // Only the number of tracks matters to the order, so they can all share one name with no
        // file behind it.
        for (u32 i = 0; i < c.tracks; ++i)
            list.append(AString("t.ogg"));
        music->shuffle_order();
        std::vector<unsigned> got(music->order().begin(), music->order().end());
        EXPECT_EQ(c.order, got);
    }
    // The state left after one shuffle of three tracks is pinned too. A change in how many numbers
    // the shuffle draws would show here even if this one order happened to stay the same, and it
    // would alter each later shuffle.
    u32 a, b, c;
    music->set_generator(0, 1, 2);
    music->clear_playlist();
    const_cast<DynArray<AString> &>(music->playlist()).resize(3);
    music->shuffle_order();
    music->generator(&a, &b, &c);
    EXPECT_EQ(1273657125u, a);
    EXPECT_EQ(2326230365u, b);
    EXPECT_EQ(3676200153u, c);
    // The list belongs to the shared player, so entries left here would turn up in the next test.
    music->clear_playlist();
}

// No mode is set here: the test relies on TearDown having put PlayOnce back after the test before.
TEST_F(SoundTest, PlayOncePlaysTheListInOrderThenStops) {
    for (auto t : {std::make_pair("a.ogg", 330), std::make_pair("b.ogg", 440), std::make_pair("c.ogg", 550)})
        music->add_track(ogg(t.first, t.second, 300).c_str());
    music->play();
    EXPECT_EQ(0, music->current());
    EXPECT_TRUE(music->active);
    // Three tracks of 300 ms take 900 ms, which leaves 500 ms for the last one to drain and the
    // player to go idle.
    run_for(1400);
    EXPECT_EQ(-1, music->current());
    EXPECT_FALSE(music->active);
    EXPECT_FALSE(music->is_playing());

    audio_capture::Recording r = recording();
    EXPECT_EQ("330,440,550", join(pitch_sequence(r, {330, 440, 550})));
    auto heard = audio_capture::segments(r);
    // One track runs into the next (a loaded machine may starve the stream now and then).
    EXPECT_NEAR(0.9, heard_seconds(heard), 0.06) << audio_capture::describe(heard);
    // Checked after recording(), so an error or warning logged while the players and the device
    // shut down counts as well.
    EXPECT_EQ("", problems());
}

TEST_F(SoundTest, RepeatListWrapsAndShuffleMakesANewOrderAtEachWrap) {
    // One lap of the list is 500 ms, so the 1150 ms run covers two laps and part of a third. That
    // is enough for the four pitches compared below.
    music->add_track(ogg("a.ogg", 330, 250).c_str());
    music->add_track(ogg("b.ogg", 550, 250).c_str());
    music->set_mode(OggPlayer::RepeatList);
    music->play();
    run_for(1150);
    // The position becomes -1 when a list ends, so any value from 0 up shows that the list wrapped
    // and did not stop.
    EXPECT_GE(music->current(), 0);
    EXPECT_TRUE(run_until([this] { return music->is_playing(); }, 1000)) << "between tracks for a step at most";
    music->stop();

    audio_capture::Recording r = recording();
    std::vector<int> heard = pitch_sequence(r, {330, 550});
    // A fatal check, because the next line takes the first four elements.
    ASSERT_GE(heard.size(), 4u) << join(heard);
    EXPECT_EQ("330,550,330,550", join(std::vector<int>(heard.begin(), heard.begin() + 4)));
}

TEST_F(SoundTest, ShuffleRebuildsTheOrderAtEachWrap) {
    music->add_track(ogg("a.ogg", 330, 100).c_str());
    music->add_track(ogg("b.ogg", 550, 100).c_str());
    music->add_track(ogg("c.ogg", 440, 100).c_str());
    music->set_mode(OggPlayer::RepeatList);
    music->shuffle = 1;
    // The same state as in the generator test, so the first order is known to be 2, 0, 1.
    music->set_generator(0, 1, 2);
    music->play();
    std::vector<unsigned> first(music->order().begin(), music->order().end());
    EXPECT_EQ(std::vector<unsigned>({2, 0, 1}), first);
    // current() is a place in the order and not a track index: it is 0 here while track 2 is the
    // one playing.
    EXPECT_EQ(0, music->current());
    // The order is made again when the last track has played out.
    EXPECT_TRUE(run_until(
        [&] { return std::vector<unsigned>(music->order().begin(), music->order().end()) != first; }, 10000))
        << "a new order after the wrap";
    music->stop();
    audio_capture::Recording r = recording();
    std::vector<int> heard = pitch_sequence(r, {330, 440, 550});
    ASSERT_GE(heard.size(), 3u) << join(heard);
    // The order 2, 0, 1 read as tones: track 2 is 440 Hz, track 0 is 330 Hz and track 1 is 550 Hz.
    EXPECT_EQ("440,330,550", join(std::vector<int>(heard.begin(), heard.begin() + 3)));
}

TEST_F(SoundTest, LoopTrackLoopsTheCurrentTrack) {
    music->add_track(ogg("a.ogg", 440, 250).c_str());
    music->add_track(ogg("b.ogg", 330, 250).c_str());
    music->set_mode(OggPlayer::LoopTrack);
    // set_mode alone turns the stream's loop flag on, before anything has played.
    EXPECT_TRUE(music->stream().loop);
    music->play();
    run_for(900);
    EXPECT_EQ(0, music->current()) << "the list does not advance";
    // Only a starved moment on a busy machine stops a looped track, and the next step restarts it.
    EXPECT_TRUE(run_until([this] { return music->is_playing(); }, 1000));
    music->stop();

    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    // The track lasts 250 ms, so more than 0.8 s of sound can only come from repeating it. The
    // pitch check then rules out the second track.
    EXPECT_GT(heard_seconds(heard), 0.8) << audio_capture::describe(heard);
    EXPECT_EQ("440", join(pitch_sequence(r, {330, 440})));
}

// Adding a track while RepeatList is set turns stream looping on for a list of one, whereas
// changing the mode afterwards leaves the flag as it was. Nothing is played, so one.ogg need not
// exist.
TEST_F(SoundTest, TheStreamLoopsBySingleTrackModeOnlyWhenSetBeforeTheTrack) {
    music->set_mode(OggPlayer::RepeatList);
    music->add_track("one.ogg");
    EXPECT_TRUE(music->stream().loop) << "a single track repeated is looped by the stream";
    music->clear_playlist();
    music->set_mode(OggPlayer::PlayOnce);
    music->add_track("one.ogg");
    music->set_mode(OggPlayer::RepeatList);
    EXPECT_FALSE(music->stream().loop);
}

TEST_F(SoundTest, PauseLetsTheQueueRunOutAndResumeGoesOn) {
    music->add_track(ogg("a.ogg", 440, 1000).c_str());
    music->play();
    run_for(300);
    music->pause();
    EXPECT_TRUE(music->is_paused());
    // What is already queued still sounds after pause(), so the source is looked at only after 400
    // ms. The position must stay at 0, since a pause does not end the track.
    run_for(400);
    EXPECT_FALSE(music->is_playing());
    EXPECT_EQ(0, music->current());
    music->resume();
    run_for(900);
    EXPECT_EQ(-1, music->current());

    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    // A restart on resume would give about 1.3 s of sound, the 300 ms before the pause plus the
    // full second. The gap need only exceed 0.15 s of the 400 ms pause, because the queue uses up
    // some of it.
    EXPECT_NEAR(1.0, heard_seconds(heard), 0.08) << "resume continues the track: " << audio_capture::describe(heard);
    EXPECT_GT(longest_gap(heard), 0.15) << "silence while paused";
}

TEST_F(SoundTest, PlayWhilePlayingDoesNotRestart) {
    music->add_track(ogg("a.ogg", 440, 600).c_str());
    music->add_track(ogg("b.ogg", 330, 300).c_str());
    music->play();
    run_for(300);
    music->play();
    EXPECT_EQ(0, music->current());
    run_for(900);

    audio_capture::Recording r = recording();
    auto heard = audio_capture::segments(r);
    // Starting the first track again after 300 ms would add those 300 ms and give about 1.2 s; 600
    // ms and 300 ms played once each make 0.9 s.
    EXPECT_NEAR(0.9, heard_seconds(heard), 0.06) << audio_capture::describe(heard);
    EXPECT_EQ("440,330", join(pitch_sequence(r, {330, 440})));
}

// Tracks that cannot be opened are logged and skipped; the music goes on with the
// next one, and a track added to a shuffled list after its order was made joins it.
TEST_F(SoundTest, BadTracksAreSkippedAndLateTracksJoinTheShuffle) {
    files.write("empty.ogg", std::string());
    music->add_track(ogg("a.ogg", 330, 250).c_str());
    music->add_track(files.file("missing.ogg").c_str());
    music->add_track(ogg("mono.ogg", 440, 250, 1).c_str());
    music->add_track(files.file("empty.ogg").c_str());
    music->add_track(ogg("b.ogg", 550, 250).c_str());
    music->play();
    EXPECT_TRUE(run_until([this] { return music->current() == -1; }, 10000)) << "the list ends";
    // The '|' after each line lets one search show that two lines follow each other directly:
    // first the cause, then the line saying the track was skipped.
    std::string errors;
    for (const CapturedLine &line : CaptureLogOutput::lines())
        if (line.level == 'E' && line.category == "OggPlayer")
            errors += line.text + "|";
    EXPECT_NE(std::string::npos, errors.find("Music: _instream==0|track \"" + files.file("missing.ogg") +
                                             "\" cannot be played, skipped\n|"));
    EXPECT_NE(std::string::npos, errors.find("Failed to init sound|track \"" + files.file("mono.ogg")));
    EXPECT_NE(std::string::npos, errors.find("track \"" + files.file("empty.ogg") + "\" cannot be played"));

    // Shuffled, then a track added: the order is made again to take it in.
    music->clear_playlist();
    music->set_mode(OggPlayer::RepeatList);
    music->shuffle = 1;
    music->add_track(ogg("c.ogg", 440, 100).c_str());
    music->play();
    // play() made the order while the list held one track; the track added next has index 1, which
    // late_track_plays looks for.
    EXPECT_EQ(1u, music->order().count());
    music->add_track(ogg("d.ogg", 330, 100).c_str());
    // Waited for until the late track has played out, wherever the order puts it.
    auto late_track_plays = [this] {
        // The position is tested for -1 before the cast to unsigned and against the count before
        // indexing, as it is read while the list changes tracks.
        const i32 at = music->current();
        return at >= 0 && u32(at) < music->order().count() && music->order()[u32(at)] == 1;
    };
    // Remembers across steps that the late track has started. Without it the wait would end at
    // once whenever another track plays first, because "not playing now" is already true then.
    bool late_track_came = false;
    EXPECT_TRUE(run_until(
        [&] {
            late_track_came = late_track_came || late_track_plays();
            return late_track_came && !late_track_plays();
        },
        10000));
    EXPECT_EQ(2u, music->order().count());
    EXPECT_GE(music->current(), 0) << "the repeated list plays on";
    // The source rests for a step at every track change (the old track plays out
    // before the next is opened), so it is waited for rather than looked at once.
    EXPECT_TRUE(run_until([this] { return music->is_playing(); }, 5000));
    music->stop();

    audio_capture::Recording r = recording();
    std::vector<int> heard = pitch_sequence(r, {330, 440, 550});
    ASSERT_GE(heard.size(), 4u) << join(heard);
    // One recording covers both lists: 330 and 550 are the playable tracks of the first, 440 and
    // 330 those of the second. The refused mono track would have shown as a 440 between the first
    // two.
    EXPECT_EQ("330,550,440,330", join(std::vector<int>(heard.begin(), heard.begin() + 4)));
}

// A track whose setup header the decoder cannot build is refused when it is opened,
// and the player goes on with the next one. Looping the track, as the menus do, is
// what would make the decoder try the damaged setup again.
TEST_F(SoundTest, ADamagedTrackIsRefusedAndTheNextOnePlays) {
    std::ifstream in(std::string(VANTAS_SOUND_DATA) + "/overfull-codebook.ogg", std::ios::binary);
    const std::string damaged = files.write(
        "damaged.ogg", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    const std::string good = ogg("good.ogg", 440, 300);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before load_playlist reads it.
    std::ofstream(files.file("list.xml")) << "<?xml version=\"1.0\"?>\n<playlist>\n  <track ogg_name=\"" << damaged
                                          << "\"/>\n  <track ogg_name=\"" << good << "\"/>\n</playlist>\n";
    music->load_playlist(files.file("list.xml").c_str(), false);
    ASSERT_EQ(2u, music->playlist().count());
    music->set_mode(OggPlayer::LoopTrack);
    music->play();
    // No step has run yet, so the damaged track was refused and passed over inside play() itself.
    EXPECT_EQ(1, music->current());
    run_for(500);
    EXPECT_TRUE(run_until([this] { return music->is_playing(); }, 1000));
    EXPECT_EQ(1, music->current());
    music->stop();
    EXPECT_TRUE(CaptureLogOutput::contains("Ogg stream refused: codebook 24 of 34"));
    EXPECT_TRUE(CaptureLogOutput::contains("track \"" + damaged + "\" cannot be played, skipped\n"));

    audio_capture::Recording r = recording();
    EXPECT_EQ("440", join(pitch_sequence(r, {330, 440})));
}

TEST_F(SoundTest, ATrackListOfNothingPlayableStops) {
    // A missing file and an empty name both count as unplayable. RepeatList would otherwise have
    // the player go round this list for ever, so it has to notice a lap without a playable track
    // and stop.
    music->add_track(files.file("missing.ogg").c_str());
    music->add_track("");
    music->set_mode(OggPlayer::RepeatList);
    music->play();
    run_for(50);
    EXPECT_FALSE(music->active);
    EXPECT_EQ(-1, music->current());
    EXPECT_TRUE(CaptureLogOutput::contains("no track of the playlist can be played\n"));
}

TEST_F(SoundTest, PlaylistsAreReadFromXmlAndCfgFiles) {
    std::ofstream(files.file("list.xml")) << "<?xml version=\"1.0\"?>\n<playlist>\n"
                                             "  <track ogg_name=\"one.ogg\"/>\n  <track ogg_name=\"two.ogg\"/>\n"
                                             "  <track/>\n</playlist>\n";
    std::ofstream(files.file("list.lcfg")) << "playlist\n{\n  track { ogg_name:s = \"three.ogg\" }\n"
                                              "  track { ogg_name:n = 4 }\n}\n";
    // The second argument decides whether the list is kept: false replaces it, true appends, so 3
    // tracks and 2 more make 5. An entry without a usable name still takes a place, as an empty
    // text.
    music->load_playlist(files.file("list.xml").c_str(), false);
    ASSERT_EQ(3u, music->playlist().count());
    EXPECT_STREQ("two.ogg", music->playlist()[1].text());
    EXPECT_STREQ("", music->playlist()[2].text());
    music->load_playlist(files.file("list.lcfg").c_str(), true);
    ASSERT_EQ(5u, music->playlist().count());
    EXPECT_STREQ("three.ogg", music->playlist()[3].text());
    EXPECT_STREQ("", music->playlist()[4].text());
    EXPECT_TRUE(CaptureLogOutput::contains("names its file with something other than a text"));
    // Loading with false empties the list even though the file does not exist.
    music->load_playlist(files.file("none.xml").c_str(), false);
    EXPECT_EQ(0u, music->playlist().count());
}

class TwoVoiceTest : public SoundTest {
protected:
    // SetUp calls this while starting the audio system. The tree is a member, so the returned node
    // stays valid after the call; the node handed over is the component, not its "audio" child.
    DataNode *audio_node() override {
        tree.add_root();
        i32 component = tree.add_node(tree.root_id(), "AudioSystem");
        tree.add_attribute(tree.add_node(component, "audio"), "max_voices")->set_number(2);
        return tree.get_node(component);
    }
    DataTree tree;
};

// SetUp has already required OggPlayer::Initialize() to return true, so having no voice for music
// is not reported as a failure. It shows in is_initialized(), and adding, playing and
// uninitializing must still work as harmless calls.
TEST_F(TwoVoiceTest, TooFewVoicesLeaveNoneForMusic) {
    EXPECT_EQ(2u, audio->device()->max_voices());
    EXPECT_FALSE(music->is_initialized());
    music->add_track(ogg("a.ogg", 440, 300).c_str());
    music->play();
    run_for(100);
    EXPECT_FALSE(music->is_playing());
    EXPECT_TRUE(OggPlayer::Uninitialize());
}

} // namespace
} // namespace sound_test
