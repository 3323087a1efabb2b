// The unfinished round kept in "pause.lcfg": a round saved and resumed comes back
// card for card with its counters, time and theme; the file is scrambled with the
// round key and left unchanged by reading; a damaged or foreign file is refused
// whole before the game changes.
#include "VantasFixture.h"

#include "App/GameEngine/qa_SavedRound.h"
#include "Engine/Scene/NumberVisual.h"

#include <functional>
#include <regex>

namespace table_test {
namespace {

const char *const Key = "Qv7-table-k3x9";

class SavedRoundTest : public VantasTest {
protected:
    void SetUp() override {
        VantasTest::SetUp();
        themes({"theme1", "theme2"});
    }
    std::string saved() const { return TempDir::read(folder.file(SavedRound::FileName)); }
    // The resume; what it found wrong with a file it refused in `why`.
    static bool resume(Vantas &g, std::string *why = nullptr) {
        const bool resumed = g.resume_round();
        if (why)
            *why = g.round_refused();
        return resumed;
    }
    // The effects, then the game, as the per-tick list steps them.
    static void step(Vantas &g, int ms) {
        for (int t = 0; t < ms; t += 16) {
            VOEffectManager::Instance()->update(16);
            g.update(16);
        }
    }
    // The kept text of a new game's first round, saved without a key: always the
    // same deal, so that a cut in it falls where a case expects it (the clock's
    // deal now and then put half the file's length inside a card).
    std::string plain_new_round() {
        Vantas g;
        g.set_round_key("");
        g.set_deal_seed(20240611);
        g.new_game();
        EXPECT_TRUE(g.save_round());
        return saved();
    }

    struct Table {
        std::vector<int> layout, stock, open;
        bool operator==(const Table &o) const { return layout == o.layout && stock == o.stock && open == o.open; }
    };
    static Table table_of(const Vantas &g) {
        Table t;
        for (u32 i = 0; i < g._layout->node_count(); ++i) {
            const CardVisual *c = g._layout->node(i).card;
            t.layout.push_back(c ? int(c->get_value()) : -1);
        }
        for (u32 i = 0; i < g._lists[0]->count(); ++i)
            t.stock.push_back(int(g._lists[0]->card(i)->get_value()));
        for (u32 i = 0; i < g._lists[1]->count(); ++i)
            t.open.push_back(int(g._lists[1]->card(i)->get_value()));
        return t;
    }
    // What a save and a resume must carry over, as the player sees the round.
    struct KeptRound {
        Table table;
        u32 round = 0, theme = 0, elapsed = 0, duration = 0;
        i32 vantas = 0, goal = 0, run = 0, longest = 0, score = 0, quick = 0;
        std::vector<std::string> numbers; // value@x,y of each vanta number

