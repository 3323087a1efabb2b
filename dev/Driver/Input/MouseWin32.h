// The mouse taken from the main window's messages: events at once, positions in
// client pixels, leave and enter reports, the system cursor hidden over the window.
#pragma once

#include "Core/Entry/Win32EventHandler.h"
#include "Driver/Input/Mouse.h"
#include "Win32/Window.h"

class MouseWin32 : public Mouse, public Win32EventHandler {
public:
    // The creator the input system registers under "MouseWin32".
    static Mouse *create();
    static u32 class_id_of();

    MouseWin32();
    // Leaves the window's mouse slot if uninit was never called.
    ~MouseWin32() override;

    bool init(int unused) override;
    void uninit() override;
    // Movement is always in pixels: no effect.
    void set_sensitivity(float sensitivity) override;
    // Events come with the window messages: no effect.
    void update() override;

    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

    bool is_outside() const { return _outside; }

private:
    // The cursor to (x, y) in client pixels, as a move message takes it there.
    void move_to(int x, int y);
    void button(int index, bool down);

    bool _outside;   // from a leave message until the next hover message
    HCURSOR _arrow;
};
