// An invisible container that gives the edit boxes below it an on-screen keyboard.
// A click on a box, or Enter in it, opens the keyboard on a copy of the box's text;
// every key is mirrored into the box; "ok" or Enter keeps the typed text, "cancel"
// or Escape brings the old text back, and both close the keyboard again.
#pragma once

#include "Core/Text/AString.h"
#include "Engine/Gui/gui_ScreenItem.h"

class VirtualKeyboard;
class WinEditBox;

class EditBoxController : public ScreenItem {
public:
    // hash_string("EditBoxController"), the controller's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    // Covers no area and never takes the focus by hover.
    EditBoxController();
    ~EditBoxController() override;

    // The common keys and children; the keyboard child starts hidden and inactive.
    void process_desc(const DataNode *desc) override;
    // Opens, mirrors and closes on its children's events, then passes them on
    // (all but the ones that close the keyboard).
    void on_gui_event(GuiEvent &e) override;

    VirtualKeyboard *keyboard() const { return _vk; }
    WinEditBox *current_box() const { return _current; }
    bool is_open() const;

private:
    void _open(WinEditBox *box);
    void _close(bool keep);

    VirtualKeyboard *_vk;
    WinEditBox *_current;
    AString _saved_text;
};
