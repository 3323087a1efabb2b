// Critical sections: usable from all zeros, recursive for their holder, exclusive
// between threads, including threads that race to the very first entry.
#include "Win32/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

CRITICAL_SECTION g_untouched; // static storage: zeros, never set up by a constructor

// Each thread waits for the others, then adds `rounds` times, entering twice each time.
long add_from_threads(CRITICAL_SECTION *section, int threads, int rounds) {
    long total = 0;
    std::atomic<int> waiting{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            for (int i = 0; i < rounds; ++i) {
                EnterCriticalSection(section);
                EnterCriticalSection(section);
                long seen = total;
                std::this_thread::yield();
                total = seen + 1;
                LeaveCriticalSection(section);
                LeaveCriticalSection(section);
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    return total;
}

TEST(CriticalSection, ThreadsRacingToAnUntouchedSectionTakeTurns) {
    EXPECT_EQ(4 * 2000, add_from_threads(&g_untouched, 4, 2000));
    DeleteCriticalSection(&g_untouched);
    // Deleted, it is untouched again and sets itself up anew.
    EXPECT_EQ(0, g_untouched.state);
    EXPECT_EQ(2 * 500, add_from_threads(&g_untouched, 2, 500));
    DeleteCriticalSection(&g_untouched);
}

TEST(CriticalSection, LeavingOrDeletingAnUntouchedSectionDoesNothing) {
    CRITICAL_SECTION section = {};
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
    EXPECT_EQ(0, section.state);
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

} // namespace
