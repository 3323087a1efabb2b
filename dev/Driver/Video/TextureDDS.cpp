// DDS headers taken apart and put together byte by byte.
#include "Driver/Video/TextureDDS.h"

#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"

#include <cstring>

// Converts a DDS header between its 124 file bytes and the struct through an array of 31
// little-endian words, so the machine's byte order never reaches the file. read and write put the
// stream transfer around decode and encode, and level_count works out how many mip levels the
// header really allows.
DDSHeader::DDSHeader() { memset(this, 0, sizeof(*this)); }

void DDSHeader::decode(const u8 *b) {
    u32 w[DDSHeaderSize / 4];
    for (u32 i = 0; i < DDSHeaderSize / 4; ++i)
        w[i] = stream_bytes::le32(b + 4 * i);
    size = w[0];
    flags = w[1];
    height = w[2];
    width = w[3];
    pitch_or_linear_size = w[4];
    depth = w[5];
    mip_map_count = w[6];
    // Words 7 to 17 are reserved1, so the pixel format starts at word 18, which is byte 72. encode
    // must keep the same numbering.
    for (u32 i = 0; i < 11; ++i)
        reserved1[i] = w[7 + i];
    pixel_format.size = w[18];
    pixel_format.flags = w[19];
    pixel_format.fourcc = w[20];
    pixel_format.rgb_bit_count = w[21];
    pixel_format.r_mask = w[22];
    pixel_format.g_mask = w[23];
    pixel_format.b_mask = w[24];
    pixel_format.a_mask = w[25];
    caps = w[26];
    caps2 = w[27];
    caps3 = w[28];
    caps4 = w[29];
    reserved2 = w[30];
}

void DDSHeader::encode(u8 *b) const {
    u32 w[DDSHeaderSize / 4] = {size, flags, height, width, pitch_or_linear_size, depth, mip_map_count};
    for (u32 i = 0; i < 11; ++i)
        w[7 + i] = reserved1[i];
    w[18] = pixel_format.size;
    w[19] = pixel_format.flags;
    w[20] = pixel_format.fourcc;
    w[21] = pixel_format.rgb_bit_count;
    w[22] = pixel_format.r_mask;
    w[23] = pixel_format.g_mask;
    w[24] = pixel_format.b_mask;
    w[25] = pixel_format.a_mask;
    w[26] = caps;
    w[27] = caps2;
    w[28] = caps3;
    w[29] = caps4;
    w[30] = reserved2;
    for (u32 i = 0; i < DDSHeaderSize / 4; ++i)
        stream_bytes::put_le32(b + 4 * i, w[i]);
}

bool DDSHeader::read(InStream *stream) {
    u8 bytes[DDSHeaderSize];
    // After a short read the missing fields decode as 0 instead of leftover stack contents, though
    // the result is still false.
    memset(bytes, 0, sizeof(bytes));
    u32 got = stream->read_bytes(DDSHeaderSize, bytes);
    decode(bytes);
    return got == DDSHeaderSize;
}

bool DDSHeader::write(OutStream *stream) const {
    u8 bytes[DDSHeaderSize];
    encode(bytes);
    return stream->write_bytes(bytes, DDSHeaderSize) != 0;
}

u32 DDSHeader::level_count() const {
    if (!(caps & DDSCAPS_MIPMAP) || !(flags & DDSD_MIPMAPCOUNT) || mip_map_count == 0)
        return 1;
    // Halving stops at 1 x 1: a larger count names levels no image has.
    u32 largest = width > height ? width : height;
    // For 256 x 64 with a count of 20, eight halvings of 256 give a chain of 9, so 9 is returned;
    // a count of 3 stays 3.
    u32 chain = 1;
    while (largest > 1) {
        largest >>= 1;
        ++chain;
    }
    return mip_map_count < chain ? mip_map_count : chain;
}
