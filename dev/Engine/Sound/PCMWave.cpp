// The sound-effect loaders. A WAV file's stated sizes are held against what the
// file really has before anything is allocated or read, so a file that lies about
// them is refused instead of read past its end.
#include "Engine/Sound/PCMWave.h"

#include "Core/Containers/Array.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Core/Memory/Memory.h"
#include "Core/Text/AString.h"
#include "Core/Text/StringUtil.h"
#include "Engine/Sound/OGGStream.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <strings.h>

namespace {

const char *const Category = "PCMWave";

// The sampler chunk: a 36-byte header, then 24 bytes per loop.
const u32 SmplHeaderSize = 36;
const u32 SmplLoopSize = 24;
const u32 SmplLoopCountAt = 28;

bool is_id(const u8 *p, const char *id) { return memcmp(p, id, 4) == 0; }

u32 bytes_left(InStream *in) { return in->size() > in->tell() ? in->size() - in->tell() : 0; }

// Moves to `pos`; false when that is the end of the stream (nothing follows).
bool move_to(InStream *in, u32 pos) { return pos < in->size() && in->seek(pos); }

// Reads 4 bytes of signature; false when they are missing or differ.
bool read_id(InStream *in, const char *id) {
    u8 got[4];
    return in->read_bytes(4, got) == 4 && is_id(got, id);
}

bool read_u32(InStream *in, u32 *out) {
    u8 b[4];
    if (in->read_bytes(4, b) != 4)
        return false;
    *out = stream_bytes::le32(b);
    return true;
}

} // namespace

PCMWave::PCMWave() : data(nullptr) {
    memset(&format, 0, sizeof(format));
    memset(&loop, 0, sizeof(loop));
}

PCMWave::~PCMWave() { clear(); }

void PCMWave::clear() {
    if (data)
        mem_tmp()->free(data);
    data = nullptr;
    memset(&format, 0, sizeof(format));
    memset(&loop, 0, sizeof(loop));
}

bool PCMWave::check_format(const Format &f) {
    if (f.bits != Bits) {
        Log::error(Category, "Uncompatible bps size (%u, must be %u)\n", u32(f.bits), u32(Bits));
        return false;
    }
    if (f.rate != 22050 && f.rate != 44100 && f.rate != 48000 && f.rate != 96000 && f.rate != 192000) {
        Log::error(Category, "Uncompatible rate (%u)\n", f.rate);
        return false;
    }
    if (f.channels != 1 && f.channels != 2) {
        Log::error(Category, "Invalid channel count (%u), must be mono or stereo\n", u32(f.channels));
        return false;
    }
    if (f.size == 0) {
        Log::error(Category, "raw wave data missing\n");
        return false;
    }
    u32 frame = u32(f.channels) * f.bits / 8;
    if (f.size % frame != 0) {
        Log::error(Category, "Data size %u is not a whole number of %u-byte frames\n", f.size, frame);
        return false;
    }
    u64 play_ms = u64(f.size) * 1000 / (u64(f.channels) * f.rate * f.bits / 8);
    if (play_ms < MinPlayMs) {
        Log::error(Category, "Play time less than hardware latency (playtime:%u), Latency time: %u\n", u32(play_ms),
                   u32(MinPlayMs));
        return false;
    }
    return true;
}

bool PCMWave::set_format(const Format &f) {
    if (data)
        return false;
    format = f;
    if (!check_format(f)) {
        Log::error(Category, "check PCM Wave data failed\n");
        return false;
    }
    data = static_cast<u8 *>(mem_tmp()->alloc(f.size));
    return data != nullptr;
}

