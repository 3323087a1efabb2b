// The Ogg Vorbis gate: pages are found with libogg, as the decoder finds them, and
// the setup header's codebooks are read field by field (Vorbis I, codebook format)
// to see that every one can be built.
#include "Engine/Sound/OggCheck.h"

#include "Core/Containers/Array.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Core/Memory/Memory.h"
#include "Core/Text/AString.h"

#include <ogg/ogg.h>

#include <cstring>

namespace {

const u32 ChunkBytes = 65536;
// A page with the longest segment table and the largest body.
const u32 MaxPageBytes = 27 + 255 + 255 * 255;
// Where a page header's serial number ends.
const u32 SerialEnd = 18;
// Page marks of another stream whose checksum fails; a real file has next to none,
// and each costs a page's checksum, so a file with more is taken for damaged.
const u32 MaxStrayMarks = 64;
const u32 CodebookSync = 0x564342;
// The codeword space in units of the longest codeword (32 bits).
const u64 WholeCode = u64(1) << 32;

u32 read_at(InStream *in, u32 at, u8 *dst, u32 count) {
    if (at >= in->size())
        return 0;
    in->seek(at);
    return in->read_bytes(count, dst);
}

bool is_header(const ogg_packet &p, u8 type) {
    return p.bytes >= 7 && p.packet[0] == type && memcmp(p.packet + 1, "vorbis", 6) == 0;
}

// The first stream's serial number and its setup header (the third header packet),
// found as the decoder finds them: pages in order from the start, junk between them
// skipped. False when the file begins with no stream; `found` tells whether the
// stream is Vorbis with a setup header.
bool first_setup(InStream *in, u32 *serial, Array<u8> *setup, bool *found) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool have_stream = false, done = false;
    *found = false;
    u32 at = 0, packets = 0;
    while (!done) {
        ogg_page page;
        const int r = ogg_sync_pageout(&sync, &page);
        if (r < 0)
            continue; // bytes that are no page, skipped
        if (r == 0) {
            char *buffer = ogg_sync_buffer(&sync, long(ChunkBytes));
            const u32 n = buffer ? read_at(in, at, reinterpret_cast<u8 *>(buffer), ChunkBytes) : 0;
            if (n == 0)
                break;
            ogg_sync_wrote(&sync, long(n));
            at += n;
            continue;
        }
        if (!have_stream) {
            if (!ogg_page_bos(&page))
                break;
            *serial = u32(ogg_page_serialno(&page));
            ogg_stream_init(&stream, int(*serial));
            have_stream = true;
        }
        if (u32(ogg_page_serialno(&page)) != *serial)
            continue;
        if (ogg_stream_pagein(&stream, &page) != 0)
            break;
        ogg_packet packet;
        while (!done) {
            const int got = ogg_stream_packetout(&stream, &packet);
            if (got == 0)
                break;
            // A hole in the headers, or a first stream that is no Vorbis: the
            // decoder refuses those itself.
            if (got < 0 || (packets == 0 && !is_header(packet, 1))) {
                done = true;
                break;
            }
            if (++packets == 3) {
                *found = is_header(packet, 5) && setup->resize(u32(packet.bytes));
                if (*found)
                    memcpy(setup->data(), packet.packet, size_t(packet.bytes));
                done = true;
            }
        }
    }
    if (have_stream)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return have_stream;
}

// Whether a page the decoder would take begins at `at`: the capture pattern, a whole
// header and body, and a checksum that holds.
bool page_at(InStream *in, u32 at) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    bool page = false;
    if (char *buffer = ogg_sync_buffer(&sync, long(MaxPageBytes))) {
        const u32 n = read_at(in, at, reinterpret_cast<u8 *>(buffer), MaxPageBytes);
        ogg_sync_wrote(&sync, long(n));
        ogg_page found;
        page = ogg_sync_pageseek(&sync, &found) > 0;
    }
    ogg_sync_clear(&sync);
    return page;
}

// A page of another stream anywhere in the file, also inside another page's body
// (the decoder's search for the end of a stream starts at arbitrary places); or
// too many marks of one to tell.
bool other_stream(InStream *in, u32 serial, u32 *other) {
    u32 stray = 0;
    const u32 size = in->size();
    Array<u8> chunk(mem_tmp());
    if (!chunk.resize(ChunkBytes))
        return false;
    for (u32 base = 0; base < size; base += ChunkBytes - SerialEnd) {
        const u32 n = read_at(in, base, chunk.data(), ChunkBytes);
        const bool last = base + n >= size;
        // Places from `limit` on are looked at with the next chunk.
        const u32 limit = last ? n : ChunkBytes - SerialEnd;
        for (u32 p = 0; p < limit && p + SerialEnd <= n; ++p) {
            const u8 *b = chunk.data() + p;
            if (b[0] != 'O' || memcmp(b, "OggS", 4) != 0)
                continue;
            const u32 s = stream_bytes::le32(b + 14);
            if (s == serial)
                continue;
            if (page_at(in, base + p) || ++stray > MaxStrayMarks) {
                *other = s;
                return true;
            }
        }
        if (last || n == 0)
            break;
    }
    return false;
}

u32 bit_length(u32 v) {
    u32 n = 0;
    for (; v; v >>= 1)
        ++n;
    return n;
}

