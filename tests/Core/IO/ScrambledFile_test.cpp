// Scrambled files: the keyed byte scrambler, the scrambling writer and the reader.
#include "LogCapture.h"

#include "Core/IO/ScrambledFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks that scrambling subtracts a repeating key from the data modulo 256 and that reading adds
// it back. The first tests drive the scrambler on memory alone; the rest go through a fixture that
// writes files into a temporary folder and compares raw disk bytes with what the reader returns. A
// writer takes its key, is opened, filled and then closed, and the closing is what scrambles the
// file. Log lines are captured throughout, so tests can require silence or one exact message.
typedef std::vector<u8> Bytes;

// Four bytes: 0x6B, 0xE9, 0x79, 0x21. The hex escape ends at 'y' because that is no hex digit; a
// letter from a to f there would be swallowed into it.
const char *const Key = "k\xE9y!";

TEST(ByteScrambler, SubtractsTheKeyCyclicallyAcrossCalls) {
    // 0xFF acts as minus one modulo 256, so subtracting it from 10 gives 11; the final 0 less key
    // byte 1 wraps to 0xFF.
    const u8 key[3] = {1, 2, 0xFF};
    Bytes data = {10, 10, 10, 10, 10, 10, 0};
    ByteScrambler whole(key, 3);
    whole.scramble(data.data(), 7);
    EXPECT_EQ(data, (Bytes{9, 8, 11, 9, 8, 11, 0xFF})); // key bytes 0,1,2,0,1,2,0, modulo 256

    Bytes pieces = {10, 10, 10, 10, 10, 10, 0};
    ByteScrambler split(key, 3);
    split.scramble(pieces.data(), 2); // the position carries over
    split.scramble(pieces.data() + 2, 5);
    EXPECT_EQ(pieces, data);
    // Seven bytes through a three-byte key leave the position at 7 mod 3 = 1, an index into the
    // key and not a count of bytes.
    EXPECT_EQ(split.position(), 1u);
}

TEST(ByteScrambler, DescrambleRestoresEveryByteValue) {
    // Three rounds of all 256 values: as 256 mod 5 is 1, each value meets three neighbouring key
    // bytes instead of the same one every time.
    Bytes all(256 * 3);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = u8(i);
    Bytes data(all);
    const u8 key[5] = {0x00, 0x80, 0xFF, 0x7F, 0x01};
    // Two objects, because the position carries on: after 768 bytes the first stands at key byte
    // 3, and descrambling with it would start out of step.
    ByteScrambler a(key, 5), b(key, 5);
    a.scramble(data.data(), u32(data.size()));
    // Without this check, a scrambler that did nothing in both directions would pass.
    EXPECT_NE(data, all);
    b.descramble(data.data(), u32(data.size()));
    EXPECT_EQ(data, all);
}

TEST(ByteScrambler, AnEmptyKeyChangesNothing) {
    Bytes data = {1, 2, 3};
    ByteScrambler none(nullptr, 0);
    none.scramble(data.data(), 3);
    none.descramble(data.data(), 2);
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    EXPECT_TRUE(none.has_key_copy());
}

// Gives each test its own folder and captured log. A fatal failure in SetUp keeps the test body
// from running, so the tests may rely on dir being usable.
class ScrambledFileTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
    }
    void TearDown() override { Log::close(); }

    std::string path(const char *name) const { return dir + "/" + name; }
    // Binary mode keeps the bytes exact. A file that can't be opened comes back as an empty
    // vector, just like an empty file.
    static Bytes read_file(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write_file(const std::string &p, const Bytes &data) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    }
    // The ASSERT macros need a function returning void, and they leave only this helper: after a
    // failure here the calling test still goes on.
    static void write_scrambled(const std::string &p, const Bytes &plain, const char *key) {
        ScrambledOutputDiskFile out;
        ASSERT_TRUE(out.set_key(key));
        ASSERT_TRUE(out.open(p.c_str()));
        ASSERT_EQ(out.write_bytes(plain.data(), u32(plain.size())), plain.size());
        out.close();
        EXPECT_FALSE(out.is_open());
    }
    // Asks for size() bytes from the current position, so the stream has to stand at its start. It
    // returns a value, hence EXPECT and not ASSERT.
    static Bytes read_all(InStream &in) {
        Bytes data(in.size());
        EXPECT_EQ(in.read_bytes(u32(data.size()), data.data()), data.size());
        return data;
    }

    TempDir temp{"scrambled"};
    std::string dir;
};