        static KeptRound of(const Vantas &g) {
            KeptRound k;
            k.table = table_of(g);
            k.round = g._round;
            k.theme = g.current_theme();
            k.elapsed = g._timer.elapsed();
            k.duration = g._timer.duration();
            k.vantas = g.vantas;
            k.goal = g.next_level_visual->get_value();
            k.run = g.curr_run_visual->get_value();
            k.longest = g.long_run_visual->get_value();
            k.score = g._score_visual->get_value();
            k.quick = g.q_bonus_visual->get_value();
            for (const NumberVisual *n : g.vanta_numbers)
                k.numbers.push_back(std::to_string(n->get_value()) + "@" + std::to_string(n->get_x()) + "," +
                                    std::to_string(n->get_y()));
            return k;
        }
        // As a save keeps it: a clock that ran out stands at the round's length, and
        // points pass through the file's 32-bit floats (2^31 - 1 is written as 2^31).
        KeptRound kept() const {
            auto through_float = [](i32 v) { return i32(std::min(f64(f32(v)), 2147483647.0)); };
            KeptRound k = *this;
            k.elapsed = std::min(elapsed, duration);
            k.goal = through_float(goal);
            k.score = through_float(score);
            k.quick = through_float(quick);
            return k;
        }
        std::string text() const {
            std::string s = "round " + std::to_string(round) + " theme " + std::to_string(theme) + " time " +
                            std::to_string(elapsed) + "/" + std::to_string(duration) + " vantas " +
                            std::to_string(vantas) + " goal " + std::to_string(goal) + " run " +
                            std::to_string(run) + " longest " + std::to_string(longest) + " score " +
                            std::to_string(score) + " quick " + std::to_string(quick);
            const std::pair<const char *, const std::vector<int> *> parts[] = {
                {"layout", &table.layout}, {"stock", &table.stock}, {"open", &table.open}};
            for (const auto &part : parts) {
                s += std::string("\n") + part.first;
                for (int v : *part.second)
                    s += " " + std::to_string(v);
            }
            for (const std::string &n : numbers)
                s += " " + n;
            return s;
        }
    };
};

TEST_F(SavedRoundTest, ARoundComesBackCardForCardWithItsCountersTimeAndTheme) {
    Table before;
    {
        Vantas g;
        g.set_round_key(Key);
        g.set_deal_seed(7);
        g.new_game();
        // Round 3 is played with the second theme.
        for (int round = 2; round <= 3; ++round) {
            gather(g);
            g.next_round();
        }
        // A card off the layout onto the open pile, as a move leaves the table.
        for (u32 i = 1; i < g._layout->node_count(); ++i) {
            CardVisual *card = g._layout->card_at(i);
            if (card && card->is_free()) {
                g._layout->remove(card);
                g._lists[1]->add(card);
                break;
            }
        }
        g._score_visual->set_value(16777217); // comes back as a float holds it
        g.next_level_visual->set_value(260000);
        g.curr_run_visual->set_value(4);
        g.long_run_visual->set_value(6);
        g.vantas = 1;
        g._timer.set_elapsed(61000);
        NumberVisual *number = new NumberVisual;
        number->set_value(10000);
        number->set_position(300.0f, 140.0f);
        g.vanta_numbers.append(number);
        g.add_to_scene(number);
        before = table_of(g);
        ASSERT_TRUE(g.save_round());
        EXPECT_TRUE(g._finished);
    }
    const std::string file = saved();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::string::npos, file.find("card_layout")) << "kept scrambled";

    Vantas h;
    h.set_round_key(Key);
    ASSERT_TRUE(h.resume_round());
    EXPECT_EQ(file, saved()) << "reading leaves the file as it was";
    EXPECT_TRUE(before == table_of(h));
    EXPECT_EQ(3u, h._round);
    EXPECT_EQ(1u, h.current_theme());
    EXPECT_EQ(16777216, h._score_visual->get_value());
    EXPECT_EQ(0u, h._score) << "the score stays on its display until the round ends";
    EXPECT_EQ(260000, h.next_level);
    EXPECT_EQ(4, h.curr_run_visual->get_value());
    EXPECT_EQ(6, h.long_run);
    EXPECT_EQ(1, h.vantas);
    EXPECT_EQ(61000u, h._timer.elapsed());
    EXPECT_EQ(195000u - 15000u, h._timer.duration());
    EXPECT_GE(h._hi_score_visual->get_value(), 16777216) << "never below the score shown";
    ASSERT_EQ(1u, h.vanta_numbers.count());
    EXPECT_EQ(10000, h.vanta_numbers[0]->get_value());
    EXPECT_EQ(300.0f, h.vanta_numbers[0]->get_x());
    EXPECT_EQ(140.0f, h.vanta_numbers[0]->get_y());
    EXPECT_TRUE(h._round_running);
    EXPECT_FALSE(h._round_over);
    EXPECT_EQ(0u, h._cards.count()) << "the whole deck lies on the table";
    h.close_game();
}

TEST_F(SavedRoundTest, TheKeyScramblesTheFileAndAnotherKeyIsRefused) {
    {
        Vantas g;
        g.set_round_key("");
        g.new_game();
        ASSERT_TRUE(g.save_round());
    }
    EXPECT_NE(std::string::npos, saved().find("card_layout")) << "an empty key keeps the text plain";
    {
        Vantas g;
        g.set_round_key(Key);
        g.new_game();
        ASSERT_TRUE(g.save_round());
    }
    Vantas other;
    other.set_round_key("another key");
    std::string why;
    EXPECT_FALSE(resume(other, &why));
    EXPECT_EQ("it does not read as a round: cut short, damaged, or saved under another key", why);
    Vantas same;
    same.set_round_key(Key);
    EXPECT_TRUE(same.resume_round());
    same.close_game();
}

TEST_F(SavedRoundTest, DamagedFilesAreRefusedAndANewGameCanStart) {
    const std::string good = plain_new_round();
    const char *const unreadable = "it does not read as a round: cut short, damaged, or saved under another key";
    const struct {
        const char *name;
        std::string bytes;
        const char *why;
    } damaged[] = {
        {"empty", "", "it cannot be read, or is empty"},
        {"cut short", good.substr(0, good.size() / 2), "the layout holds 0 places, the table has 29"},
        {"not a saved round", "config\n{\n}\n", "there is no \"game\""},
        {"noise", std::string("\x01\xfe\x7f garbage {{ \"", 16), unreadable},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.name);
        folder.write(SavedRound::FileName, d.bytes);
        Vantas g;
        g.set_round_key("");
        std::string why;
        EXPECT_FALSE(resume(g, &why));
        EXPECT_EQ(d.why, why);
        EXPECT_EQ(d.bytes, saved()) << "the file is left to the caller";
        g.new_game();
        EXPECT_EQ(1u, g._round);
        EXPECT_TRUE(g._round_running);
        g.close_game();
    }
}

