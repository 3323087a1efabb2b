// Sprites without a device: colour packing, the frame animation and its wrap, and a
// sprite whose image has no frames.
#include "LogCapture.h"

#include "Core/Runtime/Updatable.h"
#include "Engine/Scene/Sprite2D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class SpriteTest : public testing::Test {
public:
    void SetUp() override { CaptureLogOutput::install(); }
    void TearDown() override { Log::close(); }

    // `count` frames without textures: enough to animate and measure the index.
    static void give_frames(Sprite2D *s, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            TextureImage::Frame f = {nullptr, float(i), 0, float(i) + 1, 1};
            s->image().frames().append(f);
        }
    }
    static std::string lines(char level) { return CaptureLogOutput::at_level(level); }
};

TEST_F(SpriteTest, StartsWhiteAlphaBlendedStillAndInactive) {
    Sprite2D s;
    EXPECT_EQ(0xFFFFFFFFu, s.color());
    EXPECT_EQ(1u, s.blending());
    EXPECT_EQ(0.0f, s.frame_speed);
    EXPECT_EQ(0.0f, s.frame_position);
    EXPECT_EQ(0.0f, s.z);
    EXPECT_FALSE(s.active);
    EXPECT_TRUE(Updatable::is_registered(&s));
}

TEST_F(SpriteTest, ColoursArePackedAsArgb) {
    struct Case {
        const char *what;
        u32 before;
        float transparency;
        u32 after;
    } cases[] = {
        {"half transparent", 0xFF336699u, 50, 0x7F336699u},
        {"opaque", 0x10336699u, 0, 0xFF336699u},
        {"below zero is opaque", 0x00ABCDEFu, -10, 0xFFABCDEFu},
        {"past 100 is invisible", 0xFFABCDEFu, 120, 0x00ABCDEFu},
        {"white stays white", 0xFFFFFFFFu, 100, 0x00FFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sprite2D s;
        s.set_color(c.before);
        s.set_transparency(c.transparency);
        EXPECT_EQ(c.after, s.color());
    }
    Sprite2D s;
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    s.set_color(orange);
    EXPECT_EQ(0xFFFF7F00u, s.color());
    s.set_blending(2);
    EXPECT_EQ(2u, s.blending());
}

TEST_F(SpriteTest, AnimationWrapsOverTheFramesInBothDirections) {
    struct Case {
        const char *what;
        float speed;
        int tick;
        std::vector<u32> frames;
    } cases[] = {
        // 1.5 frames a tick; the third reaches 4.5 and wraps by 4 - 1e-6 to just above 0.5.
        {"forwards", 0.0078125f, 192, {1, 3, 0, 2, 3, 1, 2, 0}},
        {"backwards", -0.0078125f, 192, {2, 0, 3, 1, 0, 2, 1, 3}},
        {"many periods in one tick", 0.25f, 41, {2, 0, 2, 1, 3}},
        {"still", 0.0f, 500, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sprite2D s;
        give_frames(&s, 4);
        s.frame_speed = c.speed;
        for (u32 want : c.frames) {
            s.update(c.tick);
            EXPECT_LT(s.frame_position, 4.0f);
            EXPECT_GT(s.frame_position, -1e-6f);
            EXPECT_EQ(Vector2<float>(0, 0), s.get_frame_size()); // textureless frames measure nothing
            EXPECT_EQ(want, u32(s.frame_position)) << "at " << s.frame_position;
        }
    }
    EXPECT_EQ("", lines('W'));
}

TEST_F(SpriteTest, TheTickPassAnimatesOnlyAnActivatedSprite) {
    Sprite2D s;
    give_frames(&s, 3);
    s.frame_speed = 0.01f;
    Updatable::update_all(50);
    EXPECT_EQ(0.0f, s.frame_position);
    s.active = 1;
    Updatable::update_all(50); // the first tick after activation is 0: no frame skipped
    EXPECT_EQ(0.0f, s.frame_position);
    Updatable::update_all(150);
    EXPECT_FLOAT_EQ(1.5f, s.frame_position);
}

TEST_F(SpriteTest, AnImageWithoutFramesDrawsNothingAndStaysStill) {
    Sprite2D s;
    s.frame_speed = 0.5f;
    s.frame_position = 0.25f;
    s.update(100);
    EXPECT_EQ(0.25f, s.frame_position);
    EXPECT_EQ(Vector2<float>(0, 0), s.get_frame_size());
    EXPECT_EQ("", lines('W'));
    // Drawing asks for a frame that is not there: the two lines, every time.
    s.visualize(nullptr);
    s.visualize(nullptr);
    EXPECT_EQ("TextureImage> construct_wildcard :  \nTextureImage> construct_wildcard :  \n", lines('i'));
    EXPECT_EQ("TextureImage> invalid frame requested (0/0),returning dummy\n"
              "TextureImage> invalid frame requested (0/0),returning dummy\n",
              lines('W'));

    // A failed binding keeps the name for the log lines.
    EXPECT_FALSE(s.set_image("NoSuch:atlas.card_*"));
    EXPECT_EQ(0.25f, s.frame_position);
    CaptureLogOutput::lines().clear();
    s.visualize(nullptr);
    EXPECT_EQ("TextureImage> construct_wildcard : NoSuch:atlas.card_* \n", lines('i'));
}

TEST_F(SpriteTest, PositionsOutsideTheFramesGiveTheDummy) {
    Sprite2D s;
    give_frames(&s, 2);
    s.frame_position = 5.0f;
    EXPECT_EQ(Vector2<float>(0, 0), s.get_frame_size());
    EXPECT_EQ("TextureImage> invalid frame requested (5/2),returning dummy\n", lines('W'));
    CaptureLogOutput::lines().clear();
    s.frame_position = -1e-7f; // what a backward wrap can leave: still the first frame
    s.get_frame_size();
    EXPECT_EQ("", lines('W'));
}

} // namespace
