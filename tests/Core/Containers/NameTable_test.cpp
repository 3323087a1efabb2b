// Packed name lists read from a stream.
#include "Core/CountingAllocator.h"

#include "Core/Containers/NameTable.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a stream image: block size and name count as 16-bit numbers, low byte first, then the
// block. The size is passed separately from the block so that a header can announce more bytes
// than follow.
std::vector<u8> table_bytes(u16 block_size, u16 count, const std::string &block) {
    std::vector<u8> out(4 + block.size());
    out[0] = u8(block_size);
    out[1] = u8(block_size >> 8);
    out[2] = u8(count);
    out[3] = u8(count >> 8);
    for (size_t i = 0; i < block.size(); ++i)
        out[4 + i] = u8(block[i]);
    return out;
}

std::vector<std::string> names(const NameTable &t) {
    std::vector<std::string> out;
    for (u32 i = 0; i < t.count(); ++i)
        out.push_back(t[i]);
    return out;
}

} // namespace

TEST(NameTable, ReadsPackedNamesOnFourByteSteps) {
    CountingAllocator alloc;
    {
        NameTable t(&alloc);
        // The explicit length keeps the NULs inside the literal, where the plain constructor would
        // stop after "abc". The names start at offsets 0, 4 and 12, since "defg" with its NUL
        // takes five bytes and is padded to eight.
        std::string block("abc\0defg\0\0\0\0x\0\0\0", 16);
        std::vector<u8> bytes = table_bytes(16, 3, block);
        InMemStream in(bytes.data(), u32(bytes.size()));
        EXPECT_TRUE(t.construct(in));
        EXPECT_EQ(names(t), (std::vector<std::string>{"abc", "defg", "x"}));
        EXPECT_TRUE(t.is_packed());
        EXPECT_EQ(t.find("defg"), 1);
        // Only a whole name matches: "def" is the beginning of "defg" and is still not found.
        EXPECT_EQ(t.find("def"), -1);
        // Packed, three names take two blocks in all, not one block for each name.
        EXPECT_EQ(alloc.live, 2);

        // Building again releases the old blocks first.
        std::vector<u8> empty = table_bytes(0, 0, "");
        InMemStream in2(empty.data(), u32(empty.size()));
        EXPECT_TRUE(t.construct(in2));
        EXPECT_EQ(t.count(), 0u);
        EXPECT_EQ(alloc.live, 0);
        MessageBoxRecorder quiet;
        EXPECT_THROW((void)t.name(0), AssertionFailure);
    }
    EXPECT_EQ(alloc.live, 0);
}

TEST(NameTable, ShortOrBrokenBlocksGiveEmptyNamesAndAnError) {
    CaptureLogOutput::install();
    struct Case {
        std::vector<u8> bytes;
        std::vector<std::string> names;
        bool ok;
    };
    // Each case gives the stream, the names expected and the result of construct(). Even after a
    // failure the table has as many names as the header announced, with empty texts for those that
    // could not be read.
    const Case cases[] = {
        // More names announced than the block holds.
        {table_bytes(4, 3, std::string("abc\0", 4)), {"abc", "", ""}, false},
        // The stream ends inside the block.
        {table_bytes(12, 2, std::string("abc\0de", 6)), {"abc", "de"}, false},
        // The last name has no NUL of its own: it still ends inside our block.
        {table_bytes(4, 1, "abcd"), {"abcd"}, true},
        // Nothing at all after the header.
        {table_bytes(8, 2, ""), {"", ""}, false},
    };
    for (const Case &c : cases) {
        // The captured lines outlive a case, so an error from the case before would otherwise
        // count for this one.
        CaptureLogOutput::lines().clear();
        CountingAllocator alloc;
        NameTable t(&alloc);
        InMemStream in(c.bytes.data(), u32(c.bytes.size()));
        EXPECT_EQ(t.construct(in), c.ok);
        EXPECT_EQ(names(t), c.names);
        bool logged = false;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            logged |= line.level == 'E' && line.category == "NameTable";
        // An error line and a false result must come together: neither a silent failure nor an
        // error for a good table passes.
        EXPECT_EQ(logged, !c.ok);
    }
    Log::close();
}

TEST(NameTable, NamesAddedOneByOneAreFreedOneByOne) {
    CountingAllocator alloc;
    {
        NameTable t(&alloc);
        std::vector<u8> bytes = table_bytes(8, 2, std::string("ab\0\0cd\0\0", 8));
        InMemStream in(bytes.data(), u32(bytes.size()));
        ASSERT_TRUE(t.construct(in));
        // Adding to a packed table turns it into one block per name, so the two names read from
        // the stream now have blocks of their own as well.
        EXPECT_TRUE(t.add("new"));
        EXPECT_FALSE(t.is_packed());
        EXPECT_EQ(names(t), (std::vector<std::string>{"ab", "cd", "new"}));
        EXPECT_EQ(alloc.live, 4); // three names and the pointer array
    }
    EXPECT_EQ(alloc.live, 0);

    // A table may be created without an allocator, but construct() checks for one even when the
    // header announces no bytes and no names.
    NameTable none(nullptr);
    std::vector<u8> bytes = table_bytes(0, 0, "");
    InMemStream in(bytes.data(), u32(bytes.size()));
    expect_assertion([&] { none.construct(in); }, "NameTable", 41, "_alloc");
}
