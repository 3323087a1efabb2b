// Streams over files and memory: typed reads and writes, bounds, positioning, text lines.
#include "LogCapture.h"

#include "Core/Base/Assert.h"
#include "Core/Memory/Memory.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "Core/IO/InputDiskFile.h"
#include "Core/IO/OutMemStream.h"
#include "Core/IO/OutputDiskFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<u8> Bytes;

// Each char is converted to u8 modulo 256, so a negative char such as '\xE4' arrives as 0xE4. The
// string carries its own length, so a NUL inside it would be kept as well.
Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Gives each test a temporary directory and a captured log. The captured lines form one shared
// list that the checks below empty as they go, so a check speaks only for what happened since the
// previous one. TearDown does not look at leftovers: a test that must end in silence has to call
// expect_quiet itself.
class StreamTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
        // dir and writes outside the temporary directory.
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
    }
    void TearDown() override { Log::close(); }

    std::string write_file(const std::string &name, const Bytes &data) { return temp.write(name, data); }

    Bytes read_file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators hand over raw bytes without skipping white space. A path that
        // cannot be opened yields no bytes, just like an empty file.
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::vector<CapturedLine> &logged() { return CaptureLogOutput::lines(); }

    // Exactly one line was logged since the last check, and it is this one.
    void expect_logged(char level, const std::string &category, const std::string &text) {
        // A wrong count returns from this helper only, before logged()[0] is touched. The calling
        // test goes on, and the lines stay in the list for the next check to meet.
        ASSERT_EQ(logged().size(), 1u) << CaptureLogOutput::all_text();
        EXPECT_EQ(logged()[0].level, level);
        EXPECT_EQ(logged()[0].category, category);
        EXPECT_EQ(logged()[0].text, text);
        logged().clear();
    }
    // Nothing was logged since the last check. The list is emptied even after a failure, so one
    // stray line is not reported again by the checks that follow.
    void expect_quiet() {
        EXPECT_TRUE(logged().empty()) << CaptureLogOutput::all_text();
        logged().clear();
    }

    TempDir temp{"stream"};
    std::string dir;
};

// The two input streams behind one interface, each with the level, category and
// wording of its own messages.
enum class Kind { Memory, Disk };

// The name serves three ends: trace text, the category expected in the log, and the class name
// expected in the assertion text of read_string.
const char *kind_name(Kind kind) { return kind == Kind::Memory ? "InMemStream" : "InputDiskFile"; }

// Members are destroyed in reverse order, so the stream goes before the bytes it reads. Keep data
// declared ahead of stream.
struct Input {
    Kind kind;
    Bytes data; // what the memory stream reads; kept alive with it
    std::unique_ptr<InStream> stream;

    // The level of a failed read or a bad target buffer. It does not fit positioning on disk,
    // whose complaints come as 'W'.
    char level() const { return kind == Kind::Memory ? 'W' : 'E'; }
    const char *category() const { return kind_name(kind); }
};

class InputTest : public StreamTest {
protected:
    // A stream over the bytes; a disk stream needs at least one byte.
    std::unique_ptr<Input> make(Kind kind, const Bytes &data) {
        // The bytes are copied into the Input first, because the memory stream is given a pointer
        // into in->data and not into the caller's vector. Returning the pointer moves neither of
        // them.
        std::unique_ptr<Input> in(new Input{kind, data, nullptr});
        if (kind == Kind::Memory) {
            in->stream.reset(new InMemStream(in->data.data(), u32(in->data.size())));
        } else {
            InputDiskFile *file = new InputDiskFile;
            // The stream owns the file from here on. The plain pointer is kept because open is
            // called on the concrete class.
            in->stream.reset(file);
            // The counter gives each disk input a file of its own (input1, input2 and so on), so a
            // later call cannot overwrite the file behind an earlier stream. EXPECT is used since
            // ASSERT cannot appear in a function that returns a value.
            EXPECT_TRUE(file->open(write_file("input" + std::to_string(++files), data).c_str()));
        }
        // Tests start from an empty list, whatever building the stream has logged.
        logged().clear();
        return in;
    }

    int files = 0;
};

const Kind Kinds[] = {Kind::Memory, Kind::Disk};

// One row per typed read. A double holds each value in the table exactly, 32-bit integers
// included, so a single column and a plain comparison serve for integers and floats alike.
struct TypedRead {
    const char *name;
    std::function<double(InStream &)> read;
    Bytes data;
    double value;
    const char *disk_message;
    const char *memory_message;
};

