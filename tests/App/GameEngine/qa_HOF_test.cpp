// The hall-of-fame table: where results go in local and tournament tables, the
// date stamp, and what damaged stored tables give.
#include "App/GameEngine/qa_HOF.h"
#include "App/GameEngine/qa_Tournament.h"
#include "LogCapture.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Runtime/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills hall-of-fame tables by adding results or by reading a document tree, then compares them as
// short "player:score" texts. Adding goes through add_record, which ranks the result by the rule
// of a local or a tournament table, sets last_place and stamps the date from the shared Tournament
// instance. That instance outlives a test, so the fixture resets it each time. Places count from
// 1, with 0 in last_place and -1 from get_place meaning no place, while record() counts from 0.
struct Entry {
    const char *player;
    u32 score;
};

// Date and synch are left as a new Record has them; add_record sets the date later.
HOF::Record result(const char *player, u32 score) {
    HOF::Record r;
    r.player = player;
    r.score = score;
    r.score_log = "log";
    return r;
}

// Builds the table through add_record itself, so the entries are ranked by the same rules under
// test. Local must be set before the first add because it selects the rule, and last_place is
// cleared at the end so that a test sees only the effect of its own add.
HOF table(bool local, const std::vector<Entry> &entries) {
    HOF hof;
    hof.local = local;
    for (const Entry &e : entries) {
        HOF::Record r = result(e.player, e.score);
        hof.add_record(r);
    }
    hof.last_place = 0;
    return hof;
}

// Gives the rows in stored order, such as "a:900 b:500", and an empty text for an empty table.
std::string listing(const HOF &hof) {
    std::string out;
    for (const HOF::Record &r : hof.records())
        out += std::string(out.empty() ? "" : " ") + r.player.text() + ":" + std::to_string(r.score);
    return out;
}

class HOFTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        Tournament::instance()->reset();
        // With the synchronisation set to now and no start offset, results added by a test are
        // stamped with about zero days.
        Tournament::instance()->data.synch_date = get_time_seconds();
    }
    void TearDown() override { Log::close(); }
};