TEST_F(ScrambledFileTest, WriterScramblesOnCloseAndReaderGetsThePlainText) {
    const std::string text = "/game\n{\n  level = 3\n  score = 1250\n}\n";
    const Bytes plain(text.begin(), text.end());
    {
        ScrambledOutputDiskFile out;
        out.set_key(Key);
        ASSERT_TRUE(out.open(path("pause.lcfg").c_str()));
        out.printf("/game\n{\n  level = %i\n", 3);
        out.printf("  score = %u\n}\n", 1250u);
        out.close();
    }
    // The same length, no header: each byte less the key's byte at its place.
    const Bytes on_disk = read_file(path("pause.lcfg"));
    // For example '/' is 0x2F, less 0x6B gives 0xC4, and 'g' is 0x67, less 0xE9 wraps to 0x7E. The
    // key runs on across both printf calls.
    EXPECT_EQ(on_disk, (Bytes{0xC4, 0x7E, 0xE8, 0x4C, 0xFA, 0x21, 0x02, 0xE9, 0xB5, 0x37, 0xF3, 0x44, 0x0B,
                              0x7C, 0xF3, 0xFF, 0xD2, 0x37, 0xBA, 0xE9, 0xB5, 0x37, 0xFA, 0x42, 0x04, 0x89,
                              0xEC, 0xFF, 0xD2, 0x37, 0xB8, 0x11, 0xCA, 0x47, 0x91, 0x5C, 0x9F}));

    for (int pass = 0; pass < 2; ++pass) { // reading never changes the file
        ScrambledInputDiskFile in;
        in.set_key(Key);
        ASSERT_TRUE(in.open(path("pause.lcfg").c_str()));
        char line[64];
        in.read_string(sizeof(line), line);
        EXPECT_STREQ(line, "/game");
        // The line read above moved the position, while read_all needs the whole text from byte 0.
        in.seek(0);
        EXPECT_EQ(read_all(in), plain);
        EXPECT_EQ(read_file(path("pause.lcfg")), on_disk);
    }
    EXPECT_TRUE(CaptureLogOutput::lines().empty()) << CaptureLogOutput::all_text();
}

TEST_F(ScrambledFileTest, LargeFileKeepsTheKeyAlignedThroughout) {
    Bytes plain(100003);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = u8(i * 7 + i / 251);
    // 4096 mod 7 is 1, so byte 4096 must meet the key's 'e': 16 - 0x65 gives 0xAB. A key restarted
    // at that block would use 's' and give 0x9D.
    const char *key = "seven!!"; // a length that divides no block size
    write_scrambled(path("big"), plain, key);
    // Bytes on both sides of the block bounds, worked out by hand.
    const Bytes on_disk = read_file(path("big"));
    // Fatal, since the loop below indexes up to byte 100002 and a shorter file would be read out
    // of bounds.
    ASSERT_EQ(plain.size(), on_disk.size());
    const std::pair<size_t, u8> known[] = {{0, 0x8D},    {1, 0xA2},     {6, 0x09},     {7, 0xBE},    {4095, 0x96},
                                           {4096, 0xAB}, {65535, 0x99}, {65536, 0x8F}, {100002, 0x89}};
    for (const auto &k : known)
        EXPECT_EQ(k.second, on_disk[k.first]) << "byte " << k.first;
    ScrambledInputDiskFile in;
    in.set_key(key);
    ASSERT_TRUE(in.open(path("big").c_str()));
    EXPECT_EQ(read_all(in), plain);
}

TEST_F(ScrambledFileTest, WrongKeyReadsAsGarbageAndEmptyKeyAsPlain) {
    const Bytes plain = {'a', 'b', 'c', 'd', 'e'};
    write_scrambled(path("f"), plain, "right");
    ScrambledInputDiskFile in;
    in.set_key("wrong");
    ASSERT_TRUE(in.open(path("f").c_str()));
    Bytes expected(plain);
    // Nothing in the file reveals a wrong key, so open succeeds and the bytes are merely shifted:
    // 'a' - 'r' + 'w' is 'f'. Both keys are as long as the text, so the index needs no wrapping.
    for (size_t i = 0; i < plain.size(); ++i)
        expected[i] = u8(plain[i] - "right"[i] + "wrong"[i]);
    EXPECT_EQ(read_all(in), expected);

    write_scrambled(path("g"), plain, "");
    EXPECT_EQ(read_file(path("g")), plain);
    ScrambledInputDiskFile unkeyed; // no key set at all
    ASSERT_TRUE(unkeyed.open(path("g").c_str()));
    EXPECT_EQ(read_all(unkeyed), plain);
}