// The bytes are chosen so that a wrong order or sign shows. 00 80 is 0x8000 in little endian,
// which is -32768 when signed. 00 00 10 C0 is 0xC0100000: sign set, exponent 128 - 127 = 1,
// fraction 0.125, hence -(1.125 * 2) = -2.25. The "high bit" rows fail if an unsigned value is
// widened through a signed type.
const std::vector<TypedRead> &typed_reads() {
    static const std::vector<TypedRead> table = {
        {"read_int8", [](InStream &s) { return s.read_int8(); }, {0xFE}, -2,
         "attempt to read sbyte beyong of file, returning 0\n", "attempt to read int8_t beyond end, returning 0\n"},
        {"read_uint8", [](InStream &s) { return s.read_uint8(); }, {0xFE}, 254,
         "attempt to read ubyte beyong of file, returning 0\n", "attempt to read uint8_t beyond end, returning 0\n"},
        {"read_LE_int16", [](InStream &s) { return s.read_LE_int16(); }, {0x00, 0x80}, -32768,
         "attempt to read sword beyong of file, returning 0\n", "attempt to read int16_t beyond end, returning 0\n"},
        {"read_LE_uint16", [](InStream &s) { return s.read_LE_uint16(); }, {0x12, 0x34}, 0x3412,
         "attempt to read uword beyong of file, returning 0\n", "attempt to read uint16_t beyond end, returning 0\n"},
        {"read_LE_uint16 high bit", [](InStream &s) { return s.read_LE_uint16(); }, {0xFE, 0xFF}, 0xFFFE,
         "attempt to read uword beyong of file, returning 0\n", "attempt to read uint16_t beyond end, returning 0\n"},
        {"read_LE_int32", [](InStream &s) { return s.read_LE_int32(); }, {0xFE, 0xFF, 0xFF, 0xFF}, -2,
         "attempt to read sdword beyong of file, returning 0\n", "attempt to read int32_t beyond end, returning 0\n"},
        {"read_LE_uint32", [](InStream &s) { return s.read_LE_uint32(); }, {0x78, 0x56, 0x34, 0x12}, 0x12345678,
         "attempt to read udword beyong of file, returning 0\n", "attempt to read uint32_t beyond end, returning 0\n"},
        {"read_LE_uint32 high bit", [](InStream &s) { return s.read_LE_uint32(); }, {0xFF, 0xFF, 0xFF, 0xFF},
         4294967295.0, "attempt to read udword beyong of file, returning 0\n",
         "attempt to read uint32_t beyond end, returning 0\n"},
        {"read_BE_uint16", [](InStream &s) { return s.read_BE_uint16(); }, {0x12, 0x34}, 0x1234,
         "attempt to read uword beyong of file, returning 0\n", "attempt to read uint16_t beyond end, returning 0\n"},
        {"read_BE_uint32", [](InStream &s) { return s.read_BE_uint32(); }, {0x12, 0x34, 0x56, 0x78}, 0x12345678,
         "attempt to read udword beyong of file, returning 0\n", "attempt to read uint32_t beyond end, returning 0\n"},
        {"read_BE_uint32 high bit", [](InStream &s) { return s.read_BE_uint32(); }, {0xFF, 0xFF, 0xFF, 0xFE},
         4294967294.0, "attempt to read udword beyong of file, returning 0\n",
         "attempt to read uint32_t beyond end, returning 0\n"},
        {"read_LE_float", [](InStream &s) { return s.read_LE_float(); }, {0x00, 0x00, 0x10, 0xC0}, -2.25,
         "attempt to read float beyong of file, returning 0\n", "attempt to read float beyond end, returning 0\n"},
        {"read_BE_float", [](InStream &s) { return s.read_BE_float(); }, {0x3F, 0xC0, 0x00, 0x00}, 1.5,
         "attempt to read float beyong of file, returning 0\n", "attempt to read float beyond end, returning 0\n"},
    };
    return table;
}

TEST_F(InputTest, TypedReadsAssembleTheirBytesAndAdvance) {
    for (Kind kind : Kinds)
        for (const TypedRead &row : typed_reads()) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + row.name);
            // A leading byte shows that the read starts at the cursor, not at the block.
            Bytes data = {0x55};
            data.insert(data.end(), row.data.begin(), row.data.end());
            auto in = make(kind, data);
            // The memory stream refuses a skip that lands on its end. That cannot happen here,
            // because a row holds at least one byte and so follows the leading one.
            in->stream->skip(1);
            EXPECT_EQ(row.read(*in->stream), row.value);
            // The cursor has moved by exactly the width of the value. For read_LE_uint32 the block
            // is 1 + 4 bytes and the cursor ends at 5.
            EXPECT_EQ(in->stream->cur_pos(), u32(data.size()));
            EXPECT_TRUE(in->stream->is_eof());
            expect_quiet();
        }
}

TEST_F(InputTest, TypedReadsShortOfBytesLogAndReturnZeroWithoutMoving) {
    for (Kind kind : Kinds)
        for (const TypedRead &row : typed_reads()) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + row.name);
            // One byte short of the value, behind one byte already read.
            Bytes data = {0x55};
            // A one-byte row adds nothing here, so its read starts right at the end. A four-byte
            // row leaves three bytes, which must not be consumed or turned into a partial value.
            data.insert(data.end(), row.data.begin(), row.data.end() - 1);
            auto in = make(kind, data);
            // The first byte is read rather than skipped: in the one-byte rows the block is a
            // single byte long, and the memory stream would refuse to skip onto its end.
            EXPECT_EQ(in->stream->read_uint8(), 0x55u);
            EXPECT_EQ(row.read(*in->stream), 0.0);
            EXPECT_EQ(in->stream->cur_pos(), 1u);
            expect_logged(in->level(), in->category(), kind == Kind::Disk ? row.disk_message : row.memory_message);
        }
}

TEST_F(InputTest, ReadBytesCopiesWhatRemains) {
    for (Kind kind : Kinds) {
        SCOPED_TRACE(kind_name(kind));
        auto in = make(kind, {1, 2, 3, 4});
        InStream &s = *in->stream;
        u8 dst[6] = {0, 0, 0, 0, 0xEE, 0xEE};
        // Reading zero bytes must be silent as well, since the check after the null target accepts
        // exactly one line for both calls.
        EXPECT_EQ(s.read_bytes(0, dst), 0u);
        EXPECT_EQ(s.read_bytes(2, nullptr), 0u);
        expect_logged(in->level(), in->category(), "bad target buffer, aborting\n");
        EXPECT_EQ(s.cur_pos(), 0u);

        s.seek(2);
        // Four bytes are asked for at position 2 of 4, so the two that remain are copied and
        // counted, without a message. That dst[2] is still 0 shows that no third byte was written.
        EXPECT_EQ(s.read_bytes(4, dst), 2u);
        EXPECT_EQ(dst[0], 3);
        EXPECT_EQ(dst[1], 4);
        EXPECT_EQ(dst[2], 0);
        EXPECT_EQ(s.cur_pos(), 4u);
        EXPECT_TRUE(s.is_eof());
        expect_quiet();

        // At the end the memory stream complains; the disk file just delivers nothing.
        EXPECT_EQ(s.read_bytes(4, dst), 0u);
        if (kind == Kind::Memory)
            expect_logged('W', "InMemStream", "attempt to read bytes beyond end, returning 0\n");
        else
            expect_quiet();
    }
}

// One positioning step and what must follow from it.
struct Step {
    // Takes the common base class, so the same step type serves both streams. Steps that read cast
    // to InStream first.
    std::function<void(Stream &)> op;
    u32 pos;
    bool eof;
    const char *message; // "" for none
};

