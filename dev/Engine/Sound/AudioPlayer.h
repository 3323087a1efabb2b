// The sound-effects player: plays effects by name (a WAV or Ogg file, or a packaged
// "AudioBuffer" resource), steps them every tick, deletes fire-and-forget sounds
// once they end and applies one volume to all. A `Player` is a group of sounds
// its owner can pause, resume and silence together.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Runtime/Updatable.h"

class PCMSound;

class Player {
public:
    explicit Player(float volume);
    // Stops the sounds and deletes them once they have let go of their voices.
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Made with the player's volume and started at once; null on failure.
    PCMSound *play_sound(const char *name, bool loop, bool auto_release);
    // Each sound remembers where it was.
    void pause_all();
    // Each sound continues where it paused (or starts again when it had ended).
    void resume_all();
    void stop_all();
    bool all_finished();
    void set_volume(float volume);
    bool has_sound(const PCMSound *sound) const;
    // Steps the sounds; deletes finished fire-and-forget ones unless paused.
    void update(u32 dt);

    const Array<PCMSound *> &sounds() const { return _sounds; }
    float volume() const { return _volume; }

private:
    friend class AudioPlayer;
    Array<PCMSound *> _sounds;
    Array<PCMSound *> _auto_release; // a subset of _sounds
    float _volume;
};

class AudioPlayer : public Updatable {
public:
    // A wait for sounds to let go of their voices ends after this.
    enum : u32 { ReleaseWaitMs = 200 };

    // Made on first use; active from the start.
    static AudioPlayer *Instance();
    // False without an audio device.
    static bool Initialize();
    static bool Uninitialize();

    AudioPlayer();
    ~AudioPlayer() override;

    // Made, not started; null on failure (the reason is logged).
    PCMSound *create_sound(const char *name, bool loop, bool auto_release);
    PCMSound *play_sound(const char *name, bool loop, bool auto_release);
    Player *create_player();
    void destroy_player(Player *player);
    void set_volume(float volume);
    bool has_sound(const PCMSound *sound) const;
    void stop_all();
    void resume_all();
    bool is_stopped() const { return _stopped != 0; }
    bool all_finished();
    void update(int dt_ms) override;
    void release_all();

    bool is_initialized() const { return _initialized != 0; }
    float volume() const { return _volume; }
    const Array<PCMSound *> &sounds() const { return _sounds; }
    const Array<Player *> &players() const { return _players; }

    // Makes a sound of that name for any owner: a file's own buffer, or a shared
    // packaged one. Null without a device or on failure.
    static PCMSound *make_sound(const char *name, bool loop, float volume);

private:
    Array<PCMSound *> _sounds;
    Array<PCMSound *> _auto_release;
    u8 _initialized;
    u8 _stopped;
    float _volume;
    Array<Player *> _players;
};
