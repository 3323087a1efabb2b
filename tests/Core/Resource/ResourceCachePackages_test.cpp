// Resource packages end to end: archives written by the package writer, loaded
// through the cache, their data files opened through the file system; and every
// kind of damaged package.
#include "Core/ResourceFixture.h"
#include "Core/IO/InMemStream.h"

#include "Core/Base/Assert.h"
#include "Core/IO/FileSystem.h"
#include "Core/Memory/Memory.h"
#include "LyingZip.h"
#include "PackageWriter.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using packwriter::Bytes;
using packwriter::PackageWriter;

namespace {

// Reads from the current position and cuts the result to the count read_bytes returns, so a short
// read shows up as a shorter string and not as trailing NULs. A stream that was read before must
// be rewound first to give its whole text.
std::string read_all(InStream *stream) {
    std::string out(stream->size(), '\0');
    if (!out.empty())
        out.resize(stream->read_bytes(u32(out.size()), &out[0]));
    return out;
}

Bytes bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Writes the lowest byte first, the order u32_at reads, and overwrites in place: the stream keeps
// its length, so a changed length word disagrees with the data behind it.
void put_u32_at(Bytes *b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = uint8_t(v >> (8 * i));
}
u32 u32_at(const Bytes &b, size_t at) { return stream_bytes::le32(b.data() + at); }

// Block offsets of an LPK2 stream, read from its own length words.
struct Layout {
    // Each length word leads to the next one, so the order of these lines matters. The constructor
    // has no bounds checks and belongs on a stream the writer has just built, before any damage.
    // With d = 20, x = 16 and n = 24 the table's length word is at 84 and the first record at 88.
    explicit Layout(const Bytes &b) {
        d = u32_at(b, 12);
        x = u32_at(b, 16 + d);
        n = u32_at(b, 20 + d + x);
        t_at = 24 + d + x + n;
        first_record = t_at + 4;
    }
    u32 d, x, n, t_at, first_record;
};

// An LPK2 stream put together from raw blocks (no index).
Bytes assemble(const Bytes &dependencies, const Bytes &names, const Bytes &table) {
    // The head is 12 bytes: the signature and eight zero bytes. The first length word follows at
    // 12, where Layout looks for it.
    Bytes out = bytes("LPK2");
    out.resize(12, 0);
    ByteVec word;
    // Writes the length from the block itself, so the blocks are framed correctly whatever
    // nonsense they contain. Tests that need a wrong length patch it afterwards.
    auto block = [&](const Bytes &b) {
        word.clear();
        push_u32(&word, u32(b.size()));
        out.insert(out.end(), word.begin(), word.end());
        out.insert(out.end(), b.begin(), b.end());
    };
    block(dependencies);
    // The empty index is still written as a zero length word, because the names block is found by
    // stepping over it.
    block(Bytes());
    block(names);
    block(table);
    return out;
}

// An override of 0 keeps the right size word. A size of zero can't be asked for this way; the
// length test patches it into the stream instead.
Bytes record_bytes(const char *class_name, const std::string &payload, u32 size_override = 0) {
    ByteVec r = make_record(class_name, payload, size_override);
    return Bytes(r.begin(), r.end());
}

// Three ways lead into the cache: archives made by the writer with its checks, archives around
// arbitrary bytes, and streams handed over without any archive. A test picks the one that reaches
// the check it is about.
class PackageTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
        // The temporary folder is the first package folder the tests add. Folders added later take
        // precedence over it.
        cache->add_package_dir(dir.c_str());
    }

    // Writes <dir>[/sub]/<package>.zip.
    void write(const PackageWriter &writer, const std::string &sub = "", const std::string &extension = ".zip") {
        std::string folder = sub.empty() ? dir : dir + "/" + sub;
        fs::create_directories(folder);
        std::string error;
        ASSERT_TRUE(writer.write(folder + "/" + writer.package_name() + extension, &error)) << error;
    }
    // A package archive around any stream bytes.
    void write_raw(const std::string &package, const Bytes &stream) {
        std::string error;
        ASSERT_TRUE(packwriter::write_zip(dir + "/" + package + ".zip", package + ".zip", stream, &error)) << error;
    }
    // Skips the folder search and the archive. The package takes its name from the path given
    // here, so "Sizes.zip" loads as "Sizes" although no such file exists.
    bool load_stream(const Bytes &stream, const char *path = "Raw.zip") {
        InMemStream in(stream.data(), u32(stream.size()));
        return cache->_load_package(&in, path);
    }
    // Returns null when no blob has that full name, so callers compare with null before they look
    // inside.
    TestBlob *blob(const char *full_name) {
        HString name(full_name);
        return static_cast<TestBlob *>(blobs.get(&name));
    }
    void write_disk_file(const std::string &relative, const std::string &text) {
        fs::create_directories(fs::path(dir + "/" + relative).parent_path());
        std::ofstream(dir + "/" + relative, std::ios::binary) << text;
    }

    // Base: one data file and one blob. Common depends on Base.
    void write_base_and_common() {
        PackageWriter base("Base");
        base.add_data_file("base/info.txt", bytes("Base v1"));
        base.add_record("TestBlob", "shared", bytes("base blob"));
        write(base);
        PackageWriter common("Common");
        common.add_dependency("Base");
        common.add_record("TestBlob", "logo", bytes("logo bytes"));
        common.add_data_file("data/a.txt", bytes("packaged text"));
        write(common);
    }

    TempDir temp{"package"};
    std::string dir;
};