// Runs the steps in order on one stream. Each starts where the one before left the cursor, so a
// step cannot be moved or dropped without adjusting those after it. The message check is passed in
// because the log helpers belong to the fixture and the expected level depends on the stream.
void run_steps(Stream &s, const std::vector<Step> &steps, const std::function<void(const char *)> &check_message) {
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        steps[i].op(s);
        EXPECT_EQ(s.cur_pos(), steps[i].pos);
        EXPECT_EQ(s.is_eof(), steps[i].eof);
        check_message(steps[i].message);
    }
}

TEST_F(InputTest, MemoryPositioningRefusesToLeaveTheBlock) {
    auto in = make(Kind::Memory, {10, 11, 12, 13});
    // A refused seek or skip leaves the cursor alone, while back() too far goes to the beginning:
    // from 1, back(4) is 3 bytes too many. The number in the skip messages matches the distance
    // past the last byte, here position 3, which is why skip(0) from the end at 4 reports 1. The
    // skip of 0xFFFFFFFF from 3 would wrap to 2 in 32 bits and must be refused all the same.
    std::vector<Step> steps = {
        {[](Stream &s) { s.seek(3); }, 3, false, ""},
        {[](Stream &s) { s.seek(4); }, 3, false, "attempt to seek beyond end (4l/4), ignoring\n"},
        {[](Stream &s) { s.seek(1); }, 1, false, ""},
        {[](Stream &s) { s.skip(2); }, 3, false, ""},
        // Landing exactly on the end is refused too.
        {[](Stream &s) { s.skip(1); }, 3, false, "attempt to skip 1 beyond end, ignoring\n"},
        {[](Stream &s) { s.skip(0xFFFFFFFFu); }, 3, false, "attempt to skip 4294967295 beyond end, ignoring\n"},
        {[](Stream &s) { s.back(2); }, 1, false, ""},
        {[](Stream &s) { s.back(4); }, 0, false, "attempt to back() 3 bytes before begin, forcing to begin\n"},
        {[](Stream &s) { static_cast<InStream &>(s).read_LE_uint32(); }, 4, true, ""},
        {[](Stream &s) { s.skip(0); }, 4, true, "attempt to skip 1 beyond end, ignoring\n"},
        {[](Stream &s) { s.back(1); }, 3, false, ""},
    };
    run_steps(*in->stream, steps, [this](const char *message) {
        if (*message)
            expect_logged('W', "InMemStream", message);
        else
            expect_quiet();
    });
}

TEST_F(InputTest, DiskPositioningForcesIntoTheFile) {
    auto in = make(Kind::Disk, {10, 11, 12, 13});
    InStream &s = *in->stream;
    // Positions run 3, 3, 1, 11, 11, 1, 0, 4. The cursor keeps its true distance while outside the
    // file, so back(10) from 11 returns to 1, and the failed read at 11 does not move it.
    std::vector<Step> steps = {
        {[](Stream &s) { s.seek(3); }, 3, false, ""},
        // Past the end the cursor stands on the last byte, so the file is not at its end.
        {[](Stream &s) { s.seek(4); }, 3, false, "attempt to set position beyond file, forcing to file end\n"},
        {[](Stream &s) { s.seek(1); }, 1, false, ""},
        // skip is unchecked: it may leave the file, and reads then fail.
        {[](Stream &s) { s.skip(10); }, 11, true, ""},
        {[](Stream &s) { static_cast<InStream &>(s).read_uint8(); }, 11, true,
         "attempt to read ubyte beyong of file, returning 0\n"},
        {[](Stream &s) { s.back(10); }, 1, false, ""},
        {[](Stream &s) { s.back(5); }, 0, false, "skipping set pos before file, forcing to begin\n"},
        {[](Stream &s) { s.skip(4); }, 4, true, ""},
    };
    run_steps(s, steps, [this](const char *message) {
        if (!*message) {
            expect_quiet();
            return;
        }
        // Reads fail as errors, positioning complains as warnings.
        char level = strncmp(message, "attempt to read", 15) == 0 ? 'E' : 'W';
        expect_logged(level, "InputDiskFile", message);
    });
    // The steps leave the cursor at 4, so this goes to 1 and reads the 11 stored there: having
    // been outside the file does not disturb later reads.
    s.back(3);
    EXPECT_EQ(s.read_uint8(), 11u);
}

struct LineCase {
    const char *name;
    std::string data;
    // The size of the target buffer, with the NUL counted in: 3 leaves room for two characters.
    u32 max_len;
    std::vector<std::string> lines; // every read until the end
    // Shows how much of the line end the first read took. In "ab\r\ncd\n" it is 4, both letters
    // and both bytes of CR LF.
    u32 pos_after_first;
};

