// Shared set-up for the audio driver tests: the audio system on OpenAL Soft's
// wave-file backend, so that what the device mixes can be read back.
#pragma once

#include "AudioCapture.h"
#include "LogCapture.h"

#include "Core/Config/DataTree.h"
#include "Core/Resource/ResourceCache.h"
#include "Driver/Audio/AudioBufferAL.h"
#include "Driver/Audio/AudioDeviceAL.h"
#include "Driver/Audio/AudioListenerAL.h"
#include "Driver/Audio/AudioSourceAL.h"
#include "Driver/Audio/AudioSystem.h"

#include <AL/al.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audio_test {

class AudioTest : public testing::Test {
protected:
    void SetUp() override {
        capture_path = audio_capture::setup();
        CaptureLogOutput::install();
        ResourceCache::Instance()->uninitialize();
        ResourceCache::Instance()->initialize();
        audio = AudioSystem::Instance();
    }
    void TearDown() override {
        if (audio->device())
            audio->shutdown();
        ResourceCache::Instance()->uninitialize();
    }

    // Brings the system up with the given component node (null: defaults).
    AudioDeviceAL *start(DataNode *node = nullptr) {
        if (!audio->initialize(node))
            return nullptr;
        device = static_cast<AudioDeviceAL *>(audio->device());
        return device;
    }

    // A component node whose child "audio" carries the given numbers and flags.
    DataNode *settings(const std::vector<std::pair<const char *, float>> &numbers,
                       const std::vector<std::pair<const char *, bool>> &flags = {}) {
        tree.clear();
        tree.add_root();
        i32 component = tree.add_node(tree.root_id(), "AudioSystem");
        i32 node = tree.add_node(component, "audio");
        for (const auto &n : numbers)
            tree.add_attribute(node, n.first)->set_number(n.second);
        for (const auto &f : flags)
            tree.add_attribute(node, f.first)->set_bool(f.second);
        return tree.get_node(component);
    }

    static std::string all_lines(char level) {
        std::string s;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == level)
                s += line.text;
        return s;
    }
    static int count_of(const std::string &text) {
        int n = 0;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    // A generated mono buffer holding a tone.
    AudioBufferAL *tone_buffer(const std::vector<int16_t> &samples, u32 rate = 44100, u32 channels = 1) {
        AudioBufferAL *buffer = static_cast<AudioBufferAL *>(device->create_buffer(":"));
        u32 bytes = u32(samples.size() * 2);
        if (!buffer->construct_empty(rate, 16, channels, bytes) || !buffer->fill(samples.data(), bytes)) {
            delete buffer;
            return nullptr;
        }
        return buffer;
    }

    AudioSystem *audio = nullptr;
    AudioDeviceAL *device = nullptr;
    DataTree tree;
    std::string capture_path;
};

} // namespace audio_test
