// PushButton: its frames and its events.
#include "Engine/Gui/gui_PushButton.h"

#include "Core/Text/Hash.h"

u32 PushButton::ClassId() {
    static const u32 id = hash_string("PushButton");
    return id;
}

ScreenItem *PushButton::create() { return new PushButton; }

u32 PushButton::state_frame(bool *shifted) const {
    const u32 state = !_active ? 2 : _focused ? 1 : 0;
    *shifted = state == 1;
    const u32 n = _image.frame_count();
    // Without frames the lookup gives the dummy frame (and says so).
    return n ? state % n : state;
}

void PushButton::visualize(Render2D *render) {
    ScreenItem::visualize(render);
    bool shifted = false;
    const u32 index = state_frame(&shifted);
    draw_frame(render, index, shifted, int(blending()));
}

void PushButton::on_key_down(int key) { raise_event(GuiEvent::DeviceKeyboard, u32(key)); }

void PushButton::on_button_down(int button) { raise_event(GuiEvent::DeviceMouse, u32(button)); }
