// OpenAL buffers: format checks, fills, generation and deletion, and the package
// record reader, which checks every length before it reads.
#include "Driver/Audio/AudioBufferAL.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Core/Memory/Memory.h"

#include <AL/al.h>

namespace {
// Wraps one OpenAL buffer name and the PCM format that goes with it. _load reads a record's
// headers, bounds the sample size, reads the samples into a temporary block and calls
// construct_empty, which stores the format and runs generate, and then fill, which hands the
// samples to OpenAL. That order matters, as fill takes channels and frequency from the stored
// format. _generated tells whether a buffer name is owned: generate sets it, and _destroy, reached
// from _unload and the destructor, clears it.
const char *const Category = "AudioBufferAL";
}

AudioBufferAL::AudioBufferAL(const char *full_name)
    : AudioBuffer(full_name), _al_buffer(0), _frequency(0), _bits(0), _channels(0), _size(0), _generated(0) {}

AudioBufferAL::~AudioBufferAL() { _destroy(); }

void AudioBufferAL::info(int level) { (void)level; }

bool AudioBufferAL::_restore() {
    Log::warning(Category, "not-implemented method %s called\n", "AudioBufferAL::_restore");
    return true;
}

bool AudioBufferAL::_unload() { return _destroy(); }

bool AudioBufferAL::_destroy() {
    // Counts as success, so unloading twice, or destroying an object that never got a buffer,
    // makes no OpenAL call.
    if (!_generated)
        return true;
    ASSERT_AT("audio_bufferal", __LINE__, is_valid());
    // Drops an error left by earlier calls, so that the check below speaks of this deletion alone.
    alGetError();
    alDeleteBuffers(1, &_al_buffer);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to delete buffer:\n%s\n", al_error_text(error));
        // _generated stays set, so a later call tries again. OpenAL refuses, for one, while a
        // source still uses the buffer.
        return false;
    }
    _generated = 0;
    return true;
}

bool AudioBufferAL::is_valid() { return alIsBuffer(_al_buffer) == AL_TRUE; }

bool AudioBufferAL::fill(const void *pcm, u32 size) {
    if (!pcm) {
        Log::error(Category, "invalid pcm_data value\n");
        return false;
    }
    if (size == 0) {
        Log::error(Category, "invalid pcm_data_size value\n");
        return false;
    }
    // The largest fill is 4194303 bytes, which also fits the signed ALsizei below.
    if (size >= FillLimit) {
        Log::error(Category, "pcm wave data too large\n");
        return false;
    }
    ALenum format = _channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // OpenAL copies the samples, so the caller may release pcm once this returns.
    alBufferData(_al_buffer, format, pcm, static_cast<ALsizei>(size), static_cast<ALsizei>(_frequency));
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to fill pcm data:\n%s\n", al_error_text(error));
        return false;
    }
    return true;
}

bool AudioBufferAL::construct_empty(u32 frequency, u32 bits, u32 channels, u32 size) {
    ASSERT_AT("audio_bufferal", __LINE__, is_valid());
    // Stored before the checks: the getters report what was asked for.
    _frequency = frequency;
    _bits = bits;
    _channels = channels;
    _size = size;
    if (bits != 16) {
        Log::error(Category, "bitrate != 16. must be 16.\n");
        return false;
    }
    if (frequency == 0) {
        Log::error(Category, "zero frequency.\n");
        return false;
    }
    if (channels > 2) {
        Log::error(Category, "more than 2 channels.\n");
        return false;
    }
    // Refused when a buffer exists already, though the stored format has been replaced by then;
    // _unload has to come first.
    if (!generate()) {
        Log::error(Category, "failed to create buffer (construct empty)\n");
        return false;
    }
    return true;
}

bool AudioBufferAL::generate() {
    // A second name would overwrite the first, which could then no longer be deleted.
    if (_generated) {
        Log::error(Category, "buffer already generated\n");
        return false;
    }
    alGetError();
    alGenBuffers(1, &_al_buffer);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Log::error(Category, "failed to create buffer:\n%s\n", al_error_text(error));
        return false;
    }
    if (_al_buffer == 0) {
        Log::error(Category, "failed to create buffer (buffer = 0):\n");
        return false;
    }
    _generated = 1;
    mem_size_extra = 0;
    // Taken from _size, so the format has to be stored before generate runs.
    mem_size = _size;
    return true;
}

bool AudioBufferAL::_load(InStream *stream) {
    u8 head[RecordHeadSize];
    u8 sound[SoundHeaderSize];
    u8 reserved[ReservedSize];
    const u32 fixed = RecordHeadSize + SoundHeaderSize + ReservedSize;
    // The values are unsigned: a position past the end must give 0 and not wrap to a huge count.
    u32 left = stream->size() > stream->cur_pos() ? stream->size() - stream->cur_pos() : 0;
    if (left < fixed || stream->read_bytes(RecordHeadSize, head) != RecordHeadSize ||
        stream->read_bytes(SoundHeaderSize, sound) != SoundHeaderSize ||
        stream->read_bytes(ReservedSize, reserved) != ReservedSize) {
        Log::error(Category, "record of \"%s\" is cut short in its header\n", name.text());
        return false;
    }
    // The record's own length (counted from after its size word) bounds the samples
    // as much as the stream does.
    u32 record_size = stream_bytes::le32(head);
    u32 frequency = stream_bytes::le32(sound);
    u32 bits = stream_bytes::le16(sound + 8);
    u32 channels = stream_bytes::le16(sound + 10);
    u32 data_size = stream_bytes::le32(sound + 12);
    u32 room = left - fixed;
    // fixed - 4 is 44, the headers without the size word. A record_size of 1044 leaves room for
    // 1000 bytes even if the stream holds more; below 44 it is ignored and the stream alone sets
    // the limit.
    if (record_size >= fixed - 4 && record_size - (fixed - 4) < room)
        room = record_size - (fixed - 4);
    // Tested before the allocation, so a wrong length in the record cannot ask for more memory
    // than the stream has bytes.
    if (data_size > room) {
        Log::error(Category, "record of \"%s\" says %u bytes of sound but holds %u\n", name.text(), data_size, room);
        return false;
    }
    if (data_size == 0) {
        Log::error(Category, "record of \"%s\" holds no sound\n", name.text());
        return false;
    }
    u8 *block = static_cast<u8 *>(mem_tmp()->alloc(data_size));
    if (!block) {
        Log::error(Category, "no memory for the %u bytes of \"%s\"\n", data_size, name.text());
        return false;
    }
    bool ok = stream->read_bytes(data_size, block) == data_size;
    if (ok)
        ok = construct_empty(frequency, bits, channels, data_size) && fill(block, data_size);
    // Reached on success and failure alike. If fill failed, the generated buffer stays with the
    // object until _destroy.
    mem_tmp()->free(block);
    return ok;
}
