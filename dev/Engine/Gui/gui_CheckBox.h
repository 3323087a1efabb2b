// The on/off control: Enter or any mouse press flips it; it shows one of four
// frames (checked or not, focused or not), or its last frame while inactive.
#pragma once

#include "Engine/Gui/gui_ScreenItem.h"

class CheckBox : public ScreenItem {
public:
    // hash_string("CheckBox"), the check box's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    CheckBox() : checked(0) {}

    void visualize(Render2D *render) override;
    // Enter flips the state; every key is reported, after the flip.
    void on_key_down(int key) override;
    // Every button flips the state and is reported, after the flip.
    void on_button_down(int button) override;

    // The frame index the check box shows now, and whether it is drawn shifted.
    u32 state_frame(bool *shifted) const;

    // 0 or 1; stages read and write it directly (writing raises no event).
    u8 checked;
};
