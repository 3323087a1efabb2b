// Clipboard and movable global memory. CF_TEXT is Windows-1252 text; it travels
// through SDL's clipboard as UTF-8, which works headless too (SDL then keeps the
// text itself). Errors go to SetLastError as errno values, like the file calls.
#pragma once

#include "Win32/Base.h"

#include <string>

typedef HANDLE HGLOBAL;

#define CF_TEXT 1u

#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

// Only movable blocks are offered (GMEM_MOVEABLE, optionally GMEM_ZEROINIT); a
// handle is never the block's address. A block of 0 bytes exists but cannot be locked.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address, or null for a bad handle or an empty block. Locks nest.
LPVOID GlobalLock(HGLOBAL mem);
// TRUE while the block stays locked; FALSE with last error 0 once it is unlocked,
// FALSE with an error for a bad handle or a block that was not locked.
BOOL GlobalUnlock(HGLOBAL mem);
// Null on success; the handle itself when it is not a live block or when the
// clipboard owns it (a block handed to SetClipboardData is the clipboard's).
HGLOBAL GlobalFree(HGLOBAL mem);
// The size asked for in GlobalAlloc; 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL mem);

// One opener at a time: opening fails while another owner holds the clipboard
// open (the same owner may open it again). Makes sure SDL's video subsystem runs,
// taking one reference that is kept for the life of the process.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Needs the clipboard open. Drops every text it holds.
BOOL EmptyClipboard();
// Needs the clipboard open; CF_TEXT only. The handle belongs to the clipboard and
// stays valid until the clipboard is emptied, closed or read again. Null when the
// clipboard holds no text.
HANDLE GetClipboardData(UINT format);
// Needs the clipboard open; CF_TEXT only, from a movable block. The bytes up to
// the first NUL (or the whole block) become the text. On success the clipboard
// owns the block and returns it; on failure the caller keeps it and gets null.
HANDLE SetClipboardData(UINT format, HANDLE data);

// Windows-1252 <-> UTF-8. Every byte maps to one character (the five unassigned
// bytes to the C1 controls of the same number), so bytes survive a round trip;
// characters Windows-1252 cannot hold, and broken UTF-8, become '?'.
std::string platform_utf8_from_cp1252(const char *bytes, size_t count);
std::string platform_cp1252_from_utf8(const char *utf8);
