// The processor's block decoder: a DDS header, then block data, decoded into an
// image whose size comes from the header (kept small), through both entries.
#include "FuzzSupport.h"

#include "Core/IO/InMemStream.h"
#include "Driver/Video/DXT.h"
#include "Driver/Video/TextureDDS.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    if (size < DDSHeaderSize || size > 0xFFFFFFF)
        return 0;
    DDSHeader header;
    header.decode(data);
    const u8 *blocks = data + DDSHeaderSize;
    const u32 block_bytes = u32(size - DDSHeaderSize);
    const u32 w = header.width % 257, h = header.height % 257;
    std::vector<u32> pixels(size_t(w) * h + 1, 0xDEADBEEF);
    DXTImage image{pixels.data(), w, h};
    InMemStream stream(blocks, block_bytes);
    decode_dxt(image, &stream, header);
    fuzz::check(pixels.back() == 0xDEADBEEF, "no pixel past the image");
    // Rows wider than the image, with data the blocks may not reach.
    const u32 row = w + (header.depth % 5);
    pixels.assign(size_t(row) * h + 1, 0xDEADBEEF);
    decode_dxt_blocks(header.pixel_format.fourcc, blocks, block_bytes, w, h, pixels.data(), row);
    fuzz::check(pixels.back() == 0xDEADBEEF, "no pixel past the rows");
    return 0;
}
