// Texture and atlas payloads, laid out field by field in little-endian order, with
// a small block encoder of our own for the compressed formats.
#include "TextureWriter.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <stb_rect_pack.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

namespace packwriter {

namespace {

// The first letter sits in the lowest byte, so put_u32 writes the code in reading order:
// 0x31545844 goes out as 44 58 54 31, "DXT1".
const uint32_t FourCC_DXT1 = 0x31545844, FourCC_DXT3 = 0x33545844, FourCC_DXT5 = 0x35545844;
const uint32_t Tex1Tag = 0x31584554;  // "TEX1"
const uint32_t ImgsMagic = 0x53474D49; // "IMGS"

void put_u8(Bytes *out, uint8_t v) { out->push_back(v); }
void put_u16(Bytes *out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void put_u32(Bytes *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
// Copies the bits through memcpy, as reading a float through an integer pointer is undefined in
// C++. 1.0f goes out as 00 00 80 3F.
void put_f32(Bytes *out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof(bits));
    put_u32(out, bits);
}

uint32_t channel(uint32_t argb, int shift) { return argb >> shift & 0xFF; }

struct Rgb {
    int r, g, b;
};

// Scales each channel to 5 or 6 bits, rounding to the nearest step: red 128 gives (128 * 31 + 127)
// / 255 = 16, and 255 gives 31.
uint16_t to565(uint32_t argb) {
    uint32_t r = (channel(argb, 16) * 31 + 127) / 255;
    uint32_t g = (channel(argb, 8) * 63 + 127) / 255;
    uint32_t b = (channel(argb, 0) * 31 + 127) / 255;
    return uint16_t(r << 11 | g << 5 | b);
}

// As a graphics card widens an endpoint: the top bits repeated below.
Rgb from565(uint16_t c) {
    // Repeating the top bits makes the full range reachable: 31 becomes 248 | 7 = 255, where a
    // plain shift would stop at 248. 16 becomes 128 | 4 = 132.
    int r = c >> 11 & 0x1F, g = c >> 5 & 0x3F, b = c & 0x1F;
    return Rgb{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Squared distance in red, green and blue; alpha plays no part. The largest value is 3 * 255 * 255
// = 195075, well within an int.
int distance(const Rgb &p, uint32_t argb) {
    int dr = p.r - int(channel(argb, 16)), dg = p.g - int(channel(argb, 8)), db = p.b - int(channel(argb, 0));
    return dr * dr + dg * dg + db * db;
}

// The weights add up to 1000, and the sum is not divided back because callers only compare results
// with each other.
int luminance(uint32_t argb) {
    return int(channel(argb, 16)) * 299 + int(channel(argb, 8)) * 587 + int(channel(argb, 0)) * 114;
}

// Colour half: endpoints at the darkest and brightest texels, each texel on the
// nearest of the palette a card decodes. "DXT1" texels under half alpha become the
// transparent index of the three-colour mode.
void encode_colour_half(const uint32_t texels[16], bool dxt1, uint8_t *out) {
    bool transparent[16];
    bool any_transparent = false;
    // -1 means no opaque texel has been seen. Transparent texels are skipped so that their
    // invisible colour cannot pull an endpoint away from the visible ones.
    int lo = -1, hi = -1;
    for (int i = 0; i < 16; ++i) {
        transparent[i] = dxt1 && channel(texels[i], 24) < 128;
        any_transparent = any_transparent || transparent[i];
        if (transparent[i])
            continue;
        if (lo < 0 || luminance(texels[i]) < luminance(texels[lo]))
            lo = i;
        if (hi < 0 || luminance(texels[i]) > luminance(texels[hi]))
            hi = i;
    }
    // With every texel transparent both endpoints are 0, which makes c0 equal c1 and so still
    // selects the three-colour mode needed for index 3.
    uint16_t a = lo >= 0 ? to565(texels[lo]) : 0, b = hi >= 0 ? to565(texels[hi]) : 0;
    uint16_t c0, c1;
    if (any_transparent) {
        c0 = std::min(a, b); // c0 <= c1 selects the three-colour mode
        c1 = std::max(a, b);
    } else {
        // The larger value goes first to ask for four colours. Brightness order and 565 order can
        // differ, so the endpoints are compared again here as plain numbers.
        c0 = std::max(a, b);
        c1 = std::min(a, b);
    }
    // A "DXT1" block of one single colour has c0 == c1 and is decoded with three colours even when
    // nothing is transparent, so the palette must follow the comparison and not any_transparent.
    // The other formats use four colours whatever the order.
    const bool three = dxt1 && c0 <= c1;
    Rgb p[4];
    p[0] = from565(c0);
    p[1] = from565(c1);
    if (three) {
        p[2] = Rgb{(p[0].r + p[1].r + 1) / 2, (p[0].g + p[1].g + 1) / 2, (p[0].b + p[1].b + 1) / 2};
        p[3] = Rgb{0, 0, 0};
    } else {
        // The two in-between colours lie a third of the way from each endpoint: for red 255 and 0
        // they are 511 / 3 = 170 and 256 / 3 = 85.
        p[2] = Rgb{(2 * p[0].r + p[1].r + 1) / 3, (2 * p[0].g + p[1].g + 1) / 3, (2 * p[0].b + p[1].b + 1) / 3};
        p[3] = Rgb{(p[0].r + 2 * p[1].r + 1) / 3, (p[0].g + 2 * p[1].g + 1) / 3, (p[0].b + 2 * p[1].b + 1) / 3};
    }
    // In three-colour mode index 3 decodes as transparent, so opaque texels may choose among the
    // first three entries only.
    const int choices = three ? 3 : 4;
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    for (int row = 0; row < 4; ++row) {
        // One byte holds a row, with the leftmost texel in the lowest two bits: indices 0, 1, 2, 3
        // give 0 + 4 + 32 + 192 = 0xE4. On equal distance the lower index stays.
        uint8_t bits = 0;
        for (int col = 0; col < 4; ++col) {
            int i = row * 4 + col, best = 0;
            if (transparent[i]) {
                best = 3;
            } else {
                for (int k = 1; k < choices; ++k)
                    if (distance(p[k], texels[i]) < distance(p[best], texels[i]))
                        best = k;
            }
            bits |= uint8_t(best << (2 * col));
        }
        out[4 + row] = bits;
    }
}

void encode_dxt3_alpha(const uint32_t texels[16], uint8_t *out) {
    // The loop below merges half bytes with |=, so the bytes have to start at zero.
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    for (int i = 0; i < 16; ++i) {
        // Rounds alpha to 4 bits: 128 gives (128 * 15 + 127) / 255 = 8.
        uint32_t a = (channel(texels[i], 24) * 15 + 127) / 255;
        int x = i % 4, y = i / 4;
        // Two texels share a byte, the left one in the low half. Texel 6 has x = 2 and y = 1 and
        // so lands in the low half of byte 3.
        out[2 * y + x / 2] |= uint8_t(x & 1 ? a << 4 : a);
    }
}

void encode_dxt5_alpha(const uint32_t texels[16], uint8_t *out) {
    // Starts from the opposite extremes so that the first texel replaces both. a0 ends as the
    // highest alpha and a1 as the lowest; a0 > a1 is what selects the mode with six values in
    // between.
    uint32_t a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, channel(texels[i], 24));
        a1 = std::min(a1, channel(texels[i], 24));
    }
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    uint32_t table[8] = {a0, a1};
    // Entries 2 to 7 step from a0 down to a1 in sevenths, rounded: for 255 and 0, entry 2 is 1533
    // / 7 = 219 and entry 7 is 258 / 7 = 36.
    for (uint32_t k = 2; k < 8; ++k)
        table[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    uint64_t bits = 0;
    // With a0 == a1 the search is skipped and all indices stay 0, which decodes to a0. Otherwise
    // the sixteen 3-bit indices fill 48 bits, texel 0 lowest, and are written as six bytes.
    for (int i = 0; a0 != a1 && i < 16; ++i) {
        int a = int(channel(texels[i], 24)), best = 0;
        for (int k = 1; k < 8; ++k)
            if (std::abs(int(table[k]) - a) < std::abs(int(table[best]) - a))
                best = k;
        bits |= uint64_t(best) << (3 * i);
    }
    for (int i = 0; i < 6; ++i)
        out[2 + i] = uint8_t(bits >> (8 * i));
}

// Rounds up to whole blocks, at least one: 4 pixels need 1 block, 5 need 2.
uint32_t blocks_of(uint32_t pixels) { return pixels < 4 ? 1 : (pixels + 3) / 4; }

// Counts levels down to 1 x 1, halving by the same rule as half_image. 8 x 2 goes through 4 x 1
// and 2 x 1 to 1 x 1, which makes 4 levels.
uint32_t chain_length(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// Accepts one to nine decimal digits and nothing else, no sign or space. Nine digits reach at most
// 999999999, so the value fits in 32 bits without an overflow check.
bool parse_number(const std::string &text, uint32_t *out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = uint32_t(strtoul(text.c_str(), nullptr, 10));
    return true;
}

// A named value or its number.
bool parse_choice(const std::string &text, const char *const *names, uint32_t count, uint8_t *out) {
    // The position in the table is the value stored. A null entry marks a value without a name,
    // which can still be given as a number.
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] && text == names[i]) {
            *out = uint8_t(i);
            return true;
        }
    }
    uint32_t n;
    // Numbers are limited by what fits in the byte, not by count.
    if (parse_number(text, &n) && n < 256) {
        *out = uint8_t(n);
        return true;
    }
    return false;
}

// Order matters in both tables, because the index goes into the payload as it is. Address value 0
// has no name.
const char *const AddressNames[] = {nullptr, "wrap", "mirror", "clamp", "border", "mirroronce"};
const char *const FilterNames[] = {"none", "point", "linear", "anisotropic"};

// The DDS part and the sampler bytes and tag after it.
bool make_texture_payload(const Image *const *faces, uint32_t face_count, uint32_t face_bits,
                          const TextureOptions &options, Bytes *payload, std::string *error) {
    // The first face present sets the size that all the others must match; if none is present the
    // call fails.
    const Image *first = nullptr;
    for (uint32_t f = 0; f < face_count && !first; ++f)
        first = faces[f];
    if (!first || first->width == 0 || first->height == 0) {
        *error = "no image";
        return false;
    }
    const uint32_t w = first->width, h = first->height;
    for (uint32_t f = 0; f < face_count; ++f) {
        if (faces[f] && (faces[f]->width != w || faces[f]->height != h)) {
            *error = "the faces of a cube must all have one size";
            return false;
        }
    }
    const bool blocks = options.format != PixelFormat::A8R8G8B8;
    if (options.row_padding && blocks) {
        *error = "row padding is for A8R8G8B8 textures only";
        return false;
    }
    // An option of 0 levels means the whole chain. Asking for more levels than the chain has is
    // refused, as halving past 1 x 1 would only repeat the last pixel.
    const uint32_t chain = chain_length(w, h);
    const uint32_t levels = options.levels ? options.levels : chain;
    if (levels > chain) {
        *error = "a " + std::to_string(w) + "x" + std::to_string(h) + " image has at most " + std::to_string(chain) +
                 " levels, not " + std::to_string(levels);
        return false;
    }
    // face_count stays 6 for a cube with faces left out; face_bits tells which ones are there.
    const bool cube = face_count == 6;
    const uint32_t fourcc = fourcc_of(options.format);
    const uint32_t top_pitch = w * 4 + options.row_padding;

    // Everything is collected in a local buffer and swapped into payload at the very end, so a
    // failed call leaves the caller's payload as it was.
    Bytes out;
    put_u32(&out, 0x20534444); // "DDS "
    put_u32(&out, 124);
    // Caps, height, width and pixel format are marked as present, then either the total size
    // (blocks) or the row pitch (plain pixels), to agree with the size field written after the
    // width.
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (blocks ? 0x80000 : 0x8);
    if (levels > 1)
        flags |= 0x20000;
    put_u32(&out, flags);
    put_u32(&out, h);
    put_u32(&out, w);
    // For blocks, the byte size of the top level: 16 x 16 in "DXT1" is 4 * 4 * 8 = 128. For plain
    // pixels, the bytes in one row including its padding.
    put_u32(&out, blocks ? blocks_of(w) * blocks_of(h) * (fourcc == FourCC_DXT1 ? 8 : 16) : top_pitch);
    put_u32(&out, 0);                     // depth
    put_u32(&out, levels > 1 ? levels : 0);
    for (int i = 0; i < 11; ++i)
        put_u32(&out, 0);
    put_u32(&out, 32); // pixel format
    // Either "the four-character code is valid" or "RGB with alpha"; the bit count and masks after
    // it are filled in only for the second case.
    put_u32(&out, blocks ? 0x4 : 0x41);
    put_u32(&out, fourcc);
    put_u32(&out, blocks ? 0 : 32);
    // The red, green, blue and alpha masks match the 0xAARRGGBB layout of Image.
    put_u32(&out, blocks ? 0 : 0x00FF0000);
    put_u32(&out, blocks ? 0 : 0x0000FF00);
    put_u32(&out, blocks ? 0 : 0x000000FF);
    put_u32(&out, blocks ? 0 : 0xFF000000);
    // A texture with several levels is also marked as mipmapped and complex; a cube is complex
    // even with a single level.
    uint32_t caps = 0x1000;
    if (levels > 1)
        caps |= 0x400000 | 0x8;
    if (cube)
        caps |= 0x8;
    put_u32(&out, caps);
    put_u32(&out, cube ? 0x200 | face_bits : 0);
    put_u32(&out, 0);
    put_u32(&out, 0);
    put_u32(&out, 0);

    // Each face is written with its whole chain of levels before the next face starts, as the DDS
    // layout has it. A face left out adds no bytes.
    for (uint32_t f = 0; f < face_count; ++f) {
        if (!faces[f])
            continue;
        // A copy, since the loop replaces it with its own half at each level; the caller's image
        // is not touched.
        Image level = *faces[f];
        uint32_t pitch = top_pitch;
        for (uint32_t l = 0; l < levels; ++l) {
            if (l > 0) {
                level = half_image(level);
                // Padded rows halve the way readers of such records expect.
                pitch = options.row_padding ? (pitch / 2 + 3) & ~3u : level.width * 4;
            }
            Bytes data = encode_level(options.format, level);
            if (blocks || pitch == level.width * 4) {
                out.insert(out.end(), data.begin(), data.end());
            } else {
                // Padded rows, traced for width 10 and padding 8: the pitch runs 48, 24, 12, 8
                // while the pixels of a row take 40, 20, 8, 4 bytes, and zeros fill the
                // difference.
                for (uint32_t y = 0; y < level.height; ++y) {
                    auto row = data.begin() + size_t(y) * level.width * 4;
                    out.insert(out.end(), row, row + level.width * 4);
                    // The subtraction relies on the pitch being no smaller than the row. Halving
                    // keeps it so: half of a pitch that covers w pixels, rounded up to a multiple
                    // of 4, still covers max(1, w / 2) pixels.
                    out.insert(out.end(), pitch - level.width * 4, 0);
                }
            }
        }
    }
    // The sampler bytes come straight after the last level, in this fixed order, with the tag
    // closing the payload.
    put_u8(&out, options.address_u);
    put_u8(&out, options.address_v);
    put_u8(&out, options.filter);
    put_u8(&out, options.mip_filter);
    put_u32(&out, Tex1Tag);
    if (out.size() > 0xFFFFFF00u) {
        *error = "the texture is too large for a package record";
        return false;
    }
    payload->swap(out);
    return true;
}

} // namespace

bool load_png(const std::string &path, Image *out, std::string *error) {
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels makes stb_image expand grey, palette and RGB files, so the loop below
    // can count on four bytes per pixel. n receives the channel count of the file and is not used.
    unsigned char *rgba = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!rgba) {
        const char *reason = stbi_failure_reason();
        *error = "can't read PNG \"" + path + "\"" + (reason ? std::string(" (") + reason + ")" : std::string());
        return false;
    }
    out->width = uint32_t(w);
    out->height = uint32_t(h);
    out->pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < out->pixels.size(); ++i) {
        const unsigned char *p = rgba + 4 * i;
        // Reorders the bytes red, green, blue, alpha into one number: FF 00 00 FF, opaque red,
        // becomes 0xFFFF0000.
        out->pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // The buffer belongs to stb_image and is no longer needed once the pixels are copied.
    stbi_image_free(rgba);
    return true;
}