TEST_F(InputTest, ReadStringSplitsLines) {
    // Two adjacent CR or LF bytes in whatever mix count as one line end, and the very last byte of
    // the stream is text even if it is CR or LF. In "a\n\n\nb" the first read takes "a" and two
    // LFs and stops at 3, the second finds the third LF and gives "", the third gives "b". A line
    // cut by max_len leaves its line end to the next read.
    const std::vector<LineCase> cases = {
        {"CR LF, then a final LF that stays", "ab\r\ncd\n", 16, {"ab", "cd\n"}, 4},
        {"cut at max_len", "abcdef", 3, {"ab", "cd", "ef"}, 2},
        {"LF LF is one line end", "a\n\nb", 16, {"a", "b"}, 3},
        {"LF CR is one line end", "a\n\rb", 16, {"a", "b"}, 3},
        {"CR CR is one line end", "a\r\rb", 16, {"a", "b"}, 3},
        {"three line ends make an empty line", "a\n\n\nb", 16, {"a", "", "b"}, 3},
        {"a last byte after a line end is kept", "ab\nc", 16, {"ab", "c"}, 3},
        {"a lone LF is the last byte", "\n", 16, {"\n"}, 1},
        {"a final CR is kept", "ab\r", 16, {"ab\r"}, 3},
        {"a cut just before CR LF leaves an empty line", "abc\r\nd", 4, {"abc", "", "d"}, 3},
        // The line end of a line that filled the buffer then reads as an empty line.
        {"line exactly max_len - 1 long", "abc\ndef", 4, {"abc", "", "def"}, 3},
        {"high bytes are text", "\xE4\xF6\n\xFF", 16, {"\xE4\xF6", "\xFF"}, 3},
    };
    for (Kind kind : Kinds)
        for (const LineCase &c : cases) {
            SCOPED_TRACE(std::string(kind_name(kind)) + ": " + c.name);
            auto in = make(kind, bytes_of(c.data));
            std::vector<std::string> lines;
            // The longest case needs three reads. The limit makes a stream that fails to reach its
            // end show up as a wrong list of lines instead of a test that hangs.
            for (int guard = 0; guard < 20 && !in->stream->is_eof(); ++guard) {
                // Bytes behind max_len must stay untouched.
                std::vector<char> dst(c.max_len + 8, '\x7F');
                in->stream->read_string(c.max_len, dst.data());
                lines.push_back(dst.data());
                for (size_t i = c.max_len; i < dst.size(); ++i)
                    ASSERT_EQ(dst[i], '\x7F') << "written past max_len";
                if (lines.size() == 1) {
                    EXPECT_EQ(in->stream->cur_pos(), c.pos_after_first);
                }
            }
            EXPECT_EQ(lines, c.lines);
            expect_quiet();
        }
}

TEST_F(InputTest, ReadStringEdges) {
    for (Kind kind : Kinds) {
        SCOPED_TRACE(kind_name(kind));
        auto in = make(kind, bytes_of("abc"));
        InStream &s = *in->stream;
        char dst[8] = "zzzzzzz";

        // Room for the NUL only: nothing is consumed.
        s.read_string(1, dst);
        EXPECT_STREQ(dst, "");
        EXPECT_EQ(s.cur_pos(), 0u);

        s.read_string(8, nullptr);
        expect_logged(in->level(), in->category(), "bad target string buffer, aborting\n");
        EXPECT_EQ(s.cur_pos(), 0u);

        MessageBoxRecorder boxes;
        // A max_len of 0 leaves no room even for the NUL. It trips an assertion that names the
        // method and the condition, whereas the null target above is logged and the call returns.
        EXPECT_THROW(s.read_string(0, dst), AssertionFailure);
        // Only the first line of the assertion's output is pinned down. The index below needs the
        // list to be non-empty, and clearing it afterwards drops whatever else was logged.
        ASSERT_FALSE(logged().empty());
        EXPECT_EQ(logged()[0].category, "assert failed");
        EXPECT_NE(logged()[0].text.find(std::string(kind_name(kind)) + "::read_string"), std::string::npos);
        EXPECT_NE(logged()[0].text.find("\"max_len\""), std::string::npos);
        logged().clear();

        // The rejected calls consumed nothing, so the whole text is still there. Before the second
        // read dst is overwritten, so that the empty result must come from the call and not from
        // an earlier one.
        s.read_string(8, dst);
        EXPECT_STREQ(dst, "abc");
        strcpy(dst, "zz");
        s.read_string(8, dst); // at the end
        EXPECT_STREQ(dst, "");
        expect_quiet();
    }
}

TEST_F(InputTest, EmptyMemoryBlock) {
    for (const void *block : {static_cast<const void *>(""), static_cast<const void *>(nullptr)}) {
        // A missing block reads as an empty one, whatever size it claims.
        InMemStream s(block, block ? 0 : 16);
        EXPECT_EQ(s.size(), 0u);
        EXPECT_TRUE(s.is_eof());
        EXPECT_EQ(s.read_uint8(), 0u);
        expect_logged('W', "InMemStream", "attempt to read uint8_t beyond end, returning 0\n");
        char dst[4] = "zz";
        // At the end read_string quietly gives an empty string, while the typed read above warns.
        s.read_string(4, dst);
        EXPECT_STREQ(dst, "");
        expect_quiet();
    }
}

