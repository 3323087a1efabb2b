// Streaming music: the playlist, the play order and its shuffle, the per-tick
// refill of the two queued buffers, and the track changes. A track that cannot be
// opened is logged and the next one tried, so a bad file never stalls the music.
#include "Engine/Sound/OggPlayer.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/Stream.h"
#include "Core/Runtime/Core.h"
#include "Core/Runtime/Timer.h"
#include "Driver/Audio/AudioDevice.h"
#include "Driver/Audio/AudioSystem.h"
#include "Win32/SysTime.h"

namespace {

// Drives the music from playlist to audio source. play() makes the order and calls next_track(),
// which picks an index and has open_track() attach the file to _stream. Each update() then takes
// back played buffers, decodes one block into a free one and queues it; once the stream is
// finished it calls next_track() again, which waits until the source falls silent. _queued and
// _older record which buffers the source holds and which comes back first, and _current is -1 when
// no track is chosen. Without a successful Initialize() that made the source, play() and update()
// do nothing.
const char *const Category = "OggPlayer";

AudioDevice *audio_device() { return AudioSystem::Instance()->device(); }

} // namespace

OggPlayer *OggPlayer::Instance() {
    // Held by pointer, so no destructor runs for it at program exit; Uninitialize() is what gives
    // the source and buffers back.
    static OggPlayer *instance = new OggPlayer();
    return instance;
}

OggPlayer::OggPlayer()
    : shuffle(0), _older(0), _input(nullptr), _source(nullptr), _current(-1), _was_playing(0), _initialized(0),
      _mode(PlayOnce), _paused(0) {
    _buffers[0] = _buffers[1] = nullptr;
    _queued[0] = _queued[1] = 0;
    u32 t = get_time_ms();
    // The clock makes the shuffle differ from run to run; a caller wanting a repeatable order sets
    // its own words before play().
    set_generator(t, t + 1, t + 2);
}

OggPlayer::~OggPlayer() { _close_track(); }

void OggPlayer::set_generator(u32 a, u32 b, u32 c) {
    _seed[0] = a;
    _seed[1] = b;
    _seed[2] = c;
}

void OggPlayer::generator(u32 *a, u32 *b, u32 *c) const {
    *a = _seed[0];
    *b = _seed[1];
    *c = _seed[2];
}

bool OggPlayer::Initialize() {
    AudioDevice *device = audio_device();
    if (!device)
        return false;
    OggPlayer *p = Instance();
    if (p->_initialized)
        return true;
    // _initialized stays 0 on this path although the result is true, so later calls must test
    // is_initialized() and not this result.
    if (device->max_voices() <= 2)
        return true; // too few voices to give one to music
    p->_source = device->create_source(":");
    if (!p->_source) {
        Log::error(Category, "Failed to create music audio source\n");
        return false;
    }
    if (!p->_source->create()) {
        Log::error(Category, "Source error\n");
        delete p->_source;
        p->_source = nullptr;
        return false;
    }
    const char *names[2] = {"AudioBuffer:music1", "AudioBuffer:music2"};
    const char *failures[2] = {"Failed to create buffer_a", "Failed to create buffer_b"};
    for (u32 i = 0; i < 2; ++i) {
        p->_buffers[i] = device->create_buffer(names[i]);
        if (!p->_buffers[i] || !p->_buffers[i]->construct_empty(Rate, 16, 2, BufferBytes)) {
            Log::error(Category, "%s", failures[i]);
            // Deletes the buffers made so far including the failing one: a failure at i = 1
            // removes both, and deleting a null pointer does nothing.
            for (u32 j = 0; j <= i; ++j) {
                delete p->_buffers[j];
                p->_buffers[j] = nullptr;
            }
            p->_source->unload();
            delete p->_source;
            p->_source = nullptr;
            return false;
        }
        p->_queued[i] = 0;
    }
    p->_initialized = 1;
    return true;
}

bool OggPlayer::Uninitialize() {
    if (!audio_device())
        return false;
    OggPlayer *p = Instance();
    // Called ahead of the _initialized test so that active and _current are reset even when no
    // source was ever made.
    p->stop();
    if (!p->_initialized)
        return true;
    p->stop();
    // In timer ticks: frequency * 1000 / 1000, so the wait lasts one second at most.
    const i64 deadline = Timer::now() + Timer::frequency() * StopWaitMs / 1000;
    while (p->_source->queued_buffers() && Timer::now() < deadline)
        Sleep(1);
    // Whatever is still queued is let go, or the buffers could not be deleted.
    if (p->_source->queued_buffers())
        p->_source->detach();
    for (u32 i = 0; i < 2; ++i) {
        delete p->_buffers[i];
        p->_buffers[i] = nullptr;
        p->_queued[i] = 0;
    }
    p->_source->unload();
    delete p->_source;
    p->_source = nullptr;
    p->_initialized = 0;
    return true;
}

