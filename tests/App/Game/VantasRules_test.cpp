// The rules on a table of the test's own, driven directly: the end check in every
// state, the stock click that draws nothing, the bonus total that two effects drive,
// pausing with ordens and vanta numbers, a skipped round, the hall of fame's best
// as the hi-score, the saved-round record and the typed code word. Whole rounds are
// played through the replay tool (tests/Tools/Replay).
#include "VantasFixture.h"

#include "App/Game/TypedCodeWord.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Engine/Scene/FrameEffect.h"
#include "Engine/Scene/NumberVisual.h"

namespace table_test {
namespace {

// Six free places, the stock and the open pile; the quick bonus stands still.
const char *const SixFree = R"(
timer { full_time = 195000 }
q_bonus { step = 0 start_value = 2000 end_value = 0 }
curr_run { x = 490 y = 30 }
long_run { x = 60 y = 498 }
next_level { x = 340 y = 30 }
card_layout
{
  node { x = 400 y = 120 left = 0 right = 0 }
  node { x = 150 y = 250 left = 0 right = 0 }
  node { x = 270 y = 250 left = 0 right = 0 }
  node { x = 400 y = 250 left = 0 right = 0 }
  node { x = 530 y = 250 left = 0 right = 0 }
  node { x = 650 y = 250 left = 7 right = 0 }
  node { x = 650 y = 380 left = 0 right = 0 }
}
card_list { x = 300 y = 500 dx = 3 dy = 0 visible_cards = 4 visible_opened_cards = 0 }
card_list { x = 460 y = 500 dx = 0 dy = 0 visible_cards = 1 visible_opened_cards = 1 }
)";

class VantasRules : public VantasTest {
protected:
    void SetUp() override {
        VantasTest::SetUp();
        themes({"theme1"});
        write_table(SixFree);
    }
    // The effects, then the game, as the per-tick list steps them.
    static void run(Vantas &g, int ms, int tick = 16) {
        for (int t = 0; t < ms; t += tick) {
            VOEffectManager::Instance()->update(tick);
            g.update(tick);
        }
    }
    // Every layout card and the open card given values, so that what fits is known.
    static void deal_values(Vantas &g, u32 layout_value, u32 open_value) {
        for (u32 i = 1; i < g._layout->node_count(); ++i)
            if (CardVisual *c = g._layout->card_at(i))
                c->set_value(layout_value);
        g._lists[CardManager::OpenPile]->top()->set_value(open_value);
    }
    static void empty_pile(Vantas &g, u32 pile) {
        while (CardVisual *c = g._lists[pile]->pop())
            g._cards.append(c);
    }
};

TEST_F(VantasRules, TheEndCheckPlaysOnWhileACardFitsOrTheStockCanBeDrawnInTime) {
    struct Case {
        const char *what;
        bool card_fits, time_over, layout_empty, stock_empty;
        bool over;
        i32 reason;
        bool run_closed;
    } cases[] = {
        {"a card fits, time is left", true, false, false, false, false, 0, false},
        {"nothing fits, the stock can be drawn", false, false, false, false, false, 0, false},
        {"the time is over with cards left: the time-out ends it", false, true, false, false, false, 1, true},
        {"a card fits, but the time is over with cards left", true, true, false, false, false, 1, true},
        {"the layout is cleared", false, false, true, false, true, 2, true},
        {"the stock is drawn and nothing fits", false, false, false, true, true, 2, true},
        // The time ended it while a card still fitted: not "No combinations!".
        {"a card fits, but the time is over and the stock drawn", true, true, false, true, true, 1, true},
        {"nothing fits, the time is over and the stock drawn", false, true, false, true, true, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        g.new_game();
        ASSERT_EQ(nullptr, g.setup_error());
        deal_values(g, 5, 0); // sixes on an ace: nothing fits
        if (c.card_fits)
            g._layout->card_at(1)->set_value(1);
        if (c.time_over)
            g._timer.finish();
        if (c.layout_empty) {
            for (CardVisual *card : g._layout->take_all())
                g._cards.append(card);
        }
        if (c.stock_empty)
            empty_pile(g, CardManager::Stock);
        g.curr_run = 3;
        EXPECT_EQ(c.over, g.is_round_over());
        EXPECT_EQ(c.reason, g.game_over_reason);
        // Closing the run pays the longest run: 3 x 2000 on its way.
        EXPECT_EQ(c.run_closed ? 0 : 3, g.curr_run);
        EXPECT_EQ(c.run_closed ? 3 : 0, g.long_run);
        ASSERT_EQ(c.run_closed ? 1u : 0u, g.flying_count());
        if (c.run_closed) {
            EXPECT_EQ(6000, g.flying_number(0)->get_value());
        }
        g.close_game();
    }
}

TEST_F(VantasRules, AStockClickThatDrawsNothingStillClosesTheRunAndRestartsTheQuickBonus) {
    Game g;
    g.new_game();
    // Four cards played in a run: 500, 1000, 1500, then 2000 + the quick bonus;
    // places 2 and 5 are vanta tops (10000, then 20000).
    const u32 values[] = {1, 2, 3, 4};
    g._lists[CardManager::OpenPile]->top()->set_value(0);
    for (u32 i = 0; i < 4; ++i)
        g._layout->card_at(i + 2)->set_value(values[i]);
    run(g, 16);
    g.quick_bonus.set_current(1234);
    g.q_bonus_visual->set_value(1234);
    std::vector<i32> flown;
    for (u32 place = 2; place <= 5; ++place) {
        const u32 before = g.flying_count();
        g._layout->clicked_node = place;
        g.on_card_clicked(g._layout->card_at(place), CardManager::LayoutId);
        ASSERT_GT(g.flying_count(), before);
        flown.push_back(g.flying_number(g.flying_count() - 1)->get_value());
    }
    g._layout->clicked_node = 0;
    EXPECT_EQ((std::vector<i32>{500, 1000, 1500, 2000 + 1234}), flown);
    EXPECT_EQ(4, g.curr_run);
    EXPECT_EQ(0, g._score_visual->get_value()); // nothing has landed yet

    // The stock drawn empty first: the click draws nothing.
    empty_pile(g, CardManager::Stock);
    const u32 open_cards = g._lists[CardManager::OpenPile]->count();
    const u32 before = g.flying_count();
    g.on_card_clicked(nullptr, CardManager::StockId);
    EXPECT_EQ(open_cards, g._lists[CardManager::OpenPile]->count());
    EXPECT_EQ(0, g.curr_run);
    EXPECT_EQ(4, g.long_run);
    ASSERT_EQ(before + 1, g.flying_count());
    EXPECT_EQ(4 * 2000, g.flying_number(before)->get_value());
    EXPECT_EQ(2000, g.quick_bonus.get_current());
    EXPECT_TRUE(CaptureLogOutput::contains("CardList hasn't elements"));

    // A card that does not fit changes neither the run nor the score.
    g._layout->card_at(1)->set_value(9);
    const u32 flying = g.flying_count();
    g.on_card_clicked(g._layout->card_at(1), CardManager::LayoutId);
    EXPECT_EQ(flying, g.flying_count());
    EXPECT_EQ(0, g.curr_run);
    EXPECT_NE(nullptr, g._layout->card_at(1));

    // Every number lands: the score is what was earned.
    run(g, 1200);
    EXPECT_EQ(500 + 1000 + 1500 + 3234 + 8000 + 10000 + 20000, g._score_visual->get_value());
    EXPECT_EQ(0u, g.flying_count());
    g.close_game();
}

TEST_F(VantasRules, TheBonusTotalLivesUntilItsFlightAndItsFadeHaveBothEnded) {
    Game g;
    g.new_game();
    run(g, 3200); // the round's message has gone
    g._score_visual->set_value(1000);
    g._hi_score_visual->set_value(999999);
    g.bonus_number(Vantas::BonusTotalEqual)->set_value(4321);
    g.on_timed_finish(Vantas::BonusTotalEventId, nullptr);
    ASSERT_EQ(1u, g.flying_count());
    VisualObjectRef total(g.flying_number(0));
    EXPECT_EQ(4321, g.flying_number(0)->get_value());
    EXPECT_TRUE(g._scene->contains(total.get()));

    // The flight ends first (it was handed over first): the points count and the
    // number leaves the scene, but the fade still drives it.
    u32 ms = 0;
    while (g._score_visual->get_value() == 1000 && ms < 5000) {
        run(g, 16);
        ms += 16;
    }
    EXPECT_EQ(5321, g._score_visual->get_value());
    ASSERT_NE(nullptr, total.get());
    EXPECT_FALSE(g._scene->contains(total.get()));
    EXPECT_EQ(1u, g.flying_count());
    run(g, 16);
    EXPECT_EQ(nullptr, total.get()); // freed once the fade has ended too
    EXPECT_EQ(0u, g.flying_count());
    g.close_game();
}

TEST_F(VantasRules, PausingTakesCardsVantaNumbersAndOrdensOffTheTableAndBringsThemBack) {
    Game g;
    g.new_game();
    // A vanta top played (a number stays on its place), and a Jack freed below it.
    g._lists[CardManager::OpenPile]->top()->set_value(0);
    g._layout->card_at(1)->set_value(1);
    g._layout->card_at(7)->set_value(2);
    g._layout->card_at(6)->set_value(10);
    g._layout->clicked_node = 1;
    g.on_card_clicked(g._layout->card_at(1), CardManager::LayoutId);
    g._layout->clicked_node = 7;
    g.on_card_clicked(g._layout->card_at(7), CardManager::LayoutId);
    g._layout->clicked_node = 0;
    ASSERT_EQ(1u, g.vanta_numbers.count());
    EXPECT_EQ(10000, g.vanta_numbers[0]->get_value());
    ASSERT_TRUE(g.ordens[6].placed);
    FrameEffect *orden = g.ordens[6].effect;
    ASSERT_NE(nullptr, orden);
    EXPECT_EQ(1u, orden->start_frame); // row 2: 2000 then 1000
    VisualObject *medal = orden->target();

    g.pause();
    EXPECT_FALSE(g._scene->contains(g.vanta_numbers[0]));
    EXPECT_FALSE(g._scene->contains(medal));
    EXPECT_FALSE(g._scene->contains(g._layout->card_at(6)));
    EXPECT_TRUE(orden->is_paused());
    g.resume();
    EXPECT_TRUE(in_scene_once(g, g._layout->card_at(6)));
    EXPECT_TRUE(g._scene->contains(g.vanta_numbers[0]));
    EXPECT_TRUE(g._scene->contains(medal));
    EXPECT_FALSE(orden->is_paused());

    // Skipping the round clears the ordens; the round ends once nothing moves (the
    // round's message included) and counts as won: the bonus panel comes up.
    g.skip_round();
    EXPECT_TRUE(g.round_skipped);
    EXPECT_TRUE(g._round_over);
    EXPECT_FALSE(g.ordens[6].placed);
    EXPECT_EQ(nullptr, g.ordens[6].effect);
    run(g, 2900);
    EXPECT_TRUE(g._round_running);
    run(g, 200);
    EXPECT_FALSE(g._round_running);
    EXPECT_TRUE(g._scene->contains(g.bonus_sprites[Vantas::BonusPanel]));
    EXPECT_EQ(0u, g.vanta_numbers.count());
    EXPECT_EQ(52u, g._cards.count());
    g.close_game();
}

TEST_F(VantasRules, AnOrdenEventForAVisualOfNoOrdenStillDeletesIt) {
    Game g;
    g.new_game();
    VisualObject *stray = new VisualObject(false);
    VisualObjectRef ref(stray);
    g.add_to_scene(stray);
    g.on_timed_finish(Vantas::OrdenEventId, stray);
    EXPECT_EQ(nullptr, ref.get());
    g.close_game();
}

TEST_F(VantasRules, TheBestResultOfTheTableIsTheHiScoreToBeat) {
    Tournament::instance()->hof.clear();
    {
        Game g;
        g.new_game();
        EXPECT_EQ(0, g._hi_score_visual->get_value());
        g.close_game();
    }
    HOF::Record best;
    best.player = "ada";
    best.score = 150000;
    Tournament::instance()->hof.add_record(best);
    {
        Game g;
        g.new_game();
        EXPECT_EQ(150000, g._hi_score_visual->get_value());
        g.close_game();
    }
    // A table file may hold a score beyond what the display holds: the largest it
    // holds is shown, not a negative number.
    best.score = 3000000000u;
    Tournament::instance()->hof.add_record(best);
    Game g;
    g.new_game();
    EXPECT_EQ(2147483647, g._hi_score_visual->get_value());
    g.close_game();
    Tournament::instance()->hof.clear();
}

TEST_F(VantasRules, TheSavedRoundRecordHoldsItsTenFieldsInItsOrder) {
    Vantas::VantasInfo info;
    info.level = 3;
    info.next_level = 250000;
    DataTree tree;
    tree.add_root();
    ASSERT_TRUE(info.to_tree(tree.root(), &tree));
    std::vector<std::string> names;
    for (const DataAttribute *a : tree.root()->attributes())
        names.push_back(a->name());
    EXPECT_EQ((std::vector<std::string>{"level", "vantas", "full_time", "curr_time", "curr_run", "long_run",
                                        "quick_run", "score", "hi_score", "next_level"}),
              names);
    Vantas::VantasInfo back;
    back.from_tree(tree.root());
    EXPECT_EQ(3u, back.level);
    EXPECT_EQ(250000u, back.next_level);
}

TEST(TypedCodeWord, TheWordMatchesWhenTypedWithoutLongPauses) {
    struct Case {
        const char *what;
        std::vector<std::pair<int, u32>> keys; // character (8 backspace) and time
        bool matched;
    } cases[] = {
        {"typed at once", {{'s', 100}, {'k', 200}, {'i', 300}, {'p', 400}}, true},
        {"pauses under two seconds", {{'s', 1900}, {'k', 3800}, {'i', 5700}, {'p', 7700}}, true},
        {"a long pause before the last letter", {{'s', 100}, {'k', 200}, {'i', 300}, {'p', 2301}}, false},
        {"the first letter twice", {{'s', 100}, {'s', 150}, {'k', 200}, {'i', 300}, {'p', 400}}, false},
        {"a slip taken back", {{'s', 100}, {'x', 150}, {8, 160}, {'k', 200}, {'i', 300}, {'p', 400}}, true},
        {"a long pause first starts afresh", {{'x', 100}, {'s', 2200}, {'k', 2300}, {'i', 2400}, {'p', 2500}}, true},
        {"another case", {{'S', 100}, {'K', 200}, {'I', 300}, {'P', 400}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TypedCodeWord word("skip");
        word.start(0);
        bool matched = false;
        for (const auto &key : c.keys) {
            if (key.first == 8)
                word.on_backspace();
            else
                matched = word.on_char(key.first, key.second);
        }
        EXPECT_EQ(c.matched, matched) << word.typed();
    }
    // Typing on after a match appends; the word is not matched again.
    TypedCodeWord word("skip");
    word.start(0);
    for (char ch : std::string("ski"))
        word.on_char(ch, 10);
    EXPECT_TRUE(word.on_char('p', 10));
    EXPECT_FALSE(word.on_char('s', 20));
    EXPECT_STREQ("skips", word.typed());
}

} // namespace
} // namespace table_test
