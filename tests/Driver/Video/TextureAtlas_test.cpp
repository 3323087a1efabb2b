// Texture atlases and texture images: atlases packed by the package writer, named
// frames and their texture coordinates, lookups by pattern, the print-out, broken
// IMGS records, the atlas pool, and binding images by name.
#include "TextureFixture.h"
#include "Core/IO/InMemStream.h"

#include <functional>
#include <map>

namespace video_test {
namespace {

using packwriter::AtlasImage;
using packwriter::AtlasOptions;
using packwriter::AtlasPlacement;

// An IMGS payload laid out by hand, for records the writer would never make.
struct HandPage {
    u32 w, h;
    u32 fill;
    i64 bytes = -1; // the byte count given, and of pixels written; -1: the right one
};
// One image as the record stores it: two indices and four floats, 24 bytes in all. The coordinates
// are fractions of the page, so 0.25 to 0.5 on a page 256 wide covers 64 pixels. Nothing here
// checks the indices, so a test can name an entry or a page that does not exist.
struct HandImage {
    u32 name_index, page_index;
    f32 u1, v1, u2, v2;
};

// Lays the record out in the order the loader reads it: the magic, 16 bits of name block size, 16
// bits of name count, the name block, the page count with its pages, then the image count with its
// images. The tests below patch bytes at fixed offsets, so a change in this order or in a field's
// width breaks those offsets too.
Bytes imgs_payload(const std::vector<std::string> &names, const std::vector<HandPage> &pages,
                   const std::vector<HandImage> &images, u32 magic = TextureAtlas::Magic) {
    Bytes out;
    // Writes a word low byte first whatever the host's own byte order, the order the pages' pixels
    // and the floats use as well.
    auto put = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(v >> (8 * i)));
    };
    put(magic);
    Bytes block;
    for (const std::string &n : names) {
        block.insert(block.end(), n.begin(), n.end());
        // Pads with one to four zeros, so a name ends in at least one zero and the next starts on
        // a multiple of four. "a" takes 3 zeros to fill 4 bytes, "img" takes 1, and a name of four
        // letters takes 4 to fill 8.
        block.insert(block.end(), ((n.size() + 4) & ~size_t(3)) - n.size(), 0);
    }
    // The size and the count are 16-bit fields, so the block built here must stay below 65536
    // bytes; higher bits would be dropped without notice.
    out.push_back(u8(block.size()));
    out.push_back(u8(block.size() >> 8));
    out.push_back(u8(names.size()));
    out.push_back(u8(names.size() >> 8));
    out.insert(out.end(), block.begin(), block.end());
    put(u32(pages.size()));
    for (const HandPage &p : pages) {
        put(p.w);
        put(p.h);
        // The product is 32 bits wide and wraps: a page of 0x10000 x 0x4000 would need 4294967296
        // bytes, which comes out as 0. The overflow case below passes 0 outright, so its record
        // stays small while its dimensions ask for 4 GB.
        const u32 count = p.bytes < 0 ? p.w * p.h * 4 : u32(p.bytes);
        put(count);
        // Writes whole pixels, so a given byte count should be a multiple of 4 for the record to
        // match what it states. The count of 60 used below yields 15 pixels.
        for (u32 i = 0; i < count / 4; ++i)
            put(p.fill);
    }
    put(u32(images.size()));
    for (const HandImage &img : images) {
        put(img.name_index);
        put(img.page_index);
        // The floats go in as bit patterns, so infinity and NaN reach the loader exactly as a test
        // gave them.
        for (f32 f : {img.u1, img.v1, img.u2, img.v2})
            put(stream_bytes::float_bits(f));
    }
    return out;
}

