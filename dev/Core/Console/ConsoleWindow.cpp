// The console window over the rich-edit stand-in. The output pane's text lives in
// the console pane buffer that the console log output fills.
#include "Core/Console/ConsoleWindow.h"

#include "Core/Console/Console.h"
#include "Core/Console/ConsolePane.h"
#include "Core/Runtime/Core.h"
#include "Core/Debug/Log.h"
#include "Win32/Input.h"
#include "Win32/Process.h"
#include "Win32/RichEdit.h"

#include <cstdio>
#include <cstring>

namespace {

// Creates and drives a window with two rich-edit controls, output above input, whose handles and
// visibility are kept in file-level variables. create_console_window registers the class, makes
// the controls and asks the input for key events; these reach ConsoleWndProc as notifications, and
// run_command then hands the input's text to Console. The window procedure already runs while the
// window is being created, so it tests the control handles before using them.
const char *const ClassName = "App Console";

HWND g_console = nullptr;
HWND g_output = nullptr;
HWND g_input = nullptr;
bool g_class_registered = false;
// The wanted state, kept even while there is no window: create_console_window reads it to choose
// between showing and hiding.
bool _console_visible = false;
bool _console_toggle_allowed = false;

// 12 pixels in twips; the stand-in has no display metrics, so the usual 96 pixels
// per inch is taken.
const LONG ScreenPixelsPerInch = 96;

CHARFORMATA console_font() {
    CHARFORMATA format;
    memset(&format, 0, sizeof(format));
    format.cbSize = sizeof(format);
    // Only attributes named in the mask are applied. Bold, italic and the other effects are named
    // here while dwEffects is 0, which switches them off.
    format.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_CHARSET | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE |
                    CFM_STRIKEOUT | CFM_LINK | CFM_OFFSET;
    format.dwEffects = 0;
    // A twip is 1/1440 inch, so this is 12 * 1440 / 96 = 180 twips, or 9 points.
    format.yHeight = 12 * 1440 / ScreenPixelsPerInch;
    format.yOffset = 0;
    format.crTextColor = RGB(0, 0, 50);
    format.bCharSet = 0;
    snprintf(format.szFaceName, sizeof(format.szFaceName), "%s", "Courier New");
    return format;
}

// With ctrl the text runs as raw script, otherwise as an alias command. The input is not cleared,
// so the command stays there to be edited or repeated.
void run_command(bool ctrl) {
    char text[4096];
    GetWindowTextA(g_input, text, sizeof(text));
    Console *console = Console::instance();
    if (!console)
        return;
    if (ctrl)
        console->exec(text);
    else
        console->execute(text);
}

} // namespace

// A negative virtual_left means that a monitor lies left of the primary one. With two monitors and
// a 1920 x 1080 primary screen the size is 1152 x 648; x is 2020 for virtual_left 0 and -1820 for
// virtual_left -1920.
ConsolePlacement console_placement(int monitors, int screen_width, int screen_height, int virtual_left) {
    ConsolePlacement p = {0, 0, 512, 384};
    if (monitors > 1) {
        p.width = static_cast<int>(0.6 * screen_width);
        p.height = static_cast<int>(0.6 * screen_height);
        p.y = 100;
        p.x = virtual_left >= 0 ? screen_width + 100 : virtual_left + 100;
    }
    return p;
}

