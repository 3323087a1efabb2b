// The effect manager driven by the per-tick pass with chosen milliseconds: dropped
// long ticks, deletion in the pass after the finish, effects added, removed and
// cleared by handlers, pausing, and effects whose visual object is deleted mid-run.
#include "EffectsFixture.h"

#include "Core/Runtime/Updatable.h"
#include "Engine/Scene/Fly.h"
#include "Engine/Scene/TimedGroup.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/VOEffectManager.h"

namespace effects_test {
namespace {

// A delay that tells the test when it is deleted.
struct Tracked : VOEffect {
    Tracked(u32 ms, std::vector<std::string> *log, std::string name) : VOEffect(ms), log(log), name(name) {}
    ~Tracked() override { log->push_back("delete " + name); }
    std::vector<std::string> *log;
    std::string name;
};

class ManagerTest : public testing::Test {
public:
    void SetUp() override {
        CaptureLogOutput::install();
        manager = VOEffectManager::Instance();
        ASSERT_EQ(0u, manager->count());
        // The manager's first pass after its creation gets 0, as every updatable's.
        Updatable::update_all(0);
    }
    void TearDown() override {
        manager->clear();
        Updatable::pause_all(false);
        Updatable::update_all(0);
        Log::close();
    }

    // One tick of the whole per-tick list.
    static void tick(int ms) { Updatable::update_all(ms); }

    // Hands the effect over as the game does: started, added, then its handler.
    Timed *hand_over(Timed *effect, u32 id, TimedEventHandler *handler) {
        effect->start();
        manager->add(effect, id);
        if (handler)
            effect->add_handler(handler);
        return effect;
    }

