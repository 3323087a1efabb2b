// Writes the seed corpora of the fuzz targets: small valid inputs of every reader,
// made with the package writer where it can make them. Run it into tests/fuzz/corpus
// after changing a format or adding a target:
//   build/fuzz/fuzz_seed_maker tests/fuzz/corpus
#include "Core/Text/Hash.h"
#include "Driver/Video/TextureDDS.h"
#include "PackageWriter.h"
#include "TextureWriter.h"
#include "Engine/GlyphSheet.h"
#include "LyingZip.h"
#include "SoundFiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using packwriter::Bytes;
using packwriter::Image;
using packwriter::PixelFormat;
using packwriter::TextureOptions;

namespace {

// Set once in main from the command line before any of the seed functions run, because put and the
// scratch folder in package_seeds build their paths from it.
std::string root;
// Counted by put and need instead of stopping at the first problem, so one run reports as many bad
// seeds as it can. main turns a nonzero count into exit code 1.
int failures = 0;

// Each target has a folder of its own under the root, and a seed of the same name is replaced. A
// file that can't be opened is also caught by the test after the write, since writing to a failed
// stream leaves it failed.
void put(const std::string &target, const std::string &name, const Bytes &bytes) {
    std::filesystem::create_directories(root + "/" + target);
    std::ofstream out(root + "/" + target + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        fprintf(stderr, "can't write %s/%s\n", target.c_str(), name.c_str());
        ++failures;
    }
}

// The length comes from the string and not from a terminator, so text with a zero byte in it, such
// as the http_answer seeds that start with one, is written whole and without a zero added at the
// end.
void put_text(const std::string &target, const std::string &name, const std::string &text) {
    put(target, name, Bytes(text.begin(), text.end()));
}

// The error is taken by reference on purpose: callers pass the same string that the call in the
// first argument fills, and it is read here, after that call has run. The caller goes on after a
// failure, so what it writes next may be incomplete.
void need(bool ok, const std::string &error) {
    if (!ok) {
        fprintf(stderr, "%s\n", error.c_str());
        ++failures;
    }
}

// Appends the low byte first whatever the machine's own byte order: 0x01020304 becomes 04 03 02
// 01.
void put_u32(Bytes *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

// Overwrites four bytes in place in the same low-byte-first order as put_u32. The bytes must
// already be there: at + 4 may not exceed the size.
void set_u32(Bytes *out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*out)[at + i] = uint8_t(v >> (8 * i));
}

// Copies the bits without converting the value, so infinities and NaN can be stored through
// set_u32 as well. 1.0f gives 0x3F800000.
uint32_t float_bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// A package record: its 16-byte head, then the payload.
Bytes record(const char *class_name, const Bytes &payload) {
    Bytes out;
    // The size word does not count itself: 12 is the rest of the head, that is the class hash and
    // two zero words. A payload of 3 bytes gives 15 here and a record of 19 bytes.
    put_u32(&out, uint32_t(12 + payload.size()));
    put_u32(&out, hash_string(class_name));
    put_u32(&out, 0);
    put_u32(&out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Image pattern(uint32_t w, uint32_t h, uint32_t seed) {
    Image image(w, h);
    // The same size and seed give the same picture, so a new run writes the same pixels. The top
    // byte stays within 0x80 to 0xFF, and the other three wrap at 256. With seed 1, the pixel at x
    // = 1, y = 0 is 0x8E200101.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.at(x, y) = (0x80u + (x * 13 + seed) % 0x80) << 24 | (x * 31 + seed) % 256 << 16 |
                             (y * 17 + seed) % 256 << 8 | (x * y + seed) % 256;
    return image;
}

Bytes texture(const Image &image, PixelFormat format, uint32_t levels, uint32_t row_padding = 0) {
    TextureOptions options;
    options.format = format;
    options.levels = levels;
    options.row_padding = row_padding;
    Bytes payload;
    std::string error;
    need(packwriter::make_texture(image, options, &payload, &error), error);
    return payload;
}

// Bit f of the mask keeps face f, and a cleared bit passes a null face to the writer. 0x3F gives
// all six faces, 0x21 the first and the last.
Bytes cube(PixelFormat format, uint32_t levels, unsigned face_mask, uint32_t edge) {
    std::vector<Image> faces;
    for (uint32_t f = 0; f < 6; ++f)
        faces.push_back(pattern(edge, edge, 40 + f));
    // The pointers are taken in a second loop, once the vector has stopped growing. Taken during
    // the push_back loop, they could dangle when the vector moves its images.
    const Image *six[6];
    for (uint32_t f = 0; f < 6; ++f)
        six[f] = face_mask & (1u << f) ? &faces[f] : nullptr;
    TextureOptions options;
    options.format = format;
    options.levels = levels;
    Bytes payload;
    std::string error;
    need(packwriter::make_cube_texture(six, options, &payload, &error), error);
    return payload;
}

Bytes atlas(uint32_t page_size, uint32_t count) {
    std::vector<packwriter::AtlasImage> images;
    // The names a1, a10, a2 are in text order, which differs from number order, so a lookup or
    // sort that mixes up the two shows. The list also caps the count at six images.
    const char *names[] = {"a1", "a10", "a2", "b", "card_h7", "x"};
    // Each image differs in size from the one before, from 4x4 up to 14x9 for the sixth, so a
    // mixed-up width, height or index changes the result.
    for (uint32_t i = 0; i < count && i < 6; ++i)
        images.push_back(packwriter::AtlasImage{names[i], pattern(4 + i * 2, 4 + i, i)});
    packwriter::AtlasOptions options;
    options.page_width = page_size;
    options.page_height = page_size;
    options.padding = 1;
    Bytes payload;
    std::string error;
    need(packwriter::make_atlas(images, options, &payload, &error), error);
    return payload;
}

// A sound buffer record's payload: rate, a word, bits, channels, the sample bytes'
// count, 16 reserved bytes, the samples.
Bytes sound(uint32_t rate, uint16_t bits, uint16_t channels, const Bytes &samples) {
    // The head comes to 32 bytes: 4 + 4 + 2 + 2 + 4 + 16. The count in it is of bytes, not of
    // samples or frames: the four bytes of "click" are two 16-bit mono samples.
    Bytes p;
    put_u32(&p, rate);
    put_u32(&p, 0);
    p.push_back(uint8_t(bits));
    p.push_back(uint8_t(bits >> 8));
    p.push_back(uint8_t(channels));
    p.push_back(uint8_t(channels >> 8));
    put_u32(&p, uint32_t(samples.size()));
    p.insert(p.end(), 16, 0);
    p.insert(p.end(), samples.begin(), samples.end());
    return p;
}

void config_seeds() {
    put_text("cfg_text", "config.lcfg",
             "// settings\nconfig\n{\n    app\n    {\n        log_enabled:b = true\n        max_fps = 60\n"
             "        scale = -2.5\n        name = x.y\n        title:s = \"Vantas\"\n    }\n"
             "    empty { }\n}\n");
    // With W put in, the sums come to H = 640 * 3 / 4 = 480 and half = (640 - 20) / 2 = 310. One
    // sum is in a define and the other directly in a value, so both places are reached.
    put_text("cfg_text", "defines.lcfg",
             "#define W 640\n#define H $(eval $(W) * 3 / 4)\n#include \"inc.lcfg\"\n"
             "screen { w = $(W) h = $(H) inc = $(INC) half = $(eval (W - 20) / 2) }\n");
    // Holds the odd values: a quoted number, a number typed as a string, escaped quotes, an empty
    // string, a signed +7, a lone minus, a comment running over a line end and an empty block.
    put_text("cfg_text", "values.lcfg",
             "a = 1 b = -2.5 c = x.y d = \"12\" e:s = 12 f = yes g:b = OFF h:n = 3.25\n"
             "q = \"say \\\"hi\\\" a/b\" /* block\ncomment */ r = \"\" s = +7 t = -\n"
             "n { a = 1 } m { }\n");
    // Two blocks are still open when a comment starts that has no end, so the text runs out inside
    // three things at once.
    put_text("cfg_text", "unclosed.lcfg", "a { b { c = 1\n/* open");
    // The UTF-8 byte order mark and CR LF line ends. The \xBF escape ends only because 'k' is no
    // hex digit; a key starting with a to f would be swallowed by it.
    put_text("cfg_text", "bom.lcfg", "\xEF\xBB\xBFkey = value\r\nother = 2\r\n");

    put_text("xml_text", "playlist.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist>\n"
             "  <track ogg_name=\"a.ogg\" loop=\"yes\"/>\n  <track ogg_name=\"b.ogg\" volume=\"0.5\"/>\n"
             "</playlist>\n");
    put_text("xml_text", "tournament.xml",
             "<?xml version=\"1.0\" ?>\n<data>\n    <sync state=\"OK\" msg=\"a &amp; b &lt;c&gt; &quot;d&quot;&#10;\" "
             "alias=\"Player\" />\n    <tournament id=\"7\" title=\"Cup\" >\n"
             "        <HOF>\n            <record score=\"1234\" synch=\"false\" time=\"-1.5\" />\n"
             "        </HOF>\n    </tournament>\n</data>\n");
    // Numbers beyond the float range must come back as numbers.
    put_text("xml_text", "regress-huge-number.xml",
             "<?xml version=\"1.0\"?>\n<a big=\"1000000000000000000000000000000000000000000\" "
             "small=\"-99999999999999999999999999999999999999999.5\"/>\n");
    // A name that, written before '>', once read as the end of a comment.
    put_text("xml_text", "regress-name-ending-dashes.xml", "<?xml version=\"1.0\"?>\n<a-- ><b/>\n");
    // Comments stand where markup does not usually allow them: between a tag's name and its
    // attribute, and inside a quoted value.
    put_text("xml_text", "comments.xml",
             "<?xml version=\"1.0\"?><!-- c --><a <!-- in a tag --> x=\"1\" y=\"v<!-- in -->al\"></a><b/>\n");

    // Some of these tell a wrong order of work by the result: 1 + 2 * 3 is 7 and not 9, and 8 / 2
    // / 2 is 2 from the left but 8 from the right. Others break off, divide zero by zero or hold a
    // malformed number.
    const char *expressions[] = {"1 + 2 * 3",         "(W - 20) / 2", "8 / 2 / 2",  "(1 + 2",
                                 "zero / zero", "big * big - 1.5.2", "H*(W+(3-1))", "1 +", "w % 2"};
    // The files are named by position, e1 to e9, so a new expression belongs at the end of the
    // list; put in the middle, it would shift the names of all those after it.
    int n = 0;
    for (const char *e : expressions)
        put_text("expression", "e" + std::to_string(++n), e);
}

// An input is one byte of key length, the key, then the text with the key subtracted byte by byte.
// The key travels with the input, so a changed input can change the key too.
void scrambled_seeds() {
    struct Seed {
        const char *name, *key, *text;
    } seeds[] = {
        {"round.lcfg", "k3y", "round\n{\n    score = 120\n    cards:s = \"7h 8c\"\n}\n"},
        {"plain.xml", "", "<?xml version=\"1.0\"?>\n<round score=\"5\"/>\n"},
        {"long-key", "a much longer key!", "x = 1\n"},
    };
    for (const Seed &s : seeds) {
        Bytes out;
        std::string key = s.key;
        // The length has one byte to fit in, so a key here may be at most 255 characters long.
        out.push_back(uint8_t(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        std::string text = s.text;
        // The key repeats along the text, and the difference wraps at 256. With "k3y", the "rou"
        // of "round" becomes 7, 60 and 252, the last from 117 - 121. An empty key is tested before
        // the modulo, which would otherwise divide by zero.
        for (size_t i = 0; i < text.size(); ++i)
            out.push_back(uint8_t(text[i] - (key.empty() ? 0 : key[i % key.size()])));
        put("scrambled_file", s.name, out);
    }
}

// One package with a dependency, a data file and records of several classes, so a single seed
// reaches many readers. package_seeds uses it twice: as the bare stream and inside an archive.
packwriter::PackageWriter sample_package() {
    packwriter::PackageWriter p("Fuzz");
    p.add_dependency("Base");
    p.add_data_file("data/a.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    p.add_record("Texture", "tex", texture(pattern(8, 8, 1), PixelFormat::A8R8G8B8, 0));
    p.add_record("Texture", "blocks", texture(pattern(8, 4, 2), PixelFormat::DXT1, 2));
    p.add_record("TextureAtlas", "atlas", atlas(32, 3));
    p.add_record("NoSuchClass", "mystery", Bytes{1, 2, 3});
    p.add_record("AudioBuffer", "click", sound(44100, 16, 1, Bytes{1, 0, 2, 0}));
    return p;
}

void package_seeds() {
    packwriter::PackageWriter p = sample_package();
    put("package", "sample.lpk", p.build());
    // A dependency whose name does not fit the package list, though its archive exists.
    packwriter::PackageWriter tall("Fuzz");
    tall.add_dependency("PackageNameLongerThanThePackageList");
    tall.add_data_file("data/a.txt", Bytes{'t'});
    put("package", "regress-long-dependency.lpk", tall.build());

    // The two sizes are the edges: a file with no bytes at all, and one of 300 bytes, whose length
    // no longer fits in one byte.
    packwriter::PackageWriter files("Fuzz");
    files.add_data_file("data/a.txt", Bytes{});
    files.add_data_file("data/b.txt", Bytes(300, 'b'));
    put("package", "files.lpk", files.build());

    // The archive writer works on disk, so archives are made in this scratch folder and read back
    // before put stores them. The same file names are used again and again, so each archive must
    // be read before the next is written.
    std::string dir = root + "/.work";
    std::filesystem::create_directories(dir);
    std::string error;
    need(p.write(dir + "/Fuzz.zip", &error), error);
    Bytes zip;
    need(packwriter::read_file(dir + "/Fuzz.zip", &zip, &error), error);
    put("package_zip", "sample.zip", zip);
    need(files.write(dir + "/Fuzz.zip", &error), error);
    need(packwriter::read_file(dir + "/Fuzz.zip", &zip, &error), error);
    put("package_zip", "files.zip", zip);
    // A stored entry whose headers claim 4 GB, holding a package whose data file claims
    // 2.5 GB: believed, a block of either size, and the end of the program on its own heap.
    packwriter::PackageWriter lying("Fuzz");
    lying.add_data_file("data/a.txt", Bytes{'h', 'i'});
    Bytes stream = lying.build();
    // Reads a word as put_u32 lays it down. Each byte is widened before its shift, so a high byte
    // does not end up in the sign bit of an int.
    auto word_at = [&stream](size_t at) {
        return uint32_t(stream[at]) | uint32_t(stream[at + 1]) << 8 | uint32_t(stream[at + 2]) << 16 |
               uint32_t(stream[at + 3]) << 24;
    };
    // Walks the stream by its own lengths: the word at 12 leads past the 16-byte head to a counted
    // block, and the names block follows that one. Each length word leaves out its own 4 bytes,
    // hence the + 4.
    const size_t index_at = 16 + word_at(12), names_at = index_at + 4 + word_at(index_at);
    // Steps over the names and one more word to reach the record's size. As in record, 12 bytes of
    // head are counted in it, so 0xA000000C claims a payload of 0xA0000000 bytes. If the package
    // layout changes, this offset must change with it.
    set_u32(&stream, names_at + 4 + word_at(names_at) + 4, 0xA000000Cu);
    put("package", "lying-record-size.lpk", stream);
    need(packwriter::write_zip(dir + "/Fuzz.zip", "Fuzz.zip", stream, &error, packwriter::ZipMethod::Store), error);
    need(packwriter::read_file(dir + "/Fuzz.zip", &zip, &error), error);
    // Both numbers lie 256 below 4 GB, short of 0xFFFFFFFF, which zip keeps as the mark for sizes
    // held in a ZIP64 field.
    lying_zip::claim_sizes(&zip, 0xFFFFFF00u, 0xFFFFFF00u);
    put("package_zip", "regress-lying-sizes.zip", zip);
    put("zip_storage", "regress-stored-past-end.zip", zip);

    need(packwriter::write_zip(dir + "/s.zip", "entry.txt", Bytes{'a', 'b', 'c'}, &error), error);
    need(packwriter::read_file(dir + "/s.zip", &zip, &error), error);
    put("zip_storage", "small.zip", zip);
    need(packwriter::write_zip(dir + "/s.zip", "dir/Entry.BIN", Bytes(2000, 7), &error), error);
    need(packwriter::read_file(dir + "/s.zip", &zip, &error), error);
    put("zip_storage", "repeats.zip", zip);
    // An entry whose headers claim gigabytes: once a block of that size, and the end
    // of the program on its own heap.
    need(packwriter::write_zip(dir + "/s.zip", "entry.txt", Bytes{'a', 'b', 'c'}, &error), error);
    need(packwriter::read_file(dir + "/s.zip", &zip, &error), error);
    // Changes one size field to 3.75 GB while the entry still holds its three bytes, unlike the
    // archive above, where two sizes are raised.
    lying_zip::Fields(zip).set_inflated(&zip, 0xF0000000u);
    put("zip_storage", "regress-huge-size.zip", zip);
    need(packwriter::write_zip(dir + "/s.zip", "empty", Bytes{}, &error), error);
    need(packwriter::read_file(dir + "/s.zip", &zip, &error), error);
    put("zip_storage", "empty-entry.zip", zip);
    // The scratch folder lies among the targets' folders, so it has to go before the corpora are
    // used.
    std::filesystem::remove_all(dir);
}

// An input is one byte of switches, then a whole Texture record. The 6x6 DXT5 seed has sides that
// are no multiple of the 4-pixel block: its first level needs 2x2 blocks for 6x6 pixels, and its
// second, 3x3, still needs a whole block.
void texture_seeds() {
    struct Seed {
        const char *name;
        uint8_t switches;
        Bytes payload;
    } seeds[] = {
        {"argb-one-level", 0, texture(pattern(8, 8, 1), PixelFormat::A8R8G8B8, 1)},
        {"argb-chain", 0, texture(pattern(8, 2, 2), PixelFormat::A8R8G8B8, 0)},
        {"argb-padded", 0, texture(pattern(6, 4, 3), PixelFormat::A8R8G8B8, 0, 8)},
        {"dxt1-chain", 0, texture(pattern(8, 8, 4), PixelFormat::DXT1, 0)},
        {"dxt3-decoded", 1, texture(pattern(8, 4, 5), PixelFormat::DXT3, 2)},
        {"dxt5-partial", 1, texture(pattern(6, 6, 6), PixelFormat::DXT5, 2)},
        {"cube-dxt5", 0, cube(PixelFormat::DXT5, 1, 0x3F, 4)},
        {"cube-argb-two-faces", 0, cube(PixelFormat::A8R8G8B8, 2, 0x21, 4)},
    };
    for (const Seed &s : seeds) {
        // The braces matter: they make one byte with this value, where parentheses would make that
        // many zero bytes.
        Bytes out{s.switches};
        Bytes r = record("Texture", s.payload);
        out.insert(out.end(), r.begin(), r.end());
        put("texture_record", s.name, out);
    }

    // Records that once took gigabytes or billions of steps before they failed.
    Bytes big_cube = texture(pattern(4, 4, 7), PixelFormat::A8R8G8B8, 1);
    // Keeps the 4 bytes before the header, the header and the last 8 bytes of the payload. The
    // fields set below then claim 8192 * 8192 * 4 bytes, 256 MB a face and 1.5 GB for six, with
    // nothing behind them.
    big_cube.erase(big_cube.begin() + 4 + DDSHeaderSize, big_cube.end() - 8); // no image data
    set_u32(&big_cube, 4 + 8, 8192);                                           // height
    set_u32(&big_cube, 4 + 12, 8192);                                          // width
    set_u32(&big_cube, 4 + 16, 8192 * 4);                                      // pitch
    set_u32(&big_cube, 4 + 104, DDSCAPS_COMPLEX | DDSCAPS_TEXTURE);
    set_u32(&big_cube, 4 + 108, DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALLFACES);
    Bytes endless = texture(pattern(8, 8, 8), PixelFormat::A8R8G8B8, 1);
    // The flags say which header fields count, so the pitch and the mip-map count have to be
    // flagged here for the false values below to be taken up.
    set_u32(&endless, 4 + 4, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_PITCH | DDSD_MIPMAPCOUNT);
    // A row of 8 four-byte pixels needs 32 bytes, so this pitch is far too small. An 8x8 picture
    // also has just four levels, 8, 4, 2 and 1, against the four billion claimed next.
    set_u32(&endless, 4 + 16, 1);           // pitch
    set_u32(&endless, 4 + 24, 0xFFFFFFFFu); // mip-map count
    set_u32(&endless, 4 + 104, DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP);
    // Loops over addresses rather than copies, because the name of the seed is chosen below by
    // comparing the address with that of big_cube.
    for (const Bytes *payload : {&big_cube, &endless}) {
        Bytes out{0};
        Bytes r = record("Texture", *payload);
        out.insert(out.end(), r.begin(), r.end());
        put("texture_record", payload == &big_cube ? "regress-cube-without-data" : "regress-endless-levels", out);
    }
}

void sound_seeds() {
    // 64 samples of 16 bits, low byte first, rising by 512 to 63 * 512 = 32256, which still fits a
    // signed sample. The same 128 bytes serve as 64 mono frames and as 32 stereo ones.
    Bytes ramp;
    for (int i = 0; i < 64; ++i) {
        ramp.push_back(uint8_t(i * 512));
        ramp.push_back(uint8_t((i * 512) >> 8));
    }
    put("audio_buffer_record", "mono", record("AudioBuffer", sound(22050, 16, 1, ramp)));
    put("audio_buffer_record", "stereo", record("AudioBuffer", sound(44100, 16, 2, ramp)));
}

void engine_seeds() {
    using sound_files::Wav;
    put("wav_file", "mono.wav", sound_files::tone_wav(440, 200, 22050, 1).bytes());
    Wav looped = sound_files::tone_wav(220, 160, 22050, 2);
    // The smpl and LIST chunks make the reader find its way through chunks other than the format
    // and the samples.
    looped.add_smpl(1, 0, 10, 200);
    looped.add_chunk("LIST", Bytes{'I', 'N', 'F', 'O'});
    put("wav_file", "stereo-loop.wav", looped.bytes());
    put("ogg_file", "stereo.ogg", sound_files::tone_ogg(440, 200, 22050, 2));
    put("ogg_file", "mono.ogg", sound_files::tone_ogg(660, 200, 22050, 1));

    const std::string list =
        "<?xml version=\"1.0\"?>\n<data>\n    <sync state=\"OK\" msg=\"\" alias=\"Ace\"/>\n"
        "    <tournament id=\"3\" title=\"Spring &amp; Cup\" desc=\"Ten days\" start=\"-1.5\" duration=\"10\" "
        "end=\"1700864000\" seed=\"99\" synch_date=\"1700000000\">\n"
        "        <HOF local=\"false\"><record player=\"Ace\" score=\"12345\" score_log=\"\" date=\"1.5\" "
        "synch=\"true\"/></HOF>\n    </tournament>\n</data>\n";
    // The first byte tells two kinds of input apart: 0 before a bare body, 1 before an answer with
    // its HTTP status line and headers. It is built as a string of one character because a "\0"
    // literal would count as empty.
    put_text("http_answer", "tour-list", std::string(1, '\0') + list);
    put_text("http_answer", "logon-failed",
             std::string(1, '\0') + "<?xml version=\"1.0\"?><data><sync state=\"FAILED\" msg=\"bad login\"/></data>");
    put_text("http_answer", "cfg-answer", std::string(1, '\0') + "data { sync { state = OK alias = me } }\n");
    put_text("http_answer", "chunked",
             std::string(1, '\1') + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    "1a\r\n<?xml version=\"1.0\"?><data>\r\n8\r\n</data>\n\r\n0\r\n\r\n");
    put_text("http_answer", "server-error",
             std::string(1, '\1') + "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops");

    // Fonts: a description, then the atlas "Fuzz:sheet" holding the glyph sheet.
    const std::string chars = "0123456789 ABCDEF.:";
    // The second image is a plain square without glyphs. It is there for the "wrong-image" seed,
    // which names it in place of the sheet.
    std::vector<packwriter::AtlasImage> sheet = {{"sheet", fuzz::glyph_sheet(chars, 6, 8)},
                                                 {"other", Image(8, 8, 0xFFFF0000u)}};
    packwriter::AtlasOptions options;
    options.page_width = options.page_height = 64;
    Bytes atlas_payload;
    std::string error;
    need(packwriter::make_atlas(sheet, options, &atlas_payload, &error), error);
    const Bytes atlas_record = record("TextureAtlas", atlas_payload);
    // An input is the description's length in two bytes, low byte first, the description, then the
    // atlas record shared by all the font seeds. A description must therefore stay below 65536
    // bytes.
    auto font_seed = [&](const std::string &name, const std::string &description) {
        Bytes out{uint8_t(description.size()), uint8_t(description.size() >> 8)};
        out.insert(out.end(), description.begin(), description.end());
        out.insert(out.end(), atlas_record.begin(), atlas_record.end());
        put("font_description", name, out);
    };
    font_seed("xml", "<?xml version=\"1.0\"?>\n<font-info image=\"Fuzz:sheet.sheet\" char_set=\"" + chars +
                         "\" kerning=\"1\" row_num=\"3\" char_height=\"6\"/>\n");
    // Leaves out kerning and char_height and names just the ten digits, so the reader must do
    // without those keys and with fewer characters than the sheet holds.
    font_seed("cfg", "font-info\n{\n    image:s = \"Fuzz:sheet.sheet\"\n    char_set:s = \"0123456789\"\n"
                     "    row_num = 2\n}\n");
    // Keys of another type than the reader wants once ended the program.
    font_seed("regress-typed-keys", "<?xml version=\"1.0\"?>\n<font-info image=\"Fuzz:sheet.sheet\" char_set=\"0123\" "
                                    "kerning=\"wide\"/>\n<font-info image=\"1\" char_set=\"x\"/>\n");
    font_seed("wrong-image", "<?xml version=\"1.0\"?>\n<font-info image=\"Fuzz:sheet.other\" char_set=\"ab\"/>\n");

    // Screens over the fixture package "Gui" of the target.
    put_text("screen_file", "menu.lcfg",
             "ScreenItem\n{\n    id:s = \"ROOT\"\n    nav_mode:s = \"vertical\"\n"
             "    PushButton\n    {\n        id:s = \"PUSH_BUTTON_PLAY\"\n        images:s = \"Gui:widgets.button_*\"\n"
             "        x = 100\n        y = 50\n        Label { id:s = \"LABEL_PLAY\" font_info:s = \"GUI/font.xml\" "
             "text:s = \"Play\" alignment:s = \"alignCenter\" }\n    }\n"
             "    CheckBox { id:s = \"CHECK_BOX_MUTE\" images:s = \"Gui:widgets.check_*\" x = 20 y = 90 "
             "active:b = true }\n"
             "    ScreenItem { images:s = \"Gui:widgets.icon\" scale = 2 angle = 0.5 transparency = 0.5 "
             "hot_spot { alpha_level = 0.5 field = 2 } }\n}\n");
    // The hot spot is a triangle of three points instead of the alpha settings used in the menu.
    // The doubled backslash puts a backslash and an n into the file, so turning them into a line
    // break is left to the reader.
    put_text("screen_file", "polygon.lcfg",
             "PushButton { id:s = \"P\" images:s = \"Gui:widgets.button_n\" shift_x = 3 shift_y = -2 z = 40\n"
             "  hot_spot { point { x = 0 y = 0 } point { x = 20 y = 0 } point { x = 10 y = 12 } }\n"
             "  Label { font_info:s = \"GUI/font.xml\" text:s = \"ONE\\nTWO\"\n"
             "          alignment:s = \"alignRight\" dy = 2 }\n}\n");
    put_text("screen_file", "screen.xml",
             "<?xml version=\"1.0\"?>\n<ScreenItem id=\"X\" nav_mode=\"horizontal\">\n"
             "  <Label font_info=\"GUI/font.xml\" text=\"Score: 100\" x=\"4\" y=\"4\"/>\n"
             "  <PushButton id=\"B\" images=\"Gui:widgets.button_h\" active=\"false\"/>\n</ScreenItem>\n");
}

// The game's own files, copied from the default content, and a received tournament.
void app_seeds(const std::string &data_dir) {
    Bytes bytes;
    std::string error;
    need(packwriter::read_file(data_dir + "/GameSettings/game-profile.lcfg", &bytes, &error), error);
    put("game_profile", "default.lcfg", bytes);
    put_text("game_profile", "player.lcfg",
             "game-profile\n{\n    tournament_owner_alias:s = \"Ace 007\"\n    product:s = \"vantas_pc\"\n"
             "    audio-settings { volume:n = 0.25 music:b = false effects:b = true }\n"
             "    game-settings { tournament:n = 3 boss_key:n = 66 }\n}\n");
    need(packwriter::read_file(data_dir + "/tournaments/local_tournament.xml", &bytes, &error), error);
    put("tournament_file", "local.xml", bytes);
    // The records get poorer on purpose: the second lacks score_log and has a player name that
    // looks like a number, and the third has a word for its score and neither date nor synch.
    put_text("tournament_file", "received.xml",
             "<?xml version=\"1.0\" ?>\n<tournament start=\"-2.5\" id=\"17\" end=\"30\" duration=\"30\" "
             "seed=\"12345\" synch_date=\"1700000000\" title=\"Spring &amp; Cup\" desc=\"Ten &lt;best&gt;\">\n"
             "    <HOF local=\"false\">\n"
             "        <record player=\"Ace\" score=\"9000\" score_log=\"\" date=\"2.5\" synch=\"true\" />\n"
             "        <record player=\"007\" score=\"120\" date=\"1\" synch=\"false\"/>\n"
             "        <record player=\"c\" score=\"zero\"/>\n"
             "    </HOF>\n</tournament>\n");
}

void atlas_seeds() {
    put("atlas_record", "one-page", record("TextureAtlas", atlas(32, 4)));
    // Six images cover 386 pixels even without padding, and a 16x16 page has 256, so they can't
    // share one page.
    put("atlas_record", "two-pages", record("TextureAtlas", atlas(16, 6)));
    put("atlas_record", "empty", record("TextureAtlas", atlas(16, 0)));

    // Rectangles that are no rectangle of their page: the last image's corners.
    Bytes one = atlas(16, 1);
    // NaN is false in every ordered comparison, so a test that rejects what is below 0 or above 1
    // would let it pass. 3e9 is finite but beyond a signed 32-bit integer.
    const float corners[][4] = {{0, 0, INFINITY, 1}, {NAN, 0, 1, 1}, {0, -0.5f, 1, 3e9f}};
    for (size_t i = 0; i < 3; ++i) {
        Bytes bad = one;
        // The four floats are the last 16 bytes of the payload. With one image in the atlas, they
        // can belong to no other.
        for (size_t k = 0; k < 4; ++k)
            set_u32(&bad, bad.size() - 16 + 4 * k, float_bits(corners[i][k]));
        put("atlas_record", "regress-rectangle-" + std::to_string(i + 1), record("TextureAtlas", bad));
    }
}

void dxt_seeds() {
    for (PixelFormat f : {PixelFormat::DXT1, PixelFormat::DXT3, PixelFormat::DXT5}) {
        Image image = pattern(8, 8, uint32_t(f));
        Bytes blocks = packwriter::encode_level(f, image);
        DDSHeader header;
        header.size = DDSHeaderSize;
        header.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE;
        header.width = image.width;
        header.height = image.height;
        // An 8x8 picture is four blocks: 32 bytes as DXT1 at 8 bytes a block, 64 as DXT3 or DXT5
        // at 16.
        header.pitch_or_linear_size = uint32_t(blocks.size());
        header.pixel_format.size = 32;
        header.pixel_format.flags = DDPF_FOURCC;
        header.pixel_format.fourcc = packwriter::fourcc_of(f);
        // Parentheses here, unlike the braces elsewhere: the header's full size is needed up
        // front, since encode writes into the buffer through a bare pointer.
        Bytes out(DDSHeaderSize);
        header.encode(out.data());
        out.insert(out.end(), blocks.begin(), blocks.end());
        // The code's last character lies in its top byte, and the low four bits of an ASCII digit
        // are its value: '5' is 0x35, which gives "dxt5".
        put("dxt_decoder", "dxt" + std::to_string(header.pixel_format.fourcc >> 24 & 0xF), out);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    root = argv[1];
    // The game's default content comes from a path fixed at build time, not from the command line,
    // so that folder must still be there when the tool runs.
    app_seeds(VANTAS_DATA_DIR);
    config_seeds();
    scrambled_seeds();
    package_seeds();
    texture_seeds();
    atlas_seeds();
    sound_seeds();
    dxt_seeds();
    engine_seeds();
    // Tested after all the makers have run, so exit code 1 can leave a partly written corpus
    // behind. Wrong usage gives 2, before anything is written.
    if (failures)
        return 1;
    printf("seeds written to %s\n", root.c_str());
    return 0;
}