bool create_console_window() {
    HINSTANCE instance = Core::Instance()->hinstance();
    // The class outlives the window, so a second creation after console_destroy_for_tests must not
    // register the name again, which would fail.
    if (!g_class_registered) {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.style = CS_CLASSDC;
        wc.lpfnWndProc = &ConsoleWndProc;
        wc.hInstance = instance;
        wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        wc.hCursor = nullptr;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszMenuName = nullptr;
        wc.lpszClassName = ClassName;
        if (!RegisterClassA(&wc)) {
            Log::error("WinMain", "failed to register console window class:\n%s\n", get_last_error_text());
            return false;
        }
        g_class_registered = true;
    }
    ConsolePlacement at = console_placement(GetSystemMetrics(SM_CMONITORS), GetSystemMetrics(SM_CXSCREEN),
                                            GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_XVIRTUALSCREEN));
    g_console = CreateWindowExA(0, ClassName, ClassName, WS_CAPTION | WS_THICKFRAME, at.x, at.y, at.width,
                                at.height, GetDesktopWindow(), nullptr, instance, nullptr);
    if (!g_console) {
        Log::error("WinMain", "failed to create console window :\n%s\n", get_last_error_text());
        return false;
    }
    ShowWindow(g_console, _console_visible ? SW_SHOWNORMAL : SW_HIDE);
    UpdateWindow(g_console);

    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_NOHIDESEL | ES_AUTOVSCROLL |
                        ES_MULTILINE;
    g_output = CreateWindowExA(0, RICHEDIT_CLASSA, "", style, 0, 0, 100, 100, g_console, nullptr, instance, nullptr);
    if (g_output)
        UpdateWindow(g_output);
    g_input = CreateWindowExA(0, RICHEDIT_CLASSA, "", style, 0, 0, 100, 100, g_console, nullptr, instance, nullptr);
    if (g_input)
        UpdateWindow(g_input);
    // A missing control is logged but does not fail the call; the window stays and the steps below
    // skip that control.
    if (!g_output || !g_input)
        Log::error("WinMain", "failed to create console controls :\n%s\n", get_last_error_text());

    // A rich-edit control sends EN_MSGFILTER only for events in its mask; without ENM_KEYEVENTS
    // the key commands in ConsoleWndProc would not arrive.
    if (g_input)
        SendMessageA(g_input, EM_SETEVENTMASK, 0, LPARAM(ENM_KEYEVENTS | ENM_CHANGE));

    SetWindowPos(g_console, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The controls were made at 100 x 100 after the window's own first size messages, so this one
    // lays them out. The handler reads the client area itself and does not use the size passed
    // here.
    SendMessageA(g_console, WM_SIZE, 0, MAKELPARAM(at.width, at.height));

    if (g_input) {
        CHARFORMATA font = console_font();
        // 0 to -1 selects the whole text; the later range starting at -1 drops the selection
        // again.
        CHARRANGE all = {0, -1};
        SendMessageA(g_input, EM_EXSETSEL, 0, LPARAM(&all));
        SendMessageA(g_input, EM_SETCHARFORMAT, SCF_ALL, LPARAM(&font));
        CHARRANGE end = {-1, -1};
        SendMessageA(g_input, EM_EXSETSEL, 0, LPARAM(&end));
    }
    if (g_output) {
        CHARFORMATA font = console_font();
        SendMessageA(g_output, EM_SETCHARFORMAT, SCF_ALL, LPARAM(&font));
    }
    _console_toggle_allowed = false;
    return true;
}

void show_console(bool visible) {
    _console_visible = visible;
    if (!g_console)
        return;
    ShowWindow(g_console, visible ? SW_SHOW : SW_HIDE);
    // Hiding gives the focus back to the main window, so that typing goes there again.
    SetFocus(visible ? g_input : Core::Instance()->hwnd());
}

void console_toggle() {
    if (_console_toggle_allowed)
        show_console(!_console_visible);
}

LRESULT ConsoleWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE: {
        RECT client;
        if (!GetClientRect(hwnd, &client))
            break;
        int w = client.right - client.left, h = client.bottom - client.top;
        // The output gets 80 percent, rounded down, and the input the rest, so no row is lost: a
        // height of 384 splits into 307 and 77.
        int top = static_cast<int>(h * 0.8);
        UINT flags = SWP_NOZORDER | (_console_visible ? SWP_SHOWWINDOW : 0u);
        if (g_output)
            SetWindowPos(g_output, nullptr, 0, 0, w, top, flags);
        if (g_input)
            SetWindowPos(g_input, nullptr, 0, top, w, h - top, flags);
        return 0;
    }
    case WM_NOTIFY: {
        const NMHDR *header = reinterpret_cast<const NMHDR *>(lparam);
        // The notification code must be checked before the cast below, since only EN_MSGFILTER
        // carries a MSGFILTER behind the header.
        if (!header || header->code != EN_MSGFILTER || !g_input || header->hwndFrom != g_input)
            break;
        MSGFILTER *filter = reinterpret_cast<MSGFILTER *>(lparam);
        bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
        bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
        // Return alone is left to the control, where it breaks the line, so a command can span
        // several lines.
        if (filter->msg == WM_KEYDOWN && filter->wParam == VK_RETURN && (ctrl || shift)) {
            run_command(ctrl);
            // The non-zero result makes the control ignore the key; otherwise this Return would
            // also add a line break to the input.
            filter->wParam = 0;
            return 1;
        }
        if (filter->msg == WM_KEYUP && filter->wParam == VK_OEM_3 && ctrl) {
            _console_visible = false;
            ShowWindow(g_console, SW_HIDE);
            SetFocus(Core::Instance()->hwnd());
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

const char *get_last_error_text() {
    static char text[1024];
    // The code is read before anything else, because later platform calls may replace it.
    DWORD error = GetLastError();
    if (error == 0)
        return "";
    char message[1024];
    DWORD n = FormatMessageA_text(error, message, sizeof(message));
    // System messages usually end in a line break, which is trimmed because the callers' formats
    // add their own: "Access is denied.\r\n" loses its last two characters.
    while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n'))
        message[--n] = 0;
    snprintf(text, sizeof(text), "%s", message);
    return text;
}

HWND console_window() { return g_console; }
HWND console_output_control() { return g_output; }
HWND console_input_control() { return g_input; }
bool console_visible() { return _console_visible; }
bool console_toggle_allowed() { return _console_toggle_allowed; }
const char *console_output_text() { return console_pane_text(); }

void console_destroy_for_tests() {
    // Destroying the window destroys its child controls too, so their handles only need
    // forgetting.
    if (g_console)
        DestroyWindow(g_console);
    g_console = g_output = g_input = nullptr;
    _console_visible = false;
    _console_toggle_allowed = false;
}