// Keeps the source images and the placements the writer reported, so a test can compare the loaded
// atlas with both. The fixture is made anew for each test, so nothing carries over between them.
class AtlasTest : public TextureTest {
public:
    // A fresh atlas loaded from one record in memory.
    bool construct(TextureAtlas *atlas, const Bytes &payload, u32 size_override = 0) {
        // The record has to be a named local: the stream is given a pointer to its bytes, and
        // these must live until load has returned.
        Bytes record = record_of("TextureAtlas", payload, size_override);
        InMemStream in(record.data(), u32(record.size()));
        return atlas->load(&in);
    }

    // The writer's atlas "Gui:cards": b, a10, a2 and ten tiles on 32 x 32 pages.
    void load_cards() {
        // The assertions in this helper end the helper and not the test that called it. That is
        // why the tests fetch "Gui:cards" afterwards and assert that it is there before they go
        // on.
        images.clear();
        images.push_back(AtlasImage{"b", pattern_image(8, 8, 1)});
        images.push_back(AtlasImage{"a10", pattern_image(4, 4, 2)});
        images.push_back(AtlasImage{"a2", pattern_image(16, 4, 3)});
        // Each image gets its own pattern seed, 1 to 3 for the first three and 10 to 19 for the
        // tiles, so pixels taken from the wrong rectangle do not pass for the right ones.
        for (u32 i = 0; i < 10; ++i)
            images.push_back(AtlasImage{"tile" + std::to_string(i), pattern_image(12, 12, 10 + i)});
        AtlasOptions options;
        options.page_width = 32;
        options.page_height = 32;
        options.padding = 1;
        Bytes payload;
        std::string error;
        ASSERT_TRUE(packwriter::make_atlas(images, options, &payload, &error, &placements)) << error;
        PackageWriter writer("Gui");
        writer.add_record("TextureAtlas", "cards", payload);
        ASSERT_TRUE(load(writer));
    }

    std::vector<AtlasImage> images;
    std::vector<AtlasPlacement> placements;
};

TEST_F(AtlasTest, WriterAtlasesGiveNamedFramesWithTheirRectangles) {
    load_cards();
    TextureAtlas *atlas = TextureAtlas::get("Gui:cards");
    ASSERT_NE(nullptr, atlas);
    u32 pages = 0;
    for (const AtlasPlacement &p : placements)
        pages = std::max(pages, p.page + 1);
    // The images alone cover 64 + 16 + 64 + 10 * 144 = 1584 pixels, and a page has 1024, so a
    // second page is needed even before padding is counted. The check on the name of page 1 below
    // depends on it.
    ASSERT_GE(pages, 2u); // 13 images do not fit one 32 x 32 page
    ASSERT_EQ(pages, atlas->page_count());
    EXPECT_STREQ("Gui:cards.tex-00", atlas->page(0)->name.text());
    EXPECT_STREQ("Gui:cards.tex-01", atlas->page(1)->name.text());
    EXPECT_EQ(images.size(), atlas->image_count());

    // Placements come back in the order of the images handed to the writer, so one index serves
    // both lists.
    for (size_t i = 0; i < images.size(); ++i) {
        const AtlasPlacement &p = placements[i];
        SCOPED_TRACE(p.name);
        TextureImage *image = atlas->find_image(p.name.c_str());
        ASSERT_NE(nullptr, image);
        // An image held by an atlas has no name of its own. The name of a TextureImage is the
        // atlas and pattern it was bound with, and this one was not bound that way.
        EXPECT_STREQ("", image->name());
        ASSERT_EQ(1u, image->frame_count());
        const TextureImage::Frame &f = image->get_frame(0);
        Texture *page = atlas->page(p.page);
        EXPECT_EQ(page, f.texture);
        EXPECT_EQ(32, page->width);
        // Exact comparison of floats is sound here: the page side is 32, a power of two, so these
        // quotients have no rounding. A page side such as 48 would call for a tolerance.
        EXPECT_EQ(f32(p.x) / 32, f.u1);
        EXPECT_EQ(f32(p.y) / 32, f.v1);
        EXPECT_EQ(f32(p.x + p.width) / 32, f.u2);
        EXPECT_EQ(f32(p.y + p.height) / 32, f.v2);
        EXPECT_EQ(Vector2<float>(f32(p.width), f32(p.height)), f.size());
        // The page holds the image's pixels where its rectangle says.
        u32 pitch = 0;
        const u8 *bits = static_cast<const u8 *>(page->lock(0, &pitch));
        ASSERT_NE(nullptr, bits);
        // Rows are stepped by the pitch the lock returned and not by 32 * 4, since a driver may
        // pad its rows.
        for (u32 y = 0; y < p.height; ++y)
            for (u32 x = 0; x < p.width; ++x)
                ASSERT_EQ(images[i].image.at(x, y), stream_bytes::le32(bits + (p.y + y) * pitch + (p.x + x) * 4))
                    << x << "," << y;
        page->unlock(0);
    }
    // Errors and warnings are joined and compared with an empty string, so a failure prints the
    // unexpected lines themselves.
    EXPECT_EQ("", lines_of('E') + lines_of('W'));
}

