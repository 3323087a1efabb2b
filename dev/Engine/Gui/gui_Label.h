// The text widget: lines drawn with a bitmap font of its own, each aligned left,
// centred or right on the label's position. Every line is printed once into a
// render-target texture of its own when the text changes (and again after a device
// reset); a frame draws one sprite per line.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"
#include "Driver/Video/TextureImage.h"
#include "Engine/Gui/gui_Alignment.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Scene/FontImpl2.h"

class Label : public ScreenItem {
public:
    // hash_string("Label"), the label's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    // Inactive, without lines or font, left-aligned; listed for the device's reset
    // notices.
    Label();
    ~Label() override;
    Label(const Label &) = delete;
    // Takes every property of `other` but its text: the copy shows nothing until its
    // text is set, and keeps its own textures and its own children.
    Label &operator=(const Label &other);

    // The common keys, then font_info, text, transparency, dy, alignment and color_info.
    void process_desc(const DataNode *desc) override;

    // Lines split at each backslash-n pair; null leaves the label without lines.
    void set_text(const char *text);
    // The lines of a text file.
    void load_text(const char *path);

    // Width of the widest line and the height of all lines, unscaled.
    Vector2<float> get_frame_size() override;
    void visualize(Render2D *render) override;

    // Prints every line into its texture.
    void redraw_textures();
    // Gives the frame a new render-target texture for a line measured as `rect`
    // {top, left, right, bottom}, as large as the line under the world transform and
    // at most as large as the device makes one; none, said in the log, when it
    // cannot be made.
    void make_line_texture(TextureImage::Frame &frame, const int rect[4]);

    // The device lost the textures' contents.
    void after_reset() override;

    const DynArray<AString> &lines() const { return _lines; }
    FontImpl2 &font() { return _font; }
    const FontImpl2 &font() const { return _font; }
    const Array<TextureImage::Frame> &line_textures() const { return _textures; }
    f32 dy() const { return _dy; }
    const HorAlignment &alignment() const { return _alignment; }

private:
    // Appends one line: measured, and given a texture when it has none or outgrew it.
    void _add_line(const char *text, u32 length);
    void _release_textures();

    DynArray<AString> _lines;
    FontImpl2 _font;
    Array<TextureImage::Frame> _textures;
    f32 _dy;
    HorAlignment _alignment;
};
