// Shared set-up for the sound players' tests: the audio system on OpenAL Soft's
// wave-file backend, both players initialised, sound files written on the spot,
// and a real-time run that steps the players while the device plays.
#pragma once

#include "AudioCapture.h"
#include "LogCapture.h"
#include "SoundFiles.h"

#include "Core/Config/DataTree.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/ResourceCache.h"
#include "Driver/Audio/AudioSourceAL.h"
#include "Driver/Audio/AudioSystem.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Engine/Sound/PCMSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace sound_test {

class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        capture_path = audio_capture::setup();
        CaptureLogOutput::install();
        ResourceCache::Instance()->uninitialize();
        ResourceCache::Instance()->initialize();
        audio = AudioSystem::Instance();
        if (start_audio) {
            ASSERT_TRUE(audio->initialize(audio_node()));
        }
        ASSERT_EQ(start_audio, AudioPlayer::Initialize());
        ASSERT_EQ(start_audio, OggPlayer::Initialize());
        player = AudioPlayer::Instance();
        music = OggPlayer::Instance();
    }
    void TearDown() override {
        if (audio->device()) {
            AudioPlayer::Uninitialize();
            OggPlayer::Uninitialize();
        }
        player->set_volume(1.0f);
        music->clear_playlist();
        music->set_mode(OggPlayer::PlayOnce);
        music->shuffle = 0;
        music->resume();
        music->active = 0;
        audio->shutdown();
        ResourceCache::Instance()->uninitialize();
    }

    // The component node handed to the audio system (null: defaults).
    virtual DataNode *audio_node() { return nullptr; }

    // Lets the device play for `ms` of real time, stepping both players about every
    // 10 ms as the main loop would. The device mixes in real time: nothing else
    // would let the sound be heard.
    void run_for(u32 ms) { run_until([] { return false; }, ms); }
    // Steps as run_for does until `done` holds, for at most `max_ms`; whether it
    // came to hold. For states the stream only passes through (playing again after
    // a track change, or after a starved moment on a busy machine), which a look at
    // one instant may miss.
    template <class Condition> bool run_until(Condition done, u32 max_ms) {
        const int64_t start = now_ms();
        for (int64_t last = start, at = start; !done(); last = at) {
            if (at - start >= max_ms)
                return false;
            usleep(10000);
            at = now_ms();
            int dt = int(at - last > 0 ? at - last : 1);
            player->update(dt);
            if (music->active)
                music->update(dt);
        }
        return true;
    }
    static int64_t now_ms() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }

    // Closes the device so the recording is complete, and reads it.
    audio_capture::Recording recording() {
        AudioPlayer::Uninitialize();
        OggPlayer::Uninitialize();
        audio->shutdown();
        return audio_capture::read(capture_path);
    }

    std::string wav(const std::string &name, double hz, u32 ms, double amplitude = 0.5, u16 channels = 1) {
        return files.write(name, sound_files::tone_wav(hz, ms, 44100, channels, amplitude).bytes());
    }
    std::string ogg(const std::string &name, double hz, u32 ms, u32 channels = 2) {
        return files.write(name, sound_files::tone_ogg(hz, ms, 44100, channels));
    }

    // Error and warning lines.
    static std::string problems() {
        std::string s;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == 'E' || line.level == 'W')
                s += line.text;
        return s;
    }
    static std::string print_lines() {
        std::string s;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == 'r')
                s += line.text;
        return s;
    }

    bool start_audio = true;
    AudioSystem *audio = nullptr;
    AudioPlayer *player = nullptr;
    OggPlayer *music = nullptr;
    sound_files::TempDir files;
    std::string capture_path;
};

// The pitches heard in turn, sampled every 40 ms; a pitch counts once it holds
// for two samples, and only pitches near one of `known` count.
inline std::vector<int> pitch_sequence(const audio_capture::Recording &r, const std::vector<int> &known) {
    std::vector<int> heard;
    int last = 0, run = 0;
    for (double t = 0.0; t + 0.04 <= r.seconds(); t += 0.04) {
        if (audio_capture::rms(r, t, t + 0.04) < 0.02) {
            last = 0;
            run = 0;
            continue;
        }
        double f = audio_capture::frequency(r, t, t + 0.04);
        int match = 0;
        for (int k : known)
            if (std::abs(f - k) < 8.0)
                match = k;
        if (match && match == last) {
            if (++run == 2 && (heard.empty() || heard.back() != match))
                heard.push_back(match);
        } else {
            run = 1;
        }
        last = match;
    }
    return heard;
}

// How long sound was heard in all, and the longest silence between two sounds.
inline double heard_seconds(const std::vector<audio_capture::Segment> &segments) {
    double total = 0.0;
    for (const audio_capture::Segment &s : segments)
        total += s.length();
    return total;
}
inline double longest_gap(const std::vector<audio_capture::Segment> &segments) {
    double gap = 0.0;
    for (size_t i = 1; i < segments.size(); ++i)
        gap = std::max(gap, segments[i].begin - segments[i - 1].end);
    return gap;
}

inline std::string join(const std::vector<int> &v) {
    std::string s;
    for (int x : v)
        s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

} // namespace sound_test
