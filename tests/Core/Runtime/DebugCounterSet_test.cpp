// Debug counters: ids, samples on the set's clock, and the ';'-separated table.
#include "LogCapture.h"

#include "Core/Runtime/DebugCounterSet.h"
#include "Core/IO/Stream.h"
#include "Core/IO/OutMemStream.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The table as text, written to memory.
std::string table(DebugCounterSet &set, const char *filter) {
    // One static buffer serves every call, so the result is copied out before the next table
    // overwrites it. The length comes from the stream position, since the table is not taken to
    // end in a NUL.
    static char buffer[1 << 16];
    OutMemStream out(buffer, sizeof(buffer));
    EXPECT_TRUE(set.write_table(filter, &out));
    return std::string(buffer, out.cur_pos());
}

// Id 0 belongs to the built-in marker counter, so the first counter added gets 1 and id_count() is
// one more than the number added. A null name is refused with -1 and uses up no id.
TEST(DebugCounterSet, IdsStartAfterTheMarker) {
    DebugCounterSet set;
    EXPECT_EQ(set.id_count(), 1u);
    EXPECT_EQ(set.add_counter("FPS", 60.0f), 1);
    EXPECT_EQ(set.add_counter("DIP", 0.0f), 2);
    EXPECT_EQ(set.add_counter(nullptr, 0.0f), -1);
    EXPECT_EQ(set.id_count(), 3u);
    EXPECT_EQ(set.counter(0).marker, 1u);
    EXPECT_EQ(set.counter(2).marker, 0u);

    // Only existing single-counter ids take samples; the marker counter never does.
    const u32 refused[] = {0u, 3u, 0xFFFFFFFFu};
    // The marker's id, the first id past the end (ids here are 0 to 2) and the largest u32, which
    // is what -1 from a failed add_counter() becomes when cast.
    for (u32 id : refused)
        EXPECT_FALSE(set.add_sample(id, 1.0f)) << id;
    EXPECT_EQ(set.counter(0).records.count(), 0u);
    EXPECT_TRUE(set.add_sample(2, 7.0f));
    // Two records, because the value given to add_counter() is itself stored as the first sample.
    EXPECT_EQ(set.counter(2).records.count(), 2u);
}

// Steps of 16 and 17 make 33; zero and negative steps add nothing. Records are stamped with this
// sum, so the sample taken after 10 more gets 43.
TEST(DebugCounterSet, ClockIsTheSumOfTheSteps) {
    DebugCounterSet set;
    set.update(16);
    set.update(0);
    set.update(-5); // never backwards
    set.update(17);
    EXPECT_EQ(set.time(), 33u);
    int id = set.add_counter("X", 1.0f);
    set.update(10);
    set.add_sample(u32(id), 2.0f);
    EXPECT_EQ(set.counter(1).records[0].time, 33u);
    EXPECT_EQ(set.counter(1).records[1].time, 43u);
}

// What a run leaves in the program's one set goes, for a run after it in the process.
TEST(DebugCounterSet, ClearedSetIsAsNew) {
    DebugCounterSet set;
    set.update(40);
    int id = set.add_counter("FPS", 60.0f);
    set.update(10);
    set.add_sample(u32(id), 30.0f);
    set.add_marker("level 2");
    set.clear();
    EXPECT_EQ(set.time(), 0u);
    EXPECT_EQ(set.id_count(), 1u);
    EXPECT_EQ(set.counter_count(), 1u);
    DebugCounterSet fresh;
    // Compared with a set that was never used, so leftover columns, rows or marker lines would all
    // show.
    EXPECT_EQ(table(set, "*"), table(fresh, "*"));
    EXPECT_EQ(set.add_counter("DIP", 1.0f), 1);
    EXPECT_EQ(set.counter(1).records[0].time, 0u);
}

// A has samples at 0 and 100 ms, B only at 50 ms, and each of these moments gives a row with a
// value for both. At 50 ms A is halfway from 0 to 10, so 5. B repeats its single value before and
// after its sample.
TEST(DebugCounterSet, RowsInterpolateBetweenSamplesAndHoldAtTheEnds) {
    DebugCounterSet set;
    int a = set.add_counter("A", 0.0f);
    set.update(50);
    set.add_counter("B", 4.0f);
    set.update(50);
    set.add_sample(u32(a), 10.0f);
    EXPECT_EQ(table(set, "*"), "time;A;B\n"
                               "0.000000;0.000000;4.000000\n"
                               "0.050000;5.000000;4.000000\n"
                               "0.100000;10.000000;4.000000\n");
}

