// The scene node that draws one frame of a texture image, with a colour, a blending
// mode and a frame animation that the per-tick pass advances.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Base/Vector2.h"
#include "Core/Runtime/Updatable.h"
#include "Driver/Video/TextureImage.h"
#include "Engine/Scene/Node2D.h"

class Sprite2D : public Node2D, public Updatable {
public:
    // The batcher's groups.
    enum : u32 { BlendOpaque = 0, BlendAlpha = 1, BlendAdditive = 2 };

    // White, alpha-blended, still; inactive in the per-tick list until its owner
    // sets `active`.
    Sprite2D();
    ~Sprite2D() override;

    // Binds the image to "<atlas>.<image pattern>"; true when a frame was found. The
    // frame position stays as it was.
    bool set_image(const char *name);
    TextureImage &image() { return _image; }
    const TextureImage &image() const { return _image; }

    // Alpha from a transparency in percent (0 opaque, 100 invisible); red, green and
    // blue stay.
    void set_transparency(f32 percent);
    // r, g, b, a in 0..1, packed as ARGB.
    void set_color(const f32 rgba[4]);
    // The other way: a packed ARGB colour as r, g, b, a in 0..1, as the font takes it.
    static void unpack_color(u32 argb, f32 rgba[4]);
    void set_color(u32 argb) { _color = argb; }
    u32 color() const { return _color; }
    // 0 opaque, 1 alpha-blended, 2 additive; stored as given.
    void set_blending(u32 mode) { _blending = mode; }
    u32 blending() const { return _blending; }

    // Queues the current frame at depth z under the local transform.
    void visualize(Render2D *r) override;
    // The pixel size of the current frame; (0, 0) without frames.
    virtual Vector2<float> get_frame_size();
    // Advances the animation by dt milliseconds, wrapping over the frames.
    void update(int dt_ms) override;

    // The frame shown is the whole part of the position; speed is in frames per ms
    // (negative plays backwards).
    f32 frame_speed;
    f32 frame_position;

protected:
    // A colour channel in 0..1 with the values within 1e-6 of either end snapped to it.
    static f32 snap_unit(f32 v);
    // The index of the frame shown at the current position.
    u32 frame_index() const;

    TextureImage _image;
    u32 _color;
    u32 _blending;
};