bool PCMWave::load(const char *file) {
    AString base, extension;
    StringUtil::split_extension(file, &base, &extension);
    if (base.is_empty() || extension.is_empty())
        return false;
    FileSystem *files = FileSystem::Instance();
    InStream *in = files->open_input(file);
    if (!in) {
        Log::error(Category, "Failed to open file \"%s\"\n", file);
        return false;
    }
    bool ok = false;
    if (strcasecmp(extension.text(), "wav") == 0) {
        ok = load_wav(in);
        if (!ok)
            Log::error(Category, "Failed to load PCM file \"%s\"\n", file);
    } else if (strcasecmp(extension.text(), "ogg") == 0) {
        ok = load_ogg(in);
        if (!ok)
            Log::error(Category, "Failed to load OGG file \"%s\"\n", file);
    } else {
        Log::error(Category, "Unknown file extension \"%s\"\n", extension.text());
    }
    files->close(in);
    return ok;
}

bool PCMWave::load_wav(InStream *in) {
    u32 riff_size = 0, fmt_size = 0, rate = 0, byte_rate = 0, size = 0;
    u8 fmt[16];
    if (!read_id(in, "RIFF")) {
        Log::error(Category, "failed to read RIFF signature\n");
        return false;
    }
    if (!read_u32(in, &riff_size) || riff_size == 0) {
        Log::error(Category, "Wave file size =0. Invalid RIFF file\n");
        return false;
    }
    if (!read_id(in, "WAVE")) {
        Log::error(Category, "failed to read WAVE signature\n");
        return false;
    }
    if (!read_id(in, "fmt ")) {
        Log::error(Category, "failed to read fmt signature\n");
        return false;
    }
    // The chunk's stated size is not used: the format is read as 16 bytes, and
    // "data" must follow them.
    if (!read_u32(in, &fmt_size) || in->read_bytes(sizeof(fmt), fmt) != sizeof(fmt) || stream_bytes::le16(fmt) != 1) {
        Log::error(Category, "Uncompatible Wave file format\n");
        return false;
    }
    u32 channels = stream_bytes::le16(fmt + 2);
    rate = stream_bytes::le32(fmt + 4);
    byte_rate = stream_bytes::le32(fmt + 8);
    u32 bits = stream_bytes::le16(fmt + 14);
    if (!read_id(in, "data")) {
        Log::error(Category, "failed to read data signature\n");
        return false;
    }
    if (!read_u32(in, &size) || size == 0) {
        Log::error(Category, "Raw data not available\n");
        return false;
    }
    // The format first, then the stated size against the file, and only then the
    // memory. The byte rate is kept as the file states it: the samples are played
    // by rate, channels and bits.
    Format f = {rate, byte_rate, u16(bits), u16(channels), size};
    bool usable = check_format(f);
    if (usable && size > bytes_left(in)) {
        Log::error(Category, "data size %u runs past the end of the file (%u bytes left)\n", size, bytes_left(in));
        return false;
    }
    if (!usable || !set_format(f)) {
        if (!usable)
            Log::error(Category, "check PCM Wave data failed\n");
        Log::error(Category, "failed to allocate memory for PCM data\n");
        return false;
    }
    u32 got = in->read_bytes(size, data);
    if (got != size) {
        Log::error(Category, "failed to read PCM data\n (progress:%d, required:%d)", int(got), int(size));
        return false;
    }

    // Chunks after the samples; only the sampler loop is of interest. A few stray
    // bytes at the end are not a chunk and end the scan, and so does a chunk that
    // claims more than the file holds: nothing is read past the end, and the samples
    // stand.
    const u32 frames = size / (channels * bits / 8);
    while (bytes_left(in) >= 8) {
        u8 id[4];
        u32 chunk = 0;
        in->read_bytes(4, id);
        read_u32(in, &chunk);
        const bool cut = chunk > bytes_left(in);
        if (!is_id(id, "smpl")) {
            if (chunk == 0) {
                Log::warning(Category, "Invalid Chunk Data. Chunksize=0\n");
                return true;
            }
            if (cut) {
                Log::warning(Category, "chunk \"%.4s\" of %u bytes runs past the end of the file: ignored\n",
                             reinterpret_cast<const char *>(id), chunk);
                return true;
            }
            if (!move_to(in, in->tell() + chunk))
                return true;
            continue;
        }
        if (cut && chunk == SmplHeaderSize + SmplLoopSize) {
            // The sampler chunk as far as it goes: its header, or its loop, is short.
            if (bytes_left(in) < SmplHeaderSize)
                Log::error(Category, "Failed to read SMPL. invalid SMPL chunk \n");
            else
                Log::error(Category, "Failed to read SMPL Loop data. invalid SMPL Loop data \n");
            return true;
        }
        if (cut && chunk != SmplHeaderSize) {
            Log::error(Category, "Invalid SMPL Chunk size: %u\n", chunk);
            return true;
        }
        u32 end_of_chunk = in->tell() + chunk;
        if (chunk == SmplHeaderSize) {
            Log::error(Category, "No loops detected. SMPL Chunk without Loop info has been ignored (size:%u)\n", chunk);
            Loop none = {0, 0, 0, 0};
            set_loop(none);
            return true;
        }
        if (chunk != SmplHeaderSize + SmplLoopSize) {
            Log::error(Category, "Invalid SMPL Chunk size: %u\n", chunk);
            if (!move_to(in, end_of_chunk))
                return true;
            continue;
        }
        u8 header[SmplHeaderSize];
        u8 record[SmplLoopSize];
        in->read_bytes(SmplHeaderSize, header);
        if (stream_bytes::le32(header + SmplLoopCountAt) >= 2) {
            Log::error(Category, "enumeration (by sample loop number) is not supported.\n");
            if (!move_to(in, end_of_chunk))
                return true;
            continue;
        }
        in->read_bytes(SmplLoopSize, record);
        u32 type = stream_bytes::le32(record + 4);
        u32 a = stream_bytes::le32(record + 8), b = stream_bytes::le32(record + 12);
        u32 play_count = stream_bytes::le32(record + 20);
        if (type != 0)
            continue; // only forward loops are played
        if (a == b) {
            Log::error(Category, "Invalid loop data. start point equal to finish point \n");
            continue;
        }
        Loop l = {1, a < b ? a : b, a < b ? b : a, play_count};
        if (l.end > frames) {
            Log::error(Category, "loop %u..%u lies outside the %u sample frames; ignored\n", l.start, l.end, frames);
            continue;
        }
        set_loop(l);
        return true;
    }
    return true;
}