TEST_F(PackageTest, LoadsDependenciesFirstAndOnlyOnce) {
    write_base_and_common();
    ASSERT_TRUE(cache->load_package("Common"));
    // The dependency is entered in the list before the package that needs it, so Base has index 0
    // although Common was the one asked for.
    ASSERT_EQ(cache->package_count(), 2u);
    EXPECT_STREQ(cache->package(0).name, "Base");
    EXPECT_STREQ(cache->package(1).name, "Common");
    EXPECT_EQ(cache->package(1).hash, hash_string("Common"));
    EXPECT_EQ(logged('i', "\"Base\" package loaded\n"), 1);
    EXPECT_EQ(logged('i', "\"Common\" package loaded\n"), 1);
    // An empty text matches any line, so this counts the error lines as a whole.
    EXPECT_EQ(logged('E', ""), 0);

    ASSERT_NE(blob("Common:logo"), nullptr);
    EXPECT_EQ(blob("Common:logo")->payload, "logo bytes");
    EXPECT_STREQ(blob("Common:logo")->package.text(), "Common");
    EXPECT_EQ(blob("Base:shared")->payload, "base blob");
    EXPECT_EQ(cache->get_resource("TestBlob", "Common:logo"), blob("Common:logo"));

    // From here on a line in the log would come from the repeated loads, which have to succeed
    // silently and add nothing to the list.
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(cache->load_package("Common"));
    EXPECT_TRUE(cache->load_package("Base"));
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
    EXPECT_EQ(cache->package_count(), 2u);
}

TEST_F(PackageTest, PackagedFilesComeBeforeDiskFilesWhileLoaded) {
    write_base_and_common();
    // The same relative path exists on disk with another text, so the text read tells which source
    // answered.
    write_disk_file("data/a.txt", "disk text");
    FileSystem *files = FileSystem::Instance();
    files->set_working_dir(dir.c_str());
    ASSERT_TRUE(cache->load_package("Common"));

    InStream *first = files->open_input("data/a.txt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(read_all(first), "packaged text");
    EXPECT_TRUE(first->is_eof());
    // Packaged names are looked up in upper case, so this spelling finds the same file. Both
    // openers get one shared stream with one position: opening it again rewinds it under the first
    // reader.
    InStream *second = files->open_input("Data/A.txt");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->cur_pos(), 0u); // rewound for the second opener

    // Closing it is not the file system's business; it stays readable.
    CaptureLogOutput::lines().clear();
    // The stream belongs to the loaded package and not to the file system's list of open files, so
    // closing it only brings a warning.
    files->close(first);
    EXPECT_EQ(logged('W', "attempt to close not open file, ignoring\n"), 1);
    EXPECT_EQ(read_all(first), "packaged text");

    // The stored name is the upper-cased path, "./" and all.
    InStream *dotted = files->open_input("./data/a.txt");
    ASSERT_NE(dotted, nullptr);
    EXPECT_NE(dotted, first);
    EXPECT_EQ(read_all(dotted), "disk text");
    files->close(dotted);

    // A dependency's files are there too.
    InStream *info = files->open_input("base/info.txt");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(read_all(info), "Base v1");

    // Unloading takes the packaged file away, and the pointers `first` and `second` must not be
    // used after this. The same path now leads to the disk file.
    ASSERT_TRUE(cache->unload_package("Common"));
    InStream *disk = files->open_input("data/a.txt");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(read_all(disk), "disk text");
    files->close(disk);
}

