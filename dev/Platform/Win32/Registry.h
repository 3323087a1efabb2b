// The registry: a process-wide tree of keys and typed values, empty at start.
// Nothing is persisted; the engine only reads it, tests write it.
#pragma once

#include "Win32/Base.h"

typedef struct HKEY__ *HKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003u)

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u

#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Registry calls answer these codes directly (they do not set GetLastError).
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#define REG_ERROR_FILE_NOT_FOUND 2L
#define REG_ERROR_ACCESS_DENIED 5L
#define REG_ERROR_INVALID_HANDLE 6L
#define REG_ERROR_INVALID_PARAMETER 87L
#define REG_ERROR_MORE_DATA 234L

// Key paths use '\\' (or '/') between names; names compare without letter case.
// A handle is valid until RegCloseKey, also after its key was deleted (reads then
// fail with REG_ERROR_FILE_NOT_FOUND).
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, HKEY *result);
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM access,
                     void *security, HKEY *result, DWORD *disposition);
// With data null only *type and *size are filled. A buffer too small answers
// REG_ERROR_MORE_DATA with the needed size in *size.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD *reserved, DWORD *type, BYTE *data, DWORD *size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
// Deletes a key that has no subkeys.
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LONG RegCloseKey(HKEY key);
