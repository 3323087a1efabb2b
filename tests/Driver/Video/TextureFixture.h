// Shared by the texture and atlas tests: a started device, a package folder of its
// own, packages made with the package writer, and texture records by hand.
#pragma once

#include "VideoFixture.h"
#include "Core/IO/InMemStream.h"

#include "Core/IO/FileSystem.h"
#include "Core/IO/StreamBytes.h"
#include "Driver/Video/TextureAtlas.h"
#include "Driver/Video/TextureDDS.h"
#include "PackageWriter.h"
#include "TextureWriter.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace video_test {

using packwriter::Bytes;
using packwriter::Image;
using packwriter::PackageWriter;
using packwriter::PixelFormat;
using packwriter::TextureOptions;

// An image whose every pixel differs from its neighbours.
inline Image pattern_image(u32 w, u32 h, u32 seed = 0) {
    Image image(w, h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            image.at(x, y) = (0xFF - (x * 7 + seed) % 0x80) << 24 | (x * 31 + seed) % 256 << 16 |
                             (y * 17 + seed) % 256 << 8 | (x * y + seed * 3) % 256;
    return image;
}

// A record as a package holds it: the 16-byte head, then the payload.
inline Bytes record_of(const char *class_name, const Bytes &payload, u32 size_override = 0) {
    Bytes out;
    auto put = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(v >> (8 * i)));
    };
    put(size_override ? size_override : u32(12 + payload.size()));
    put(hash_string(class_name));
    put(0);
    put(0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline u32 word_at(const Bytes &b, size_t at) { return stream_bytes::le32(b.data() + at); }
inline void set_word(Bytes *b, size_t at, u32 v) { stream_bytes::put_le32(b->data() + at, v); }

// Offsets inside a texture payload (which starts with "DDS ").
enum : size_t {
    PayloadHeader = 4,
    PayloadFlags = PayloadHeader + 4,
    PayloadHeight = PayloadHeader + 8,
    PayloadWidth = PayloadHeader + 12,
    PayloadPitch = PayloadHeader + 16,
    PayloadMipCount = PayloadHeader + 24,
    PayloadPixelFlags = PayloadHeader + 76,
    PayloadFourCC = PayloadHeader + 80,
    PayloadBitCount = PayloadHeader + 84,
    PayloadCaps = PayloadHeader + 104,
    PayloadCaps2 = PayloadHeader + 108,
    PayloadData = PayloadHeader + 124,
};

inline Bytes texture_payload(const Image &image, const TextureOptions &options) {
    Bytes payload;
    std::string error;
    EXPECT_TRUE(packwriter::make_texture(image, options, &payload, &error)) << error;
    return payload;
}

// A level's rows from locked memory, without the pitch's padding.
inline Bytes locked_rows(const void *bits, u32 pitch, u32 row_bytes, u32 rows) {
    Bytes out;
    for (u32 r = 0; r < rows; ++r) {
        const u8 *row = static_cast<const u8 *>(bits) + size_t(r) * pitch;
        out.insert(out.end(), row, row + row_bytes);
    }
    return out;
}

class TextureTest : public VideoTest {
public:
    void SetUp() override {
        VideoTest::SetUp();
        cache = ResourceCache::Instance();
        cache->uninitialize();
        cache->initialize();
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
        cache->add_package_dir(dir.c_str());
        ASSERT_NE(nullptr, start());
        CaptureLogOutput::lines().clear();
    }
    void TearDown() override {
        for (const std::string &name : loaded)
            cache->unload_package(name.c_str());
        TextureDX9::set_software_dxt(false);
        VideoTest::TearDown();
        cache->uninitialize();
    }

    // Writes the package into the test's folder and loads it.
    bool load(const PackageWriter &writer) {
        std::string error;
        EXPECT_TRUE(writer.write(dir + "/" + writer.package_name() + ".zip", &error)) << error;
        loaded.push_back(writer.package_name());
        return cache->load_package(writer.package_name().c_str());
    }

    TextureDX9 *texture(const char *full_name) {
        return static_cast<TextureDX9 *>(cache->get_resource("Texture", full_name));
    }

    // A fresh texture loaded from one record in memory; null (deleted) when the load fails.
    TextureDX9 *load_record(const Bytes &record) {
        TextureDX9 *t = static_cast<TextureDX9 *>(render->create_texture("test:record"));
        InMemStream in(record.data(), u32(record.size()));
        if (t->load(&in))
            return t;
        delete t;
        return nullptr;
    }

    std::string path(const std::string &file) const { return dir + "/" + file; }

    static Bytes read_file(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ResourceCache *cache = nullptr;
    TempDir temp{"tex"};
    std::string dir;
    std::vector<std::string> loaded;
};

} // namespace video_test
