// Ogg Vorbis pieces for the music streamer. The callbacks let libvorbisfile read
// an engine stream: a seek outside the stream is refused, and tell answers the
// stream's size, which is how libvorbisfile learns the length of the file (its
// seek to the very end is refused).
#include "Engine/Sound/OGGStream.h"

#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/Memory/Memory.h"
#include "Core/Text/AString.h"
#include "Engine/Sound/OggCheck.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <new>

namespace {
const char *const Category = "OGGStream";
}

size_t OGGStream::read_callback(void *ptr, size_t size, size_t count, void *stream) {
    InStream *in = static_cast<InStream *>(stream);
    if (size == 0 || count == 0 || in->eof())
        return 0;
    u64 n = u64(size) * u64(count);
    u64 position = in->tell(), total = in->size();
    if (position >= total)
        return 0;
    if (position + n >= total)
        n = total - position;
    return in->read_bytes(u32(n), ptr);
}

int OGGStream::seek_callback(void *stream, i64 offset, int whence) {
    InStream *in = static_cast<InStream *>(stream);
    i64 size = in->size();
    // Only places inside the stream; its very end is not one of them. The offset is
    // bounded first so that the sums below cannot overflow.
    if (offset < -size || offset > size)
        return -1;
    i64 target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = i64(in->tell()) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return -1;
    }
    if (target < 0 || target >= size)
        return -1;
    in->seek(u32(target));
    return 0;
}

long OGGStream::tell_callback(void *stream) { return long(static_cast<InStream *>(stream)->size()); }

namespace {

int close_callback(void *) { return 0; }

size_t read_entry(void *ptr, size_t size, size_t count, void *stream) {
    return OGGStream::read_callback(ptr, size, count, stream);
}
int seek_entry(void *stream, ogg_int64_t offset, int whence) { return OGGStream::seek_callback(stream, offset, whence); }
long tell_entry(void *stream) { return OGGStream::tell_callback(stream); }

} // namespace

int OGGStream::open_decoder(InStream *in, OggVorbis_File *decoder) {
    AString why;
    if (ogg_check::refused(in, &why)) {
        Log::error(Category, "Ogg stream refused: %s\n", why.text());
        return OV_EBADHEADER;
    }
    ov_callbacks callbacks;
    callbacks.read_func = &read_entry;
    callbacks.seek_func = &seek_entry;
    callbacks.close_func = &close_callback;
    callbacks.tell_func = &tell_entry;
    return ov_open_callbacks(in, decoder, nullptr, 0, callbacks);
}

OGGStream::OGGStream()
    : loop(0), _buffer(nullptr), _buffer_size(0), _bitstream(0), _finished(1), _decoder(nullptr), _rate(0),
      _faulted(0) {}

OGGStream::~OGGStream() { close(); }

bool OGGStream::open(InStream *in, u32 buffer_size) {
    if (!in) {
        Log::error(Category, "failed to initialize OggStream (stream invalid)");
        return false;
    }
    if (buffer_size == 0) {
        Log::error(Category, "failed to initialize OggStream (buffer zero)");
        return false;
    }
    _decoder = new (std::nothrow) OggVorbis_File;
    if (!_decoder) {
        Log::error(Category, "failed to initialize OggStream (File Mem)");
        return false;
    }
    memset(_decoder, 0, sizeof(*_decoder));
    vorbis_info *info = open_decoder(in, _decoder) == 0 ? ov_info(_decoder, -1) : nullptr;
    if (!info) {
        Log::error(Category, "failed to initialize Vorbis info");
        return false;
    }
    if (info->channels != 2) {
        Log::error(Category, "Invalid channel count. non-stereo ogg");
        return false;
    }
    if (info->rate == 0) {
        Log::error(Category, "Invalid samplerate");
        return false;
    }
    _buffer = static_cast<u8 *>(mem_tmp()->alloc(buffer_size));
    if (!_buffer) {
        Log::error(Category, "Failed to alloc buffer");
        return false;
    }
    _buffer_size = buffer_size;
    _rate = u32(info->rate);
    _finished = 0;
    return true;
}

u32 OGGStream::decode() {
    if (!_buffer)
        return 0;
    memset(_buffer, 0, _buffer_size);
    if (!_decoder || _buffer_size == 0 || _faulted)
        return 0;
    u32 filled = 0;
    bool just_rewound = false;
    while (filled < _buffer_size) {
        int bitstream = _bitstream;
        long n = ov_read(_decoder, reinterpret_cast<char *>(_buffer + filled), int(_buffer_size - filled), 0, 2, 1,
                         &bitstream);
        _bitstream = bitstream;
        if (n > 0) {
            filled += u32(n);
            just_rewound = false;
            continue;
        }
        // The end of the stream, or a decoder error that counts as one. A stream
        // that gives nothing even from its start ends like one that does not loop.
        // A fault other than a gap in the data leaves the decoder unfit for another
        // try (a failed set-up keeps half of what it built): that stream is done.
        if (n < 0 && n != OV_HOLE) {
            Log::error(Category, "the decoder failed (%ld): the stream ends here\n", n);
            _faulted = 1;
        }
        if (loop && !just_rewound && !_faulted) {
            rewind();
            just_rewound = true;
            continue;
        }
        _finished = 1;
        break;
    }
    return filled;
}

bool OGGStream::rewind() {
    if (!_buffer || !_decoder || _faulted)
        return false;
    ov_pcm_seek(_decoder, 0);
    _finished = 0;
    return true;
}

bool OGGStream::close() {
    if (_buffer)
        mem_tmp()->free(_buffer);
    _buffer = nullptr;
    if (_decoder) {
        ov_clear(_decoder);
        delete _decoder;
        _decoder = nullptr;
    }
    _finished = 1;
    _faulted = 0;
    _buffer_size = 0;
    _bitstream = 0;
    return true;
}