TEST_F(InputTest, DiskFileOpenFailures) {
    std::string missing = dir + "/missing.bin";
    std::string empty = write_file("empty.bin", {});
    struct Case {
        std::string path;
        std::string message;
    };
    // A directory fails just like a missing file. An empty file does exist but cannot be mapped,
    // which is why the disk inputs made by the fixture need at least one byte.
    std::vector<Case> cases = {
        {missing, "can't open \"" + missing + "\"\n"},
        {dir, "can't open \"" + dir + "\"\n"},
        {empty, "failed to create file mapping for \"" + empty + "\"\n"},
    };
    // A stream cannot address a file of 4 GiB or more (sparse here, so it is cheap).
    std::string huge = write_file("huge.bin", {});
    // The low 32 bits of this size are 3, so a size cut down to u32 would pass for a small valid
    // file. The cast matters: shifting a plain int by 32 is undefined.
    ASSERT_EQ(truncate(huge.c_str(), (off_t(1) << 32) + 3), 0);
    cases.push_back({huge, "can't get size of \"" + huge + "\"\n"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        InputDiskFile file;
        EXPECT_FALSE(file.open(c.path.c_str()));
        expect_logged('E', "InputDiskFile", c.message);
        // After a failed open the object behaves like one that was not opened at all.
        EXPECT_EQ(file.size(), 0u);
        EXPECT_TRUE(file.is_eof());
    }
    InputDiskFile file;
    // A null path is reported as an empty name.
    EXPECT_FALSE(file.open(nullptr));
    expect_logged('E', "InputDiskFile", "can't open \"\"\n");
}

TEST_F(InputTest, UnopenedDiskFileIsEmpty) {
    InputDiskFile file;
    EXPECT_EQ(file.size(), 0u);
    EXPECT_EQ(file.cur_pos(), 0u);
    EXPECT_TRUE(file.is_eof());
    file.seek(0); // rewinding an empty stream is no fault
    // With no file there is nothing to move in, so the cursor stays at 0. On an open file the same
    // call is unchecked and may run past the end.
    file.skip(3);
    EXPECT_EQ(file.cur_pos(), 0u);
    expect_quiet();
    EXPECT_EQ(file.read_LE_uint32(), 0u);
    expect_logged('E', "InputDiskFile", "attempt to read udword beyong of file, returning 0\n");
    // There is no last byte to be forced onto, so the position remains 0 although the message is
    // the same as for an open file.
    file.seek(2);
    expect_logged('W', "InputDiskFile", "attempt to set position beyond file, forcing to file end\n");
    EXPECT_EQ(file.cur_pos(), 0u);
    u8 dst[2];
    EXPECT_EQ(file.read_bytes(2, dst), 0u);
}

// A subclass that points the stream at its own block, as packaged files do.
class BlockFile : public InputDiskFile {
public:
    BlockFile(const u8 *block, u32 size) { _set_block(block, size); }
    // The base destructor runs after this one. With the pointers cleared it finds no block left,
    // and so does not try to release memory that belongs to the test.
    ~BlockFile() override { _begin = _end = _cursor = nullptr; }
};

TEST_F(InputTest, DiskFileOverABlockOfItsOwn) {
    static const u8 block[3] = {7, 8, 9};
    // A real address with size 0 must count as empty: beginning and end coincide, and the byte 7
    // behind them must not be read. The rewind has to be silent too, as the check below accepts
    // one line only.
    BlockFile empty(block, 0);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(empty.is_eof());
    empty.seek(0);
    EXPECT_TRUE(empty.is_eof());
    EXPECT_EQ(empty.read_uint8(), 0u);
    expect_logged('E', "InputDiskFile", "attempt to read ubyte beyong of file, returning 0\n");

    BlockFile three(block, 3);
    EXPECT_EQ(three.size(), 3u);
    EXPECT_EQ(three.read_BE_uint16(), 0x0708u);
    EXPECT_EQ(three.read_uint8(), 9u);
    EXPECT_TRUE(three.is_eof());
    expect_quiet();
}

TEST_F(InputTest, DiskFileReopensAndTakesWindowsSeparators) {
    write_file("first.bin", bytes_of("first"));
    std::string second = write_file("second.bin", bytes_of("2nd"));
    InputDiskFile file;
    // On this platform a backslash is an ordinary character in a file name, so the open succeeds
    // only if the stream turns it into a separator.
    ASSERT_TRUE(file.open((dir + "\\first.bin").c_str()));
    EXPECT_EQ(file.size(), 5u);
    file.skip(2);
    // Opened again without a close. Size and cursor must both be those of the new file, though the
    // cursor stood at 2 in the old one.
    ASSERT_TRUE(file.open(second.c_str()));
    EXPECT_EQ(file.size(), 3u);
    EXPECT_EQ(file.cur_pos(), 0u);
    char dst[8];
    file.read_string(8, dst);
    EXPECT_STREQ(dst, "2nd");
    // A failed open leaves the stream empty rather than on the old file.
    EXPECT_FALSE(file.open((dir + "/missing").c_str()));
    EXPECT_EQ(file.size(), 0u);
    // The failed open has logged its message, whose wording DiskFileOpenFailures checks.
    logged().clear();
}

// --- Writing ---------------------------------------------------------------------

struct TypedWrite {
    const char *name;
    // What a successful call returns depends on the stream: the memory stream gives the number of
    // bytes written, the disk file gives 1 whatever the width.
    std::function<u32(OutStream &)> write;
    Bytes bytes;
    const char *memory_message;
};

// The rows are written one after another in the round trips, 21 bytes in all, and
// expect_typed_reads takes them back in the same order. A new or moved row needs the same change
// there and in the size that DiskRoundTripOfEveryWrite adds up.
const std::vector<TypedWrite> &typed_writes() {
    static const std::vector<TypedWrite> table = {
        {"write_uint8", [](OutStream &s) { return s.write_uint8(0xFE); }, {0xFE},
         "attempt to write int8_t beyond end, returning 0\n"},
        {"write_LE_uint16", [](OutStream &s) { return s.write_LE_uint16(0x1234); }, {0x34, 0x12},
         "attempt to write uint16_t beyond end, returning 0\n"},
        {"write_BE_uint16", [](OutStream &s) { return s.write_BE_uint16(0x1234); }, {0x12, 0x34},
         "attempt to write uint16_t beyond end, returning 0\n"},
        {"write_LE_uint32", [](OutStream &s) { return s.write_LE_uint32(0x12345678); }, {0x78, 0x56, 0x34, 0x12},
         "attempt to write uint32_t beyond end, returning 0\n"},
        {"write_BE_uint32", [](OutStream &s) { return s.write_BE_uint32(0xFEDCBA98); }, {0xFE, 0xDC, 0xBA, 0x98},
         "attempt to write uint32_t beyond end, returning 0\n"},
        {"write_LE_float", [](OutStream &s) { return s.write_LE_float(-2.25f); }, {0x00, 0x00, 0x10, 0xC0},
         "attempt to write float beyond end, returning 0\n"},
        {"write_BE_float", [](OutStream &s) { return s.write_BE_float(1.5f); }, {0x3F, 0xC0, 0x00, 0x00},
         "attempt to write float beyond end, returning 0\n"},
    };
    return table;
}

// Reads back, in order, the values the table above writes.
void expect_typed_reads(InStream &in) {
    EXPECT_EQ(in.read_uint8(), 0xFEu);
    EXPECT_EQ(in.read_LE_uint16(), 0x1234u);
    EXPECT_EQ(in.read_BE_uint16(), 0x1234u);
    EXPECT_EQ(in.read_LE_uint32(), 0x12345678u);
    EXPECT_EQ(in.read_BE_uint32(), 0xFEDCBA98u);
    EXPECT_EQ(in.read_LE_float(), -2.25f);
    EXPECT_EQ(in.read_BE_float(), 1.5f);
}

// A block with guard bytes on both sides, to catch writes outside it.
struct GuardedBlock {
    explicit GuardedBlock(u32 size) : size(size), raw(size + 16, 0xAA) {}
    u8 *data() { return raw.data() + 8; }
    Bytes contents() const { return Bytes(raw.begin() + 8, raw.begin() + 8 + size); }
    bool guards_intact() const {
        // Compares the eight bytes before the block with the eight right after it, so it notices
        // strays within that distance.
        for (u32 i = 0; i < 8; ++i)
            if (raw[i] != 0xAA || raw[8 + size + i] != 0xAA)
                return false;
        return true;
    }
    u32 size;
    Bytes raw;
};

TEST_F(StreamTest, MemoryTypedWritesStoreTheirBytesOrNothing) {
    for (const TypedWrite &row : typed_writes()) {
        SCOPED_TRACE(row.name);
        u32 width = u32(row.bytes.size());
        // After one byte written, exactly room for the value...
        GuardedBlock fits(width + 1);
        OutMemStream s(fits.data(), fits.size);
        EXPECT_EQ(s.write_uint8(0x11), 1u);
        EXPECT_EQ(row.write(s), width);
        Bytes expected(1, 0x11);
        for (u8 b : row.bytes)
            expected.push_back(b);
        EXPECT_EQ(fits.contents(), expected);
        EXPECT_TRUE(s.is_eof());
        EXPECT_TRUE(fits.guards_intact());
        expect_quiet();

        // ...and one byte short of it.
        GuardedBlock short_of(width);
        OutMemStream t(short_of.data(), short_of.size);
        EXPECT_EQ(t.write_uint8(0x11), 1u);
        EXPECT_EQ(row.write(t), 0u);
        EXPECT_EQ(t.cur_pos(), 1u);
        Bytes untouched(width, 0xAA);
        untouched[0] = 0x11;
        EXPECT_EQ(short_of.contents(), untouched);
        EXPECT_TRUE(short_of.guards_intact());
        expect_logged('W', "OutMemStream", row.memory_message);
    }
}

TEST_F(StreamTest, MemoryBlockWritesAndFill) {
    GuardedBlock block(6);
    OutMemStream s(block.data(), block.size);
    EXPECT_EQ(s.write_bytes("abc", 3), 3u);
    // Three bytes are left and four are offered. The write is refused whole and not cut, so the
    // later fill of 3 still finds its room and completes "abcxxx". Writing zero bytes at the full
    // end is no fault.
    EXPECT_EQ(s.write_bytes("defg", 4), 0u);
    expect_logged('W', "OutMemStream", "attempt to write bytes beyond end, ignoring\n");
    EXPECT_EQ(s.fill(4, 'x'), 0u);
    expect_logged('W', "OutMemStream", "attempt to write bytes beyond end, ignoring\n");
    EXPECT_EQ(s.write_bytes(nullptr, 2), 0u);
    expect_logged('W', "OutMemStream", "bad source buffer, aborting\n");
    EXPECT_EQ(s.fill(3, 'x'), 3u);
    EXPECT_EQ(s.write_bytes("", 0), 0u);
    EXPECT_EQ(block.contents(), bytes_of("abcxxx"));
    EXPECT_TRUE(block.guards_intact());
    expect_quiet();
}

TEST_F(StreamTest, MemoryPrintfStaysInsideTheBlock) {
    struct Case {
        const char *name;
        // Bytes left for the text and its NUL once the leading '>' is written.
        u32 room;
        const char *text;
        u32 written;
        bool cut;
    } cases[] = {
        {"fits with its NUL", 8, "abcdef", 6, false},
        {"exactly fills the room", 6, "abcdef", 5, true},
        {"longer than the room", 4, "abcdefghij", 3, true},
        {"one byte of room", 1, "abc", 0, true},
        {"no room", 0, "abc", 0, true},
        {"empty text", 0, "", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBlock block(c.room + 1);
        OutMemStream s(block.data(), block.size);
        s.write_uint8('>');
        EXPECT_EQ(s.printf("%s", c.text), c.written);
        // The cursor advances by the text alone and the NUL is not counted.
        EXPECT_EQ(s.cur_pos(), 1 + c.written);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(block.data()) + 1, c.written),
                  std::string(c.text, c.written));
        EXPECT_TRUE(block.guards_intact());
        if (c.cut)
            expect_logged('W', "OutMemStream",
                          "formatted text of " + std::to_string(strlen(c.text)) + " bytes cut to " +
                              std::to_string(c.written) + "\n");
        else
            expect_quiet();
    }

    // The NUL stays behind the cursor and the next write replaces it.
    GuardedBlock block(8);
    OutMemStream s(block.data(), block.size);
    EXPECT_EQ(s.printf("%d-%s", 42, "x"), 4u);
    EXPECT_EQ(block.data()[4], 0);
    s.write_uint8('!');
    EXPECT_EQ(std::string(reinterpret_cast<char *>(block.data()), 5), "42-x!");
}