// The reverse of load_png. The image must hold width * height pixels, because the buffer is sized
// from the pixels while the writer goes by width and height.
bool write_png(const std::string &path, const Image &image, std::string *error) {
    std::vector<unsigned char> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t p = image.pixels[i];
        rgba[4 * i] = uint8_t(p >> 16);
        rgba[4 * i + 1] = uint8_t(p >> 8);
        rgba[4 * i + 2] = uint8_t(p);
        rgba[4 * i + 3] = uint8_t(p >> 24);
    }
    // The width limit keeps the row stride, width * 4, within an int. Empty images are turned away
    // before the library sees them.
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 ||
        !stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, rgba.data(), int(image.width * 4))) {
        *error = "can't write PNG \"" + path + "\"";
        return false;
    }
    return true;
}

// Expects an image of at least 1 x 1; make_texture_payload checks that before it builds any level.
Image half_image(const Image &image) {
    Image out(std::max(1u, image.width / 2), std::max(1u, image.height / 2));
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    uint32_t sx = 2 * x + dx, sy = 2 * y + dy;
                    // Matters when a side is 1: the second column or row lies outside, and the
                    // mean is taken over the 1 or 2 pixels left. With a larger odd side the last
                    // column or row is not read, as 5 halves to 2.
                    if (sx >= image.width || sy >= image.height)
                        continue;
                    uint32_t p = image.at(sx, sy);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p >> (8 * c) & 0xFF;
                    ++n;
                }
            uint32_t p = 0;
            // Adding n / 2 rounds to the nearest value: 10 and 11 give (21 + 1) / 2 = 11. Without
            // it each level would come out slightly darker than the one before.
            for (int c = 0; c < 4; ++c)
                p |= ((sum[c] + n / 2) / n) << (8 * c);
            out.at(x, y) = p;
        }
    }
    return out;
}

