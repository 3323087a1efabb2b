// The queue of password checks: turns by source, its bounds, stale jobs.
#include "Passwords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds the queue's one thread until released, so the jobs behind it wait.
struct Gate {
    std::mutex lock;
    std::condition_variable wake;
    bool open = false;
    bool entered = false;
    void hold() {
        std::unique_lock<std::mutex> l(lock);
        entered = true;
        wake.notify_all();
        wake.wait(l, [this] { return open; });
    }
    void wait_entered() {
        std::unique_lock<std::mutex> l(lock);
        wake.wait(l, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> l(lock);
        open = true;
        wake.notify_all();
    }
};

// The names of the jobs in the order they ran, "(answered busy)" after a stale one,
// and when the first ran.
struct Ran {
    std::mutex lock;
    std::vector<std::string> names;
    std::chrono::steady_clock::time_point first;
    HashQueue::Job job(const std::string &name) {
        return [this, name](bool stale) {
            std::lock_guard<std::mutex> l(lock);
            if (names.empty())
                first = std::chrono::steady_clock::now();
            names.push_back(stale ? name + " (answered busy)" : name);
        };
    }
    // Waits (10 s at most) until `count` jobs have run.
    void wait_for(size_t count) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> l(lock);
                if (names.size() >= count)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST(HashQueue, SourcesTakeTurnsAndAFullQueueTakesFromTheLargest) {
    HashQueue queue(1, 6, 5, 3600.0);
    Gate gate;
    Ran ran;
    auto job = [&ran](const std::string &name) { return ran.job(name); };
    ASSERT_EQ(HashQueue::Queued, queue.submit("gate", [&](bool) { gate.hold(); }));
    gate.wait_entered();
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(HashQueue::Queued, queue.submit("flood", job("flood " + std::to_string(i))));
    // One source has no more than its share.
    EXPECT_EQ(HashQueue::SourceFull, queue.submit("flood", job("flood 6")));
    ASSERT_EQ(HashQueue::Queued, queue.submit("player", job("player")));
    // Full: the flood gives up its newest for another player.
    ASSERT_EQ(HashQueue::Queued, queue.submit("other", job("other")));
    EXPECT_EQ(6u, queue.queued());
    ASSERT_EQ(HashQueue::Queued, queue.submit("third", job("third")));
    ASSERT_EQ(HashQueue::Queued, queue.submit("other", job("other 2")));
    // Full, and no source has more waiting than "other" would have: no room.
    EXPECT_EQ(HashQueue::Full, queue.submit("other", job("other 3")));
    gate.release();
    const std::vector<std::string> expected = {
        "flood 5 (answered busy)", "flood 4 (answered busy)", "flood 3 (answered busy)", "flood 1", "player", "other",
        "third", "flood 2", "other 2"};
    ran.wait_for(expected.size());
    queue.stop();
    EXPECT_EQ(expected, ran.names);
}

TEST(HashQueue, VouchedSourcesTakeEveryOtherTurnOneJobAtATime) {
    HashQueue queue(1, 4, 4, 3600.0);
    Gate gate;
    Ran ran;
    auto job = [&ran](const std::string &name) { return ran.job(name); };
    ASSERT_EQ(HashQueue::Queued, queue.submit("gate", [&](bool) { gate.hold(); }));
    gate.wait_entered();
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(HashQueue::Queued, queue.submit("flood", job("flood " + std::to_string(i))));
    ASSERT_EQ(HashQueue::Queued, queue.submit("player", job("player"), true));
    // Full: a vouched source's job takes the place of the newest of the others'...
    ASSERT_EQ(HashQueue::Queued, queue.submit("friend", job("friend"), true));
    // ...but its second waits with the rest, by the rules of the rest.
    ASSERT_EQ(HashQueue::Queued, queue.submit("friend", job("friend 2"), true));
    EXPECT_EQ(HashQueue::Full, queue.submit("friend", job("friend 3"), true));
    gate.release();
    // Every other turn from each lane.
    const std::vector<std::string> expected = {"flood 3 (answered busy)", "flood 2 (answered busy)", "player",
                                               "flood 1", "friend", "friend 2"};
    ran.wait_for(expected.size());
    queue.stop();
    EXPECT_EQ(expected, ran.names);
}

// A vouched job that waits its 2 s in the first lane goes on in the other, and
// its source is named: the caller vouches for it no more for a while. A job that
// came later keeps its place there, when the queue's thread takes the next job
// within 2 s of its coming: a run in which this machine held the thread off for
// longer tells nothing of that, and runs again.
TEST(HashQueue, AJobThatWaitedItsTimeInTheFirstLaneNamesItsSource) {
    const auto lane_time = std::chrono::seconds(2);
    for (int run = 1;; ++run) {
        std::mutex lock;
        std::vector<std::string> passed_over;
        HashQueue queue(1, 4, 4, 3600.0, [&](const std::string &source) {
            std::lock_guard<std::mutex> l(lock);
            passed_over.push_back(source);
        });
        Gate gate;
        Ran ran;
        ASSERT_EQ(HashQueue::Queued, queue.submit("gate", [&](bool) { gate.hold(); }));
        gate.wait_entered();
        ASSERT_EQ(HashQueue::Queued, queue.submit("flood", ran.job("flood")));
        ASSERT_EQ(HashQueue::Queued, queue.submit("player", ran.job("player"), true));
        std::this_thread::sleep_for(lane_time + std::chrono::milliseconds(100));
        const auto friend_came = std::chrono::steady_clock::now();
        ASSERT_EQ(HashQueue::Queued, queue.submit("friend", ran.job("friend"), true));
        gate.release();
        // The friend's turn comes first, the player's after the flood's, whose came first.
        const std::vector<std::string> expected = {"friend", "flood", "player"};
        ran.wait_for(expected.size());
        queue.stop();
        // The queue looked at the friend's wait before the first of them ran.
        if (ran.first - friend_came >= lane_time && run < 5)
            continue;
        EXPECT_EQ(expected, ran.names) << "run " << run;
        std::lock_guard<std::mutex> l(lock);
        EXPECT_EQ(std::vector<std::string>{"player"}, passed_over);
        break;
    }
}

TEST(HashQueue, AJobThatWaitedTooLongIsAnsweredWithoutItsWork) {
    HashQueue queue(1, 10, 10, 0.0);
    Gate gate;
    std::vector<bool> stale;
    ASSERT_EQ(HashQueue::Queued, queue.submit("a", [&](bool) { gate.hold(); }));
    gate.wait_entered();
    ASSERT_EQ(HashQueue::Queued, queue.submit("b", [&](bool s) { stale.push_back(s); }));
    gate.release();
    queue.stop();
    EXPECT_EQ(std::vector<bool>{true}, stale);
    EXPECT_EQ(HashQueue::Stopping, queue.submit("c", [](bool) {}));
}

} // namespace
