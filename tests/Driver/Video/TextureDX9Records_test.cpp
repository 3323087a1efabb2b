// Texture records from packages made by the package writer: plain and cube images,
// mip levels, the block formats, sampler bytes, DDS files written back, device
// resets, surface copies, and records that are broken in every way we know of.
#include "TextureFixture.h"

#include "Driver/Video/DXT.h"

#include <functional>

namespace video_test {
namespace {

// Builds the expected mip chain by halving each level into the next, with the writer's own
// routine. The result has at least the top image, even for a count of 0.
std::vector<Image> chain_of(const Image &top, u32 levels) {
    std::vector<Image> chain{top};
    while (chain.size() < levels)
        chain.push_back(packwriter::half_image(chain.back()));
    return chain;
}

u32 fourcc(PixelFormat f) { return packwriter::fourcc_of(f); }

// The rows of a level as the device holds them, without padding.
Bytes level_bytes(TextureDX9 *t, PixelFormat f, u32 level, int face = -1) {
    // Each side stops at 1 on its own. Level 3 of an 8x2 texture shifts to 1 and 0, and without
    // the limit it would have no rows to read.
    u32 w = std::max(1, t->width >> level), h = std::max(1, t->height >> level);
    bool blocks = f != PixelFormat::A8R8G8B8;
    // A row of a block format is a row of 4x4 blocks, with partial blocks counted whole. A 6-pixel
    // row of DXT5 has 2 blocks of 16 bytes, 32 bytes, and 6 pixel rows make 2 block rows. The
    // format passed must be the one the device holds, not the one in the record.
    u32 row_bytes = blocks ? dxt_blocks(w) * dxt_block_size(fourcc(f)) : w * 4;
    u32 rows = blocks ? dxt_blocks(h) : h;
    u32 pitch = 0;
    void *bits = face < 0 ? t->lock(level, &pitch) : t->lock_face(u32(face), level, &pitch);
    // A failed lock gives an empty result, which no expected level equals, so the comparison in
    // the caller fails instead of reading through null.
    if (!bits)
        return Bytes();
    // The rows are copied before the unlock, since the pointer from a lock is not valid after it.
    Bytes out = locked_rows(bits, pitch, row_bytes, rows);
    if (face < 0)
        t->unlock(level);
    else
        t->unlock_face(u32(face), level);
    return out;
}

TEST_F(TextureTest, PlainRecordsLoadEveryLevelAsTheWriterLaidItOut) {
    struct Case {
        const char *name;
        u32 w, h;
        PixelFormat format;
        u32 levels; // 0: all
        // Written out by hand and not computed, so the test does not repeat the loader's
        // arithmetic: a side of 32 gives 32, 16, 8, 4, 2, 1, six levels.
        u32 want_levels;
    } cases[] = {
        {"argb-one-level", 8, 4, PixelFormat::A8R8G8B8, 1, 1},
        {"argb-full-chain", 32, 32, PixelFormat::A8R8G8B8, 0, 6},
        // Rows halve to 1, never to 0: the 4x1, 2x1 and 1x1 levels still have a row.
        {"argb-flat-chain", 8, 2, PixelFormat::A8R8G8B8, 0, 4},
        {"dxt1-three-levels", 64, 32, PixelFormat::DXT1, 3, 3},
        {"dxt3-full-chain", 16, 8, PixelFormat::DXT3, 0, 5},
        // Partial blocks count: a 6x6 level is 2x2 blocks.
        {"dxt5-partial-blocks", 6, 6, PixelFormat::DXT5, 2, 2},
    };
    PackageWriter writer("Tex");
    for (const Case &c : cases) {
        TextureOptions options;
        options.format = c.format;
        options.levels = c.levels;
        // The width doubles as the pattern seed. The same call is repeated further down to rebuild
        // the image for comparison, so the two must change together.
        writer.add_record("Texture", c.name, texture_payload(pattern_image(c.w, c.h, c.w), options));
    }
    ASSERT_TRUE(load(writer));
    EXPECT_EQ("", lines_of('E') + lines_of('W'));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextureDX9 *t = texture(("Tex:" + std::string(c.name)).c_str());
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(u32(Texture::typePlain), t->type);
        // Direct3D 9 defines its DXT formats as their four-CC codes, so the code itself is the
        // expected format value.
        EXPECT_EQ(c.format == PixelFormat::A8R8G8B8 ? u32(D3DFMT_A8R8G8B8) : fourcc(c.format), t->format);
        EXPECT_EQ(i32(c.w), t->width);
        EXPECT_EQ(i32(c.h), t->height);
        ASSERT_EQ(c.want_levels, t->level_count());
        std::vector<Image> chain = chain_of(pattern_image(c.w, c.h, c.w), c.want_levels);
        for (u32 l = 0; l < c.want_levels; ++l)
            EXPECT_EQ(packwriter::encode_level(c.format, chain[l]), level_bytes(t, c.format, l)) << "level " << l;
        // Direct3D 9 drops the contents of the default pool when the device is lost. Textures from
        // packages must stay out of it to survive the reset tested further down.
        EXPECT_FALSE(t->in_default_pool());
    }
    // 1024 + 256 + 64 bytes of blocks.
    EXPECT_EQ(1344u, texture("Tex:dxt1-three-levels")->mem_size_extra);
    // One level of 8 x 4 pixels at 4 bytes gives 128. The size counts image data, without the
    // header or the bytes behind the data.
    EXPECT_EQ(8u * 4 * 4, texture("Tex:argb-one-level")->mem_size_extra);
}

TEST_F(TextureTest, SamplerBytesAndTheRecordSize) {
    TextureOptions options;
    options.address_u = 3; // clamp
    options.address_v = 3;
    options.filter = 1; // point
    options.mip_filter = 2;
    PackageWriter writer("Samp");
    writer.add_record("Texture", "clamped", texture_payload(pattern_image(4, 4), options));
    writer.add_record("Texture", "defaults", texture_payload(pattern_image(128, 128), TextureOptions()));
    ASSERT_TRUE(load(writer));

    TextureDX9 *clamped = texture("Samp:clamped");
    ASSERT_NE(nullptr, clamped);
    EXPECT_EQ(3u, clamped->address_u);
    EXPECT_EQ(3u, clamped->address_v);
    // The record has a single filter byte for both minifying and magnifying, so the one option
    // must show up in both fields.
    EXPECT_EQ(1u, clamped->min_filter);
    EXPECT_EQ(1u, clamped->mag_filter);
    EXPECT_EQ(2u, clamped->mip_filter);

    TextureDX9 *plain = texture("Samp:defaults");
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(1u, plain->address_u);
    EXPECT_EQ(2u, plain->min_filter);
    // 128 * 128 * 4 = 65536 bytes of pixels. The 148 added below are 128 bytes of DDS magic and
    // header, 8 bytes of sampler settings and closing tag, and 12 bytes that the size word counts
    // ahead of the payload.
    EXPECT_EQ(65536u, plain->mem_size_extra);
    // The size word of a 128 x 128 one-level record: image data plus 148.
    EXPECT_EQ(65684u, 12 + writer.records()[1].payload.size());
}

TEST_F(TextureTest, CubeRecordsLoadTheFacesTheyList) {
    Image px = pattern_image(8, 8, 1), nz = pattern_image(8, 8, 2);
    // The index is the Direct3D face number, from positive x at 0 to negative z at 5. A null entry
    // leaves that face out of the record.
    const Image *two_faces[6] = {&px, nullptr, nullptr, nullptr, nullptr, &nz};
    std::vector<Image> all(6);
    const Image *six[6];
    for (u32 f = 0; f < 6; ++f) {
        all[f] = pattern_image(4, 4, 10 + f);
        // Taking addresses inside the vector works because it already has its six elements;
        // growing it afterwards could move them.
        six[f] = &all[f];
    }
    TextureOptions argb2;
    argb2.levels = 2;
    TextureOptions dxt5;
    dxt5.format = PixelFormat::DXT5;
    Bytes a, b;
    std::string error;
    ASSERT_TRUE(packwriter::make_cube_texture(two_faces, argb2, &a, &error)) << error;
    ASSERT_TRUE(packwriter::make_cube_texture(six, dxt5, &b, &error)) << error;
    PackageWriter writer("Cube");
    writer.add_record("Texture", "two", a);
    writer.add_record("Texture", "six", b);
    ASSERT_TRUE(load(writer));

    TextureDX9 *two = texture("Cube:two");
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(u32(Texture::typeCube), two->type);
    ASSERT_EQ(2u, two->level_count());
    std::vector<Image> px_chain = chain_of(px, 2), nz_chain = chain_of(nz, 2);
    // Both levels of both faces are compared. The second face's data starts after the whole mip
    // chain of the first, so a wrong step between levels or faces shows up on negative z.
    for (u32 l = 0; l < 2; ++l) {
        EXPECT_EQ(packwriter::encode_level(PixelFormat::A8R8G8B8, px_chain[l]),
                  level_bytes(two, PixelFormat::A8R8G8B8, l, D3DCUBEMAP_FACE_POSITIVE_X));
        EXPECT_EQ(packwriter::encode_level(PixelFormat::A8R8G8B8, nz_chain[l]),
                  level_bytes(two, PixelFormat::A8R8G8B8, l, D3DCUBEMAP_FACE_NEGATIVE_Z));
    }
    // A face the record does not list still exists in the texture and reads as zeros: 8 * 8 * 4 =
    // 256 of them.
    EXPECT_EQ(Bytes(8 * 8 * 4, 0), level_bytes(two, PixelFormat::A8R8G8B8, 0, D3DCUBEMAP_FACE_NEGATIVE_X));

    TextureDX9 *cube = texture("Cube:six");
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(fourcc(PixelFormat::DXT5), cube->format);
    for (u32 f = 0; f < 6; ++f)
        EXPECT_EQ(packwriter::encode_level(PixelFormat::DXT5, all[f]), level_bytes(cube, PixelFormat::DXT5, 0, int(f)))
            << "face " << f;
    EXPECT_EQ("", lines_of('E') + lines_of('W'));
}

TEST_F(TextureTest, TheDimensionsSizeALevelNotTheHeader) {
    Image image = pattern_image(16, 16);
    TextureOptions dxt1;
    dxt1.format = PixelFormat::DXT1;
    // The right size is 4 x 4 blocks of 8 bytes, 128. The loop tries a header value far above that
    // and one far below it, and both must load the same blocks with no more than a warning.
    Bytes blocks = packwriter::encode_level(PixelFormat::DXT1, image);
    for (u32 linear : {4096u, 8u}) {
        SCOPED_TRACE(linear);
        CaptureLogOutput::lines().clear();
        Bytes payload = texture_payload(image, dxt1);
        set_word(&payload, PayloadPitch, linear);
        TextureDX9 *t = load_record(record_of("Texture", payload));
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(blocks, level_bytes(t, PixelFormat::DXT1, 0));
        EXPECT_NE(std::string::npos, lines_of('W', "TextureDX9").find("linear size " + std::to_string(linear)));
        // A texture made by load_record belongs to the test, unlike those found in a loaded
        // package, which the tests leave to the cache.
        delete t;
    }
}

TEST_F(TextureTest, PaddedRowsAreCopiedRowByRow) {
    Image image = pattern_image(8, 8, 5);
    TextureOptions padded;
    padded.levels = 0;
    padded.row_padding = 8;
    Bytes payload = texture_payload(image, padded);
    // A row takes 32 bytes of pixels and 8 of padding, 40 in all. This check makes sure the
    // padding really is in the record; without it the test would pass on an ordinary one.
    ASSERT_EQ((8u * 4 + 8), word_at(payload, PayloadPitch));
    TextureDX9 *t = load_record(record_of("Texture", payload));
    ASSERT_NE(nullptr, t);
    std::vector<Image> chain = chain_of(image, 4);
    for (u32 l = 0; l < 4; ++l)
        EXPECT_EQ(packwriter::encode_level(PixelFormat::A8R8G8B8, chain[l]), level_bytes(t, PixelFormat::A8R8G8B8, l))
            << "level " << l;
    EXPECT_EQ("", lines_of('E') + lines_of('W'));
    delete t;
}

TEST_F(TextureTest, BlocksAreDecodedOnTheProcessorWhenAskedTo) {
    // The switch has to be set before the record is loaded, since the format of the texture is
    // settled while it is made.
    TextureDX9::set_software_dxt(true);
    for (PixelFormat f : {PixelFormat::DXT1, PixelFormat::DXT3, PixelFormat::DXT5}) {
        SCOPED_TRACE(fourcc(f));
        TextureOptions options;
        options.format = f;
        options.levels = 2;
        Image image = pattern_image(16, 8, 3);
        TextureDX9 *t = load_record(record_of("Texture", texture_payload(image, options)));
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(u32(D3DFMT_A8R8G8B8), t->format);
        std::vector<Image> chain = chain_of(image, 2);
        for (u32 l = 0; l < 2; ++l) {
            Bytes blocks = packwriter::encode_level(f, chain[l]);
            std::vector<u32> want(chain[l].width * chain[l].height);
            // The expected pixels come from the project's own decoder, so this test covers how
            // levels are found and copied, not whether the decoder is right. The last argument is
            // the row step of the output in pixels, here the level's width.
            decode_dxt_blocks(fourcc(f), blocks.data(), u32(blocks.size()), chain[l].width, chain[l].height,
                              want.data(), chain[l].width);
            Bytes got = level_bytes(t, PixelFormat::A8R8G8B8, l);
            // Checked before the loop, which would otherwise read past the end if the lock had
            // failed. Level 0 has 16 * 8 pixels, 512 bytes.
            ASSERT_EQ(want.size() * 4, got.size());
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(want[i], stream_bytes::le32(got.data() + 4 * i)) << "level " << l << " pixel " << i;
        }
        delete t;
    }
}

TEST_F(TextureTest, SaveWritesADdsFileThatLoadsBack) {
    struct Case {
        const char *name;
        u32 w, h;
        PixelFormat format;
        u32 levels;
        bool cube;
    } cases[] = {
        {"argb-chain", 8, 4, PixelFormat::A8R8G8B8, 0, false},
        {"dxt5-two-levels", 16, 16, PixelFormat::DXT5, 2, false},
        {"dxt1-cube", 8, 8, PixelFormat::DXT1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextureOptions options;
        options.format = c.format;
        options.levels = c.levels;
        Bytes payload;
        std::vector<Image> faces(6);
        if (c.cube) {
            const Image *six[6];
            for (u32 f = 0; f < 6; ++f) {
                faces[f] = pattern_image(c.w, c.h, f);
                six[f] = &faces[f];
            }
            std::string error;
            ASSERT_TRUE(packwriter::make_cube_texture(six, options, &payload, &error)) << error;
        } else {
            payload = texture_payload(pattern_image(c.w, c.h), options);
        }
        TextureDX9 *t = load_record(record_of("Texture", payload));
        ASSERT_NE(nullptr, t);
        std::string file = path(std::string(c.name) + ".dds");
        ASSERT_TRUE(t->save(file.c_str()));

        Bytes dds = read_file(file);
        // 4 bytes of magic and 124 of header; the words read below all lie in these 128 bytes.
        ASSERT_GE(dds.size(), 128u);
        const bool blocks = c.format != PixelFormat::A8R8G8B8;
        const u32 levels = t->level_count();
        EXPECT_EQ(DDSMagic, word_at(dds, 0));
        EXPECT_EQ(124u, word_at(dds, PayloadHeader));
        // 0x21007 marks caps, height, width, pixel format and mip count as given. The added bit
        // says how to read the pitch field: 0x80000 for the size of the whole top level, 0x8 for
        // the bytes in a row.
        EXPECT_EQ(0x21007u | (blocks ? 0x80000u : 0x8u), word_at(dds, PayloadFlags));
        EXPECT_EQ(c.h, word_at(dds, PayloadHeight));
        EXPECT_EQ(c.w, word_at(dds, PayloadWidth));
        EXPECT_EQ(levels, word_at(dds, PayloadMipCount));
        // Complex, texture and mip-map bits together. They are written for every texture, even the
        // cube with a single level.
        EXPECT_EQ(0x401008u, word_at(dds, PayloadCaps));
        // The cube bit 0x200 and the six face bits 0xFC00.
        EXPECT_EQ(c.cube ? 0xFE00u : 0u, word_at(dds, PayloadCaps2));
        // 0x4 says that the four-CC code is valid; 0x41 says RGB with alpha, in which case the bit
        // count is used instead.
        EXPECT_EQ(blocks ? 0x4u : 0x41u, word_at(dds, PayloadPixelFlags));
        EXPECT_EQ(blocks ? fourcc(c.format) : 0u, word_at(dds, PayloadFourCC));
        EXPECT_EQ(blocks ? 0u : 32u, word_at(dds, PayloadBitCount));
        Bytes data;
        // A cube runs f from 0 to 5. A plain texture runs once with -1, which level_bytes takes to
        // mean no face. Faces are the outer loop because a DDS file stores the full mip chain of
        // one face before the next.
        for (int f = c.cube ? 0 : -1; f < (c.cube ? 6 : 0); ++f)
            for (u32 l = 0; l < levels; ++l) {
                Bytes level = level_bytes(t, c.format, l, f);
                data.insert(data.end(), level.begin(), level.end());
            }
        // The payload is compared without its last 8 bytes, the sampler settings and the closing
        // tag. The saved file has neither, so the next line compares it to its end.
        EXPECT_EQ(Bytes(payload.begin() + PayloadData, payload.end() - 8), data);
        EXPECT_EQ(Bytes(dds.begin() + PayloadData, dds.end()), data);
        // For blocks this is the size of the top level, 16 blocks of 16 bytes or 256 for the 16x16
        // DXT5 case; for plain pixels it is one row, 8 * 4 = 32.
        EXPECT_EQ(blocks ? u32(level_bytes(t, c.format, 0, c.cube ? 0 : -1).size()) : c.w * 4,
                  word_at(dds, PayloadPitch));

        // The file with sampler bytes and the tag behind it is a texture record again.
        Bytes again = dds;
        // The sampler bytes in the order of the record: addressing across, addressing down, filter
        // and mip filter.
        for (u8 b : {1, 1, 2, 2})
            again.push_back(b);
        for (char ch : {'T', 'E', 'X', '1'})
            again.push_back(u8(ch));
        TextureDX9 *copy = load_record(record_of("Texture", again));
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(t->type, copy->type);
        EXPECT_EQ(t->format, copy->format);
        EXPECT_EQ(levels, copy->level_count());
        for (int f = c.cube ? 0 : -1; f < (c.cube ? 6 : 0); ++f)
            for (u32 l = 0; l < levels; ++l)
                EXPECT_EQ(level_bytes(t, c.format, l, f), level_bytes(copy, c.format, l, f));
        delete copy;
        delete t;
    }
    EXPECT_EQ("", lines_of('E') + lines_of('W'));
}

TEST_F(TextureTest, SaveSizesAndFailures) {
    TextureDX9 *big = load_record(record_of("Texture", texture_payload(pattern_image(256, 256), TextureOptions())));
    ASSERT_NE(nullptr, big);
    std::string file = path("big.dds");
    ASSERT_TRUE(big->save(file.c_str()));
    // 256 rows of 1024 bytes behind the header, 262272 bytes in all. The file holds no row
    // padding, whatever pitch the device used.
    EXPECT_EQ(4u + 124 + 256 * 1024, read_file(file).size());
    // A folder that cannot be made (a file stands in its place): no file, false.
    ASSERT_TRUE(big->save(path("in-the-way").c_str()));
    EXPECT_FALSE(big->save(path("in-the-way/big.dds").c_str()));
    delete big;

    // A render target cannot be locked, so it cannot be saved.
    TextureDX9 *target = static_cast<TextureDX9 *>(render->create_texture("test:target"));
    ASSERT_TRUE(target->construct_render_target(Texture::typePlain, D3DFMT_A8R8G8B8, 8, 8));
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(target->save(path("target.dds").c_str()));
    EXPECT_NE(std::string::npos, lines_of('E', "TextureDX9").find("LockRect failed:\n"));
    delete target;
}

TEST_F(TextureTest, PackagedTexturesSurviveADeviceReset) {
    PackageWriter writer("Keep");
    TextureOptions options;
    options.levels = 0;
    writer.add_record("Texture", "art", texture_payload(pattern_image(16, 8), options));
    ASSERT_TRUE(load(writer));
    TextureDX9 *art = texture("Keep:art");
    ASSERT_NE(nullptr, art);
    std::vector<Bytes> before;
    // The levels are copied out before the device is lost, so the comparison after the reset is
    // with what the device really held and not with the record.
    for (u32 l = 0; l < art->level_count(); ++l)
        before.push_back(level_bytes(art, PixelFormat::A8R8G8B8, l));

    TextureDX9 *target = static_cast<TextureDX9 *>(render->create_texture("test:target"));
    ASSERT_TRUE(target->construct_render_target(Texture::typePlain, D3DFMT_A8R8G8B8, 32, 16));
    // Direct3D 9 does not allow dynamic textures in the managed pool, so this one is not restored
    // by the runtime as the packaged one is. Its contents are not compared below, just that it is
    // there and can be locked.
    TextureDX9 *dynamic = static_cast<TextureDX9 *>(render->create_dynamic_texture("test:dynamic"));
    ASSERT_TRUE(dynamic->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, 8, 8, 1));

    // The order matters: a lost device cannot be reset until it reports that it is ready. The test
    // device plays both steps, and reset_device is called after the second.
    d3d9_test_lose_device(device());
    EXPECT_TRUE(render->is_device_lost());
    d3d9_test_make_resettable(device());
    render->reset_device();
    EXPECT_FALSE(render->is_device_lost());

    ASSERT_NE(nullptr, art->base_texture());
    for (u32 l = 0; l < art->level_count(); ++l)
        EXPECT_EQ(before[l], level_bytes(art, PixelFormat::A8R8G8B8, l)) << "level " << l;
    EXPECT_NE(nullptr, target->surface());
    // The target is made again in its old size. What had been drawn on it is not expected back.
    EXPECT_EQ(32, target->width);
    EXPECT_EQ(16, target->height);
    EXPECT_NE(nullptr, dynamic->base_texture());
    u32 pitch = 0;
    EXPECT_NE(nullptr, dynamic->lock(0, &pitch));
    dynamic->unlock(0);
    delete dynamic;
    delete target;
}

TEST_F(TextureTest, RenderTargetSurfacesCopyIntoTextures) {
    TextureDX9 *target = static_cast<TextureDX9 *>(render->create_texture("test:target"));
    ASSERT_TRUE(target->construct_render_target(Texture::typePlain, D3DFMT_A8R8G8B8, 8, 8));
    // The target in use is remembered and put back before the copy, so the renderer is not left
    // drawing to a texture that this test deletes.
    Texture *screen = render->get_render_target();
    ASSERT_TRUE(render->set_render_target(target));
    ASSERT_TRUE(render->clear(0xFF336699));
    ASSERT_TRUE(render->set_render_target(screen));

    // Starts out as zeros, so the colour found below can have come from the copy alone.
    Texture *copy = make_texture("test:copy", 8, 8, std::vector<u32>(64, 0));
    ASSERT_NE(nullptr, copy);
    ASSERT_TRUE(target->copy_surface_to(copy, D3DTEXF_NONE));
    u32 pitch = 0;
    const u8 *bits = static_cast<const u8 *>(copy->lock(0, &pitch));
    ASSERT_NE(nullptr, bits);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            ASSERT_EQ(0xFF336699u, stream_bytes::le32(bits + y * pitch + x * 4)) << x << "," << y;
    copy->unlock(0);

    // Onto a face of a cube render target.
    TextureDX9 *cube = static_cast<TextureDX9 *>(render->create_texture("test:cube"));
    ASSERT_TRUE(cube->construct_render_target(Texture::typeCube, D3DFMT_A8R8G8B8, 8, 8));
    // This overload names the face to copy to. The cube is a render target and cannot be locked,
    // so the check is limited to the return value and a silent log.
    EXPECT_TRUE(target->copy_surface_to(cube, D3DCUBEMAP_FACE_NEGATIVE_Y, D3DTEXF_LINEAR));
    EXPECT_EQ("", lines_of('E') + lines_of('W'));

    // Rows of another format would not match: refused.
    TextureDX9 *blocks = static_cast<TextureDX9 *>(render->create_texture("test:blocks"));
    ASSERT_TRUE(blocks->construct_empty(Texture::typePlain, D3DFMT_DXT1, 8, 8, 1));
    EXPECT_FALSE(target->copy_surface_to(blocks, D3DTEXF_NONE));
    EXPECT_NE(std::string::npos, lines_of('E', "TextureDX9").find("can't copy a surface of format"));

    delete blocks;
    delete cube;
    delete copy;
    delete target;
}

// Byte edits of a good record, each giving one log line and no texture.
TEST_F(TextureTest, BrokenRecordsAreRefusedWithALogLine) {
    // 8 x 8 pixels at 4 bytes, 256 bytes of image data, which is the number several messages below
    // repeat.
    const Bytes good = texture_payload(pattern_image(8, 8), TextureOptions());
    struct Case {
        const char *what;
        // The edit works on the whole record. A head of 16 bytes comes before the payload, so
        // payload offsets are shifted by 16, and the word at 0 is the record's size without that
        // word itself.
        std::function<void(Bytes *record)> edit;
        const char *message;
    } cases[] = {
        {"closing tag", [](Bytes *r) { (*r)[r->size() - 1] = '2'; }, "invalid signature \"TEX2\", expected \"TEX1\"\n"},
        {"DDS magic", [](Bytes *r) { (*r)[16] = 'X'; }, "not a valid DDS\n"},
        {"DXT2",
         [](Bytes *r) {
             // The flag has to be set along with the code, since the good record describes plain
             // 32-bit pixels and its four-CC field is not in use.
             set_word(r, 16 + PayloadPixelFlags, DDPF_FOURCC);
             set_word(r, 16 + PayloadFourCC, FourCC_DXT2);
         },
         "unsupported four-CC code (DXT2)\n"},
        {"DXT4",
         [](Bytes *r) {
             set_word(r, 16 + PayloadPixelFlags, DDPF_FOURCC);
             set_word(r, 16 + PayloadFourCC, FourCC_DXT4);
         },
         "unsupported four-CC code (DXT4)\n"},
        {"16 bits", [](Bytes *r) { set_word(r, 16 + PayloadBitCount, 16); }, "unsupported bpp (16), aborting load\n"},
        {"24 bits", [](Bytes *r) { set_word(r, 16 + PayloadBitCount, 24); }, "unsupported bpp (24), aborting load\n"},
        {"size below a header", [](Bytes *r) { set_word(r, 0, 100); }, "has the size 100, which cannot hold"},
        {"cut short", [](Bytes *r) { r->resize(r->size() - 10); }, "runs past the end of its package"},
        {"head cut", [](Bytes *r) { r->resize(10); }, "is cut short in its head"},
        // What the header announces must be in the record before any texture is made.
        {"taller than its data", [](Bytes *r) { set_word(r, 16 + PayloadHeight, 64); },
         "image data of \"test:record\" holds 256 bytes; 1 level(s) of 8x64 in 1 face(s) need 2048\n"},
        {"more levels than data",
         [](Bytes *r) {
             // The flag and the caps bit go with the count, so that the header announces its
             // levels properly. The four levels need 256 + 64 + 16 + 4 = 340 bytes, and the record
             // holds the first 256.
             set_word(r, 16 + PayloadFlags, word_at(*r, 16 + PayloadFlags) | DDSD_MIPMAPCOUNT);
             set_word(r, 16 + PayloadCaps, word_at(*r, 16 + PayloadCaps) | DDSCAPS_MIPMAP);
             set_word(r, 16 + PayloadMipCount, 4);
         },
         "holds 256 bytes; 4 level(s) of 8x8 in 1 face(s) need 340\n"},
        {"a large cube without data",
         [](Bytes *r) {
             // Takes out all image data but keeps the 8 bytes behind it, and the next line
             // corrects the size word. The record is then sound in itself, and what fails is the
             // header's claim: 8192 * 8192 * 4 * 6 = 1610612736 bytes.
             r->erase(r->begin() + 16 + PayloadData, r->end() - 8);
             set_word(r, 0, u32(r->size() - 4));
             set_word(r, 16 + PayloadWidth, 8192);
             set_word(r, 16 + PayloadHeight, 8192);
             set_word(r, 16 + PayloadPitch, 8192 * 4);
             set_word(r, 16 + PayloadCaps, word_at(*r, 16 + PayloadCaps) | DDSCAPS_COMPLEX);
             set_word(r, 16 + PayloadCaps2, DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALLFACES);
         },
         "holds 0 bytes; 1 level(s) of 8192x8192 in 6 face(s) need 1610612736\n"},
        {"a cube without faces",
         [](Bytes *r) {
             set_word(r, 16 + PayloadCaps, word_at(*r, 16 + PayloadCaps) | DDSCAPS_COMPLEX);
             // The cube bit without any face bit: a cube that lists no faces.
             set_word(r, 16 + PayloadCaps2, DDSCAPS2_CUBEMAP);
         },
         "cube texture \"test:record\" of 8x8 with 0 faces cannot be made\n"},
        {"a cube of oblong faces",
         [](Bytes *r) {
             // An 8x2 face needs 64 bytes and the record holds 256, so the data suffices and the
             // refusal must come from the shape.
             set_word(r, 16 + PayloadHeight, 2);
             set_word(r, 16 + PayloadCaps, word_at(*r, 16 + PayloadCaps) | DDSCAPS_COMPLEX);
             set_word(r, 16 + PayloadCaps2, DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_POSITIVEX);
         },
         "cube texture \"test:record\" of 8x2 with 1 faces cannot be made\n"},
        {"a pitch shorter than a row, with endless levels",
         [](Bytes *r) {
             set_word(r, 16 + PayloadFlags, word_at(*r, 16 + PayloadFlags) | DDSD_MIPMAPCOUNT | DDSD_PITCH);
             set_word(r, 16 + PayloadCaps, word_at(*r, 16 + PayloadCaps) | DDSCAPS_MIPMAP);
             // With this count, a loader that walked the levels as announced would hardly come to
             // an end. The pitch is refused at level 0: one byte cannot hold 8 pixels of 4 bytes.
             set_word(r, 16 + PayloadMipCount, 0xFFFFFFFFu);
             set_word(r, 16 + PayloadPitch, 1);
         },
         "pitch 1 of \"test:record\" is shorter than the 8 pixels of a row of level 0\n"},
        {"zero width", [](Bytes *r) { set_word(r, 16 + PayloadWidth, 0); },
         "texture \"test:record\" of 0x8 has no pixels\n"},
        {"too wide",
         [](Bytes *r) {
             set_word(r, 16 + PayloadWidth, 100000);
             // The pitch is raised with the width, or the record would be refused for a short
             // pitch instead. Eight rows of 400000 bytes give the 3200000 in the message.
             set_word(r, 16 + PayloadPitch, 100000 * 4);
         },
         "in 1 face(s) need 3200000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from its own copy of the good record, so edits do not add up.
        Bytes record = record_of("Texture", good);
        c.edit(&record);
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(nullptr, load_record(record));
        EXPECT_NE(std::string::npos, lines_of('E', "TextureDX9").find(c.message)) << lines_of('E');
    }
}

// A mip-map count beyond what halving the image gives names levels that do not
// exist: the chain ends at 1 x 1.
TEST_F(TextureTest, AMipCountBeyondTheChainIsCapped) {
    TextureOptions all;
    all.levels = 0;
    Bytes payload = texture_payload(pattern_image(8, 2), all);
    ASSERT_EQ(4u, word_at(payload, PayloadMipCount));
    // The count is changed after the payload was written, so the data still holds the four real
    // levels 8x2, 4x1, 2x1 and 1x1.
    set_word(&payload, PayloadMipCount, 0xFFFFFFFFu);
    TextureDX9 *t = load_record(record_of("Texture", payload));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(4u, t->level_count());
    std::vector<Image> chain = chain_of(pattern_image(8, 2), 4);
    // The last level is the telling one: it comes out right only if the three before it were
    // stepped over by their true sizes.
    EXPECT_EQ(packwriter::encode_level(PixelFormat::A8R8G8B8, chain[3]), level_bytes(t, PixelFormat::A8R8G8B8, 3));
    // The cap is applied silently; unlike a wrong linear size, it gives no warning.
    EXPECT_EQ("", lines_of('E') + lines_of('W'));
    delete t;
}

TEST_F(TextureTest, ABrokenRecordLeavesTheRestOfItsPackage) {
    Bytes broken = texture_payload(pattern_image(8, 8), TextureOptions());
    // The last byte of a payload is the final character of its closing tag, so "TEX1" becomes
    // "TEX0".
    broken.back() = '0';
    PackageWriter writer("Mixed");
    writer.add_record("Texture", "broken", broken);
    writer.add_record("Texture", "good", texture_payload(pattern_image(8, 8), TextureOptions()));
    // The package as a whole must still load. The broken texture comes first, so finding the good
    // one shows that the reader got past it to the next record.
    ASSERT_TRUE(load(writer));
    EXPECT_NE(nullptr, texture("Mixed:good"));
    EXPECT_EQ(nullptr, texture("Mixed:broken"));
    EXPECT_NE(std::string::npos, lines_of('E', "TextureDX9").find("invalid signature \"TEX0\""));
}

} // namespace
} // namespace video_test
