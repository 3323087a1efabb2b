// The rich-edit control: text in the window's own text, a selection, one character
// format and key notifications to the parent.
#include "Win32/RichEdit.h"

#include "Win32/Input.h"
#include "Win32/Process.h"
#include "Win32/WindowInternal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Keeps one state record per window handle beside the window's own text and answers the control's
// messages from the two. A message enters the window procedure, which finds or creates the record,
// and edits go through one replace step that clamps the selection first and leaves it collapsed
// behind the new text. Key messages are offered to the parent before they edit anything, and edits
// are reported to it afterwards, both only when the event mask asks for it. Positions are byte
// offsets, and a selection covers sel_min up to but not including sel_max.
struct Edit {
    LONG sel_min = 0;
    LONG sel_max = 0;
    DWORD event_mask = ENM_NONE;
    CHARFORMATA format = {};
    bool swallow_char = false; // the parent took the key-down, so its character goes too
    LONG first_visible = 0;
};

// Entries appear with a window's first message and go with WM_DESTROY. References into an
// unordered_map survive insertion, so an Edit& stays valid while a parent's handler creates
// further controls.
std::unordered_map<HWND, Edit> g_edits;

Edit &edit_of(HWND hwnd) {
    auto it = g_edits.find(hwnd);
    if (it != g_edits.end())
        return it->second;
    Edit &e = g_edits[hwnd];
    // EM_GETCHARFORMAT copies this struct out whole, so a control that was never given a format
    // must already hold a complete one; 200 twips are 10 points.
    e.format.cbSize = sizeof(CHARFORMATA);
    e.format.dwEffects = CFE_AUTOCOLOR;
    e.format.yHeight = 200;
    strcpy(e.format.szFaceName, "System");
    return e;
}

LONG length_of(HWND hwnd) { return LONG(hwnd->text.size()); }

// Brings both ends into 0..length, then orders them: with "abc", 5..2 becomes 3..2 and then 2..3.
// Run it before the ends are used as offsets, since the text may have become shorter than the
// stored positions.
void clamp_selection(HWND hwnd, Edit &e) {
    LONG n = length_of(hwnd);
    e.sel_min = std::max(LONG(0), std::min(LONG(e.sel_min), n));
    e.sel_max = std::max(LONG(0), std::min(LONG(e.sel_max), n));
    if (e.sel_min > e.sel_max)
        std::swap(e.sel_min, e.sel_max);
}

void notify_change(HWND hwnd, const Edit &e) {
    if ((e.event_mask & ENM_CHANGE) && hwnd->parent)
        SendMessageA(hwnd->parent, WM_COMMAND, MAKEWPARAM(0, EN_CHANGE), LPARAM(hwnd));
}

void replace_selection(HWND hwnd, Edit &e, const char *text, size_t length) {
    clamp_selection(hwnd, e);
    hwnd->text.replace(size_t(e.sel_min), size_t(e.sel_max - e.sel_min), text, length);
    e.sel_min = e.sel_max = e.sel_min + LONG(length);
}

// Counts line ends plus one, so an empty text has one line and "ab\n" has two.
LONG line_count(HWND hwnd) { return 1 + LONG(std::count(hwnd->text.begin(), hwnd->text.end(), '\n')); }

// Start of line `line`, or -1 past the last line.
LONG line_start(HWND hwnd, LONG line) {
    if (line < 0)
        return -1;
    LONG at = 0;
    for (LONG l = 0; l < line; ++l) {
        size_t nl = hwnd->text.find('\n', size_t(at));
        if (nl == std::string::npos)
            return -1;
        at = LONG(nl) + 1;
    }
    return at;
}

// The line number is the count of '\n' before the index, so an index on a '\n' still belongs to
// the line it ends.
LONG line_of(HWND hwnd, LONG index) {
    index = std::max(LONG(0), std::min(LONG(index), length_of(hwnd)));
    return LONG(std::count(hwnd->text.begin(), hwnd->text.begin() + index, '\n'));
}