TEST_F(HOFTest, ResultsTakeTheirPlaces) {
    std::vector<Entry> ten;
    // Scores run from 1000 down to 100. All ten share one player, which works because the tables
    // built from them are local.
    for (u32 i = 0; i < 10; ++i)
        ten.push_back({"p", 1000 - 100 * i});
    struct Case {
        const char *name;
        bool local;
        std::vector<Entry> before;
        Entry added;
        // What add_record returns. A local result too low for a full table still gives true, with
        // last_place 0; only a tournament result worse than the player's own earlier one gives
        // false.
        bool result;
        i32 place; // what get_place says beforehand
        u32 last_place;
        std::string after; // empty: the table as before
    };
    // In the first case c stands above b already before the add, since c was added later with the
    // same 500; d then goes above both and takes place 2. In a tournament table a player has one
    // row: when a improves from 700 to 850, the old row leaves third place and the new one goes in
    // second, behind x with 900.
    const Case cases[] = {
        {"equal scores: the newest first", true, {{"a", 900}, {"b", 500}, {"c", 500}}, {"d", 500}, true, 2, 2,
         "a:900 d:500 c:500 b:500"},
        {"room left at the end", true, {{"a", 900}, {"b", 800}, {"c", 700}, {"e", 600}}, {"d", 100}, true, 5, 5,
         "a:900 b:800 c:700 e:600 d:100"},
        {"a full table drops its last", true, ten, {"n", 150}, true, 10, 10, ""},
        {"a full table of better results", true, ten, {"n", 50}, true, -1, 0, ""},
        {"local tables keep several per player", true, {{"a", 900}, {"b", 800}}, {"a", 850}, true, 2, 2,
         "a:900 a:850 b:800"},
        {"tournament: a worse result is refused", false, {{"x", 900}, {"y", 800}, {"a", 700}}, {"a", 650}, false,
         -1, 0, "x:900 y:800 a:700"},
        {"tournament: an equal result stays in place", false, {{"x", 900}, {"y", 800}, {"a", 700}}, {"a", 700},
         true, 3, 3, "x:900 y:800 a:700"},
        {"tournament: an improved result moves to its rank", false, {{"x", 900}, {"y", 800}, {"a", 700}, {"z", 600}},
         {"a", 850}, true, 2, 2, "x:900 a:850 y:800 z:600"},
        {"tournament: to the top", false, {{"x", 900}, {"a", 100}}, {"a", 950}, true, 1, 1, "a:950 x:900"},
        {"tournament: names differ in letter case", false, {{"x", 900}, {"a", 700}}, {"A", 650}, true, 3, 3,
         "x:900 a:700 A:650"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HOF hof = table(c.local, c.before);
        const std::string before = listing(hof);
        HOF::Record r = result(c.added.player, c.added.score);
        // Asked before the add, because afterwards the result would be in the table and be
        // compared with itself.
        EXPECT_EQ(hof.get_place(r), c.place);
        EXPECT_EQ(hof.add_record(r), c.result);
        EXPECT_EQ(hof.last_place, c.last_place);
        if (!c.after.empty()) {
            EXPECT_EQ(listing(hof), c.after);
        } else if (c.last_place == 0) {
            EXPECT_EQ(listing(hof), before);
        }
        EXPECT_LE(hof.count(), hof.capacity);
        const DynArray<HOF::Record> rows = hof.records();
        // Equal neighbours are allowed, so the scores must never rise but need not fall.
        for (u32 i = 1; i < rows.count(); ++i)
            EXPECT_GE(rows[i - 1].score, rows[i].score);
        // Place 2 is record(1). With last_place 0 the index would be -1, so the check is skipped.
        if (c.last_place) {
            EXPECT_STREQ(hof.record(i32(c.last_place) - 1).player.text(), c.added.player);
        }
    }
}

TEST_F(HOFTest, FullTableKeepsTenAndDropsTheLast) {
    std::vector<Entry> ten;
    for (u32 i = 0; i < 10; ++i)
        ten.push_back({"p", 1000 - 100 * i});
    HOF hof = table(true, ten);
    HOF::Record r = result("n", 150);
    hof.add_record(r);
    EXPECT_EQ(hof.count(), 10u);
    // 150 ranks above the old last score of 100, so 100 drops out and 150 becomes the tenth row,
    // at index 9.
    EXPECT_EQ(hof.record(9).score, 150u);
}

TEST_F(HOFTest, DatesCountDaysFromTheStartAndNeverWrap) {
    Tournament::Data d;
    d.synch_date = 1200000000;
    struct Case {
        f32 start;
        u32 now;
        f32 days;
    };
    // The days are the seconds since the synchronisation divided by 86400, less the start, and not
    // below 0: 129600 / 86400 gives 1.5, and one day less a start of 3 gives -2, so 0. A clock one
    // second behind would wrap in unsigned arithmetic to some 49710 days if subtracted without a
    // check.
    const Case cases[] = {
        {0.0f, 1200000000 + 129600, 1.5f},   // a day and a half after
        {-2.0f, 1200000000, 2.0f},           // began two days before the synchronisation
        {3.0f, 1200000000 + 86400, 0.0f},    // starts in two days
        {0.0f, 1200000000 - 1, 0.0f},        // a clock behind the synchronisation
        {0.0f, 1200000000, 0.0f},
    };
    for (const Case &c : cases) {
        d.start = c.start;
        EXPECT_FLOAT_EQ(d.days_since_start(c.now), c.days) << c.start << " " << c.now;
    }

    // The stamp reaches the caller's record too.
    Tournament *shared = Tournament::instance();
    shared->data.synch_date = get_time_seconds() - 129600;
    HOF hof;
    hof.local = true;
    HOF::Record r = result("a", 100);
    // An impossible date, so the value checked below can only come from the stamp.
    r.date = -7.0f;
    ASSERT_TRUE(hof.add_record(r));
    // The tolerance of 0.001 day is about 86 seconds, which covers the clock moving on between the
    // two readings.
    EXPECT_NEAR(r.date, 1.5f, 0.001f);
    EXPECT_FLOAT_EQ(hof.record(0).date, r.date);

    // 1.5 days less a start of 10 is -8.5, which is stamped as 0.
    shared->data.start = 10.0f; // the tournament has not begun yet
    HOF::Record early = result("b", 200);
    ASSERT_TRUE(hof.add_record(early));
    EXPECT_EQ(early.date, 0.0f);
}

TEST_F(HOFTest, ClearResetAndCopyKeepWhatTheyShould) {
    HOF hof = table(false, {{"a", 900}, {"b", 800}});
    hof.last_place = 2;
    hof.capacity = 4;
    HOF copy;
    copy = hof;
    EXPECT_EQ(listing(copy), "a:900 b:800");
    EXPECT_EQ(copy.last_place, 2u);
    EXPECT_EQ(copy.capacity, 4u);
    EXPECT_FALSE(copy.local);

    // clear drops the records alone. The copy made earlier keeps its own rows, so the two tables
    // share nothing.
    hof.clear();
    EXPECT_EQ(hof.count(), 0u);
    EXPECT_EQ(hof.capacity, 4u);
    EXPECT_EQ(hof.last_place, 2u);
    EXPECT_EQ(listing(copy), "a:900 b:800");

    copy.local = true;
    // Unlike clear, reset also puts capacity back to 10 and local to false; last_place survives
    // both.
    copy.reset();
    EXPECT_EQ(copy.count(), 0u);
    EXPECT_EQ(copy.capacity, 10u);
    EXPECT_FALSE(copy.local);
    EXPECT_EQ(copy.last_place, 2u);

    EXPECT_EQ(hof.find_record(result("b", 1)), -1);
    // On an empty table even index 0 is out of range, and record() asserts instead of returning a
    // row.
    EXPECT_THROW(hof.record(HOF::InvalidIndex), AssertionFailure);
    EXPECT_THROW(hof.record(0), AssertionFailure);
}

// Parses a "tournament" document and reads its table.
bool read_table(const std::string &records, HOF *hof) {
    const std::string text = "<?xml version=\"1.0\" ?>\n<tournament>\n<HOF local=\"true\">\n" + records +
                             "</HOF>\n</tournament>\n";
    DataTree tree;
    DataParser parser;
    // Keeps the values as written; a player named "007" is expected back with its zeros.
    parser.set_keep_texts(true);
    if (!parser.parse_text(text.data(), u32(text.size()), "table.xml", &tree))
        return false;
    // from_tree takes the node above "HOF", not the element itself. The tree ends with this
    // function, so the table must hold its own copies of what it read.
    return hof->from_tree(tree.get_node_by_path("/tournament"));
}

TEST_F(HOFTest, DamagedRecordsAreLeftOutAndTheRestStays) {
    HOF hof;
    ASSERT_TRUE(read_table("<record player=\"a\" score=\"900\" score_log=\"x\" date=\"1.5\" synch=\"true\"/>\n"
                           "<record score=\"800\"/>\n"
                           "<record player=\"b\" score=\"0\"/>\n"
                           "<record player=\"c\"/>\n"
                           "<record player=\"d\" score=\"many\"/>\n"
                           "<record player=\"e\" score=\"-5\"/>\n"
                           "<record player=\"007\" score=\"300\" date=\"soon\" synch=\"maybe\"/>\n"
                           "<record player=\"f\" score=\"700\"/>\n",
                           &hof));
    // Document order, not sorted: the file is taken as it stands.
    EXPECT_EQ(listing(hof), "a:900 007:300 f:700");
    // Taken from the attribute of the "HOF" element.
    EXPECT_TRUE(hof.local);
    EXPECT_STREQ(hof.record(0).score_log.text(), "x");
    EXPECT_FLOAT_EQ(hof.record(0).date, 1.5f);
    EXPECT_TRUE(hof.record(0).synch);
    // A date or synch of the wrong type does not cost the record its place: the row stays with the
    // defaults -1 and false.
    EXPECT_FLOAT_EQ(hof.record(1).date, -1.0f);
    EXPECT_FALSE(hof.record(1).synch);
    EXPECT_STREQ(hof.record(2).score_log.text(), "");
    // Counted for the reader's one line, not told a line each.
    EXPECT_EQ(hof.left_out().count, 5u);
    EXPECT_EQ(hof.left_out().of, 8u);
    // Counted from 1: the second of the eight records is the first one left out, and the reason
    // kept is that record's.
    EXPECT_EQ(hof.left_out().first, 2u);
    EXPECT_STREQ(hof.left_out().why, "no player");
    EXPECT_EQ(CaptureLogOutput::at_level('W').find("left out"), std::string::npos);

    // No "HOF" element: false and an empty table.
    DataTree tree;
    tree.add_root();
    tree.add_node(tree.add_node(0, "tournament"), "nothing");
    // The table still holds three rows from the read above, so the count of 0 shows that a failed
    // read empties it.
    EXPECT_FALSE(hof.from_tree(tree.get_node_by_path("/tournament")));
    EXPECT_EQ(hof.count(), 0u);
}

// A member of another type than it is written with keeps its default and is
// counted per member for the reader's one line, not told a line a record.
TEST_F(HOFTest, MembersOfAnotherTypeAreCountedPerMember) {
    std::string records = "<record player=\"a\" score=\"900\" date=\"2.5\" synch=\"true\"/>\n";
    for (int i = 0; i < 1000; ++i)
        records += "<record player=\"p\" score=\"500\" date=\"soon\" synch=\"maybe\"/>\n";
    // Here the date is a bool, also wrong, but the synch is valid. That makes 1001 wrong dates
    // against 1000 wrong synchs, and first_is still names the string met first.
    records += "<record player=\"b\" score=\"400\" date=\"true\" synch=\"false\"/>\n";
    HOF hof;
    ASSERT_TRUE(read_table(records, &hof));
    ASSERT_EQ(hof.count(), 1002u);
    EXPECT_FLOAT_EQ(hof.record(0).date, 2.5f);
    EXPECT_TRUE(hof.record(0).synch);
    EXPECT_FLOAT_EQ(hof.record(1).date, -1.0f);
    EXPECT_FALSE(hof.record(1).synch);
    EXPECT_FLOAT_EQ(hof.record(1001).date, -1.0f);
    const struct {
        u32 kind;
        const char *name, *wanted;
        u32 count;
        const char *first_is;
    } kinds[] = {
        {HOF::MistypedDate, "date", "number", 1001, "string"},
        {HOF::MistypedSynch, "synch", "bool", 1000, "string"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        const HOF::Mistyped &m = hof.mistyped(k.kind);
        EXPECT_STREQ(m.name, k.name);
        EXPECT_STREQ(DataAttribute::type_name(m.type), k.wanted);
        EXPECT_EQ(m.count, k.count);
        EXPECT_EQ(m.first, 2u);
        EXPECT_STREQ(m.first_is, k.first_is);
    }
    EXPECT_EQ(CaptureLogOutput::at_level('W'), "");
    // Read again, the count starts afresh.
    ASSERT_TRUE(read_table("<record player=\"a\" score=\"900\" date=\"1\"/>\n", &hof));
    EXPECT_EQ(hof.mistyped(HOF::MistypedDate).count, 0u);
    EXPECT_EQ(hof.mistyped(HOF::MistypedSynch).count, 0u);
}

TEST_F(HOFTest, StoredTablesAreReadWholeAndTrimmedOnlyByAdding) {
    std::string records;
    for (u32 i = 0; i < 12; ++i)
        records += "<record player=\"p" + std::to_string(i) + "\" score=\"" + std::to_string(1200 - 100 * i) + "\"/>\n";
    HOF hof;
    ASSERT_TRUE(read_table(records, &hof));
    EXPECT_EQ(hof.count(), 12u);
    HOF::Record r = result("n", 1250);
    hof.add_record(r);
    // One row goes in and one leaves, so the table stays at 12 and is not cut down to its capacity
    // of ten.
    EXPECT_EQ(hof.count(), 12u);
    EXPECT_EQ(hof.record(0).score, 1250u);
}

TEST_F(HOFTest, TreeRoundTripKeepsOrderAndFields) {
    HOF hof;
    hof.local = true;
    // "yes" and "12" could be taken for a bool and a number, and must come back as names. "yes"
    // ends above "z" because it has the same score and was added later.
    const Entry entries[] = {{"z", 500}, {"y", 900}, {"yes", 500}, {"12", 100}};
    for (const Entry &e : entries) {
        HOF::Record r = result(e.player, e.score);
        hof.add_record(r);
    }
    // Index 1 is "yes" and index 2 is "z" after ranking, so one row carries a set flag and another
    // an empty log through the tree.
    hof.record(1).synch = true;
    hof.record(2).score_log = "";

    DataTree tree;
    tree.add_root();
    DataNode *node = tree.get_node(tree.add_node(0, "tournament"));
    ASSERT_TRUE(hof.to_tree(node, &tree));
    const DataNode *element = node->find_child("HOF");
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->child_count(), 4u);
    const char *names[] = {"player", "score", "score_log", "date", "synch"};
    // The order of the attributes is fixed too, not only their presence.
    for (u32 i = 0; i < 5; ++i)
        EXPECT_STREQ(element->child(0)->attribute(i)->name(), names[i]);

    HOF back;
    ASSERT_TRUE(back.from_tree(node));
    EXPECT_EQ(listing(back), listing(hof));
    EXPECT_EQ(listing(back), "y:900 yes:500 z:500 12:100");
    EXPECT_TRUE(back.local);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_STREQ(back.record(i32(i)).score_log.text(), hof.record(i32(i)).score_log.text());
        EXPECT_EQ(back.record(i32(i)).synch, hof.record(i32(i)).synch);
        EXPECT_FLOAT_EQ(back.record(i32(i)).date, hof.record(i32(i)).date);
    }
    EXPECT_FALSE(hof.to_tree(node, nullptr));
}

TEST_F(HOFTest, TheBindingsFileOperationsDoNothing) {
    HOF hof;
    Layout &binding = hof;
    // True here does not mean that anything was stored or read: the folder does not exist, and the
    // node passed below is null.
    EXPECT_TRUE(binding.save("/nonexistent/folder/hof.lcfg"));
    EXPECT_TRUE(binding.load("/nonexistent/folder/hof.lcfg"));
    EXPECT_TRUE(binding.from_child(nullptr));
    // Emptied first, so whatever is in the log afterwards must come from print.
    CaptureLogOutput::lines().clear();
    binding.print();
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

} // namespace
