// The listener of GUI events: parent items listen to their children, stages to
// their screens' roots.
#pragma once

class GuiEvent;

class GuiEventHandler {
public:
    virtual ~GuiEventHandler() {}
    virtual void on_gui_event(GuiEvent &e) = 0;
};
