// The common base of the text-entry widgets: one line of at most 199 characters, a
// maximum length, a masked flag for secrets, and what a box needs to show its text
// (its own font, the text area, three colours, the alignment, the characters it
// accepts and the caret picture). The derived box configures the look.
#pragma once

#include "Core/Base/Vector2.h"
#include "Core/Text/AString.h"
#include "Core/Text/FixedString.h"
#include "Driver/Video/TextureImage.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Scene/FontImpl2.h"

class EditBoxBase : public ScreenItem {
public:
    typedef FixedString<200> Text;
    // The most characters a text holds.
    enum : i32 { TextMax = Text::Length - 1, DefaultMaxLength = 50 };

    // Horizontal and vertical alignment codes, one numbering for both.
    enum : i32 { AlignTop = 0, AlignBottom = 1, AlignCentre = 2, AlignLeft = 3, AlignRight = 4 };

    struct Area {
        i32 top, left, right, bottom;
    };

    EditBoxBase();
    ~EditBoxBase() override;

    // The common keys and children, then max_length and masked.
    void process_desc(const DataNode *desc) override;
    // The text becomes a copy of `text`, cut to TextMax characters.
    virtual void set_text(const AString &text);
    // Overwrites every byte the text held, then empties the box: for a password.
    void wipe_text();

    // The entered text; stages read it, editing and set_text write it.
    const char *text() const { return _text.text(); }
    u32 length() const { return _text.length(); }
    // One '*' per character: what a masked box shows.
    Text *masked_text(Text *out) const;

    // The smaller of the maximum length and TextMax; a negative maximum is 0.
    i32 effective_max() const;
    i32 max_length() const { return _max_length; }
    void set_max_length(i32 n) { _max_length = n; }
    bool is_masked() const { return _masked; }
    void set_masked(bool masked) { _masked = masked; }
    const char *allowed_chars() const { return _allowed_chars.text(); }
    const FontImpl2 &font() const { return _font; }
    const Area &text_area() const { return _text_area; }
    Vector2<float> caret_position() const { return _caret_pos; }

protected:
    Text _text;
    i32 _max_length;
    FontImpl2 _font;
    Area _text_area;
    u32 _active_colour;
    u32 _focus_colour;
    u32 _disabled_colour;
    i32 _hor_alignment;
    i32 _ver_alignment;
    bool _masked;
    Text _allowed_chars;
    TextureImage _caret_image;
    Vector2<float> _caret_pos;
    i32 _caret_width;
};
