// Files: open, size, read-only mappings and views, handles. Paths may use '\\'
// or '/' as separators, as on Windows.
#pragma once

#include "Win32/Base.h"
#include "Win32/VMem.h" // PAGE_READONLY

#include <cstdio>

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_MAP_READ 0x00000004u
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t(-1)))

struct SECURITY_ATTRIBUTES;

// Only reading existing files is offered: GENERIC_READ with OPEN_EXISTING; with
// FILE_FLAG_BACKUP_SEMANTICS (Win32/FileOps.h) a folder opens too.
// INVALID_HANDLE_VALUE on failure, the reason in GetLastError (errno values).
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD disposition,
                   DWORD flags, HANDLE template_file);
// The low 32 bits of the size; the high ones go to *high when given. Without
// high, a file of 4 GiB or more fails with INVALID_FILE_SIZE.
DWORD GetFileSize(HANDLE file, DWORD *high);
// A read-only mapping of the whole file (sizes 0, 0; no name). An empty file
// cannot be mapped. The mapping keeps the file open after the file handle closes.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES *security, DWORD protect, DWORD max_size_high,
                          DWORD max_size_low, LPCSTR name);
// A view of the whole mapping (offset 0, 0 bytes = all); it stays valid after the
// mapping handle closes, until UnmapViewOfFile.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
BOOL UnmapViewOfFile(const void *view);
// An unnamed event object (null on failure, or for a name). Nothing in the program
// waits on one: the DirectInput mouse only hands it to its device. CloseHandle closes it.
HANDLE CreateEventA(SECURITY_ATTRIBUTES *security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
// Closes a file, mapping or event handle; FALSE for anything that is not one.
BOOL CloseHandle(HANDLE handle);

// fopen for a path with Windows separators.
FILE *platform_fopen(const char *path, const char *mode);
// Flushes the file's buffers down to the disk (fflush, then the system's sync);
// false, with the reason in errno, when either failed.
bool platform_fsync(FILE *file);
