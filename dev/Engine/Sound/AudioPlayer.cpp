// Sound effects by name: loading, the per-tick step that hands voices back and
// deletes finished fire-and-forget sounds, volume, groups, and the bounded wait
// with which everything is released at the end.
#include "Engine/Sound/AudioPlayer.h"

#include "Core/Debug/Log.h"
#include "Core/Runtime/Timer.h"
#include "Driver/Audio/AudioDevice.h"
#include "Driver/Audio/AudioSystem.h"
#include "Engine/Sound/PCMSound.h"
#include "Engine/Sound/PCMWave.h"
#include "Win32/SysTime.h"

#include <new>

namespace {

// Builds sounds from a decoded file or a shared buffer, keeps them in owner lists and steps them
// until they can be deleted. An owner is either a Player or the AudioPlayer singleton, which also
// holds the Players and passes volume, stop and update on to them. Both hand new sounds to
// add_sound and drop finished ones through forget, so the main list and its auto-release subset
// stay in step. Initialize has to come before stop_all and all_finished act on sounds, and
// Uninitialize releases everything while that flag is still set.
AudioDevice *audio_device() { return AudioSystem::Instance()->device(); }

// Multiplying before dividing keeps the precision: at 10,000,000 ticks a second, 200 ms gives
// 2,000,000 ticks.
i64 deadline_after(u32 ms) { return Timer::now() + Timer::frequency() * ms / 1000; }

// Removes `sound` from both lists of one owner and deletes it.
void forget(Array<PCMSound *> *sounds, Array<PCMSound *> *auto_release, PCMSound *sound) {
    // Both lists are cleared of the pointer before the delete, so neither is left holding a dead
    // sound. A sound missing from a list gives a negative index and is skipped there.
    i32 at = sounds->index_of(sound);
    if (at >= 0)
        sounds->erase(u32(at));
    at = auto_release->index_of(sound);
    if (at >= 0)
        auto_release->erase(u32(at));
    delete sound;
}

// Takes over the sound: it ends up in the owner's lists or is deleted, and null then tells the
// caller that nothing is left to free. A null from a failed make_sound passes straight through.
PCMSound *add_sound(Array<PCMSound *> *sounds, Array<PCMSound *> *auto_release, PCMSound *sound,
                    bool release_when_done) {
    if (!sound)
        return nullptr;
    u32 before = sounds->count();
    sounds->append(sound);
    // An unchanged count means the append found no room, and a sound in no list would never be
    // stepped or released.
    if (sounds->count() == before) {
        delete sound;
        return nullptr;
    }
    if (release_when_done) {
        auto_release->append(sound);
        if (auto_release->index_of(sound) < 0) {
            forget(sounds, auto_release, sound);
            return nullptr;
        }
    }
    return sound;
}

} // namespace

// A file of that name wins; the shared packaged buffer is looked up only when the wave does not
// load. A file that loads but gets no usable buffer fails outright, without trying the packaged
// one.
PCMSound *AudioPlayer::make_sound(const char *name, bool loop, float volume) {
    AudioDevice *device = audio_device();
    if (!device)
        return nullptr;
    PCMWave wave;
    if (wave.load(name)) {
        AudioBuffer *buffer = device->create_buffer(":");
        if (!buffer || !buffer->construct_empty(wave.format.rate, wave.format.bits, wave.format.channels,
                                                wave.format.size)) {
            // The device is out of buffers, or OpenAL would not make one.
            Log::print("[E] AudioPlayer: failed to create buffer: %s\n", name);
            delete buffer;
            return nullptr;
        }
        if (!buffer->fill(wave.data, wave.format.size)) {
            Log::print("[E] AudioPlayer: failed to fill buffer: %s\n", name);
            buffer->unload();
            delete buffer;
            return nullptr;
        }
        PCMSound *sound = new (std::nothrow) PCMSoundBuffered(name, buffer, true, loop, volume);
        if (!sound) {
            // No sound exists to take the buffer over, so it is released here and the null is
            // returned below.
            buffer->unload();
            delete buffer;
        }
        return sound;
    }
    AudioBuffer *shared = AudioSystem::Instance()->find_buffer(name);
    if (!shared) {
        Log::print("[E] AudioPlayer: Resource not found: %s\n", name);
        return nullptr;
    }
    // The shared buffer was looked up, not made here, so failure leaves it alone.
    if (!shared->is_valid()) {
        Log::print("[E] AudioPlayer: failed to create buffer: %s\n", name);
        return nullptr;
    }
    return new (std::nothrow) PCMSoundBuffered(name, shared, false, loop, volume);
}

