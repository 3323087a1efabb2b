// Tournament files: names, the written form, the list of stored tournaments,
// damaged files, and replacement by the web service's copy without ever losing
// the stored file.
#include "App/GameEngine/qa_Tournament.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Gives each test its own temporary folder and a reset shared tournament, so no test sees files or
// values another one left behind.
class TournamentTest : public ::testing::Test {
protected:
    // The order matters: log capture comes first so that messages from the later steps are caught.
    // If the temporary folder could not be made, the fatal check leaves SetUp before the working
    // directory is changed, and googletest then skips the test body.
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        temp.make_dir("tournaments");
        // Tournament paths are built from the working directory, so this call sends the tests'
        // loads, saves and removals into the temporary folder.
        FileSystem::Instance()->set_working_dir(temp.path.c_str());
        // The shared instance outlives a single test, and a load can leave old values standing, so
        // it must start from the reset state.
        Tournament::instance()->reset();
    }
    void TearDown() override { Log::close(); }

    std::string name(const std::string &file) const { return temp.file("tournaments/" + file); }
    std::string write(const std::string &file, const std::string &text) const {
        return temp.write("tournaments/" + file, text);
    }
    std::string read(const std::string &file) const { return TempDir::read(name(file)); }
    bool exists(const std::string &file) const { return std::filesystem::exists(name(file)); }
    // The files the folder holds, in name order.
    std::string folder() const {
        std::string out;
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(temp.file("tournaments")))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no fixed order; without the sort the comparisons
        // with a literal list of names could fail by chance.
        std::sort(names.begin(), names.end());
        for (const std::string &n : names)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }

    TempDir temp{"tournament"};
};

// A stored tournament file of id `id` with one record per (player, score).
std::string document(const std::string &tournament_attributes, const std::string &records) {
    // Both arguments go in verbatim, so callers escape attributes and bring the indentation and
    // line breaks of their records. The table is written local="false" whatever the id is, which
    // lets tests for id 0 show that the loader does not go by that attribute.
    return "<?xml version=\"1.0\" ?>\n<tournament " + tournament_attributes + ">\n    <HOF local=\"false\">\n" +
           records + "    </HOF>\n</tournament>\n";
}

// A tree as the synchronizer hands it over: one root child per received tournament.
bool received(const std::string &body, DataTree *tree) {
    // XML allows a single top element, so the body is wrapped in one; that way an answer can hold
    // several tournaments side by side.
    const std::string text = "<?xml version=\"1.0\" ?>\n<data>\n" + body + "</data>\n";
    DataTree answer;
    DataParser parser;
    // Keeps the text an untyped value was written as, so that a name made of digits is not reduced
    // to its number on the way into the tree.
    parser.set_keep_texts(true);
    if (!parser.parse_text(text.data(), u32(text.size()), "answer.xml", &answer))
        return false;
    // Tests pass the same tree for several answers. Without the clear, tournaments of an earlier
    // answer would be stored again with the next one; the root has to be added anew because the
    // copies are hung below it.
    tree->clear();
    tree->add_root();
    Array<DataNode *> nodes(mem_tmp());
    answer.get_node_by_path("/data")->find_children("*", nodes);
    for (const DataNode *node : nodes)
        if (!tree->copy_subtree(tree->root_id(), node, true))
            return false;
    return true;
}

TEST_F(TournamentTest, FileNamesLieInThePerUserFolder) {
    // The text already in the path shows that the name is appended rather than assigned, which is
    // why the path is cleared before each further call.
    AString path("x:");
    _TournamentFilename(0, &path);
    EXPECT_EQ(std::string(path.text()), "x:" + temp.path + "/tournaments/local_tournament.xml");
    path.clear();
    _TournamentFilename(12, &path);
    EXPECT_EQ(std::string(path.text()), temp.path + "/tournaments/tournament12.xml");
    path.clear();
    // The largest 32-bit id has to be printed unsigned; as a signed number it would come out as
    // -1.
    _TournamentFilename(4294967295u, &path);
    EXPECT_EQ(std::string(path.text()), temp.path + "/tournaments/tournament4294967295.xml");
    EXPECT_THROW(_TournamentFilename(1, nullptr), AssertionFailure);
}

