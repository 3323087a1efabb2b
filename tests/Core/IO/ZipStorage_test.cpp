// Zip storage: archives written here with minizip's zip functions, read back
// entry by entry; damaged and cut archives fail with a line and never crash.
#include "Core/IO/ZipStorage.h"

#include "Core/IO/InMemStream.h"
#include "Core/IO/Stream.h"
#include "Core/IO/ZipEntryStream.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

// One archive member, as a test writes it and as it expects to read it back. The name is stored
// exactly as given, and deflate chooses between compressing the data and storing it as it is.
struct Entry {
    std::string name, data;
    bool deflate;
};

// Takes the length from the stream's own size() and expects one read_bytes call to deliver it all,
// so the stream must stand at its start. A short read is a test failure but doesn't stop the test:
// the rest of the result stays zero bytes. An empty stream isn't read at all.
std::string read_whole(InStream *stream) {
    std::string data(stream->size(), '\0');
    if (!data.empty()) {
        EXPECT_EQ(stream->read_bytes(u32(data.size()), &data[0]), data.size());
    }
    return data;
}

// Text that deflate shrinks well but not to nothing.
std::string sample(size_t size, unsigned seed) {
    // Whole lines are added until the length is reached, then resize cuts the last one off where
    // needed. The generator's sequence is fixed by the C++ standard, so the same size and seed
    // give the same text on every run, and a failing case can be repeated.
    std::string out;
    std::mt19937 random(seed);
    while (out.size() < size)
        out += "line " + std::to_string(random() % 50) + " of the sample text\n";
    out.resize(size);
    return out;
}

class ZipStorageTest : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running. Without that, dir could stay empty
    // and the tests would put their archives into the root directory.
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
    }

    // Entries go into the archive in the order of the list, which the enumeration test relies on.
    // The expectations don't stop the test, so a failed write shows up here as well as in whatever
    // the caller checks next.
    std::string write_zip(const std::string &name, const std::vector<Entry> &entries) {
        std::string path = dir + "/" + name;
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        EXPECT_NE(zip, nullptr);
        for (const Entry &e : entries) {
            // Date and attributes are zeroed, so no stray memory gets into the headers and the
            // archive's bytes don't depend on the clock. The seeded damage further down needs the
            // same bytes each time to be repeatable.
            zip_fileinfo info;
            memset(&info, 0, sizeof(info));
            // Method 0 stores the data without compressing it. The compression level is passed
            // either way but matters to deflated entries alone.
            EXPECT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          e.deflate ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION),
                      ZIP_OK);
            EXPECT_EQ(zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())), ZIP_OK);
            EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
        return path;
    }
    // Gives the file's raw bytes. A file that can't be opened gives an empty string, not a
    // failure.
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A new file each time: emptying one in place can make the file system flush it.
    static void write(const std::string &path, const std::string &bytes) {
        unlink(path.c_str());
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the caller opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The fixture is built anew for each test, so files of the same name in different tests don't
    // meet.
    TempDir temp{"zip"};
    std::string dir;
};

// Built once and shared by most tests. Several of them count on its details: "config text" is 11
// bytes, "repeated ending" is 15, big.bin is exactly 100000, and no name is the beginning of
// another, which locate() needs. Change an entry and the numbers in those tests must follow.
const std::vector<Entry> &standard_entries() {
    static const std::vector<Entry> entries = {
        {"Data/Config.TXT", "config text", false},
        {"big.bin", sample(100000, 1), true},
        {"empty.dat", "", true},
        {"abcabc", "repeated ending", false},
        {"Scripts/main.lua", sample(3000, 2), true},
    };
    return entries;
}

