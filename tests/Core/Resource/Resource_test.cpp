// Resources, resource pools and the cache's lookups and reports.
#include "Core/ResourceFixture.h"
#include "Core/IO/InMemStream.h"

#include "Core/Base/Assert.h"

#include <cstring>

namespace {

// Loads one TestBlob record with `payload` under `full_name` into `pool`.
bool load_blob(ResourcePool *pool, const char *full_name, const std::string &payload) {
    // The record needs its own local: the stream is built from a raw pointer and length, so the
    // bytes must stay in place until load returns.
    ByteVec record = make_record("TestBlob", payload);
    InMemStream stream(record.data(), u32(record.size()));
    return pool->load(full_name, &stream);
}

// The cast is unchecked, so pass only pools that hold TestBlob objects. A null from get stays null
// through the cast, and several tests compare the result with nullptr for that reason.
TestBlob *blob(ResourcePool *pool, const char *full_name) {
    HString name(full_name);
    return static_cast<TestBlob *>(pool->get(&name));
}

} // namespace

// "Game:a:b" is the row that fixes which colon counts: splitting at the last one would give
// package "Game:a" instead of "Game". An empty package (":bare") and an empty remainder ("P:") are
// both accepted, and the name keeps the full text, colon included.
TEST(Resource, SplitsTheFullNameAtTheFirstColon) {
    struct Case {
        const char *full, *package;
    } cases[] = {{"Common:logo", "Common"}, {"Game:a:b", "Game"}, {":bare", ""}, {"P:", "P"}};
    for (const Case &c : cases) {
        TestBlob r(c.full);
        EXPECT_STREQ(r.name.text(), c.full);
        EXPECT_EQ(r.name.hash(), hash_string(c.full));
        EXPECT_STREQ(r.package.text(), c.package) << c.full;
        EXPECT_EQ(r.package.hash(), hash_string(c.package)) << c.full;
        EXPECT_EQ(r.mem_size, 0u);
        EXPECT_EQ(r.mem_size_extra, 0u);
    }
}

TEST(Resource, NameWithoutColonIsAnAssertion) {
    // This test does not use the fixture, so it installs the log capture itself before the
    // constructor can write anything.
    CaptureLogOutput::install();
    MessageBoxRecorder boxes;
    try {
        TestBlob r("no-delimiter");
        // FAIL returns from the test, so the checks below the catch run only after the expected
        // exception.
        FAIL() << "constructed";
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ(failure.file, "rc_Resource");
        EXPECT_STREQ(failure.expression, "delim");
    }
    EXPECT_TRUE(CaptureLogOutput::contains("Resource::Resource"));
    // No destructor runs for an object whose constructor threw, so a live count raised before the
    // throw would stay above zero here.
    EXPECT_EQ(TestBlob::live(), 0);
}

TEST_F(ResourceTest, PoolLoadsFindsAndListsInKeyOrder) {
    const char *names[] = {"P:one", "P:two", "P:three"};
    // Each payload equals its resource's name, so a lookup that returns the wrong entry shows up
    // in the payload.
    for (const char *n : names)
        ASSERT_TRUE(load_blob(&blobs, n, n));
    EXPECT_EQ(blob(&blobs, "P:two")->payload, "P:two");
    EXPECT_EQ(blobs.find(hash_string("P:three")), blob(&blobs, "P:three"));
    EXPECT_EQ(blobs.find(hash_string("P:four")), nullptr);
    EXPECT_STREQ(blobs.class_id()->text(), "TestBlob");

    Array<Resource *> listed;
    ASSERT_EQ(blobs.list(&listed), 3u);
    ASSERT_EQ(listed.count(), 3u);
    // The order is ascending name hash, not load order. The strict comparison also rules out the
    // same key being listed twice.
    for (u32 i = 1; i < listed.count(); ++i)
        EXPECT_LT(listed[i - 1]->name.hash(), listed[i]->name.hash());
}

TEST_F(ResourceTest, FailedLoadOrCreateLeavesNothingInThePool) {
    // These switches are static and outlive the call, so each is turned off again right after its
    // load. The checks between are EXPECT, which carries on after a failure and so still reaches
    // the reset.
    TestBlob::fail_load() = true;
    EXPECT_FALSE(load_blob(&blobs, "P:a", "x"));
    TestBlob::fail_load() = false;
    TestBlob::refuse_create() = true;
    EXPECT_FALSE(load_blob(&blobs, "P:b", "x"));
    TestBlob::refuse_create() = false;

    EXPECT_EQ(TestBlob::live(), 0);
    Array<Resource *> listed;
    EXPECT_EQ(blobs.list(&listed), 0u);
}