LONG line_length_at(HWND hwnd, LONG index) {
    // The line comes from an index clamped into the text, so it exists and line_start can't answer
    // -1 here. The '\n' is not counted in the length.
    LONG start = line_start(hwnd, line_of(hwnd, index));
    size_t nl = hwnd->text.find('\n', size_t(start));
    LONG end = nl == std::string::npos ? length_of(hwnd) : LONG(nl);
    return end - start;
}

// Asks the parent about a key message; true when it took the message.
bool filtered(HWND hwnd, Edit &e, UINT message, WPARAM *wparam, LPARAM lparam) {
    if (!(e.event_mask & ENM_KEYEVENTS) || !hwnd->parent)
        return false;
    // The parent may rewrite wParam in its copy of the message; when it lets the message pass, the
    // new value goes back to the caller. A changed lParam is not taken over.
    MSGFILTER filter = {{hwnd, 0, EN_MSGFILTER}, message, *wparam, lparam};
    LRESULT taken = SendMessageA(hwnd->parent, WM_NOTIFY, 0, LPARAM(&filter));
    if (taken)
        return true;
    *wparam = filter.wParam;
    return false;
}

LRESULT on_char(HWND hwnd, Edit &e, char c) {
    bool multiline = (hwnd->style & ES_MULTILINE) != 0;
    if (c == '\r') {
        if (!multiline)
            return 0;
        replace_selection(hwnd, e, "\n", 1);
    } else if (c == '\b') {
        clamp_selection(hwnd, e);
        // With nothing selected, backspace first selects the character to the left, so one replace
        // serves both cases.
        if (e.sel_min == e.sel_max && e.sel_min > 0)
            --e.sel_min;
        replace_selection(hwnd, e, "", 0);
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return 0;
    } else {
        replace_selection(hwnd, e, &c, 1);
    }
    notify_change(hwnd, e);
    return 0;
}