TEST_F(ZipStorageTest, EntriesReadBackWhole) {
    std::string path = write_zip("pack.zip", standard_entries());
    StorageZip *zip = StorageZip::create(path.c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_TRUE(zip->is_open());
    for (const Entry &e : standard_entries()) {
        SCOPED_TRACE(e.name);
        InStream *in = zip->open_input(e.name.c_str());
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->size(), e.data.size());
        // Checked before the first read: an empty entry stands at its end as soon as it is opened,
        // the others don't.
        EXPECT_EQ(in->is_eof(), e.data.empty());
        EXPECT_EQ(read_whole(in), e.data);
        zip->close_stream(in);
    }
    EXPECT_EQ(zip->stream_count(), 0u);
    delete zip;
    // Looked at after the delete, so a line written while the storage is torn down would count
    // too.
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(ZipStorageTest, NamesMustMatchExactly) {
    std::string path = write_zip("names.zip", standard_entries());
    StorageZip *zip = StorageZip::create((dir + "\\NAMES.ZIP").c_str()); // the archive itself is found as on Windows
    ASSERT_NE(zip, nullptr);
    // Most of these are near misses of a stored name: other letter case, a backslash, the
    // directory left out, a slash in front. The backslash that works in the archive's own path
    // above is not translated for names inside it.
    for (const char *name : {"data/config.txt", "Data\\Config.TXT", "DATA/CONFIG.TXT", "Config.TXT", "/Data/Config.TXT",
                             "", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(zip->open_input(name), nullptr);
        EXPECT_EQ(zip->open_output(name), nullptr);
    }
    EXPECT_EQ(zip->open_input(nullptr), nullptr);
    EXPECT_EQ(zip->stream_count(), 0u);
    EXPECT_TRUE(CaptureLogOutput::lines().empty()); // a missing entry is the caller's to report
    delete zip;
}

TEST_F(ZipStorageTest, OutputIsAWritableCopy) {
    std::string path = write_zip("out.zip", standard_entries());
    // Kept for the comparison at the end, which shows that writing to an entry's output stream
    // never reaches the archive file.
    std::string before = read(path);
    StorageZip *zip = StorageZip::create(path.c_str());
    ASSERT_NE(zip, nullptr);
    OutStream *out = zip->open_output("Data/Config.TXT");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->size(), 11u);
    EXPECT_EQ(out->write_bytes("CHANGED", 7), 7u);
    // Output streams are counted together with input streams.
    EXPECT_EQ(zip->stream_count(), 1u);
    // Opened while the changed copy is still open: the reader must get the archive's text, not the
    // 7 bytes just written over the other stream's data.
    InStream *in = zip->open_input("Data/Config.TXT");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(read_whole(in), "config text");
    zip->close_stream(out);
    zip->close_stream(in);
    delete zip;
    EXPECT_EQ(read(path), before);
}

TEST_F(ZipStorageTest, EnumEntriesAppends) {
    StorageZip *zip = StorageZip::create(write_zip("enum.zip", standard_entries()).c_str());
    ASSERT_NE(zip, nullptr);
    DynArray<AString> out;
    AString kept;
    // An item put in beforehand must still be first in the list afterwards, so the call adds to
    // the list and doesn't replace it.
    kept.set("kept");
    out.append(kept);
    EXPECT_TRUE(zip->enum_entries("*", &out));
    std::vector<std::string> names;
    for (const AString &s : out)
        names.push_back(s.text());
    // Entries come in the order they were written, the empty one included.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Data/Config.TXT", "big.bin", "empty.dat", "abcabc",
                                               "Scripts/main.lua"}));
    out.clear();
    EXPECT_TRUE(zip->enum_entries("*.TXT", &out));
    ASSERT_EQ(out.count(), 1u);
    EXPECT_STREQ(out[0].text(), "Data/Config.TXT");
    out.clear();
    // Finding nothing is still a success: the call answers true and the list stays empty. False is
    // for a call that can't be carried out, such as the null list below.
    EXPECT_TRUE(zip->enum_entries("*.txt", &out)); // letter case counts
    EXPECT_EQ(out.count(), 0u);
    EXPECT_FALSE(zip->enum_entries("*", nullptr));
    delete zip;
}