void OggPlayer::load_playlist(const char *file, bool append) {
    if (!audio_device())
        return;
    // The old list goes before the file is read, so a file that fails to load leaves an empty
    // playlist.
    if (!append)
        clear_playlist();
    DataTree tree;
    if (!LoadConfig(file, &tree))
        return;
    DataNode *list = tree.get_node_by_path("/playlist");
    if (!list)
        return;
    Array<DataNode *> tracks;
    list->find_children("track", tracks);
    for (DataNode *track : tracks) {
        DataAttribute *name = track->find_attribute("ogg_name");
        if (name && !name->is_string()) {
            Log::warning(Category, "a track of \"%s\" names its file with something other than a text\n", file);
            name = nullptr;
        }
        // A track without a usable name still takes its place in the list, as an empty string;
        // open_track() fails on it and next_track() moves on.
        add_track(name ? static_cast<const char *>(*name) : "");
    }
}

void OggPlayer::add_track(const char *name) {
    if (!audio_device())
        return;
    AString track(name ? name : "");
    _playlist.append(track);
    _stream.loop = _playlist.count() == 1 && _mode != PlayOnce;
}

void OggPlayer::clear_playlist() {
    if (_initialized && _source->is_playing())
        stop();
    _playlist.clear();
    // next_track() adds one before it looks, so -1 makes the next search begin at track 0.
    _current = -1;
}

void OggPlayer::set_mode(u32 mode) {
    _mode = mode;
    _stream.loop = mode == LoopTrack;
}

void OggPlayer::play() {
    if (!audio_device() || !_initialized)
        return;
    // Done whether or not shuffle is set; next_track() reads _order only when it is.
    shuffle_order();
    next_track();
    // A list with nothing playable has stopped again: nothing to step then.
    if (_current >= 0)
        active = 1;
}

// The source itself is not stopped: what is already queued, at most two buffers or 200 ms, still
// plays out.
void OggPlayer::pause() {
    active = 0;
    _paused = 1;
}

void OggPlayer::resume() {
    active = 1;
    _paused = 0;
}

bool OggPlayer::is_playing() { return _initialized && _source->is_playing(); }

void OggPlayer::set_volume(float volume) {
    if (_source)
        _source->set_gain(volume);
}

// The stream is closed before the input it reads from. With an input open it is closed twice, so
// OGGStream::close() must accept a repeated call.
void OggPlayer::_close_track() {
    if (_input) {
        _stream.close();
        FileSystem::Instance()->close(_input);
        _input = nullptr;
    }
    _stream.close();
}

void OggPlayer::stop() {
    if (!audio_device())
        return;
    active = 0;
    _current = -1;
    if (!_initialized)
        return;
    // After a stop OpenAL counts every queued buffer as played, so all come back.
    if (_was_playing || _queued[0] || _queued[1]) {
        _source->stop();
        for (u32 i = 0; i < 2; ++i) {
            if (_queued[i]) {
                _source->unqueue(_buffers[i]);
                _queued[i] = 0;
            }
        }
        // update() fills buffer 0 first when both are free, so 0 will again be the older one.
        _older = 0;
        _was_playing = 0;
    }
    _close_track();
}

void OggPlayer::shuffle_order() {
    u32 n = _playlist.count();
    if (!_order.resize(n))
        return;
    // Starting from the plain order and only swapping entries keeps each index in the list exactly
    // once.
    for (u32 i = 0; i < n; ++i)
        _order[i] = i;
    if (n == 0)
        return;
    for (u32 pass = 0; pass < 20; ++pass) {
        for (u32 i = 0; i < n; ++i) {
            // Seeds 1, 2, 3 give t = 2 and sum = 6, and the words become 2, 3, 12; with five
            // tracks, entry 0 is swapped with entry 2. The words are kept between calls, so the
            // next shuffle carries on from here. Unsigned sums simply wrap.
            u32 t = _seed[1];
            u32 sum = _seed[0] + _seed[1] + _seed[2];
            _seed[0] = _seed[1];
            _seed[1] = _seed[2];
            _seed[2] = (sum << 1) + ((sum & 0x70000000u) ? 1u : 0u);
            u32 j = t % n;
            unsigned int swap = _order[i];
            _order[i] = _order[j];
            _order[j] = swap;
        }
    }
}

