// Helpers of the sprite-batcher tests: a private folder with the configuration file
// the batcher reads its screen sizes from, and expected frames painted by hand.
#pragma once

#include "VideoFixture.h"

#include "Driver/Video/Render2D.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace video_test {

const u32 Black = 0xFF000000u, White = 0xFFFFFFFFu, Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu,
          Yellow = 0xFFFFFF00u, Cyan = 0xFF00FFFFu;

class BatcherConfig {
public:
    BatcherConfig() : folder("render2d"), path(folder.file("Config.lcfg")) {}
    ~BatcherConfig() { Render2D::set_config_file(Render2D::DefaultConfigFile); }
    BatcherConfig(const BatcherConfig &) = delete;
    BatcherConfig &operator=(const BatcherConfig &) = delete;

    // The "video" node's children as CFG text, such as "def_size { width = 32 }";
    // batchers made from here on read it.
    void write(const std::string &video_children) const {
        ASSERT_TRUE(folder.ok());
        Render2D::set_config_file(path.c_str());
        folder.write("Config.lcfg", "config\n{\n  video\n  {\n" + video_children + "\n  }\n}\n");
    }
    void write_sizes(int design_w, int design_h, int window_w, int window_h) const {
        write("def_size\n{\nwidth = " + std::to_string(design_w) + "\nheight = " + std::to_string(design_h) +
              "\n}\nwindow\n{\nwidth = " + std::to_string(window_w) + "\nheight = " + std::to_string(window_h) +
              "\n}");
    }

    TempDir folder;
    std::string path;
};

// What the device makes of source-alpha blending, channel by channel, rounded.
inline u32 alpha_blend(u32 s, u32 d) {
    u32 a = s >> 24, out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        u32 c = ((s >> sh & 0xFF) * a + (d >> sh & 0xFF) * (255 - a) + 127) / 255;
        out |= c << sh;
    }
    return out;
}

inline u32 add_saturated(u32 s, u32 d) {
    u32 out = 0;
    for (int sh = 0; sh < 32; sh += 8)
        out |= std::min(255u, (s >> sh & 0xFF) + (d >> sh & 0xFF)) << sh;
    return out;
}

// An expected frame, painted rectangle by rectangle.
struct Picture {
    std::vector<u32> px = std::vector<u32>(size_t(VideoTest::W) * VideoTest::H, Black);
    void fill(int x0, int y0, int x1, int y1, u32 color) {
        paint(x0, y0, x1, y1, [color](u32) { return color; });
    }
    template <class F> void paint(int x0, int y0, int x1, int y1, F f) {
        for (int y = std::max(0, y0); y < std::min(y1, int(VideoTest::H)); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, int(VideoTest::W)); ++x)
                px[size_t(y) * VideoTest::W + x] = f(px[size_t(y) * VideoTest::W + x]);
    }
};

inline testing::AssertionResult same_frame(const std::vector<u32> &got, const Picture &want) {
    if (got.size() != want.px.size())
        return testing::AssertionFailure() << "frame has " << got.size() << " pixels";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want.px[i])
            return testing::AssertionFailure() << "pixel (" << i % VideoTest::W << ", " << i / VideoTest::W << ") is "
                                               << std::hex << got[i] << ", expected " << want.px[i];
    return testing::AssertionSuccess();
}

} // namespace video_test
