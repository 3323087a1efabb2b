// The allocators' table in the log.
#include "Core/Debug/MemoryReport.h"
#include "Core/Memory/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(MemoryReport, StatisticsTableListsEveryAllocator) {
    // One listed allocator with known figures; listed once for the whole run.
    static HeapAllocator *table_probe = [] {
        // The static initialiser runs once even if the test is repeated, so the table gets one
        // such row. The allocator is not freed, as it stays registered after the test.
        HeapAllocator *a = new HeapAllocator("TableProbe");
        mem_register_allocator(a);
        return a;
    }();
    // The figures have different lengths, so the row checks both the padding and the grouping:
    // 1234567 has to appear as 1'234'567, while 0 and 7 stay bare.
    table_probe->peak = 1234567;
    table_probe->alloc_calls = 3;
    table_probe->free_calls = 1;
    table_probe->realloc_calls = 12345;
    table_probe->resize_calls = 0;
    table_probe->expand_calls = 7;
    table_probe->shrink_calls = 1000;

    CaptureLogOutput::install();
    mem_print_statistics();
    std::vector<std::string> raw;
    // Copies the raw texts, so that they remain valid after the log is closed.
    for (const CapturedLine &line : CaptureLogOutput::lines())
        if (line.level == 'r')
            raw.push_back(line.text);
    Log::close();

    const std::string equals = std::string(96, '=') + "\n", dashes = std::string(96, '-') + "\n";
    u32 count = mem_allocator_count();
    // Three heading lines, a row for each allocator, three lines for the total, then a report for
    // each allocator.
    ASSERT_EQ(raw.size(), 3 + count + 3 + count);
    EXPECT_EQ(raw[0], equals);
    EXPECT_EQ(raw[1], "name            peak            alloc()    free()     realloc()  resize()   expand()   shrink()  \n");
    EXPECT_EQ(raw[2], equals);
    const char *names[] = {"StdMem", "TmpMem", "StrMem", "HStrMem", "RgnMem", "LuaMem"};
    // These six lead the list in this order. The name is padded to 15 characters and followed by a
    // blank.
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(raw[3 + i].compare(0, 16, (std::string(names[i]) + std::string(15, ' ')).substr(0, 15) + " "), 0)
            << raw[3 + i];
    bool found = false;
    // The place of the probe depends on what was registered before it, so its row is searched for.
    for (u32 i = 0; i < count; ++i)
        found |= raw[3 + i] ==
                 "TableProbe      1'234'567       3          1          12'345     0          7          1'000     \n";
    EXPECT_TRUE(found);
    EXPECT_EQ(raw[3 + count], dashes);
    EXPECT_EQ(raw[4 + count].compare(0, 32, "TOTAL           (no use)        "), 0) << raw[4 + count];
    EXPECT_EQ(raw[5 + count], dashes);
    // Then every allocator's own report, in list order.
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(raw[6 + count + i].compare(0, 2 + strlen(mem_allocator(i)->name()),
                                             std::string("\n") + mem_allocator(i)->name() + "\n"),
                  0);
}
