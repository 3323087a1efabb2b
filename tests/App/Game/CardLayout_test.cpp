// The layout of places and the piles: free cards, taking cards off, the fan, the
// presses they report and their saved records.
#include "TableFixture.h"

#include "Engine/Scene/VOEffect.h"

namespace table_test {
namespace {

// Drives card layouts and piles directly, without dealing a game: places and pile settings are
// parsed from text, cards are put in by hand, and the resulting positions, depths, free state and
// scene contents are checked. Presses go in through on_button_down once point_at has set the
// cursor, and come out as entries in the manager's clicks. A card put into a layout or pile
// belongs to it, so the tests delete only cards that were refused, removed, popped or taken out.
class CardLayoutTest : public TableTest {
protected:
    CardVisual *card(u32 value) {
        CardVisual *c = new CardVisual;
        c->construct(CardManager::CardFile);
        c->set_value(value);
        return c;
    }
    // A layout read from places given as text.
    void load(CardLayout *layout, const std::vector<Place> &places) {
        // An ASSERT here leaves only this helper, not the test that called it, so a parse failure
        // is recorded and the test runs on with an unloaded layout.
        Cfg cfg(layout_text(places));
        ASSERT_TRUE(cfg.ok);
        layout->load(cfg.node("/card_layout"));
    }
    // `keys` is the inside of a card_list block, one setting per line.
    void load(CardList *pile, const std::string &keys) {
        Cfg cfg("card_list\n{\n" + keys + "\n}\n");
        ASSERT_TRUE(cfg.ok);
        pile->load(cfg.node("/card_list"));
    }