bool parse_pixel_format(const std::string &text, PixelFormat *out) {
    if (text == "argb")
        *out = PixelFormat::A8R8G8B8;
    else if (text == "dxt1")
        *out = PixelFormat::DXT1;
    else if (text == "dxt3")
        *out = PixelFormat::DXT3;
    else if (text == "dxt5")
        *out = PixelFormat::DXT5;
    else
        return false;
    return true;
}

uint32_t fourcc_of(PixelFormat format) {
    switch (format) {
    case PixelFormat::DXT1: return FourCC_DXT1;
    case PixelFormat::DXT3: return FourCC_DXT3;
    case PixelFormat::DXT5: return FourCC_DXT5;
    // A8R8G8B8 gets 0, which make_texture_payload writes as the empty code field of the header.
    default: return 0;
    }
}

void encode_dxt_block(PixelFormat format, const uint32_t texels[16], uint8_t *out) {
    if (format == PixelFormat::DXT1) {
        encode_colour_half(texels, true, out);
        return;
    }
    // Anything that is not "DXT1" or "DXT3" is taken as "DXT5", so A8R8G8B8 must not be passed in;
    // encode_level returns before it gets here.
    if (format == PixelFormat::DXT3)
        encode_dxt3_alpha(texels, out);
    else
        encode_dxt5_alpha(texels, out);
    // Alpha fills the first 8 bytes and colour the last 8. Passing false keeps the colour half
    // from cutting out texels by alpha, which already has a half of its own.
    encode_colour_half(texels, false, out + 8);
}

