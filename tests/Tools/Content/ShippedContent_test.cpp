// The shipped content against its manifest: every package loads through the engine,
// every image name binds the frames its widget needs, every font's sheet holds the
// glyphs its description lists and the characters its users need, every sound is
// in GameSounds, every music track and playlist is in place. A name missing here is
// fatal in the program, so this is where it is caught.
#include "Video/TextureFixture.h"

#include "Core/Config/DataParser.h"
#include "Core/IO/ZipStorage.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/TextureAtlas.h"
#include "Engine/Scene/FontImpl2.h"
#include "FontSheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

struct Entry {
    std::string kind, name, arg;
    int line;
};

const std::string Bin = VANTAS_CONTENT_BIN;

std::vector<Entry> manifest() {
    std::vector<Entry> out;
    std::ifstream in(std::string(VANTAS_CONTENT_SRC) + "/manifest.txt");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        Entry e;
        e.line = n;
        ss >> e.kind >> e.name >> e.arg;
        out.push_back(e);
    }
    return out;
}

// "<package>:<atlas>.<pattern>" split at the last '.'.
void split_image(const std::string &name, std::string *atlas, std::string *pattern) {
    size_t dot = name.find_last_of('.');
    *atlas = name.substr(0, dot);
    *pattern = dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string required_chars(const std::string &set) {
    if (set == "digits")
        return "0123456789-x"; // what "%d" and "%dx%d" print
    std::string chars, error;
    EXPECT_TRUE(fontsheet::resolve_chars(set, &chars, &error)) << error;
    return chars;
}

} // namespace

namespace video_test {

class ShippedContent : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        cache->add_package_dir(Bin.c_str());
        cache->add_package_dir((Bin + "/GUI").c_str());
        entries = manifest();
        ASSERT_GT(entries.size(), 50u) << "manifest not read";
    }

    // Checks the image entries of one package prefix ("theme" or the others).
    void check_images(bool theme_only) {
        for (const Entry &e : entries) {
            if (e.kind != "image" || (e.name.rfind("theme:", 0) == 0) != theme_only)
                continue;
            SCOPED_TRACE("manifest line " + std::to_string(e.line) + ": " + e.name);
            std::string atlas_name, pattern;
            split_image(e.name, &atlas_name, &pattern);
            TextureAtlas *atlas = TextureAtlas::get(atlas_name.c_str());
            ASSERT_NE(nullptr, atlas);
            Array<TextureImage::Frame> frames;
            EXPECT_EQ(atlas->get_images(pattern.c_str(), &frames), u32(std::stoi(e.arg)));
            for (u32 i = 0; i < frames.count(); ++i) {
                EXPECT_NE(nullptr, frames[i].texture);
                Vector2<float> size = frames[i].size();
                EXPECT_GT(size.x, 0.0f);
                EXPECT_GT(size.y, 0.0f);
            }
            shown[atlas_name] += frames.count();
        }
    }

    std::vector<Entry> entries;
    std::map<std::string, u32> shown; // frames the manifest names, per atlas
};

TEST_F(ShippedContent, EveryImageNameBindsTheFramesItsUserNeeds) {
    for (const char *p : {"Common", "Game", "MainMenu", "cursor", "logo"})
        ASSERT_TRUE(cache->load_package(p)) << p;
    check_images(false);
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE("theme " + std::to_string(t));
        cache->add_package_dir((Bin + "/Themes/theme" + std::to_string(t)).c_str());
        ASSERT_TRUE(cache->load_package("theme"));
        check_images(true);
        // Both themes hold the same names: the game configures them once.
        TextureAtlas *cards = TextureAtlas::get("theme:cards");
        ASSERT_NE(nullptr, cards);
        EXPECT_EQ(cards->image_count(), 53u);
        cache->unload_package("theme");
    }
    // Nothing is shipped that the manifest does not name (a theme counted twice).
    shown["theme:cards"] /= 2;
    shown["theme:table"] /= 2;
    for (const char *a : {"Common:gui", "Game:hud", "MainMenu:menu", "cursor:cursor", "logo:logo"}) {
        TextureAtlas *atlas = TextureAtlas::get(a);
        ASSERT_NE(nullptr, atlas) << a;
        EXPECT_EQ(atlas->image_count(), shown[a]) << a << " ships images the manifest does not name";
    }
}

