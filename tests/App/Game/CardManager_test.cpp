// The card manager: the table it builds, the deal and its generator, the round
// timer, the end tests the rules build on and pausing.
#include "TableFixture.h"

#include "App/Game/DealRandom.h"

#include <algorithm>
#include <set>

namespace table_test {
namespace {

// Every card of the table by where it lies: the open pile, the places from 1 on
// (-1 for an empty one), the stock bottom first.
struct Table {
    std::vector<int> open, layout, stock;
    bool operator==(const Table &o) const { return open == o.open && layout == o.layout && stock == o.stock; }
};

Table table_of(const CardManager &m) {
    Table t;
    for (u32 i = 0; i < m._lists[CardManager::OpenPile]->count(); ++i)
        t.open.push_back(int(m._lists[CardManager::OpenPile]->card(i)->get_value()));
    for (u32 i = 1; i < m._layout->node_count(); ++i)
        t.layout.push_back(m._layout->card_at(i) ? int(m._layout->card_at(i)->get_value()) : -1);
    for (u32 i = 0; i < m._lists[CardManager::Stock]->count(); ++i)
        t.stock.push_back(int(m._lists[CardManager::Stock]->card(i)->get_value()));
    return t;
}

class CardManagerTest : public TableTest {
protected:
    // A small table of its own: `places` places (none resting on another) and the
    // two piles.
    void small_table(u32 places, const std::string &extra = "") {
        std::vector<Place> nodes;
        for (u32 i = 0; i < places; ++i)
            nodes.push_back({int(50 + 60 * i), 100, 0, 0});
        write_table(extra + layout_text(nodes) +
                    "card_list { x = 100 y = 500 visible_cards = 1 }\n"
                    "card_list { x = 300 y = 500 visible_cards = 1 visible_opened_cards = 1 }\n");
    }
    // Takes the card of that value from the loose cards.
    static CardVisual *take(CardManager &m, u32 value) {
        for (u32 i = 0; i < m._cards.count(); ++i)
            if (m._cards[i]->get_value() == value) {
                CardVisual *c = m._cards[i];
                m._cards.erase(i);
                return c;
            }
        ADD_FAILURE() << "no loose card " << value;
        return nullptr;
    }
    // A table laid by hand: the layout's cards, the stock's and the open pile's top.
    static void lay(CardManager &m, const std::vector<u32> &layout, const std::vector<u32> &stock, int open) {
        for (u32 i = 0; i < m._cards.count(); ++i)
            m._cards[i]->set_value(i);
        for (u32 v : layout)
            ASSERT_TRUE(m._layout->place(take(m, v)));
        for (u32 v : stock)
            m._lists[CardManager::Stock]->add(take(m, v));
        if (open >= 0)
            m._lists[CardManager::OpenPile]->add(take(m, u32(open)));
    }
};

TEST(DealRandom, TheClassicSequence) {
    DealRandom seeded_one;
    const u32 first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (u32 v : first)
        EXPECT_EQ(v, seeded_one.next());
    DealRandom r(123456789u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_LE(r.next(), u32(DealRandom::Max));
}

TEST_F(CardManagerTest, TheShippedTableDealsEveryCardOnceAndASeedDealsTheSameTable) {
    RecordingManager m;
    ASSERT_EQ(nullptr, m.setup_error());
    m.new_game();
    ASSERT_NE(nullptr, m._layout);
    EXPECT_EQ(29u, m._layout->node_count());
    ASSERT_EQ(2u, m._lists.count());
    EXPECT_EQ(CardManager::StockId, m._lists[0]->id);
    EXPECT_EQ(CardManager::OpenPileId, m._lists[1]->id);
    EXPECT_EQ(52u, m._cards.count());
    EXPECT_EQ(u32(CardManager::DefaultRoundTime), m._round_time);

    m.set_deal_seed(20240611);
    m.next_round();
    EXPECT_TRUE(m._round_running);
    EXPECT_FALSE(m._round_over);
    EXPECT_EQ(0u, m._cards.count());
    Table first = table_of(m);
    EXPECT_EQ(1u, first.open.size());
    EXPECT_EQ(23u, first.stock.size());
    EXPECT_EQ(28u, first.layout.size());
    std::multiset<int> all(first.open.begin(), first.open.end());
    all.insert(first.layout.begin(), first.layout.end());
    all.insert(first.stock.begin(), first.stock.end());
    for (int v = 0; v < 52; ++v)
        EXPECT_EQ(1u, all.count(v)) << v;
    EXPECT_EQ(20240611u, m.last_deal_seed());
    EXPECT_TRUE(CaptureLogOutput::contains("dealt with seed 20240611\n"));
    // The bottom row lies face up, everything under it face down; the open card up.
    EXPECT_EQ(8u, m._layout->free_cards().count());
    EXPECT_TRUE(m._lists[CardManager::OpenPile]->top()->is_free());
    EXPECT_FALSE(m._lists[CardManager::Stock]->top()->is_free());

    RecordingManager again;
    again.new_game();
    again.set_deal_seed(20240611);
    again.next_round();
    EXPECT_TRUE(table_of(again) == first);

    RecordingManager other;
    other.new_game();
    other.set_deal_seed(20240612);
    other.next_round();
    EXPECT_FALSE(table_of(other) == first);
    // Without a seed of its own the deal takes the clock's, and says which.
    EXPECT_NE(20240612u, (other.close_game(), other.new_game(), other.next_round(), other.last_deal_seed()));
}

TEST_F(CardManagerTest, CardsFitOneRankApartWithKingAndAceNeighbours) {
    small_table(1);
    RecordingManager m;
    m.new_game();
    lay(m, {}, {}, 13); // an Ace on the open pile
    CardVisual probe;
    const struct {
        u32 value;
        bool fits;
    } cases[] = {{12, true}, {1, true}, {14, true}, {0, false}, {26, false}, {2, false}, {51, true}, {5, false}};
    for (const auto &c : cases) {
        probe.set_value(c.value);
        EXPECT_EQ(c.fits, m.fits(&probe)) << c.value;
    }
    m._lists[CardManager::OpenPile]->add(take(m, 12)); // a King
    probe.set_value(11);
    EXPECT_TRUE(m.fits(&probe));
    probe.set_value(38);
    EXPECT_FALSE(m.fits(&probe));
    EXPECT_TRUE(m.move_top_card(CardManager::OpenPile, CardManager::Stock));
    EXPECT_EQ(12u, m._lists[CardManager::Stock]->top()->get_value());
    EXPECT_FALSE(m._lists[CardManager::Stock]->top()->is_free()); // face down on the stock
    delete m._lists[CardManager::OpenPile]->pop();
    EXPECT_FALSE(m.fits(&probe)); // nothing open
    EXPECT_FALSE(m.move_top_card(CardManager::OpenPile, CardManager::Stock));
}

TEST_F(CardManagerTest, RoundEndTestsAndMovesIgnoreTheStock) {
    small_table(2, "timer { full_time = 1000 }\n");
    RecordingManager m;
    m.new_game();
    m.load("no-package");
    m.next_round();
    // The deal is not wanted here: every card back to the loose ones.
    for (CardVisual *c : m._layout->take_all())
        m._cards.append(c);
    for (CardList *pile : m._lists)
        while (CardVisual *c = pile->pop())
            m._cards.append(c);

    lay(m, {5, 20}, {}, 4); // a 6 fits a 5; the stock is empty
    EXPECT_TRUE(m.has_move());
    EXPECT_FALSE(m.is_round_over());
    CardVisual *six = m._layout->card_at(1);
    m._layout->remove_at(1);
    delete six;
    m._lists[CardManager::Stock]->add(take(m, 30));
    EXPECT_FALSE(m.has_move()); // a 8 on a 5; the stock does not count
    EXPECT_FALSE(m.is_round_over()); // cards in the stock and time left: draw
    delete m._lists[CardManager::Stock]->pop();
    EXPECT_TRUE(m.is_round_over()); // no move, no stock

    RecordingManager n;
    n.new_game();
    n.load("no-package");
    n.next_round();
    for (CardVisual *c : n._layout->take_all())
        n._cards.append(c);
    EXPECT_TRUE(n.is_round_over()); // the layout is empty
    EXPECT_TRUE(n.is_round_won());
}

TEST_F(CardManagerTest, TheTimerRunsOnTicksUpTo200MsAndItsEndIsReportedEveryTick) {
    struct Timing : RecordingManager {
        void on_timed_finish(u32 id, VisualObject *object) override { ends.push_back({id, object}); }
        std::vector<std::pair<u32, VisualObject *>> ends;
    };
    small_table(28, "timer { full_time = 1000 }\n");
    Timing m;
    m.load("no-package");
    m.new_game();
    m._timer.set_event_id(12);
    m.next_round();
    m.update(201);
    EXPECT_EQ(0u, m._timer.elapsed());
    m.update(200);
    EXPECT_EQ(200u, m._timer.elapsed());
    for (int i = 0; i < 4; ++i)
        m.update(200);
    EXPECT_TRUE(m._timer.is_finished());
    EXPECT_TRUE(m.ends.empty());
    EXPECT_FALSE(m._round_over);
    m.update(16);
    m.update(16);
    EXPECT_TRUE(m._round_over);
    ASSERT_EQ(2u, m.ends.size());
    EXPECT_EQ(12u, m.ends[0].first);
    EXPECT_EQ(nullptr, m.ends[0].second);

    m.end_round();
    EXPECT_FALSE(m._round_running);
    EXPECT_TRUE(m._timer.is_paused());
}

TEST_F(CardManagerTest, RoundsTwoToFiveAreShorterButNeverBelowTheFloor) {
    small_table(28, "timer { full_time = 99000 }\n");
    for (u32 base : {195000u, 30000u}) {
        SCOPED_TRACE(base);
        RecordingManager m;
        m.load("no-package");
        m.new_game();
        m._round_time = base;
        const u32 shorter = std::max(base - 15000u, 20000u);
        const u32 want[] = {99000, shorter, shorter, shorter, shorter, shorter};
        for (u32 round = 1; round <= 6; ++round) {
            m._round = round;
            for (CardVisual *c : m._layout->take_all())
                m._cards.append(c);
            for (CardList *pile : m._lists)
                while (CardVisual *c = pile->pop())
                    m._cards.append(c);
            m.next_round();
            EXPECT_EQ(want[round - 1], m._timer.duration()) << "round " << round;
            EXPECT_EQ(base, m._round_time);
        }
    }
}

TEST_F(CardManagerTest, PauseAndResumeLeaveEveryCardInTheSceneOnce) {
    RecordingManager m;
    m.new_game();
    m.next_round();
    const u32 drawn = m._scene->count();
    m.pause();
    EXPECT_EQ(drawn - 52, m._scene->count());
    m.resume();
    EXPECT_EQ(drawn, m._scene->count());
    for (u32 i = 1; i < m._layout->node_count(); ++i)
        EXPECT_TRUE(in_scene_once(m, m._layout->card_at(i)));
    for (CardList *pile : m._lists)
        for (u32 i = 0; i < pile->count(); ++i)
            EXPECT_TRUE(in_scene_once(m, pile->card(i)));
    m.close_game();
    EXPECT_TRUE(m._finished);
    EXPECT_EQ(nullptr, m._layout);
    EXPECT_EQ(0u, m._lists.count());
    EXPECT_EQ(0u, m._round);
}

// A table file whose places and piles lie beyond any screen: the numbers are brought
// within reach with a line each, and dealing a whole deck onto the fanned piles
// computes no position past 32 bits.
TEST_F(CardManagerTest, TableNumbersBeyondAnyScreenAreHeldWithinReach) {
    write_table(layout_text({{2147483647, -2147483647, 0, 0}, {110, 100, 0, 0}}) +
                "card_list { x = 2147483647 y = 500 dx = 2147483647 dy = -2147483648 visible_cards = 2147483647 }\n"
                "card_list { x = 300 y = -3000000000 visible_cards = -2147483648 visible_opened_cards = 1 }\n");
    RecordingManager m;
    ASSERT_EQ(nullptr, m.setup_error());
    m.new_game();
    m.next_round();
    const CardList *stock = m._lists[CardManager::Stock];
    ASSERT_GT(stock->count(), 40u);
    const i32 reach = 1 << 20, step = reach / 52;
    EXPECT_EQ(f32(reach), stock->card(0)->get_x());
    EXPECT_EQ(f32(reach + step * i32(stock->count() - 1)), stock->card(stock->count() - 1)->get_x())
        << "the fan reaches at most a deck's width";
    EXPECT_EQ(f32(reach), m._layout->card_at(1)->get_x());
    EXPECT_EQ(f32(-reach), m._layout->card_at(1)->get_y());
    const std::string warnings = CaptureLogOutput::at_level('W');
    EXPECT_NE(std::string::npos, warnings.find("\"dx\" of the card_list is 2.14748e+09, outside")) << warnings;
    EXPECT_NE(std::string::npos, warnings.find("\"x\" of the node is 2.14748e+09, outside")) << warnings;
    m.close_game();
}

TEST_F(CardManagerTest, ATableFileThatCannotBePlayedRefusesTheGame) {
    const char *tables[] = {
        nullptr, // a file that does not parse
        "game { card_manager { card_list { x = 1 } card_list { x = 2 } } }",
        "game { card_manager { card_layout { node { x = 1 } } card_list { x = 2 } } }",
        "game { other { } }",
    };
    for (const char *text : tables) {
        SCOPED_TRACE(text ? text : "unparsable");
        folder.write("GUI/game.lcfg", text ? text : "game { card_manager { x = ");
        CaptureLogOutput::lines().clear();
        RecordingManager m;
        ASSERT_NE(nullptr, m.setup_error());
        EXPECT_NE("", CaptureLogOutput::at_level('E'));
        m.load("no-package");
        m.new_game();
        m.next_round();
        EXPECT_EQ(nullptr, m._layout);
        EXPECT_FALSE(m.has_move());
        m.pause();
        m.resume();
        m.close_game();
    }
}

} // namespace
} // namespace table_test
