// CheckBox: its frames, flipping and its events.
#include "Engine/Gui/gui_CheckBox.h"

#include "Core/Text/Hash.h"
#include "Driver/Video/Render2D.h"
#include "Win32/Input.h"

// A flip happens before the event is raised, so a listener already sees the new state, and drawing
// works the frame out afresh from that state each time.
u32 CheckBox::ClassId() {
    static const u32 id = hash_string("CheckBox");
    return id;
}

ScreenItem *CheckBox::create() { return new CheckBox; }

u32 CheckBox::state_frame(bool *shifted) const {
    const u32 n = _image.frame_count();
    *shifted = false;
    if (!_active)
        return n ? n - 1 : 0;
    // Checked adds 1 and focus adds 2, so a focused, checked box is state 3; with only two frames
    // 3 % 2 = 1 still shows the checked picture.
    const u32 state = (checked ? 1u : 0u) + (_focused ? 2u : 0u);
    *shifted = _focused;
    return n ? state % n : state;
}

void CheckBox::visualize(Render2D *render) {
    ScreenItem::visualize(render);
    bool shifted = false;
    const u32 index = state_frame(&shifted);
    draw_frame(render, index, shifted, Render2D::BlendAlpha);
}

void CheckBox::on_key_down(int key) {
    if (key == VK_RETURN)
        checked = checked ? 0 : 1;
    raise_event(GuiEvent::DeviceKeyboard, u32(key));
}

void CheckBox::on_button_down(int button) {
    checked = checked ? 0 : 1;
    raise_event(GuiEvent::DeviceMouse, u32(button));
}
