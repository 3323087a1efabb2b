// The Windows stand-in's folder searches, copies, moves, deletes, attributes,
// current folder and per-user folder, with the Windows path rules.
#include "Win32/Win32.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the Windows file calls on real files and checks the outcome on disk by other means. Each
// test builds a small tree in a temporary folder through put, hands the calls paths spelled the
// Windows way, and compares results with listing, read, stat or std::filesystem. Paths go through
// a lookup that turns backslashes, drops a drive prefix and falls back to a name differing only in
// letter case, so many tests misspell names on purpose. Where a call fails, the last error is read
// straight after it, and for several failures it is an errno value.
class FileOpsTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // with an empty dir.
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
    }
    std::string path(const std::string &name) const { return temp.file(name); }
    // Gives back the full path of the file written, so tests can keep it for later calls. The name
    // may include folders that do not exist yet.
    std::string put(const std::string &name, const std::string &data) { return temp.write(name, data); }
    // Reads in binary so bytes compare exactly. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    static std::string read(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void make_read_only(const std::string &file) { chmod(file.c_str(), 0444); }
    // Lists the top level only, hidden names and folders included. Directory order is unspecified,
    // hence the sort; it goes by bytes, so capitals come first, as in New before file.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every name a search for the pattern gives, in order.
    static std::vector<std::string> search(const std::string &pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA(pattern.c_str(), &data);
        // No match and no such folder both come out as an empty list.
        if (h == INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFileA already delivers the first entry, so it is stored before the search is
        // asked for the next one.
        do
            names.push_back(data.cFileName);
        while (FindNextFileA(h, &data));
        // Has to be read before FindClose, which could set the last error itself.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return names;
    }

    TempDir temp{"fileops"};
    std::string dir;
};

// Comparisons with several names wrap the list in parentheses, because the preprocessor would
// otherwise split the macro's arguments at the commas inside the braces.
typedef std::vector<std::string> Names;

