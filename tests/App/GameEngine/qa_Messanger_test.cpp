// The message panel: where its texts stand, the fade, the notice and its id, and
// what clearing, hiding and pausing do to a fade on its way.
#include "LogCapture.h"
#include "TempDir.h"

#include "App/GameEngine/qa_Messanger.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/StringVisual.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/VOEffectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the message panel against the real effect manager, with time advanced by hand so that fades
// do not depend on a clock. SetUp empties the manager, loads a small panel description and
// registers the listener; run() then moves the listener's time and the manager on together, and
// each notice is kept with the time of its tick. Panel and manager are shared by all the tests, so
// TearDown takes the listener off first, before clearing, and no later notice can reach an object
// that dies with the test.
struct Listener : TimedEventHandler {
    void on_timed_finish(u32 id, VisualObject *) override { heard.push_back({id, now}); }
    std::vector<std::pair<u32, u32>> heard; // id, time of the notice
    u32 now = 0;
};

class MessangerTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(folder.ok());
        // Effects left over from an earlier test would otherwise go on running and send their
        // notices into this one.
        VOEffectManager::Instance()->clear();
        panel = Messanger::instance();
        // The numbers all differ, so a position read later tells whether it came from the text's
        // own description or from the panel's.
        file = folder.write("panel.lcfg", "message { x = 1 y = 2 }\nreason { x = 3 y = 4 }\n"
                                          "panel { x = 400 y = 300 hor_align = 2 ver_align = 2 }\n");
        ASSERT_TRUE(panel->construct(file.c_str()));
        panel->set_listener(&listener);
        // The panel outlives the test, and one test sets 3000 ms, so the default has to be put
        // back each time.
        panel->set_display_time(Messanger::DefaultDisplayMs);
    }
    void TearDown() override {
        panel->remove_listener(&listener);
        panel->clear();
        VOEffectManager::Instance()->clear();
        Log::close();
    }
    // The effect manager's ticks of 16 ms for that long.
    void run(u32 ms) {
        // The time is rounded up to whole ticks: run(500) makes 32 ticks, which is 512 ms.
        for (u32 t = 0; t < ms; t += 16) {
            // The time moves first, so a notice sent during the update carries the time at the end
            // of that tick.
            listener.now += 16;
            VOEffectManager::Instance()->update(16);
        }
    }
    // Alpha is the top byte of the colour: 255 gives 0 percent and 0 gives 100. Half transparency
    // falls between two steps, 128 giving about 49.8, hence the tolerance in the checks.
    static f32 transparency(const VisualObject *v) { return 100.0f * (1.0f - f32(v->color() >> 24) / 255.0f); }
    bool shown() const {
        return panel->scene()->contains(panel->message()) && panel->scene()->contains(panel->reason()) &&
               panel->scene()->contains(panel->panel());
    }

    TempDir folder{"panel"};
    Messanger *panel = nullptr;
    Listener listener;
    std::string file;
};

TEST_F(MessangerTest, TextsStandOnThePanelOrFifteenPixelsAboveAndBelowIt) {
    panel->set_message("Round 1");
    panel->set_reason("");
    panel->show_static();
    EXPECT_TRUE(shown());
    EXPECT_EQ(400.0f, panel->message()->get_x());
    EXPECT_EQ(300.0f, panel->message()->get_y());
    EXPECT_EQ(4.0f, panel->reason()->get_y()); // left where its description put it

    panel->set_message("Game Over");
    panel->set_reason("No combinations!");
    panel->show_static();
    // With a reason to show, the panel's y of 300 is split into 300 - 15 for the message and 300 +
    // 15 for the reason; without one the message stands at 300 itself.
    EXPECT_EQ(285.0f, panel->message()->get_y());
    EXPECT_EQ(400.0f, panel->reason()->get_x());
    EXPECT_EQ(315.0f, panel->reason()->get_y());
    EXPECT_EQ(3u, panel->scene()->count()); // each once
    EXPECT_TRUE(listener.heard.empty()); // a static panel sends no notice
}