TEST_F(TournamentTest, AFreshTournamentHoldsTheResetValues) {
    Tournament t;
    // The reset id is the largest u32 and not 0, because 0 belongs to the local table.
    EXPECT_EQ(t.data.id, 4294967295u);
    EXPECT_STREQ(t.data.title.text(), "");
    EXPECT_STREQ(t.data.desc.text(), "");
    EXPECT_EQ(t.data.start, 0.0f);
    // One sum stands for four fields expected to be zero; when it fails, look at each of them.
    EXPECT_EQ(t.data.end + t.data.duration + t.data.seed + t.data.synch_date, 0u);
    EXPECT_EQ(t.hof.count(), 0u);
    EXPECT_EQ(t.hof.capacity, 10u);
    EXPECT_FALSE(t.hof.local);
}

TEST_F(TournamentTest, SavedFileHasTheFormatAndReadsBack) {
    Tournament *t = Tournament::instance();
    t->data.id = 7;
    t->data.title = "Spring Cup";
    t->data.desc = "Play & win";
    t->data.start = -1.5f;
    t->data.end = 3;
    t->data.duration = 5;
    // The file's numbers pass through a 32-bit float. Between 2^30 and 2^31 such floats lie 128
    // apart, and 1200000000 is 128 * 9375000, so 1200000001 is written as 1200000000.
    t->data.synch_date = 1200000001;
    t->hof.local = false;
    HOF::Record r;
    r.player = "007";
    r.score = 700;
    r.synch = true;
    t->hof.add_record(r);
    // Set on the stored record after the add, so the expected date="2.5" does not depend on what
    // add_record does with the date.
    t->hof.record(0).date = 2.5f;
    ASSERT_TRUE(Tournament::save_by_id(7));
    // Compared byte for byte: attribute order, the double spaces between attributes, the escaped
    // ampersand and the empty score_log are all part of the format. A change to the writer that is
    // harmless as XML still fails here.
    EXPECT_EQ(read("tournament7.xml"),
              "<?xml version=\"1.0\" ?>\n"
              "<tournament start=\"-1.5\"  id=\"7\"  end=\"3\"  duration=\"5\"  seed=\"0\"  synch_date=\"1200000000\"  "
              "title=\"Spring Cup\"  desc=\"Play &amp; win\" >\n"
              "    <HOF local=\"false\" >\n"
              "        <record player=\"007\"  score=\"700\"  score_log=\"\"  date=\"2.5\"  synch=\"true\" />\n"
              "    </HOF>\n"
              "</tournament>\n");
    EXPECT_EQ(folder(), "tournament7.xml"); // nothing left beside it

    // Without the reset the checks below would pass on the values still in memory, even if the
    // load read nothing.
    t->reset();
    ASSERT_TRUE(Tournament::load_by_id(7));
    EXPECT_EQ(t->data.id, 7u);
    EXPECT_STREQ(t->data.title.text(), "Spring Cup");
    EXPECT_STREQ(t->data.desc.text(), "Play & win");
    EXPECT_EQ(t->data.start, -1.5f);
    EXPECT_EQ(t->data.synch_date, 1200000000u); // through a 32-bit float
    ASSERT_EQ(t->hof.count(), 1u);
    EXPECT_STREQ(t->hof.record(0).player.text(), "007"); // a name, not the number 7
    EXPECT_FLOAT_EQ(t->hof.record(0).date, 2.5f);
    EXPECT_TRUE(t->hof.record(0).synch);
}