TEST_F(AtlasTest, ImagesAreFoundByPatternInByteOrder) {
    load_cards();
    TextureAtlas *atlas = TextureAtlas::get("Gui:cards");
    ASSERT_NE(nullptr, atlas);
    // Returns a copy of the frame. The name must be one that load_cards packed, because the image
    // found is used without a check.
    auto frame_of = [&](const char *name) { return atlas->find_image(name)->get_frame(0); };
    // Coordinates of 9 lie outside the 0 to 1 range of a real frame, so a leftover sentinel cannot
    // be mistaken for a result.
    const TextureImage::Frame sentinel = {nullptr, 9.0f, 9.0f, 9.0f, 9.0f};
    // The wanted names stand in byte order and not in numeric order: "a10" comes before "a2"
    // because the character 1 sorts before 2.
    struct Case {
        const char *pattern;
        std::vector<const char *> want; // empty: nothing matches, img untouched
    } cases[] = {
        {"*", {"a10", "a2", "b", "tile0", "tile1", "tile2", "tile3", "tile4", "tile5", "tile6", "tile7", "tile8",
               "tile9"}},
        {"a*", {"a10", "a2"}},
        {"b", {"b"}},
        {"tile1*", {"tile1"}},
        {"*2", {"a2", "tile2"}},
        {"nothing*", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        Array<TextureImage::Frame> img;
        // Starts with 20 entries, more than the 13 images, so a match has to shrink the array as
        // well as fill it. Appending to the old contents or overwriting just the front would give
        // the wrong count.
        for (int i = 0; i < 20; ++i)
            img.append(sentinel);
        u32 n = atlas->get_images(c.pattern, &img);
        EXPECT_EQ(c.want.size(), n);
        if (c.want.empty()) {
            EXPECT_EQ(20u, img.count());
            EXPECT_EQ(9.0f, img[0].u1);
            continue;
        }
        ASSERT_EQ(c.want.size(), img.count());
        for (size_t i = 0; i < c.want.size(); ++i) {
            // Page, left edge and bottom edge together identify an image: two rectangles on one
            // page that shared both edges would overlap, and packed images do not.
            TextureImage::Frame want = frame_of(c.want[i]);
            EXPECT_EQ(want.texture, img[u32(i)].texture) << c.want[i];
            EXPECT_EQ(want.u1, img[u32(i)].u1) << c.want[i];
            EXPECT_EQ(want.v2, img[u32(i)].v2) << c.want[i];
        }
    }
    EXPECT_EQ("", lines_of('E') + lines_of('W'));
}

TEST_F(AtlasTest, HandMadeRecords) {
    // One atlas object takes every record in this test, so each load also has to replace what the
    // load before it left behind.
    TextureAtlas atlas("Hand:atlas");
    Array<TextureImage::Frame> img;
    const TextureImage::Frame sentinel = {nullptr, 7.0f, 0, 0, 0};
    img.append(sentinel);

    // Nothing at all is a valid atlas.
    ASSERT_TRUE(construct(&atlas, imgs_payload({}, {}, {})));
    // With no match the array stays as it was, so the sentinel is still its single entry.
    EXPECT_EQ(0u, atlas.get_images("*", &img));
    EXPECT_EQ(1u, img.count());

    // Two images of one name: the later one is found.
    ASSERT_TRUE(construct(&atlas, imgs_payload({"x", "x"}, {{8, 8, 0xFF0000FF}},
                                               {{0, 0, 0, 0, 0.5f, 0.5f}, {1, 0, 0.5f, 0.5f, 1, 1}})));
    // Both entries of the record are read, but they share a name and so end up as one image. The
    // u1 of 0.5 below belongs to the second; the first has 0.
    EXPECT_EQ(1u, atlas.image_count());
    EXPECT_EQ(1u, atlas.get_images("x", &img));
    EXPECT_EQ(0.5f, img[0].u1);

    // A second load discards the first one's names, pages and images.
    ASSERT_TRUE(construct(&atlas, imgs_payload({"img"}, {{256, 512, 0}}, {{0, 0, 0.25f, 0, 0.5f, 0.125f}})));
    EXPECT_EQ(nullptr, atlas.find_image("x"));
    ASSERT_EQ(1u, atlas.page_count());
    EXPECT_EQ(512, atlas.page(0)->height);

    // The print-out goes through the log, so earlier lines are dropped first and what remains is
    // the text of info alone.
    CaptureLogOutput::lines().clear();
    atlas.info(0);
    std::string printed;
    for (const CapturedLine &line : CaptureLogOutput::lines())
        printed += line.text;
    // The image size is in pixels, worked out from the fractions: (0.5 - 0.25) * 256 = 64 across
    // and 0.125 * 512 = 64 down. A page that is not square shows up a mix-up of the two axes.
    EXPECT_EQ("  Hand:atlas\n"
              "    tex pages:\n"
              "      [00] \"Hand:atlas.tex-00\" 256x512\n"
              "        images:\n"
              "          [00] \"img\" 64x64\n",
              printed);

    // Any other magic loads nothing and says nothing.
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(construct(&atlas, imgs_payload({"img"}, {{4, 4, 0}}, {{0, 0, 0, 0, 1, 1}}, 0x53474D4A)));
    // The load before this one left a page and an image in the atlas. A refused record still
    // clears them, so a failed load means an empty atlas and not the old one.
    EXPECT_EQ(0u, atlas.page_count());
    EXPECT_EQ(0u, atlas.image_count());
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(AtlasTest, BrokenRecordsGiveALogLine) {
    const std::vector<HandImage> one_image = {{0, 0, 0, 0, 1, 1}};
    struct Case {
        const char *what;
        // A function, so that a case can build a good record and then damage it. Cutting the
        // payload before record_of and cutting the finished record give different faults, and the
        // cases use both.
        std::function<Bytes()> record; // a whole record, head included
        bool loads;                    // the load still succeeds (the bad image is skipped)
        u32 images;                    // images left
        const char *message;
    } cases[] = {
        {"page byte count", [&] { return record_of("TextureAtlas", imgs_payload({"a"}, {{4, 4, 0, 60}}, one_image)); },
         false, 0, "page 0 of \"Hand:atlas\" holds 60 bytes, 4x4 pixels need 64\n"},
        {"page byte count overflowing 32 bits",
         [&] { return record_of("TextureAtlas", imgs_payload({"a"}, {{0x10000, 0x4000, 0, 0}}, one_image)); }, false, 0,
         "pixels need 4294967296\n"},
        {"record past the end of the package",
         [&] {
             Bytes r = record_of("TextureAtlas", imgs_payload({"a"}, {{4, 4, 0}}, one_image));
             // The 30 bytes cut are the 24 of the image, the 4 of the image count and the last 2
             // of the pixels. The head was written before the cut and still states the full size,
             // so the record claims more than the stream holds.
             r.resize(r.size() - 30);
             return r;
         },
         false, 0, "runs past the end of its package"},
        {"page past the end of its record",
         [&] {
             // Here the payload is cut before the head is written, so the record's own size is
             // right and the shortage lies inside it.
             Bytes p = imgs_payload({"a"}, {{4, 4, 0}}, {});
             p.resize(p.size() - 36); // half the pixels and the image count
             return record_of("TextureAtlas", p);
         },
         false, 0, "page 0 of \"Hand:atlas\" runs past the end of its record"},
        {"head cut", [&] { return Bytes(8, 0); }, false, 0, "is cut short in its head"},
        {"page count", [&] {
             Bytes p = imgs_payload({"a"}, {}, {});
             // The page count sits at byte 12: 4 bytes of magic, 4 for block size and name count,
             // and 4 for the name "a" with its padding.
             set_word(&p, 4 + 4 + 4, 1000000);
             return record_of("TextureAtlas", p);
         },
         false, 0, "1000000 pages do not fit"},
        {"image count",
         [&] {
             Bytes p = imgs_payload({"a"}, {{4, 4, 0}}, one_image);
             // The image count is the word in front of the single 24-byte image, hence 28 bytes
             // from the end.
             set_word(&p, p.size() - 28, 5);
             return record_of("TextureAtlas", p);
         },
         false, 0, "5 images do not fit"},
        {"empty page", [&] { return record_of("TextureAtlas", imgs_payload({"a"}, {{0, 0, 0}}, one_image)); }, false,
         0, "CreateTexture failed:\n"},
        {"name block short of its names",
         [&] {
             Bytes p = imgs_payload({"a"}, {}, {});
             // Byte 6 is the low byte of the name count, after the magic and the 16-bit block
             // size.
             p[6] = 3; // three names in a block that holds one
             return record_of("TextureAtlas", p);
         },
         false, 0, "is short of 3 names"},
        {"name index", [&] {
             // The bad image comes first and a good one follows, so the one image left shows that
             // the loader went on after skipping.
             return record_of("TextureAtlas", imgs_payload({"a"}, {{4, 4, 0}}, {{5, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 1}}));
         },
         true, 1, "image 0 of \"Hand:atlas\" names entry 5 of 1 names, skipped\n"},
        {"page index", [&] {
             return record_of("TextureAtlas",
                              imgs_payload({"a", "b"}, {{4, 4, 0}}, {{0, 3, 0, 0, 1, 1}, {1, 0, 0, 0, 1, 1}}));
         },
         true, 1, "image \"a\" of \"Hand:atlas\" lies on page 3 of 1 pages, skipped\n"},
        // Rectangles reach from 0 to 1 of their page; nothing else becomes an image.
        {"infinite coordinate", [&] {
             return record_of("TextureAtlas", imgs_payload({"a", "b"}, {{4, 4, 0}},
                                                           {{0, 0, 0, 0, INFINITY, 1}, {1, 0, 0, 0, 1, 1}}));
         },
         true, 1, "image \"a\" of \"Hand:atlas\" has the rectangle (0, 0)-(inf, 1) outside its page, skipped\n"},
        {"NaN coordinate", [&] {
             // NaN compares false with everything, so a test of the form "below 0 or above 1"
             // would let it through. This case holds the loader to a check that NaN fails.
             return record_of("TextureAtlas", imgs_payload({"a", "b"}, {{4, 4, 0}},
                                                           {{0, 0, NAN, 0, 1, 1}, {1, 0, 0, 0, 1, 1}}));
         },
         true, 1, "image \"a\" of \"Hand:atlas\" has the rectangle (nan, 0)-(1, 1) outside its page, skipped\n"},
        {"coordinate beyond the page", [&] {
             // Breaks both ends at once: -0.5 lies before the page, and 3e9 is also too large for
             // a signed 32-bit integer, should it ever be converted to one.
             return record_of("TextureAtlas", imgs_payload({"a", "b"}, {{4, 4, 0}},
                                                           {{0, 0, 0, -0.5f, 1, 3e9f}, {1, 0, 0, 0, 1, 1}}));
         },
         true, 1, "image \"a\" of \"Hand:atlas\" has the rectangle (0, -0.5)-(1, 3e+09) outside its page, skipped\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TextureAtlas atlas("Hand:atlas");
        Bytes record = c.record();
        InMemStream in(record.data(), u32(record.size()));
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(c.loads, atlas.load(&in));
        EXPECT_EQ(c.images, atlas.image_count());
        // No pages may remain even where a good one came before the fault, as in the image count
        // case.
        if (!c.loads) {
            EXPECT_EQ(0u, atlas.page_count());
        }
        // The message is searched for as a part of the whole log, at any level and from any
        // source, so a case can give just the piece that identifies its fault.
        EXPECT_NE(std::string::npos, CaptureLogOutput::all_text().find(c.message)) << CaptureLogOutput::all_text();
    }
}

TEST_F(AtlasTest, ThePoolComesAndGoesWithTheVideoSystem) {
    // Counts pools by the hash of their class name instead of asking whether one exists, so a
    // second registration shows up as 2.
    auto registered = [&] {
        int n = 0;
        for (u32 i = 0; i < cache->pool_count(); ++i)
            n += cache->pool(i)->class_id()->hash() == hash_string("TextureAtlas");
        return n;
    };
    EXPECT_EQ(1, registered());
    EXPECT_EQ(cache->find_pool(hash_string("TextureAtlas")), TextureAtlas::pool());
    ASSERT_TRUE(video->shutdown());
    EXPECT_EQ(0, registered());
    EXPECT_EQ(nullptr, TextureAtlas::pool());
    // The device went with the video system: an atlas has nowhere for its pages.
    {
        TextureAtlas orphan("Hand:orphan");
        CaptureLogOutput::lines().clear();
        // The record itself is good, which leaves the missing device as the reason for the
        // refusal.
        EXPECT_FALSE(construct(&orphan, imgs_payload({"img"}, {{4, 4, 0}}, {{0, 0, 0, 0, 1, 1}})));
        EXPECT_EQ("no video device to hold the pages of \"Hand:orphan\"\n", lines_of('E', "TextureAtlas"));
    }
    // A device class that cannot be made still leaves one pool, not two, after retries.
    video->set_render_classes("NoSuchRender", "Render2DDX9");
    // The first failed start leaves its pool registered, and the second call meets that pool.
    // Registering without looking would make the count 2 here, and the successful start below
    // would add another.
    EXPECT_FALSE(video->initialize(config()));
    EXPECT_FALSE(video->initialize(config()));
    EXPECT_EQ(1, registered());
    video->set_render_classes("RenderDX9", "Render2DDX9");
    ASSERT_NE(nullptr, start());
    EXPECT_EQ(1, registered());

    // Atlases leave with their package.
    load_cards();
    ASSERT_NE(nullptr, TextureAtlas::get("Gui:cards"));
    cache->unload_package("Gui");
    // Cleared after the unload, so the warning compared below comes from the lookup of the missing
    // atlas.
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(nullptr, TextureAtlas::get("Gui:cards"));
    EXPECT_EQ("\"TextureAtlas\" resource \"Gui:cards\" not found\n", lines_of('W', "ResourceCache"));
}

TEST_F(AtlasTest, TextureImagesBindByName) {
    load_cards();
    TextureAtlas *atlas = TextureAtlas::get("Gui:cards");
    ASSERT_NE(nullptr, atlas);
    TextureImage image;
    // The name splits at the dot into the atlas "Gui:cards" and the pattern "a*". The return value
    // is the number of frames bound, and they come in the byte order that get_images gives: a10,
    // then a2.
    EXPECT_EQ(2u, image.construct("Gui:cards.a*"));
    ASSERT_EQ(2u, image.frame_count());
    EXPECT_EQ(atlas->find_image("a10")->get_frame(0).u1, image.get_frame(0).u1);
    EXPECT_EQ(atlas->find_image("a2")->get_frame(0).u1, image.get_frame(1).u1);
    EXPECT_STREQ("Gui:cards.a*", image.name());

    // Without an atlas name or a pattern nothing changes, name included.
    for (const char *name : {"Gui:cards", "Gui:cards.", ".a*", ""}) {
        SCOPED_TRACE(name);
        // The four names lack, in turn, the dot, the pattern, the atlas and everything. Each is
        // refused before the image is touched, so the two frames of the earlier binding stay.
        EXPECT_EQ(0u, image.construct(name));
        EXPECT_EQ(2u, image.frame_count());
        EXPECT_STREQ("Gui:cards.a*", image.name());
    }
    // A pattern matching nothing empties the image.
    EXPECT_EQ(0u, image.construct("Gui:cards.zz*"));
    // This differs from get_images, which leaves its array alone when nothing matches: a
    // well-formed name always replaces the binding, even with no frames.
    EXPECT_EQ(0u, image.frame_count());
    EXPECT_STREQ("Gui:cards.zz*", image.name());
    EXPECT_EQ("", lines_of('E'));
}

TEST_F(AtlasTest, AnImageWaitsForItsAtlas) {
    TextureImage image;
    EXPECT_EQ(0u, image.construct("Late:atlas.*"));
    EXPECT_NE(std::string::npos, lines_of('E', "TextureImage").find("tex-atlas \"Late:atlas\" not found\n"));
    EXPECT_EQ(0u, image.frame_count());
    // The name is kept although the atlas was missing, because reconstruct has nothing else to
    // find the atlas by later.
    EXPECT_STREQ("Late:atlas.*", image.name());

    Bytes payload;
    std::string error;
    std::vector<AtlasImage> two = {{"one", pattern_image(4, 4)}, {"two", pattern_image(4, 4, 1)}};
    ASSERT_TRUE(packwriter::make_atlas(two, AtlasOptions(), &payload, &error)) << error;
    PackageWriter writer("Late");
    writer.add_record("TextureAtlas", "atlas", payload);
    ASSERT_TRUE(load(writer));
    image.reconstruct();
    EXPECT_EQ(2u, image.frame_count());
    EXPECT_STREQ("Late:atlas.*", image.name());

    // A single frame set by hand forgets the name: reconstruct leaves it alone.
    Texture *page = make_texture("test:page", 256, 128, std::vector<u32>(256 * 128, 0));
    ASSERT_NE(nullptr, page);
    image.set_frame(page, 0.25f, 0.0f, 0.75f, 0.5f);
    EXPECT_STREQ("", image.name());
    image.reconstruct();
    ASSERT_EQ(1u, image.frame_count());
    // The size follows from the page: (0.75 - 0.25) * 256 = 128 and 0.5 * 128 = 64.
    EXPECT_EQ(Vector2<float>(128.0f, 64.0f), image.get_frame(0).size());
    // The test made this page and deletes it; the image just points to it, so its frame must not
    // be used after this.
    delete page;
}

TEST_F(AtlasTest, FramesPastTheEndAreTheDummy) {
    TextureImage image;
    CaptureLogOutput::lines().clear();
    const TextureImage::Frame &f = image.get_frame(0);
    EXPECT_EQ(nullptr, f.texture);
    EXPECT_EQ(0.0f, f.u1);
    EXPECT_EQ(0.0f, f.v2);
    EXPECT_EQ(Vector2<float>(0.0f, 0.0f), f.size());
    // The log was cleared after the image was made, so this line comes from get_frame: an image
    // without frames first tries to bind by its name, and both parts of that name are empty here.
    // The warning that follows gives the index asked for and the number of frames, 0 of 0.
    EXPECT_EQ("construct_wildcard :  \n", lines_of('i', "TextureImage"));
    EXPECT_EQ("invalid frame requested (0/0),returning dummy\n", lines_of('W', "TextureImage"));
}

} // namespace
} // namespace video_test