Bytes encode_level(PixelFormat format, const Image &image) {
    Bytes out;
    if (format == PixelFormat::A8R8G8B8) {
        out.reserve(image.pixels.size() * 4);
        for (uint32_t p : image.pixels)
            put_u32(&out, p); // little-endian 0xAARRGGBB is blue, green, red, alpha
        return out;
    }
    const uint32_t block = format == PixelFormat::DXT1 ? 8 : 16;
    const uint32_t across = blocks_of(image.width), down = blocks_of(image.height);
    out.resize(size_t(across) * down * block);
    uint32_t texels[16];
    for (uint32_t by = 0; by < down; ++by)
        for (uint32_t bx = 0; bx < across; ++bx) {
            for (uint32_t i = 0; i < 16; ++i) {
                // Clamping repeats the edge. At width 5 the second block asks for columns 4 to 7
                // and gets column 4 four times. The image must not be empty, as width - 1 would
                // wrap around.
                uint32_t x = std::min(bx * 4 + i % 4, image.width - 1), y = std::min(by * 4 + i / 4, image.height - 1);
                texels[i] = image.at(x, y);
            }
            encode_dxt_block(format, texels, out.data() + (size_t(by) * across + bx) * block);
        }
    return out;
}

bool parse_texture_option(const std::string &token, TextureOptions *options, std::string *error) {
    // Splits at the first "=", so any further one belongs to the value.
    size_t eq = token.find('=');
    std::string key = eq == std::string::npos ? token : token.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : token.substr(eq + 1);
    // Stays false for an unknown key as well as for a bad value, so both end in the same message.
    bool ok = false;
    if (key == "format") {
        ok = parse_pixel_format(value, &options->format);
    } else if (key == "mips") {
        uint32_t n = 0;
        // "all" is stored as 0, while a typed 0 is refused. The upper limit depends on the image
        // and is checked in make_texture_payload.
        if (value == "all") {
            options->levels = 0;
            ok = true;
        } else if (parse_number(value, &n) && n >= 1) {
            options->levels = n;
            ok = true;
        }
    } else if (key == "address") {
        ok = parse_choice(value, AddressNames, 6, &options->address_u);
        // One value serves both directions; an "address_v=" read after it replaces the second.
        options->address_v = options->address_u;
    } else if (key == "address_u") {
        ok = parse_choice(value, AddressNames, 6, &options->address_u);
    } else if (key == "address_v") {
        ok = parse_choice(value, AddressNames, 6, &options->address_v);
    } else if (key == "filter") {
        ok = parse_choice(value, FilterNames, 4, &options->filter);
    } else if (key == "mip_filter") {
        // A count of 3 leaves the name "anisotropic" out for mip levels.
        ok = parse_choice(value, FilterNames, 3, &options->mip_filter);
    }
    if (!ok)
        *error = "bad texture option \"" + token + "\"";
    return ok;
}

