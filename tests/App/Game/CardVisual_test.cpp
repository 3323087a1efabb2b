// The drawn card: the frame it shows, its rank and the hit region that follows it.
#include "TableFixture.h"

namespace table_test {
namespace {

class CardVisualTest : public TableTest {
protected:
    // A picture of 53 empty frames: 52 faces and the back.
    static void give_picture(CardVisual *card) {
        for (u32 i = 0; i <= CardVisual::CardCount; ++i)
            card->image().frames().append(TextureImage::Frame{nullptr, 0, 0, 0, 0});
    }
    std::string cards_file(const std::string &cards_node) { return folder.write("cards.lcfg", cards_node); }
};

TEST_F(CardVisualTest, ShowsItsBackUntilFreeThenTheFaceOfItsValue) {
    CardVisual card;
    give_picture(&card);
    card.set_value(13);
    EXPECT_FALSE(card.is_free());
    EXPECT_EQ(52u, card.get_frame());
    card.set_free(true);
    EXPECT_EQ(13u, card.get_frame());
    EXPECT_EQ(0u, card.rank()); // an Ace
    card.set_value(51);
    EXPECT_EQ(12u, card.rank()); // a King
}

TEST_F(CardVisualTest, HitRegionFollowsEveryMoveAndTheDescriptionCentresTheCard) {
    const std::string file = cards_file("cards\n{\n  hor_align = 1\n  ver_align = 3\n  hot_spot\n  {\n"
                                        "    point { x = -40 y = -56 }\n    point { x = 40 y = -56 }\n"
                                        "    point { x = 40 y = 56 }\n    point { x = -40 y = 56 }\n  }\n}\n");
    CardVisual card;
    ASSERT_TRUE(card.construct(file.c_str()));
    EXPECT_TRUE(card.is_loaded());
    EXPECT_EQ(u32(VisualObject::AlignCentre), card.get_hor_align());
    EXPECT_EQ(u32(VisualObject::AlignCentre), card.get_ver_align());

    card.set_position(300, 200);
    point_at(300, 200);
    EXPECT_TRUE(card.is_under_cursor());
    point_at(340, 256); // a corner: edges count
    EXPECT_TRUE(card.is_under_cursor());
    point_at(0, 0);
    EXPECT_FALSE(card.is_under_cursor());

    card.set_position(310, 190);
    point_at(310, 190);
    EXPECT_TRUE(card.is_under_cursor());
    point_at(260, 250); // inside the old place only
    EXPECT_FALSE(card.is_under_cursor());

    // The hot point of the cursor is where it looks.
    Cursor::Instance()->hot_point = {5, 5};
    point_at(345, 241);
    EXPECT_TRUE(card.is_under_cursor());
    Cursor::Instance()->hot_point = {0, 0};

    // An effect that moved the picture meanwhile does not leave the region behind.
    card.set_x(500.0f);
    card.set_position(320, 190);
    point_at(320, 190);
    EXPECT_TRUE(card.is_under_cursor());
    point_at(355, 190);
    EXPECT_TRUE(card.is_under_cursor());

    // A new description starts the region afresh at the described place.
    ASSERT_TRUE(card.construct(file.c_str()));
    point_at(0, 0);
    EXPECT_TRUE(card.is_under_cursor());
}

TEST_F(CardVisualTest, WithoutItsNodeACardIsNeitherDrawnNorHit) {
    const std::string good = cards_file("cards\n{\n  hot_spot\n  {\n    point { x = -4 y = -4 }\n"
                                        "    point { x = 4 y = -4 }\n    point { x = 4 y = 4 }\n  }\n}\n");
    const std::string bad = folder.write("other.lcfg", "things\n{\n  x = 1\n}\n");
    for (const char *file : {bad.c_str(), "no/such/cards.lcfg"}) {
        SCOPED_TRACE(file);
        CardVisual card;
        ASSERT_TRUE(card.construct(good.c_str()));
        EXPECT_FALSE(card.construct(file));
        EXPECT_FALSE(card.is_loaded());
        point_at(0, 0);
        EXPECT_FALSE(card.is_under_cursor());
        EXPECT_TRUE(card.hot_spot().polygon().is_empty());
    }
}

} // namespace
} // namespace table_test
