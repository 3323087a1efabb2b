// The processor's block decoder: the colour and alpha tables block by block, the
// order of the blocks, and sources whose size or length does not fit the image.
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "Driver/Video/DXT.h"
#include "TextureWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef std::vector<u8> Bytes;

DDSHeader header_for(u32 fourcc, u32 linear_size) {
    DDSHeader h;
    h.pixel_format.fourcc = fourcc;
    h.pitch_or_linear_size = linear_size;
    return h;
}

// Decodes one 4 x 4 image from `block`.
std::vector<u32> decode_one(u32 fourcc, const Bytes &block) {
    std::vector<u32> pixels(16, 0xDEADBEEF);
    InMemStream in(block.data(), u32(block.size()));
    DXTImage image = {pixels.data(), 4, 4};
    EXPECT_TRUE(decode_dxt(image, &in, header_for(fourcc, u32(block.size()))));
    EXPECT_EQ(block.size(), in.cur_pos());
    return pixels;
}

// A colour half: endpoints, then the rows of indices (pixel x of a row at bits 2x).
Bytes colour_half(u16 c0, u16 c1, const u8 rows[4]) {
    return Bytes{u8(c0), u8(c0 >> 8), u8(c1), u8(c1 >> 8), rows[0], rows[1], rows[2], rows[3]};
}

u8 row_of(u32 i0, u32 i1, u32 i2, u32 i3) { return u8(i0 | i1 << 2 | i2 << 4 | i3 << 6); }