TEST_F(FileOpsTest, SeparatorsAndDrivePrefix) {
    put("sub/f.txt", "abc");
    std::string windows = dir + "\\sub\\f.txt";
    // The same file with backslashes, with mixed separators, and with a drive letter in either
    // case. All must reach one native path.
    const std::string forms[] = {windows, dir + "/sub\\f.txt", "C:" + windows, "c:" + dir + "/sub/f.txt"};
    for (const std::string &form : forms) {
        SCOPED_TRACE(form);
        EXPECT_EQ(platform_native_path(form.c_str()), path("sub/f.txt"));
        EXPECT_EQ(GetFileAttributesA(form.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(search(form), Names{"f.txt"});
    }
    // A drive letter with nothing after it stands for the root folder.
    EXPECT_EQ(platform_native_path("C:"), "/");
    EXPECT_EQ(platform_native_path("rel\\a/b"), "rel/a/b");
    EXPECT_EQ(platform_native_path(nullptr), "");
}

TEST_F(FileOpsTest, LetterCaseIsFoundOnDiskWhenTheNameMisses) {
    put("Data/Config.lcfg", "cfg");
    EXPECT_EQ(platform_native_path((dir + "/data/CONFIG.LCFG").c_str()), path("Data/Config.lcfg"));
    // Missing parts are kept as written, below the folder found on disk.
    EXPECT_EQ(platform_native_path((dir + "/DATA/new/x.txt").c_str()), path("Data/new/x.txt"));
    // A separator at the end survives the lookup.
    EXPECT_EQ(platform_native_path((dir + "/data/").c_str()), path("Data/"));

    HANDLE h = CreateFileA((dir + "\\DATA\\config.LCFG").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The 3 bytes of cfg show that the existing file was opened under its other spelling.
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);
    CloseHandle(h);

    // Writing a differently spelled name replaces the file that is there.
    FILE *f = platform_fopen((dir + "/data/config.LCFG").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    fclose(f);
    EXPECT_EQ(read(path("Data/Config.lcfg")), "new");
    // Still a single entry, so writing did not create a second file beside the first.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("Data")), fs::directory_iterator()), 1);
}

// Needs a file system that tells letter case apart, as the three names must exist side by side.
TEST_F(FileOpsTest, ExactNameWinsAndAmongFoldedNamesTheFirstInByteOrder) {
    put("a.txt", "lower");
    put("A.TXT", "upper");
    put("A.txt", "mixed");
    EXPECT_EQ(platform_native_path(path("a.txt").c_str()), path("a.txt"));
    EXPECT_EQ(platform_native_path(path("A.txt").c_str()), path("A.txt"));
    // Not there as written: "A.TXT" < "A.txt" < "a.txt" in byte order.
    EXPECT_EQ(platform_native_path(path("a.TXT").c_str()), path("A.TXT"));
}

TEST_F(FileOpsTest, SearchPatterns) {
    for (const char *name : {"b.txt", "A.txt", "a2.TXT", "c.lcfg", "noext", ".hidden"})
        put(name, "x");
    fs::create_directory(path("sub"));
    // Expected names stand in the order the search must give them. As on Windows, *.* also takes
    // names without a dot and noext.* finds noext. The entries for the folder itself and its
    // parent do not appear.
    struct Case {
        const char *pattern;
        Names names;
    } cases[] = {
        {"*", {".hidden", "A.txt", "a2.TXT", "b.txt", "c.lcfg", "noext", "sub"}},
        {"*.*", {".hidden", "A.txt", "a2.TXT", "b.txt", "c.lcfg", "noext", "sub"}},
        {"*.txt", {"A.txt", "a2.TXT", "b.txt"}},
        {"?.TXT", {"A.txt", "b.txt"}},
        {"a*", {"A.txt", "a2.TXT"}},
        {"noext.*", {"noext"}},
        {"c.lcfg.*", {"c.lcfg"}},
        {"*t", {"A.txt", "a2.TXT", "b.txt", "noext"}},
        {"B.TXT", {"b.txt"}},
        {"SUB", {"sub"}},
        {"zzz*", {}},
        {"missing.txt", {}},
        {"nofolder/*", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(search(path(c.pattern)), c.names);
        EXPECT_EQ(search(dir + "\\" + c.pattern), c.names);
    }
    // A path that ends in a separator holds no pattern, so nothing is found.
    EXPECT_EQ(search(dir + "/"), Names{});
}

TEST_F(FileOpsTest, SearchEntriesDescribeWhatTheyFind) {
    put("data.bin", std::string(1234, 'z'));
    put(".hidden", "");
    fs::create_directory(path("folder"));
    make_read_only(put("locked.txt", "l"));
    // Hidden comes from the leading dot and read-only from the missing write permission. Normal is
    // reported when none of the others applies, and a folder's size is given as 0.
    struct Case {
        const char *name;
        DWORD attributes;
        DWORD size;
    } cases[] = {
        {"data.bin", FILE_ATTRIBUTE_NORMAL, 1234},
        {".hidden", FILE_ATTRIBUTE_HIDDEN, 0},
        {"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"locked.txt", FILE_ATTRIBUTE_READONLY, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA(path(c.name).c_str(), &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_STREQ(data.cFileName, c.name);
        EXPECT_EQ(data.dwFileAttributes, c.attributes);
        EXPECT_EQ(data.nFileSizeLow, c.size);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_EQ(GetFileAttributesA(path(c.name).c_str()), c.attributes);
        // The pattern is a plain name, so the search has a single entry and the next step must
        // fail.
        EXPECT_FALSE(FindNextFileA(h, &data));
        EXPECT_TRUE(FindClose(h));
        EXPECT_FALSE(FindClose(h)); // a closed search is no longer one
    }
    EXPECT_EQ(GetFileAttributesA(path("nothing").c_str()), INVALID_FILE_ATTRIBUTES);
    // A missing file leaves errno's ENOENT, which has the same value, 2, as ERROR_FILE_NOT_FOUND
    // on Windows.
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindNextFileA(nullptr, &data));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST_F(FileOpsTest, CopyKeepsContentPermissionsAndTime) {
    // The length is given because the data begins with a NUL, which would otherwise end the string
    // at once: two control bytes, six letters and 0xff make 9.
    std::string src = put("src.bin", std::string("\0\1binary\xff", 9));
    chmod(src.c_str(), 0640);
    // utimensat takes the access time first and the modification time second. The second,
    // 1500000000, is the one the copy must carry over.
    struct timespec times[2] = {{1000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);

    // Refusing an existing target does no harm here, as dst.bin is not there yet. The source is
    // found despite its capitals.
    ASSERT_TRUE(CopyFileA((dir + "\\SRC.bin").c_str(), path("dst.bin").c_str(), TRUE));
    EXPECT_EQ(read(path("dst.bin")), std::string("\0\1binary\xff", 9));
    struct stat info;
    ASSERT_EQ(stat(path("dst.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);

    // A second copy with fail_if_exists is refused; without it the target is replaced.
    put("src.bin", "second");
    EXPECT_FALSE(CopyFileA(src.c_str(), path("dst.bin").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileA(src.c_str(), path("dst.bin").c_str(), FALSE));
    EXPECT_EQ(read(path("dst.bin")), "second");
    EXPECT_EQ(listing(), (Names{"dst.bin", "src.bin"})); // no copy left behind
}

TEST_F(FileOpsTest, CopyRefusals) {
    std::string src = put("src.txt", "source");
    std::string locked = put("locked.txt", "keep");
    make_read_only(locked);
    fs::create_directory(path("folder"));
    // Targets are passed with overwriting allowed, so an existing file is not by itself the cause.
    // SRC.TXT resolves to src.txt, which makes that case a copy of a file onto itself.
    struct Case {
        const char *what;
        std::string from, to;
        DWORD error;
    } cases[] = {
        {"read-only target", src, locked, ERROR_ACCESS_DENIED},
        {"folder as target", src, path("folder"), ERROR_ACCESS_DENIED},
        {"folder as source", path("folder"), path("x"), ERROR_ACCESS_DENIED},
        {"onto itself", src, path("SRC.TXT"), ERROR_ACCESS_DENIED},
        {"missing source", path("none"), path("x"), ENOENT},
        {"missing target folder", src, path("nowhere/x"), ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CopyFileA(c.from.c_str(), c.to.c_str(), FALSE));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Refused copies must leave both files' contents alone and no partial file in the listing.
    EXPECT_EQ(read(locked), "keep");
    EXPECT_EQ(read(src), "source");
    EXPECT_EQ(listing(), (Names{"folder", "locked.txt", "src.txt"}));
    EXPECT_FALSE(CopyFileA(nullptr, src.c_str(), FALSE));
}

TEST_F(FileOpsTest, MoveRenamesAndReplacesOnlyWhenAsked) {
    std::string a = put("a.txt", "A");
    std::string b = put("b.txt", "B");
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // MoveFileA acts like MoveFileExA without flags, so an existing target stops it as well.
    EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
    EXPECT_EQ(read(b), "B");

    EXPECT_TRUE(MoveFileExA(a.c_str(), (dir + "\\B.TXT").c_str(), MOVEFILE_REPLACE_EXISTING));
    // B.TXT was resolved to the existing b.txt, so the entry keeps its old spelling but now holds
    // the other file's content.
    EXPECT_EQ(listing(), Names{"b.txt"});
    EXPECT_EQ(read(b), "A");

    // Only the letter case changes: the entry takes the new spelling.
    EXPECT_TRUE(MoveFileA(b.c_str(), path("B.Txt").c_str()));
    EXPECT_EQ(listing(), Names{"B.Txt"});
    // Moving a file to its own exact name counts as success and not as a clash with an existing
    // target.
    EXPECT_TRUE(MoveFileA(path("B.Txt").c_str(), path("B.Txt").c_str()));

    // Folders move too, but never replace or get replaced.
    put("d1/inner.txt", "i");
    fs::create_directory(path("d2"));
    // The replace flag does not help when a folder is on either side, not even between two
    // folders.
    EXPECT_FALSE(MoveFileExA(path("B.Txt").c_str(), path("d2").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileExA(path("d1").c_str(), path("d2").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(MoveFileA(path("d1").c_str(), path("d3").c_str()));
    EXPECT_EQ(read(path("d3/inner.txt")), "i");

    std::string locked = put("locked.txt", "L");
    make_read_only(locked);
    EXPECT_FALSE(MoveFileExA(path("B.Txt").c_str(), locked.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read(locked), "L");
    EXPECT_FALSE(MoveFileA(path("none").c_str(), path("x").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

TEST_F(FileOpsTest, MoveBetweenFileSystemsCopiesOnlyWhenAllowed) {
    struct stat here, there;
    // Different device numbers mean different file systems, which a plain rename cannot cross.
    // Without such a pair the test would show nothing, so it is skipped.
    if (stat(dir.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    TempDir shm("fileops", "/dev/shm");
    ASSERT_TRUE(shm.ok());
    std::string other = shm.path;
    std::string src = put("moving.txt", "payload");
    std::string dst = other + "/moved.txt";

    EXPECT_FALSE(MoveFileExA(src.c_str(), dst.c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(EXDEV));
    // The refused move must leave the source in place. Once copying is allowed, the source has to
    // be gone afterwards.
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(read(dst), "payload");
}

TEST_F(FileOpsTest, DeleteTakesFilesAndLinksOnly) {
    std::string file = put("f.txt", "f");
    std::string target = put("keep/target.txt", "t");
    fs::create_symlink(target, path("link"));
    fs::create_symlink(path("keep"), path("folder-link"));
    std::string locked = put("locked.txt", "l");
    make_read_only(locked);

    EXPECT_TRUE(DeleteFileA((dir + "\\F.TXT").c_str()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(DeleteFileA(path("link").c_str()));
    // The link goes even though it leads to a folder, while the folder itself is refused further
    // down.
    EXPECT_TRUE(DeleteFileA(path("folder-link").c_str()));
    EXPECT_EQ(read(target), "t"); // what the links pointed to stays

    EXPECT_FALSE(DeleteFileA(path("keep").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Unix would let the file go, since deleting depends on the folder's permissions. The refusal
    // follows the Windows rule, and giving back write permission lifts it.
    EXPECT_FALSE(DeleteFileA(locked.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(locked.c_str()));
    EXPECT_FALSE(DeleteFileA(path("gone").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    EXPECT_EQ(listing(), Names{"keep"});
}

// The plain remove takes the name as written, whatever the file's attributes.
TEST_F(FileOpsTest, PlainRemoveTakesTheExactNameOnly) {
    std::string locked = put("locked.log", "l");
    make_read_only(locked);
    put("Upper.log", "u");
    put("keep/inside.txt", "k");

    // Unlike DeleteFileA, this removes a read-only file.
    EXPECT_TRUE(platform_remove_file(locked.c_str()));
    EXPECT_FALSE(platform_remove_file(path("upper.log").c_str())); // no letter-case lookup
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    // The backslash stays an ordinary character of the name here, so no such file exists.
    EXPECT_FALSE(platform_remove_file((dir + "\\Upper.log").c_str())); // no separator turning
    EXPECT_FALSE(platform_remove_file(path("keep").c_str()));
    EXPECT_EQ(listing(), (Names{"Upper.log", "keep"}));
}

TEST_F(FileOpsTest, CreateDirectoryOneLevel) {
    EXPECT_TRUE(CreateDirectoryA((dir + "\\New").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(path("New")));
    EXPECT_FALSE(CreateDirectoryA(path("New").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // Neither other letter case nor a trailing separator hides the folder that is already there.
    EXPECT_FALSE(CreateDirectoryA(path("NEW\\").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    put("file", "");
    // A plain file of that name blocks the folder in the same way and gives the same error.
    EXPECT_FALSE(CreateDirectoryA(path("FILE").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // The parent folder a is missing and is not created along the way.
    EXPECT_FALSE(CreateDirectoryA(path("a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    EXPECT_EQ(listing(), (Names{"New", "file"}));
}

TEST_F(FileOpsTest, ReadOnlyAttributeFollowsWritePermission) {
    std::string file = put("f.txt", "f");
    EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), DWORD(FILE_ATTRIBUTE_READONLY));
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask 0222 covers the write bits of owner, group and others, and all three must be off.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
    // Hidden lives in the name; folders keep their permissions.
    std::string hidden = put(".h", "");
    // The call succeeds, yet the file stays hidden, because only a rename could take away its
    // leading dot.
    EXPECT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(hidden.c_str()), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA(dir.c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(SetFileAttributesA(path("none").c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(FileOpsTest, BackupSemanticsOpenFolders) {
    fs::create_directory(path("Folder"));
    // Opening a folder takes the backup flag. The same call without it fails with EISDIR.
    HANDLE h = CreateFileA((dir + "\\folder").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(CreateFileA(path("Folder").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(EISDIR));
}

TEST_F(FileOpsTest, CurrentFolder) {
    char before[4096];
    // The current folder belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    fs::create_directory(path("Work"));
    ASSERT_TRUE(SetCurrentDirectoryA((dir + "\\work").c_str()));
    char buffer[1024];
    DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
    // The folder was entered as work, but the name reported is the one on disk.
    EXPECT_EQ(std::string(buffer), path("Work"));
    EXPECT_EQ(length, DWORD(path("Work").size()));
    // Too small a buffer gives the size needed, NUL included, and is left alone.
    char small[4] = "ab";
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(small), small), length + 1);
    EXPECT_STREQ(small, "ab");
    // A size of 0 with no buffer is the way to ask how much room is needed: the length plus one
    // for the NUL.
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);
    EXPECT_FALSE(SetCurrentDirectoryA(path("none").c_str()));
    ASSERT_EQ(chdir(before), 0);
}

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    // Keeps the name as a pointer, so it must outlive the object; string literals do. The old
    // value is copied, since changing the environment can invalidate what getenv returned. A null
    // value clears the variable.
    EnvVar(const char *name, const char *value) : _name(name) {
        const char *old = getenv(name);
        _had = old != nullptr;
        if (old)
            _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the old value, or removes the variable if there was none before.
    ~EnvVar() {
        if (_had)
            setenv(_name, _old.c_str(), 1);
        else
            unsetenv(_name);
    }

private:
    const char *_name;
    // Tells a variable that was unset from one that was set to an empty string; _old is empty in
    // both cases.
    bool _had;
    std::string _old;
};

TEST(FileOpsAppData, FolderFromTheEnvironment) {
    // The slash and MAX_PATH letters already exceed a buffer of MAX_PATH bytes, before any
    // terminating NUL.
    std::string too_long = "/" + std::string(MAX_PATH, 'x');
    // An absolute XDG_DATA_HOME wins. A relative, empty or unset one falls back to .local/share
    // under HOME. Separators at the end are dropped, so a HOME of / gives /.local/share with a
    // single slash.
    struct Case {
        const char *data_home, *home;
        HRESULT result;
        std::string path;
    } cases[] = {
        {"/data/home", "/home/u", S_OK, "/data/home"},
        {"/data/home//", "/home/u", S_OK, "/data/home"},
        {"relative/ignored", "/home/u", S_OK, "/home/u/.local/share"},
        {"", "/home/u/", S_OK, "/home/u/.local/share"},
        {nullptr, "/home/u", S_OK, "/home/u/.local/share"},
        {nullptr, "/", S_OK, "/.local/share"},
        {too_long.c_str(), "/home/u", E_FAIL, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Both variables are restored at the end of each pass, so no case sees the values of the
        // one before.
        EnvVar data_home("XDG_DATA_HOME", c.data_home);
        EnvVar home("HOME", c.home);
        // The filler shows that a failed call empties the buffer instead of leaving old text in
        // it.
        char buffer[MAX_PATH] = "junk";
        EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer), c.result);
        EXPECT_EQ(std::string(buffer), c.path);
    }
    char buffer[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathA(nullptr, 0x0005, nullptr, SHGFP_TYPE_CURRENT, buffer), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);
}

TEST_F(FileOpsTest, ResolvesInsideFollowsLinks) {
    put("base/in.txt", "i");
    put("outside.txt", "o");
    fs::create_symlink(path("outside.txt"), path("base/out-link"));
    // Leads back to the folder above base, so a path that starts inside can come out beside it.
    fs::create_symlink(path("."), path("base/up-link"));
    fs::create_symlink(path("base/in.txt"), path("base/in-link"));
    fs::create_symlink(path("nowhere"), path("base/dangling"));
    std::string base = path("base");
    // The answer depends on where a path ends up after links and parent steps are followed, not on
    // how it begins. Parts that do not exist yet are allowed, and base counts as inside itself.
    // The dangling link is outside because its missing target would lie outside.
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {base + "/in.txt", true},
        {base + "/new/deeper.txt", true},
        {base, true},
        {base + "\\IN.TXT", true},
        {base + "/in-link", true},
        {base + "/../outside.txt", false},
        {base + "/new/../../outside.txt", false},
        {base + "/out-link", false},
        {base + "/up-link/outside.txt", false},
        {base + "/dangling", false},
        {path("outside.txt"), false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform_resolves_inside(base.c_str(), c.path.c_str()), c.inside);
    }
    // A base that does not exist contains nothing, even when the path itself is a real file.
    EXPECT_FALSE(platform_resolves_inside(path("missing").c_str(), (base + "/in.txt").c_str()));
}

} // namespace
