// The one message panel of the program: a panel picture with a message and an
// optional reason below it, in a scene of its own, faded in and out by timed
// transparency effects. The card game and the login stage configure it with their
// own look; a listener hears when a shown message has run its course.
#pragma once

#include "Core/Base/Types.h"

class Scene2D;
class StringVisual;
class TimedEventHandler;
class TransparencyEffect;
class VisualObject;

class Messanger {
public:
    // The event id the listener hears when the message effect of a show ends.
    enum : u32 { ShownEventId = 1000, DefaultDisplayMs = 2000, ReasonOffset = 15 };

    // Made on first call (with its scene) and kept until the process ends.
    static Messanger *instance();

    // Reads "message", "reason" and "panel" of the file's root; the three visuals are
    // made by the first file that loads and read again by every later one. A file
    // that does not load changes nothing.
    bool construct(const char *file);
    // Nothing before the first construct.
    void set_message(const char *text);
    void set_reason(const char *text);
    void set_display_time(u32 ms) { _display_ms = ms; }
    u32 display_time() const { return _display_ms; }
    void set_listener(TimedEventHandler *listener) { _listener = listener; }
    // Only when it is the listener.
    void remove_listener(TimedEventHandler *listener);
    TimedEventHandler *listener() const { return _listener; }

    // Fades the panel in and out over the display time; the listener then hears
    // ShownEventId.
    void show();
    // Tells the player, over whatever is shown, that something could not be stored:
    // the panel in the warnings' look (WarningFile: a band above the menus' buttons)
    // with `what` as its message and no reason line (the reason is in the log). The
    // panel leaves the scene whole when its fade ends.
    void warn(const char *what);
    static const char *const WarningFile;
    // Shows the panel as it is, without effects or notice.
    void show_static();
    // Out of the scene, opaque again; texts and running effects stay.
    void hide();
    // Out of the scene, texts emptied, opaque again; a running fade goes on unseen
    // and ends with event id 0.
    void clear();
    void pause();
    void resume();

    StringVisual *message() const { return _message; }
    StringVisual *reason() const { return _reason; }
    VisualObject *panel() const { return _panel; }
    Scene2D *scene() const { return _scene; }
    // The effects of the last show while they run; null otherwise.
    TransparencyEffect *message_effect() const { return _message_effect; }
    TransparencyEffect *reason_effect() const { return _reason_effect; }
    TransparencyEffect *panel_effect() const { return _panel_effect; }

private:
    Messanger();
    void _lay_out();
    void _add_to_scene();
    void _remove_from_scene();
    void _set_opaque();

    u32 _display_ms;
    Scene2D *_scene;
    TimedEventHandler *_listener;
    // Held by the effect manager; each clears its own slot when it is deleted.
    TransparencyEffect *_message_effect;
    TransparencyEffect *_reason_effect;
    TransparencyEffect *_panel_effect;
    StringVisual *_message;
    StringVisual *_reason;
    VisualObject *_panel;
};
