// The block decoder. Endpoints widen by shifting alone and the mid colours truncate,
// so the results are this decoder's own, not those of any graphics card.
#include "Driver/Video/DXT.h"

#include "Core/IO/Stream.h"

#include <cstring>
#include <new>

namespace {

// Unpacks 4 x 4 pixel blocks into 32-bit pixels. decode_dxt reads one level from the stream into
// working memory and hands it to decode_dxt_blocks, which walks the blocks row by row and clips
// them to the image. For each block, decode_block builds a four-colour table and sixteen alpha
// values, then joins them by the two-bit index of each pixel. Missing data is replaced by zero
// blocks, so a short stream still fills the whole target.
struct Rgb {
    u32 r, g, b;
};

// Splits a 5-6-5 colour. The low bits stay zero, so full red 31 becomes 248 and full green 63
// becomes 252.
Rgb widen(u32 c) { return Rgb{(c >> 11 & 0x1F) << 3, (c >> 5 & 0x3F) << 2, (c & 0x1F) << 3}; }

u32 pack_rgb(const Rgb &c) { return c.r << 16 | c.g << 8 | c.b; }

// The four colours of a colour half, alpha left at zero.
void colour_table(const u8 *half, bool three_colour_allowed, u32 out[4]) {
    u32 c0 = u32(half[0]) | u32(half[1]) << 8;
    u32 c1 = u32(half[2]) | u32(half[3]) << 8;
    Rgb e0 = widen(c0), e1 = widen(c1);
    out[0] = pack_rgb(e0);
    out[1] = pack_rgb(e1);
    // The raw 16-bit words are compared, not the widened colours; equal endpoints take this branch
    // too.
    if (three_colour_allowed && c0 <= c1) {
        out[2] = pack_rgb(Rgb{(e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2});
        out[3] = 0;
    } else {
        // Thirds between the endpoints: for 248 and 0 the results are (496 + 1) / 3 = 165 and (248
        // + 1) / 3 = 83.
        out[2] = pack_rgb(Rgb{(2 * e0.r + e1.r + 1) / 3, (2 * e0.g + e1.g + 1) / 3, (2 * e0.b + e1.b + 1) / 3});
        out[3] = pack_rgb(Rgb{(e0.r + 2 * e1.r + 1) / 3, (e0.g + 2 * e1.g + 1) / 3, (e0.b + 2 * e1.b + 1) / 3});
    }
}

void dxt5_alpha_table(u32 a0, u32 a1, u32 out[8]) {
    out[0] = a0;
    out[1] = a1;
    // The order of the endpoints selects the table. 255 and 0 give six steps between them, from
    // 219 down to 36; 0 and 255 give four steps, starting at 51, plus fixed 0 and 255.
    if (a0 > a1) {
        for (u32 k = 2; k < 8; ++k)
            out[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (u32 k = 2; k < 6; ++k)
            out[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        out[6] = 0;
        out[7] = 255;
    }
}

// One block into its 16 pixels, row by row.
void decode_block(u32 fourcc, const u8 *block, u32 out[16]) {
    bool dxt1 = fourcc == FourCC_DXT1;
    // In 16-byte blocks the alpha half comes first and the colour half second.
    const u8 *half = dxt1 ? block : block + 8;
    u32 colours[4];
    colour_table(half, dxt1, colours);
    u32 alpha[16];
    if (dxt1) {
        for (u32 i = 0; i < 16; ++i)
            alpha[i] = 255;
    } else if (fourcc == FourCC_DXT3) {
        for (u32 i = 0; i < 16; ++i) {
            u32 x = i % 4, y = i / 4;
            // Two pixels share a byte, the left one in the low four bits. Pixel 5 (x 1, y 1) is
            // the high half of byte 2.
            u8 byte = block[2 * y + x / 2];
            alpha[i] = u32(x & 1 ? byte >> 4 : byte & 0xF) << 4;
        }
    } else if (fourcc == FourCC_DXT5) {
        u32 table[8];
        dxt5_alpha_table(block[0], block[1], table);
        // Sixteen 3-bit indices fill 48 bits and cross byte borders, so they are gathered into one
        // integer first; pixel 5 uses bits 15 to 17.
        u64 bits = 0;
        for (u32 i = 0; i < 6; ++i)
            bits |= u64(block[2 + i]) << (8 * i);
        for (u32 i = 0; i < 16; ++i)
            alpha[i] = table[bits >> (3 * i) & 7];
    } else {
        memset(alpha, 0, sizeof(alpha));
    }
    for (u32 i = 0; i < 16; ++i) {
        // One byte per row, lowest bits leftmost: pixel 6 takes bits 4 and 5 of half[5].
        u32 index = half[4 + i / 4] >> (2 * (i % 4)) & 3;
        out[i] = alpha[i] << 24 | colours[index];
    }
}

} // namespace

u64 dxt_level_bytes(u32 fourcc, u32 width, u32 height) {
    if (width == 0 || height == 0)
        return 0;
    // Rounds up to whole blocks: 5 x 5 pixels need 2 x 2 blocks.
    return u64((width + 3) / 4) * ((height + 3) / 4) * dxt_block_size(fourcc);
}

void decode_dxt_blocks(u32 fourcc, const u8 *data, u32 size, u32 width, u32 height, u32 *pixels, u32 row_pixels) {
    const u32 block_size = fourcc == FourCC_DXT1 ? 8u : 16u;
    const u32 across = (width + 3) / 4, down = (height + 3) / 4;
    static const u8 zero_block[16] = {0};
    u32 decoded[16];
    for (u32 by = 0; by < down; ++by) {
        for (u32 bx = 0; bx < across; ++bx) {
            // A block only partly covered by the data counts as missing: with 16-byte blocks and
            // size 20, just the first is decoded.
            u64 at = (u64(by) * across + bx) * block_size;
            decode_block(fourcc, at + block_size <= size ? data + at : zero_block, decoded);
            // Partial blocks at the right and bottom edges keep only their pixels inside.
            for (u32 j = 0; j < 4 && by * 4 + j < height; ++j)
                for (u32 i = 0; i < 4 && bx * 4 + i < width; ++i)
                    pixels[u64(by * 4 + j) * row_pixels + bx * 4 + i] = decoded[j * 4 + i];
        }
    }
}

bool decode_dxt(const DXTImage &target, InStream *source, const DDSHeader &header) {
    const u32 fourcc = header.pixel_format.fourcc;
    const u64 needed = dxt_level_bytes(fourcc, target.width, target.height);
    const u32 given = header.pitch_or_linear_size;
    const u64 level = given ? given : needed;
    if (needed > 0xFFFFFFFFu)
        return false;
    // Only what the pixels need is kept; bytes past it are passed over.
    u8 *work = needed ? new (std::nothrow) u8[needed] : nullptr;
    if (needed && !work)
        return false;
    if (work)
        memset(work, 0, size_t(needed));
    // With 100 bytes given and 64 needed, 64 are read and 36 skipped, leaving the source at the
    // end of the level.
    u32 keep = u32(level < needed ? level : needed);
    u32 got = keep ? source->read_bytes(keep, work) : 0;
    if (level > keep && got == keep)
        source->skip(u32(level - keep));
    // Passes the count really read, so blocks after a short read come out as zero blocks.
    if (target.pixels && target.width && target.height)
        decode_dxt_blocks(fourcc, work, got, target.width, target.height, target.pixels, target.width);
    delete[] work;
    return true;
}