    // As a fixture member it outlives the layouts and piles, which are locals of the test bodies
    // and hold its address.
    RecordingManager manager;
};

TEST_F(CardLayoutTest, ACardTurnsFaceUpWhenTheCardsOnItAreGone) {
    CardLayout layout(&manager);
    // Each place is x, y and two links to the places resting on it, 0 meaning none. Numbering
    // starts at 1, so the first place is covered by place 2 alone.
    load(&layout, {{100, 100, 2, 0}, {140, 150, 0, 0}, {200, 100, 0, 0}});
    ASSERT_EQ(4u, layout.node_count()); // the dummy first
    CardVisual *under = card(7), *over = card(8), *alone = card(9);
    // Cards fill the places in number order: 7 goes to place 1, 8 to place 2, 9 to place 3. Depth
    // falls by one per place, 899 then 898, for the covered card and the one on it.
    ASSERT_TRUE(layout.place(under));
    ASSERT_TRUE(layout.place(over));
    ASSERT_TRUE(layout.place(alone));
    EXPECT_FALSE(under->is_free());
    EXPECT_TRUE(over->is_free());
    EXPECT_TRUE(alone->is_free()); // nothing rests on it from the start
    EXPECT_EQ(899.0f, under->z);
    EXPECT_EQ(898.0f, over->z);
    EXPECT_EQ(140.0f, over->get_x());
    EXPECT_EQ((std::vector<int>{8, 9}), values_of(layout.free_cards()));
    EXPECT_TRUE(in_scene_once(manager, under));

    // Full: the card is refused and left alone.
    CardVisual *spare = card(10);
    spare->set_position(5, 5);
    EXPECT_FALSE(layout.place(spare));
    EXPECT_EQ(5.0f, spare->get_x());
    EXPECT_FALSE(manager._scene->contains(spare));
    delete spare;

    // Emptying place 2 uncovers place 1, and newly_freed answers with place numbers, not card
    // values: 1, where card 7 lies.
    layout.remove(over);
    EXPECT_FALSE(manager._scene->contains(over));
    EXPECT_TRUE(under->is_free());
    Array<int> freed = layout.newly_freed();
    ASSERT_EQ(1u, freed.count());
    EXPECT_EQ(1, freed[0]);
    delete over; // the caller takes a removed card over

    // Place 3 rested on nothing, so its removal frees no card, and place 1 is not reported a
    // second time.
    layout.remove_at(3);
    EXPECT_FALSE(layout.is_empty());
    EXPECT_EQ(0u, layout.newly_freed().count());
    delete alone;
    // take_all also takes the cards out of the scene and leaves them to the caller.
    Array<CardVisual *> rest = layout.take_all();
    EXPECT_EQ((std::vector<int>{7}), values_of(rest));
    EXPECT_TRUE(layout.is_empty());
    EXPECT_EQ(0u, manager._scene->count());
    delete rest[0];
}

TEST_F(CardLayoutTest, RowsVantasAndLinksThatPointNowhere) {
    // Pairs of place number and expected row, taken at both ends of each row: 2 to 5 are row 1, 6
    // to 12 row 2. Numbers below 1 answer row 1 as well.
    const u32 rows[][2] = {{1, 0}, {2, 1}, {5, 1}, {6, 2}, {12, 2}, {13, 3}, {20, 3}, {21, 4}, {28, 4}, {0, 1}};
    for (const auto &r : rows)
        EXPECT_EQ(r[1], CardLayout::node_row(i32(r[0]))) << r[0];
    EXPECT_EQ(1u, CardLayout::node_row(-3));

    CardLayout layout(&manager);
    // With six places, link 9 lies past the end and -1 below the start. Loading logs an error and
    // carries on without them, so no place is covered.
    load(&layout, {{0, 0, 9, 0}, {0, 0, 0, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    EXPECT_NE("", CaptureLogOutput::at_level('E'));
    std::vector<CardVisual *> cards;
    for (u32 i = 0; i < 6; ++i) {
        cards.push_back(card(i));
        ASSERT_TRUE(layout.place(cards.back()));
    }
    EXPECT_EQ(6u, layout.free_cards().count()); // the broken links were dropped
    // The tops are places 1, 2 and 5, which are indices 0, 1 and 4 here.
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(i == 0 || i == 1 || i == 4, layout.is_vanta_card(cards[i])) << "place " << i + 1;

    // A layout too small to have all three tops answers for the ones it has.
    CardLayout small(&manager);
    // Only place 1 exists, so the tops at 2 and 5 must not be looked up. The card from the other
    // layout is refused although it lies on place 1 there.
    load(&small, {{0, 0, 0, 0}});
    CardVisual *top = card(1);
    ASSERT_TRUE(small.place(top));
    EXPECT_TRUE(small.is_vanta_card(top));
    EXPECT_FALSE(small.is_vanta_card(cards[0]));
}

TEST_F(CardLayoutTest, LeftPressOnAFreeCardUnderTheCursorIsReported) {
    CardLayout layout(&manager);
    load(&layout, {{100, 100, 2, 0}, {100, 130, 0, 0}});
    layout.place(card(4));
    layout.place(card(5));
    // Set before the first press, so that the manager can look at the layout while a click is
    // being reported.
    manager.layout = &layout;

    point_at(100, 50); // over the face-down card only
    layout.on_button_down(0);
    EXPECT_TRUE(manager.clicks.empty());
    point_at(100, 130);
    layout.on_button_down(1); // the right button is not the layout's
    layout.on_button_down(2);
    EXPECT_TRUE(manager.clicks.empty());
    layout.on_button_down(0);
    EXPECT_EQ((std::vector<Click>{{5, CardManager::LayoutId}}), manager.clicks);
    // The place number holds only during the report: the manager saw 2, and clicked_node is back
    // to 0 once the press is over.
    EXPECT_EQ(2u, manager.seen_node);
    EXPECT_EQ(0u, layout.clicked_node);
    point_at(600, 500); // nowhere
    layout.on_button_down(0);
    EXPECT_EQ(1u, manager.clicks.size());
}

TEST_F(CardLayoutTest, PilesFanUpToTheirLimitAndTakeTheSharedDepth) {
    CardList stock(&manager), flat(&manager);
    // The fan grows by dx and dy until visible_cards are spread, and later cards lie on the last
    // spot: x runs 100, 120, 140, 140, 140 and y 50, 52, 54, 54, 54.
    load(&stock, "x = 100\ny = 50\ndx = 20\ndy = 2\nvisible_cards = 3\nvisible_opened_cards = 0");
    load(&flat, "x = 400\ny = 60\nvisible_cards = 1\nvisible_opened_cards = 1");
    EXPECT_EQ(500.0f, CardList::pile_depth);
    const int xs[] = {100, 120, 140, 140, 140};
    for (u32 i = 0; i < 5; ++i) {
        CardVisual *c = card(i);
        stock.add(c);
        EXPECT_EQ(f32(xs[i]), c->get_x()) << i;
        EXPECT_EQ(f32(50 + (xs[i] - 100) / 10), c->get_y()) << i;
        EXPECT_EQ(500.0f - f32(i), c->z);
        EXPECT_FALSE(c->is_free());
    }
    for (u32 i = 0; i < 3; ++i) {
        CardVisual *c = card(10 + i);
        flat.add(c);
        EXPECT_EQ(400.0f, c->get_x());
        EXPECT_TRUE(c->is_free());
    }
    // Both piles draw on one counter, down by one per card: the stock took 500 to 496 and the
    // other pile 495 to 493, which leaves 492.
    EXPECT_EQ(492.0f, CardList::pile_depth);
    EXPECT_EQ(12u, flat.top()->get_value());
    CardVisual *popped = flat.pop();
    EXPECT_EQ(12u, popped->get_value());
    EXPECT_FALSE(manager._scene->contains(popped));
    delete popped;

    CardList empty(&manager);
    EXPECT_EQ(500.0f, CardList::pile_depth); // every new pile starts it again
    EXPECT_EQ(nullptr, empty.top());
    EXPECT_EQ(nullptr, empty.pop());
    EXPECT_TRUE(CaptureLogOutput::contains("[w] CardList hasn't elements, returning dummy\n"));
}

TEST_F(CardLayoutTest, PilesReportPressesLeftOnTheTopCardRightAnywhere) {
    // Pile presses carry -1 in place of a card value, so the receiver tells them apart by the pile
    // id alone.
    CardList stock(&manager), open(&manager);
    stock.id = CardManager::StockId;
    open.id = CardManager::OpenPileId;
    load(&stock, "x = 100\ny = 100\nvisible_cards = 1");
    load(&open, "x = 300\ny = 100\nvisible_cards = 1\nvisible_opened_cards = 1");
    stock.add(card(1));
    open.add(card(2));
    point_at(100, 100);
    stock.on_button_down(0);
    open.on_button_down(0);
    EXPECT_EQ((std::vector<Click>{{-1, CardManager::StockId}}), manager.clicks);
    manager.clicks.clear();
    // Away from both piles, where a left press would find no card.
    point_at(700, 500);
    for (CardList *pile : {&stock, &open})
        pile->on_button_down(1);
    EXPECT_EQ((std::vector<Click>{{-1, CardManager::StockId}, {-1, CardManager::OpenPileId}}), manager.clicks);
    manager.clicks.clear();
    // An emptied stock no longer answers the right button, so of the four presses below only the
    // open pile's right one is reported.
    delete stock.pop();
    for (CardList *pile : {&stock, &open}) {
        pile->on_button_down(1);
        pile->on_button_down(2);
    }
    EXPECT_EQ((std::vector<Click>{{-1, CardManager::OpenPileId}}), manager.clicks);
}

TEST_F(CardLayoutTest, SavedPilesComeBackInOrderAndSavingFreesTheirCards) {
    CardList pile(&manager);
    load(&pile, "x = 10\ny = 20\ndx = 5\nvisible_cards = 2");
    for (u32 v : {30u, 31u, 7u})
        pile.add(card(v));
    // Whoever still points at a saved card hears that it has gone.
    VOEffect watch;
    // Saving destroys the pile's cards, and the effect's target must turn null instead of
    // dangling.
    watch.set_target(pile.top());

    DataTree tree;
    tree.add_root();
    pile.save(tree.root(), &tree);
    EXPECT_EQ(0u, pile.count());
    EXPECT_EQ(nullptr, watch.target());
    EXPECT_EQ(0u, manager._scene->count());
    DataNode *saved = tree.get_node_by_path("/card_list");
    ASSERT_NE(nullptr, saved);
    ASSERT_EQ(3u, saved->child_count());
    // The record runs from the top card down, the reverse of the order in which they were added.
    // resume turns it round again, so 30 is back at the bottom.
    const int top_first[] = {7, 31, 30};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(top_first[i], int(*saved->child(i)->find_attribute("value")));

    ASSERT_TRUE(pile.resume(saved));
    ASSERT_EQ(3u, pile.count());
    const u32 bottom_first[] = {30, 31, 7};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(bottom_first[i], pile.card(i)->get_value());
        EXPECT_TRUE(in_scene_once(manager, pile.card(i)));
    }
    // The fan applies to resumed cards too: two are spread, so the third stays at 10 + 5.
    EXPECT_EQ(15.0f, pile.top()->get_x());

    // Card values end at 51. One bad entry refuses the record, the valid 3 is not kept, and the
    // three cards already in the pile are gone too.
    Cfg bad("card_list\n{\n  card { value = 3 }\n  card { value = 52 }\n}\n");
    EXPECT_FALSE(pile.resume(bad.node("/card_list")));
    EXPECT_EQ(0u, pile.count());
}

TEST_F(CardLayoutTest, SavedLayoutsComeBackPlaceByPlaceAndOversizedOnesAreRefused) {
    CardLayout layout(&manager);
    load(&layout, {{10, 10, 2, 3}, {20, 20, 0, 0}, {30, 30, 0, 0}, {40, 40, 0, 0}});
    for (u32 v : {40u, 41u, 42u, 43u})
        layout.place(card(v));
    // Fetched before the removal, since the place answers nullptr afterwards and the card still
    // has to be deleted.
    CardVisual *gone = layout.card_at(3);
    layout.remove_at(3);
    EXPECT_EQ(nullptr, layout.card_at(3));
    delete gone;

    DataTree tree;
    tree.add_root();
    layout.save(tree.root(), &tree);
    DataNode *saved = tree.get_node_by_path("/card_layout");
    ASSERT_NE(nullptr, saved);
    // The -1 entries keep a record's index equal to its place number, so a gap does not shift the
    // cards after it.
    std::vector<int> written;
    for (u32 i = 0; i < saved->child_count(); ++i)
        written.push_back(int(*saved->child(i)->find_attribute("value")));
    // The dummy first; place 3 empty.
    EXPECT_EQ((std::vector<int>{-1, 40, 41, -1, 43}), written);
    EXPECT_EQ(3u, manager._scene->count()); // saving leaves the layout as it was

    // Needs the same places loaded first: resume fills in cards, while positions and links come
    // from the loaded layout.
    CardLayout other(&manager);
    load(&other, {{10, 10, 2, 3}, {20, 20, 0, 0}, {30, 30, 0, 0}, {40, 40, 0, 0}});
    ASSERT_TRUE(other.resume(saved));
    EXPECT_EQ(3u, other.card_count());
    EXPECT_EQ(nullptr, other.card_at(3));
    EXPECT_EQ(41u, other.card_at(2)->get_value());
    EXPECT_EQ(20.0f, other.card_at(2)->get_x());
    EXPECT_EQ(898.0f, other.card_at(2)->z);
    EXPECT_FALSE(other.card_at(1)->is_free()); // place 2 still rests on it
    EXPECT_TRUE(other.card_at(4)->is_free());

    // Records that do not fit the places are refused whole.
    const char *refused[] = {
        "card_layout\n{\n card { value = -1 }\n card { value = 1 }\n card { value = 2 }\n card { value = 3 }\n"
        " card { value = 4 }\n card { value = 5 }\n}\n",
        "card_layout\n{\n card { value = 9 }\n card { value = 1 }\n}\n",
        "card_layout\n{\n card { value = -1 }\n card { value = 77 }\n}\n",
    };
    // In turn: six entries for four places and the dummy, a card where the dummy's -1 belongs, and
    // a value above 51. The first refusal also throws out the three cards resumed above.
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        Cfg cfg(text);
        ASSERT_TRUE(cfg.ok);
        // Cleared each time, so the error found below must come from this record and not from an
        // earlier one.
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(other.resume(cfg.node("/card_layout")));
        EXPECT_TRUE(other.is_empty());
        EXPECT_NE("", CaptureLogOutput::at_level('E'));
    }
}

} // namespace
} // namespace table_test
