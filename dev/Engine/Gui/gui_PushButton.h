// The plain clickable control: shows its state in a frame of its image and reports
// every key press it gets and every mouse press that reaches it as a GUI event.
#pragma once

#include "Engine/Gui/gui_ScreenItem.h"

class PushButton : public ScreenItem {
public:
    // hash_string("PushButton"), the button's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    // Frame 0 normal, 1 focused (drawn shifted), 2 disabled; modulo the frame count.
    void visualize(Render2D *render) override;
    void on_key_down(int key) override;
    void on_button_down(int button) override;

    // The frame index the button shows now, and whether it is drawn shifted.
    u32 state_frame(bool *shifted) const;
};