TEST_F(PackageTest, DataFileRecordsOfEverySize) {
    // Through the pool directly: the file's own checks on its record.
    struct Case {
        u32 size_word; // 0: the right one
        const char *payload;
        bool loads;
        const char *logged;
    } cases[] = {
        {12, "", true, nullptr},
        {0, "abc", true, nullptr},
        {4, "abc", false, "is shorter than its head"},
        {11, "abc", false, "is shorter than its head"},
        {12 + 4, "abc", false, "runs past the end of its package"},
        {0xFFFFFFFFu, "abc", false, "runs past the end of its package"},
    };
    ResourcePool *pool = InputDataFile::pool();
    for (const Case &c : cases) {
        CaptureLogOutput::lines().clear();
        Bytes record = record_bytes("InputDataFile", c.payload, c.size_word);
        InMemStream in(record.data(), u32(record.size()));
        EXPECT_EQ(pool->load("P:F.TXT", &in), c.loads) << c.size_word;
        // Without an expected message the empty text counts all errors, and there must be none.
        EXPECT_EQ(logged('E', c.logged ? c.logged : ""), c.logged ? 1 : 0) << c.size_word;
        // Data files are found by their path alone; the "P:" of the full name ends up in the
        // package field.
        HString name("F.TXT");
        InputDataFile *file = static_cast<InputDataFile *>(pool->get(&name));
        if (!c.loads) {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(read_all(file), c.payload);
        EXPECT_EQ(file->size(), strlen(c.payload));
        EXPECT_EQ(file->mem_size, strlen(c.payload));
        EXPECT_STREQ(file->package.text(), "P");
        file->seek(0);
        // An empty file is at its end as soon as it is rewound, while one with content is not.
        EXPECT_EQ(file->is_eof(), c.payload[0] == 0);
        // The cases share one name, so a file left here would be found by the next case.
        pool->destroy_all();
    }
}

TEST_F(PackageTest, DataFileNamesLongerThanTheirBufferAreRefused) {
    PackageWriter p("Long");
    // The writer accepts this name; the limit belongs to the loader's buffer. Only the one record
    // is refused, and the package and the file after it still load.
    p.add_data_file(std::string(130, 'x'), bytes("too long"));
    p.add_data_file("short.txt", bytes("fine"));
    write(p);
    ASSERT_TRUE(cache->load_package("Long"));
    EXPECT_EQ(logged('E', "is too long"), 1);
    EXPECT_NE(InputDataFile::find("SHORT.TXT"), nullptr);
    EXPECT_EQ(InputDataFile::find(std::string(130, 'X').c_str()), nullptr);
}

// Packages lie beside the program: relative package folders are taken against its
// folder whatever the current one, however long the install path, and a name
// given with its whole path is found where it says.
TEST_F(PackageTest, RelativeFoldersLieBesideTheProgramAtAnyPathLength) {
    // Two long folder names give a path of more than 170 characters below the temporary folder
    // while each stays within the usual 255-character limit for one name. The assertion makes sure
    // the length is reached wherever the temporary folder lies.
    const std::string program = dir + "/" + std::string(90, 'i') + "/" + std::string(80, 'n');
    ASSERT_GT(program.size(), 180u);
    PackageWriter gui("Deep"), theme("theme");
    gui.add_record("TestBlob", "which", bytes("beside the program"));
    theme.add_record("TestBlob", "which", bytes("theme one"));
    // write() puts its folder below `dir`, so that part and the slash are cut off the program
    // path.
    write(gui, program.substr(dir.size() + 1) + "/GUI");
    write(theme, program.substr(dir.size() + 1) + "/Themes/theme1", ".data");
    TempDir elsewhere("pk-cwd");
    // The current folder is moved to an empty place, so a lookup relative to it would find no
    // package and the test would fail.
    CurrentDir inside(elsewhere.path);
    FileSystem *files = FileSystem::Instance();
    files->set_program_dir(program.c_str());
    cache->add_package_dir("GUI");
    const bool found = cache->load_package("Deep");
    // A full path needs no package folder, and ".data" is accepted as the extension. The package
    // is still called "theme", after its file name.
    const bool themed = cache->load_package((program + "/Themes/theme1/theme.data").c_str());
    ASSERT_TRUE(found);
    EXPECT_EQ(blob("Deep:which")->payload, "beside the program");
    ASSERT_TRUE(themed);
    EXPECT_EQ(blob("theme:which")->payload, "theme one");
    EXPECT_EQ(logged('E', ""), 0);
}

TEST_F(PackageTest, LastFolderWithAMatchWinsAndDuplicatesAreNamed) {
    PackageWriter here("Dup"), there("Dup");
    here.add_record("TestBlob", "which", bytes("dot folder"));
    there.add_record("TestBlob", "which", bytes("GUI folder"));
    write(here);
    write(there, "GUI");
    // Added after the folder from SetUp, so its archive wins. No order of writing is involved:
    // both files exist before the load.
    cache->add_package_dir((dir + "/GUI").c_str());
    ASSERT_TRUE(cache->load_package("Dup"));
    EXPECT_EQ(blob("Dup:which")->payload, "GUI folder");

    PackageWriter pak("Two"), zip("Two");
    pak.add_record("TestBlob", "which", bytes("pak"));
    zip.add_record("TestBlob", "which", bytes("zip"));
    // Two archives of one name in the same folder are an ambiguity and bring a warning that names
    // the one taken, here the .pak.
    write(pak, "", ".pak");
    write(zip, "", ".zip");
    CaptureLogOutput::lines().clear();
    ASSERT_TRUE(cache->load_package("Two"));
    EXPECT_EQ(logged('W', "multiple packages named \"Two\" found, using \"" + dir + "/Two.pak\"\n"), 1);
    EXPECT_EQ(blob("Two:which")->payload, "pak");

    // A settings file named like the package ("cursor.lcfg" beside "cursor.pak") is
    // no package, whichever the folder lists first.
    PackageWriter three("Three");
    three.add_record("TestBlob", "which", bytes("three"));
    // One extension sorts before "pak" and the other is the settings file's own. Neither may be
    // opened as an archive or counted as a duplicate, so the warning must not appear.
    for (const char *name : {"/Three.a", "/Three.lcfg"}) {
        FILE *f = fopen((dir + name).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs("cursor { images:s = \"cursor:cursor.arrow\" }\n", f);
        fclose(f);
    }
    write(three, "", ".pak");
    CaptureLogOutput::lines().clear();
    ASSERT_TRUE(cache->load_package("Three"));
    EXPECT_EQ(blob("Three:which")->payload, "three");
    EXPECT_EQ(logged('W', "multiple packages named \"Three\" found, using \"" + dir + "/Three.pak\"\n"), 0);
}

TEST_F(PackageTest, UnloadTakesTheNameWithOrWithoutExtension) {
    // Each round writes, loads and unloads again, so the three spellings start from the same
    // state.
    for (const char *name : {"Common", "Common.zip", "./Common.zip"}) {
        write_base_and_common();
        ASSERT_TRUE(cache->load_package("Common"));
        CaptureLogOutput::lines().clear();
        ASSERT_TRUE(cache->unload_package(name));
        EXPECT_FALSE(cache->is_package_loaded("Common")) << name;
        EXPECT_EQ(blob("Common:logo"), nullptr) << name;
        EXPECT_EQ(logged('i', "\"Common\" package unloaded\n"), 1) << name;
        // The dependency stays.
        EXPECT_TRUE(cache->is_package_loaded("Base"));
        // Unloading a package leaves its dependencies loaded, so Base has to be unloaded by name
        // before the count of live blobs can reach zero.
        ASSERT_TRUE(cache->unload_package("Base"));
        EXPECT_EQ(TestBlob::live(), 0);
    }
    CaptureLogOutput::lines().clear();
    // Unloading a package that is not loaded succeeds and logs the usual line. The return value
    // does not tell whether there was anything to unload.
    EXPECT_TRUE(cache->unload_package("Never"));
    EXPECT_EQ(logged('i', "\"Never\" package unloaded\n"), 1);
}

TEST_F(PackageTest, APackageNamedByAPathIsUnloadedByThatPath) {
    // The game names theme packages by a path below a package folder.
    PackageWriter theme("theme");
    theme.add_record("TestBlob", "back", bytes("green"));
    write(theme, "Themes/t1");

    // The path is taken below the package folder, but the package is listed under its last part.
    // Unloading must reduce the same path to the same name, or the package would stay.
    ASSERT_TRUE(cache->load_package("Themes/t1/theme"));
    EXPECT_TRUE(cache->is_package_loaded("theme"));
    EXPECT_EQ(blob("theme:back")->payload, "green");
    ASSERT_TRUE(cache->unload_package("Themes/t1/theme"));
    EXPECT_FALSE(cache->is_package_loaded("theme"));
    EXPECT_EQ(TestBlob::live(), 0);
}

TEST_F(PackageTest, UnloadingFreesEveryBlockTheLoadTook) {
    write_base_and_common();
    // The first round sizes the tables that stay (pool entries, the package list).
    ASSERT_TRUE(cache->load_package("Common"));
    cache->unload_package("Common");
    cache->unload_package("Base");

    // The measured part keeps its results in locals and checks nothing until the capture is back,
    // so that neither log lines nor test messages take blocks between the two readings.
    Log::close(); // captured lines would be blocks of their own
    i64 before = heap_bytes_held();
    bool loaded = cache->load_package("Common");
    i64 loaded_bytes = heap_bytes_held();
    cache->unload_package("Common");
    cache->unload_package("Base");
    i64 after = heap_bytes_held();
    CaptureLogOutput::install();

    ASSERT_TRUE(loaded);
    EXPECT_GT(loaded_bytes, before);
    EXPECT_EQ(after, before);
    EXPECT_EQ(TestBlob::live(), 0);
    Array<Resource *> left;
    // The blob count says nothing about data files, so their pool is checked on its own.
    EXPECT_EQ(InputDataFile::pool()->list(&left), 0u);
    EXPECT_EQ(cache->package_count(), 0u);
}

TEST_F(PackageTest, ReportsListWhatAPackageBrought) {
    write_base_and_common();
    ASSERT_TRUE(cache->load_package("Common"));
    CaptureLogOutput::lines().clear();
    cache->print_memory_usage();
    std::string text = CaptureLogOutput::all_text();
    EXPECT_NE(text.find("  InputDataFiles :\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    \"BASE/INFO.TXT\" : 7 = 7 + 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    \"DATA/A.TXT\" : 13 = 13 + 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    \"Common:logo\" : 10 = 10 + 0\n"), std::string::npos) << text;
    // The sum of the four payloads: 7 + 13 for the data files and 10 + 9 for the blobs. Heads and
    // names are not counted.
    EXPECT_NE(text.find("  total : 39 = 39 + 0\n"), std::string::npos) << text;

    CaptureLogOutput::lines().clear();
    cache->print_resources();
    text = CaptureLogOutput::all_text();
    // The data file heading is followed directly by the next class: loaded data files get no lines
    // in this listing, though they do appear in the memory report.
    EXPECT_NE(text.find("\"InputDataFile\":\n\"TestBlob\":\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  blob \"Base:shared\" (0)\n"), std::string::npos) << text;
}

TEST_F(PackageTest, MissingArchiveOrEntryIsReported) {
    EXPECT_FALSE(cache->load_package("Nowhere"));
    EXPECT_EQ(logged('E', "can't find package \"Nowhere\"\n"), 1);

    std::ofstream(dir + "/NotZip.zip") << "this is no zip archive";
    EXPECT_FALSE(cache->load_package("NotZip"));
    EXPECT_EQ(logged('E', "can't open zip storage \"" + dir + "/NotZip.zip\"\n"), 1);

    std::string error;
    // This is a valid archive, but the cache looks for an entry named like the file,
    // "Renamed.zip", and finds "Other.zip". Renaming a package file on disk therefore makes it
    // unloadable.
    ASSERT_TRUE(packwriter::write_zip(dir + "/Renamed.zip", "Other.zip", bytes("LPK2"), &error)) << error;
    EXPECT_FALSE(cache->load_package("Renamed"));
    EXPECT_EQ(logged('E', "can't open zip storage \"" + dir + "/Renamed.zip\" content\n"), 1);
    EXPECT_EQ(cache->package_count(), 0u);
}

TEST_F(PackageTest, WrongSignatureLoadsNothingNotEvenDependencies) {
    write_base_and_common();
    PackageWriter p("Bad");
    // Base exists and would load, so an empty package list at the end proves that the signature is
    // checked before any dependency is touched.
    p.add_dependency("Base");
    p.add_record("TestBlob", "x", bytes("x"));
    Bytes stream = p.build();
    // Changes the last character of the signature and leaves the rest of the stream intact, so
    // nothing else can be the reason for the refusal.
    stream[3] = '1';
    write_raw("Bad", stream);
    EXPECT_FALSE(cache->load_package("Bad"));
    EXPECT_EQ(logged('E', "invalid or corrupted package \"" + dir + "/Bad.zip\" (signature is LPK1 instead of LPK2)\n"),
              1);
    EXPECT_EQ(cache->package_count(), 0u);
    EXPECT_EQ(TestBlob::live(), 0);
}

TEST_F(PackageTest, RecordsOfUnknownClassesAreSkipped) {
    PackageWriter p("Mixed");
    p.add_record("TestBlob", "a", bytes("a"));
    // The unknown record sits between two known ones. The loader has to step over it by its size
    // word, or "b" would not be found.
    p.add_record("Mystery", "m", bytes("mmm"));
    p.add_record("TestBlob", "b", bytes("b"));
    char expected[128];
    snprintf(expected, sizeof(expected), "unknown resource-class [%08X] ignoring resource \"Mixed:m\"\n",
             hash_string("Mystery"));
    ASSERT_TRUE(load_stream(p.build(), "Mixed.zip"));
    EXPECT_EQ(logged('E', expected), 1);
    EXPECT_NE(blob("Mixed:a"), nullptr);
    EXPECT_NE(blob("Mixed:b"), nullptr);
}

TEST_F(PackageTest, ARecordNamedAfterAnotherPackageStillLeavesWithItsOwn) {
    PackageWriter p("Mine");
    p.add_record_named("TestBlob", "Other:thing", bytes("t"));
    ASSERT_TRUE(load_stream(p.build(), "Mine.zip"));
    EXPECT_EQ(logged('W', "resource \"Other:thing\" is not named after its package \"Mine\"\n"), 1);
    ASSERT_NE(blob("Other:thing"), nullptr);
    // Removal goes by the package that brought the resource and not by the prefix of its name. By
    // prefix, "Other:thing" would outlive its package.
    cache->unload_package("Mine");
    EXPECT_EQ(TestBlob::live(), 0);
}

// Every length word of the stream set past what the stream holds, or below a record head.
TEST_F(PackageTest, OversizedAndUndersizedLengthsAreRefused) {
    PackageWriter p("Sizes");
    p.add_dependency("Base");
    p.add_record("TestBlob", "a", bytes("first"));
    p.add_record("TestBlob", "b", bytes("second"));
    const Bytes good = p.build();
    const Layout at(good);
    // The first record takes 16 bytes of head and 5 of payload, "first".
    const u32 second_record = at.first_record + 16 + 5;
    // A damaged block length refuses the package, since nothing behind it can be located. A
    // damaged record ends the walk, and the package stays loaded with the records before it. The
    // second record's right size is 18, so 19 is one byte too many; 0xFFFFFFFC becomes 0 when the
    // 4 bytes of the size word are added in 32 bits and would slip past a check done that way.
    struct Case {
        const char *what;
        size_t offset;
        u32 value;
        bool loads;       // the package still counts as loaded
        bool first_loads; // the record before the damage is there
        const char *message;
    } cases[] = {
        {"dependency list", 12, 0x7FFFFFF0u, false, false, "(dependency list runs past the end)"},
        {"index", 16 + at.d, u32(good.size()), false, false, "(index runs past the end)"},
        {"names", 20 + at.d + at.x, 0xFFFFFFFFu, false, false, "(names block runs past the end)"},
        {"first record below its head", at.first_record, 11, true, false, "corrupted record 0 (size 11)"},
        {"first record size zero", at.first_record, 0, true, false, "corrupted record 0 (size 0)"},
        {"second record past the end", second_record, 12 + 7, true, true, "corrupted record 1 (size 19)"},
        {"second record wrapping", second_record, 0xFFFFFFFCu, true, true, "corrupted record 1"},
        {"table longer than the data", at.t_at, 1000, true, true, "premature end-of-file in res-table of"},
    };
    // Base must be there for the dependency.
    PackageWriter base("Base");
    write(base);
    for (const Case &c : cases) {
        // A fresh copy for each case, so that damage does not add up and the one error line
        // belongs to one changed word.
        Bytes stream = good;
        put_u32_at(&stream, c.offset, c.value);
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(load_stream(stream, "Sizes.zip"), c.loads) << c.what;
        EXPECT_EQ(logged('E', c.message), 1) << c.what << "\n" << CaptureLogOutput::all_text();
        EXPECT_EQ(blob("Sizes:a") != nullptr, c.first_loads) << c.what;
        EXPECT_EQ(cache->is_package_loaded("Sizes"), c.loads) << c.what;
        // Both calls are made whether or not the load succeeded, because unloading something
        // absent does no harm. They clear what the next case would otherwise find already loaded.
        cache->unload_package("Sizes");
        cache->unload_package("Base");
        EXPECT_EQ(TestBlob::live(), 0) << c.what;
    }
}

TEST_F(PackageTest, EveryTruncationIsReportedAndNothingLeaks) {
    PackageWriter p("Cut");
    p.add_record("TestBlob", "a", bytes("alpha"));
    p.add_data_file("cut.txt", bytes("data file"));
    p.add_record("TestBlob", "b", bytes("beta"));
    const Bytes whole = p.build();
    // Runs from the empty stream to one byte short of the whole, so each length word, head, name
    // and payload gets cut at each of its bytes.
    for (size_t length = 0; length < whole.size(); ++length) {
        Bytes cut(whole.begin(), whole.begin() + length);
        CaptureLogOutput::lines().clear();
        bool loaded = load_stream(cut, "Cut.zip");
        // Exactly one line: a cut must not pass silently, and must not be reported again by the
        // layers above.
        EXPECT_EQ(logged('E', ""), 1) << length << "\n" << CaptureLogOutput::all_text();
        // Both results are allowed: a cut inside the record table leaves the package loaded with
        // what came before it. What matters is that the return value and the package list agree.
        EXPECT_EQ(cache->is_package_loaded("Cut"), loaded) << length;
        cache->unload_package("Cut");
        EXPECT_EQ(TestBlob::live(), 0) << length;
    }
    // The whole stream loads without a word.
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(load_stream(whole, "Cut.zip"));
    EXPECT_EQ(logged('E', ""), 0);

    // A cut archive file: reported, nothing loaded.
    write(p);
    std::string path = dir + "/Cut.zip";
    // A zip archive keeps its directory at the end, so half a file has lost it and can't be
    // opened.
    fs::resize_file(path, fs::file_size(path) / 2);
    // The whole stream loaded above is still listed as "Cut". Without this the next call would
    // succeed at once without opening the file.
    cache->unload_package("Cut");
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(cache->load_package("Cut"));
    EXPECT_EQ(logged('E', "can't open zip storage"), 1) << CaptureLogOutput::all_text();
}

TEST_F(PackageTest, NamesWalkStaysInsideTheNamesBlock) {
    // Two sound records are used throughout, so that differences between the cases come from the
    // names block.
    const Bytes table = [] {
        Bytes t = record_bytes("TestBlob", "one");
        Bytes second = record_bytes("TestBlob", "two");
        t.insert(t.end(), second.begin(), second.end());
        return t;
    }();
    // Names are taken in step with the records, each padded to a multiple of 4. "plain" fills 8
    // bytes, so the second record's name is found at offset 8 even though the first was refused. A
    // name without its NUL is refused because reading it would run on into the next block.
    struct Case {
        const char *what;
        std::string names; // the raw names block
        bool first, second;
    } cases[] = {
        {"one name for two records", std::string("N:a\0", 4), true, false},
        {"no terminating NUL", "N:abc", false, false},
        {"empty block", "", false, false},
        {"name without a package", std::string("plain\0\0\0N:b\0", 12), false, true},
    };
    for (const Case &c : cases) {
        CaptureLogOutput::lines().clear();
        EXPECT_TRUE(load_stream(assemble(Bytes(), bytes(c.names), table), "N.zip")) << c.what;
        Array<Resource *> listed;
        u32 count = blobs.list(&listed);
        EXPECT_EQ(count, u32(c.first) + u32(c.second)) << c.what;
        // One line for each record that got no valid name: with one resource listed, 2 - 1 = 1.
        EXPECT_EQ(logged('E', "invalid name of resource"), 2 - int(count)) << c.what;
        cache->unload_package("N");
        EXPECT_EQ(TestBlob::live(), 0);
    }
}

TEST_F(PackageTest, DependencyCyclesFailCleanly) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::vector<std::string>>> packages; // name, dependencies
        const char *load;
        bool ok;
    } cases[] = {
        {"two packages naming each other", {{"CycA", {"CycB"}}, {"CycB", {"CycA"}}}, "CycA", false},
        {"a package naming itself", {{"Self", {"Self"}}}, "Self", false},
        {"three in a ring", {{"R1", {"R2"}}, {"R2", {"R3"}}, {"R3", {"R1"}}}, "R2", false},
        {"a diamond is no cycle", {{"Top", {"Left", "Right"}}, {"Left", {"Bottom"}}, {"Right", {"Bottom"}}, {"Bottom", {}}},
         "Top", true},
    };
    for (const Case &c : cases) {
        // The whole group is on disk before the first load, since loading one package opens the
        // others.
        for (const auto &package : c.packages) {
            PackageWriter w(package.first);
            for (const std::string &d : package.second)
                w.add_dependency(d);
            // The blob gives each package something to leave behind if a failed load were not
            // undone.
            w.add_record("TestBlob", "r", bytes(package.first));
            write(w);
        }
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(cache->load_package(c.load), c.ok) << c.what;
        if (c.ok) {
            // In the diamond Bottom is named twice but listed once, so the count equals the number
            // of packages written. Meeting a finished package again is no cycle; meeting one still
            // being loaded is.
            EXPECT_EQ(cache->package_count(), c.packages.size()) << c.what;
            EXPECT_EQ(logged('E', ""), 0) << c.what;
        } else {
            // The error appears once, although the failure passes back through each package of the
            // ring.
            EXPECT_EQ(logged('E', "(dependency cycle)"), 1) << c.what;
            EXPECT_EQ(cache->package_count(), 0u) << c.what;
            EXPECT_EQ(TestBlob::live(), 0) << c.what;
        }
        // Unloading does not take dependencies along, so the first entry is removed until the list
        // is empty.
        while (cache->package_count())
            cache->unload_package(cache->package(0).name);
    }
}