TEST_F(ScrambledFileTest, WriterDestroyedWithoutItsCloseLeavesAPlainFile) {
    {
        ScrambledOutputDiskFile out;
        out.set_key(Key);
        ASSERT_TRUE(out.open(path("plain").c_str()));
        // The end of the block destroys the writer with its text still unscrambled; a caller that
        // wants the file scrambled has to call close() itself.
        out.printf("text");
    }
    EXPECT_EQ(read_file(path("plain")), (Bytes{'t', 'e', 'x', 't'}));
    ScrambledOutputDiskFile never_opened;
    never_opened.close(); // nothing open: nothing happens
}

// A scrambled file whose bytes find no room is logged with the system's reason, as
// any output file is: a small one is found out by the scrambling's first seek (which
// writes out what stdio held), a large one by its writes. A file being replaced stays
// as it was. /dev/full stands for a full disk, also where the replacement is written
// (its temporary a link to it).
TEST_F(ScrambledFileTest, AWriterWithoutRoomSaysWhy) {
    const std::string replaced = path("pause.lcfg");
    write_file(replaced, Bytes{'o', 'l', 'd'});
    // open_replacing writes to the target's name plus TempSuffix, so a link placed there
    // beforehand sends that output to the full device while the old file keeps its own name.
    ASSERT_EQ(0, symlink("/dev/full", (replaced + OutputDiskFile::TempSuffix).c_str()));
    const struct {
        const char *what;
        std::string path;
        bool replacing;
        u32 bytes;
        std::string line;
    } cases[] = {
        {"small, written in place", "/dev/full", false, 300,
         "FAILED to write \"/dev/full\" (No space left on device)\n"},
        {"large, written in place", "/dev/full", false, 100000,
         "FAILED to write \"/dev/full\" (No space left on device)\n"},
        {"small, replacing a file", replaced, true, 300,
         "FAILED to write \"" + replaced + "\" (No space left on device), it stays as it was\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases expect the same line, so a message left over from the first would
        // let the second pass.
        CaptureLogOutput::lines().clear();
        ScrambledOutputDiskFile out;
        out.set_key(Key);
        ASSERT_TRUE(c.replacing ? out.open_replacing(c.path.c_str()) : out.open(c.path.c_str()));
        const Bytes text(c.bytes, 'x');
        // The result goes unchecked because a small write may only reach stdio's buffer; the
        // outcome is judged by the log after close().
        out.write_bytes(text.data(), c.bytes);
        out.close();
        EXPECT_FALSE(out.is_open());
        const std::string errors = CaptureLogOutput::at_level('E');
        EXPECT_NE(std::string::npos, errors.find("OutputDiskFile> " + c.line)) << errors;
        // The general I/O error text must not stand in for the real reason, a full disk.
        EXPECT_EQ(std::string::npos, errors.find("Input/output error")) << errors;
    }
    EXPECT_EQ(read_file(replaced), (Bytes{'o', 'l', 'd'}));
}

TEST_F(ScrambledFileTest, TruncatedFileReadsAsThePlainTextsStart) {
    const std::string text = "0123456789";
    write_scrambled(path("t"), Bytes(text.begin(), text.end()), Key);
    Bytes cut = read_file(path("t"));
    // Each byte depends only on its own place and the key, so the four left still decode without
    // the rest.
    cut.resize(4);
    write_file(path("t"), cut);
    ScrambledInputDiskFile in;
    in.set_key(Key);
    ASSERT_TRUE(in.open(path("t").c_str()));
    EXPECT_EQ(read_all(in), (Bytes{'0', '1', '2', '3'}));
    EXPECT_EQ(in.read_uint8(), 0u); // past the end: logged, 0
}

TEST_F(ScrambledFileTest, MissingEmptyOrFolderFailsSilentlyAndLeavesTheStreamEmpty) {
    write_scrambled(path("ok"), Bytes{'x', 'y'}, Key);
    write_file(path("empty"), Bytes());
    const std::string bad[] = {path("missing"), path("empty"), dir};
    for (const std::string &p : bad) {
        ScrambledInputDiskFile in;
        in.set_key(Key);
        // A good file is opened first so that the failing open has contents to discard: size()
        // must drop from 2 to 0.
        ASSERT_TRUE(in.open(path("ok").c_str()));
        // Cleared after the good open, so that the check for silence covers the failing one alone.
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(in.open(p.c_str())) << p;
        EXPECT_EQ(in.size(), 0u) << p; // the earlier file is gone too
        EXPECT_TRUE(in.is_eof());
        EXPECT_TRUE(CaptureLogOutput::lines().empty()) << CaptureLogOutput::all_text();
    }
    ScrambledInputDiskFile in;
    EXPECT_FALSE(in.open(nullptr));
}

} // namespace
