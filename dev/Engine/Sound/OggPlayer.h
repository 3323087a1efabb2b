// The music player: streams a playlist of Ogg Vorbis files through one source and
// two 100 ms buffers refilled in turn every tick. It plays the list once, loops
// one track, or repeats the list, optionally in a shuffled order; a track that
// cannot be played is logged and skipped.
#pragma once

#include "Core/Containers/DynArray.h"
#include "Core/Containers/FixedArray.h"
#include "Core/Runtime/Updatable.h"
#include "Core/Text/AString.h"
#include "Engine/Sound/OGGStream.h"

class AudioBuffer;
class AudioSource;
class InStream;

class OggPlayer : public Updatable {
public:
    enum Mode : u32 { PlayOnce = 0, LoopTrack = 1, RepeatList = 2 };
    // 100 ms of 44100 Hz 16-bit stereo per buffer.
    enum : u32 { BufferBytes = 17640, Rate = 44100, StopWaitMs = 1000 };

    // Made on first use; inactive until a track is opened.
    static OggPlayer *Instance();
    // False without an audio device; true, but without music, when the device
    // has two voices or fewer.
    static bool Initialize();
    static bool Uninitialize();

    OggPlayer();
    ~OggPlayer() override;

    // "/playlist" with "track" children naming their file in "ogg_name".
    void load_playlist(const char *file, bool append);
    void add_track(const char *name);
    void clear_playlist();
    void set_mode(u32 mode);
    void play();
    void pause();
    void resume();
    void stop();
    bool is_playing();
    void set_volume(float volume);

    void next_track();
    void shuffle_order();
    // False when the track cannot be opened (the reason is logged).
    bool open_track(u32 index);
    void update(int dt_ms) override;

    u32 mode() const { return _mode; }
    i32 current() const { return _current; }
    bool is_initialized() const { return _initialized != 0; }
    bool is_paused() const { return _paused != 0; }
    const DynArray<AString> &playlist() const { return _playlist; }
    const FixedArray<unsigned int> &order() const { return _order; }
    AudioSource *source() const { return _source; }
    const OGGStream &stream() const { return _stream; }
    // The shuffle generator's three words (seeded from the clock).
    void set_generator(u32 a, u32 b, u32 c);
    void generator(u32 *a, u32 *b, u32 *c) const;

    // Play the tracks in the shuffled order; set by the owner.
    u8 shuffle;

private:
    void _close_track();

    u32 _older; // the buffer to take back when OpenAL has played one
    InStream *_input;
    OGGStream _stream;
    AudioBuffer *_buffers[2];
    u8 _queued[2];
    AudioSource *_source;
    DynArray<AString> _playlist;
    FixedArray<unsigned int> _order;
    u32 _seed[3];
    i32 _current;
    u8 _was_playing;
    u8 _initialized;
    u32 _mode;
    u8 _paused;
};
