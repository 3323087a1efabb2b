// A named, ordered set of frames, each a rectangle of a texture page: what every
// sprite, widget and glyph draws. Bound by "<atlas>.<image pattern>".
#pragma once

#include "Core/Text/AString.h"
#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"
#include "Core/Base/Vector2.h"
#include "Driver/Video/Render.h"

class Texture;

class TextureImage : public VideoRenderEventHandler {
public:
    // A texture rectangle: (u1, v1) is the top-left corner, (u2, v2) the bottom-right
    // one, in 0..1 of the page, v = 0 at its first row. The page is not owned.
    struct Frame {
        Texture *texture;
        f32 u1, v1, u2, v2;

        // Width and height in pixels; (0, 0) without a texture.
        Vector2<float> size() const;
    };

    TextureImage();
    ~TextureImage() override;
    TextureImage(const TextureImage &) = delete;
    TextureImage &operator=(const TextureImage &) = delete;

    // Binds the image to "<atlas>.<image pattern>": one frame per matching atlas image,
    // in name order. Returns the number of matching images (0 is failure).
    u32 construct(const char *name);
    // Binds the stored name again (an atlas loaded since); nothing without one.
    virtual void reconstruct();

    // The image becomes a copy of another: its frames and its name.
    void assign(const TextureImage &other);
    // The image becomes this one frame, and forgets its name.
    void set_frame(Texture *texture, f32 u1, f32 v1, f32 u2, f32 v2);

    u32 frame_count() const { return _frames.count(); }
    // The frame at `index`, or (with a log line) an all-zero dummy frame.
    const Frame &get_frame(u32 index) const;
    const Frame &frame(u32 index) const { return get_frame(index); }
    Array<Frame> &frames() { return _frames; }
    const Array<Frame> &frames() const { return _frames; }

    // The name the image was last bound to, "" when none.
    const char *name() const { return _name.text(); }
    const AString &construct_wc() const { return _name; }

private:
    Array<Frame> _frames;
    AString _name;
};
