// The package writer: the LPK2 layout field by field, the archive around it, and
// the description files of the vantas-pack command.
#include "Core/Text/Hash.h"
#include "Core/IO/StreamBytes.h"
#include "Core/IO/ZipStorage.h"
#include "Core/IO/Stream.h"
#include "PackageWriter.h"
#include "TextureWriter.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using packwriter::Bytes;
using packwriter::PackageWriter;

namespace {

// Reads four bytes, low byte first, with no bounds check. The tests assert the buffer's size, or a
// block's size, before they trust the offsets that follow from it.
u32 word(const Bytes &b, size_t at) { return stream_bytes::le32(b.data() + at); }
// Copies exactly n bytes, NULs included. An expected value with a NUL inside must therefore be a
// std::string with an explicit length, since a plain literal would end at its first NUL.
std::string text(const Bytes &b, size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Walks the stream from front to back, each offset following from the sizes read before it. With
// these inputs the dependencies take 20 bytes from 16, the index 16 bytes from 40, the names 24
// bytes from 60, and the records 37 bytes from 88, so the stream ends at 125.
TEST(PackageWriter, LaysOutTheStreamFieldByField) {
    PackageWriter w("Pk");
    // Padding: the text, at least one NUL, a multiple of 4 in all.
    w.add_dependency("Ab");    // 4 bytes
    w.add_dependency("Cdefg"); // 8
    w.add_dependency("Wxyz");  // 8
    // The payload is five bytes long on purpose: a length that is no multiple of 4 shows whether
    // records are padded.
    w.add_record("Texture", "logo", bytes("12345"));
    // The name goes in as lower case and is expected back in upper case, while "logo" above keeps
    // its case. The empty payload still makes a record.
    w.add_data_file("gui/a.lcfg", bytes(""));
    const Bytes b = w.build();

    EXPECT_EQ(text(b, 0, 4), "LPK2");
    // Each block is a size word followed by that many bytes. The first one, the dependencies, has
    // its size at offset 12 and its text at 16.
    const u32 d = word(b, 12);
    ASSERT_EQ(d, 20u);
    EXPECT_EQ(text(b, 16, d), std::string("Ab\0\0Cdefg\0\0\0Wxyz\0\0\0\0", 20));
    // The index holds 8 bytes for each record, a hash and a position, so two records give 16.
    const u32 x = word(b, 16 + d);
    ASSERT_EQ(x, 16u);
    const u32 n = word(b, 20 + d + x);
    // "Pk:logo" (7 -> 8) and "Pk:GUI/A.LCFG" (13 -> 16).
    ASSERT_EQ(n, 24u);
    // The 24 skips the 12 bytes before the first block and three size words: 24 + 20 + 16 = 60.
    const u32 names_at = 24 + d + x;
    EXPECT_EQ(text(b, names_at, n), std::string("Pk:logo\0Pk:GUI/A.LCFG\0\0\0", 24));
    const u32 t = word(b, names_at + n);
    const u32 first = names_at + n + 4;
    // A record is 16 bytes of header plus its payload with no padding between records: 21 bytes
    // for the logo and 16 for the empty file.
    ASSERT_EQ(t, (16u + 5) + 16u);
    ASSERT_EQ(b.size(), first + t);

    // Records: {size, class id, name position, 0, payload}.
    EXPECT_EQ(word(b, first), 12u + 5);
    // The size word before this does not count itself: 12 bytes of header words and 5 of payload.
    // A reader steps to the next record by 4 + size, here 4 + 17 = 21.
    EXPECT_EQ(word(b, first + 4), hash_string("Texture"));
    // The name position counts from the start of the stream, unlike the index positions, which
    // count from offset 12.
    EXPECT_EQ(word(b, first + 8), names_at);
    EXPECT_EQ(word(b, first + 12), 0u);
    EXPECT_EQ(text(b, first + 16, 5), "12345");
    // The logo's record ends after 21 bytes, so this one starts at 88 + 21 = 109, which is not a
    // multiple of 4.
    const u32 second = first + 21;
    EXPECT_EQ(word(b, second), 12u);
    EXPECT_EQ(word(b, second + 4), hash_string("InputDataFile"));
    // The first name fills 8 bytes with its padding, so the second starts at 60 + 8 = 68.
    EXPECT_EQ(word(b, second + 8), names_at + 8);

    // The index: hashes of the full names, ascending, each pointing at its
    // record's size word counted from offset 12.
    const u32 index_at = 20 + d;
    // With the first record at 88 and the second at 109, the stored positions are 76 and 97.
    std::vector<std::pair<u32, u32>> expected = {{hash_string("Pk:logo"), first - 12},
                                                 {hash_string("Pk:GUI/A.LCFG"), second - 12}};
    // Pairs compare by hash first, so the sort gives the order the index must have whichever of
    // the two hashes is smaller.
    std::sort(expected.begin(), expected.end());
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(word(b, index_at + 8 * i), expected[i].first);
        EXPECT_EQ(word(b, index_at + 8 * i + 4), expected[i].second);
    }
}

// Writes an archive, then reads it twice: through the engine's zip storage to compare the content,
// and as raw bytes to see how the entry is stored.
TEST(PackageWriter, WritesOneEntryNamedLikeTheArchive) {
    TempDir dir("pack");
    PackageWriter w("Menu");
    // A long run of one letter would shrink greatly if it were deflated, so this payload suits the
    // check for a stored entry below.
    w.add_record("TestBlob", "x", bytes(std::string(100000, 'z')));
    std::string error;
    ASSERT_TRUE(w.write(dir.path + "/Menu.zip", &error)) << error;

    StorageZip *zip = StorageZip::create((dir.path + "/Menu.zip").c_str());
    ASSERT_NE(zip, nullptr);
    DynArray<AString> entries;
    ASSERT_TRUE(zip->enum_entries("*", &entries));
    ASSERT_EQ(entries.count(), 1u);
    EXPECT_STREQ(entries[0].text(), "Menu.zip");
    InStream *entry = zip->open_input("Menu.zip");
    ASSERT_NE(entry, nullptr);
    // Building again after write() must give the same bytes, so the comparison also relies on
    // build() being repeatable.
    Bytes expected = w.build();
    // The sizes must agree first, because the read below asks the entry for as many bytes as the
    // expected stream has.
    ASSERT_EQ(entry->size(), expected.size());
    Bytes got(expected.size());
    entry->read_bytes(u32(got.size()), got.data());
    EXPECT_EQ(got, expected);
    // The stream came from the zip object, so it goes back to it before that object is deleted.
    zip->close_stream(entry);
    delete zip;
    // Stored (method 0 in the local header), so a load copies the entry rather
    // than inflating it.
    Bytes archive;
    ASSERT_TRUE(packwriter::read_file(dir.path + "/Menu.zip", &archive, &error)) << error;
    // The fixed part of a ZIP local header is 30 bytes. It opens with the signature "PK" 3 4, and
    // the compression method is the two bytes at offset 8.
    ASSERT_GT(archive.size(), 30u);
    EXPECT_EQ(word(archive, 0), 0x04034B50u);
    EXPECT_EQ(archive[8] | archive[9] << 8, 0);
}

// Each case breaks one rule. The 32-letter package has an archive of the same name, so the length
// is what gets it refused and not a mismatch of names.
TEST(PackageWriter, RefusesArchivesThatWouldNotLoadUnderItsName) {
    TempDir dir("pack");
    struct Case {
        std::string package, archive, record_name, message;
    } cases[] = {
        {"Menu", "Other.zip", "", "would load as package \"Other\""},
        {std::string(32, 'n'), std::string(32, 'n') + ".zip", "", "must have 1 to 31 characters"},
        {"", ".zip", "", "must have 1 to 31 characters"},
        {"Menu", "Menu.zip", "no-prefix", "has no package prefix"},
        {"Menu", "missing-folder/Menu.zip", "", "can't create"},
    };
    for (const Case &c : cases) {
        PackageWriter w(c.package);
        // An empty record name adds no record, which leaves the package or archive name as the
        // cause. add_record_named takes the full name as given, so "no-prefix" reaches the writer
        // without a package part.
        if (!c.record_name.empty())
            w.add_record_named("TestBlob", c.record_name, bytes("x"));
        std::string error;
        EXPECT_FALSE(w.write(dir.path + "/" + c.archive, &error)) << c.archive;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// One description covers the forms a line may take: a whole-line comment, a blank line, a comment
// after a directive, quoted words with spaces, a leading tab, a CRLF ending, and a last line with
// no line break.
TEST(PackageDescription, ReadsDirectivesAndSources) {
    TempDir dir("pack");
    dir.write("screens/menu.lcfg", "menu = 1\n");
    dir.write("GUI/cursor.lcfg", "cursor");
    // The explicit length keeps the zero byte in the middle; the record must carry all three
    // bytes.
    dir.write("art/logo image.bin", std::string("\x01\x00\x02", 3));
    const std::string description = "# the main menu\n"
                                    "\n"
                                    "depends Common   # shared art\n"
                                    "depends \"Sound Set\"\n"
                                    "file GUI/menu.lcfg screens/menu.lcfg\n"
                                    "\tfile GUI/cursor.lcfg\r\n"
                                    "record Texture logo \"art/logo image.bin\"";
    PackageWriter w("MainMenu");
    std::string error;
    // Source paths in the description are relative to the folder passed here.
    ASSERT_TRUE(packwriter::read_description(description, dir.path, &w, &error)) << error;

    ASSERT_EQ(w.dependencies(), (std::vector<std::string>{"Common", "Sound Set"}));
    ASSERT_EQ(w.records().size(), 3u);
    EXPECT_EQ(w.records()[0].class_name, "InputDataFile");
    // With two words after "file" the first is the record's name and the second its source. With
    // one word, as for the cursor, the same path serves as both.
    EXPECT_EQ(w.records()[0].full_name, "MainMenu:GUI/MENU.LCFG");
    EXPECT_EQ(w.records()[0].payload, bytes("menu = 1\n"));
    EXPECT_EQ(w.records()[1].full_name, "MainMenu:GUI/CURSOR.LCFG");
    EXPECT_EQ(w.records()[1].payload, bytes("cursor"));
    EXPECT_EQ(w.records()[2].class_name, "Texture");
    // The "record" directive leaves the name's case alone, where "file" raises it to upper case.
    EXPECT_EQ(w.records()[2].full_name, "MainMenu:logo");
    EXPECT_EQ(w.records()[2].payload, bytes(std::string("\x01\x00\x02", 3)));
}

TEST(PackageDescription, NamesTheLineOfEveryError) {
    TempDir dir("pack");
    dir.write("a.txt", "a");
    struct Case {
        const char *description, *message;
    } cases[] = {
        {"depends A\ntexture logo a.txt\n", "line 2: expected"},
        {"depends\n", "line 1: expected"},
        {"record Texture logo\n", "line 1: expected"},
        {"file a.txt a.txt extra\n", "line 1: expected"},
        {"\n\nfile \"a.txt\n", "line 3: missing closing quote"},
        {"file a.txt\nfile b.txt\n", "line 2: can't open \""},
        {"record Texture x missing.bin\n", "line 1: can't open \""},
    };
    for (const Case &c : cases) {
        // A new writer for each case keeps records read before an error out of the next one.
        PackageWriter w("P");
        std::string error;
        EXPECT_FALSE(packwriter::read_description(c.description, dir.path, &w, &error)) << c.description;
        // rfind with position 0 tests for a prefix, so the message must begin with the line
        // number; what follows, such as a full path, is left open.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(PackageDescription, ScriptsAreCheckedAndStoredWithTheirLength) {
    TempDir dir;
    // The doubled backslash leaves a backslash and an n in the script's source, to be read by Lua.
    // The one real line break is at the end.
    const std::string boot = "Note( 'boot', 'hello\\n' )\n";
    dir.write("scripts/boot.lua", boot);
    dir.write("scripts/bad.lua", "local a = 1\nif a then\n");
    PackageWriter w("Game");
    std::string error;
    ASSERT_TRUE(packwriter::read_description("script boot scripts/boot.lua\n", dir.path, &w, &error)) << error;
    ASSERT_EQ(w.records().size(), 1u);
    EXPECT_EQ(w.records()[0].class_name, "LuaScript");
    EXPECT_EQ(w.records()[0].full_name, "Game:boot");
    const Bytes &payload = w.records()[0].payload;
    // The payload is a four-byte length and then the source text as it was in the file, with no
    // closing NUL.
    ASSERT_EQ(payload.size(), 4 + boot.size());
    EXPECT_EQ(word(payload, 0), boot.size());
    EXPECT_EQ(text(payload, 4, boot.size()), boot);

    struct Case {
        const char *description, *message;
    } cases[] = {
        {"depends A\nscript bad scripts/bad.lua\n", "line 2: scripts/bad.lua:3: 'end' expected (to close 'if' at line 2)"},
        {"script missing.lua\n", "line 1: expected"},
        {"script x missing.lua\n", "line 1: can't open \""},
    };
    for (const Case &c : cases) {
        PackageWriter p("P");
        EXPECT_FALSE(packwriter::read_description(c.description, dir.path, &p, &error)) << c.description;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// ---- textures and atlases -------------------------------------------------------

using packwriter::AtlasImage;
using packwriter::AtlasOptions;
using packwriter::AtlasPlacement;
using packwriter::Image;
using packwriter::PixelFormat;
using packwriter::TextureOptions;

// Takes the stored word as the bits of a float; it does not convert its integer value.
float float_at(const Bytes &b, size_t at) { return stream_bytes::to_float(word(b, at)); }

// Makes an opaque test image in which red grows with x, green with y, and blue is the seed. For
// example, gradient(4, 2, 1) at (3, 1) has red 3 * 40 + 1 = 121, green 40 and blue 1, so
// 0xFF792801. Different small seeds make images of one size differ, so a mix-up between them
// shows. Red and green wrap at 256.
Image gradient(uint32_t w, uint32_t h, uint32_t seed = 0) {
    Image image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.at(x, y) = 0xFF000000u | (x * 40 + seed) % 256 << 16 | (y * 40) % 256 << 8 | seed % 256;
    return image;
}

// Offsets of a texture payload: "DDS ", then the 124-byte header.
enum : size_t { H = 4, Data = 128 };

TEST(TextureWriter, LaysOutATexturePayloadFieldByField) {
    Image image(2, 2);
    // Every byte of the four pixels is different, so a swapped channel or pixel changes the
    // result.
    image.pixels = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    TextureOptions options;
    // The four options take four different values, so the bytes checked after the pixels also
    // prove their order: address_u, address_v, filter, mip_filter.
    options.address_u = 3;
    options.address_v = 2;
    options.filter = 1;
    options.mip_filter = 0;
    Bytes p;
    std::string error;
    ASSERT_TRUE(packwriter::make_texture(image, options, &p, &error)) << error;

    // The parts are the tag, the header, 2 * 2 pixels of 4 bytes, the four option bytes and the
    // closing "TEX1": 152 bytes.
    ASSERT_EQ(p.size(), 4u + 124 + 16 + 4 + 4);
    EXPECT_EQ(text(p, 0, 4), "DDS ");
    EXPECT_EQ(word(p, H), 124u);
    EXPECT_EQ(word(p, H + 4), 0x100Fu); // caps, height, width, pitch, pixel format
    EXPECT_EQ(word(p, H + 8), 2u);
    EXPECT_EQ(word(p, H + 12), 2u);
    // The pitch is the bytes in one row: 2 pixels of 4 bytes.
    EXPECT_EQ(word(p, H + 16), 8u);
    // A texture with a single level stores a mip count of 0, not 1.
    EXPECT_EQ(word(p, H + 24), 0u);
    EXPECT_EQ(word(p, H + 72), 32u);
    EXPECT_EQ(word(p, H + 76), 0x41u);
    EXPECT_EQ(word(p, H + 80), 0u);
    EXPECT_EQ(word(p, H + 84), 32u);
    EXPECT_EQ(word(p, H + 88), 0x00FF0000u);
    EXPECT_EQ(word(p, H + 92), 0x0000FF00u);
    EXPECT_EQ(word(p, H + 96), 0x000000FFu);
    EXPECT_EQ(word(p, H + 100), 0xFF000000u);
    EXPECT_EQ(word(p, H + 104), 0x1000u);
    EXPECT_EQ(word(p, H + 108), 0u);
    // Blue, green, red, alpha of every pixel.
    EXPECT_EQ(text(p, Data, 4), "\x44\x33\x22\x11");
    // The last pixel, 0xDDEEFF00, starts with a zero byte in memory, so the expected text needs
    // its length given.
    EXPECT_EQ(text(p, Data + 12, 4), std::string("\x00\xFF\xEE\xDD", 4));
    EXPECT_EQ(text(p, Data + 16, 4), std::string("\x03\x02\x01\x00", 4));
    EXPECT_EQ(text(p, Data + 20, 4), "TEX1");
}

TEST(TextureWriter, HeadersOfMipsBlocksAndCubes) {
    // In the input, levels = 0 asks for the whole chain. A 4 x 2 image then has levels of 8, 2 and
    // 1 pixels, 44 bytes in all. The data field counts pixel or block bytes alone, without the
    // header or the 8 bytes at the end.
    struct Case {
        const char *what;
        PixelFormat format;
        uint32_t w, h, levels;
        bool cube;
        uint32_t flags, pitch, mips, caps, caps2, fourcc;
        size_t data;
    } cases[] = {
        {"mip chain", PixelFormat::A8R8G8B8, 4, 2, 0, false, 0x2100F, 16, 3, 0x401008, 0, 0, (8 + 2 + 1) * 4},
        {"dxt1", PixelFormat::DXT1, 8, 8, 1, false, 0x81007, 32, 0, 0x1000, 0, 0x31545844, 32},
        {"dxt3 levels", PixelFormat::DXT3, 8, 4, 2, false, 0xA1007, 32, 2, 0x401008, 0, 0x33545844, 32 + 16},
        // Partial blocks count: 6 x 6 is 2 x 2 blocks, then 3 x 3 is one.
        {"dxt5 partial", PixelFormat::DXT5, 6, 6, 2, false, 0xA1007, 64, 2, 0x401008, 0, 0x35545844, 64 + 16},
        {"cube", PixelFormat::A8R8G8B8, 2, 2, 1, true, 0x100F, 8, 0, 0x1008, 0x200 | 0x400 | 0x8000, 0, 2 * 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TextureOptions options;
        options.format = c.format;
        options.levels = c.levels;
        Image image = gradient(c.w, c.h);
        Bytes p;
        std::string error;
        if (c.cube) {
            // A null face is absent. The cube stores the two faces given, 16 bytes each, and caps2
            // carries the cube bit plus one bit for each of them, the first and the last.
            const Image *faces[6] = {&image, nullptr, nullptr, nullptr, nullptr, &image};
            ASSERT_TRUE(packwriter::make_cube_texture(faces, options, &p, &error)) << error;
        } else {
            ASSERT_TRUE(packwriter::make_texture(image, options, &p, &error)) << error;
        }
        // Uncompressed formats set the pitch flag and block formats the linear-size flag. More
        // than one level adds 0x20000 to either, which is how 0x100F becomes 0x2100F.
        EXPECT_EQ(word(p, H + 4), c.flags);
        // For uncompressed pixels this is the bytes in a row, for block formats the bytes of the
        // whole top level: 6 x 6 in DXT5 is 4 blocks of 16, so 64.
        EXPECT_EQ(word(p, H + 16), c.pitch);
        EXPECT_EQ(word(p, H + 24), c.mips);
        // A block format is named by its four-character code and has flag 0x4. Otherwise the flags
        // say that colour masks and an alpha mask are in use.
        EXPECT_EQ(word(p, H + 76), c.fourcc ? 0x4u : 0x41u);
        EXPECT_EQ(word(p, H + 80), c.fourcc);
        EXPECT_EQ(word(p, H + 104), c.caps);
        EXPECT_EQ(word(p, H + 108), c.caps2);
        // The 8 extra bytes are the four option bytes and "TEX1".
        EXPECT_EQ(p.size(), Data + c.data + 8);
    }
}

// Each accepted token changes its own field and leaves the defaults elsewhere, so the rows show
// the defaults too: one level, address 1, both filters 2. "mips=all" is kept as 0, while a written
// "mips=0" is refused. A number is accepted for a filter, as "filter=7" shows.
TEST(TextureWriter, OptionsAndRefusals) {
    struct Option {
        const char *token;
        bool ok;
        uint32_t levels;
        uint8_t au, av, filter, mip;
    } options[] = {
        {"mips=all", true, 0, 1, 1, 2, 2},
        {"mips=3", true, 3, 1, 1, 2, 2},
        {"address=clamp", true, 1, 3, 3, 2, 2},
        {"address_u=mirror", true, 1, 2, 1, 2, 2},
        {"address_v=border", true, 1, 1, 4, 2, 2},
        {"address=mirroronce", true, 1, 5, 5, 2, 2},
        {"filter=point", true, 1, 1, 1, 1, 2},
        {"filter=anisotropic", true, 1, 1, 1, 3, 2},
        {"mip_filter=none", true, 1, 1, 1, 2, 0},
        {"filter=7", true, 1, 1, 1, 7, 2},
        {"mips=0", false, 0, 0, 0, 0, 0},
        {"mips=lots", false, 0, 0, 0, 0, 0},
        {"address=around", false, 0, 0, 0, 0, 0},
        {"mip_filter=anisotropic", false, 0, 0, 0, 0, 0},
        {"format=dxt2", false, 0, 0, 0, 0, 0},
        {"levels=2", false, 0, 0, 0, 0, 0},
        {"filter", false, 0, 0, 0, 0, 0},
    };
    for (const Option &o : options) {
        SCOPED_TRACE(o.token);
        // Starting from new options for each token keeps one row's setting from hiding in the
        // next.
        TextureOptions t;
        std::string error;
        ASSERT_EQ(o.ok, packwriter::parse_texture_option(o.token, &t, &error));
        if (!o.ok) {
            EXPECT_EQ(error, std::string("bad texture option \"") + o.token + "\"");
            // The zeros in a refused row are fillers and are not compared.
            continue;
        }
        EXPECT_EQ(t.levels, o.levels);
        EXPECT_EQ(t.address_u, o.au);
        EXPECT_EQ(t.address_v, o.av);
        EXPECT_EQ(t.filter, o.filter);
        EXPECT_EQ(t.mip_filter, o.mip);
    }

    Image square = gradient(4, 4), wide = gradient(8, 4), small = gradient(2, 2);
    TextureOptions too_deep;
    // A 2 x 2 image has two levels, 2 x 2 and 1 x 1, so four are too many.
    too_deep.levels = 4;
    TextureOptions padded_blocks;
    padded_blocks.format = PixelFormat::DXT1;
    // Row padding goes with uncompressed rows, so asking for it together with DXT1 must be
    // refused.
    padded_blocks.row_padding = 4;
    Bytes p;
    std::string error;
    EXPECT_FALSE(packwriter::make_texture(small, too_deep, &p, &error));
    EXPECT_NE(error.find("at most 2 levels"), std::string::npos) << error;
    EXPECT_FALSE(packwriter::make_texture(square, padded_blocks, &p, &error));
    EXPECT_NE(error.find("A8R8G8B8 textures only"), std::string::npos) << error;
    EXPECT_FALSE(packwriter::make_texture(Image(), TextureOptions(), &p, &error));
    const Image *not_square[6] = {&wide, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_FALSE(packwriter::make_cube_texture(not_square, TextureOptions(), &p, &error));
    EXPECT_NE(error.find("square"), std::string::npos) << error;
    // Both faces are square, so the difference in size is what is refused here.
    const Image *mixed[6] = {&square, &small, nullptr, nullptr, nullptr, nullptr};
    EXPECT_FALSE(packwriter::make_cube_texture(mixed, TextureOptions(), &p, &error));
    EXPECT_NE(error.find("one size"), std::string::npos) << error;
    const Image *none[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_FALSE(packwriter::make_cube_texture(none, TextureOptions(), &p, &error));
}

// The encoder's choices, read from the block bytes.
TEST(TextureWriter, BlockEncoderChoices) {
    // DXT3 and DXT5 blocks take 16 bytes; a DXT1 block fills the first 8.
    uint8_t out[16];
    uint32_t two[16];
    for (int i = 0; i < 16; ++i)
        two[i] = i % 2 ? 0xFF000000 : 0xFFFFFFFF;
    packwriter::encode_dxt_block(PixelFormat::DXT1, two, out);
    // Opaque: c0 > c1 (four colours), white on index 0 and black on index 1.
    EXPECT_EQ(out[0] | out[1] << 8, 0xFFFF);
    EXPECT_EQ(out[2] | out[3] << 8, 0x0000);
    // Bytes 4 to 7 hold one row each, two bits per pixel with the leftmost pixel lowest. Indices
    // 0, 1, 0, 1 give 0x04 + 0x40 = 0x44.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(out[4 + row], 0x44); // indices 0, 1, 0, 1

    uint32_t holes[16];
    // The first two rows are fully transparent, the last two one opaque red.
    for (int i = 0; i < 16; ++i)
        holes[i] = i < 8 ? 0x00000000 : 0xFFF80000;
    packwriter::encode_dxt_block(PixelFormat::DXT1, holes, out);
    // Transparent texels: the three-colour mode (c0 <= c1) and index 3.
    EXPECT_LE(out[0] | out[1] << 8, out[2] | out[3] << 8);
    // Four pixels of index 3 make a row byte of 0xFF. Rows 0 and 1 must have it, and row 2, which
    // is opaque, must not.
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[5], 0xFF);
    EXPECT_NE(out[6], 0xFF);

    uint32_t fade[16];
    // Alpha runs from 0 to 255 in steps of 17, so both hex digits of pixel i's alpha equal i. DXT3
    // keeps four bits of alpha, and each value survives exactly.
    for (int i = 0; i < 16; ++i)
        fade[i] = uint32_t(i * 17) << 24 | 0x00FF00;
    packwriter::encode_dxt_block(PixelFormat::DXT3, fade, out);
    EXPECT_EQ(out[0], 0x10); // nibbles 0 and 1: pixel 0 in the low half
    // Byte 7 holds pixels 14 and 15: 0xE in the low half, 0xF in the high half.
    EXPECT_EQ(out[7], 0xFE);
    packwriter::encode_dxt_block(PixelFormat::DXT5, fade, out);
    EXPECT_EQ(out[0], 255); // a0, the largest alpha
    EXPECT_EQ(out[1], 0);   // a1, the smallest
    // DXT5 alpha indices are three bits each, packed from byte 2 on. Pixel 0 has the lowest bits
    // of byte 2 and pixel 15 the highest bits of byte 7.
    EXPECT_EQ(out[2] & 7, 1); // pixel 0 (alpha 0) takes a1
    EXPECT_EQ(out[7] >> 5, 0); // pixel 15 (alpha 255) takes a0
}

// Checks the payload at fixed offsets: names from 8, the page count at 20, the page's width,
// height and byte size from 24, its pixels from 36, and the image table at 36 + 512 = 548. Where
// the images land is the packer's choice, so the test takes their positions from the placements it
// returns.
TEST(TextureWriter, LaysOutAnAtlasPayloadFieldByField) {
    std::vector<AtlasImage> images = {{"first", gradient(4, 2, 1)}, {"b", gradient(2, 2, 2)}};
    AtlasOptions options;
    options.page_width = 16;
    options.page_height = 8;
    Bytes p;
    std::string error;
    std::vector<AtlasPlacement> placed;
    ASSERT_TRUE(packwriter::make_atlas(images, options, &p, &error, &placed)) << error;
    ASSERT_EQ(placed.size(), 2u);

    EXPECT_EQ(text(p, 0, 4), "IMGS");
    // The name block's size and the number of names are 16-bit values, unlike the 32-bit words
    // after them.
    EXPECT_EQ(p[4] | p[5] << 8, 12); // "first" 8 bytes, "b" 4
    EXPECT_EQ(p[6] | p[7] << 8, 2);
    EXPECT_EQ(text(p, 8, 12), std::string("first\0\0\0b\0\0\0", 12));
    EXPECT_EQ(word(p, 20), 1u);
    EXPECT_EQ(word(p, 24), 16u);
    EXPECT_EQ(word(p, 28), 8u);
    EXPECT_EQ(word(p, 32), 16u * 8 * 4);
    const size_t pixels = 36, images_at = pixels + 16 * 8 * 4;
    for (size_t i = 0; i < 2; ++i) {
        const AtlasPlacement &pl = placed[i];
        EXPECT_EQ(pl.page, 0u);
        // Compares every pixel of the image with the page, whose rows are 16 pixels long. The
        // stored word, read low byte first, equals the pixel value in the source image.
        for (uint32_t y = 0; y < pl.height; ++y)
            for (uint32_t x = 0; x < pl.width; ++x)
                EXPECT_EQ(word(p, pixels + ((pl.y + y) * 16 + pl.x + x) * 4), images[i].image.at(x, y));
    }
    EXPECT_EQ(word(p, images_at), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Each table entry takes 24 bytes: two words, then left, top, right and bottom as
        // fractions of the page.
        size_t at = images_at + 4 + 24 * i;
        EXPECT_EQ(word(p, at), uint32_t(i));
        EXPECT_EQ(word(p, at + 4), 0u);
        // Exact comparison works because the page sides, 16 and 8, are powers of two, so these
        // divisions do not round. An image 4 pixels wide spans 4 / 16 = 0.25 of the page.
        EXPECT_EQ(float_at(p, at + 8), float(placed[i].x) / 16);
        EXPECT_EQ(float_at(p, at + 12), float(placed[i].y) / 8);
        EXPECT_EQ(float_at(p, at + 16), float(placed[i].x + placed[i].width) / 16);
        EXPECT_EQ(float_at(p, at + 20), float(placed[i].y + placed[i].height) / 8);
    }
    EXPECT_EQ(p.size(), images_at + 4 + 48);
}

TEST(TextureWriter, AtlasPagesAndRefusals) {
    // Five 8 x 8 images with 1 pixel between them: a 17 x 17 page holds four.
    std::vector<AtlasImage> images;
    for (int i = 0; i < 5; ++i)
        images.push_back({"i" + std::to_string(i), gradient(8, 8, uint32_t(i))});
    AtlasOptions options;
    // Two images and the gap between them take 8 + 1 + 8 = 17 pixels, so no padding is needed at
    // the page's outer edge.
    options.page_width = 17;
    options.page_height = 17;
    options.padding = 1;
    Bytes p;
    std::string error;
    std::vector<AtlasPlacement> placed;
    ASSERT_TRUE(packwriter::make_atlas(images, options, &p, &error, &placed)) << error;
    uint32_t on_first = 0;
    for (const AtlasPlacement &a : placed) {
        on_first += a.page == 0;
        for (const AtlasPlacement &b : placed) {
            // Two images are apart if they lie on different pages or have a free pixel between
            // them along at least one axis. One at x = 0 ends at 8, so its neighbour may start at
            // 9 and no sooner. An image compared with itself passes.
            bool apart = &a == &b || a.page != b.page || a.x + a.width + 1 <= b.x || b.x + b.width + 1 <= a.x ||
                         a.y + a.height + 1 <= b.y || b.y + b.height + 1 <= a.y;
            EXPECT_TRUE(apart) << a.name << " touches " << b.name;
        }
        EXPECT_LE(a.x + a.width, 17u);
        EXPECT_LE(a.y + a.height, 17u);
    }
    EXPECT_EQ(on_first, 4u);
    EXPECT_EQ(word(p, 4 + 4 + 5 * 4), 2u); // pages, after five names of four bytes

    // Nothing to pack is an empty atlas.
    ASSERT_TRUE(packwriter::make_atlas({}, AtlasOptions(), &p, &error)) << error;
    // After the tag come two 16-bit zeros for the names, then a page count and an image count of
    // 0: 16 bytes in all.
    EXPECT_EQ(p, Bytes({'I', 'M', 'G', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The last case has a name of 70000 letters, more than the 16-bit size of the name block can
    // express.
    struct Refusal {
        std::vector<AtlasImage> images;
        uint32_t w, h;
        const char *message;
    } refusals[] = {
        {{{"a", gradient(2, 2)}, {"a", gradient(2, 2)}}, 8, 8, "image name \"a\" is given twice"},
        {{{"big", gradient(9, 2)}}, 8, 8, "image \"big\" (9x2) does not fit a 8x8 page"},
        {{{"a", gradient(2, 2)}}, 0, 8, "pages must be"},
        {{{std::string(70000, 'n'), gradient(2, 2)}}, 8, 8, "too many image names"},
    };
    for (const Refusal &r : refusals) {
        AtlasOptions o;
        o.page_width = r.w;
        o.page_height = r.h;
        EXPECT_FALSE(packwriter::make_atlas(r.images, o, &p, &error));
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
    }
}

// Runs the image directives from files on disk and compares the texture and cube payloads with
// ones made directly from the same images in memory.
TEST(PackageDescription, TexturesCubesAndAtlasesFromPngImages) {
    TempDir dir("pack");
    std::string error;
    Image logo = gradient(8, 4, 3), face = gradient(4, 4, 9);
    fs::create_directories(dir.path + "/art/cards");
    ASSERT_TRUE(packwriter::write_png(dir.path + "/art/logo.png", logo, &error)) << error;
    Image loaded;
    ASSERT_TRUE(packwriter::load_png(dir.path + "/art/logo.png", &loaded, &error)) << error;
    // The PNG round trip must lose nothing, or the payload comparisons below would fail for a
    // reason that has nothing to do with the directives.
    EXPECT_EQ(loaded.pixels, logo.pixels);
    ASSERT_TRUE(packwriter::write_png(dir.path + "/art/face.png", face, &error)) << error;
    // The files are created out of alphabetical order, so the sorted names expected below cannot
    // come from the order of creation.
    for (const char *name : {"king", "ace", "queen"})
        ASSERT_TRUE(packwriter::write_png(dir.path + "/art/cards/" + name + ".png", gradient(3, 5), &error));
    // Lies in the same folder to show that the pattern *.png passes it over.
    dir.write("art/cards/notes.txt", "not an image");

    const std::string description = "texture2d logo art/logo.png format=dxt5 mips=all address=clamp\n"
                                    "cubemap sky art/face.png - - - - art/face.png\n"
                                    "atlas cards 16 16 art/cards/*.png pointer=art/logo.png padding=1\n";
    PackageWriter w("Menu");
    ASSERT_TRUE(packwriter::read_description(description, dir.path, &w, &error)) << error;
    ASSERT_EQ(w.records().size(), 3u);

    TextureOptions logo_options;
    logo_options.format = PixelFormat::DXT5;
    // These are the values that "mips=all" and "address=clamp" must turn into.
    logo_options.levels = 0;
    logo_options.address_u = logo_options.address_v = 3;
    Bytes want;
    ASSERT_TRUE(packwriter::make_texture(logo, logo_options, &want, &error)) << error;
    EXPECT_EQ(w.records()[0].class_name, "Texture");
    EXPECT_EQ(w.records()[0].full_name, "Menu:logo");
    EXPECT_EQ(w.records()[0].payload, want);

    // A "-" in the cubemap directive stands for an absent face, a null pointer here.
    const Image *faces[6] = {&face, nullptr, nullptr, nullptr, nullptr, &face};
    ASSERT_TRUE(packwriter::make_cube_texture(faces, TextureOptions(), &want, &error)) << error;
    EXPECT_EQ(w.records()[1].full_name, "Menu:sky");
    EXPECT_EQ(w.records()[1].payload, want);

    // The pattern adds ace, king and queen in name order, then the named one.
    const Bytes &atlas = w.records()[2].payload;
    EXPECT_EQ(w.records()[2].class_name, "TextureAtlas");
    EXPECT_EQ(w.records()[2].full_name, "Menu:cards");
    EXPECT_EQ(text(atlas, 0, 4), "IMGS");
    // Names come from the file names without their extension, except where "pointer=" gives one.
    // With padding they take 4 + 8 + 8 + 8 = 28 bytes.
    EXPECT_EQ(text(atlas, 8, 28), std::string("ace\0king\0\0\0\0queen\0\0\0pointer\0", 28));
}

// Errors found while making a texture or an atlas must carry the description's line number just as
// syntax errors do.
TEST(PackageDescription, TextureDirectiveErrorsNameTheLine) {
    TempDir dir("pack");
    std::string error;
    fs::create_directories(dir.path + "/art");
    // At 4 x 4 it has three levels, 4, 2 and 1, which is why "mips=4" is one too many.
    ASSERT_TRUE(packwriter::write_png(dir.path + "/art/a.png", gradient(4, 4), &error)) << error;
    // One image serves two cases: 32 x 4 is not square, as a cube face must be, and is wider than
    // a 16-pixel page.
    ASSERT_TRUE(packwriter::write_png(dir.path + "/art/big.png", gradient(32, 4), &error)) << error;
    // This file exists but is no PNG, so its case fails on the content, while the missing file
    // fails on opening. Both give the same message.
    dir.write("art/plain.txt", "text");
    struct Case {
        const char *description, *message;
    } cases[] = {
        {"texture2d logo\n", "line 1: expected"},
        {"\ntexture2d logo art/missing.png\n", "line 2: can't read PNG \""},
        {"texture2d logo art/plain.txt\n", "line 1: can't read PNG \""},
        {"texture2d logo art/a.png mips=zero\n", "line 1: bad texture option \"mips=zero\""},
        {"texture2d logo art/a.png mips=4\n", "line 1: a 4x4 image has at most 3 levels"},
        {"cubemap sky art/a.png - - - -\n", "line 1: expected"},
        {"cubemap sky - - - - - -\n", "line 1: no image"},
        {"cubemap sky art/big.png - - - - -\n", "line 1: the faces of a cube must be square"},
        {"atlas cards 16\n", "line 1: expected"},
        {"atlas cards 16 x art/a.png\n", "line 1: page size \"16 x\" is not two numbers"},
        {"atlas cards 16 16 art/*.jpg\n", "line 1: no file matches \"art/*.jpg\""},
        {"atlas cards 16 16 name=art/*.png\n", "line 1: a pattern (\"art/*.png\") takes no image name"},
        {"atlas cards 16 16 art/big.png\n", "line 1: image \"big\" (32x4) does not fit a 16x16 page"},
        {"atlas cards 16 16 art/a.png art/a.png\n", "line 1: image name \"a\" is given twice"},
        {"atlas cards 16 16 art/a.png padding=-1\n", "line 1: bad option \"padding=-1\""},
    };
    for (const Case &c : cases) {
        PackageWriter w("P");
        EXPECT_FALSE(packwriter::read_description(c.description, dir.path, &w, &error)) << c.description;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

} // namespace