TEST_F(StreamTest, MemoryPrintfWithAFailingFormatWritesNothing) {
    // A wide character with no narrow form in the "C" locale makes formatting fail.
    const char *old = setlocale(LC_ALL, nullptr);
    // A copy is needed, because the string that setlocale returns may be overwritten by the next
    // call.
    std::string saved = old ? old : "C";
    setlocale(LC_ALL, "C");
    GuardedBlock block(8);
    OutMemStream s(block.data(), block.size);
    EXPECT_EQ(s.printf("ab%ls", L"\u20AC"), 0u);
    EXPECT_EQ(s.cur_pos(), 0u);
    // Even the "ab" in front of the character that fails must not reach the block.
    EXPECT_EQ(block.contents(), Bytes(8, 0xAA));
    expect_logged('W', "OutMemStream", "bad format, nothing written\n");
    // The locale belongs to the whole process, so it has to be put back for later tests. The
    // checks above do not leave the test when they fail, so this line is reached regardless.
    setlocale(LC_ALL, saved.c_str());
}

TEST_F(StreamTest, MemoryOutputPositioning) {
    u8 block[4] = {};
    OutMemStream s(block, 4);
    EXPECT_TRUE(s.seek(3));
    EXPECT_EQ(s.cur_pos(), 3u);
    // Only positions of existing bytes can be sought. The cursor gets to the end by writing the
    // last byte, as happens further down.
    EXPECT_FALSE(s.seek(4));
    expect_logged('W', "OutMemStream", "attempt to seek beyond end (4l/4), ignoring\n");
    EXPECT_EQ(s.cur_pos(), 3u);
    s.skip(1);
    expect_logged('W', "OutMemStream", "not-implemented method OutMemStream::skip called\n");
    s.back(1);
    expect_logged('W', "OutMemStream", "not-implemented method OutMemStream::back called\n");
    EXPECT_EQ(s.cur_pos(), 3u);
    EXPECT_FALSE(s.is_eof());
    s.write_uint8(1);
    EXPECT_TRUE(s.is_eof());
    EXPECT_EQ(s.size(), 4u);

    // A missing block has size 0 whatever size is claimed, as with the input stream.
    OutMemStream none(nullptr, 16);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.write_uint8(1), 0u);
    expect_logged('W', "OutMemStream", "attempt to write int8_t beyond end, returning 0\n");
}