TEST_F(ResourceTest, SameNameReplacesTheEntryAndKeepsTheOlderAliveUntilItsPackageGoes) {
    ASSERT_TRUE(load_blob(&blobs, "P:same", "first"));
    // This raw pointer is held across the second load. It stays readable only because the pool
    // shadows the replaced object instead of deleting it.
    TestBlob *first = blob(&blobs, "P:same");
    ASSERT_TRUE(load_blob(&blobs, "P:same", "second"));
    EXPECT_EQ(blob(&blobs, "P:same")->payload, "second");
    EXPECT_EQ(first->payload, "first"); // a holder of the first still reads it
    EXPECT_EQ(blobs.shadowed_count(), 1u);
    Array<Resource *> listed;
    // Two objects exist now, but list counts one per name, so the shadowed one is left out.
    EXPECT_EQ(blobs.list(&listed), 1u);

    // Destroying the package must free the shadowed object as well as the current one; otherwise
    // live would remain at 1.
    blobs.destroy_package(hash_string("P"));
    EXPECT_EQ(TestBlob::live(), 0);
    EXPECT_EQ(blobs.shadowed_count(), 0u);
}

TEST_F(ResourceTest, DestroyingTheNewerOfTwoNamesakesBringsTheOlderBack) {
    // Packaged files of two packages may share a stored path.
    ASSERT_TRUE(load_blob(&blobs, "A:x", "from A"));
    ASSERT_TRUE(load_blob(&blobs, "A:x", "from A again"));
    // The key passed in is a member of the object being destroyed, so destroy_resource must be
    // finished with it before that object is freed.
    blobs.destroy_resource(&blob(&blobs, "A:x")->name);
    ASSERT_NE(blob(&blobs, "A:x"), nullptr);
    EXPECT_EQ(blob(&blobs, "A:x")->payload, "from A");
    EXPECT_EQ(TestBlob::live(), 1);
}

TEST_F(ResourceTest, DestroyPackageClearsOnlyThatPackage) {
    ASSERT_TRUE(load_blob(&blobs, "A:1", "a"));
    ASSERT_TRUE(load_blob(&blobs, "A:2", "a"));
    ASSERT_TRUE(load_blob(&blobs, "B:1", "b"));
    // Packages are selected by the hash of the part before the colon, so "A" takes both A:1 and
    // A:2 and leaves B:1.
    blobs.destroy_package(hash_string("A"));

    EXPECT_EQ(blob(&blobs, "A:1"), nullptr);
    EXPECT_EQ(blob(&blobs, "A:2"), nullptr);
    ASSERT_NE(blob(&blobs, "B:1"), nullptr);
    Array<Resource *> listed;
    EXPECT_EQ(blobs.list(&listed), 1u);
    EXPECT_EQ(TestBlob::live(), 1);

    // A cleared entry takes a new resource of the same name.
    ASSERT_TRUE(load_blob(&blobs, "A:1", "again"));
    EXPECT_EQ(blob(&blobs, "A:1")->payload, "again");

    blobs.destroy_all();
    EXPECT_EQ(TestBlob::live(), 0);
    EXPECT_EQ(blobs.list(&listed), 0u);
}

TEST_F(ResourceTest, DestroyResourceOfAnUnknownNameOnlyWarns) {
    ASSERT_TRUE(load_blob(&blobs, "P:kept", "k"));
    HString missing("P:missing");
    blobs.destroy_resource(&missing);
    EXPECT_EQ(logged('W', "resource named \"P:missing\" not found, ignoring destroy_resource"), 1);
    HString kept("P:kept");
    blobs.destroy_resource(&kept);
    EXPECT_EQ(TestBlob::live(), 0);
    // The first destroy of this name succeeds without a warning, so the single match counted below
    // comes from this repeat.
    blobs.destroy_resource(&kept);
    EXPECT_EQ(logged('W', "resource named \"P:kept\" not found"), 1);
}