// A kept round's numbers are held to what the game computes with. A vanta number
// beyond what a display holds is refused; the largest goal and score a display holds
// are taken, and winning the resumed round brings them to the largest the game
// holds rather than past it.
TEST_F(SavedRoundTest, KeptNumbersStayWithinWhatTheGameComputesWith) {
    const std::string good = plain_new_round();
    // A counter of the kept text set to another value.
    auto with = [](const std::string &text, const std::string &key, const std::string &value) {
        return std::regex_replace(text, std::regex("(\\s)" + key + ":n = [^\\n]*"), "$1" + key + ":n = " + value);
    };

    std::string far_number = good;
    far_number.insert(far_number.rfind('}'), "number_visual { value = 3000000000 x = 300 y = 140 z = 800 }\n");
    folder.write(SavedRound::FileName, far_number);
    {
        Vantas g;
        g.set_round_key("");
        std::string why;
        EXPECT_FALSE(resume(g, &why));
        EXPECT_EQ("\"value\" of \"number_visual\" is 3e+09, not a whole number from -2.14748e+09 to 2.14748e+09", why);
        g.close_game();
    }

    folder.write(SavedRound::FileName, with(with(good, "next_level", "2147483520"), "score", "2147483520"));
    Vantas g;
    g.set_round_key("");
    ASSERT_TRUE(g.resume_round());
    EXPECT_EQ(2147483520, g.next_level);
    EXPECT_EQ(2147483520, g._score_visual->get_value());
    const u32 round = g._round;
    g.skip_round();
    for (int t = 0; t < 20000 && g._round == round; t += 16) {
        VOEffectManager::Instance()->update(16);
        g.update(16);
    }
    ASSERT_EQ(round + 1, g._round) << "the won round leads to the next";
    EXPECT_EQ(2147483647, g._score_visual->get_value()) << "the bonuses' points stop at the largest score";
    EXPECT_EQ(2147483647, g.next_level) << "the next goal stops at the largest the game holds";
    g.close_game();
}