// A plain texture is passed on as a list of one face with no cube bits.
bool make_texture(const Image &image, const TextureOptions &options, Bytes *payload, std::string *error) {
    const Image *faces[1] = {&image};
    return make_texture_payload(faces, 1, 0, options, payload, error);
}

bool make_cube_texture(const Image *const faces[6], const TextureOptions &options, Bytes *payload,
                       std::string *error) {
    uint32_t bits = 0;
    for (uint32_t f = 0; f < 6; ++f) {
        if (!faces[f])
            continue;
        if (faces[f]->width != faces[f]->height) {
            *error = "the faces of a cube must be square";
            return false;
        }
        // One DDS flag for each face present, from 0x400 for +X up to 0x400 << 5 = 0x8000 for -Z.
        bits |= 0x400u << f;
    }
    return make_texture_payload(faces, 6, bits, options, payload, error);
}

// Works in three steps: check the images and gather their names, place them page by page, then
// write names, pages and rectangles. Payload and placements are set only on success.
bool make_atlas(const std::vector<AtlasImage> &images, const AtlasOptions &options, Bytes *payload,
                std::string *error, std::vector<AtlasPlacement> *placements) {
    const uint32_t pw = options.page_width, ph = options.page_height, pad = options.padding;
    // The limits keep later sums in range: a full page is 8192 * 8192 * 4 = 268435456 bytes, and a
    // side plus padding is at most 8448.
    if (pw == 0 || ph == 0 || pw > 8192 || ph > 8192 || pad > 256) {
        *error = "pages must be 1 to 8192 pixels a side and padding at most 256";
        return false;
    }
    // The names in the form the engine's name table reads.
    Bytes names;
    std::set<std::string> seen;
    for (const AtlasImage &img : images) {
        if (!seen.insert(img.name).second) {
            *error = "image name \"" + img.name + "\" is given twice";
            return false;
        }
        // Compared without padding, because the packing area below is enlarged by the same
        // padding.
        if (img.image.width == 0 || img.image.height == 0 || img.image.width > pw || img.image.height > ph) {
            *error = "image \"" + img.name + "\" (" + std::to_string(img.image.width) + "x" +
                     std::to_string(img.image.height) + ") does not fit a " + std::to_string(pw) + "x" +
                     std::to_string(ph) + " page";
            return false;
        }
        // Length plus at least one zero, rounded up to a multiple of 4: "abc" takes 4 bytes,
        // "abcd" takes 8.
        size_t room = (img.name.size() + 4) & ~size_t(3);
        names.insert(names.end(), img.name.begin(), img.name.end());
        names.insert(names.end(), room - img.name.size(), 0);
    }
    // The byte count of the names and the number of images are both written as 16-bit fields.
    if (names.size() > 0xFFFF || images.size() > 0xFFFF) {
        *error = "too many image names for one atlas (at most 65535 bytes of names)";
        return false;
    }

    // Pages are filled one after the other with what is left.
    std::vector<AtlasPlacement> placed(images.size());
    // Indices of the images not placed yet. Each round fills one page and carries the rest over to
    // the next.
    std::vector<size_t> left(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        left[i] = i;
    uint32_t page_count = 0;
    while (!left.empty()) {
        // As many nodes as the area is wide lets stb_rect_pack work to the exact pixel instead of
        // rounding widths up. The context points into this vector, so it must live until packing
        // is done.
        std::vector<stbrp_node> nodes(pw + pad);
        stbrp_context context;
        // Each image carries its padding on the right and bottom, and the area grows by the same
        // amount so that none is wasted at the page edge: with padding 2, a 256-pixel image takes
        // 258 of 258.
        stbrp_init_target(&context, int(pw + pad), int(ph + pad), nodes.data(), int(nodes.size()));
        std::vector<stbrp_rect> rects(left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            // The id carries the index of the image through the packer, so results are matched by
            // id and not by position.
            rects[i].id = int(left[i]);
            rects[i].w = int(images[left[i]].image.width + pad);
            rects[i].h = int(images[left[i]].image.height + pad);
        }
        stbrp_pack_rects(&context, rects.data(), int(rects.size()));
        std::vector<size_t> next;
        for (const stbrp_rect &r : rects) {
            if (!r.was_packed) {
                next.push_back(size_t(r.id));
                continue;
            }
            const Image &img = images[size_t(r.id)].image;
            placed[size_t(r.id)] = AtlasPlacement{images[size_t(r.id)].name, page_count, uint32_t(r.x), uint32_t(r.y),
                                                  img.width, img.height};
        }
        // A round that places nothing would repeat forever, so it ends in an error.
        if (next.size() == left.size()) {
            *error = "images do not fit on a page"; // cannot happen for images that fit a page alone
            return false;
        }
        // Keeps the images left over in the order they were given before the next page is tried.
        std::sort(next.begin(), next.end());
        left.swap(next);
        ++page_count;
    }

    Bytes out;
    put_u32(&out, ImgsMagic);
    put_u16(&out, uint16_t(names.size()));
    put_u16(&out, uint16_t(images.size()));
    out.insert(out.end(), names.begin(), names.end());
    put_u32(&out, page_count);
    for (uint32_t page = 0; page < page_count; ++page) {
        // Pages start as transparent black, which is what remains in the padding and in unused
        // space.
        Image pixels(pw, ph, 0);
        for (size_t i = 0; i < images.size(); ++i) {
            if (placed[i].page != page)
                continue;
            const Image &img = images[i].image;
            for (uint32_t y = 0; y < img.height; ++y)
                for (uint32_t x = 0; x < img.width; ++x)
                    pixels.at(placed[i].x + x, placed[i].y + y) = img.at(x, y);
        }
        put_u32(&out, pw);
        put_u32(&out, ph);
        put_u32(&out, pw * ph * 4);
        Bytes data = encode_level(PixelFormat::A8R8G8B8, pixels);
        out.insert(out.end(), data.begin(), data.end());
    }
    put_u32(&out, uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const AtlasPlacement &p = placed[i];
        // The index refers to the order of the names above, which is also the order of placed.
        put_u32(&out, uint32_t(i));
        put_u32(&out, p.page);
        // Edges as fractions of the page, left and top first. An image at x = 64 and 32 wide on a
        // 256-pixel page runs from 0.25 to 96 / 256 = 0.375, so the right edge is one past the
        // last pixel.
        put_f32(&out, float(p.x) / float(pw));
        put_f32(&out, float(p.y) / float(ph));
        put_f32(&out, float(p.x + p.width) / float(pw));
        put_f32(&out, float(p.y + p.height) / float(ph));
    }
    if (out.size() > 0xFFFFFF00u) {
        *error = "the atlas is too large for a package record";
        return false;
    }
    payload->swap(out);
    // Optional for the caller; entries follow the order of the images, not of the pages.
    if (placements)
        *placements = placed;
    return true;
}

} // namespace packwriter
