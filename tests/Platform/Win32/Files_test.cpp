// The Windows stand-in's files: opening, sizes, read-only mappings, views and handles.
#include "Win32/Win32.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Runs the file calls against real files, in a temporary folder belonging to each test's own
// fixture object. A test writes bytes with write_file, passes the resulting path to open_read, and
// follows the handle through size, mapping and view calls until it is closed. Where a refusal's
// reason is checked, GetLastError is compared with errno values, not with Windows' own error
// codes.
class FilesTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test builds paths on an
    // unset dir, where "/a.txt" would point at the root folder.
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
    }
    std::string write_file(const std::string &name, const std::string &data) { return temp.write(name, data); }
    static HANDLE open_read(const std::string &path) {
        return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TempDir temp{"files"};
    std::string dir;
};

TEST_F(FilesTest, CreateFileRefusals) {
    // Must exist, so that the last two cases are refused for their access or disposition and not
    // with ENOENT.
    std::string file = write_file("a.txt", "abc");
    struct Case {
        const char *name;
        // Relative to dir: "" becomes dir + "/", the folder itself, while null reaches the call as
        // null.
        const char *path;
        DWORD access, disposition;
        DWORD error;
    } cases[] = {
        {"missing file", "missing.txt", GENERIC_READ, OPEN_EXISTING, ENOENT},
        {"folder", "", GENERIC_READ, OPEN_EXISTING, EISDIR},
        {"null path", nullptr, GENERIC_READ, OPEN_EXISTING, EINVAL},
        {"writing is not offered", "a.txt", GENERIC_READ | 0x40000000u, OPEN_EXISTING, EINVAL},
        {"only existing files", "a.txt", GENERIC_READ, 2, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.path ? dir + "/" + c.path : "";
        // Three cases in a row expect EINVAL, so an error left by the one before could otherwise
        // pass for this one's.
        SetLastError(0);
        HANDLE h = CreateFileA(c.path ? path.c_str() : nullptr, c.access, FILE_SHARE_READ, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(FilesTest, SizeOfAnOpenFile) {
    HANDLE h = open_read(write_file("five.bin", "12345"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Starts nonzero so that the 0 below proves the call wrote the high half.
    DWORD high = 77;
    EXPECT_EQ(GetFileSize(h, &high), 5u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CloseHandle(h));
    // A closed handle is no longer one.
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
}

TEST_F(FilesTest, SizeBeyond32Bits) {
    // Sparse, so it costs no disk space.
    std::string path = write_file("huge.bin", "");
    // The size is 2^32 + 3, which splits into a high half of 1 and a low half of 3. The cast comes
    // before the shift because shifting a 32-bit int by 32 is undefined.
    ASSERT_EQ(truncate(path.c_str(), (off_t(1) << 32) + 3), 0);
    HANDLE h = open_read(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(h, &high), 3u);
    EXPECT_EQ(high, 1u);
    // With nowhere to put the high half, returning 3 would pass for a three-byte file, so the call
    // has to fail.
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), DWORD(EFBIG));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FilesTest, ViewOutlivesTheHandles) {
    // The explicit length, 5 + 1 + 5, keeps the zero byte; without it the string would end after
    // "hello".
    HANDLE file = open_read(write_file("data.bin", std::string("hello\0world", 11)));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // Closed before the view is made, so the mapping has to work without the file's handle.
    EXPECT_TRUE(CloseHandle(file));

    void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_EQ(memcmp(view, "hello\0world", 11), 0);

    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
}

TEST_F(FilesTest, EmptyFileCannotBeMapped) {
    HANDLE file = open_read(write_file("empty.bin", ""));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    // A size of 0, 0 asks for the whole file, which has no bytes here. Failure is null, unlike
    // CreateFileA's INVALID_HANDLE_VALUE.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FilesTest, HandlesOfTheWrongKindOrFormAreRefused) {
    HANDLE file = open_read(write_file("x.bin", "xyz"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only the whole-file, read-only, unnamed form is offered.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    // Two bytes would fit in this three-byte file; a stated size is refused all the same.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 2, nullptr), nullptr);
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, "name"), nullptr);
    EXPECT_EQ(MapViewOfFile(file, FILE_MAP_READ, 0, 0, 0), nullptr);

    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetFileSize(mapping, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(CreateFileMappingA(mapping, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4, 0), nullptr);
    // One byte more than the file's three, whereas the two-byte view below fits.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4), nullptr);

    // Part of the mapping from its start is fine.
    void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 2);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(memcmp(view, "xy", 2), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));

    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CloseHandle(nullptr));
    // Its address is neither null nor INVALID_HANDLE_VALUE, yet no call handed it out as a handle
    // or view.
    int local = 0;
    EXPECT_FALSE(CloseHandle(&local));
    EXPECT_FALSE(UnmapViewOfFile(&local));
}

TEST_F(FilesTest, BackslashesSeparateFolders) {
    std::filesystem::create_directory(dir + "/sub");
    write_file("sub/f.txt", "q");
    std::string windows = dir + "\\sub\\f.txt";
    HANDLE h = open_read(windows);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 1u);
    EXPECT_TRUE(CloseHandle(h));

    FILE *f = platform_fopen((dir + "\\sub\\g.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // Where a backslash is an ordinary character, an untranslated name could still be created and
    // give a stream, so the file is looked for in the folder itself.
    EXPECT_TRUE(std::filesystem::exists(dir + "/sub/g.txt"));
    EXPECT_EQ(platform_fopen(nullptr, "rb"), nullptr);
}

} // namespace