// Left at any moment of a won round's end (its message, the bonus rows, the total's
// flight, the pause before the next round): the save finishes what runs, so the kept
// round is whole, the won round's points are on its score, and it resumes.
TEST_F(SavedRoundTest, SavedDuringTheRoundsEndAWholeRoundIsKept) {
    for (int after : {0, 500, 3100, 4500, 6000, 8000, 10000, 13000}) {
        SCOPED_TRACE(after);
        u32 round = 0;
        i32 score = 0;
        {
            Vantas g;
            g.set_round_key(Key);
            g.new_game();
            for (int t = 0; t < 3000; t += 16) {
                VOEffectManager::Instance()->update(16);
                g.update(16);
            }
            g.skip_round();
            for (int t = 0; t < after; t += 16) {
                VOEffectManager::Instance()->update(16);
                g.update(16);
            }
            ASSERT_TRUE(g.save_round());
            EXPECT_EQ(0u, VOEffectManager::Instance()->count());
            round = g._round;
            score = g._score_visual->get_value();
            g.close_game();
        }
        // Left in the very tick of the skip, the round is kept as it was (unscored).
        if (after > 0) {
            EXPECT_GT(score, 0) << "the won round's bonuses are on the score";
        }
        Vantas h;
        h.set_round_key(Key);
        ASSERT_TRUE(h.resume_round());
        EXPECT_EQ(round, h._round);
        EXPECT_EQ(score, h._score_visual->get_value());
        EXPECT_TRUE(h._round_running);
        h.close_game();
    }
}

// The rounds started, as the rules report them.
struct RoundStarts : Vantas::RulesListener {
    void on_rules_event(const Vantas::RulesEvent &e) override { count += e.kind == Vantas::RulesEvent::RoundStart; }
    int count = 0;
};