TEST_F(ZipStorageTest, ExistsMatchesTheEndOfNames) {
    StorageZip *zip = StorageZip::create(write_zip("exists.zip", standard_entries()).c_str());
    ASSERT_NE(zip, nullptr);
    // A name is found if some entry's name ends with it, where a star stands for any run of
    // characters. "Scripts*" matches because the star takes "/main.lua", while "Scripts" alone
    // ends no name. "abc" is the hard one: its first match in "abcabc" is at 0 with three letters
    // left over, so the search must go on to the match at 3. The empty name ends every name.
    struct Case {
        const char *name;
        bool found;
    } cases[] = {
        {"TXT", true},          {"Config.TXT", true}, {"Data/Config.TXT", true}, {"abc", true}, // "abcabc"
        {"main.lua", true},     {"txt", false},       {"Data", false},           {"x/Data/Config.TXT", false},
        {"*.lua", true},        {"Scripts*", true},   {"Scripts", false},        {"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zip->exists(c.name), c.found);
    }
    EXPECT_FALSE(zip->exists(nullptr));
    // No stored name ends in x, so 2000 stars before it can't help. A matcher that branched at
    // each star would take far too long to find that out.
    EXPECT_FALSE(zip->exists((std::string(2000, '*') + "x").c_str()));
    // The walk leaves the archive usable for the next lookup.
    InStream *in = zip->open_input("big.bin");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->size(), 100000u);
    zip->close_stream(in);
    delete zip;
}

TEST_F(ZipStorageTest, StreamsAreClosedOnce) {
    StorageZip *zip = StorageZip::create(write_zip("close.zip", standard_entries()).c_str());
    ASSERT_NE(zip, nullptr);
    InStream *a = zip->open_input("abcabc");
    InStream *b = zip->open_input("Data/Config.TXT");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(zip->stream_count(), 2u);
    zip->close_stream(a);
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
    // Neither the stream already closed nor null is in the storage's list of open streams. Each
    // call gives one warning, hence two lines, and the count below stays at 1 for the stream that
    // is still open.
    zip->close_stream(a);
    zip->close_stream(nullptr);
    ASSERT_EQ(CaptureLogOutput::lines().size(), 2u);
    for (const CapturedLine &line : CaptureLogOutput::lines()) {
        EXPECT_EQ(line.level, 'W');
        EXPECT_EQ(line.category, "StorageZip");
        EXPECT_EQ(line.text, "attempt to close not open file, ignoring\n");
    }
    EXPECT_EQ(zip->stream_count(), 1u);
    EXPECT_EQ(read_whole(b), "config text");

    // Entry streams outlive the archive; the caller then owns what it kept.
    EXPECT_TRUE(zip->close());
    // Closing works once. From here on the object stays usable for calls, but each one fails:
    // lookups find nothing and enumerating answers false.
    EXPECT_FALSE(zip->close());
    EXPECT_FALSE(zip->is_open());
    EXPECT_EQ(zip->open_input("abcabc"), nullptr);
    DynArray<AString> out;
    EXPECT_FALSE(zip->enum_entries("*", &out));
    EXPECT_FALSE(zip->exists("abc"));
    delete zip;
    // The earlier read left the stream at its end, so it is wound back first. The archive is gone
    // by now, so this read can be served only from data the stream holds itself.
    b->seek(0);
    EXPECT_EQ(read_whole(b), "config text");
    // With no storage left to hand it back to, the stream is deleted directly.
    delete b;
}

