// Sound fixtures made on the spot: sine tones, WAV files (with every field open to
// a lie) and Ogg Vorbis files encoded with libvorbisenc.
#pragma once

#include "TempDir.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace sound_files {

// Builds audio test data in memory as plain byte vectors. Samples start as interleaved 16-bit
// values from a computed sine; they are either laid out little-endian behind a RIFF header whose
// stated sizes may differ from what is written, or run through the Vorbis encoder and paged by
// libogg. An Ogg file can also be split into its packets, which a test may alter and page again,
// and a setup header can be packed bit by bit. Nothing is shared between calls, and a file is
// touched only when bytes are written to a path.
typedef std::vector<uint8_t> Bytes;

// Interleaved 16-bit samples of a sine tone, every channel alike.
inline std::vector<int16_t> tone(double hz, uint32_t frames, uint32_t rate, uint32_t channels = 1,
                                 double amplitude = 0.5) {
    std::vector<int16_t> out;
    out.reserve(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase starts at zero, so the first frame is silent. An amplitude of 0.5 peaks at
        // 16384; the amplitude must stay within 1, or the rounded value no longer fits 16 bits.
        int16_t v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        for (uint32_t c = 0; c < channels; ++c)
            out.push_back(v);
    }
    return out;
}

// Multiplies in 64 bits, since 100,000 ms at 48,000 Hz already passes 32 bits. The division rounds
// down: 5 ms at 44,100 Hz is 220 frames, not 220.5.
inline uint32_t frames_of_ms(uint32_t ms, uint32_t rate) { return uint32_t(uint64_t(rate) * ms / 1000); }