TEST_F(StreamTest, MemoryRoundTrip) {
    u8 block[64];
    OutMemStream out(block, sizeof(block));
    for (const TypedWrite &row : typed_writes())
        row.write(out);
    out.printf("line %d\r\n", 7);
    u32 used = out.cur_pos();

    // The input stream is given only the bytes written, 21 from the table and 8 from the line. The
    // final CR LF is removed as a pair, unlike a lone LF at the end, which would be kept as text.
    InMemStream in(block, used);
    expect_typed_reads(in);
    char line[16];
    in.read_string(sizeof(line), line);
    EXPECT_STREQ(line, "line 7");
    expect_quiet();
}

TEST_F(StreamTest, OwnedBlocksAreFreedOnlyWhenOwned) {
    // The stream that does not own its block leaves it usable after it is gone.
    void *kept = ::operator new(4);
    memset(kept, 5, 4);
    u32 before = mem_tmp()->free_calls;
    { OwnedInMemStream s(kept, 4, false); }
    { OwnedOutMemStream s(kept, 4, false); }
    EXPECT_EQ(mem_tmp()->free_calls, before);
    EXPECT_EQ(static_cast<u8 *>(kept)[3], 5);
    ::operator delete(kept);

    // Owned blocks go with their streams, back to the allocator behind operator new.
    Allocator *heap = mem_tmp();
    // Counted afresh, since the delete just above may have raised the number.
    u32 frees = heap->free_calls;
    void *in_block = ::operator new(4);
    memset(in_block, 1, 4);
    {
        OwnedInMemStream s(in_block, 4, true);
        EXPECT_EQ(s.read_LE_uint32(), 0x01010101u);
    }
    EXPECT_EQ(heap->free_calls, frees + 1);
    void *out_block = ::operator new(4);
    {
        OwnedOutMemStream s(out_block, 4, true);
        EXPECT_EQ(s.write_BE_uint32(9), 4u);
    }
    EXPECT_EQ(heap->free_calls, frees + 2);
    { OwnedInMemStream s(nullptr, 4, true); }
    { OwnedOutMemStream s(nullptr, 4, true); }
    // A null block is not given back, even when it is said to be owned.
    EXPECT_EQ(heap->free_calls, frees + 2);
    expect_quiet();
}

TEST_F(StreamTest, DiskRoundTripOfEveryWrite) {
    std::string path = dir + "/out.bin";
    {
        // The scope closes the file before it is read back, as bytes may still be held in memory
        // until then.
        OutputDiskFile out;
        ASSERT_TRUE(out.open(path.c_str()));
        for (const TypedWrite &row : typed_writes()) {
            SCOPED_TRACE(row.name);
            // The disk file returns 1 for success and not the width, whereas write_bytes, fill and
            // printf below return byte counts.
            EXPECT_EQ(row.write(out), 1u);
        }
        EXPECT_EQ(out.write_bytes("xyz", 3), 3u);
        EXPECT_EQ(out.fill(3, '-'), 3u);
        EXPECT_EQ(out.printf("%s=%d\n", "n", 12), 5u);
        EXPECT_EQ(out.size(), 1 + 2 + 2 + 4 + 4 + 4 + 4 + 3 + 3 + 5u);
        EXPECT_EQ(out.cur_pos(), out.size());
    }
    Bytes expected;
    for (const TypedWrite &row : typed_writes())
        expected.insert(expected.end(), row.bytes.begin(), row.bytes.end());
    for (char c : std::string("xyz---n=12\n"))
        expected.push_back(u8(c));
    EXPECT_EQ(read_file(path), expected);

    InputDiskFile in;
    ASSERT_TRUE(in.open(path.c_str()));
    expect_typed_reads(in);
    char rest[16];
    // Takes the six bytes in front of the text line, leaving "n=12\n". Its LF is the last byte of
    // the file and so stays in the string.
    EXPECT_EQ(in.read_bytes(6, rest), 6u);
    EXPECT_EQ(std::string(rest, 6), "xyz---");
    in.read_string(sizeof(rest), rest);
    EXPECT_STREQ(rest, "n=12\n");
    EXPECT_TRUE(in.is_eof());
    expect_quiet();
}