bool PCMWave::load_ogg(InStream *in) {
    OggVorbis_File decoder;
    memset(&decoder, 0, sizeof(decoder));
    if (OGGStream::open_decoder(in, &decoder) != 0) {
        ov_clear(&decoder);
        return false;
    }
    vorbis_info *info = ov_info(&decoder, -1);
    if (!info) {
        ov_clear(&decoder);
        return false;
    }
    u32 channels = u32(info->channels), rate = u32(info->rate);
    Array<u8> pcm;
    bool ok = true;
    for (;;) {
        u32 at = pcm.count();
        if (at + 1024 > MaxOggBytes) {
            Log::error(Category, "Ogg sound longer than %u bytes of samples\n", u32(MaxOggBytes));
            ok = false;
            break;
        }
        // Room grows by doubling: a few kilobytes of file may stand for megabytes of
        // samples, and growing by one read at a time copies the whole buffer each time.
        const u32 room = 2 * at < u32(MaxOggBytes) ? 2 * at : u32(MaxOggBytes);
        if (at + 1024 > pcm.capacity() && !pcm.reserve(at + 1024 > room ? at + 1024 : room)) {
            ok = false;
            break;
        }
        if (!pcm.resize(at + 1024)) {
            ok = false;
            break;
        }
        int bitstream = 0;
        long n = ov_read(&decoder, reinterpret_cast<char *>(pcm.data() + at), 1024, 0, 2, 1, &bitstream);
        if (n < 0) {
            Log::error(Category, "Ogg stream damaged (%ld)\n", n);
            ok = false;
        }
        pcm.resize(at + (n > 0 ? u32(n) : 0));
        if (n <= 0)
            break;
    }
    if (ok) {
        Format f = {rate, rate * channels, u16(Bits), u16(channels), pcm.count()};
        ok = set_format(f);
        if (ok)
            memcpy(data, pcm.data(), pcm.count());
    }
    ov_clear(&decoder);
    return ok;
}