inline Bytes pcm_bytes(const std::vector<int16_t> &samples) {
    Bytes out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        // Low byte first, as WAV stores samples. Going through uint16_t keeps the bit pattern of
        // negative values: -2 is 0xFFFE and gives FE, then FF.
        out.push_back(uint8_t(uint16_t(s)));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

inline void put16(Bytes *b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
inline void put32(Bytes *b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(uint8_t(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so a shorter name has to be padded with
// spaces, as "fmt " is.
inline void put_id(Bytes *b, const char *id) { b->insert(b->end(), id, id + 4); }

// A WAV file; every header field can be set to something other than the truth.
struct Wav {
    uint32_t rate = 44100;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint16_t tag = 1;
    Bytes data;
    uint32_t fmt_size = 16;     // stated fmt size; bytes beyond 16 are written as zeros
    // The stated values are 64 bits wide so that -1 can mean "work it out" while every 32-bit
    // value, 0xFFFFFFFF included, can still be stated.
    int64_t byte_rate = -1;     // -1: rate * channels * bits / 8
    int64_t data_size = -1;     // -1: the real size
    int64_t riff_size = -1;     // -1: the real size
    Bytes trailing;             // chunks after the samples, written as they are

    // A "smpl" chunk with one loop record (or none), appended to `trailing`.
    void add_smpl(uint32_t loops, uint32_t type, uint32_t start, uint32_t end, bool with_record = true,
                  uint32_t stated_size = 0) {
        put_id(&trailing, "smpl");
        // The fixed part is nine 32-bit fields, 36 bytes, and a loop record adds six more, 24
        // bytes, hence 60. A `stated_size` of 0 means the real size.
        put32(&trailing, stated_size ? stated_size : with_record ? 60 : 36);
        for (int i = 0; i < 7; ++i)
            put32(&trailing, 0); // manufacturer ... SMPTE offset
        // The loop count is written as given, whatever follows: a count of 2 with one record, or
        // of 1 with none, makes a chunk that promises more than it holds.
        put32(&trailing, loops);
        put32(&trailing, 0); // sampler data
        if (with_record) {
            put32(&trailing, 0);
            put32(&trailing, type);
            put32(&trailing, start);
            put32(&trailing, end);
            put32(&trailing, 0);
            put32(&trailing, 0); // play count
        }
    }
    void add_chunk(const char *id, const Bytes &body, int64_t stated = -1) {
        put_id(&trailing, id);
        // A stated size changes only this field; the whole body is still written after it.
        put32(&trailing, stated < 0 ? uint32_t(body.size()) : uint32_t(stated));
        trailing.insert(trailing.end(), body.begin(), body.end());
    }

    Bytes bytes() const {
        Bytes b;
        put_id(&b, "RIFF");
        // The sixteen bytes of format fields are written even when a smaller size is stated.
        // Without this floor, the subtraction that sizes the zero padding below would wrap round.
        uint32_t fmt_room = fmt_size < 16 ? 16 : fmt_size;
        // Counts what is really written after the RIFF size field: "WAVE", two chunk headers of 8
        // bytes, the format, the samples and the trailing chunks. With 200 bytes of samples and
        // nothing trailing that is 4 + 8 + 16 + 8 + 200 = 236, in a file of 244 bytes.
        uint32_t real = uint32_t(4 + 8 + fmt_room + 8 + data.size() + trailing.size());
        put32(&b, riff_size < 0 ? real : uint32_t(riff_size));
        put_id(&b, "WAVE");
        put_id(&b, "fmt ");
        put32(&b, fmt_size);
        put16(&b, tag);
        put16(&b, channels);
        put32(&b, rate);
        put32(&b, byte_rate < 0 ? rate * channels * bits / 8 : uint32_t(byte_rate));
        // The bytes per frame have no override of their own: they follow `channels` and `bits`,
        // even where those are set to odd values.
        put16(&b, channels * bits / 8);
        put16(&b, bits);
        b.insert(b.end(), fmt_room - 16, 0);
        put_id(&b, "data");
        put32(&b, data_size < 0 ? uint32_t(data.size()) : uint32_t(data_size));
        b.insert(b.end(), data.begin(), data.end());
        b.insert(b.end(), trailing.begin(), trailing.end());
        return b;
    }
};

inline Wav tone_wav(double hz, uint32_t ms, uint32_t rate = 44100, uint16_t channels = 1, double amplitude = 0.5) {
    Wav w;
    w.rate = rate;
    w.channels = channels;
    // The defaults left in `bits` and `tag` match what pcm_bytes writes. 100 ms at 44,100 Hz in
    // one channel is 4,410 frames, 8,820 bytes.
    w.data = pcm_bytes(tone(hz, frames_of_ms(ms, rate), rate, channels, amplitude));
    return w;
}

// Encodes interleaved 16-bit samples as Ogg Vorbis (quality 0.4), one stream of the
// given serial number.
inline Bytes ogg_bytes(const std::vector<int16_t> &samples, uint32_t rate, uint32_t channels,
                       int serial = 12345) {
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Fails for a rate or channel count the encoder has no mode for; the caller then gets empty
    // bytes. Only `vi` has been set up by then, so only it is cleared.
    if (vorbis_encode_init_vbr(&vi, long(channels), long(rate), 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // The page points into memory that `os` owns, so its bytes are copied out before the next call
    // on the stream.
    auto put_page = [&]() {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    // Flushing forces out the page holding the headers even though it is not full, because Vorbis
    // audio has to begin on a fresh page.
    while (ogg_stream_flush(&os, &page))
        put_page();

    const size_t frames = samples.size() / channels;
    const size_t step = 4096;
    for (size_t at = 0;; at += step) {
        // 10,000 frames go in as 4096, 4096 and 1808, then a last round of 0. Samples that do not
        // fill a whole frame at the end are left out by the division above.
        size_t n = at < frames ? std::min(step, frames - at) : 0;
        if (n) {
            float **buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t f = 0; f < n; ++f)
                for (uint32_t c = 0; c < channels; ++c)
                    buffer[c][f] = samples[(at + f) * channels + c] / 32768.0f;
        }
        // A count of 0 tells the encoder that the input has ended; the loop below then drains what
        // it still held back and the last packet is marked as the end of the stream. The loop may
        // therefore stop only after this round, not before it.
        vorbis_analysis_wrote(&vd, int(n));
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page))
                    put_page();
            }
        }
        if (!n)
            break;
    }
    while (ogg_stream_flush(&os, &page))
        put_page();
    ogg_stream_clear(&os);
    // The block and the encoder state refer to `vi`, so they are cleared before it.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

inline Bytes tone_ogg(double hz, uint32_t ms, uint32_t rate = 44100, uint32_t channels = 2, double amplitude = 0.5,
                      int serial = 12345) {
    return ogg_bytes(tone(hz, frames_of_ms(ms, rate), rate, channels, amplitude), rate, channels, serial);
}

// The packets of an Ogg file's first stream, in order, with their granule positions.
struct OggPacket {
    // A copy, since libogg's own packet memory is reused as reading goes on.
    Bytes data;
    // libogg gives -1 for a packet that is not the last one completed on its page.
    int64_t granule;
};
inline std::vector<OggPacket> ogg_packets(const Bytes &file) {
    std::vector<OggPacket> out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, long(file.size()));
    memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_stream_state os;
    bool started = false;
    ogg_page page;
    // The whole file is handed over at once, so anything but 1 means no further page follows
    // directly: reading stops at the end, at a cut page or at bytes that are not a page, and the
    // packets found so far are returned.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&os, ogg_page_serialno(&page));
            started = true;
        }
        // The stream took its serial number from the first page, so libogg refuses pages bearing
        // another one and their packets do not appear.
        ogg_stream_pagein(&os, &page);
        ogg_packet p;
        while (ogg_stream_packetout(&os, &p) == 1)
            out.push_back({Bytes(p.packet, p.packet + p.bytes), p.granulepos});
    }
    // `os` is set up only once a page has been found.
    if (started)
        ogg_stream_clear(&os);
    ogg_sync_clear(&sync);
    return out;
}

// Pages the packets as one stream of the given serial number, each header packet
// on a page of its own.
inline Bytes ogg_file(const std::vector<OggPacket> &packets, int serial = 12345) {
    Bytes out;
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_page page;
    auto put_page = [&]() {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    for (size_t i = 0; i < packets.size(); ++i) {
        ogg_packet p = {};
        // libogg's field is not const, but ogg_stream_packetin copies the bytes and leaves them
        // unchanged.
        p.packet = const_cast<unsigned char *>(packets[i].data.data());
        p.bytes = long(packets[i].data.size());
        p.b_o_s = i == 0;
        p.e_o_s = i + 1 == packets.size();
        p.granulepos = packets[i].granule;
        p.packetno = int64_t(i);
        ogg_stream_packetin(&os, &p);
        // A Vorbis stream opens with three header packets. Later packets gather until libogg finds
        // a page full, and the flush after the loop writes out the rest.
        if (i < 3)
            while (ogg_stream_flush(&os, &page))
                put_page();
        else
            while (ogg_stream_pageout(&os, &page))
                put_page();
    }
    while (ogg_stream_flush(&os, &page))
        put_page();
    ogg_stream_clear(&os);
    return out;
}

// A Vorbis setup header written field by field: codebooks first, then whatever the
// caller adds (the checks of the codebooks read no further).
struct SetupWriter {
    oggpack_buffer b;
    SetupWriter() {
        oggpack_writeinit(&b);
        // The packet type of a setup header, followed by the six letters that open each Vorbis
        // header packet.
        put(5, 8);
        for (const char *c = "vorbis"; *c; ++c)
            put(uint32_t(*c), 8);
    }
    ~SetupWriter() { oggpack_writeclear(&b); }
    void put(uint32_t value, int bits) { oggpack_write(&b, value, bits); }
    // A codebook with one length per entry (0: unused), unordered, and no lookup
    // unless `lookup` values of `value_bits` each follow (lookup type 2).
    void codebook(uint32_t dims, const std::vector<uint32_t> &lengths, uint32_t lookup = 0, int value_bits = 4) {
        put(0x564342, 24);
        put(dims, 16);
        put(uint32_t(lengths.size()), 24);
        put(0, 1); // unordered
        bool sparse = false;
        // One unused entry makes the whole book sparse, and each entry then carries a flag bit.
        // Lengths {1, 0, 2} give flag 1 and 0, flag 0 alone, flag 1 and 1.
        for (uint32_t l : lengths)
            sparse = sparse || l == 0;
        put(sparse ? 1 : 0, 1);
        for (uint32_t l : lengths) {
            if (sparse)
                put(l ? 1 : 0, 1);
            // Lengths are stored less one in 5 bits, so 1 to 32 can be written.
            if (l)
                put(l - 1, 5);
        }
        put(lookup ? 2 : 0, 4);
        if (lookup) {
            put(0, 32);
            put(0, 32);
            put(uint32_t(value_bits - 1), 4);
            put(0, 1);
            // `lookup` is the number of values written, not checked against the book: a reader of
            // type 2 expects entries times `dims` of them.
            for (uint32_t i = 0; i < lookup; ++i)
                put(1, value_bits);
        }
    }
    // A codebook of length-ordered codewords: `counts[i]` codewords of length first + i.
    void ordered_codebook(uint32_t dims, uint32_t entries, uint32_t first, const std::vector<uint32_t> &counts) {
        put(0x564342, 24);
        put(dims, 16);
        put(entries, 24);
        put(1, 1);
        put(first - 1, 5);
        uint32_t at = 0;
        for (uint32_t n : counts) {
            int bits = 0;
            // The field is as wide as the number of entries still without a length needs. With 8
            // entries and counts {2, 6}, the 2 takes 4 bits and the 6, with 6 left, takes 3.
            for (uint32_t left = entries - at; left; left >>= 1)
                ++bits;
            put(n, bits);
            at += n;
        }
        put(0, 4);
    }
    Bytes bytes() {
        // A last byte only partly filled is included, and the writer can go on being added to
        // afterwards.
        return Bytes(oggpack_get_buffer(&b), oggpack_get_buffer(&b) + oggpack_bytes(&b));
    }
};

inline bool write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // False when the path could not be opened, as the write then does nothing. A file already
    // there is replaced.
    return bool(out);
}

using ::TempDir;

} // namespace sound_files