// The corner indexes of every face, both corners, in both themes: a band of plain
// paper at least two pixels wide separates each index from whatever lies beside it
// (a court card's picture frame, a ten's pips), within x 12 to 24 of its corner
// over the rows the rank and the suit sign take.
TEST_F(ShippedContent, EveryCornerIndexStandsClearOfThePictureBesideIt) {
    const int CardW = 80, CardH = 112, Top = 8, Bottom = 38, From = 12, To = 24;
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE("theme " + std::to_string(t));
        cache->add_package_dir((Bin + "/Themes/theme" + std::to_string(t)).c_str());
        ASSERT_TRUE(cache->load_package("theme"));
        TextureAtlas *cards = TextureAtlas::get("theme:cards");
        ASSERT_NE(nullptr, cards);
        Array<TextureImage::Frame> faces;
        ASSERT_EQ(53u, cards->get_images("card-*", &faces));
        for (u32 value = 0; value < 52; ++value) {
            SCOPED_TRACE("card " + std::to_string(value));
            const TextureImage::Frame &f = faces[value];
            ASSERT_NE(nullptr, f.texture);
            ASSERT_EQ(CardW, int(std::lround(f.size().x)));
            ASSERT_EQ(CardH, int(std::lround(f.size().y)));
            Texture *page = f.texture;
            u32 pitch = 0;
            const u8 *bits = static_cast<const u8 *>(page->lock(0, &pitch));
            ASSERT_NE(nullptr, bits);
            const int x0 = int(std::lround(f.u1 * f32(page->width))), y0 = int(std::lround(f.v1 * f32(page->height)));
            auto pixel = [&](int x, int y) {
                const u8 *p = bits + size_t(y0 + y) * pitch + size_t(x0 + x) * 4;
                return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
            };
            for (int corner = 0; corner < 2; ++corner) {
                // The lower corner is the upper one turned half round.
                auto at = [&](int x, int y) {
                    return corner ? pixel(CardW - 1 - x, CardH - 1 - y) : pixel(x, y);
                };
                const u32 blank = at(8, 4); // paper, above the index
                auto paper = [&](int x, int y) {
                    const u32 p = at(x, y);
                    for (int shift = 0; shift < 32; shift += 8)
                        if (std::abs(int(p >> shift & 0xFF) - int(blank >> shift & 0xFF)) > 12)
                            return false;
                    return true;
                };
                int run = 0, widest = 0;
                for (int x = From; x <= To; ++x) {
                    bool clear = true;
                    for (int y = Top; y <= Bottom && clear; ++y)
                        clear = paper(x, y);
                    run = clear ? run + 1 : 0;
                    widest = std::max(widest, run);
                }
                EXPECT_GE(widest, 2) << (corner ? "lower" : "upper") << " index";
            }
            page->unlock(0);
        }
        cache->unload_package("theme");
    }
}

TEST_F(ShippedContent, EveryFontHoldsItsGlyphsAndTheCharactersItsUsersNeed) {
    ASSERT_TRUE(cache->load_package("Common"));
    int fonts = 0;
    for (const Entry &e : entries) {
        if (e.kind != "font")
            continue;
        ++fonts;
        SCOPED_TRACE("manifest line " + std::to_string(e.line) + ": " + e.name);
        DataParser parser;
        DataTree tree;
        ASSERT_TRUE(parser.parse((Bin + "/" + e.name).c_str(), &tree));
        DataNode *info = tree.root()->find_child("font-info");
        ASSERT_NE(nullptr, info);
        DataAttribute *image = info->find_attribute("image"), *chars = info->find_attribute("char_set");
        ASSERT_TRUE(image && image->is_string() && chars && chars->is_string());
        const std::string char_set = static_cast<const char *>(*chars);
        const int rows = int(*info->find_attribute("row_num")), height = int(*info->find_attribute("char_height"));

        // The program's own font builds from it without a word of complaint, with a
        // glyph for every character listed.
        CaptureLogOutput::lines().clear();
        FontImpl2 font;
        ASSERT_TRUE(font.construct((Bin + "/" + e.name).c_str()));
        EXPECT_EQ(lines_of('E'), "");
        EXPECT_EQ(font.char_count(), char_set.size()) << "the sheet does not match its description";
        EXPECT_EQ(font.line_height(), height);
        for (char c : char_set) {
            const FontImpl2::CharInfo *g = font.find_char(c);
            ASSERT_NE(nullptr, g);
            EXPECT_GT(g->right, g->left);
            EXPECT_LE(g->bottom, rows * (height + 1));
        }

        std::set<char> have(char_set.begin(), char_set.end());
        EXPECT_EQ(have.size(), char_set.size()) << "a character listed twice";
        for (char c : required_chars(e.arg))
            EXPECT_TRUE(have.count(c)) << "missing character 0x" << std::hex << int(u8(c));
        EXPECT_LT(char_set.size(), 200u) << "an edit box lists at most 199 characters of its font";
    }
    EXPECT_EQ(fonts, 6);
}

