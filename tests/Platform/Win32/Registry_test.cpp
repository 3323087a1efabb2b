// The registry stand-in: keys made and opened by path, typed values, deletion.
#include "Win32/Registry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes registry keys through their whole life: created, given values, read back through a second
// handle, closed and deleted. The first test follows paths and handles, the second value sizes and
// error codes. Keys outlive the handles to them, so both tests delete what they made; a leftover
// key would break the first test's checks for a missing and a newly created key.
TEST(Registry, KeysAreMadeByPathAndOpenedWithoutLetterCase) {
    // Starts non-null, so the null check below shows that the failed open itself writes null.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(REG_ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\RegTest\\A", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);

    HKEY made = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\RegTest\\A", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &made, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    HKEY again = nullptr;
    // Forward slashes and lower case lead to the same key, so the disposition changes from created
    // to opened.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software/regtest/a", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &again, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

    const BYTE one[4] = {1, 0, 0, 0};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(made, "Number", 0, REG_DWORD, one, 4));
    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\REGTEST\\A", 0, KEY_READ, &opened));
    DWORD type = 0, size = 4;
    BYTE data[4] = {};
    // The value was written as "Number" through `made`. Finding it as "number" through `opened`
    // shows that values belong to the key, not the handle, and that their names ignore case too.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(opened, "number", nullptr, &type, data, &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0, memcmp(one, data, 4));
    // Another hive is another tree.
    EXPECT_EQ(REG_ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\RegTest\\A", 0, KEY_READ, &missing));

    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(made));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(opened));
    EXPECT_EQ(REG_ERROR_INVALID_HANDLE, RegCloseKey(opened));
    // The inner key goes first, because a key that still has subkeys is refused deletion.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\RegTest\\A"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\RegTest"));
}

TEST(Registry, ValueReadsAndTheirFailures) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "RegTestValues", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const char text[] = "hello";
    // Six bytes are the five letters and the terminator, which counts as part of the stored
    // string.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), 6));
    const BYTE three[3] = {1, 2, 3};
    // Three bytes do not make a REG_DWORD. The refused call stores nothing, as the later query for
    // "Bad" confirms.
    EXPECT_EQ(REG_ERROR_INVALID_PARAMETER, RegSetValueExA(key, "Bad", 0, REG_DWORD, three, 3));

    DWORD type = 0, size = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size)); // size only
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(6u, size);
    char small[3];
    size = sizeof(small);
    // Three bytes cannot hold six. The call fails but still writes the needed size, so a caller
    // can retry with a larger buffer.
    EXPECT_EQ(REG_ERROR_MORE_DATA, RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE *>(small), &size));
    EXPECT_EQ(6u, size);
    char big[16] = {};
    size = sizeof(big);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE *>(big), &size));
    EXPECT_STREQ("hello", big);
    EXPECT_EQ(REG_ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Bad", nullptr, &type, nullptr, &size));
    EXPECT_EQ(REG_ERROR_INVALID_HANDLE,
              RegQueryValueExA(reinterpret_cast<HKEY>(uintptr_t(0x7777)), "Text", nullptr, &type, nullptr, &size));

    // A key with subkeys stays; a deleted key's handle reads nothing.
    HKEY child = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
    EXPECT_EQ(REG_ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "RegTestValues"));
    // A path may also start from an open key. With the child gone, the parent can be deleted
    // although `key` and `child` are still open.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "Child"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "RegTestValues"));
    EXPECT_EQ(REG_ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size));
    EXPECT_EQ(REG_ERROR_FILE_NOT_FOUND, RegSetValueExA(child, "X", 0, REG_SZ, reinterpret_cast<const BYTE *>(""), 1));
    RegCloseKey(child);
    RegCloseKey(key);
}

} // namespace