// The pattern must fit the whole name. "*P*S" takes FPS but not SPEED, which has a P yet ends in
// D. With no column selected only the heading is written, without rows.
TEST(DebugCounterSet, FilterSelectsColumns) {
    DebugCounterSet set;
    set.add_counter("FPS", 60.0f);
    set.add_counter("STTX", 3.0f);
    set.add_counter("SPEED", 1.5f);
    EXPECT_EQ(table(set, "nothing"), "time\n");
    EXPECT_EQ(table(set, "S*"), "time;STTX;SPEED\n0.000000;3.000000;1.500000\n");
    EXPECT_EQ(table(set, "*P*S"), "time;FPS\n0.000000;60.000000\n");
    char buffer[64];
    OutMemStream out(buffer, sizeof(buffer));
    EXPECT_FALSE(set.write_table(nullptr, &out));
    EXPECT_FALSE(set.write_table("*", nullptr));
}

// Two samples at time 0 are both printed in the order they were added, not merged into the later
// one. The table can therefore show a jump without any time passing.
TEST(DebugCounterSet, SamplesAtOneMomentGiveOneRowEach) {
    DebugCounterSet set;
    int a = set.add_counter("A", 1.0f);
    set.add_sample(u32(a), 2.0f);
    set.update(10);
    set.add_sample(u32(a), 3.0f);
    EXPECT_EQ(table(set, "*"), "time;A\n"
                               "0.000000;1.000000\n"
                               "0.000000;2.000000\n"
                               "0.010000;3.000000\n");
}

// A marker alone makes no row. "pause" falls at 20 ms, where A has no sample, so it is printed
// just ahead of the next row, at 40 ms. Markers of one moment keep their order.
TEST(DebugCounterSet, MarkersArePrintedAsLinesBeforeTheirMomentsRow) {
    DebugCounterSet set;
    int a = set.add_counter("A", 0.0f);
    EXPECT_TRUE(set.add_marker("level 1"));
    EXPECT_TRUE(set.add_marker("deal"));
    set.update(20);
    EXPECT_TRUE(set.add_marker("pause"));
    set.update(20);
    set.add_sample(u32(a), 4.0f);
    EXPECT_FALSE(set.add_marker(nullptr));
    EXPECT_EQ(table(set, "*"), "time;A\n"
                               "level 1\ndeal\n"
                               "0.000000;0.000000\n"
                               "pause\n"
                               "0.040000;4.000000\n");
}

// The names grow by about nine characters each, up to more than 350 for the last.
TEST(DebugCounterSet, LongNamesAndManyCountersKeepTheirNames) {
    DebugCounterSet set;
    std::string names[40];
    for (int i = 0; i < 40; ++i) {
        names[i] = "component " + std::to_string(i) + std::string(size_t(i) * 9, 'x');
        ASSERT_EQ(set.add_counter(names[i].c_str(), float(i)), i + 1);
    }
    // Checked only after all have been added, so that a name damaged by later growth of the set
    // would be noticed.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(set.counter(u32(i) + 1).name, names[i]);
}

TEST(DebugCounterSet, SaveWritesTheTableThroughTheFileSystem) {
    CaptureLogOutput::install();
    TempDir temp("counters");
    ASSERT_TRUE(temp.ok());
    const std::string &dir = temp.path;

    DebugCounterSet set;
    set.add_counter("FPS", 59.5f);
    set.add_counter("STTX", 2.0f);
    const std::string file = dir + "/profiler.csv";
    ASSERT_TRUE(set.save("*", file.c_str()));
    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "time;FPS;STTX\n0.000000;59.500000;2.000000\n");

    // Leaves only the lines of the failing save for the search below.
    CaptureLogOutput::lines().clear();
    // A missing folder is made; one that a file stands in the place of cannot be.
    EXPECT_FALSE(set.save("*", (file + "/profiler.csv").c_str()));
    EXPECT_TRUE(CaptureLogOutput::contains("FAILED to open")) << CaptureLogOutput::all_text();
    EXPECT_FALSE(set.save("*", nullptr));
    Log::close();
}

} // namespace