// ---- Player ---------------------------------------------------------------------

Player::Player(float volume) : _volume(volume) {}

Player::~Player() {
    stop_all();
    const i64 deadline = deadline_after(AudioPlayer::ReleaseWaitMs);
    while (_sounds.count()) {
        // Read once per pass: after the deadline a single pass deletes every remaining sound,
        // playing or not, which ends the outer loop.
        bool late = Timer::now() >= deadline;
        for (u32 i = 0; i < _sounds.count();) {
            PCMSound *sound = _sounds[i];
            // A sound without a source has no voice to wait for. After forget the index stays put,
            // because another sound may now occupy that place.
            if (late || sound->is_finished() || !sound->source) {
                forget(&_sounds, &_auto_release, sound);
                continue;
            }
            sound->update(1);
            ++i;
        }
        if (_sounds.count())
            Sleep(1);
    }
}

// With auto_release the returned pointer is good only until an update finds the sound finished and
// deletes it.
PCMSound *Player::play_sound(const char *name, bool loop, bool auto_release) {
    PCMSound *sound = add_sound(&_sounds, &_auto_release, AudioPlayer::make_sound(name, loop, _volume), auto_release);
    if (sound)
        sound->play();
    return sound;
}

void Player::pause_all() {
    for (PCMSound *sound : _sounds)
        sound->pause();
}

void Player::resume_all() {
    for (PCMSound *sound : _sounds)
        sound->play();
}

void Player::stop_all() {
    for (PCMSound *sound : _sounds)
        sound->stop();
}

// Sounds without a source count as finished, and an empty group is finished too.
bool Player::all_finished() {
    for (PCMSound *sound : _sounds)
        if (!sound->is_finished() && sound->source)
            return false;
    return true;
}

// The value is also kept for sounds this group makes later.
void Player::set_volume(float volume) {
    _volume = volume;
    for (PCMSound *sound : _sounds)
        sound->set_volume(volume);
}

bool Player::has_sound(const PCMSound *sound) const {
    for (const PCMSound *own : _sounds)
        if (own == sound)
            return true;
    return false;
}

// Stepping and deleting are separate loops, since forget shrinks _sounds and would upset a walk
// over it.
void Player::update(u32 dt) {
    for (PCMSound *sound : _sounds)
        sound->update(dt);
    // A paused fire-and-forget sound waits for its resume.
    for (u32 i = 0; i < _auto_release.count();) {
        PCMSound *sound = _auto_release[i];
        if (sound->is_finished() && !sound->is_paused())
            forget(&_sounds, &_auto_release, sound);
        else
            ++i;
    }
}

// ---- AudioPlayer ----------------------------------------------------------------

AudioPlayer *AudioPlayer::Instance() {
    static AudioPlayer *instance = new AudioPlayer();
    return instance;
}

AudioPlayer::AudioPlayer() : _initialized(0), _stopped(0), _volume(1.0f) { active = 1; }

AudioPlayer::~AudioPlayer() {}

bool AudioPlayer::Initialize() {
    if (!audio_device())
        return false;
    Instance()->_initialized = 1;
    Log::print("[i] AudioPlayer initialized\n");
    return true;
}

bool AudioPlayer::Uninitialize() {
    if (!audio_device())
        return false;
    AudioPlayer *player = Instance();
    // This must precede clearing _initialized: without the flag stop_all stops nothing and
    // all_finished answers true at once, so the wait would be skipped.
    player->release_all();
    player->_initialized = 0;
    Log::print("[i] AudioPlayer uninitialized\n");
    return true;
}

