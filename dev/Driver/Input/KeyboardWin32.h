// The keyboard fed by the main window's key and character messages.
#pragma once

#include "Core/Entry/Win32EventHandler.h"
#include "Driver/Input/Keyboard.h"

class KeyboardWin32 : public Keyboard, public Win32EventHandler {
public:
    enum : u32 { DoubleReleaseMs = 500, NoReleaseTime = 0xFFFFFFFFu };

    // The creator the input system registers under "KeyboardWin32".
    static Keyboard *create();
    static u32 class_id_of();

    KeyboardWin32();
    // Leaves the window's keyboard slot if uninit was never called.
    ~KeyboardWin32() override;

    bool init(int unused) override;
    bool uninit() override;
    bool is_key_down(int vk) override;

    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void key_released(int vk);

    u32 _last_release_time; // tick of the last release that did not complete a double
    u32 _last_release_key;  // its virtual-key code; 0 for none
};