TEST_F(MessangerTest, TheFadeRunsOverTheDisplayTimeAndThenTheListenerHears1000) {
    for (u32 display : {u32(Messanger::DefaultDisplayMs), 3000u}) {
        SCOPED_TRACE(display);
        listener.heard.clear();
        listener.now = 0;
        panel->set_display_time(display);
        panel->set_message("Round 2");
        panel->show();
        EXPECT_TRUE(shown());
        EXPECT_NEAR(50.0f, transparency(panel->panel()), 0.5f);
        // For 3000 ms this makes 94 ticks, or 1504 ms, where the texts are opaque. The next run
        // ends at 2960 ms, just before the end, and the 80 ms after it reach 3040, so the notice
        // must fall in those last five ticks.
        run(display / 2);
        EXPECT_NEAR(0.0f, transparency(panel->panel()), 0.5f);
        EXPECT_NEAR(0.0f, transparency(panel->message()), 0.5f);
        run(display / 2 - 48);
        EXPECT_GT(transparency(panel->reason()), 90.0f);
        EXPECT_TRUE(listener.heard.empty());
        run(80);
        ASSERT_EQ(1u, listener.heard.size());
        EXPECT_EQ(u32(Messanger::ShownEventId), listener.heard[0].first);
        EXPECT_GE(listener.heard[0].second, display);
        EXPECT_TRUE(shown()); // faded out, still in the scene until cleared
        run(32);
        EXPECT_EQ(nullptr, panel->message_effect()); // the manager has deleted them
        EXPECT_EQ(0u, VOEffectManager::Instance()->count());
        panel->clear();
        EXPECT_FALSE(shown());
    }
}

TEST_F(MessangerTest, ClearingDuringTheFadeTurnsTheNoticeInto0) {
    panel->set_message("Round 3");
    panel->set_reason("why");
    panel->show();
    run(500);
    panel->clear();
    EXPECT_FALSE(shown());
    EXPECT_STREQ("", panel->message()->text());
    EXPECT_STREQ("", panel->reason()->text());
    EXPECT_EQ(0.0f, transparency(panel->panel()));
    EXPECT_EQ(nullptr, panel->message_effect());
    // Runs well past the moment the fade would have ended, to show that the single notice with id
    // 0 is not followed by the usual one.
    run(2000);
    ASSERT_EQ(1u, listener.heard.size());
    EXPECT_EQ(0u, listener.heard[0].first);
}

TEST_F(MessangerTest, ASecondShowRunsBesideTheFirstAndBothAreHeard) {
    panel->set_message("one");
    panel->show();
    run(1000);
    panel->set_message("two");
    panel->show();
    // The first fade is now 1008 + 1104 = 2112 ms old and finished, the second only 1104 ms.
    // Another 1008 ms bring the second to 2112 as well.
    run(1100);
    ASSERT_EQ(1u, listener.heard.size());
    run(1000);
    ASSERT_EQ(2u, listener.heard.size());
    EXPECT_EQ(u32(Messanger::ShownEventId), listener.heard[1].first);
}

TEST_F(MessangerTest, HideKeepsTheTextsAndAStaticShowIsOpaque) {
    panel->set_message("kept");
    panel->set_reason("also kept");
    panel->show();
    // Hiding comes early in the fade, while the texts are still partly transparent, so the opaque
    // colours below must have been set anew.
    run(160);
    panel->hide();
    EXPECT_FALSE(shown());
    panel->show_static();
    EXPECT_TRUE(shown());
    EXPECT_STREQ("kept", panel->message()->text());
    EXPECT_STREQ("also kept", panel->reason()->text());
    EXPECT_EQ(0.0f, transparency(panel->message()));
    EXPECT_EQ(0.0f, transparency(panel->panel()));
}

TEST_F(MessangerTest, PausedFadesStandStillAndAFileThatDoesNotLoadChangesNothing) {
    panel->set_message("paused");
    panel->show();
    run(400);
    panel->pause();
    const f32 held = transparency(panel->panel());
    run(5000);
    EXPECT_EQ(held, transparency(panel->panel()));
    EXPECT_TRUE(listener.heard.empty());
    panel->resume();
    // Only unpaused time counts: 400 ms before the pause and 1712 after it make 2112, enough for
    // the default fade, whatever the listener's own time says.
    run(1700);
    EXPECT_EQ(1u, listener.heard.size());

    EXPECT_FALSE(panel->construct("no/such/panel.lcfg"));
    EXPECT_EQ(400.0f, panel->panel()->get_x());
    Listener other;
    panel->remove_listener(&other); // not the listener: it stays
    EXPECT_EQ(&listener, panel->listener());
}

} // namespace