// Round files at every edge the game reaches: numbers at their caps, the highest
// round, the clock exactly run out or a step past it. Each is saved from a dealt
// game, resumed, left at once and resumed, played on (a card, then the round ended
// by the code word unless it has ended, on into the next round or the game's end),
// saved and resumed again: every resume gives back the round as it was saved.
TEST_F(SavedRoundTest, RoundsAtEveryEdgeAreSavedResumedPlayedOnAndResumedAgain) {
    auto set_points = [](Vantas &g, i32 score, i32 goal) {
        g._score_visual->set_value(score);
        g._hi_score_visual->set_value(score);
        g.next_level = goal;
        g.next_level_visual->set_value(goal);
    };
    auto set_runs = [](Vantas &g, i32 run, i32 longest) {
        g.curr_run = run;
        g.curr_run_visual->set_value(run);
        g.long_run = longest;
        g.long_run_visual->set_value(longest);
    };
    // The clock stepped as play steps it, `past` ms beyond the round's length.
    auto run_out_clock = [](Vantas &g, u32 past) {
        g._timer.set_elapsed(g._timer.duration() - 1);
        g.update(int(past + 1));
    };
    const struct {
        const char *name;
        std::function<void(Vantas &)> make;
        // As an earlier build kept the same round: its clock this far past the end.
        u32 earlier_past_end;
        bool game_over; // played on, the game ends
    } cases[] = {
        {"as dealt", [](Vantas &) {}, 0, false},
        {"score and goal one round short of their caps",
         [&](Vantas &g) { set_points(g, 2147483520, 2147483520); }, 0, false},
        {"score, goal, hi-score and quick bonus at their caps",
         [&](Vantas &g) {
             set_points(g, 2147483647, 2147483647);
             g.quick_bonus.set_current(2147483647);
             g.q_bonus_visual->set_value(2147483647);
         },
         0, false},
        {"the highest round",
         [](Vantas &g) {
             // Dealt as the game deals it, so that the theme is the round's.
             for (u32 round : {Vantas::HighestRound - 2, Vantas::HighestRound - 1}) {
                 gather(g);
                 g._round = round;
                 g.next_round();
             }
         },
         0, false},
        {"a run that the whole layout could still join",
         [&](Vantas &g) { set_runs(g, i32(Vantas::MaxRun - g._layout->card_count()), i32(Vantas::MaxRun)); }, 0,
         false},
        {"the clock exactly run out in a run, the goal missed",
         [&](Vantas &g) {
             set_runs(g, 3, 1);
             g._timer.set_elapsed(g._timer.duration());
         },
         0, true},
        {"the clock exactly run out in a run, the goal reached",
         [&](Vantas &g) {
             set_points(g, 90000, 80000);
             set_runs(g, 3, 1);
             g._timer.set_elapsed(g._timer.duration());
         },
         0, false},
        {"the clock a step past its end, the goal missed", [&](Vantas &g) { run_out_clock(g, 150); }, 0, true},
        {"the clock a step past its end, the goal reached",
         [&](Vantas &g) {
             set_points(g, 90000, 80000);
             run_out_clock(g, 150);
         },
         0, false},
        {"the clock a step past its end, as an earlier build kept it",
         [&](Vantas &g) {
             set_points(g, 90000, 80000);
             g._timer.set_elapsed(g._timer.duration());
         },
         150, false},
    };
    // The round as its save keeps it: the save ends what runs, then takes the piles'
    // cards as it writes them.
    auto save = [](Vantas &g, KeptRound *kept) {
        const KeptRound before = KeptRound::of(g);
        if (!g.save_round())
            return false;
        *kept = KeptRound::of(g).kept();
        kept->table.stock = before.table.stock;
        kept->table.open = before.table.open;
        return true;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            KeptRound kept;
            {
                Vantas g;
                g.set_round_key("");
                g.set_deal_seed(11);
                g.new_game();
                step(g, 3200); // the round's message has gone
                c.make(g);
                ASSERT_TRUE(save(g, &kept));
                g.close_game();
            }
            if (c.earlier_past_end) {
                const std::string past = "curr_time:n = " + std::to_string(kept.duration + c.earlier_past_end);
                const std::string text = std::regex_replace(saved(), std::regex("curr_time:n = [^\\n]*"), past);
                ASSERT_NE(std::string::npos, text.find(past)) << text;
                folder.write(SavedRound::FileName, text);
            }
            const char *const passes[] = {"resumed", "left at once and resumed again", "played on and resumed again"};
            for (int pass = 0; pass < 3; ++pass) {
                SCOPED_TRACE(passes[pass]);
                RoundStarts starts;
                Vantas h;
                h.set_round_key("");
                h.set_rules_listener(&starts);
                std::string why;
                ASSERT_TRUE(resume(h, &why)) << why;
                SavedRound::remove(); // resumed once, as the play stage takes it up
                EXPECT_EQ(kept.text(), KeptRound::of(h).text());
                EXPECT_TRUE(h._round_running);
                if (pass == 0) {
                    ASSERT_TRUE(h.save_round());
                    h.close_game();
                    continue;
                }
                if (pass == 2) {
                    h.close_game();
                    return;
                }
                // A card played (the stock drawn when none fits) once the clock has
                // had its tick, then the round's end and the next round.
                step(h, 16);
                if (h._round_running && !h._round_over) {
                    bool played = false;
                    for (u32 i = 1; i < h._layout->node_count() && !played; ++i) {
                        CardVisual *card = h._layout->card_at(i);
                        if (card && card->is_free() && h.fits(card)) {
                            h._layout->clicked_node = i;
                            h.on_card_clicked(card, CardManager::LayoutId);
                            h._layout->clicked_node = 0;
                            played = true;
                        }
                    }
                    if (!played)
                        h.on_card_clicked(nullptr, CardManager::StockId);
                    step(h, 600);
                }
                if (h._round_running && !h._round_over)
                    h.skip_round();
                for (int t = 0; t < 30000 && starts.count == 0 && !h.game_over_done; t += 16)
                    step(h, 16);
                EXPECT_EQ(c.game_over, h.game_over_done);
                if (c.game_over) {
                    EXPECT_EQ(Vantas::ReasonTimeOut, h.game_over_reason);
                    EXPECT_FALSE(h.save_round()) << "a game that is over is not kept";
                    EXPECT_FALSE(SavedRound::exists());
                    h.close_game();
                    return;
                }
                ASSERT_EQ(1, starts.count) << "the next round runs";
                ASSERT_TRUE(save(h, &kept));
                h.close_game();
            }
        }();
    }
}

TEST_F(SavedRoundTest, AGameThatIsOverIsNotSaved) {
    Vantas g;
    g.set_round_key(Key);
    g.new_game();
    g.game_over_done = true;
    EXPECT_FALSE(g.save_round());
    EXPECT_FALSE(SavedRound::exists());
    g.close_game();
}