void OggPlayer::next_track() {
    if (_initialized && _source->is_playing())
        return; // the queued end of the last track plays out first
    u32 count = _playlist.count();
    if (count == 0) {
        _current = -1;
        return;
    }
    // Each track is tried at most once; one that opens ends the search.
    for (u32 tried = 0; tried < count; ++tried) {
        _current += 1;
        // With three tracks, going on from index 2 gives 3 and wraps to 0. In PlayOnce that is the
        // end of the list, and stop() puts _current back to -1; the same happens when the last
        // tracks were skipped as unplayable.
        if (u32(_current) >= count) {
            _current = 0;
            if (_mode == PlayOnce) {
                stop();
                return;
            }
            if (_mode == RepeatList && shuffle)
                shuffle_order();
        }
        // A track added after the order was made: the order is made again.
        if (shuffle && _order.count() != count)
            shuffle_order();
        u32 index = shuffle ? _order[u32(_current)] : u32(_current);
        if (open_track(index))
            return;
        Log::error(Category, "track \"%s\" cannot be played, skipped\n", _playlist[index].text());
    }
    Log::error(Category, "no track of the playlist can be played\n");
    stop();
}

bool OggPlayer::open_track(u32 index) {
    if (_initialized && _source->is_playing()) {
        stop();
        return true;
    }
    if (_playlist.count() == 0)
        return true;
    // Set before the file is tried; if every track fails, the stop() at the end of next_track()
    // clears it again.
    active = 1;
    _close_track();
    // An index past the end gives an empty name, which is never opened and so fails like a missing
    // file.
    const char *name = index < _playlist.count() ? _playlist[index].text() : "";
    _input = name[0] ? FileSystem::Instance()->open_input(name) : nullptr;
    if (!_input) {
        Log::error(Category, "Music: _instream==0");
        return false;
    }
    if (_input->size() == 0) {
        Log::error(Category, "Music: _instream->size()==0");
        _close_track();
        return false;
    }
    if (!_stream.open(_input, BufferBytes)) {
        Log::error(Category, "Failed to init sound");
        _close_track();
        return false;
    }
    // Only a warning, since both buffers were constructed for Rate in Initialize() and are not
    // remade for each track.
    if (_stream.rate() != Rate)
        Log::warning(Category, "\"%s\" is made at %u Hz; music plays at %u Hz\n", name, _stream.rate(), u32(Rate));
    if (_initialized)
        _source->set_loop(false); // looping is the stream's business
    return true;
}

void OggPlayer::update(int dt_ms) {
    if (dt_ms == 0 || !audio_device() || !_initialized)
        return;
    // Take back every buffer OpenAL has played, oldest first; the other one, if
    // queued, is then the older. (A played buffer left in the queue would be heard
    // again when a stopped source starts anew, after a pause or a track change.)
    for (u32 played = _source->processed_buffers(); played > 0 && (_queued[0] || _queued[1]); --played) {
        // With both queued, _older = 0 and one played, buffer 0 comes back and _older becomes 1.
        // Buffers must leave in the order they were queued, as OpenAL unqueues from the front.
        if (_queued[_older]) {
            _source->unqueue(_buffers[_older]);
            _queued[_older] = 0;
        }
        _older = 1 - _older;
    }
    if (_source->queued_buffers() == 2)
        return;
    // Sampled before the refill, so the play() below starts a source that is new or ran dry
    // between ticks; stop() reads it too.
    _was_playing = _source->is_playing();
    u32 free_buffer;
    if (!_queued[0])
        free_buffer = 0;
    else if (!_queued[1])
        free_buffer = 1;
    else
        return;
    // One block at most is decoded per call, so after a start or a gap it takes two updates to
    // have both buffers queued.
    u32 n = _stream.decode();
    if (n > 0) {
        _buffers[free_buffer]->fill(_stream.data(), n);
        if (!_queued[free_buffer])
            _source->enqueue(_buffers[free_buffer]);
        _queued[free_buffer] = 1;
        // If buffer 1 is still queued while 0 has just been filled, buffer 1 will be played out
        // first and _older becomes 1.
        if (!_queued[1 - free_buffer])
            _older = free_buffer; // the only one queued
        else
            _older = 1 - free_buffer;
    }
    if (!_was_playing && !_stream.is_finished())
        _source->play();
    // Reached again on later ticks while the tail still sounds; next_track() returns without a
    // change until the source stops.
    if (_stream.is_finished())
        next_track();
}
