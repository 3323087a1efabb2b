// One playable sound effect: a name, a volume, a loop flag and a state, heard
// through an OpenAL source that exists only while the sound is audible, so that
// the device's few voices go to sounds that are really playing.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Text/AString.h"

class AudioBuffer;
class AudioSource;

class PCMSound {
public:
    enum State : u32 { New = 0, Playing = 1, Paused = 2, Finished = 3 };

    PCMSound(const char *name, bool loop, float volume);
    // Gives the source back.
    virtual ~PCMSound();
    PCMSound(const PCMSound &) = delete;
    PCMSound &operator=(const PCMSound &) = delete;

    virtual void update(u32 dt);
    virtual bool play();
    virtual bool pause();
    virtual bool stop();
    // Unloads and deletes the source; false (the source kept) when it cannot be unloaded.
    virtual bool release();
    virtual bool is_playing();
    virtual bool is_paused();
    virtual bool is_finished();
    virtual u32 length_ms();

    // Takes effect on the playing source at once.
    void set_volume(float volume);

    AString name;
    AudioSource *source;
    float volume;
    u8 loop;
    u32 state;
};

// A sound that plays one buffer. Pausing stops the source and remembers where it
// was; playing again continues from there with a new source.
class PCMSoundBuffered : public PCMSound {
public:
    // A source that does not report stopped within this is let go all the same.
    enum : u32 { StopWaitMs = 50 };

    // The buffer must be valid. An owned buffer (made from a file for this sound)
    // is deleted with the sound.
    PCMSoundBuffered(const char *name, AudioBuffer *buffer, bool owns_buffer, bool loop, float volume);
    ~PCMSoundBuffered() override;

    void update(u32 dt) override;
    bool play() override;
    bool pause() override;
    bool stop() override;
    bool release() override;
    bool is_playing() override;
    bool is_paused() override;
    u32 length_ms() override;
    bool resume() { return play(); }

    AudioBuffer *buffer;
    u8 owns_buffer;
    float offset; // seconds into the buffer where the next play starts

private:
    // Detaches, unloads and deletes the source whatever it answers.
    void _drop_source();
};