// The tree of a kept round on a table of four places (place 0 and three more):
// three layout cards, the open pile's 7 and the rest on the stock; `change` edits
// the text before it is read.
struct Kept {
    std::string attrs = "level = 3\nvantas = 1\nfull_time = 180000\ncurr_time = 60000\ncurr_run = 2\n"
                        "long_run = 4\nquick_run = 1500\nscore = 12000\nhi_score = 50000\nnext_level = 260000\n";
    std::string stock, open = "card { value = 7 }\n", layout = "card { value = -1 }\ncard { value = 0 }\n"
                                                                 "card { value = 1 }\ncard { value = 2 }\n";
    std::string extra;
    Kept() {
        for (int v = 3; v < 52; ++v)
            if (v != 7)
                stock += "card { value = " + std::to_string(v) + " }\n";
    }
    std::string text() const {
        return "game\n{\n" + attrs + "card_list\n{\n" + stock + "}\ncard_list\n{\n" + open + "}\ncard_layout\n{\n" +
               layout + "}\n" + extra + "}\n";
    }
};

TEST(SavedRoundCheck, AKeptRoundMustHoldAWholeDeckOnTheTableItIsResumedOn) {
    struct Case {
        const char *name;
        std::function<void(Kept &)> change;
        bool ok;
    };
    auto replace = [](std::string &s, const std::string &from, const std::string &to) {
        s.replace(s.find(from), from.size(), to);
    };
    const std::vector<Case> cases = {
        {"as saved", [](Kept &) {}, true},
        {"a vanta number", [](Kept &k) { k.extra = "number_visual { value = 10000 x = 300 y = 140 z = 800 }\n"; }, true},
        {"a card twice", [&](Kept &k) { replace(k.open, "7", "8"); }, false},
        {"a card missing", [&](Kept &k) { replace(k.stock, "card { value = 51 }\n", ""); }, false},
        {"a card that is none", [&](Kept &k) { replace(k.open, "7", "52"); }, false},
        {"half a card", [&](Kept &k) { replace(k.open, "7", "7.5"); }, false},
        {"a card as text", [&](Kept &k) { replace(k.open, "value = 7", "value:s = \"7\""); }, false},
        {"an empty place on a pile", [&](Kept &k) { replace(k.open, "7", "-1"); }, false},
        {"a card on place 0", [&](Kept &k) { replace(k.layout, "-1", "7"); }, false},
        {"more places than the table", [&](Kept &k) { k.layout += "card { value = -1 }\n"; }, false},
        {"an empty open pile", [&](Kept &k) {
             k.stock += k.open;
             k.open.clear();
             k.extra.clear();
         },
         true},
        {"a missing counter", [&](Kept &k) { replace(k.attrs, "score = 12000\n", ""); }, false},
        {"a counter as text", [&](Kept &k) { replace(k.attrs, "score = 12000", "score:s = \"lots\""); }, false},
        {"a negative score", [&](Kept &k) { replace(k.attrs, "score = 12000", "score = -5"); }, false},
        {"the largest score, goal and bonus, written as the float nearest to them",
         [&](Kept &k) {
             for (const char *key : {"quick_run = 1500", "score = 12000", "hi_score = 50000", "next_level = 260000"})
                 replace(k.attrs, key, std::string(key).substr(0, std::string(key).find('=')) + "= 2147483648");
         },
         true},
        {"a score beyond what a display holds",
         [&](Kept &k) { replace(k.attrs, "score = 12000", "score = 2147483904"); }, false},
        {"a goal beyond what a display holds",
         [&](Kept &k) { replace(k.attrs, "next_level = 260000", "next_level = 3000000000"); }, false},
        {"a vanta number beyond what a display holds",
         [](Kept &k) { k.extra = "number_visual { value = -3000000000 x = 300 y = 140 z = 800 }\n"; }, false},
        {"round 0", [&](Kept &k) { replace(k.attrs, "level = 3", "level = 0"); }, false},
        {"more time passed than the round has",
         [&](Kept &k) { replace(k.attrs, "curr_time = 60000", "curr_time = 190000"); }, false},
        {"the clock a step past its end",
         [&](Kept &k) { replace(k.attrs, "curr_time = 60000", "curr_time = 180199"); }, true},
        {"the clock a whole tick past its end",
         [&](Kept &k) { replace(k.attrs, "curr_time = 60000", "curr_time = 180200"); }, false},
        {"the highest round", [&](Kept &k) { replace(k.attrs, "level = 3", "level = 100000"); }, true},
        {"past the highest round", [&](Kept &k) { replace(k.attrs, "level = 3", "level = 100001"); }, false},
        {"a run that the layout's three cards take to a deck",
         [&](Kept &k) { replace(k.attrs, "curr_run = 2", "curr_run = 49"); }, true},
        {"a run that the layout's three cards could take past a deck",
         [&](Kept &k) { replace(k.attrs, "curr_run = 2", "curr_run = 50"); }, false},
        {"vantas that the two vanta tops still held could take past a deck",
         [&](Kept &k) { replace(k.attrs, "vantas = 1", "vantas = 51"); }, false},
        {"more vanta numbers than the places leave room for beside the vanta tops still held",
         [](Kept &k) {
             for (int i = 0; i < 3; ++i)
                 k.extra += "number_visual { value = 10000 x = 300 y = 140 z = 800 }\n";
         },
         false},
        {"a run longer than the deck", [&](Kept &k) { replace(k.attrs, "long_run = 4", "long_run = 60"); }, false},
        {"a code word flag as text", [](Kept &k) { k.attrs += "code_word:s = \"yes\"\n"; }, false},
        {"the local table", [](Kept &k) { k.attrs += "tournament = 0\n"; }, true},
        {"a tournament's table", [](Kept &k) { k.attrs += "tournament = 16777215\n"; }, true},
        {"a table as text", [](Kept &k) { k.attrs += "tournament:s = \"3\"\n"; }, false},
        {"a table below 0", [](Kept &k) { k.attrs += "tournament = -1\n"; }, false},
        {"a table of a fraction", [](Kept &k) { k.attrs += "tournament = 2.5\n"; }, false},
        {"a table beyond 32 bits", [](Kept &k) { k.attrs += "tournament = 4294967296\n"; }, false},
        {"a vanta number off the screen",
         [](Kept &k) { k.extra = "number_visual { value = 1 x = 1e30 y = 0 z = 800 }\n"; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Kept k;
        c.change(k);
        Cfg cfg(k.text());
        ASSERT_TRUE(cfg.ok);
        AString why;
        const bool ok = Vantas::check_saved_round(cfg.node("/game"), 4, 2, &why);
        EXPECT_EQ(c.ok, ok) << why.text();
        if (!c.ok) {
            EXPECT_FALSE(why.is_empty());
        }
    }
    Cfg two_piles(Kept().text());
    AString why;
    EXPECT_FALSE(Vantas::check_saved_round(two_piles.node("/game"), 4, 1, &why)) << "a table of one pile";
    EXPECT_FALSE(Vantas::check_saved_round(nullptr, 4, 2, &why));
}

// A round that kept fewer piles than the table has is refused, the reason counting
// them as the player reads it.
TEST(SavedRoundCheck, TheReasonCountsThePilesKept) {
    Kept k;
    const std::string stock = "card_list\n{\n" + k.stock + "}\n", open = "card_list\n{\n" + k.open + "}\n";
    const struct {
        const char *what;
        std::vector<std::string> gone; // the piles' blocks taken out of the round
        const char *why;
    } cases[] = {
        {"no pile", {stock, open}, "0 piles were kept, the game needs the stock and the open pile"},
        {"the stock alone", {open}, "1 pile was kept, the game needs the stock and the open pile"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = k.text();
        for (const std::string &block : c.gone)
            text.erase(text.find(block), block.size());
        Cfg cfg(text);
        ASSERT_TRUE(cfg.ok);
        AString why;
        EXPECT_FALSE(Vantas::check_saved_round(cfg.node("/game"), 4, 2, &why));
        EXPECT_STREQ(c.why, why.text());
    }
}

} // namespace
} // namespace table_test