TEST_F(StreamTest, DiskOutputPositioningAndTruncation) {
    std::string path = dir + "\\out.txt"; // Windows separators are taken as such
    OutputDiskFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    out.write_bytes("abcdef", 6);
    out.skip(5);
    expect_logged('W', "OutputDiskFile", "not-implemented method OutputDiskFile::skip called\n");
    out.back(2);
    expect_logged('W', "OutputDiskFile", "not-implemented method OutputDiskFile::back called\n");
    EXPECT_EQ(out.cur_pos(), 6u);
    // Seeking back and writing replaces the single byte at 2, so the size stays 6 and the cursor
    // stands at 3.
    EXPECT_TRUE(out.seek(2));
    EXPECT_EQ(out.write_uint8('C'), 1u);
    EXPECT_EQ(out.size(), 6u);
    EXPECT_EQ(out.cur_pos(), 3u); // size() leaves the position where it was
    EXPECT_FALSE(out.is_eof());
    out.close();
    // Closing a file that is already closed does nothing and logs nothing, which the final quiet
    // check covers.
    out.close();
    EXPECT_EQ(read_file(dir + "/out.txt"), bytes_of("abCdef"));

    // Opening again empties the file; opening the same object twice closes the first file.
    ASSERT_TRUE(out.open(path.c_str()));
    // No close in between: out.txt was emptied by the open above and must stay empty, with the 'z'
    // going to other.txt only.
    ASSERT_TRUE(out.open((dir + "/other.txt").c_str()));
    out.write_uint8('z');
    out.close();
    EXPECT_EQ(read_file(dir + "/out.txt"), Bytes());
    EXPECT_EQ(read_file(dir + "/other.txt"), bytes_of("z"));
    expect_quiet();
}

TEST_F(StreamTest, DiskPrintfIsCutAt1023Bytes) {
    std::string path = dir + "/long.txt";
    OutputDiskFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    std::string text(1500, 'q');
    // The return value is the number of bytes kept. The second text is exactly at the limit and
    // passes uncut, so the file holds 2 * 1023 = 2046 bytes, without any NUL.
    EXPECT_EQ(out.printf("%s", text.c_str()), 1023u);
    expect_logged('W', "OutputDiskFile", "formatted text of 1500 bytes cut to 1023\n");
    std::string exact(1023, 'r');
    EXPECT_EQ(out.printf("%s", exact.c_str()), 1023u);
    expect_quiet();
    out.close();
    EXPECT_EQ(read_file(path).size(), 2046u);
}

TEST_F(StreamTest, DiskOutputOpenFailure) {
    std::string path = dir + "/no/such/folder.txt";
    OutputDiskFile out;
    // Missing folders are not created. The reason at the end of the message is the system's text
    // for the failed open.
    EXPECT_FALSE(out.open(path.c_str()));
    expect_logged('E', "OutputDiskFile", "FAILED to open \"" + path + "\" for writing (No such file or directory)\n");
    EXPECT_FALSE(out.is_open());
}

// Bytes that find no room are logged with the system's reason, and a file being
// replaced stays as it was: found out by the close, or first by a seek or the size,
// which write out what stdio held. /dev/full stands for a full disk, also where the
// replacement is written (its temporary a link to it).
TEST_F(StreamTest, DiskOutputWithoutRoomSaysWhy) {
    const std::string replaced = write_file("full.txt", bytes_of("old"));
    // The link has to be in place before open_replacing is called, so that the temporary name
    // already leads to the full device.
    ASSERT_EQ(0, symlink("/dev/full", (replaced + OutputDiskFile::TempSuffix).c_str()));
    const std::string in_place = "FAILED to write \"/dev/full\" (No space left on device)\n";
    const struct {
        const char *what;
        std::string path;
        bool replacing;
        std::function<void(OutputDiskFile &)> first; // before the close
        std::string message;
    } cases[] = {
        {"written in place", "/dev/full", false, [](OutputDiskFile &) {}, in_place},
        {"replacing a file", replaced, true, [](OutputDiskFile &) {},
         "FAILED to write \"" + replaced + "\" (No space left on device), it stays as it was\n"},
        {"a seek first", "/dev/full", false, [](OutputDiskFile &out) { EXPECT_FALSE(out.seek(0)); }, in_place},
        {"the size first", "/dev/full", false, [](OutputDiskFile &out) { out.size(); }, in_place},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OutputDiskFile out;
        ASSERT_TRUE(c.replacing ? out.open_replacing(c.path.c_str()) : out.open(c.path.c_str()));
        // The write itself reports success, because the three bytes are only buffered. The lack of
        // room comes up when they are written out.
        EXPECT_EQ(out.write_bytes("new", 3), 3u);
        c.first(out);
        // Close still fails if the seek or the size met the error first, but it does not log
        // again: exactly one message is expected for both calls together.
        EXPECT_FALSE(out.close());
        expect_logged('E', "OutputDiskFile", c.message);
    }
    EXPECT_EQ(read_file(replaced), bytes_of("old"));
}

TEST_F(StreamTest, DiskOutputWithoutAFile) {
    MessageBoxRecorder boxes;
    OutputDiskFile out;
    // These need the file and say so ...
    std::vector<std::pair<const char *, std::function<void()>>> asserting = {
        {"size", [&] { out.size(); }},
        {"cur_pos", [&] { out.cur_pos(); }},
        {"is_eof", [&] { out.is_eof(); }},
        {"seek", [&] { out.seek(0); }},
        {"write_uint8", [&] { out.write_uint8(1); }},
        {"write_LE_uint16", [&] { out.write_LE_uint16(1); }},
        {"write_bytes", [&] { out.write_bytes("a", 1); }},
        {"printf", [&] { out.printf("a"); }},
    };
    for (auto &op : asserting) {
        SCOPED_TRACE(op.first);
        EXPECT_THROW(op.second(), AssertionFailure);
        ASSERT_FALSE(logged().empty());
        EXPECT_EQ(logged()[0].category, "assert failed");
        EXPECT_NE(logged()[0].text.find(std::string("OutputDiskFile::") + op.first + "() in io_OutputDiskFile:"),
                  std::string::npos)
            << logged()[0].text;
        EXPECT_NE(logged()[0].text.find("\"_file\""), std::string::npos);
        logged().clear();
    }
    // ... the others just fail.
    EXPECT_EQ(out.write_LE_uint32(1), 0u);
    EXPECT_EQ(out.write_BE_uint16(1), 0u);
    EXPECT_EQ(out.write_BE_uint32(1), 0u);
    EXPECT_EQ(out.write_LE_float(1), 0u);
    EXPECT_EQ(out.write_BE_float(1), 0u);
    EXPECT_EQ(out.fill(3, 0), 0u);
    out.close();
    expect_quiet();
}

} // namespace
