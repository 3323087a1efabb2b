// The thread's message queue: posted messages and SDL events turned into window messages.
#pragma once

#include "Win32/Window.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

#define WM_NULL 0x0000u
#define WM_DESTROY 0x0002u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_DEADCHAR 0x0103u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MBUTTONDBLCLK 0x0209u
#define WM_MOUSEWHEEL 0x020Au
#define WM_MOUSEHOVER 0x02A1u
#define WM_MOUSELEAVE 0x02A3u
#define WM_HOTKEY 0x0312u
#define WM_USER 0x0400u

// WM_SIZE wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_ACTIVATE low word.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define WHEEL_DELTA 120

#ifndef LOWORD
#define LOWORD(l) ((WORD)((uintptr_t)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#endif
#define MAKELONG(lo, hi) ((LONG)(((DWORD)(WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)MAKELONG(lo, hi))
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Takes the first message that matches: hwnd null for any window, (HWND)-1 for messages
// posted without a window; a range of 0, 0 for every message. Posted messages and SDL
// events come out in the order they arrived; WM_QUIT only once nothing else is left.
// A pending SIGINT or SIGTERM is first turned into WM_CLOSE to the main window.
BOOL PeekMessageA(MSG *msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
// For WM_KEYDOWN / WM_SYSKEYDOWN: queues the key's characters (SDL text input, as
// Windows-1252 bytes, or the control character of the key) as WM_CHAR / WM_SYSCHAR
// in front of everything else. Nonzero for the four key messages.
BOOL TranslateMessage(const MSG *msg);
// Calls the window procedure of msg->hwnd; 0 when there is none.
LRESULT DispatchMessageA(const MSG *msg);
// Null hwnd posts a message without a window. Fails for a handle that is not a window.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Calls the window procedure at once.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// Milliseconds of the clock that stamps messages (timeGetTime's clock, so a test
// clock source drives it too).
DWORD GetTickCount();
