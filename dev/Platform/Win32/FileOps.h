// Folder searches, copies, moves, deletes, attributes, the current folder and the
// per-user data folder, over POSIX.
//
// Paths follow the Windows rules the engine was written for: '\\' and '/' both
// separate, a drive prefix ("C:") stands for the file-system root, and a name
// that is not found as written is looked up again ignoring letter case, one
// component at a time. Errors are errno values (GetLastError); the ERROR_ names
// below map onto them.
#pragma once

#include "Win32/Base.h"
#include "Win32/Files.h"
#include "Win32/Process.h" // GetLastError

#include <cerrno>
#include <string>

#define MAX_PATH 260

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u // names starting with '.'
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u // CreateFileA: folders may be opened too

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u

#define ERROR_FILE_NOT_FOUND ENOENT
#define ERROR_ACCESS_DENIED EACCES
#define ERROR_ALREADY_EXISTS EEXIST
#define ERROR_FILE_EXISTS EEXIST
#define ERROR_NO_MORE_FILES ENODATA

#define CSIDL_APPDATA 0x001A
#define SHGFP_TYPE_CURRENT 0

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};

// A search for one name, or for the entries of one folder matching a pattern in
// the last component ('*' any run, '?' one character, letter case ignored, and
// "name.*" also matches "name"). Entries come in byte order of their names;
// "." and ".." are never listed. INVALID_HANDLE_VALUE when nothing matches.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA *data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA *data);
BOOL FindClose(HANDLE search);

// Regular files only. The copy is written beside the target and then renamed
// over it, so a failed copy leaves the old target whole. A read-only target is
// refused (ERROR_ACCESS_DENIED); permissions and the modification time follow
// the source.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL fail_if_exists);
// Renames. An existing target needs MOVEFILE_REPLACE_EXISTING (and may not be a
// folder or read-only); between file systems a file is copied and the source
// deleted when MOVEFILE_COPY_ALLOWED is given.
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
// MoveFileExA with MOVEFILE_COPY_ALLOWED: never replaces a target.
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
// Files and symbolic links (never what a link points to); folders and read-only
// files are refused.
BOOL DeleteFileA(LPCSTR path);
// The file or link at exactly `path`, as the C run time's remove does: no separator
// turning or letter-case lookup, and a read-only file goes too; folders are refused.
BOOL platform_remove_file(LPCSTR path);
// One level; ERROR_ALREADY_EXISTS when anything of that name is there.
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES *security);

// Folder, read-only (no write permission at all) and hidden; NORMAL when none.
DWORD GetFileAttributesA(LPCSTR path);
// Only FILE_ATTRIBUTE_READONLY has an effect (on files): it takes away or gives
// back the write permission. The hidden attribute lives in the name and stays.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

// The length written (NUL excluded), or the size needed (NUL included) when the
// buffer is too small; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);

// CSIDL_APPDATA only: $XDG_DATA_HOME when set to an absolute path, otherwise
// ~/.local/share; no trailing separator. `path` holds MAX_PATH bytes.
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);

// The native form of a Windows-style path: separators turned, the drive prefix
// taken off and, for names not found as written, the letter case of what is on
// disk. Components that do not exist are kept as given.
std::string platform_native_path(const char *path);
// The same into a caller's buffer; false (and an empty text) when it does not fit.
bool platform_native_path(const char *path, char *out, size_t size);
// True when `path`, with every symbolic link of its existing part followed, lies
// inside `folder` (resolved the same way). A ".." after the existing part, or a
// link that leads nowhere, counts as outside.
bool platform_resolves_inside(const char *folder, const char *path);