TEST(DxtDecoder, ColourTables) {
    const u8 ramp[4] = {row_of(0, 1, 2, 3), row_of(0, 1, 2, 3), row_of(0, 1, 2, 3), row_of(0, 1, 2, 3)};
    struct Case {
        const char *what;
        u32 fourcc;
        u16 c0, c1;
        u32 want[4]; // the colours of indices 0 to 3
    } cases[] = {
        // Red 0xF800 and blue 0x001F widen by shifting: 248, never 255.
        {"four-colour", FourCC_DXT1, 0xF800, 0x001F, {0xFFF80000, 0xFF0000F8, 0xFFA50053, 0xFF5300A5}},
        // c0 == c1 is the three-colour mode: index 2 the same colour, 3 opaque black.
        {"three-colour, equal ends", FourCC_DXT1, 0x07E0, 0x07E0, {0xFF00FC00, 0xFF00FC00, 0xFF00FC00, 0xFF000000}},
        {"three-colour, midpoint truncates", FourCC_DXT1, 0x0000, 0xFFFF,
         {0xFF000000, 0xFFF8FCF8, 0xFF7C7E7C, 0xFF000000}},
        // The other formats never use three colours, whatever the order of the ends.
        {"dxt3 colours", FourCC_DXT3, 0x0000, 0xFFFF, {0xF0000000, 0xF0F8FCF8, 0xF0535453, 0xF0A5A8A5}},
        {"unknown code: alpha 0", FourCC_DXT2, 0x0000, 0xFFFF, {0x00000000, 0x00F8FCF8, 0x00535453, 0x00A5A8A5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = colour_half(c.c0, c.c1, ramp);
        if (c.fourcc != FourCC_DXT1)
            block.insert(block.begin(), 8, 0xFF); // alpha half: all nibbles 15
        std::vector<u32> px = decode_one(c.fourcc, block);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(c.want[i % 4], px[i]) << std::hex << "pixel " << i;
    }
}

TEST(DxtDecoder, Dxt3AlphaNibbles) {
    // Row y of the alpha half is bytes 2y and 2y + 1; even x in the low nibble.
    Bytes block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    const u8 zero[4] = {0, 0, 0, 0};
    Bytes colour = colour_half(0xFFFF, 0x0000, zero);
    block.insert(block.end(), colour.begin(), colour.end());
    std::vector<u32> px = decode_one(FourCC_DXT3, block);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(i << 4, px[i] >> 24) << "pixel " << i; // 15 gives 240, not 255
        EXPECT_EQ(0x00F8FCF8u, px[i] & 0x00FFFFFF);
    }
}

TEST(DxtDecoder, Dxt5AlphaTables) {
    struct Case {
        const char *what;
        u8 a0, a1;
        u32 want[8]; // alpha of indices 0 to 7
    } cases[] = {
        {"eight values", 255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {"six values and the extremes", 0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {"equal ends", 100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    // Pixels 0 to 7 take indices 0 to 7, pixels 8 to 15 again 0 to 7.
    u64 bits = 0;
    for (u32 i = 0; i < 16; ++i)
        bits |= u64(i % 8) << (3 * i);
    const u8 zero[4] = {0, 0, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = {c.a0, c.a1};
        for (u32 i = 0; i < 6; ++i)
            block.push_back(u8(bits >> (8 * i)));
        Bytes colour = colour_half(0xF800, 0xF800, zero);
        block.insert(block.end(), colour.begin(), colour.end());
        std::vector<u32> px = decode_one(FourCC_DXT5, block);
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(c.want[i % 8], px[i] >> 24) << "pixel " << i;
            EXPECT_EQ(0x00F80000u, px[i] & 0x00FFFFFF); // pure red before the alpha
        }
    }
}

// An 8 x 8 "DXT1" image of four solid blocks: blocks lie row by row.
TEST(DxtDecoder, BlocksLieRowByRow) {
    const u8 zero[4] = {0, 0, 0, 0};
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Bytes data;
    for (u16 c : colours) {
        Bytes b = colour_half(c, c, zero);
        data.insert(data.end(), b.begin(), b.end());
    }
    std::vector<u32> px(64, 0);
    InMemStream in(data.data(), u32(data.size()));
    ASSERT_TRUE(decode_dxt(DXTImage{px.data(), 8, 8}, &in, header_for(FourCC_DXT1, u32(data.size()))));
    const u32 want[4] = {0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFFF8FCF8};
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            EXPECT_EQ(want[(y / 4) * 2 + x / 4], px[y * 8 + x]) << x << "," << y;
}

TEST(DxtDecoder, SizesThatDoNotFitTheImage) {
    const u8 zero[4] = {0, 0, 0, 0};
    Bytes white = colour_half(0xFFFF, 0xFFFF, zero);
    Bytes two_blocks = white;
    two_blocks.insert(two_blocks.end(), white.begin(), white.end());
    two_blocks.insert(two_blocks.end(), 5, 0xAB); // what follows the level
    struct Case {
        const char *what;
        u32 width, height;
        u32 linear_size;
        u32 source_bytes;   // of two_blocks
        u32 want_consumed;  // where the source is left
        u32 want_white;     // pixels decoded from the data; the rest come out opaque black
    } cases[] = {
        {"height 0: nothing written, the level still read", 4, 0, 8, 21, 8, 0},
        {"linear size beyond the image: passed over", 4, 4, 16, 21, 16, 16},
        {"linear size short of the image", 8, 4, 8, 21, 8, 16},
        {"source shorter than the linear size", 8, 4, 16, 12, 12, 16},
        {"no linear size: the dimensions decide", 8, 4, 0, 21, 16, 32},
        // A 6 x 5 image is 2 x 2 blocks; partial blocks keep only their inner pixels.
        {"partial blocks", 6, 5, 16, 21, 16, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> px(c.width * c.height + 4, 0x12345678);
        InMemStream in(two_blocks.data(), c.source_bytes);
        ASSERT_TRUE(decode_dxt(DXTImage{px.data(), c.width, c.height}, &in, header_for(FourCC_DXT1, c.linear_size)));
        EXPECT_EQ(c.want_consumed, in.cur_pos());
        u32 white_count = 0;
        for (u32 i = 0; i < c.width * c.height; ++i) {
            EXPECT_TRUE(px[i] == 0xFFF8FCF8 || px[i] == 0xFF000000) << std::hex << px[i];
            white_count += px[i] == 0xFFF8FCF8;
        }
        EXPECT_EQ(c.want_white, white_count);
        for (u32 i = c.width * c.height; i < px.size(); ++i)
            EXPECT_EQ(0x12345678u, px[i]) << "written past the image";
    }
}

TEST(DxtDecoder, ImpossibleSizesReadNothing) {
    Bytes data(64, 0);
    InMemStream in(data.data(), u32(data.size()));
    // More block bytes than a 32-bit count holds: no memory, nothing read.
    EXPECT_FALSE(decode_dxt(DXTImage{nullptr, 0x40000000, 0x40000000}, &in, header_for(FourCC_DXT5, 64)));
    EXPECT_EQ(0u, in.cur_pos());
}

// The builder's encoder picks endpoints and indices the decoder reads back.
TEST(DxtDecoder, EncodedSolidBlocksDecodeToTheirColour) {
    struct Case {
        packwriter::PixelFormat format;
        u32 fourcc;
        u32 texel, want;
    } cases[] = {
        {packwriter::PixelFormat::DXT1, FourCC_DXT1, 0xFFFF0000, 0xFFF80000},
        {packwriter::PixelFormat::DXT3, FourCC_DXT3, 0x8000FF00, 0x8000FC00},
        {packwriter::PixelFormat::DXT5, FourCC_DXT5, 0x400000FF, 0x400000F8},
    };
    for (const Case &c : cases) {
        u32 texels[16];
        for (u32 &t : texels)
            t = c.texel;
        Bytes block(16, 0);
        packwriter::encode_dxt_block(c.format, texels, block.data());
        block.resize(c.fourcc == FourCC_DXT1 ? 8 : 16);
        std::vector<u32> px = decode_one(c.fourcc, block);
        for (u32 p : px)
            EXPECT_EQ(c.want, p) << std::hex << c.fourcc;
    }
}

} // namespace