TEST_F(PackageTest, AMissingOrUnsafeDependencyFailsThePackageAndTakesBackWhatItLoaded) {
    write_base_and_common();
    struct Case {
        const char *dependency;
        const char *message;
    } cases[] = {
        {"Nowhere", "can't load dependency \"Nowhere\" of"},
        {"../Base", "invalid dependency name \"../Base\""},
        {"/etc/Base", "invalid dependency name \"/etc/Base\""},
        {"Ba*", "invalid dependency name \"Ba*\""},
    };
    for (const Case &c : cases) {
        PackageWriter p("Needy");
        // Named first on purpose: Common and Base are already loaded when the second dependency
        // fails, so there is something to take back.
        p.add_dependency("Common"); // brings Base in too
        p.add_dependency(c.dependency);
        p.add_record("TestBlob", "n", bytes("n"));
        write(p);
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(cache->load_package("Needy")) << c.dependency;
        EXPECT_EQ(logged('E', c.message), 1) << c.dependency << "\n" << CaptureLogOutput::all_text();
        EXPECT_EQ(cache->package_count(), 0u) << c.dependency;
        EXPECT_EQ(TestBlob::live(), 0) << c.dependency;
    }
    // What was loaded before the attempt stays loaded.
    ASSERT_TRUE(cache->load_package("Base"));
    EXPECT_FALSE(cache->load_package("Needy"));
    EXPECT_TRUE(cache->is_package_loaded("Base"));
    EXPECT_FALSE(cache->is_package_loaded("Common"));
}

