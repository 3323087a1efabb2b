// The rich-edit control "RichEdit20A": a text window with a selection, one
// character format, line queries and key notifications to its parent. Text is
// single-byte; lines end with '\n'.
#pragma once

#include "Win32/Messages.h"

typedef DWORD COLORREF;
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))

#define RICHEDIT_CLASSA "RichEdit20A"

// Edit styles.
#define ES_MULTILINE 0x0004u
#define ES_AUTOVSCROLL 0x0040u
#define ES_NOHIDESEL 0x0100u

// Messages.
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_NOTIFY 0x004Eu
#define WM_COMMAND 0x0111u
#define WM_VSCROLL 0x0115u
#define EM_GETLINECOUNT 0x00BAu
#define EM_LINEINDEX 0x00BBu
#define EM_LINELENGTH 0x00C1u
#define EM_REPLACESEL 0x00C2u
#define EM_GETFIRSTVISIBLELINE 0x00CEu
#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETTEXTEX (WM_USER + 97)

#define SB_BOTTOM 7

// Notifications.
#define EN_CHANGE 0x0300u
#define EN_MSGFILTER 0x0700u
#define ENM_NONE 0x00000000u
#define ENM_CHANGE 0x00000001u
#define ENM_KEYEVENTS 0x00010000u

// EM_SETCHARFORMAT scope.
#define SCF_DEFAULT 0x0000u
#define SCF_SELECTION 0x0001u
#define SCF_ALL 0x0004u

// EM_SETTEXTEX flags.
#define ST_DEFAULT 0u
#define ST_KEEPUNDO 1u
#define ST_SELECTION 2u

// Character-format mask and effects.
#define CFM_BOLD 0x00000001u
#define CFM_ITALIC 0x00000002u
#define CFM_UNDERLINE 0x00000004u
#define CFM_STRIKEOUT 0x00000008u
#define CFM_PROTECTED 0x00000010u
#define CFM_LINK 0x00000020u
#define CFM_SIZE 0x80000000u
#define CFM_COLOR 0x40000000u
#define CFM_FACE 0x20000000u
#define CFM_OFFSET 0x10000000u
#define CFM_CHARSET 0x08000000u
#define CFE_BOLD 0x00000001u
#define CFE_ITALIC 0x00000002u
#define CFE_UNDERLINE 0x00000004u
#define CFE_STRIKEOUT 0x00000008u
#define CFE_LINK 0x00000020u
#define CFE_AUTOCOLOR 0x40000000u

#define LF_FACESIZE 32

struct CHARFORMATA {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight; // twips
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    char szFaceName[LF_FACESIZE];
};

struct CHARRANGE {
    LONG cpMin;
    LONG cpMax; // -1 with cpMin 0: everything
};

struct SETTEXTEX {
    DWORD flags;
    UINT codepage;
};

struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};

// EN_MSGFILTER: a nonzero answer from the parent swallows the message.
struct MSGFILTER {
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Registers the window class (LoadLibraryA("riched20.dll") does this); true when it
// is registered, also when it already was.
bool platform_richedit_register();