LRESULT richedit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Handled before edit_of, which would otherwise create the entry anew for a dying window.
    if (message == WM_DESTROY) {
        g_edits.erase(hwnd);
        return 0;
    }
    Edit &e = edit_of(hwnd);
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        // Each key-down starts afresh, so a key that produced no character can't cost the next key
        // its own.
        if (message == WM_KEYDOWN)
            e.swallow_char = false;
        if (filtered(hwnd, e, message, &wparam, lparam)) {
            if (message == WM_KEYDOWN)
                e.swallow_char = true;
            return 0;
        }
        // Tested after the filter, so a key the parent rewrote counts as its new value. Without a
        // selection, the character to the right is deleted.
        if (message == WM_KEYDOWN && wparam == VK_DELETE) {
            clamp_selection(hwnd, e);
            if (e.sel_min == e.sel_max && e.sel_max < length_of(hwnd))
                ++e.sel_max;
            replace_selection(hwnd, e, "", 0);
            notify_change(hwnd, e);
        }
        return 0;
    case WM_CHAR:
        if (e.swallow_char) {
            e.swallow_char = false;
            return 0;
        }
        // A parent can also drop the character by rewriting it to 0.
        if (filtered(hwnd, e, message, &wparam, lparam) || wparam == 0)
            return 0;
        return on_char(hwnd, e, char(wparam));
    case WM_SETTEXT: {
        const char *text = reinterpret_cast<const char *>(lparam);
        hwnd->text = text ? text : "";
        e.sel_min = e.sel_max = 0;
        notify_change(hwnd, e);
        return TRUE;
    }
    case WM_GETTEXT: {
        char *buffer = reinterpret_cast<char *>(lparam);
        if (!buffer || wparam == 0)
            return 0;
        // wparam is the buffer's size with the terminator: a size of 5 takes at most 4 characters,
        // and the answer leaves the terminator out.
        size_t n = std::min(hwnd->text.size(), size_t(wparam) - 1);
        memcpy(buffer, hwnd->text.data(), n);
        buffer[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(hwnd->text.size());
    case EM_SETEVENTMASK: {
        DWORD old = e.event_mask;
        e.event_mask = DWORD(lparam);
        return LRESULT(old);
    }
    case EM_GETEVENTMASK:
        return LRESULT(e.event_mask);
    case EM_EXSETSEL: {
        const CHARRANGE *range = reinterpret_cast<const CHARRANGE *>(lparam);
        if (!range)
            return 0;
        LONG n = length_of(hwnd);
        if (range->cpMin < 0) {
            e.sel_min = e.sel_max; // no selection: collapse to its end
        } else {
            // A reversed range such as 5..2 is put in order by the clamp below.
            e.sel_min = range->cpMin;
            e.sel_max = range->cpMax < 0 ? n : range->cpMax;
        }
        clamp_selection(hwnd, e);
        return e.sel_max;
    }
    case EM_EXGETSEL: {
        CHARRANGE *range = reinterpret_cast<CHARRANGE *>(lparam);
        if (range) {
            clamp_selection(hwnd, e);
            range->cpMin = e.sel_min;
            range->cpMax = e.sel_max;
        }
        return 0;
    }
    case EM_SETCHARFORMAT: {
        const CHARFORMATA *format = reinterpret_cast<const CHARFORMATA *>(lparam);
        if (!format || format->cbSize != sizeof(CHARFORMATA))
            return 0;
        // One format for the whole control: enough for a console in one face.
        e.format = *format;
        // The caller's face name may fill the array without a terminator.
        e.format.szFaceName[LF_FACESIZE - 1] = 0;
        return 1;
    }
    case EM_GETCHARFORMAT: {
        CHARFORMATA *format = reinterpret_cast<CHARFORMATA *>(lparam);
        if (!format || format->cbSize != sizeof(CHARFORMATA))
            return 0;
        *format = e.format;
        return LRESULT(e.format.dwMask);
    }
    case EM_SETTEXTEX: {
        const SETTEXTEX *how = reinterpret_cast<const SETTEXTEX *>(wparam);
        const char *text = reinterpret_cast<const char *>(lparam);
        if (!text)
            text = "";
        // Without ST_SELECTION the whole text is replaced and the caret returns to the start.
        if (how && (how->flags & ST_SELECTION)) {
            replace_selection(hwnd, e, text, strlen(text));
        } else {
            hwnd->text = text;
            e.sel_min = e.sel_max = 0;
        }
        notify_change(hwnd, e);
        return 1;
    }
    case EM_REPLACESEL: {
        const char *text = reinterpret_cast<const char *>(lparam);
        replace_selection(hwnd, e, text ? text : "", text ? strlen(text) : 0);
        notify_change(hwnd, e);
        return 0;
    }
    case EM_GETLINECOUNT:
        return line_count(hwnd);
    case EM_LINEINDEX: {
        // A WPARAM is unsigned; the casts bring back the -1 that asks for the line holding the
        // selection's end.
        LONG line = LONG(intptr_t(wparam));
        if (line == -1) {
            clamp_selection(hwnd, e);
            line = line_of(hwnd, e.sel_max);
        }
        return line_start(hwnd, line);
    }
    case EM_LINELENGTH: {
        // wparam is a character index, not a line number; a negative one means the selection's
        // end.
        LONG index = LONG(intptr_t(wparam));
        if (index < 0) {
            clamp_selection(hwnd, e);
            index = e.sel_max;
        }
        if (index > length_of(hwnd))
            return 0;
        return line_length_at(hwnd, index);
    }
    case WM_VSCROLL:
        // Only the jump to the bottom is kept, as the last line's index: 2 for three lines. Later
        // edits don't move it.
        if (LOWORD(wparam) == SB_BOTTOM)
            e.first_visible = line_count(hwnd) - 1;
        return 0;
    case EM_GETFIRSTVISIBLELINE:
        return e.first_visible;
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

} // namespace

bool platform_richedit_register() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &richedit_proc;
    wc.lpszClassName = RICHEDIT_CLASSA;
    if (RegisterClassA(&wc))
        return true;
    // A second registration counts as success.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