TEST_F(TournamentTest, TheTableIsLocalExactlyForIdZero) {
    Tournament *t = Tournament::instance();
    // Each of the two files states the opposite of what its id calls for: this one says
    // local="false" with id 0, the other local="true" with id 5. The loaded flag must follow the
    // id in both cases.
    write("local_tournament.xml", document("id=\"0\" title=\"\"", "        <record player=\"a\" score=\"5\"/>\n"));
    write("tournament5.xml", "<?xml version=\"1.0\" ?>\n<tournament id=\"5\" title=\"T\">\n"
                             "<HOF local=\"true\"/>\n</tournament>\n");
    ASSERT_TRUE(Tournament::load_by_id(0));
    EXPECT_TRUE(t->hof.local);
    ASSERT_TRUE(Tournament::load_by_id(5));
    EXPECT_FALSE(t->hof.local);
    EXPECT_EQ(t->data.id, 5u);

    // The local table's order survives a save and a read.
    ASSERT_TRUE(Tournament::load_by_id(0));
    // The table already holds a:5 from the file, so four adds make five records. They are added
    // out of order and with 300 twice, to show that the table sorts them by falling score and that
    // equal entries are kept, not merged.
    for (u32 s : {300u, 900u, 300u, 100u}) {
        HOF::Record r;
        r.player = std::to_string(s).c_str();
        r.score = s;
        t->hof.add_record(r);
    }
    // Taken as text before the save, because the reset below empties the table it is compared
    // with.
    const std::string before = [&] {
        std::string out;
        for (const HOF::Record &r : t->hof.records())
            out += std::string(r.player.text()) + ":" + std::to_string(r.score) + " ";
        return out;
    }();
    ASSERT_TRUE(Tournament::save_by_id(0));
    t->reset();
    ASSERT_TRUE(Tournament::load_by_id(0));
    std::string after;
    for (const HOF::Record &r : t->hof.records())
        after += std::string(r.player.text()) + ":" + std::to_string(r.score) + " ";
    EXPECT_EQ(after, before);
    EXPECT_EQ(after, "900:900 300:300 300:300 100:100 a:5 ");
}

// A file without an id holds the largest id, which the file's number rounds up to 2^32:
// written and read again it must stay that id, never become the local table.
TEST_F(TournamentTest, AnIdAtTheTopOfTheRangeIsNotReadBackAsTheLocalTable) {
    // Three ways to the same id: no attribute, the largest value itself, and a negative number.
    // Cut to 32 bits, 2^32 would become 0, the local table's id, so the conversion has to stop at
    // 4294967295 instead.
    for (const char *id : {"", "id=\"4294967295\" ", "id=\"-5\" "}) {
        SCOPED_TRACE(id);
        // A new object for each pass, so the case without an id starts from the reset id and not
        // from what the previous case loaded.
        Tournament t;
        const std::string file = write("tournament9.xml", std::string("<?xml version=\"1.0\" ?>\n<tournament ") + id +
                                                              "start=\"0\" title=\"\">\n<HOF local=\"true\"/>\n</tournament>\n");
        ASSERT_TRUE(t.load(file.c_str()));
        // The file claims local="true"; with an id other than 0 that claim must not count.
        EXPECT_FALSE(t.hof.local);
        ASSERT_TRUE(t.save(file.c_str()));
        Tournament again;
        ASSERT_TRUE(again.load(file.c_str()));
        EXPECT_EQ(again.data.id, 4294967295u);
        EXPECT_FALSE(again.hof.local);
    }
}