TEST_F(ZipStorageTest, ArchivesThatCannotBeOpened) {
    // Begins with the signature of a local entry header but has no directory at its end, so the
    // first bytes alone must not be enough to accept a file.
    write(dir + "/not-a-zip.zip", "PK\3\4 this is not really an archive at all");
    write(dir + "/empty.zip", "");
    fs::create_directory(dir + "/folder.zip");
    for (std::string path : {dir + "/missing.zip", dir + "/not-a-zip.zip", dir + "/empty.zip", dir + "/folder.zip"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(StorageZip::create(path.c_str()), nullptr);
    }
    EXPECT_EQ(StorageZip::create(nullptr), nullptr);
    // create() reports failure by null, open() on an object made by hand by false. Both ways are
    // covered.
    StorageZip zip;
    EXPECT_FALSE(zip.open(nullptr));
    EXPECT_FALSE(zip.open(("/" + std::string(2000, 'p')).c_str()));
    EXPECT_TRUE(CaptureLogOutput::lines().empty()); // the caller names the archive it wanted
}

// Byte offsets of one entry's header fields, found by the entry's name.
struct Headers {
    // local and central are where the entry's two headers begin, npos if not found. data is the
    // first byte of its contents and stays 0 unless the local header is found.
    size_t local, central, data;
};

// Finds headers by their signatures and compares the name that follows the fixed part, 46 bytes in
// the central directory and 30 in a local header. Only as many characters as the name has are
// compared and the last match wins, so the name must not be the beginning of another entry's.
Headers locate(const std::string &zip, const std::string &name) {
    Headers h = {std::string::npos, std::string::npos, 0};
    for (size_t at = zip.find("PK\1\2"); at != std::string::npos; at = zip.find("PK\1\2", at + 4))
        if (zip.compare(at + 46, name.size(), name) == 0)
            h.central = at;
    for (size_t at = zip.find("PK\3\4"); at != std::string::npos; at = zip.find("PK\3\4", at + 4))
        if (zip.compare(at + 30, name.size(), name) == 0)
            h.local = at;
    if (h.local != std::string::npos) {
        // Both lengths are two bytes, low byte first. For "Data/Config.TXT" with no extra field
        // the contents begin 30 + 15 + 0 = 45 bytes after the local header.
        size_t name_length = u8(zip[h.local + 26]) | u8(zip[h.local + 27]) << 8;
        size_t extra = u8(zip[h.local + 28]) | u8(zip[h.local + 29]) << 8;
        h.data = h.local + 30 + name_length + extra;
    }
    return h;
}

// Writes low byte first, the order zip uses: 100000 is 0x000186A0 and becomes A0 86 01 00. It
// overwrites in place, so offsets found by locate() stay right.
void put32(std::string &bytes, size_t at, u32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// The counterpart of put32. Each byte goes through u8 first, because a plain char may be signed
// and a byte such as A0 would then fill the upper bits with ones.
u32 get32(const std::string &bytes, size_t at) {
    u32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= u32(u8(bytes[at + i])) << (8 * i);
    return value;
}

TEST_F(ZipStorageTest, DamagedEntriesFailWithALine) {
    std::string path = write_zip("good.zip", standard_entries());
    // Each case damages its own copy of these bytes, so no damage carries over into the next case.
    const std::string good = read(path);
    struct Case {
        const char *what;
        const char *entry;
        // A plain function pointer, so the damage functions can't capture anything: what they need
        // comes from the bytes and the offsets.
        void (*damage)(std::string &zip, const Headers &h);
        // A piece of the log text that must appear, specific enough to show that the intended
        // check refused the entry and not some other one.
        const char *line;
        // Refused when opened to be read as it inflates, not found damaged at its end:
        // what it claims is known false before a reader takes a block of that size.
        bool refused_at_open;
    } cases[] = {
        {"stored data changed", "Data/Config.TXT", [](std::string &z, const Headers &h) { z[h.data + 3] ^= 0x20; },
         "checksum mismatch", false},
        {"deflated data changed", "Scripts/main.lua",
         [](std::string &z, const Headers &h) {
             // Overwrites 30 bytes inside the compressed data and leaves both headers alone, so
             // the sizes and the checksum field still claim the original contents.
             for (size_t i = 10; i < 40; ++i)
                 z[h.data + i] = char(0xA5 ^ i);
         },
         "is damaged", true},
        {"size claims more than the data holds", "big.bin",
         [](std::string &z, const Headers &h) {
             // The size is changed in the directory and in the local header alike. If only one
             // changed, the entry would fail because its headers disagree, which is a case of its
             // own below.
             u32 size = get32(z, h.central + 24) + 100;
             put32(z, h.central + 24, size);
             put32(z, h.local + 22, size);
         },
         "100000 of 100100 bytes", true},
        // Sizes no deflated or stored data can have: refused before a block is taken.
        {"deflated size of gigabytes", "big.bin",
         [](std::string &z, const Headers &h) {
             put32(z, h.central + 24, 0xF0000000u);
             put32(z, h.local + 22, 0xF0000000u);
         },
         "(4026531840 bytes claimed from", true},
        {"stored size larger than stored", "Data/Config.TXT",
         [](std::string &z, const Headers &h) {
             // Only the unpacked size is raised. The stored size keeps its 11 bytes, and for data
             // that isn't compressed the two must be equal.
             put32(z, h.central + 24, 100000);
             put32(z, h.local + 22, 100000);
         },
         "(100000 bytes claimed from 11 stored)", true},
        {"stored entry reaching a megabyte past the archive's end", "abcabc",
         [](std::string &z, const Headers &h) {
             // Stored and unpacked size are raised together in both headers, 15 + 1048576 =
             // 1048591, so they agree with one another. Only the length of the archive itself
             // shows that the claim is false.
             const u32 size = get32(z, h.central + 24) + (1u << 20);
             for (size_t at : {h.central + 20, h.central + 24, h.local + 18, h.local + 22})
                 put32(z, at, size);
         },
         "(1048591 bytes stored, the archive holds ", true},
        {"headers disagree", "empty.dat", [](std::string &z, const Headers &h) { put32(z, h.central + 24, 7); },
         "can't open entry", true},
        {"checksum field changed", "abcabc",
         [](std::string &z, const Headers &h) {
             // Flips the lowest bit of the checksum in both headers. The headers agree and the
             // data is whole, so the mismatch can't be seen until all the data has been summed.
             put32(z, h.central + 16, get32(z, h.central + 16) ^ 1);
             put32(z, h.local + 14, get32(z, h.local + 14) ^ 1);
         },
         "checksum mismatch", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        Headers h = locate(bytes, c.entry);
        ASSERT_NE(h.central, std::string::npos);
        ASSERT_NE(h.local, std::string::npos);
        c.damage(bytes, h);
        std::string damaged = dir + "/damaged.zip";
        write(damaged, bytes);
        // The checks below look at the first line, which must come from this case and not from the
        // one before.
        CaptureLogOutput::lines().clear();
        StorageZip *zip = StorageZip::create(damaged.c_str());
        // The archive as a whole still opens: damage to one entry is reported when that entry is
        // opened.
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(zip->open_input(c.entry), nullptr);
        EXPECT_EQ(zip->open_output(c.entry), nullptr);
        EXPECT_EQ(zip->stream_count(), 0u);
        ASSERT_FALSE(CaptureLogOutput::lines().empty());
        EXPECT_EQ(CaptureLogOutput::lines()[0].level, 'E');
        EXPECT_EQ(CaptureLogOutput::lines()[0].category, "StorageZip");
        EXPECT_NE(CaptureLogOutput::lines()[0].text.find(c.entry), std::string::npos);
        EXPECT_TRUE(CaptureLogOutput::contains(c.line)) << CaptureLogOutput::all_text();
        // Read as it inflates, the entry is refused at once or found damaged at its
        // end, with a line naming it.
        CaptureLogOutput::lines().clear();
        ZipEntryStream *streamed = zip->open_streamed(c.entry);
        EXPECT_EQ(streamed == nullptr, c.refused_at_open);
        if (streamed) {
            // Takes memory for the size the entry claims. That is why the case claiming gigabytes
            // has to be refused at open, before a reader gets this far.
            std::string ignored(streamed->size(), '\0');
            if (!ignored.empty())
                streamed->read_bytes(u32(ignored.size()), &ignored[0]);
            // Reading hands out damaged bytes without the test expecting an error there; it is
            // this call after the read that must tell the contents are wrong.
            EXPECT_FALSE(zip->verify_streamed(streamed, c.entry));
            zip->close_stream(streamed);
        }
        EXPECT_EQ(zip->stream_count(), 0u);
        EXPECT_TRUE(CaptureLogOutput::contains(c.entry)) << CaptureLogOutput::all_text();
        // The other entries are untouched.
        InStream *in = zip->open_input("Data/Config.TXT");
        // Where this very entry is the damaged one, there is no other entry to compare here.
        if (strcmp(c.entry, "Data/Config.TXT") != 0) {
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(read_whole(in), "config text");
            zip->close_stream(in);
        }
        delete zip;
    }
}

// An entry read as it inflates answers every read, skip, step back and seek as the
// whole entry in memory does: small reads through the window, large ones straight
// into the reader's memory, steps back before the window by inflating again.
TEST_F(ZipStorageTest, AStreamedEntryReadsLikeTheWholeEntry) {
    // Word reads a 32-bit number and ignores n. For the others n is a number of bytes, the target
    // of a seek, or the limit given to read_string.
    enum Op { Read, Skip, Back, Seek, Word, Line };
    struct Step {
        Op op;
        u32 n;
    };
    struct Case {
        const char *what;
        bool deflate;
        std::vector<Step> steps;
    } cases[] = {
        {"small reads across the window's edges", true, {{Read, 1000}, {Read, 70000}, {Word, 0}, {Read, 3}}},
        {"a large read straight through, then values", true, {{Read, 10}, {Read, 200000}, {Word, 0}, {Read, 5}}},
        {"a skip past the window, then a step back", true, {{Skip, 100000}, {Read, 4}, {Back, 8}, {Read, 16}}},
        {"a step back before the window", true, {{Read, 200000}, {Back, 150000}, {Read, 100}, {Word, 0}}},
        {"seeks both ways and past the end", true,
         {{Seek, 250000}, {Word, 0}, {Seek, 10}, {Read, 4}, {Seek, 299999}, {Read, 4}, {Seek, 300000}, {Word, 0}}},
        {"a skip and a step back past the ends", false, {{Skip, 400000}, {Back, 10}, {Read, 8}, {Skip, 299990}}},
        {"lines", true, {{Line, 20}, {Line, 64}, {Skip, 70000}, {Line, 200}, {Line, 1}, {Read, 9}}},
        {"a value cut by the end", false, {{Seek, 299998}, {Word, 0}, {Read, 10}}},
    };
    // The steps above are laid out for exactly 300000 bytes: 299998 leaves half a word, 299999 a
    // single byte, and 300000 is the end itself.
    const std::string data = sample(300000, 9);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_zip("streamed.zip", {{"entry", data, c.deflate}});
        StorageZip *zip = StorageZip::create(path.c_str());
        ASSERT_NE(zip, nullptr);
        ZipEntryStream *streamed = zip->open_streamed("entry");
        ASSERT_NE(streamed, nullptr);
        // No other entry while this one streams.
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(zip->open_input("entry"), nullptr);
        EXPECT_TRUE(CaptureLogOutput::contains("while another is read as it inflates"));
        // The model to compare with: the same bytes in memory, driven through the same InStream
        // calls.
        InMemStream whole(data.data(), u32(data.size()));
        InStream *streams[] = {&whole, streamed};
        std::string said[2];
        // Positions carry over from step to step, so after a first mismatch the later ones may
        // only be its consequence.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &step = c.steps[i];
            std::string out[2];
            for (int s = 0; s < 2; ++s) {
                InStream *in = streams[s];
                CaptureLogOutput::lines().clear();
                // One byte more than asked for, so there is something to point at when n is 0, and
                // room for a zero behind a string of n characters.
                std::string buffer(step.n + 1, '\0');
                switch (step.op) {
                case Read:
                    // Cut to the count the call returned, so a read that comes up short is
                    // compared by its length as well as its bytes.
                    buffer.resize(in->read_bytes(step.n, &buffer[0]));
                    break;
                case Skip:
                    in->skip(step.n);
                    break;
                case Back:
                    in->back(step.n);
                    break;
                case Seek:
                    buffer = in->seek(step.n) ? "sought" : "refused";
                    break;
                case Word:
                    buffer = std::to_string(in->read_LE_uint32());
                    break;
                case Line:
                    in->read_string(step.n, &buffer[0]);
                    buffer.resize(strlen(buffer.c_str()));
                    break;
                }
                // Joins the result, the position and the end flag into one string, so a seek to 10
                // that works gives "sought@10". Skip and Back return nothing: their buffer is the
                // same zeros for both streams, and the position is what tells them apart.
                out[s] = buffer + "@" + std::to_string(in->cur_pos()) + (in->is_eof() ? " eof" : "");
                // Both streams must also say the same in the log, compared by the first line of
                // the step.
                said[s] = CaptureLogOutput::lines().empty() ? "" : CaptureLogOutput::lines()[0].text;
            }
            EXPECT_EQ(out[0], out[1]) << "step " << i;
            EXPECT_EQ(said[0], said[1]) << "step " << i;
        }
        // The lines case stops far short of the end and others have jumped about, yet the check
        // must succeed: it may not depend on the caller having read everything in order.
        EXPECT_TRUE(zip->verify_streamed(streamed, "entry"));
        zip->close_stream(streamed);
        EXPECT_EQ(zip->stream_count(), 0u);
        // The archive serves its entries again.
        InStream *again = zip->open_input("entry");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(read_whole(again), data);
        zip->close_stream(again);
        delete zip;
    }
}

TEST_F(ZipStorageTest, CutAndScrambledArchivesNeverCrash) {
    // Kept small because the first loop below opens the archive once for every possible length.
    std::vector<Entry> entries = {{"a.txt", "first entry", false}, {"b.bin", sample(2000, 3), true},
                                  {"c/d.txt", sample(300, 4), true}};
    const std::string good = read(write_zip("small.zip", entries));
    std::string path = dir + "/broken.zip";

    // Cut anywhere: the directory at the end is gone or damaged.
    for (size_t length = 0; length < good.size(); ++length) {
        write(path, good.substr(0, length));
        StorageZip *zip = StorageZip::create(path.c_str());
        // Refusing the archive is a good outcome here, as is refusing an entry below. What must
        // not happen is a crash, or an entry that opens with the wrong data.
        if (!zip)
            continue;
        for (const Entry &e : entries) {
            InStream *in = zip->open_input(e.name.c_str());
            if (in) {
                EXPECT_EQ(read_whole(in), e.data) << "cut at " << length;
                zip->close_stream(in);
            }
        }
        DynArray<AString> out;
        // The answers are ignored, since a damaged directory may list anything. The calls are
        // there to walk it.
        zip->enum_entries("*", &out);
        zip->exists("txt");
        delete zip;
    }

    // Bytes changed at random: whatever still opens holds exactly its data.
    std::mt19937 random(20240611);
    u32 opened = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = good;
        // One to three changes per round. The value combined with a byte is 1 to 255, never 0, so
        // each change alters the byte it hits.
        int flips = 1 + int(random() % 3);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] ^= char(1 + random() % 255);
        write(path, bytes);
        StorageZip *zip = StorageZip::create(path.c_str());
        if (!zip)
            continue;
        for (const Entry &e : entries) {
            InStream *in = zip->open_input(e.name.c_str());
            if (!in) {
                ++refused;
                continue;
            }
            ++opened;
            EXPECT_EQ(read_whole(in), e.data) << "round " << round << ", " << e.name;
            zip->close_stream(in);
        }
        DynArray<AString> out;
        zip->enum_entries("*", &out);
        delete zip;
    }
    // Both outcomes must have occurred, or the rounds would have proved nothing about one of them.
    // Archives refused as a whole count towards neither.
    EXPECT_GT(opened, 0u);
    EXPECT_GT(refused, 0u);
}

} // namespace
