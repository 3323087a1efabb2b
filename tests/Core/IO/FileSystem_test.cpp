// The file system: opening below the root or the current folder, packaged files
// first, listings, folders, copies, moves and deletes, in temporary folders.
#include "Core/IO/FileSystem.h"
#include "Core/Memory/Memory.h"

#include "Core/Text/Hash.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "LogCapture.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads size() bytes in one go, so the stream has to stand at its start. An empty stream is not
// read at all.
std::string slurp(InStream *stream) {
    std::string data(stream->size(), '\0');
    if (!data.empty())
        stream->read_bytes(u32(data.size()), &data[0]);
    return data;
}

// Copies the program's strings into standard ones, which the test macros can compare and print.
std::vector<std::string> texts(const DynArray<AString> &list) {
    std::vector<std::string> out;
    for (const AString &s : list)
        out.push_back(s.text());
    return out;
}

typedef std::vector<std::string> Names;

// A child's folder, and its exit code when it ended while writing there.
const char *const ChildFolder = "VANTAS_TEST_FOLDER";
// Differs from the codes 1 and 2, with which the child reports that it could not begin, so the
// parent can tell a real stop while writing from a failed preparation.
const int EndedWhileWriting = 9;

// A root folder and a current folder side by side in a temporary folder; the
// process works in the current one for the length of a test.
class FileSystemTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        base = temp.path;
        root = temp.make_dir("root");
        cwd = temp.make_dir("cwd");
        // From here on relative paths mean cwd, which lets the tests tell the root from the
        // current folder.
        inside.reset(new CurrentDir(cwd));
        ASSERT_TRUE(inside->ok());
        files.set_working_dir(root.c_str());
    }
    // Leaves the temporary folder before the member temp is destroyed.
    void TearDown() override { inside.reset(); }
    // Makes the parent folders as needed and replaces an existing file. The unnamed stream closes
    // at the end of its statement, so the data is on disk when this returns.
    static std::string put(const std::string &file, const std::string &data) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << data;
        return file;
    }
    static std::string read(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Names only, files and folders alike, sorted because the iterator promises no order.
    static Names listing(const std::string &folder) {
        Names names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // An object for each test and not the shared instance, so the count of open files starts at 0.
    FileSystem files;
    TempDir temp{"fs"};
    std::unique_ptr<CurrentDir> inside;
    std::string base, root, cwd;
};

TEST_F(FileSystemTest, InstanceIsOneObject) {
    EXPECT_NE(FileSystem::Instance(), nullptr);
    EXPECT_EQ(FileSystem::Instance(), FileSystem::Instance());
    // A new object works in the current folder until it is given a root.
    EXPECT_STREQ(FileSystem().working_dir(), ".");
}

// The same name is placed in several folders with different contents, so the data read tells which
// folder was chosen.
TEST_F(FileSystemTest, OpenInputPrefersTheRootThenTheCurrentThenTheProgramFolder) {
    put(root + "/both.txt", "from root");
    put(cwd + "/both.txt", "from cwd");
    put(base + "/program/both.txt", "from program");
    put(cwd + "/only-cwd.txt", "cwd only");
    put(cwd + "/cwd-and-program.txt", "cwd");
    put(base + "/program/cwd-and-program.txt", "program");
    put(base + "/program/sub/only-program.txt", "program only");
    put(base + "/abs.txt", "absolute");
    files.set_program_dir((base + "/program").c_str());
    // The last two rows are absolute and skip the search. In the very last one the drive letter is
    // dropped and the backslash taken as a separator, so it opens the same file as the row before.
    struct Case {
        std::string path, data;
    } cases[] = {
        {"both.txt", "from root"},
        {"only-cwd.txt", "cwd only"},
        {"cwd-and-program.txt", "cwd"},
        {"sub/only-program.txt", "program only"},
        {"BOTH.TXT", "from root"}, // letter case is found on disk
        {base + "/abs.txt", "absolute"},
        {"C:" + base + "\\abs.txt", "absolute"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        InStream *in = files.open_input(c.path.c_str());
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(slurp(in), c.data);
        EXPECT_EQ(files.open_count(), 1u);
        files.close(in);
        EXPECT_EQ(files.open_count(), 0u);
    }
    // Falling through to the second or third folder is normal and leaves no line in the log.
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(FileSystemTest, TheOpenListLivesOnTheGeneralAllocator) {
    std::vector<InStream *> open;
    for (int i = 0; i < 20; ++i)
        put(cwd + "/f" + std::to_string(i), "x");
    // The counters are read after the files are made, so what changes from here on comes from the
    // opening. Twenty files are enough to make the list grow.
    u32 std_calls = mem_std()->alloc_calls + mem_std()->realloc_calls;
    u32 tmp_calls = mem_tmp()->alloc_calls + mem_tmp()->realloc_calls;
    for (int i = 0; i < 20; ++i)
        open.push_back(files.open_input(("f" + std::to_string(i)).c_str()));
    // The list may not touch mem_std() while it grows; the growth has to show in the counters of
    // mem_tmp().
    EXPECT_EQ(std_calls, mem_std()->alloc_calls + mem_std()->realloc_calls);
    EXPECT_LT(tmp_calls, mem_tmp()->alloc_calls + mem_tmp()->realloc_calls);
    for (InStream *in : open)
        files.close(in);
}

TEST_F(FileSystemTest, OpenInputOfAMissingFileIsNullWithTheReason) {
    EXPECT_EQ(files.open_input("missing.txt"), nullptr);
    EXPECT_EQ(files.open_count(), 0u);
    EXPECT_TRUE(CaptureLogOutput::contains("can't open \"missing.txt\"\n"));
    MessageBoxRecorder boxes;
    // A missing file is an ordinary answer, null with a line in the log; a null path is a mistake
    // of the caller and asserts.
    EXPECT_THROW(files.open_input(nullptr), AssertionFailure);
}

TEST_F(FileSystemTest, OpenOutputWritesBelowTheRootOnly) {
    OutStream *out = files.open_output("new.txt");
    ASSERT_NE(out, nullptr);
    out->write_bytes("hello", 5);
    files.close(out);
    EXPECT_EQ(read(root + "/new.txt"), "hello");
    EXPECT_FALSE(fs::exists(cwd + "/new.txt"));

    // An absolute path is used as it stands, so the root binds relative paths only.
    out = files.open_output((base + "/abs-out.txt").c_str());
    ASSERT_NE(out, nullptr);
    out->write_bytes("abs", 3);
    files.close(out);
    EXPECT_EQ(read(base + "/abs-out.txt"), "abs");

    // No fallback: a folder missing below the root is made there (as when the
    // player's folder was deleted while the program ran), never taken from the
    // current folder; one that a file stands in the place of is a failure.
    put(cwd + "/sub/x.txt", "");
    out = files.open_output("sub\\x.txt");
    ASSERT_NE(out, nullptr);
    out->write_bytes("below", 5);
    EXPECT_TRUE(files.close(out));
    EXPECT_EQ(read(root + "/sub/x.txt"), "below");
    // The file of the same name in the current folder keeps its empty content, so the data went
    // below the root and nowhere else.
    EXPECT_EQ(read(cwd + "/sub/x.txt"), "");
    EXPECT_TRUE(CaptureLogOutput::contains("\"" + root + "/sub\" was missing: made again\n"));
    // A plain file stands where the folder would have to be. The message names "x.txt.tmp" because
    // the data is first written beside the target under that name.
    put(root + "/blocked", "");
    EXPECT_EQ(files.open_output("blocked/x.txt"), nullptr);
    EXPECT_TRUE(
        CaptureLogOutput::contains("FAILED to open \"" + root + "/blocked/x.txt.tmp\" for writing (Not a directory)\n"));

    // Too long to compose: refused with a line, nothing written anywhere.
    std::string long_name(FileSystem::PathSize, 'n');
    // The name alone already has PathSize characters, so nothing is left for the root in front of
    // it.
    EXPECT_EQ(files.open_output(long_name.c_str()), nullptr);
    EXPECT_TRUE(CaptureLogOutput::contains("too long"));
    EXPECT_EQ(files.open_count(), 0u);
}

// A rewritten file is never found half written: until its stream is closed the old
// version stands (a process killed while writing leaves it so), and a file that
// cannot be written stays as it was.
TEST_F(FileSystemTest, AnOutputReplacesItsFileOnlyWhenClosedWhole) {
    put(root + "/profile.lcfg", "old version");
    OutStream *out = files.open_output("profile.lcfg");
    ASSERT_NE(out, nullptr);
    out->write_bytes("new version", 11);
    // The new bytes are in "profile.lcfg.tmp" while the stream is open; readers of the real name
    // still get the old version.
    EXPECT_EQ(read(root + "/profile.lcfg"), "old version");
    EXPECT_TRUE(fs::exists(root + "/profile.lcfg.tmp"));
    // The close puts the temporary file in the place of the old one, and its result tells whether
    // that worked, so callers that save something should look at it.
    EXPECT_TRUE(files.close(out));
    EXPECT_EQ(read(root + "/profile.lcfg"), "new version");
    EXPECT_EQ(listing(root), (Names{"profile.lcfg"}));

    // Killed before the close: the old file stands. The child is this program again,
    // started while the heap's lock is held, as another thread of the test may hold
    // it: a forked copy that allocated would wait for that lock forever.
    std::thread([] {}).join(); // from its second thread on, a process's allocations take the lock
    mem_heap_section().enter();
    // The child learns the folder from an environment variable. The lock is released only after
    // the start has returned, so the whole start happens while it is held.
    const pid_t child =
        spawn_test_case("FileSystemChild.DISABLED_EndsWhileWriting", {std::string(ChildFolder) + "=" + root});
    mem_heap_section().leave();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit code 9 proves that the child really opened and wrote the file; without this check a
    // child that failed early would make the next line pass for no reason.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EndedWhileWriting) << status;
    EXPECT_EQ(read(root + "/profile.lcfg"), "new version");

    // A read-only file is refused before a byte is written, as it always was.
    put(root + "/locked.lcfg", "locked");
    fs::permissions(root + "/locked.lcfg", fs::perms::owner_read);
    // Empties the captured lines so that the check below can only find the line of this attempt.
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(files.open_output("locked.lcfg"), nullptr);
    EXPECT_TRUE(CaptureLogOutput::contains("FAILED to open"));
    EXPECT_EQ(read(root + "/locked.lcfg"), "locked");
    // The refusal comes before the temporary file is made, so nothing is left lying beside the
    // original.
    EXPECT_FALSE(fs::exists(root + "/locked.lcfg.tmp"));
    fs::permissions(root + "/locked.lcfg", fs::perms::owner_all);
    EXPECT_EQ(files.open_count(), 0u);
}

// The child of the test above: half a file written in the folder it is given, and
// the end before the close, as a game killed while it writes.
TEST(FileSystemChild, DISABLED_EndsWhileWriting) {
    // The DISABLED_ prefix keeps this out of ordinary runs, where _exit() would end the whole test
    // program. Run by hand without the variable, it ends with 1.
    const char *root = getenv(ChildFolder);
    if (!root)
        _exit(1);
    FileSystem files;
    files.set_working_dir(root);
    OutStream *half = files.open_output("profile.lcfg");
    if (!half)
        _exit(2);
    half->write_bytes("half", 4);
    // _exit() runs no destructors and no exit handlers, so nothing gets a chance to close the
    // stream and complete the file.
    _exit(EndedWhileWriting);
}

TEST_F(FileSystemTest, CloseOnlyWhatWasOpenedHere) {
    put(root + "/a.txt", "a");
    put(root + "/b.txt", "b");
    put(root + "/c.txt", "c");
    InStream *a = files.open_input("a.txt");
    InStream *b = files.open_input("b.txt");
    InStream *c = files.open_input("c.txt");
    ASSERT_TRUE(a && b && c);
    // Closes the one in the middle, so the list has to stay right on both sides of the gap.
    files.close(b);
    EXPECT_EQ(files.open_count(), 2u);
    CaptureLogOutput::lines().clear();
    // The stream behind b has already been closed, so the pointer may only be looked up in the
    // list and not followed.
    files.close(b);
    files.close(nullptr);
    // A stream on the stack that this object did not open; an attempt to delete it would be fatal.
    InMemStream foreign("x", 1);
    files.close(&foreign);
    // One line for each of the three refused calls: closed before, null and foreign.
    ASSERT_EQ(CaptureLogOutput::lines().size(), 3u);
    for (const CapturedLine &line : CaptureLogOutput::lines()) {
        EXPECT_EQ(line.level, 'W');
        EXPECT_EQ(line.category, "FileSystem");
        EXPECT_EQ(line.text, "attempt to close not open file, ignoring\n");
    }
    EXPECT_EQ(slurp(c), "c"); // the others stay open and whole
    files.close(a);
    files.close(c);
    EXPECT_EQ(files.open_count(), 0u);
}

// One packaged file, entered straight into the pool of packaged files, which the
// resource layer registers with the resource cache.
class PackagedFileTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        pool = InputDataFile::pool();
        cache = ResourceCache::Instance();
        // The pool and the cache are shared by the whole process. Remembering whether the pool was
        // already registered lets TearDown() leave the cache as it was found.
        registered_before = cache->find_pool(pool->class_id()->hash()) == pool;
        ASSERT_TRUE(InputDataFile::register_pool());
        // The second call is on purpose: registering again must succeed and, as the first test
        // below counts, add no second entry.
        ASSERT_TRUE(InputDataFile::register_pool());
    }
    void TearDown() override {
        // Removes what add() entered, found by the hash of the part before the colon. Left in
        // place, the files would hide disk files of the same name in later tests.
        pool->destroy_package(hash_string("PKG"));
        if (!registered_before)
            cache->unregister_pool(pool);
        FileSystemTest::TearDown();
    }
    // Builds the record that the pool loads: a 16-byte header, then the data. The first four bytes
    // hold the size, low byte first, which counts what follows them: for "packaged" that is 12 + 8
    // = 20 in a record of 24 bytes.
    void add(const char *full_name, const std::string &data) {
        std::string record(16, '\0');
        u32 size = u32(12 + data.size());
        for (int i = 0; i < 4; ++i)
            record[i] = char(size >> (8 * i));
        record += data;
        InMemStream stream(record.data(), u32(record.size()));
        ASSERT_TRUE(pool->load(full_name, &stream));
    }

    ResourcePoolImpl<InputDataFile> *pool = nullptr;
    ResourceCache *cache = nullptr;
    bool registered_before = false;
};

TEST_F(PackagedFileTest, PackagedFileComesBeforeTheDisk) {
    u32 registered = 0;
    for (u32 i = 0; i < cache->pool_count(); ++i)
        registered += cache->pool(i) == pool;
    EXPECT_EQ(registered, 1u); // registered twice, entered once

    // The stored name is in capitals, yet "data/a.txt" and "Data/A.txt" below both find it, so
    // letter case does not matter.
    add("PKG:DATA/A.TXT", "packaged");
    put(root + "/data/a.txt", "root disk");
    put(cwd + "/data/a.txt", "cwd disk");

    InStream *first = files.open_input("data/a.txt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slurp(first), "packaged");
    // The stream now stands at its end, which gives the rewinding by the next open something to
    // do.
    EXPECT_TRUE(first->is_eof());
    InStream *second = files.open_input("Data/A.txt");
    EXPECT_EQ(second, first); // the same object, rewound
    EXPECT_EQ(second->cur_pos(), 0u);
    // Packaged files are not entered in the list of open files; they belong to their pool.
    EXPECT_EQ(files.open_count(), 0u);

    // Not ours to close: a warning, and the stream stays usable.
    files.close(first);
    EXPECT_TRUE(CaptureLogOutput::contains("attempt to close not open file, ignoring\n"));
    // Reads the whole text again, because the second open rewound the stream and nothing has been
    // read since.
    EXPECT_EQ(slurp(first), "packaged");

    // The stored name is compared whole: "./" makes it a disk path.
    InStream *disk = files.open_input("./data/a.txt");
    ASSERT_NE(disk, nullptr);
    EXPECT_NE(disk, first);
    EXPECT_EQ(slurp(disk), "root disk");
    files.close(disk);

    // Once its package is gone, the disk file is found again.
    pool->destroy_package(hash_string("PKG"));
    // From here on first must not be used any more: its file went with the package.
    disk = files.open_input("data/a.txt");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(slurp(disk), "root disk");
    files.close(disk);
}

TEST_F(PackagedFileTest, OverlongPathsSkipThePackagedLookup) {
    add("PKG:SHORT.TXT", "p");
    // Longer than the room for a packaged name, so the lookup is left out and the path simply
    // fails on disk like any other missing file.
    std::string long_path(FileSystem::NameSize + 10, 'q');
    EXPECT_EQ(files.open_input(long_path.c_str()), nullptr);
    EXPECT_TRUE(CaptureLogOutput::contains("can't open"));
    // Shows that the packaged file itself can still be found after the overlong attempt.
    ASSERT_NE(files.open_input("short.txt"), nullptr);
}

TEST_F(FileSystemTest, ExistsIsForFilesAndDirectoryExistsForAnything) {
    put(cwd + "/file.txt", "f");
    fs::create_directories(cwd + "/Folder");
    // Despite its name, directory_exists() also accepts a plain file, but it takes no wildcards.
    // exists() does, and judges the first match: for "f*" that is "Folder", since capitals sort
    // before small letters, so the answer is false although "file.txt" matches too.
    struct Case {
        const char *path;
        bool exists, directory_exists;
    } cases[] = {
        {"file.txt", true, true},   {"FILE.TXT", true, true},  {"Folder", false, true},
        {"folder", false, true},    {"*.txt", true, false},    {"f*", false, false}, // "Folder" sorts first
        {"missing", false, false},  {"Folder/", false, true},  {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(files.exists(c.path), c.exists);
        EXPECT_EQ(files.directory_exists(c.path), c.directory_exists);
    }
    // Null is simply "no" here, while directory_exists() asserts on it.
    EXPECT_FALSE(files.exists(nullptr));
    EXPECT_TRUE(files.exists((cwd + "\\file.txt").c_str()));
    EXPECT_TRUE(files.directory_exists(cwd.c_str()));
}

// A path taken as written: wildcard characters belong to the names.
TEST_F(FileSystemTest, ExactPathsReadNoPattern) {
    // Read as a pattern, "a*b" would match "axb" as well and "?" would match "q". These folders
    // exist so that such a reading would hit the wrong file.
    put(cwd + "/a*b/pause.lcfg", "literal");
    put(cwd + "/axb/pause.lcfg", "other");
    put(cwd + "/q/pause.lcfg", "only a pattern finds it");
    fs::create_directories(cwd + "/d/pause.lcfg");
    put(cwd + "/locked/pause.lcfg", "l");
    // remove_file() leaves a read-only file alone, unlike delete_file(), which takes it.
    chmod((cwd + "/locked/pause.lcfg").c_str(), 0444);
    struct Case {
        const char *path;
        bool is_file, removed;
    } cases[] = {
        {"a*b/pause.lcfg", true, true}, {"?/pause.lcfg", false, false},   {"d/pause.lcfg", false, false},
        {"missing", false, false},      {"locked/pause.lcfg", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Asked before the removal, which changes the answer.
        EXPECT_EQ(files.is_file(c.path), c.is_file);
        EXPECT_EQ(files.remove_file(c.path), c.removed);
    }
    EXPECT_FALSE(files.is_file(nullptr));
    EXPECT_FALSE(files.remove_file(nullptr));
    // The literal file is gone, and the three below prove that its neighbours were not touched.
    EXPECT_TRUE(listing(cwd + "/a*b").empty());
    EXPECT_EQ(read(cwd + "/axb/pause.lcfg"), "other");
    EXPECT_EQ(read(cwd + "/q/pause.lcfg"), "only a pattern finds it");
    EXPECT_EQ(read(cwd + "/locked/pause.lcfg"), "l");
}

TEST_F(FileSystemTest, CreateDirectoryMakesEveryLevel) {
    std::string two = base + "/one/two";
    ASSERT_TRUE(files.create_directory(two.c_str()));
    EXPECT_TRUE(fs::is_directory(two));
    EXPECT_TRUE(files.create_directory(two.c_str())); // levels that exist are fine
    // The drive letter, the backslashes and the separator at the end are all accepted.
    EXPECT_TRUE(files.create_directory(("C:" + base + "\\one\\three\\").c_str()));
    EXPECT_TRUE(fs::is_directory(base + "/one/three"));
    // "ONE" is matched with the existing "one", so no second folder appears; the new level keeps
    // the case it was written in.
    EXPECT_TRUE(files.create_directory((base + "/ONE/Four").c_str()));
    EXPECT_EQ(listing(base + "/one"), (Names{"Four", "three", "two"}));

    // Relative paths go below the current folder, not the root.
    EXPECT_TRUE(files.create_directory("rel/inner/"));
    EXPECT_TRUE(fs::is_directory(cwd + "/rel/inner"));
    EXPECT_TRUE(listing(root).empty());
    EXPECT_TRUE(files.create_directory("./dot/../undone"));
    EXPECT_TRUE(fs::is_directory(cwd + "/undone"));

    // A file in the way is no folder.
    put(base + "/blocker", "");
    // A file at the last level is as much a failure as one further up, even though the path
    // exists.
    EXPECT_FALSE(files.create_directory((base + "/blocker").c_str()));
    EXPECT_FALSE(files.create_directory((base + "/blocker/below").c_str()));
    std::string too_long = base + "/" + std::string(FileSystem::PathSize, 'd');
    // Too long to handle gives false and not a shortened folder.
    EXPECT_FALSE(files.create_directory(too_long.c_str()));
}

TEST_F(FileSystemTest, CurrentAndPerUserFolders) {
    AString dir;
    files.get_current_dir(&dir);
    EXPECT_EQ(std::string(dir.text()), cwd);

    setenv("XDG_DATA_HOME", (base + "/data-home/").c_str(), 1);
    FileSystem::get_app_data_dir(&dir);
    // The separator at the end of the variable is taken off, so callers can add their own.
    EXPECT_EQ(std::string(dir.text()), base + "/data-home");
    // A folder of 301 characters does not fit and gives an empty text instead of a cut one, so
    // callers have to check for empty.
    setenv("XDG_DATA_HOME", ("/" + std::string(300, 'x')).c_str(), 1);
    FileSystem::get_app_data_dir(&dir);
    EXPECT_STREQ(dir.text(), "");
}

TEST_F(FileSystemTest, ListingsAreSortedAndSplitIntoFilesAndFolders) {
    for (const char *name : {"b.lcfg", "a.lcfg", "C.lcfg", "notes.txt"})
        put(cwd + "/" + name, "");
    for (const char *name : {"Themes/theme2", "Themes/theme1", "Themes/other", "Themes/themeX"})
        fs::create_directories(cwd + "/" + name);
    put(cwd + "/Themes/theme.txt", "");
    DynArray<AString> out;
    // Results carry the folder as the pattern wrote it, with "/" for "\" and "./" when there is
    // none, and the name as it is on disk: "themes\THEME?" gives "themes/theme1". Found means that
    // something matched, even of the other kind, so "Themes/other" is found with an empty list of
    // files.
    struct Case {
        const char *wildcard;
        bool folders;
        bool found;
        Names names;
    } cases[] = {
        {"*.lcfg", false, true, {"./C.lcfg", "./a.lcfg", "./b.lcfg"}},
        {"*", false, true, {"./C.lcfg", "./a.lcfg", "./b.lcfg", "./notes.txt"}},
        {"*", true, true, {"./Themes"}},
        {"Themes/theme*", true, true, {"Themes/theme1", "Themes/theme2", "Themes/themeX"}},
        {"Themes/theme*", false, true, {"Themes/theme.txt"}},
        {"themes\\THEME?", true, true, {"themes/theme1", "themes/theme2", "themes/themeX"}},
        {"Themes/other", false, true, {}}, // found, but a folder
        {"*.none", false, false, {}},
        {"NoSuchFolder/*", true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wildcard);
        out.clear();
        // Puts an old entry into the list, which must be gone afterwards even when the call finds
        // nothing.
        AString stale;
        stale.set("stale");
        out.append(stale);
        bool found = c.folders ? files.enum_dirs(c.wildcard, &out) : files.enum_files(c.wildcard, &out);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(texts(out), c.names); // emptied first, also when nothing matches
    }
    EXPECT_FALSE(files.enum_files(nullptr, &out));
}

TEST_F(FileSystemTest, OverlongListedNamesAreSkippedWithALine) {
    // Folder and file name are each short enough for the disk; only the two together, over 300
    // characters, are too long for the list.
    std::string folder = cwd + "/" + std::string(200, 'f');
    put(folder + "/short", "");
    put(folder + "/" + std::string(100, 'l'), "");
    DynArray<AString> out;
    // A skipped name does not make the call fail, so the log line is the only sign that the list
    // is incomplete.
    EXPECT_TRUE(files.enum_files((folder + "/*").c_str(), &out));
    ASSERT_EQ(out.count(), 1u);
    EXPECT_EQ(std::string(out[0].text()), folder + "/short");
    EXPECT_TRUE(CaptureLogOutput::contains("too long"));
}

TEST_F(FileSystemTest, DeleteTakesMatchingFilesOnly) {
    put(cwd + "/t/tournament1.xml", "1");
    put(cwd + "/t/tournament2.xml", "2");
    put(cwd + "/t/local_tournament.xml", "l");
    put(cwd + "/t/tournament3.txt", "3");
    // A folder whose name fits the pattern, which has to stay.
    fs::create_directories(cwd + "/t/tournament4.xml");
    chmod((cwd + "/t/tournament2.xml").c_str(), 0444); // read-only goes too
    EXPECT_TRUE(files.delete_file("t/tournament*.xml"));
    EXPECT_EQ(listing(cwd + "/t"), (Names{"local_tournament.xml", "tournament3.txt", "tournament4.xml"}));
    // No match counts as success, since nothing that should be gone is left. copy_files() answers
    // false in the same case.
    EXPECT_TRUE(files.delete_file("t/nothing*.xml"));
    EXPECT_TRUE(files.delete_file((cwd + "\\T\\TOURNAMENT3.TXT").c_str()));
    EXPECT_EQ(listing(cwd + "/t"), (Names{"local_tournament.xml", "tournament4.xml"}));
}

TEST_F(FileSystemTest, DeleteStaysInItsFolder) {
    put(base + "/precious.txt", "keep");
    put(cwd + "/sub/victim.txt", "v");
    fs::create_symlink(base + "/precious.txt", cwd + "/sub/link.txt");
    // Each of these climbs with ".." to the folder above the current one, where the precious file
    // lies. They are refused with a line before anything is deleted, and the false sets them apart
    // from a pattern that merely matches nothing.
    for (const char *pattern : {"../precious.txt", "sub/../../*.txt", "sub\\..\\..\\precious.txt"}) {
        SCOPED_TRACE(pattern);
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(files.delete_file(pattern));
        EXPECT_TRUE(CaptureLogOutput::contains("refusing to delete"));
    }
    // A link goes, never what it points to.
    EXPECT_TRUE(files.delete_file("sub/*.txt"));
    EXPECT_TRUE(listing(cwd + "/sub").empty());
    EXPECT_EQ(read(base + "/precious.txt"), "keep");
}

TEST_F(FileSystemTest, CopyAndMoveSingleFiles) {
    put(cwd + "/src.txt", "new");
    put(cwd + "/dst.txt", "old");
    chmod((cwd + "/dst.txt").c_str(), 0444);
    EXPECT_TRUE(files.copy_file("src.txt", "dst.txt")); // read-only target cleared first
    EXPECT_EQ(read(cwd + "/dst.txt"), "new");
    EXPECT_FALSE(files.copy_file("missing.txt", "x.txt"));
    // A missing target folder is not made here, in contrast to open_output().
    EXPECT_FALSE(files.copy_file("src.txt", "nowhere/x.txt"));

    put(cwd + "/moving.txt", "moved");
    EXPECT_TRUE(files.move_file("moving.txt", "dst.txt"));
    EXPECT_EQ(read(cwd + "/dst.txt"), "moved");
    EXPECT_FALSE(fs::exists(cwd + "/moving.txt"));
    // The source is gone after the first move. The failure must leave the target as it is, which
    // the listing below confirms along with the absence of "x.txt".
    EXPECT_FALSE(files.move_file("moving.txt", "dst.txt"));
    EXPECT_EQ(listing(cwd), (Names{"dst.txt", "src.txt"}));
}

TEST_F(FileSystemTest, CopyFilesIntoAFolder) {
    put(cwd + "/tournaments/tournament1.xml", "1");
    put(cwd + "/tournaments/tournament2.xml", "2");
    put(cwd + "/tournaments/readme.txt", "r");
    std::string target = base + "/user/tournaments";
    fs::create_directories(target);
    EXPECT_TRUE(files.copy_files("./tournaments/*.xml", target.c_str()));
    EXPECT_EQ(listing(target), (Names{"tournament1.xml", "tournament2.xml"}));
    EXPECT_EQ(read(target + "/tournament2.xml"), "2");
    EXPECT_EQ(listing(cwd + "/tournaments").size(), 3u);

    // The target has to exist already, and a pattern without a match is a failure too.
    EXPECT_FALSE(files.copy_files("./tournaments/*.xml", (base + "/missing").c_str()));
    EXPECT_FALSE(files.copy_files("./tournaments/*.none", target.c_str()));

    // One failure makes the result false; the other files are still copied.
    put(cwd + "/more/a.xml", "a");
    put(cwd + "/more/b.xml", "b");
    put(cwd + "/more/c.xml", "c");
    // A folder in the place of "b.xml" blocks the second of three copies; that "c.xml" still
    // arrives shows the loop going on after a failure.
    fs::create_directories(target + "/b.xml");
    EXPECT_FALSE(files.copy_files("more/*.xml", target.c_str()));
    EXPECT_EQ(read(target + "/a.xml"), "a");
    EXPECT_EQ(read(target + "/c.xml"), "c");
}

TEST_F(FileSystemTest, MoveFilesIntoAFolder) {
    put(cwd + "/in/one.dat", "1");
    put(cwd + "/in/two.dat", "2");
    fs::create_directories(cwd + "/out");
    // With true as the last argument the sources are gone afterwards, where copy_files() leaves
    // them.
    EXPECT_TRUE(files._move_copy_files("in/*.dat", "out", true));
    EXPECT_TRUE(listing(cwd + "/in").empty());
    EXPECT_EQ(listing(cwd + "/out"), (Names{"one.dat", "two.dat"}));
}

TEST_F(FileSystemTest, NullArgumentsAreAssertions) {
    MessageBoxRecorder boxes;
    // The expression is the text of the failed assertion, which is the name of the parameter, so
    // renaming a parameter in the file system changes what this table has to say.
    struct Case {
        const char *expression;
        void (*call)(FileSystem &);
    } cases[] = {
        {"dir_fullpath", [](FileSystem &f) { f.set_working_dir(nullptr); }},
        {"dir_path", [](FileSystem &f) { f.directory_exists(nullptr); }},
        {"dir_path", [](FileSystem &f) { f.create_directory(nullptr); }},
        {"dir", [](FileSystem &f) { f.get_current_dir(nullptr); }},
        {"url_wildcard", [](FileSystem &f) { f.delete_file(nullptr); }},
        {"src_file", [](FileSystem &f) { f.copy_file(nullptr, "x"); }},
        {"dst_file", [](FileSystem &f) { f.move_file("x", nullptr); }},
        {"src_wildcard", [](FileSystem &f) { f.copy_files(nullptr, "x"); }},
        {"dst_dir", [](FileSystem &f) { f._move_copy_files("x", nullptr, true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        // Caught by hand because the fields of the failure are checked, which EXPECT_THROW does
        // not allow.
        try {
            c.call(files);
            ADD_FAILURE() << "no assertion";
        } catch (const AssertionFailure &failure) {
            EXPECT_STREQ(failure.file, "io_FileSystem");
            EXPECT_STREQ(failure.expression, c.expression);
        }
    }
}

TEST_F(FileSystemTest, OverlongWorkingFolderKeepsTheOldOne) {
    // RootSize counts the terminator, so a text of RootSize characters is one too many, and
    // RootSize - 1 below is the longest that fits.
    std::string long_root(FileSystem::RootSize, 'r');
    files.set_working_dir(long_root.c_str());
    EXPECT_EQ(std::string(files.working_dir()), root);
    EXPECT_TRUE(CaptureLogOutput::contains("too long"));
    std::string longest(FileSystem::RootSize - 1, 'r');
    files.set_working_dir(longest.c_str());
    EXPECT_EQ(std::string(files.working_dir()), longest);
}

TEST(FileSystemPaths, AbsoluteAndContained) {
    // The two answers are not opposites: "C:x" and "\x" are neither. A ".." counts only as a whole
    // part of the path, so "a/..b/x" is contained, while "a\..\x" is refused although it would end
    // up inside.
    struct Case {
        const char *path;
        bool absolute, contained;
    } cases[] = {
        {"C:\\x", true, false},   {"c:/x", true, false},       {"/usr/x", true, false},
        {"C:x", false, false},    {"\\x", false, false},       {"data/a.txt", false, true},
        {"a\\b.txt", false, true}, {"../x", false, false},     {"a/../../x", false, false},
        {"a\\..\\x", false, false}, {"..", false, false},      {"a/..b/x", false, true},
        {"...", false, true},     {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileSystem::is_absolute_path(c.path), c.absolute);
        EXPECT_EQ(FileSystem::is_contained_path(c.path), c.contained);
    }
    EXPECT_FALSE(FileSystem::is_absolute_path(nullptr));
    EXPECT_FALSE(FileSystem::is_contained_path(nullptr));
}

TEST_F(FileSystemTest, ResolvesInsideSeesThroughLinks) {
    put(root + "/in.txt", "");
    put(base + "/out.txt", "");
    // The link lies in the root but leads to the folder above it, so the path through it looks
    // contained and is not.
    fs::create_symlink(base, root + "/escape");
    EXPECT_TRUE(FileSystem::resolves_inside(root.c_str(), (root + "/in.txt").c_str()));
    // Neither the folder nor the file exists yet; a path about to be written must be judged as
    // well.
    EXPECT_TRUE(FileSystem::resolves_inside(root.c_str(), (root + "/new/file.txt").c_str()));
    EXPECT_FALSE(FileSystem::resolves_inside(root.c_str(), (root + "/escape/out.txt").c_str()));
    EXPECT_FALSE(FileSystem::resolves_inside(root.c_str(), (root + "/../out.txt").c_str()));
}

} // namespace
