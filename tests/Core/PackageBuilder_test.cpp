// The package writer: the LPK2 layout field by field, the archive around it, and
// the description files of the vantas-pack command.
#include "Core/Hash.h"
#include "Core/StreamBytes.h"
#include "Core/ZipStorage.h"
#include "Core/Stream.h"
#include "PackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using packwriter::Bytes;
using packwriter::PackageWriter;

namespace {

// There is no bounds check here, so tests assert the block lengths before they read at offsets
// derived from them.
u32 word(const Bytes &b, size_t at) { return stream_bytes::le32(b.data() + at); }
// Takes an explicit length so that the NUL padding stays in the string and can be compared.
std::string text(const Bytes &b, size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

struct TempDir {
    TempDir() {
        // mkdtemp writes the final name into its argument, which therefore has to be a writable
        // array.
        char pattern[] = "/tmp/vantas-pack-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        // With an error_code, remove_all reports a failure through it instead of throwing out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void put(const std::string &relative, const std::string &content) const {
        fs::create_directories(fs::path(path + "/" + relative).parent_path());
        std::ofstream(path + "/" + relative, std::ios::binary) << content;
    }
    std::string path;
};

// Each block starts with its length, so every offset follows from the lengths before it. Here the
// dependencies are 20 bytes from 16, the index 16 bytes from 40, the names 24 bytes from 60, and
// the records start at 88.
TEST(PackageWriter, LaysOutTheStreamFieldByField) {
    PackageWriter w("Pk");
    // Padding: the text, at least one NUL, a multiple of 4 in all.
    w.add_dependency("Ab");    // 4 bytes
    w.add_dependency("Cdefg"); // 8
    w.add_dependency("Wxyz");  // 8
    w.add_record("Texture", "logo", bytes("12345"));
    w.add_data_file("gui/a.lcfg", bytes(""));
    const Bytes b = w.build();

    EXPECT_EQ(text(b, 0, 4), "LPK2");
    const u32 d = word(b, 12);
    ASSERT_EQ(d, 20u);
    EXPECT_EQ(text(b, 16, d), std::string("Ab\0\0Cdefg\0\0\0Wxyz\0\0\0\0", 20));
    const u32 x = word(b, 16 + d);
    ASSERT_EQ(x, 16u);
    const u32 n = word(b, 20 + d + x);
    // "Pk:logo" (7 -> 8) and "Pk:GUI/A.LCFG" (13 -> 16).
    ASSERT_EQ(n, 24u);
    const u32 names_at = 24 + d + x;
    EXPECT_EQ(text(b, names_at, n), std::string("Pk:logo\0Pk:GUI/A.LCFG\0\0\0", 24));
    const u32 t = word(b, names_at + n);
    const u32 first = names_at + n + 4;
    ASSERT_EQ(t, (16u + 5) + 16u);
    ASSERT_EQ(b.size(), first + t);

    // Records: {size, class id, name position, 0, payload}.
    EXPECT_EQ(word(b, first), 12u + 5);
    EXPECT_EQ(word(b, first + 4), hash_string("Texture"));
    // Name positions count from the start of the stream, unlike the index entries below, which
    // count from offset 12.
    EXPECT_EQ(word(b, first + 8), names_at);
    EXPECT_EQ(word(b, first + 12), 0u);
    EXPECT_EQ(text(b, first + 16, 5), "12345");
    // Records are not padded: the second one starts at 88 + 21 = 109, whatever its alignment.
    const u32 second = first + 21;
    EXPECT_EQ(word(b, second), 12u);
    EXPECT_EQ(word(b, second + 4), hash_string("InputDataFile"));
    EXPECT_EQ(word(b, second + 8), names_at + 8);

    // The index: hashes of the full names, ascending, each pointing at its
    // record's size word counted from offset 12.
    const u32 index_at = 20 + d;
    std::vector<std::pair<u32, u32>> expected = {{hash_string("Pk:logo"), first - 12},
                                                 {hash_string("Pk:GUI/A.LCFG"), second - 12}};
    // The order depends on the hash values and not on the order of adding, so the expected pairs
    // are sorted the same way.
    std::sort(expected.begin(), expected.end());
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(word(b, index_at + 8 * i), expected[i].first);
        EXPECT_EQ(word(b, index_at + 8 * i + 4), expected[i].second);
    }
}

TEST(PackageWriter, WritesOneEntryNamedLikeTheArchive) {
    TempDir dir;
    PackageWriter w("Menu");
    // A long run of one byte makes the payload large, so the entry has to come back complete
    // through the storage's stream.
    w.add_record("TestBlob", "x", bytes(std::string(100000, 'z')));
    std::string error;
    ASSERT_TRUE(w.write(dir.path + "/Menu.zip", &error)) << error;

    StorageZip *zip = StorageZip::create((dir.path + "/Menu.zip").c_str());
    ASSERT_NE(zip, nullptr);
    DynArray<AString> entries;
    ASSERT_TRUE(zip->enum_entries("*", &entries));
    ASSERT_EQ(entries.count(), 1u);
    EXPECT_STREQ(entries[0].text(), "Menu.zip");
    InStream *entry = zip->open_input("Menu.zip");
    ASSERT_NE(entry, nullptr);
    // Building again has to give the same bytes that write() stored.
    Bytes expected = w.build();
    ASSERT_EQ(entry->size(), expected.size());
    Bytes got(expected.size());
    entry->read_bytes(u32(got.size()), got.data());
    EXPECT_EQ(got, expected);
    // The entry stream goes back to the storage before the storage itself is deleted.
    zip->close_stream(entry);
    delete zip;
}

// A package loads under its archive's file name, so the writer compares the two before it writes.
// The name limit is 31 characters, and a missing target folder is an error, not something to
// create.
TEST(PackageWriter, RefusesArchivesThatWouldNotLoadUnderItsName) {
    TempDir dir;
    struct Case {
        std::string package, archive, record_name, message;
    } cases[] = {
        {"Menu", "Other.zip", "", "would load as package \"Other\""},
        {std::string(32, 'n'), std::string(32, 'n') + ".zip", "", "must have 1 to 31 characters"},
        {"", ".zip", "", "must have 1 to 31 characters"},
        {"Menu", "Menu.zip", "no-prefix", "has no package prefix"},
        {"Menu", "missing-folder/Menu.zip", "", "can't create"},
    };
    for (const Case &c : cases) {
        PackageWriter w(c.package);
        // add_record_named takes the full name as it is; add_record would have put the package
        // prefix in front.
        if (!c.record_name.empty())
            w.add_record_named("TestBlob", c.record_name, bytes("x"));
        std::string error;
        EXPECT_FALSE(w.write(dir.path + "/" + c.archive, &error)) << c.archive;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(PackageDescription, ReadsDirectivesAndSources) {
    TempDir dir;
    dir.put("screens/menu.lcfg", "menu = 1\n");
    dir.put("GUI/cursor.lcfg", "cursor");
    // The length is given because the content holds a NUL, where a plain literal would end.
    dir.put("art/logo image.bin", std::string("\x01\x00\x02", 3));
    // Covers comments after a directive, blank lines, quoted names with spaces, a leading tab, a
    // CR before the newline and a last line without a newline. "file" with one name uses it both
    // as the packaged name and as the source path; with two, the source comes second.
    const std::string description = "# the main menu\n"
                                    "\n"
                                    "depends Common   # shared art\n"
                                    "depends \"Sound Set\"\n"
                                    "file GUI/menu.lcfg screens/menu.lcfg\n"
                                    "\tfile GUI/cursor.lcfg\r\n"
                                    "record Texture logo \"art/logo image.bin\"";
    PackageWriter w("MainMenu");
    std::string error;
    ASSERT_TRUE(packwriter::read_description(description, dir.path, &w, &error)) << error;

    ASSERT_EQ(w.dependencies(), (std::vector<std::string>{"Common", "Sound Set"}));
    ASSERT_EQ(w.records().size(), 3u);
    EXPECT_EQ(w.records()[0].class_name, "InputDataFile");
    // Data file names are stored in upper case, while the name of the record directive below keeps
    // its case.
    EXPECT_EQ(w.records()[0].full_name, "MainMenu:GUI/MENU.LCFG");
    EXPECT_EQ(w.records()[0].payload, bytes("menu = 1\n"));
    EXPECT_EQ(w.records()[1].full_name, "MainMenu:GUI/CURSOR.LCFG");
    EXPECT_EQ(w.records()[1].payload, bytes("cursor"));
    EXPECT_EQ(w.records()[2].class_name, "Texture");
    EXPECT_EQ(w.records()[2].full_name, "MainMenu:logo");
    EXPECT_EQ(w.records()[2].payload, bytes(std::string("\x01\x00\x02", 3)));
}

TEST(PackageDescription, NamesTheLineOfEveryError) {
    TempDir dir;
    dir.put("a.txt", "a");
    struct Case {
        const char *description, *message;
    } cases[] = {
        {"depends A\ntexture logo a.txt\n", "line 2: expected"},
        {"depends\n", "line 1: expected"},
        {"record Texture logo\n", "line 1: expected"},
        {"file a.txt a.txt extra\n", "line 1: expected"},
        {"\n\nfile \"a.txt\n", "line 3: missing closing quote"},
        {"file a.txt\nfile b.txt\n", "line 2: can't open \""},
        {"record Texture x missing.bin\n", "line 1: can't open \""},
    };
    for (const Case &c : cases) {
        PackageWriter w("P");
        std::string error;
        EXPECT_FALSE(packwriter::read_description(c.description, dir.path, &w, &error)) << c.description;
        // rfind from position 0 tests for a prefix: the line number has to open the message.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

} // namespace