// Packages are read as their entry inflates: a large data file comes out whole
// beside the records around it, and an entry found damaged only at its end loads
// nothing, not even the dependencies it brought.
TEST_F(PackageTest, APackageReadAsItInflatesIsCheckedWhole) {
    write_base_and_common();
    std::string large;
    // The changing numbers keep the rows from being identical, so a piece lost, repeated or
    // swapped while inflating would show in the comparison.
    for (int i = 0; large.size() < 300000; ++i)
        large += "row " + std::to_string(i * 7919 % 1000) + " of the large packaged file\n";
    PackageWriter p("Large");
    p.add_dependency("Common"); // brings Base in too
    p.add_record("TestBlob", "before", bytes("before the file"));
    p.add_data_file("large/rows.txt", bytes(large));
    p.add_record("TestBlob", "after", bytes("after the file"));
    write(p);
    const std::string path = dir + "/Large.zip";

    // The dependencies are loaded beforehand so that their memory does not count in the peak
    // measured next.
    ASSERT_TRUE(cache->load_package("Common"));
    Allocator *tmp = mem_tmp();
    const u32 tmp_before = tmp->current;
    // A peak lasts from earlier tests, so it is set back to the present use; the difference
    // afterwards belongs to this load.
    tmp->peak = tmp->current;
    ASSERT_TRUE(cache->load_package("Large")) << CaptureLogOutput::all_text();
    EXPECT_EQ(logged('E', ""), 0) << CaptureLogOutput::all_text();
    // The entry was not inflated whole into a block of its own on the way: the
    // file's bytes went straight into the file's memory.
    EXPECT_LT(tmp->peak - tmp_before, u32(large.size() / 2));
    InStream *file = FileSystem::Instance()->open_input("large/rows.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_all(file), large);
    FileSystem::Instance()->close(file);
    ASSERT_NE(blob("Large:after"), nullptr);
    EXPECT_EQ(blob("Large:after")->payload, "after the file");
    // The package has to be gone completely before its damaged version is loaded, or the load
    // would be answered by the one in memory.
    ASSERT_TRUE(cache->unload_package("Large"));
    cache->unload_package("Common");
    cache->unload_package("Base");

    // The stored checksum no longer fits: found when the entry has been read.
    std::string archive;
    {
        std::ifstream in(path, std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The signatures of a local header and a directory entry. The archive has one entry, so the
    // first match from the front and the first from the back are its own.
    const size_t local = archive.find("PK\x03\x04"), central = archive.rfind("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // In the zip format the CRC-32 lies at offset 14 of the local header and at 16 of the
    // directory entry. The same bit is flipped in both, so the two copies still agree and the
    // mismatch shows only against the inflated data.
    archive[local + 14] ^= 1;
    archive[central + 16] ^= 1;
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << archive;

    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(cache->load_package("Large"));
    EXPECT_EQ(logged('E', "can't open zip storage \"" + path + "\" content\n"), 1) << CaptureLogOutput::all_text();
    EXPECT_EQ(logged('E', "entry \"Large.zip\" is damaged"), 1) << CaptureLogOutput::all_text();
    // The load had brought Common and Base in before the checksum was reached, so these zeros show
    // that the dependencies were taken back too.
    EXPECT_EQ(cache->package_count(), 0u);
    EXPECT_EQ(TestBlob::live(), 0);
    EXPECT_EQ(FileSystem::Instance()->open_input("large/rows.txt"), nullptr);
}

// Every size an archive or its package states, each made a lie: the package is
// refused with a line naming its file, or loads without what the lie spoiled, and no
// block of a stated size is taken on the way (the heap would end the program for the
// gigabytes).
TEST_F(PackageTest, SizesTheArchiveDoesNotHoldAreRefusedBeforeAnythingIsTaken) {
    // Bytes deflate cannot shrink, so that a deflated entry may claim megabytes more.
    Bytes noise(16384);
    // A xorshift generator with a fixed start gives the same noise on each run. The start must not
    // be zero, since such a generator would then produce nothing but zeros.
    u32 x = 2463534242u;
    for (uint8_t &b : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    const u32 MB = 1u << 20;
    // Both are plain function pointers, which lambdas without captures convert to. Null leaves
    // that layer alone. Stream damage is applied before the archive is made, and archive damage
    // after it, so a lie in the stream sits in an archive that describes it correctly.
    typedef void (*StreamDamage)(Bytes *stream, const Layout &at);
    typedef void (*ZipDamage)(Bytes *zip, const lying_zip::Fields &at);
    // The last two both count as a successful load. They differ in whether the blob behind the
    // data file was reached.
    enum Outcome { Refused, Loads, LoadsUpToTheDamage };
    struct Case {
        const char *what;
        packwriter::ZipMethod method;
        StreamDamage stream;
        ZipDamage zip;
        Outcome outcome;
        const char *why;  // the storage's line, naming the entry
        const char *line; // the cache's line naming the archive; "%s" is its path
    } cases[] = {
        {"a stored entry of 4 GB in a small archive holding a data file of 2.5 GB", packwriter::ZipMethod::Store,
         [](Bytes *s, const Layout &at) { put_u32_at(s, at.first_record, 0xA000000Cu); },
         [](Bytes *z, const lying_zip::Fields &at) {
             // A stored entry has the same size in both fields, so both are changed. The record
             // inside claims 0xA000000C bytes, which fits the claimed entry; the size has to be
             // refused by comparing it with the archive.
             at.set_stored(z, 0xFFFFFF00u);
             at.set_inflated(z, 0xFFFFFF00u);
         },
         Refused, "entry \"Lying.zip\" is damaged (4294967040 bytes stored, the archive holds ",
         "can't open zip storage \"%s\" content\n"},
        {"a stored entry 16 MB longer than its archive", packwriter::ZipMethod::Store,
         [](Bytes *s, const Layout &at) { put_u32_at(s, at.first_record, u32_at(*s, at.first_record) + 15 * MB); },
         [](Bytes *z, const lying_zip::Fields &at) {
             // The stored size is set first because both values start from the inflated size: in
             // the other order the 16 MB would be added to it twice. The record grows by 15 MB and
             // so stays inside the claimed entry.
             at.set_stored(z, at.inflated(*z) + 16 * MB);
             at.set_inflated(z, at.inflated(*z) + 16 * MB);
         },
         Refused, "bytes stored, the archive holds ", "can't open zip storage \"%s\" content\n"},
        {"a deflated entry that inflates to 8 MB less than it claims", packwriter::ZipMethod::Deflate,
         [](Bytes *s, const Layout &at) { put_u32_at(s, at.first_record, u32_at(*s, at.first_record) + 7 * MB); },
         [](Bytes *z, const lying_zip::Fields &at) { at.set_inflated(z, at.inflated(*z) + 8 * MB); }, Refused,
         "bytes inflated)", "can't open zip storage \"%s\" content\n"},
        {"a deflated entry claiming more than deflate can make", packwriter::ZipMethod::Deflate, nullptr,
         [](Bytes *z, const lying_zip::Fields &at) { at.set_inflated(z, 0xF0000000u); }, Refused,
         "(4026531840 bytes claimed from ", "can't open zip storage \"%s\" content\n"},
        {"the local header's extra field reaching past the archive", packwriter::ZipMethod::Store, nullptr,
         [](Bytes *z, const lying_zip::Fields &at) { at.set_extra_length(z, 0xFFFF); }, Refused,
         "the archive holds 0 from there on)", "can't open zip storage \"%s\" content\n"},
        {"the directory's entry name longer than the directory", packwriter::ZipMethod::Store, nullptr,
         [](Bytes *z, const lying_zip::Fields &at) { at.set_directory_name_length(z, 0x7FFF); }, Refused, nullptr,
         "can't open zip storage \"%s\" content\n"},
        {"the directory's entry count", packwriter::ZipMethod::Store, nullptr,
         [](Bytes *z, const lying_zip::Fields &at) { at.set_entry_count(z, 1000); },
         Loads, nullptr, nullptr},
        {"the dependency list's length", packwriter::ZipMethod::Store,
         [](Bytes *s, const Layout &) { put_u32_at(s, 12, 0x7FFFFFF0u); }, nullptr, Refused, nullptr,
         "invalid or corrupted package \"%s\" (dependency list runs past the end)\n"},
        {"the names block's length", packwriter::ZipMethod::Store,
         [](Bytes *s, const Layout &at) { put_u32_at(s, 20 + at.d + at.x, 0x7FFFFFF0u); }, nullptr, Refused, nullptr,
         "invalid or corrupted package \"%s\" (names block runs past the end)\n"},
        {"the record table's length", packwriter::ZipMethod::Deflate,
         [](Bytes *s, const Layout &at) { put_u32_at(s, at.t_at, 0xFFFFFFF0u); }, nullptr, Loads, nullptr,
         "premature end-of-file in res-table of \"%s\"\n"},
        {"a data file record of 2.5 GB in an honest archive", packwriter::ZipMethod::Deflate,
         [](Bytes *s, const Layout &at) { put_u32_at(s, at.first_record, 0xA000000Cu); }, nullptr,
         LoadsUpToTheDamage, nullptr,
         "corrupted record 0 (size 2684354572) in res-table of \"%s\"\n"},
    };
    PackageWriter writer("Lying");
    // The data file comes first and the blob second, so the blob shows whether the loader got past
    // the damaged record.
    writer.add_data_file("lying/noise.bin", noise);
    writer.add_record("TestBlob", "after", bytes("after the file"));
    const std::string path = dir + "/Lying.zip";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, as the damage functions change their bytes in place.
        Bytes stream = writer.build();
        if (c.stream)
            c.stream(&stream, Layout(stream));
        std::string error;
        ASSERT_TRUE(packwriter::write_zip(path, "Lying.zip", stream, &error, c.method)) << error;
        // The finished archive is read back so its header fields can be changed, then written out
        // again under the same name.
        Bytes zip;
        ASSERT_TRUE(packwriter::read_file(path, &zip, &error)) << error;
        if (c.zip)
            c.zip(&zip, lying_zip::Fields(zip));
        fs::remove(path);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(zip.data()), std::streamsize(zip.size()));

        CaptureLogOutput::lines().clear();
        std::vector<u32> held;
        held.reserve(mem_allocator_count()); // taking nothing once the first is read
        for (u32 i = 0; i < mem_allocator_count(); ++i) {
            held.push_back(mem_allocator(i)->current);
            // Lowering each peak to the present use turns the later difference into the largest
            // growth during this load.
            mem_allocator(i)->peak = mem_allocator(i)->current;
        }
        const bool loaded = cache->load_package("Lying");
        // Adding the separate peaks can exceed what was held at any one moment, so the limit below
        // errs on the strict side. An honest load needs little more than the 16 KB of noise, far
        // from 1 MB.
        u64 grown = 0;
        for (u32 i = 0; i < mem_allocator_count(); ++i)
            grown += mem_allocator(i)->peak - held[i];
        EXPECT_LT(grown, u64(MB)) << CaptureLogOutput::all_text();

        EXPECT_EQ(loaded, c.outcome != Refused) << CaptureLogOutput::all_text();
        // Exactly one error line may name the archive; a case without an expected line must have
        // none.
        EXPECT_EQ(logged('E', path), c.line ? 1 : 0) << CaptureLogOutput::all_text();
        if (c.line) {
            char line[512];
            snprintf(line, sizeof(line), c.line, path.c_str());
            EXPECT_EQ(logged('E', line), 1) << CaptureLogOutput::all_text();
        }
        if (c.why) {
            EXPECT_EQ(logged('E', c.why), 1) << CaptureLogOutput::all_text();
        }
        EXPECT_EQ(cache->is_package_loaded("Lying"), c.outcome != Refused);
        // A record whose size cannot be had leaves no way to the next one.
        EXPECT_EQ(blob("Lying:after") != nullptr, c.outcome == Loads);
        cache->unload_package("Lying");
        EXPECT_EQ(TestBlob::live(), 0);
        EXPECT_EQ(InputDataFile::find("LYING/NOISE.BIN"), nullptr);
    }
}

// A name too long for the package list is refused with a log line, whether the
// program asks for it or another package names it as a dependency.
TEST_F(PackageTest, PackageNamesMustFitTheirField) {
    // Collects message boxes for the check at the end: a refused name is a matter for the log and
    // must not stop the program with a box.
    MessageBoxRecorder boxes;
    // 31 characters is the longest name that fits and 32 the first that does not, so the pair
    // tests both sides of the limit.
    std::string longest(31, 'p'), too_long(32, 'q');
    for (const std::string &name : {longest, too_long}) {
        PackageWriter p(name);
        p.add_record("TestBlob", "r", bytes("r"));
        std::string error;
        // The writer refuses the long name; the loader gets it from a hand-made archive.
        ASSERT_TRUE(packwriter::write_zip(dir + "/" + name + ".zip", name + ".zip", p.build(), &error)) << error;
    }
    EXPECT_TRUE(cache->load_package(longest.c_str()));
    const std::string refused = "package name \"" + too_long + "\" is too long (32 characters, at most 31)\n";
    EXPECT_FALSE(cache->load_package(too_long.c_str()));
    EXPECT_EQ(logged('E', refused), 1);
    // The question itself must also cope with the overlong name and answer no.
    EXPECT_FALSE(cache->is_package_loaded(too_long.c_str()));

    PackageWriter needy("Needy");
    needy.add_dependency(too_long);
    needy.add_record("TestBlob", "n", bytes("n"));
    // The writer checks its own package name but lets the overlong dependency through, so the
    // loader is what refuses it.
    write(needy);
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(cache->load_package("Needy"));
    EXPECT_EQ(logged('E', refused), 1);
    // Two lines for one failure: the first gives the reason and the second names the dependency
    // that brought it up.
    EXPECT_EQ(logged('E', "can't load dependency \"" + too_long + "\" of"), 1);
    EXPECT_FALSE(cache->is_package_loaded("Needy"));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(logged('E', "dependency cycle"), 0);
}

} // namespace
