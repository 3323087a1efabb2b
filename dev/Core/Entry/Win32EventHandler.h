// Raw window-message handlers and the program-wide table through which the main
// window procedure reaches the keyboard (slot 0) and mouse (slot 1) devices.
#pragma once

#include "Core/Base/Types.h"
#include "Win32/Base.h"

class Win32EventHandler {
public:
    enum { KeyboardSlot = 0, MouseSlot = 1, MaxEventHandlerCount = 2 };

    virtual ~Win32EventHandler() {}
    virtual LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) = 0;

    // An occupied slot keeps its handler.
    static void RegisterHandler(u32 slot, Win32EventHandler *handler);
    static void UnRegisterHandler(u32 slot);
    // The slot's answer, or 0 when it is empty.
    static LRESULT ProcessWndMsg(u32 slot, UINT message, WPARAM wparam, LPARAM lparam);
    static Win32EventHandler *Handler(u32 slot);

    // The messages the main window hands to the devices: mouse ones to the mouse
    // slot, mouse and key ones to the keyboard slot.
    static bool IsMouseMessage(UINT message);
    static bool IsKeyMessage(UINT message);

    // Runs the thread's window queue until it is empty, as the main window hands
    // input over: mouse messages to the mouse slot, mouse and key messages to the
    // keyboard slot; the others are dispatched to their windows. For programs that
    // drive the devices without the main window (tools, tests).
    static void PumpInput();

private:
    static Win32EventHandler *_handlers[MaxEventHandlerCount];
};
