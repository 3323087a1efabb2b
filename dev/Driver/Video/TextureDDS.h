// The DDS image header as texture records and saved files carry it: 124 bytes after
// the magic "DDS ", read and written field by field in little-endian order.
#pragma once

#include "Core/Base/Types.h"

class InStream;
class OutStream;

enum : u32 {
    DDSMagic = 0x20534444, // "DDS "
    DDSHeaderSize = 124,

    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PITCH = 0x8,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_MIPMAPCOUNT = 0x20000,
    DDSD_LINEARSIZE = 0x80000,

    DDPF_ALPHAPIXELS = 0x1,
    DDPF_FOURCC = 0x4,
    DDPF_RGB = 0x40,

    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_MIPMAP = 0x400000,

    DDSCAPS2_CUBEMAP = 0x200,
    DDSCAPS2_CUBEMAP_POSITIVEX = 0x400,
    DDSCAPS2_CUBEMAP_NEGATIVEX = 0x800,
    DDSCAPS2_CUBEMAP_POSITIVEY = 0x1000,
    DDSCAPS2_CUBEMAP_NEGATIVEY = 0x2000,
    DDSCAPS2_CUBEMAP_POSITIVEZ = 0x4000,
    DDSCAPS2_CUBEMAP_NEGATIVEZ = 0x8000,
    DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00,

    FourCC_DXT1 = 0x31545844,
    FourCC_DXT2 = 0x32545844,
    FourCC_DXT3 = 0x33545844,
    FourCC_DXT4 = 0x34545844,
    FourCC_DXT5 = 0x35545844,
};

struct DDSPixelFormat {
    u32 size;
    u32 flags;
    u32 fourcc;
    u32 rgb_bit_count;
    u32 r_mask, g_mask, b_mask, a_mask;
};

struct DDSHeader {
    u32 size;
    u32 flags;
    u32 height;
    u32 width;
    u32 pitch_or_linear_size;
    u32 depth;
    u32 mip_map_count;
    u32 reserved1[11];
    DDSPixelFormat pixel_format;
    u32 caps, caps2, caps3, caps4;
    u32 reserved2;

    DDSHeader();

    // From the 124 header bytes.
    void decode(const u8 *bytes);
    // Into 124 bytes.
    void encode(u8 *bytes) const;

    // Reads the 124 bytes at the stream's cursor; false when the stream ends first.
    bool read(InStream *stream);
    // False when a write fails.
    bool write(OutStream *stream) const;

    bool is_cube() const { return (caps & DDSCAPS_COMPLEX) && (caps2 & DDSCAPS2_CUBEMAP); }
    // The mip-map count when the header gives one (0 counts as 1), otherwise 1; never
    // more levels than halving the larger side down to 1 gives.
    u32 level_count() const;
    bool has_fourcc() const { return (pixel_format.flags & DDPF_FOURCC) != 0; }
};

// Bytes of one 4 x 4 block: 8 for "DXT1", 16 for the others.
inline u32 dxt_block_size(u32 fourcc) { return fourcc == FourCC_DXT1 ? 8u : 16u; }
inline bool is_dxt_fourcc(u32 format) {
    return format == FourCC_DXT1 || format == FourCC_DXT2 || format == FourCC_DXT3 || format == FourCC_DXT4 ||
           format == FourCC_DXT5;
}
// Blocks along one side of `pixels` pixels: partial blocks count, and there is always one.
inline u32 dxt_blocks(u32 pixels) { return pixels < 4 ? 1u : (pixels + 3) / 4; }
