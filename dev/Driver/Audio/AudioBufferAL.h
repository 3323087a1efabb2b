// An OpenAL buffer of signed 16-bit PCM as an engine resource: made empty for the
// players, or read from an "AudioBuffer" package record.
#pragma once

#include "Driver/Audio/AudioDevice.h"

class AudioBufferAL : public AudioBuffer {
public:
    // One fill carries less than this many bytes.
    enum : u32 { FillLimit = 4194304 };
    // Record layout after the 16-byte record head: the sound header, a reserved
    // block, then the samples.
    enum : u32 { RecordHeadSize = 16, SoundHeaderSize = 16, ReservedSize = 16 };

    explicit AudioBufferAL(const char *full_name);
    ~AudioBufferAL() override;

    void info(int level) override;
    bool _load(InStream *stream) override;
    bool _restore() override;
    bool _unload() override;

    bool is_valid() override;
    u32 channels() const override { return _channels; }
    u32 bits() const override { return _bits; }
    u32 size() const override { return _size; }
    u32 frequency() const override { return _frequency; }
    bool fill(const void *pcm, u32 size) override;
    bool construct_empty(u32 frequency, u32 bits, u32 channels, u32 size) override;
    bool generate() override;

    bool is_generated() const { return _generated != 0; }

    u32 _al_buffer;

private:
    bool _destroy();

    u32 _frequency;
    u32 _bits;
    u32 _channels;
    u32 _size;
    u8 _generated;
};