// The title face is a script whose strokes join their neighbours: its text steps by
// the face's own advance from glyph to glyph, as FreeType lays it at the size in
// fonts.txt, not by the width of each glyph's ink.
TEST_F(ShippedContent, TheTitleFontStepsByTheFacesOwnAdvances) {
    std::ifstream list(std::string(VANTAS_CONTENT_SRC) + "/fonts.txt");
    std::string line, name, file;
    int size = 0;
    while (std::getline(list, line) && name != "title")
        std::istringstream(line) >> name >> file >> size;
    ASSERT_EQ("title", name);
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(0, FT_Init_FreeType(&lib));
    ASSERT_EQ(0, FT_New_Face(lib, file.c_str(), 0, &face)) << file;
    ASSERT_EQ(0, FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)));

    ASSERT_TRUE(cache->load_package("Common"));
    FontImpl2 font;
    ASSERT_TRUE(font.construct((Bin + "/GUI/fonts/title.xml").c_str()));
    for (const char *text : {"How to Play", "Hall of Fame", "Online Tournaments", "Options", "Tournaments"}) {
        SCOPED_TRACE(text);
        int face_width = 0, font_width = 0;
        for (const char *c = text; *c; ++c) {
            ASSERT_EQ(0, FT_Load_Char(face, FT_ULong(u8(*c)), FT_LOAD_TARGET_LIGHT));
            const int advance = int((face->glyph->advance.x + 32) >> 6);
            const FontImpl2::CharInfo *glyph = font.find_char(*c);
            ASSERT_NE(nullptr, glyph);
            const int step = glyph->right - glyph->left + font.kerning();
            EXPECT_NEAR(advance, step, 1) << "'" << *c << "'";
            face_width += advance;
            font_width += step;
        }
        EXPECT_NEAR(face_width, font_width, 2);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

TEST_F(ShippedContent, EverySoundIsAnAudioBufferOfGameSounds) {
    // The package's names block and record classes, read through the engine's zip storage.
    StorageZip *zip = StorageZip::create((Bin + "/GameSounds.pak").c_str());
    ASSERT_NE(nullptr, zip);
    InStream *in = zip->open_input("GameSounds.pak");
    ASSERT_NE(nullptr, in);
    std::vector<u8> d(in->size());
    in->read_bytes(u32(d.size()), d.data());
    zip->close_stream(in);
    delete zip;
    ASSERT_GT(d.size(), 24u);
    ASSERT_EQ(0, memcmp(d.data(), "LPK2", 4));
    size_t at = 12;
    auto skip_block = [&]() {
        u32 n = stream_bytes::le32(&d[at]);
        at += 4 + n;
        return n;
    };
    skip_block();                                     // dependencies
    skip_block();                                     // index
    u32 names_size = stream_bytes::le32(&d[at]);
    std::vector<std::string> names;
    for (size_t p = at + 4; p < at + 4 + names_size && d[p];) {
        std::string s(reinterpret_cast<const char *>(&d[p]));
        names.push_back(s);
        p += (s.size() + 4) & ~size_t(3);
    }
    at += 4 + names_size + 4;
    std::map<std::string, u32> classes;
    for (size_t r = 0; r < names.size() && at + 16 <= d.size(); ++r) {
        classes[names[r]] = stream_bytes::le32(&d[at + 4]);
        at += 4 + stream_bytes::le32(&d[at]);
    }
    int sounds = 0;
    for (const Entry &e : entries) {
        if (e.kind != "sound")
            continue;
        ++sounds;
        ASSERT_TRUE(classes.count(e.name)) << "manifest line " << e.line << ": " << e.name;
        EXPECT_EQ(classes[e.name], hash_string("AudioBuffer")) << e.name;
    }
    EXPECT_EQ(sounds, 13) << "one for each sound key of game.lcfg and the menus' select_sound";
    EXPECT_EQ(classes.size(), size_t(sounds));
}

TEST_F(ShippedContent, MusicTracksAndPlaylists) {
    for (const Entry &e : entries) {
        if (e.kind == "music") {
            SCOPED_TRACE(e.name);
            OggVorbis_File vf;
            ASSERT_EQ(0, ov_fopen((Bin + "/" + e.name).c_str(), &vf));
            vorbis_info *vi = ov_info(&vf, -1);
            EXPECT_EQ(vi->channels, 2);
            EXPECT_EQ(vi->rate, 44100);
            double seconds = ov_time_total(&vf, -1);
            EXPECT_GE(seconds, 60.0);
            EXPECT_LE(seconds, 120.0);
            ov_clear(&vf);
        } else if (e.kind == "playlist") {
            SCOPED_TRACE(e.name);
            DataParser parser;
            DataTree tree;
            ASSERT_TRUE(parser.parse((Bin + "/" + e.name).c_str(), &tree));
            DataNode *list = tree.get_node_by_path("/playlist");
            ASSERT_NE(nullptr, list);
            ASSERT_GT(list->child_count(), 0u);
            for (u32 i = 0; i < list->child_count(); ++i) {
                DataAttribute *name = list->child(i)->find_attribute("ogg_name");
                ASSERT_TRUE(name && name->is_string());
                EXPECT_TRUE(std::ifstream(Bin + "/" + static_cast<const char *>(*name)).good())
                    << static_cast<const char *>(*name);
            }
        }
    }
}

} // namespace video_test