PCMSound *AudioPlayer::create_sound(const char *name, bool loop, bool auto_release) {
    return add_sound(&_sounds, &_auto_release, make_sound(name, loop, _volume), auto_release);
}

PCMSound *AudioPlayer::play_sound(const char *name, bool loop, bool auto_release) {
    PCMSound *sound = create_sound(name, loop, auto_release);
    if (sound)
        sound->play();
    return sound;
}

Player *AudioPlayer::create_player() {
    Player *player = new (std::nothrow) Player(_volume);
    if (!player)
        return nullptr;
    player->set_volume(_volume);
    u32 before = _players.count();
    _players.append(player);
    if (_players.count() == before) {
        delete player;
        return nullptr;
    }
    return player;
}

void AudioPlayer::destroy_player(Player *player) {
    i32 at = _players.index_of(player);
    if (at < 0) {
        Log::print("[E] AudioPlayer : player is not found!\n");
        return;
    }
    _players.erase(u32(at));
    // The destructor may block for about ReleaseWaitMs while the group's sounds stop.
    delete player;
}

// Overrides any volume a group was given on its own.
void AudioPlayer::set_volume(float volume) {
    _volume = volume;
    for (PCMSound *sound : _sounds)
        sound->set_volume(volume);
    for (Player *player : _players)
        player->set_volume(volume);
}

// Only addresses are compared, so the sound is never dereferenced.
bool AudioPlayer::has_sound(const PCMSound *sound) const {
    for (const PCMSound *own : _sounds)
        if (own == sound)
            return true;
    for (const Player *player : _players)
        if (player->has_sound(sound))
            return true;
    return false;
}

void AudioPlayer::stop_all() {
    if (!audio_device())
        return;
    if (_initialized) {
        for (PCMSound *sound : _sounds)
            sound->stop();
        for (Player *player : _players)
            player->stop_all();
    }
    _stopped = 1;
}

void AudioPlayer::resume_all() {
    for (PCMSound *sound : _sounds)
        sound->play();
    _stopped = 0;
}

// More than a query: a group still playing is told to stop. The loop does not return early, so one
// call reaches every such group.
bool AudioPlayer::all_finished() {
    if (!_initialized)
        return true;
    bool done = true;
    for (PCMSound *sound : _sounds)
        if (!sound->is_finished() && sound->source)
            done = false;
    for (Player *player : _players) {
        if (!player->all_finished()) {
            player->stop_all();
            done = false;
        }
    }
    return done;
}

void AudioPlayer::update(int dt_ms) {
    if (dt_ms == 0 || !audio_device())
        return;
    u32 dt = u32(dt_ms);
    for (PCMSound *sound : _sounds)
        sound->update(dt);
    for (u32 i = 0; i < _auto_release.count();) {
        PCMSound *sound = _auto_release[i];
        if (sound->is_finished())
            forget(&_sounds, &_auto_release, sound);
        else
            ++i;
    }
    for (Player *player : _players)
        player->update(dt);
}

void AudioPlayer::release_all() {
    if (!audio_device())
        return;
    stop_all();
    // Every source reports stopped at once after a stop; the bound keeps a source
    // that never does from holding up the shut-down.
    const i64 deadline = deadline_after(ReleaseWaitMs);
    while (!all_finished()) {
        if (Timer::now() >= deadline) {
            Log::print("[E] AudioPlayer: sounds did not stop, released\n");
            break;
        }
        // The step is 1 because update returns at once for 0, and the sounds would then not be
        // stepped during the wait.
        update(1);
        Sleep(1);
    }
    // Only _sounds is deleted from; _auto_release holds some of the same pointers, so it is just
    // cleared to avoid a double delete.
    for (PCMSound *sound : _sounds)
        delete sound;
    // Each group's destructor runs its own bounded wait, in addition to the one above.
    for (Player *player : _players)
        delete player;
    _sounds.clear();
    _auto_release.clear();
    _players.clear();
}
