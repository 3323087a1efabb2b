// Software decoding of block-compressed images ("DXT1", "DXT3", "DXT5") into
// 32-bit 0xAARRGGBB pixels on the processor, without the graphics device.
#pragma once

#include "Core/Base/Types.h"
#include "Driver/Video/TextureDDS.h"

class InStream;

// Where decoded pixels go: width x height pixels, rows of exactly `width` pixels.
struct DXTImage {
    u32 *pixels;
    u32 width;
    u32 height;
};

// Decodes the top level that `source` stands at. The header gives the FourCC and
// the level's byte count (its linear size; 0 means the count the dimensions need),
// and the source is left after that many bytes. False, with nothing read or
// written, when no working memory can be had.
bool decode_dxt(const DXTImage &target, InStream *source, const DDSHeader &header);

// Decodes `size` bytes of blocks laid out row by row for a width x height image
// into pixels whose rows lie `row_pixels` apart. Blocks the data does not reach
// decode as all-zero blocks.
void decode_dxt_blocks(u32 fourcc, const u8 *data, u32 size, u32 width, u32 height, u32 *pixels, u32 row_pixels);

// Bytes of block data a width x height image needs: partial blocks count.
u64 dxt_level_bytes(u32 fourcc, u32 width, u32 height);
