// The per-tick registry: deferred joining and leaving, pausing, first-update rules.
#include "Core/Runtime/Updatable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Checks which objects a pass steps, and with what step, when objects join, leave, pause or start
// passes from inside an update. A probe records every step it is given and can run a callback in
// the middle of the pass, which is how the tests change the registry while it is being walked. The
// registry is shared by the whole process, so counts are compared with an earlier reading and not
// with fixed numbers.
struct Probe : Updatable {
    explicit Probe(bool make_active = true) { active = make_active ? 1 : 0; }
    void update(int dt) override {
        calls.push_back(dt);
        if (on_update)
            on_update(dt);
    }
    std::vector<int> calls;
    std::function<void(int)> on_update;
};

typedef std::vector<int> Calls;

TEST(Updatable, FlagsStartClearedAndObjectJoinsAtOnceOutsideAPass) {
    u32 before = Updatable::registered_count();
    Probe p(false);
    EXPECT_EQ(0, p.active + p.spare + p.started + p.pausable + p.paused);
    EXPECT_EQ(before + 1, Updatable::registered_count());
    EXPECT_TRUE(Updatable::is_registered(&p));
}

TEST(Updatable, FirstEligibleUpdateGetsZeroThenTheStep) {
    Probe p;
    Updatable::update_all(16);
    Updatable::update_all(17);
    // The first step is replaced by 0, so an object is not charged for time before it began; the
    // second arrives unchanged.
    EXPECT_EQ((Calls{0, 17}), p.calls);
    EXPECT_EQ(1, p.started);
}

// The pass that skips the inactive object also clears its started flag. The step of 7 is therefore
// handed over as 0 again, and only the 8 after it arrives as given.
TEST(Updatable, InactiveObjectIsSkippedAndStartsOverWhenActiveAgain) {
    Probe p;
    Updatable::update_all(5);
    p.active = 0;
    Updatable::update_all(6);
    EXPECT_EQ(0, p.started);
    p.active = 1;
    Updatable::update_all(7);
    Updatable::update_all(8);
    EXPECT_EQ((Calls{0, 0, 8}), p.calls);
}

// Pausing has the same effect as a fresh start: 9 is skipped, 11 becomes 0 and 12 arrives in full.
// The object never receives the time it was away.
TEST(Updatable, PausedObjectWhenUnpausedFirstGetsZero) {
    Probe p;
    Updatable::update_all(5);
    Updatable::update_all(5);
    p.paused = 1;
    Updatable::update_all(9);
    p.paused = 0;
    Updatable::update_all(11);
    Updatable::update_all(12);
    EXPECT_EQ((Calls{0, 5, 0, 12}), p.calls);
}

// A new object counts as registered at once, although it is stepped only from the next pass on.
// Its first step there, 20, becomes 0 under the first-update rule.
TEST(Updatable, ObjectMadeDuringAPassJoinsAfterIt) {
    Probe maker;
    std::unique_ptr<Probe> made;
    maker.on_update = [&](int) {
        if (!made) {
            made.reset(new Probe);
            EXPECT_TRUE(Updatable::in_pass());
            EXPECT_TRUE(Updatable::is_registered(made.get()));
        }
    };
    Updatable::update_all(10);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->calls.empty()); // not stepped in the pass that made it
    Updatable::update_all(20);
    Updatable::update_all(30);
    EXPECT_EQ((Calls{0, 30}), made->calls);
}

// The object leaves again while it is still waiting to join, so the end of the pass must not add
// it. Afterwards temp is used only as an address to look up, never dereferenced.
TEST(Updatable, ObjectMadeAndDestroyedInTheSamePassIsNeverCalled) {
    Probe maker;
    Probe *temp = nullptr;
    maker.on_update = [&](int) {
        temp = new Probe;
        delete temp;
    };
    u32 before = Updatable::registered_count();
    Updatable::update_all(10);
    EXPECT_EQ(before, Updatable::registered_count());
    EXPECT_FALSE(Updatable::is_registered(temp));
}

// Objects are stepped in the order they were made, so the two rows remove one that is still to be
// stepped and one that already was. In both, the object behind them must get exactly one call.
TEST(Updatable, ObjectDestroyedDuringAPassIsNotCalledLaterAndItsGapIsClosed) {
    // Table: the victim stands behind or before the destroyer.
    for (bool victim_first : {false, true}) {
        SCOPED_TRACE(victim_first ? "victim before" : "victim behind");
        std::unique_ptr<Probe> early(new Probe), late(new Probe);
        Probe *destroyer = victim_first ? late.get() : early.get();
        std::unique_ptr<Probe> &victim = victim_first ? early : late;
        Probe *victim_ptr = victim.get();
        Probe after; // stands behind both
        destroyer->on_update = [&](int) { victim.reset(); };
        // Read with all three probes alive, so exactly one fewer is expected after the pass.
        u32 before = Updatable::registered_count();
        Updatable::update_all(10);
        EXPECT_FALSE(Updatable::is_registered(victim_ptr));
        EXPECT_EQ(before - 1, Updatable::registered_count());
        EXPECT_EQ((Calls{0}), after.calls); // the pass went on past the gap
        destroyer->on_update = nullptr;
    }
}

// The callback deletes the probe whose update() is still running, so Probe::update() must touch no
// member after on_update returns.
TEST(Updatable, ObjectDestroyingItselfInItsUpdate) {
    Probe *self = new Probe;
    self->on_update = [self](int) { delete self; };
    Probe after;
    u32 before = Updatable::registered_count();
    Updatable::update_all(10);
    EXPECT_EQ(before - 1, Updatable::registered_count());
    EXPECT_EQ((Calls{0}), after.calls);
}

TEST(Updatable, PauseAllTakesEffectAfterThePassAndOnlyOnPausableObjects) {
    Probe requester, pausable, plain;
    pausable.pausable = 1;
    requester.on_update = [](int) { Updatable::pause_all(true); };
    Updatable::update_all(10);
    // Otherwise the next pass would ask for the pause again.
    requester.on_update = nullptr;
    // The pausable one was stepped in the pass that asked for the pause.
    EXPECT_EQ((Calls{0}), pausable.calls);
    EXPECT_EQ(1, pausable.paused);
    EXPECT_EQ(0, plain.paused);
    Updatable::update_all(20);
    EXPECT_EQ((Calls{0}), pausable.calls);
    EXPECT_EQ((Calls{0, 20}), plain.calls);

    // Outside a pass the request waits for the end of the next one.
    Updatable::pause_all(false);
    EXPECT_EQ(1, pausable.paused);
    // The object is still paused while this pass runs and is released only at its end, so 30 is
    // not delivered. The next step, 40, then arrives as 0.
    Updatable::update_all(30);
    EXPECT_EQ(0, pausable.paused);
    Updatable::update_all(40);
    EXPECT_EQ((Calls{0, 0}), pausable.calls);
}

// The inner call comes back without stepping anything. Were it to run, outer would be called again
// from within its own update and the count of its calls would grow.
TEST(Updatable, NestedPassIsRefused) {
    Probe outer;
    int inner_calls = 0;
    outer.on_update = [&](int) {
        size_t before = outer.calls.size();
        Updatable::update_all(5);
        inner_calls += int(outer.calls.size() - before);
    };
    Updatable::update_all(10);
    EXPECT_EQ(0, inner_calls);
    EXPECT_FALSE(Updatable::in_pass());
}

} // namespace