// The number of values of a lookup-1 codebook: the largest r with r^dims <= entries.
u32 lookup1_values(u32 entries, u32 dims) {
    auto fits = [entries, dims](u64 r) {
        u64 p = 1;
        for (u32 i = 0; i < dims && p <= entries; ++i)
            p *= r;
        return p <= entries;
    };
    u32 lo = 0, hi = entries; // fits(lo) always holds (dims >= 1)
    while (lo < hi) {
        const u32 mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Skips `bits` bits; false past the end of the packet.
bool skip_bits(oggpack_buffer *b, u64 bits) {
    while (bits > 0) {
        const u32 step = bits > (1u << 24) ? (1u << 24) : u32(bits);
        oggpack_adv(b, int(step));
        bits -= step;
    }
    return oggpack_bits(b) <= long(b->storage) * 8;
}

// Reads one codebook; false (with why) when it cannot be built.
bool codebook(oggpack_buffer *b, u32 index, u32 count, AString *why) {
    const long sync = oggpack_read(b, 24);
    const long dims = oggpack_read(b, 16);
    const long entries = oggpack_read(b, 24);
    if (entries < 0) {
        why->format("the setup header ends inside codebook %u of %u", index, count);
        return false;
    }
    if (u32(sync) != CodebookSync) {
        why->format("codebook %u of %u has no sync pattern", index, count);
        return false;
    }
    // A codebook without dimensions decodes no vector: decoding with it never ends.
    if (dims == 0 || bit_length(u32(dims)) + bit_length(u32(entries)) > 24) {
        why->format("codebook %u of %u has %ld entries of %ld dimensions", index, count, entries, dims);
        return false;
    }
    // The codeword space the lengths take, in units of a 32-bit codeword.
    u64 taken = 0;
    u32 used = 0, single_length = 0;
    auto take = [&](u32 length, u32 n) {
        taken += u64(n) << (32 - length);
        used += n;
        single_length = length;
    };
    const long ordered = oggpack_read(b, 1);
    if (ordered == 0) {
        const long sparse = oggpack_read(b, 1);
        for (long i = 0; i < entries; ++i) {
            const long flag = sparse ? oggpack_read(b, 1) : 1;
            if (flag == 0)
                continue;
            const long length = flag > 0 ? oggpack_read(b, 5) : -1;
            if (length < 0)
                break;
            take(u32(length) + 1, 1);
        }
    } else if (ordered == 1) {
        long length = oggpack_read(b, 5) + 1;
        for (long i = 0; i < entries && length > 0;) {
            const long n = oggpack_read(b, int(bit_length(u32(entries - i))));
            if (n < 0 || length > 32 || n > entries - i) {
                why->format("codebook %u of %u has codeword lengths past its entries", index, count);
                return false;
            }
            take(u32(length), u32(n));
            i += n;
            ++length;
        }
    }
    const long lookup = oggpack_read(b, 4);
    if (lookup == 1 || lookup == 2) {
        oggpack_adv(b, 32 + 32); // minimum and delta
        const long value_bits = oggpack_read(b, 4) + 1;
        oggpack_adv(b, 1); // sequence flag
        const u64 values = lookup == 1 ? lookup1_values(u32(entries), u32(dims)) : u64(entries) * u64(dims);
        if (value_bits <= 0 || !skip_bits(b, values * u64(value_bits))) {
            why->format("the setup header ends inside codebook %u of %u", index, count);
            return false;
        }
    } else if (lookup != 0) {
        why->format(lookup < 0 ? "the setup header ends inside codebook %u of %u"
                               : "codebook %u of %u has an unknown lookup type",
                    index, count);
        return false;
    }
    // Every codeword must have its place in one binary tree, and the tree must be
    // full; the only exception is a single codeword of one bit.
    if (used == 1 && single_length != 1) {
        why->format("codebook %u of %u has its one codeword %u bits long", index, count, single_length);
        return false;
    }
    if (used > 1 && taken != WholeCode) {
        why->format("codebook %u of %u: its codeword lengths %s the code", index, count,
                    taken > WholeCode ? "overfill" : "leave gaps in");
        return false;
    }
    return true;
}

bool codebooks(Array<u8> &setup, AString *why) {
    oggpack_buffer b;
    oggpack_readinit(&b, setup.data(), int(setup.count()));
    oggpack_adv(&b, 7 * 8); // packet type and "vorbis"
    const long count = oggpack_read(&b, 8);
    if (count < 0) {
        why->set("the setup header holds no codebooks");
        return false;
    }
    for (u32 i = 0; i < u32(count) + 1; ++i)
        if (!codebook(&b, i, u32(count) + 1, why))
            return false;
    return true;
}

} // namespace

bool ogg_check::refused(InStream *in, AString *why) {
    if (!in)
        return false;
    u32 serial = 0, other = 0;
    Array<u8> setup(mem_tmp());
    bool vorbis = false, refuse = false;
    // Another stream is looked for whatever the first one is: the decoder takes the
    // first Vorbis stream it finds, which need not be the first.
    if (first_setup(in, &serial, &setup, &vorbis)) {
        if (other_stream(in, serial, &other)) {
            why->format("it holds pages of more than one stream (serial numbers %u and %u): chained and "
                        "multiplexed files are not played",
                        serial, other);
            refuse = true;
        } else if (vorbis) {
            refuse = !codebooks(setup, why);
        }
    }
    in->seek(0);
    return refuse;
}
