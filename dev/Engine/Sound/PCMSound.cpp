// Playable sounds: a source made on play and given back by the first update that
// finds it stopped; pause remembers the position for the next play.
#include "Engine/Sound/PCMSound.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Timer.h"
#include "Driver/Audio/AudioDevice.h"
#include "Driver/Audio/AudioSystem.h"
#include "Win32/SysTime.h"

// Runs the life of a sound effect around its source. The base class holds the settings and the
// state and deletes the source; the buffered class makes a source in play(), starts it at offset,
// and lets update() mark the sound Finished and drop the source once it has stopped. After pause()
// the source may therefore be gone, and offset alone carries the position to the next play().
// update() has to be called regularly, or finished sounds keep their sources.
PCMSound::PCMSound(const char *sound_name, bool looping, float gain)
    : name(sound_name), source(nullptr), volume(gain), loop(looping ? 1 : 0), state(New) {}

PCMSound::~PCMSound() {
    // The derived destructor has already run its own release(); this one takes a source still
    // left, such as one whose buffer failed to attach.
    if (!PCMSound::release())
        Log::print("[E] PCMSoundBuffered: %s : failed to destruct \n", name.text());
}

void PCMSound::update(u32 dt) { (void)dt; }
bool PCMSound::play() { return false; }

bool PCMSound::pause() {
    state = Paused;
    return stop();
}

bool PCMSound::stop() { return true; }

bool PCMSound::release() {
    if (!source)
        return true;
    if (!source->unload())
        return false;
    delete source;
    source = nullptr;
    return true;
}

bool PCMSound::is_playing() { return state == Playing; }
bool PCMSound::is_paused() { return state == Paused; }
bool PCMSound::is_finished() { return state == Finished; }
u32 PCMSound::length_ms() { return 0; }

void PCMSound::set_volume(float gain) {
    volume = gain;
    if (source)
        source->set_gain(gain);
}

PCMSoundBuffered::PCMSoundBuffered(const char *sound_name, AudioBuffer *sound_buffer, bool owns, bool looping,
                                   float gain)
    : PCMSound(sound_name, looping, gain), buffer(sound_buffer), owns_buffer(owns ? 1 : 0), offset(0.0f) {
    ASSERT_AT("PCMSoundBuffered", __LINE__, buffer && buffer->is_valid() && "Audio buffer is invalid");
}

PCMSoundBuffered::~PCMSoundBuffered() { release(); }

bool PCMSoundBuffered::play() {
    ASSERT_AT("PCMSoundBuffered", __LINE__, buffer && "Buffer not created");
    if (!source) {
        AudioDevice *device = AudioSystem::Instance()->device();
        source = device ? device->create_source(":") : nullptr;
        if (!source) {
            Log::print("[E] PCMSoundBuffered: Failed to create source: %s\n", name.text());
            return false;
        }
        if (!source->create()) {
            Log::print("[E] PCMSoundBuffered:  Source error\n");
            delete source; // no OpenAL source to release
            source = nullptr;
            return false;
        }
        source->set_gain(volume);
        source->set_loop(loop != 0);
    }
    // A source kept from an earlier play still has its buffer and is started again as it is.
    if (!source->is_attached() && !source->attach(buffer)) {
        Log::print("[E] PCMSoundBuffered: %s failed to attache buffer\n", name.text());
        return false;
    }
    source->set_sec_offset(offset);
    source->play();
    state = Playing;
    offset = 0.0f;
    return true;
}

bool PCMSoundBuffered::pause() {
    if (!source)
        return true;
    // Read before the stop, because a stopped OpenAL source reports position 0.
    offset = source->sec_offset();
    if (!source->stop()) {
        Log::print("[E] PCMSoundBuffered: %s failed to stop source\n", name.text());
        return false;
    }
    return true;
}

bool PCMSoundBuffered::stop() {
    if (state != Finished && source && !source->stop()) {
        Log::print("[E] PCMSoundBuffered: %s failed to stop source\n", name.text());
        return false;
    }
    // Clearing the position also ends a pause: the next play() starts from the beginning.
    offset = 0.0f;
    return true;
}

// The source must not be null here. The buffer is detached first, since OpenAL will not delete one
// that a source still uses.
void PCMSoundBuffered::_drop_source() {
    if (source->is_attached())
        source->detach();
    source->unload();
    delete source;
    source = nullptr;
}

void PCMSoundBuffered::update(u32 dt) {
    (void)dt;
    // A source that is neither playing nor stopped is kept.
    if (!source || source->is_playing() || !source->is_stopped())
        return;
    state = Finished;
    _drop_source();
}

bool PCMSoundBuffered::release() {
    if (state == Playing && source) {
        // OpenAL stops a source at once; one that still does not report stopped
        // after a short grace is let go all the same, so nothing waits for ever.
        source->stop();
        // update() does the dropping: a source that reports stopped at once leaves source null,
        // and the loop below is not entered.
        update(1);
        const i64 deadline = Timer::now() + Timer::frequency() * StopWaitMs / 1000;
        while (source && state != Finished) {
            if (Timer::now() >= deadline) {
                Log::print("[E] PCMSoundBuffered: %s : source did not stop, released\n", name.text());
                _drop_source();
                state = Finished;
                break;
            }
            Sleep(5);
            update(1);
        }
    }
    // Comes after the source is dropped, so the buffer is no longer attached to it.
    if (owns_buffer && buffer) {
        if (buffer->unload()) {
            delete buffer;
            buffer = nullptr;
        } else {
            Log::print("buffer can not be deleted!\n");
        }
    }
    return true;
}

bool PCMSoundBuffered::is_playing() { return source && source->is_playing(); }

// Judged by offset, not state: this class's pause() leaves state alone, and update() then turns it
// to Finished.
bool PCMSoundBuffered::is_paused() { return offset >= 1e-6f; }

u32 PCMSoundBuffered::length_ms() {
    if (!buffer)
        return 0;
    u32 bits = buffer->bits(), channels = buffer->channels(), frequency = buffer->frequency();
    if (bits * channels == 0 || frequency == 0)
        return 0;
    // Widened to 64 bits because size * 8 overflows 32 bits from 512 MiB on. For 192000 bytes of
    // 16-bit stereo at 48000 Hz this gives 48000 frames, hence 1000 ms; fractions are cut off.
    u32 samples = u32(u64(buffer->size()) * 8 / (bits * channels));
    return u32(f64(samples) / (f64(frequency) / 1000.0));
}