TEST_F(ResourceTest, GetResourceReportsUnknownClassesAndNames) {
    ASSERT_TRUE(load_blob(&blobs, "P:here", "h"));
    HString blob_class("TestBlob"), other_class("Nothing"), here("P:here"), absent("P:absent");

    EXPECT_EQ(cache->get_resource(&blob_class, &here), blob(&blobs, "P:here"));
    EXPECT_EQ(cache->get_resource("TestBlob", "P:here"), blob(&blobs, "P:here"));
    // Successful lookups log nothing. This has to be checked before the failing lookups below add
    // their lines.
    EXPECT_TRUE(CaptureLogOutput::lines().empty());

    // An unknown class produces two lines, an error for the class and then the general not-found
    // warning, while a known class with an unknown name gives only the warning.
    EXPECT_EQ(cache->get_resource(&other_class, &here), nullptr);
    EXPECT_EQ(logged('E', "unknown resource-class \"Nothing\" (resource \"P:here\")"), 1);
    EXPECT_EQ(logged('W', "\"Nothing\" resource \"P:here\" not found\n"), 1);

    EXPECT_EQ(cache->get_resource(&blob_class, &absent), nullptr);
    EXPECT_EQ(logged('W', "\"TestBlob\" resource \"P:absent\" not found\n"), 1);

    // Emptying the capture lets the last check prove that has_resource is silent even for a
    // missing name or class.
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(cache->has_resource(&blob_class, &here));
    EXPECT_FALSE(cache->has_resource(&blob_class, &absent));
    EXPECT_FALSE(cache->has_resource(&other_class, &here));
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(ResourceTest, UnregisterEmptiesThePoolAndWarnsForUnknownOnes) {
    ASSERT_TRUE(load_blob(&blobs, "P:a", "a"));
    cache->unregister_pool(&blobs);
    EXPECT_EQ(TestBlob::live(), 0);
    EXPECT_EQ(cache->find_pool(hash_string("TestBlob")), nullptr);
    EXPECT_EQ(cache->pool(0), InputDataFile::pool()); // the other pool keeps its place

    cache->unregister_pool(&blobs);
    EXPECT_EQ(logged('W', "\"TestBlob\" class is not registered, ignoring unregister\n"), 1);
}

TEST_F(ResourceTest, UninitializeEmptiesEverythingOnceAndThenOnlyWarnsOnUnload) {
    ASSERT_TRUE(load_blob(&blobs, "P:a", "a"));
    cache->add_package_dir("GUI");
    ASSERT_TRUE(cache->uninitialize());
    EXPECT_EQ(TestBlob::live(), 0);
    EXPECT_EQ(cache->pool_count(), 0u);
    EXPECT_EQ(cache->package_dirs().count(), 0u);
    EXPECT_FALSE(cache->is_initialized());
    EXPECT_EQ(logged('i', "un-initialized\n"), 1);

    CaptureLogOutput::lines().clear();
    // A repeated uninitialize still returns true but logs nothing, so callers may call it twice.
    ASSERT_TRUE(cache->uninitialize());
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
    // Unloading without an initialized cache counts as success and leaves only a warning.
    EXPECT_TRUE(cache->unload_package("Common"));
    EXPECT_EQ(logged('W', "not-initialized, ignoring \"Common\" unloading\n"), 1);

    ASSERT_TRUE(cache->initialize());
    // The second initialize must not add the default directory again: the count stays 1, and "GUI"
    // from before the shutdown is gone.
    ASSERT_TRUE(cache->initialize());
    ASSERT_EQ(cache->package_dirs().count(), 1u);
    EXPECT_STREQ(cache->package_dirs()[0].text(), ".");
}

TEST_F(ResourceTest, MemoryUsageReportGroupsThousandsAndCountsPerPool) {
    // The report is compared as a whole below, so the other pool is removed to keep its section
    // out of the text.
    cache->unregister_pool(InputDataFile::pool());
    ASSERT_TRUE(load_blob(&blobs, "P:big", ""));
    // The size is set by hand to get a seven-digit number, which needs two separators.
    blob(&blobs, "P:big")->mem_size = 1234567;
    CaptureLogOutput::lines().clear();

    cache->print_memory_usage();
    EXPECT_EQ(CaptureLogOutput::all_text(), "Resource memory usage:\n"
                                            "  TestBlob :\n"
                                            "    \"P:big\" : 1'234'567 = 1'234'567 + 0\n"
                                            "    total: 1'234'567 = 1'234'567 + 0\n"
                                            "  total : 1'234'567 = 1'234'567 + 0\n");

    // The payload "abc" accounts for 3 bytes, so this resource reports 3 + 1000 = 1003. The totals
    // become 1234567 + 3 = 1234570 and, with the extra 1000, 1235570. With two resources the
    // heading also changes to the plural "TestBlobs".
    ASSERT_TRUE(load_blob(&blobs, "P:small", "abc"));
    blob(&blobs, "P:small")->mem_size_extra = 1000;
    CaptureLogOutput::lines().clear();
    cache->print_memory_usage();
    std::string text = CaptureLogOutput::all_text();
    EXPECT_NE(text.find("  TestBlobs :\n"), std::string::npos) << text;
    // Searching for single lines keeps the test independent of the order of the two resources,
    // which follows their name hashes.
    EXPECT_NE(text.find("    \"P:small\" : 1'003 = 3 + 1'000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    total: 1'235'570 = 1'234'570 + 1'000\n"), std::string::npos) << text;
    for (const CapturedLine &line : CaptureLogOutput::lines())
        EXPECT_EQ(line.level, 'r');
}

TEST_F(ResourceTest, ResourceListNamesEveryClassAndAsksEachResource) {
    ASSERT_TRUE(load_blob(&blobs, "P:a", "a"));
    cache->print_resources();
    // A class with no resources still gets its heading, and the classes appear in pool order, with
    // InputDataFile first.
    EXPECT_EQ(CaptureLogOutput::all_text(), "\"InputDataFile\":\n"
                                            "\"TestBlob\":\n"
                                            "  blob \"P:a\" (0)\n");
}
