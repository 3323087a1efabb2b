// The two-slot table of raw window-message handlers.
#include "Core/Entry/Win32EventHandler.h"

#include "Core/Base/Assert.h"
#include "Win32/Messages.h"
#include "Win32/Window.h"

// Routes raw input messages to at most one handler per slot, through a table shared by the whole
// program. Messages come in from the main window procedure or from PumpInput, which takes its
// place where there is no such window. The table holds plain pointers and deletes nothing, so a
// handler has to leave its slot before it is destroyed.
Win32EventHandler *Win32EventHandler::_handlers[MaxEventHandlerCount] = {nullptr, nullptr};

namespace {
void check_slot(u32 slot, const char *function) {
    if (slot >= Win32EventHandler::MaxEventHandlerCount)
        assert_throw("Win32EventHandler", __LINE__, function, "handler_i < MaxEventHandlerCount");
}
} // namespace

void Win32EventHandler::RegisterHandler(u32 slot, Win32EventHandler *handler) {
    check_slot(slot, "Win32EventHandler::RegisterHandler");
    // Replacing a handler takes UnRegisterHandler first.
    if (!_handlers[slot])
        _handlers[slot] = handler;
}

void Win32EventHandler::UnRegisterHandler(u32 slot) {
    check_slot(slot, "Win32EventHandler::UnRegisterHandler");
    _handlers[slot] = nullptr;
}

LRESULT Win32EventHandler::ProcessWndMsg(u32 slot, UINT message, WPARAM wparam, LPARAM lparam) {
    check_slot(slot, "Win32EventHandler::ProcessWndMsg");
    Win32EventHandler *h = _handlers[slot];
    return h ? h->on_message(message, wparam, lparam) : 0;
}

Win32EventHandler *Win32EventHandler::Handler(u32 slot) {
    check_slot(slot, "Win32EventHandler::Handler");
    return _handlers[slot];
}

bool Win32EventHandler::IsMouseMessage(UINT message) {
    // The range covers moves and the left and right buttons, the left double click included; the
    // wheel lies outside it.
    return (message >= WM_MOUSEMOVE && message <= WM_RBUTTONUP) || message == WM_MBUTTONDOWN ||
           message == WM_MBUTTONUP || message == WM_MOUSEHOVER || message == WM_MOUSELEAVE;
}

bool Win32EventHandler::IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP;
}

void Win32EventHandler::PumpInput() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Posts the WM_CHAR for a key press, which a later turn of this loop picks up.
        TranslateMessage(&msg);
        const UINT m = msg.message;
        const bool mouse = IsMouseMessage(m);
        const bool key = IsKeyMessage(m);
        if (mouse)
            ProcessWndMsg(MouseSlot, m, msg.wParam, msg.lParam);
        // Input is not dispatched, so no window procedure handles it a second time.
        if (mouse || key)
            ProcessWndMsg(KeyboardSlot, m, msg.wParam, msg.lParam);
        else
            DispatchMessageA(&msg);
    }
}
