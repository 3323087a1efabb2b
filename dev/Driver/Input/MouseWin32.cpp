// Mouse events straight from the main window's mouse messages.
#include "Driver/Input/MouseWin32.h"

#include "Core/Runtime/Core.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Win32/Input.h"
#include "Win32/Messages.h"

namespace {

const char *const kCategory = "MouseWin32";
const u32 kClassId = hash_string("MouseWin32");

bool is_button(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ||
           message == WM_RBUTTONUP || message == WM_MBUTTONDOWN || message == WM_MBUTTONUP;
}

} // namespace

Mouse *MouseWin32::create() { return new MouseWin32; }

u32 MouseWin32::class_id_of() { return kClassId; }

MouseWin32::MouseWin32() : _outside(false), _arrow(nullptr) {}

MouseWin32::~MouseWin32() {
    if (Win32EventHandler::Handler(MouseSlot) == this)
        Win32EventHandler::UnRegisterHandler(MouseSlot);
}

bool MouseWin32::init(int) {
    Win32EventHandler::RegisterHandler(MouseSlot, this);
    Core *core = Core::Instance();
    _x = core->width() / 2;
    _y = core->height() / 2;
    RECT rect = {0, 0, 0, 0};
    if (GetWindowRect(core->hwnd(), &rect))
        SetCursorPos(rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2);
    _arrow = LoadCursorA(nullptr, IDC_ARROW);
    Log::info(kCategory, "initialized\n");
    return true;
}

void MouseWin32::uninit() {
    // Another device's registration is left alone.
    if (Win32EventHandler::Handler(MouseSlot) == this)
        Win32EventHandler::UnRegisterHandler(MouseSlot);
    Log::info(kCategory, "uninitialized\n");
}

void MouseWin32::set_sensitivity(float) {}

void MouseWin32::update() {}

void MouseWin32::button(int index, bool down) {
    _buttons[index] = down;
    if (down) {
        dispatch(&MouseEventHandler::on_button_down, index);
        SetCapture(Core::Instance()->hwnd());
    } else {
        dispatch(&MouseEventHandler::on_button_up, index);
        ReleaseCapture();
    }
}

void MouseWin32::move_to(int x, int y) {
    Core *core = Core::Instance();
    float dx = float(x - _x);
    float dy = float(y - _y);
    _x = x;
    _y = y;
    dispatch(&MouseEventHandler::on_move, dx, dy, 1);
    // Every move renews the hover and leave tracking of the main window.
    TRACKMOUSEEVENT track;
    track.cbSize = sizeof(track);
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = core->hwnd();
    track.dwHoverTime = 0;
    TrackMouseEvent(&track);
    // Over the client area the game draws its own cursor.
    bool inside = x >= 0 && x <= core->width() && y >= 0 && y <= core->height();
    SetCursor(inside ? nullptr : _arrow);
}

LRESULT MouseWin32::on_message(UINT message, WPARAM, LPARAM lparam) {
    // A button acts where it went down or up, though the moves there did not all come
    // (the window took none while another one had the activation): the cursor is
    // moved there first.
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    if (is_button(message) && (x != _x || y != _y))
        move_to(x, y);
    switch (message) {
    case WM_MOUSEMOVE:
        move_to(x, y);
        break;
    case WM_LBUTTONDOWN:
        button(0, true);
        break;
    case WM_LBUTTONUP:
        button(0, false);
        break;
    case WM_RBUTTONDOWN:
        button(1, true);
        break;
    case WM_RBUTTONUP:
        button(1, false);
        break;
    case WM_MBUTTONDOWN:
        button(2, true);
        break;
    case WM_MBUTTONUP:
        button(2, false);
        break;
    case WM_MOUSEHOVER:
        if (_outside) {
            dispatch(&MouseEventHandler::on_enter);
            _outside = false;
        }
        break;
    case WM_MOUSELEAVE:
        dispatch(&MouseEventHandler::on_leave);
        _outside = true;
        break;
    default:
        break;
    }
    return 1;
}