TEST_F(TournamentTest, DamagedFilesLeaveWhatTheyCan) {
    Tournament *t = Tournament::instance();
    // The known state each case starts from. Finding "Old" and one record after a failed load
    // means the load gave up before it changed the shared instance.
    write("tournament3.xml", document("id=\"3\" title=\"Old\" start=\"2\"", "        <record player=\"a\" score=\"9\"/>\n"));
    ASSERT_TRUE(Tournament::load_by_id(3));

    // One attempt to load tournament 4 over the loaded tournament 3: the file's content, the
    // expected result, and the title and record count the shared instance must show afterwards.
    struct Case {
        const char *name;
        const char *text; // null: no file at all
        bool loads;
        const char *title;
        u32 records;
        uintmax_t size = 0; // the file made this large (sparse) when not 0
    };
    // Failure has two stages. A file that is missing, too large, malformed or without a tournament
    // element changes nothing. Once the element is found, its header is taken over and the table
    // emptied, so a missing HOF returns false and yet leaves the title "New" with 0 records. A
    // single bad value fails nothing: in the last case the load succeeds, and of two records, one
    // with the score "zero", one remains.
    const Case cases[] = {
        {"missing file", nullptr, false, "Old", 1},
        // Measured before a byte is read: the file would take more than the heap.
        {"larger than the heap", "<?xml version=\"1.0\" ?>\n<tournament id=\"4\" title=\"Huge\"><HOF>", false,
         "Old", 1, 300000000},
        {"not XML at all", "<?xml version=\"1.0\" ?>\n<tournament id=\"4\" <<<\n", false, "Old", 1},
        {"no tournament element", "<?xml version=\"1.0\" ?>\n<other id=\"4\"/>\n", false, "Old", 1},
        {"no table: the header is read", "<?xml version=\"1.0\" ?>\n<tournament id=\"4\" title=\"New\"/>\n", false,
         "New", 0},
        {"no title keeps the one before", "<?xml version=\"1.0\" ?>\n<tournament id=\"4\"><HOF/></tournament>\n",
         true, "Old", 0},
        {"a number where a text goes", "<?xml version=\"1.0\" ?>\n<tournament id=\"4\" title=\"2024\"><HOF/></tournament>\n",
         true, "2024", 0},
        {"a text where a number goes: the rest is read",
         "<?xml version=\"1.0\" ?>\n<tournament id=\"x\" title=\"Named\"><HOF>"
         "<record player=\"b\" score=\"4\"/><record player=\"c\" score=\"zero\"/></HOF></tournament>\n",
         true, "Named", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reloaded for every case, since some cases overwrite the title and empty the table.
        ASSERT_TRUE(Tournament::load_by_id(3));
        // Needed for the case without a file, which would otherwise find the one the case before
        // it wrote; removing a file that does not exist is no error.
        std::filesystem::remove(name("tournament4.xml"));
        if (c.text)
            write("tournament4.xml", c.text);
        // Has to follow the write, as resize_file needs an existing file. The text stays at the
        // front and the added length reads as zeros.
        if (c.size)
            std::filesystem::resize_file(name("tournament4.xml"), c.size);
        EXPECT_EQ(Tournament::load_by_id(4), c.loads);
        EXPECT_STREQ(t->data.title.text(), c.title);
        EXPECT_EQ(t->hof.count(), c.records);
    }
}

// Records whose members are of another type are told in one line per member,
// naming the file, the count and the first of them.
TEST_F(TournamentTest, MembersOfAnotherTypeAreToldInOneLinePerMember) {
    std::string records;
    // The scores are valid and only the date and synch members are wrong, so the records still
    // count. With two bad members each, 1000 records would give 2000 messages if every one were
    // told.
    for (int i = 0; i < 1000; ++i)
        records += "        <record player=\"p\" score=\"5\" date=\"soon\" synch=\"maybe\"/>\n";
    const std::string path = write("tournament4.xml", document("id=\"4\" title=\"Words\"", records));
    ASSERT_TRUE(Tournament::load_by_id(4));
    // A fresh table has a capacity of 10; reading a file must grow it rather than drop the records
    // beyond that.
    EXPECT_EQ(Tournament::instance()->hof.count(), 1000u);
    // Shown cut: told a line each, they would be two thousand.
    EXPECT_EQ(CaptureLogOutput::at_level('W').substr(0, 2000),
              "Tournament> \"" + path + "\": \"date\" of 1000 of the table's 1000 records is not a number (the first, "
              "record 1, is a string): kept as it was\n"
              "Tournament> \"" + path + "\": \"synch\" of 1000 of the table's 1000 records is not a bool (the first, "
              "record 1, is a string): kept as it was\n");
}

TEST_F(TournamentTest, TheListNamesEveryReadableTournament) {
    write("local_tournament.xml", document("id=\"0\" title=\"Local\"", ""));
    write("tournament3.xml", document("id=\"3\" title=\"Three\"", ""));
    write("tournament15.xml", document("id=\"15\" title=\"Fifteen\"", ""));
    // Listed with id 0 because the file names no id. That differs from loading such a file, where
    // the id stays at the reset value 4294967295.
    write("tournament.xml", document("title=\"Nameless\"", ""));
    write("tournament8.xml", document("id=\"8\"", ""));            // no title
    write("tournament9.xml", "<?xml version=\"1.0\" ?>\n<tournament");  // cut short
    // The name starts like a tournament's but ends in .tmp, so even its well-formed content must
    // not bring it into the list.
    write("tournament11.xml.tmp", document("id=\"11\" title=\"Half\"", ""));
    write("other.xml", document("id=\"12\" title=\"Other\"", ""));
    write("tournament5.xml", document("id=\"5\" title=\"Huge\"", "")); // made larger than the heap
    std::filesystem::resize_file(name("tournament5.xml"), 300000000);

    DynArray<Tournament::TournamentLoadInfo> list;
    Tournament::load_list(&list);
    std::string got;
    for (const Tournament::TournamentLoadInfo &e : list)
        got += std::string(e.title.text()) + "=" + std::to_string(e.id) + " ";
    // The order is that of the file names as text: "tournament.xml", then "tournament15.xml", then
    // "tournament3.xml", because '.' sorts before the digits and '1' before '3'. The local table
    // is left out although it is readable and has a title.
    EXPECT_EQ(got, "Nameless=0 Fifteen=15 Three=3 ");

    Tournament::load_list(nullptr); // only scans
    // With the folder gone, load_list must neither fail nor empty the list it is given: the three
    // entries from the earlier call stay.
    std::filesystem::remove_all(temp.file("tournaments"));
    Tournament::load_list(&list);
    EXPECT_EQ(list.count(), 3u);
}

TEST_F(TournamentTest, RemovingNeverTouchesTheLocalTable) {
    write("local_tournament.xml", document("id=\"0\"", ""));
    write("tournament6.xml", document("id=\"6\"", ""));
    // Both ways of removing refuse id 0 with false, and the folder check at the end confirms that
    // the file is still there.
    EXPECT_FALSE(Tournament::remove_file(0));
    EXPECT_FALSE(Tournament::remove_file_by_id(0));
    EXPECT_TRUE(Tournament::remove_file_by_id(6));
    // True means that the file is not there afterwards, not that this call deleted it, so removing
    // twice succeeds twice.
    EXPECT_TRUE(Tournament::remove_file(6)); // nothing left to delete
    EXPECT_EQ(folder(), "local_tournament.xml");
}

TEST_F(TournamentTest, ClearingEmptiesTheSharedTable) {
    write("local_tournament.xml", document("id=\"0\"", "        <record player=\"a\" score=\"5\"/>\n"));
    ASSERT_TRUE(Tournament::load_by_id(0));
    Tournament::instance()->hof.last_place = 1;
    // Works on the shared instance in memory; the stored file changes with the save that follows.
    Tournament::clear_records();
    ASSERT_TRUE(Tournament::save_by_id(0));
    // Clearing drops the records but keeps last_place, so code that relies on it must reset it
    // separately.
    EXPECT_EQ(Tournament::instance()->hof.last_place, 1u);
    // An emptied table is still written, as a self-closing element. It says local="true" although
    // the file it was loaded from said false, because the id is 0.
    EXPECT_NE(read("local_tournament.xml").find("<HOF local=\"true\" />"), std::string::npos);
}

TEST_F(TournamentTest, ReceivedTournamentsReplaceTheirFiles) {
    const std::string old7 = write("tournament7.xml", document("id=\"7\" title=\"Old\"", ""));
    const std::string old_text = TempDir::read(old7);
    DataTree tree;
    ASSERT_TRUE(received("<tournament id=\"7\" start=\"-1\" duration=\"3\" title=\"New\" desc=\"d\">"
                         "<HOF><record player=\"ann\" score=\"40\" synch=\"true\"/></HOF></tournament>\n"
                         "<tournament id=\"9\" title=\"Nine\"><HOF/></tournament>\n",
                         &tree));
    // The id names the stored tournament to be replaced, but every tournament in the tree is
    // stored: 7 is overwritten and 9 is created.
    ASSERT_TRUE(Tournament::replace_from_response(7, &tree));
    EXPECT_EQ(folder(), "tournament7.xml tournament9.xml");
    Tournament *t = Tournament::instance();
    ASSERT_TRUE(Tournament::load_by_id(7));
    EXPECT_STREQ(t->data.title.text(), "New");
    ASSERT_EQ(t->hof.count(), 1u);
    EXPECT_TRUE(t->hof.record(0).synch);
    ASSERT_TRUE(Tournament::load_by_id(9));
    EXPECT_STREQ(t->data.title.text(), "Nine");

    // A tree that brings other tournaments only: they are stored first, then the
    // replaced one's file goes.
    ASSERT_TRUE(received("<tournament id=\"10\" title=\"Ten\"><HOF/></tournament>\n", &tree));
    // The tree holds no tournament 9, so replacing 9 means storing 10 and deleting
    // tournament9.xml. Tournament 7 is neither named nor received and stays.
    ASSERT_TRUE(Tournament::replace_from_response(9, &tree));
    EXPECT_EQ(folder(), "tournament10.xml tournament7.xml");

    // import_tree alone removes nothing.
    ASSERT_TRUE(received("<tournament id=\"12\" title=\"Twelve\"><HOF/></tournament>\n", &tree));
    ASSERT_TRUE(Tournament::import_tree(&tree));
    EXPECT_EQ(folder(), "tournament10.xml tournament12.xml tournament7.xml");
}

TEST_F(TournamentTest, AnAnswerThatCannotBeStoredLeavesTheFilesAsTheyWere) {
    const std::string stored = document("id=\"7\" title=\"Kept\"", "        <record player=\"a\" score=\"5\"/>\n");
    // 60,000 results: 1.8 MB received, a file of 4.8 MB once written, which is not read.
    std::string crowded = "<tournament id=\"7\" title=\"New\"><HOF>\n";
    // Each record grows when written, since the writer adds indentation and the score_log, date
    // and synch attributes the answer left out. The size therefore has to be judged on the written
    // form, not on what was received.
    for (int i = 0; i < 60000; ++i)
        crowded += "<record player=\"p\" score=\"1\"/>\n";
    crowded += "</HOF></tournament>\n";
    struct Case {
        const char *name;
        std::string body;
    };
    // Replacement is all or nothing. In the last case tournament 8 is readable and comes first,
    // but because 7 has no table, no tournament8.xml may remain either.
    const Case cases[] = {
        {"larger than is read once written", crowded},
        {"no tournament", "<other/>\n"},
        {"no table", "<tournament id=\"7\" title=\"New\"/>\n"},
        {"no id", "<tournament title=\"New\"><HOF/></tournament>\n"},
        {"the second of two cannot be read",
         "<tournament id=\"8\" title=\"Eight\"><HOF/></tournament>\n<tournament id=\"7\" title=\"New\"/>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("tournament7.xml", stored);
        DataTree tree;
        ASSERT_TRUE(received(c.body, &tree));
        EXPECT_FALSE(Tournament::replace_from_response(7, &tree));
        const std::string now = read("tournament7.xml");
        // A plain truth check with the size as its message, because EXPECT_EQ would print both
        // texts, megabytes of them, if the crowded file had got through.
        EXPECT_TRUE(now == stored) << "a file of " << now.size() << " bytes in its place";
        EXPECT_EQ(folder(), "tournament7.xml");
    }
    DataTree empty;
    // A tree without a root and a null tree are refused with false; neither counts as an answer
    // with no tournaments, which would delete the file.
    EXPECT_FALSE(Tournament::replace_from_response(7, &empty));
    EXPECT_FALSE(Tournament::replace_from_response(7, nullptr));
    EXPECT_EQ(read("tournament7.xml"), stored);

    // The new file cannot be written (its temporary's name is taken by a folder):
    // the old one stays whole.
    std::filesystem::create_directory(name("tournament7.xml.tmp"));
    DataTree tree;
    ASSERT_TRUE(received("<tournament id=\"7\" title=\"New\"><HOF/></tournament>\n", &tree));
    EXPECT_FALSE(Tournament::replace_from_response(7, &tree));
    EXPECT_EQ(read("tournament7.xml"), stored);
}

} // namespace

namespace {

// Runs without the fixture, on the content in the source tree, so it installs the log capture and
// closes the log itself.
TEST(ShippedTournaments, EveryShippedFileReadsAndTheLocalTableIsEmpty) {
    CaptureLogOutput::install();
    const std::string folder = std::string(VANTAS_CONTENT_SRC) + "/tournaments";
    u32 files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        // A new object per file, so a value missing from one file cannot be covered by the file
        // read before it.
        Tournament t;
        EXPECT_TRUE(t.load(entry.path().string().c_str()));
        ++files;
        if (entry.path().filename() == "local_tournament.xml") {
            EXPECT_EQ(t.data.id, 0u);
            EXPECT_TRUE(t.hof.local);
            EXPECT_EQ(t.hof.count(), 0u);
        }
    }
    // Guards against an empty folder, where the loop would check nothing and the test would still
    // pass.
    EXPECT_GE(files, 1u);
    // Checked once for all files: a file that loads but causes a warning, for instance over a
    // member of the wrong type, fails the test too.
    EXPECT_EQ(CaptureLogOutput::at_level('W') + CaptureLogOutput::at_level('E'), "");
    Log::close();
}

} // namespace
