// The one-line text field of the screens: an edit box whose look comes from a shared
// settings file. It draws a stretched background, the selection, the part of its
// text that fits (a window that scrolls with the caret) and a blinking caret, and
// edits its text from keys, typed characters, the clipboard and the mouse.
//
// A masked box (a password) shows one '*' per character and lets its text out
// nowhere: copy and cut put nothing on the clipboard, and its events carry no
// character (a typed character is reported as '*', a character key as code 0).
#pragma once

#include "Core/Containers/Array.h"
#include "Engine/Gui/gui_EditBoxBase.h"

class WinEditBox : public EditBoxBase {
public:
    // hash_string("WinEditBox"), the box's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    enum : u32 { BlinkHalfMs = 500 };
    enum : i32 { ScrollMargin = 20, ScrollBack = 5 };
    // extra of the box's keyboard events: a key left to the stage, a key the box
    // used, a typed character (its code is the character).
    enum : u32 { ExtraPassed = 0, ExtraUsed = 1, ExtraTyped = 2 };

    // Stepped every tick, never takes the focus by hover, with an empty hit region
    // until its description sets one.
    WinEditBox();
    ~WinEditBox() override;

    // The common keys, max_length and masked, then width, common_settings and char_info.
    void process_desc(const DataNode *desc) override;
    // Reads the look shared by the boxes of a settings file; false, with an error,
    // when the file or its "text_info" node cannot be read.
    bool _process_common_settings(const char *file);
    // Sets the accepted characters, or narrows them to those of `chars` that are
    // accepted already (warning about each one that is not).
    void set_allowed_chars(const char *chars);
    // The text becomes the first effective_max() characters of `text`, unfiltered;
    // the caret goes to its end.
    void set_text(const AString &text) override;

    // x, in item coordinates, of the caret standing before character `index`.
    f32 char_x(i32 index);
    // Moves the window of visible characters so that it holds the caret.
    void scroll();
    // The caret's picture goes to char_x(caret), at the top of the text area.
    void place_caret();
    void visualize(Render2D *render) override;
    // The colour the text is drawn in now: disabled, active or focused.
    u32 text_colour() const { return !_active ? _disabled_colour : _focused ? _focus_colour : _active_colour; }

    // The caret's blink; an unfocused box hides its caret and drops its selection.
    void update(int dt_ms) override;
    void on_key_down(int vk) override;
    void on_key_up(int vk) override;
    void on_char(int c) override;
    void on_button_down(int button) override;
    void on_button_up(int button) override;
    void on_move(float dx, float dy, int dt) override;

    // The selected characters to the clipboard (nothing from a masked box).
    void copy();
    // The clipboard's accepted characters in place of the selection, when they fit.
    void paste();
    // The caret to the character boundary nearest the cursor.
    void caret_at_cursor();

    i32 caret() const { return _caret; }
    i32 first_visible() const { return _first_visible; }
    i32 end_visible() const { return _end_visible; }
    i32 selection_anchor() const { return _sel_anchor; }
    i32 selection_end() const { return _sel_end; }
    bool has_selection() const { return _sel_anchor != _sel_end; }
    bool caret_shown() const { return _caret_shown; }
    bool is_dragging() const { return _dragging; }
    f32 width() const { return _width; }
    // What the box shows: the text, or one '*' per character.
    Text *display_text(Text *out) const;
    // Whether typing or pasting may put the character in: one of the accepted
    // characters, and no control character.
    bool accepts(int c) const;
    // Keys whose codes say what they type (letters, digits, signs, space).
    static bool is_character_key(int vk);

private:
    bool _key(int vk) const;
    bool _ctrl() const { return _key(17); }
    bool _shift() const { return _key(16); }
    // Width of display characters [from, to).
    i32 _measure(const Text &display, i32 from, i32 to) const;
    bool _fits(const Text &display, i32 from, i32 to) const;
    // x where the visible text starts, by the horizontal alignment.
    f32 _text_x(const Text &display);
    void _clamp();
    void _clear_selection() { _sel_anchor = _sel_end = 0; }
    void _delete_selection();
    // Characters [from, to) become `count` characters of `chars`; the text never
    // grows past TextMax.
    void _replace(i32 from, i32 to, const char *chars, u32 count);
    void _refresh();
    void _selection_rule();
    // The code an event may carry for this key.
    u32 _event_code(int vk) const;

    u32 _blink_time;
    bool _caret_shown;
    bool _dragging;
    i32 _caret;
    i32 _first_visible;
    i32 _end_visible;
    f32 _width;
    Array<u8> _key_states;
    i32 _sel_anchor;
    i32 _sel_end;
};
