// Timed objects, visual-object effects and groups without the manager: who hears
// what and when, handlers that join during a notification, and group timelines.
#include "EffectsFixture.h"

#include "Engine/Scene/TimedGroup.h"
#include "Engine/Scene/VOEffect.h"

namespace effects_test {
namespace {

// A timed object with nothing of its own: the base's flags and its null-object finish.
struct BareTimed : Timed {
    explicit BareTimed(u32 ms) : Timed(ms) {}
    void update(u32 dt) override {
        _elapsed += dt;
        if (_elapsed >= _duration)
            finish();
    }
};

TEST(TimedTest, EffectsTellTheirHandlersWithTheirIdAndTarget) {
    std::vector<std::string> log;
    Recorder rec(&log);
    VisualObject card(false);
    rec.names.push_back({&card, "card"});

    VOEffect effect;
    EXPECT_EQ(1000u, effect.duration());
    effect.set_event_id(7);
    effect.set_target(&card);
    effect.add_handler(&rec);
    effect.add_handler(&rec); // listed once
    EXPECT_EQ(1u, effect.handler_count());
    effect.start();
    effect.pause();
    EXPECT_TRUE(effect.is_paused());
    effect.resume();
    effect.update(999);
    effect.update(1);
    EXPECT_EQ("start:7:card pause:7:card resume:7:card finish:7:card", joined(log));
    EXPECT_TRUE(effect.is_finished());
    EXPECT_TRUE(effect.is_running()); // never cleared

    // The plain Timed tells only its finish, with no object; pause and resume are silent.
    log.clear();
    BareTimed bare(10);
    bare.set_event_id(3);
    bare.add_handler(&rec);
    bare.start();
    bare.pause();
    bare.resume();
    bare.update(10);
    bare.finish(); // an object that has finished tells again
    EXPECT_EQ("finish:3:null finish:3:null", joined(log));

    // A restart clears finished and the elapsed time but leaves the paused flag.
    bare.pause();
    bare.start();
    EXPECT_FALSE(bare.is_finished());
    EXPECT_EQ(0u, bare.elapsed());
    EXPECT_TRUE(bare.is_paused());
}

TEST(TimedTest, AHandlerAddedDuringANotificationHearsTheNextOne) {
    std::vector<std::string> log;
    Recorder first(&log, "first."), late(&log, "late.");
    VOEffect effect;
    effect.set_event_id(5);
    effect.add_handler(&first);
    first.then = [&](const std::string &, u32, VisualObject *) {
        effect.add_handler(&late);
        effect.add_handler(&late); // waits once
        effect.add_handler(&first); // already listed
    };
    effect.start();
    EXPECT_EQ("first.start:5:null", joined(log));
    EXPECT_EQ(2u, effect.handler_count());
    log.clear();
    first.then = nullptr;
    effect.pause();
    EXPECT_EQ("first.pause:5:null late.pause:5:null", joined(log));

    // A handler that finishes the object again from inside its notification: the
    // nested notification runs to its end and the lists stay whole.
    log.clear();
    VOEffect nested;
    Recorder outer(&log, "outer.");
    nested.add_handler(&outer);
    outer.then = [&](const std::string &event, u32, VisualObject *) {
        if (event == "start") {
            nested.add_handler(&late);
            nested.finish();
        }
    };
    nested.start();
    EXPECT_EQ("outer.start:0:null outer.finish:0:null", joined(log));
    EXPECT_EQ(2u, nested.handler_count());
}

TEST(TimedTest, GroupsRunTheirItemsInSequenceOrTogether) {
    struct Case {
        const char *what;
        bool sequential;
        std::vector<u32> durations;
        // After each 50 ms tick: the group's log.
        std::vector<std::string> ticks;
    } cases[] = {
        {"sequential: the next starts a tick after its predecessor finished",
         true,
         {100, 100},
         {"", "A.finish:1:null", "B.start:2:null", "", "B.finish:2:null", "group.finish:9:null"}},
        {"together: the group finishes a tick after its last item",
         false,
         {100, 150},
         {"", "A.finish:1:null", "B.finish:2:null", "group.finish:9:null"}},
        {"sequential without items: finishes at its first step", true, {}, {"group.finish:9:null"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        Recorder group_rec(&log, "group."), a(&log, "A."), b(&log, "B.");
        TimedGroup group(c.sequential);
        group.set_event_id(9);
        group.add_handler(&group_rec);
        Recorder *recs[] = {&a, &b};
        for (size_t i = 0; i < c.durations.size(); ++i)
            group.add(new VOEffect(c.durations[i]), u32(i + 1), recs[i]);
        group.start();
        std::string started = joined(log);
        EXPECT_EQ(c.durations.empty() ? "" : c.sequential ? "A.start:1:null" : "A.start:1:null B.start:2:null",
                  started);
        for (const std::string &want : c.ticks) {
            log.clear();
            group.update(50);
            EXPECT_EQ(want, joined(log));
        }
        EXPECT_TRUE(group.is_finished());
        EXPECT_EQ(0u, group.item_count());
    }
}

TEST(TimedTest, GroupsPassIdsOnlyWithAHandlerAndStartLateItemsWhenRunningTogether) {
    std::vector<std::string> log;
    Recorder rec(&log);
    TimedGroup together(false);
    VOEffect *own = new VOEffect(100);
    own->set_event_id(4);
    together.add(own, 8, nullptr); // no handler: keeps its own id
    EXPECT_EQ(4u, own->get_event_id());
    EXPECT_FALSE(own->is_running());
    together.start();
    EXPECT_TRUE(own->is_running());
    VOEffect *late = new VOEffect(100);
    together.add(late, 6, &rec);
    EXPECT_EQ("start:6:null", joined(log)); // a running group starts it at once

    TimedGroup sequence(true);
    sequence.start();
    VOEffect *waiting = new VOEffect(100);
    sequence.add(waiting, 2, &rec);
    EXPECT_FALSE(waiting->is_running()); // waits for its turn
    sequence.update(0);
    EXPECT_TRUE(waiting->is_running());
}

TEST(TimedTest, APausedGroupStandsStillAndFinishingItTellsEveryItem) {
    std::vector<std::string> log;
    Recorder group_rec(&log, "group."), a(&log, "A."), b(&log, "B.");
    TimedGroup group(false);
    group.add_handler(&group_rec);
    VOEffect *first = new VOEffect(100), *second = new VOEffect(100);
    group.add(first, 1, &a);
    group.add(second, 2, &b);
    group.start();
    group.pause();
    log.clear();
    group.update(500);
    EXPECT_EQ("", joined(log)); // nobody told, nothing advanced
    EXPECT_EQ(0u, first->elapsed());
    EXPECT_FALSE(first->is_paused()); // the items' own flags untouched
    group.resume();
    group.update(100); // both finish in this tick and are still held
    log.clear();
    group.finish();
    EXPECT_EQ("group.finish:0:null A.finish:1:null B.finish:2:null", joined(log));
}

} // namespace
} // namespace effects_test