    VOEffectManager *manager = nullptr;
    std::vector<std::string> log;
};

TEST_F(ManagerTest, ADelayFinishesOnItsStepAndIsDeletedInTheNextPass) {
    EXPECT_TRUE(manager->active);
    EXPECT_TRUE(manager->pausable);
    Recorder rec(&log);
    Tracked *delay = new Tracked(3000, &log, "delay");
    manager->add(delay, 15);
    EXPECT_EQ(15u, delay->get_event_id());
    delay->add_handler(&rec); // subscribed before the start: hears it
    delay->start();
    EXPECT_EQ("start:15:null", joined(log));
    log.clear();
    int steps = 0;
    while (log.empty() && steps < 1000) {
        tick(16);
        ++steps;
    }
    EXPECT_EQ(188, steps); // 188 x 16 = 3008 >= 3000
    EXPECT_EQ("finish:15:null", joined(log));
    EXPECT_EQ(1u, manager->count()); // still held in the pass that saw it finish
    log.clear();
    tick(16);
    EXPECT_EQ("delete delay", joined(log)); // deleted without telling anybody again
    EXPECT_EQ(0u, manager->count());
}

TEST_F(ManagerTest, TicksOver200MsAreDroppedWhole) {
    VOEffect *a = static_cast<VOEffect *>(hand_over(new VOEffect(1000), 1, nullptr));
    VOEffect *finished = static_cast<VOEffect *>(hand_over(new VOEffect(0), 2, nullptr));
    finished->update(0);
    ASSERT_TRUE(finished->is_finished());
    tick(201);
    EXPECT_EQ(0u, a->elapsed());
    EXPECT_EQ(2u, manager->count()); // nothing deleted either
    tick(-5);                        // a clock that went backwards is no short tick
    EXPECT_EQ(0u, a->elapsed());
    tick(200);
    EXPECT_EQ(200u, a->elapsed());
    EXPECT_EQ(1u, manager->count());
}

TEST_F(ManagerTest, HandlersAddRemoveAndReplaceEffectsDuringThePass) {
    Recorder rec(&log);
    VOEffect *follow_up = nullptr;
    Tracked *victim = nullptr;
    rec.then = [&](const std::string &event, u32 id, VisualObject *) {
        if (event != "finish")
            return;
        if (id == 1) {
            // A finish that chains the next step: stepped from the next pass on.
            follow_up = new VOEffect(100);
            hand_over(follow_up, 3, &rec);
        } else if (id == 2) {
            // The game takes effects back at the end of a round.
            manager->remove(victim);
        }
    };
    hand_over(new VOEffect(100), 1, &rec);
    hand_over(new VOEffect(100), 2, &rec);
    victim = static_cast<Tracked *>(hand_over(new Tracked(1000, &log, "victim"), 4, &rec));
    log.clear();
    tick(100);
    EXPECT_EQ("finish:1:null finish:2:null", joined(log)); // subscribed after its start
    ASSERT_NE(nullptr, follow_up);
    EXPECT_EQ(0u, follow_up->elapsed()); // not stepped in the pass that made it
    EXPECT_EQ(0u, victim->elapsed());    // taken back before its turn
    EXPECT_FALSE(manager->holds(victim));
    log.clear();
    tick(60);
    EXPECT_EQ(60u, follow_up->elapsed());
    EXPECT_EQ(1u, manager->count());
    // Handed back: never stepped nor deleted by the manager again.
    tick(60);
    EXPECT_EQ(0u, victim->elapsed());
    delete victim;
    EXPECT_EQ("finish:3:null delete victim", joined(log));
    manager->clear();

    // Taking back an effect that the pass has already visited does not make it skip
    // the one behind it.
    VOEffect *visited = static_cast<VOEffect *>(hand_over(new VOEffect(1000), 5, nullptr));
    hand_over(new VOEffect(100), 6, &rec);
    VOEffect *behind = static_cast<VOEffect *>(hand_over(new VOEffect(1000), 7, nullptr));
    rec.then = [&](const std::string &, u32 id, VisualObject *) {
        if (id == 6)
            manager->remove(visited);
    };
    tick(100);
    EXPECT_EQ(100u, behind->elapsed());
    EXPECT_FALSE(manager->holds(visited));
    delete visited;
}

TEST_F(ManagerTest, ClearFinishesEveryEffectInOrderAlsoThoseAddedMeanwhile) {
    Recorder rec(&log);
    bool added = false;
    rec.then = [&](const std::string &event, u32, VisualObject *) {
        if (event == "finish" && !added) {
            added = true;
            hand_over(new VOEffect(100), 9, &rec);
        }
    };
    hand_over(new Tracked(500, &log, "a"), 1, &rec);
    hand_over(new Tracked(500, &log, "b"), 2, &rec);
    Tracked *done = new Tracked(0, &log, "done");
    hand_over(done, 3, &rec);
    done->update(0); // finished already: deleted without a second notice
    log.clear();
    manager->clear();
    EXPECT_EQ("finish:1:null delete a finish:2:null delete b delete done finish:9:null", joined(log));
    EXPECT_EQ(0u, manager->count());
    // remove of an unknown or null effect changes nothing.
    VOEffect stranger;
    manager->remove(&stranger);
    manager->remove(nullptr);
    EXPECT_EQ(0u, manager->count());
}

TEST_F(ManagerTest, PauseAllStopsEveryEffectUntilResumed) {
    VOEffect *a = static_cast<VOEffect *>(hand_over(new VOEffect(1000), 1, nullptr));
    VOEffect *done = static_cast<VOEffect *>(hand_over(new VOEffect(0), 2, nullptr));
    done->update(0);
    tick(50);
    EXPECT_EQ(50u, a->elapsed());
    Updatable::pause_all(true);
    tick(50); // applied after this pass
    EXPECT_EQ(100u, a->elapsed());
    tick(50);
    tick(50);
    EXPECT_EQ(100u, a->elapsed());
    EXPECT_EQ(1u, manager->count());
    Updatable::pause_all(false);
    tick(50); // still paused: the resume is applied after this pass
    tick(50); // the first pass after it steps by 0
    EXPECT_EQ(100u, a->elapsed());
    tick(50);
    EXPECT_EQ(150u, a->elapsed());
}

TEST_F(ManagerTest, AnEffectWhoseObjectIsDeletedNeverTouchesItAgain) {
    // The game frees an arrived number in the handler of its flight, while a fade of
    // the same number is still running, and deletes orden visuals mid-effect.
    Recorder rec(&log);
    VisualObject *number = new VisualObject(false);
    VisualObject *orden = new VisualObject(false);
    rec.names = {{number, "number"}, {orden, "orden"}};
    Fly *flight = new Fly(0, 0, 100, 0, 100);
    flight->set_target(number);
    const float fade_keys[] = {0.0f, 100.0f};
    TransparencyEffect *fade = new TransparencyEffect(fade_keys, 2, 100);
    fade->set_target(number);
    Fly *long_flight = new Fly(0, 0, 50, 50, 400);
    long_flight->set_target(orden);
    rec.then = [&](const std::string &event, u32 id, VisualObject *o) {
        if (event == "finish" && id == 10) {
            delete o; // the arrived number
            rec.names[0].first = nullptr;
        }
    };
    hand_over(flight, 10, &rec);
    hand_over(fade, 17, &rec);
    hand_over(long_flight, 21, &rec);
    tick(50);
    tick(50); // the flight arrives; its handler frees the number
    EXPECT_EQ(nullptr, flight->target());
    EXPECT_EQ(nullptr, fade->target());
    delete orden; // freed by its owner mid-flight
    EXPECT_EQ(nullptr, long_flight->target());
    log.clear();
    for (int i = 0; i < 8; ++i)
        tick(50);
    EXPECT_EQ("finish:17:null finish:21:null", joined(log));
    EXPECT_EQ(0u, manager->count());

    // A handler that deletes the object: the handlers after it hear null.
    std::vector<std::string> second_log;
    Recorder deleter(&log), second(&second_log);
    VisualObject *card = new VisualObject(false);
    deleter.then = [&](const std::string &, u32, VisualObject *o) { delete o; };
    VOEffect effect(0);
    effect.set_target(card);
    effect.add_handler(&deleter);
    effect.add_handler(&second);
    effect.start();
    EXPECT_EQ("start:0:null", joined(second_log));
}

TEST_F(ManagerTest, SteppingAllocatesNothing) {
    for (int i = 0; i < 64; ++i)
        hand_over(new VOEffect(u32(1000 + i)), u32(i), nullptr);
    TimedGroup *group = new TimedGroup(false);
    for (int i = 0; i < 8; ++i)
        group->add(new VOEffect(500));
    hand_over(group, 99, nullptr);
    tick(16);
    Allocator *tmp = mem_tmp();
    u32 allocs = tmp->alloc_calls, reallocs = tmp->realloc_calls;
    for (int i = 0; i < 20; ++i)
        tick(16);
    EXPECT_EQ(allocs, tmp->alloc_calls);
    EXPECT_EQ(reallocs, tmp->realloc_calls);
}

} // namespace
} // namespace effects_test
