// A visual object that shows a fixed text of one or more lines with the bitmap font:
// the message panel and the bonus panel. Lines are cut at the two characters
// backslash and n, as a configuration file writes them.
#pragma once

#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"
#include "Engine/Scene/FontImpl2.h"
#include "Engine/Scene/VisualObject.h"

class StringVisual : public VisualObject {
public:
    StringVisual();
    ~StringVisual() override;

    // Every line aligned on its own around the anchor.
    void visualize(Render2D *r) override;
    // Reads the node "string_visual" of a configuration file; false when the file
    // could not be read.
    bool construct(const char *file) override;
    // The keys of a visual object, then "font", "dy" and, unless a text was set
    // before, "str". A null node changes nothing.
    void process_desc(DataNode *desc) override;
    // The box of the whole text measured as one run; only once a text is set.
    void update_layout() override;

    // Copies the text, splits it into lines and lays it out again.
    void set_text(const char *text);
    bool has_text() const { return _has_text; }
    const char *text() const { return _text.text(); }
    u32 line_count() const { return _lines.count(); }
    const char *line(u32 index) const { return _lines[index].text(); }
    f32 line_spacing() const { return _line_spacing; }
    FontImpl2 &font() { return _font; }

private:
    AString _text;
    bool _has_text;
    DynArray<AString> _lines;
    f32 _line_spacing;
    FontImpl2 _font;
    bool _reported; // an unbuilt font is reported once, not on every frame
};
