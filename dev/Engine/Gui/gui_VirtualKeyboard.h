// The on-screen keyboard: one picture of all keys, found in the picture itself from
// white and black code pixels, each key named by a word of the screen file, and an
// edit box child that shows what has been typed. Clicking a key changes the shown
// text and raises an event naming the key (the hash of its word); seven words are
// special keys: space, copy, paste, clear, backspace, capslock and shift.
//
// Without a mouse the arrow keys or a gamepad's hat or left stick move a highlight
// over the keys; Space or the gamepad's first button presses the highlighted key,
// its second button is Escape.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Text/FixedString.h"
#include "Driver/Input/EventHandlers.h"
#include "Engine/Gui/gui_ScreenItem.h"

class WinEditBox;

class VirtualKeyboard : public ScreenItem, public GamepadEventHandler {
public:
    // A key: its word (at most 9 characters) and its rectangle in the picture's
    // pixels; right and bottom are the black column and the next code line.
    struct _Key {
        FixedString<10> value;
        i32 top, left, right, bottom;
    };

    // hash_string("VirtualKeyboard"), the keyboard's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();
    // The code a key's event carries while the display box is masked, for keys that
    // type something: the hash of "*".
    static u32 MaskedKeyCode();

    // No keys; the hit region covers the main window.
    VirtualKeyboard();
    ~VirtualKeyboard() override;

    // The common keys and children, then the keys from the picture and char_set.
    void process_desc(const DataNode *desc) override;

    // The display box's text (cut to its maximum, the caret at the end).
    void set_text(const AString &text);
    const char *get_text() const;
    WinEditBox *edit_box() const { return _edit_box; }

    // The key under the cursor becomes the selected key (-1 when none).
    void find_key();
    // Does what the key means to the display box's text and raises its event.
    void press_key(i32 index);
    // Starts or stops hearing the gamepads of the input system.
    void listen_to_gamepads(bool on);

    void visualize(Render2D *render) override;
    void on_button_down(int button) override;
    void on_button_up(int button) override;
    void on_move(float dx, float dy, int dt) override;
    // Arrows move the highlight, Space presses it; other keys are raised as events.
    void on_key_down(int vk) override;

    // Gamepad: hat and left stick move the highlight, button 0 presses, button 1 is Escape.
    void on_button_down(int button, int device) override;
    void on_pov_down(int direction, int device) override;
    void on_stick(int stick, float x, float y, int dt, int device) override;

    u32 key_count() const { return _keys.count(); }
    const _Key &key(u32 i) const { return _keys[i]; }
    i32 selected_key() const { return _selected; }
    i32 highlighted_key() const { return _highlight; }
    bool caps_lock() const { return _caps; }
    bool shift() const { return _shift; }

private:
    // Reads the keys of frame 0; nothing when its page cannot be read.
    void _scan_keys(const char *char_set);
    // The highlight to the nearest key's centre in a direction (0 up, 1 right, 2 down, 3 left).
    void _move_highlight(int direction);

    Array<_Key> _keys;
    i32 _selected;
    bool _pressed;
    bool _caps;
    bool _shift;
    WinEditBox *_edit_box;
    i32 _highlight;
    f32 _stick_x, _stick_y;
    i32 _stick_dir_x, _stick_dir_y;
};
