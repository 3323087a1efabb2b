// Texture and atlas records for packages: PNG images in, "Texture" payloads (a DDS
// image with sampler bytes and the tag "TEX1") and "TextureAtlas" payloads (IMGS:
// names, A8R8G8B8 pages, one rectangle per image) out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packwriter {

typedef std::vector<uint8_t> Bytes;

// Pixels as 0xAARRGGBB, row by row from the top, no padding.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    Image() {}
    Image(uint32_t w, uint32_t h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    uint32_t &at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
};

bool load_png(const std::string &path, Image *out, std::string *error);
bool write_png(const std::string &path, const Image &image, std::string *error);

// The next mip level: half the size (at least 1), each pixel the mean of the up to
// four it covers, channel by channel.
Image half_image(const Image &image);

enum class PixelFormat { A8R8G8B8, DXT1, DXT3, DXT5 };

// "argb", "dxt1", "dxt3", "dxt5"; false for anything else.
bool parse_pixel_format(const std::string &text, PixelFormat *out);
// The DDS four-character code of a block format, 0 for A8R8G8B8.
uint32_t fourcc_of(PixelFormat format);

// One 4 x 4 block (texels row by row) into 8 bytes ("DXT1") or 16 bytes.
void encode_dxt_block(PixelFormat format, const uint32_t texels[16], uint8_t *out);
// A whole level: blocks row by row (edge blocks repeat the last row and column), or
// for A8R8G8B8 the bytes blue, green, red, alpha of every pixel.
Bytes encode_level(PixelFormat format, const Image &image);

struct TextureOptions {
    PixelFormat format = PixelFormat::A8R8G8B8;
    uint32_t levels = 1;                  // 0: every level down to 1 x 1
    uint8_t address_u = 1, address_v = 1; // D3DTEXTUREADDRESS; 1 wraps
    uint8_t filter = 2;                   // minification and magnification; 2 is linear
    uint8_t mip_filter = 2;
    uint32_t row_padding = 0; // A8R8G8B8 only: bytes after every row of the top level
};

// Reads "format=", "mips=", "address=", "address_u=", "address_v=", "filter=" and
// "mip_filter=" options; false with a message for anything else.
bool parse_texture_option(const std::string &token, TextureOptions *options, std::string *error);

// The payload of a "Texture" record (what follows the record head).
bool make_texture(const Image &image, const TextureOptions &options, Bytes *payload, std::string *error);
// A cube: faces in the order +X, -X, +Y, -Y, +Z, -Z, null for a face left out;
// every face square and of one size.
bool make_cube_texture(const Image *const faces[6], const TextureOptions &options, Bytes *payload,
                       std::string *error);

struct AtlasImage {
    std::string name;
    Image image;
};

struct AtlasOptions {
    uint32_t page_width = 256;
    uint32_t page_height = 256;
    uint32_t padding = 0; // transparent pixels kept between images
};

// Where an image went: page and pixel rectangle.
struct AtlasPlacement {
    std::string name;
    uint32_t page, x, y, width, height;
};

// The payload of a "TextureAtlas" record: the images packed onto as many pages as
// they need, in the order given (names must differ).
bool make_atlas(const std::vector<AtlasImage> &images, const AtlasOptions &options, Bytes *payload,
                std::string *error, std::vector<AtlasPlacement> *placements = nullptr);

} // namespace packwriter
