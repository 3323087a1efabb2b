// Ogg Vorbis decoding from an engine input stream, one fixed-size piece of 16-bit
// stereo PCM at a time, optionally looping; and the stream callbacks libvorbisfile
// reads through, shared with the whole-file decoder of sound effects.
#pragma once

#include "Core/Base/Types.h"

class InStream;
struct OggVorbis_File;

class OGGStream {
public:
    OGGStream();
    virtual ~OGGStream();
    OGGStream(const OGGStream &) = delete;
    OGGStream &operator=(const OGGStream &) = delete;

    // Opens the decoder on `in` (not owned: the caller closes it after close())
    // and takes a buffer of buffer_size bytes. Stereo streams only.
    bool open(InStream *in, u32 buffer_size);
    // Fills the buffer with the next piece; the bytes decoded (the rest is silence).
    u32 decode();
    // Back to the first sample; false when nothing is open or the decoder failed.
    bool rewind();
    // False while there is no buffer.
    bool is_finished() const { return _buffer && _finished; }
    const u8 *data() const { return _buffer; }
    u32 buffer_size() const { return _buffer_size; }
    // The open stream's sample rate, 0 when nothing is open.
    u32 rate() const { return _buffer ? _rate : 0; }
    bool close();

    // Opens `decoder` on `in` through the engine stream callbacks; the
    // ov_open_callbacks result (0 on success).
    static int open_decoder(InStream *in, OggVorbis_File *decoder);
    // The callbacks themselves, for tests: fread-, fseek- and ftell-like.
    static size_t read_callback(void *ptr, size_t size, size_t count, void *stream);
    static int seek_callback(void *stream, i64 offset, int whence);
    static long tell_callback(void *stream);

    // Start again from the beginning at the end of the stream; set by the owner.
    u8 loop;

private:
    u8 *_buffer;
    u32 _buffer_size;
    i32 _bitstream;
    u8 _finished;
    OggVorbis_File *_decoder;
    u32 _rate;
    u8 _faulted;
};
