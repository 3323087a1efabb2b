// The 2D sprite batcher: sprites and lines are queued between begin and end, and
// end hands them to the device sorted by blending group, depth and texture.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"
#include "Driver/Video/Matrix2D.h"
#include "Driver/Video/TextureImage.h"

class Render;
class Texture;

class Render2D {
public:
    // Blending values of Image, which are also the group indices and the drawing order.
    enum : int { BlendOpaque = 0, BlendAlpha = 1, BlendAdditive = 2, GroupCount = 3 };

    // Untextured vertex of lines (and triangles): 16 bytes.
    struct Vertex {
        f32 x, y, z;
        u32 color; // ARGB
    };

    // Textured vertex of a sprite: 24 bytes.
    struct SpriteVertex {
        f32 x, y, z;
        u32 color; // ARGB
        f32 u, v;
    };

    // One queued sprite, copied whole into its group.
    struct BatchedSprite {
        Texture *texture; // not owned
        f32 u1, v1, u2, v2;
        u32 color;
        f32 x, y;
        f32 z; // 100 x the clamped depth
        Matrix2D<float> transform;
        // A custom outline in place of the quad; nothing sets one, so sprites stay quads.
        const SpriteVertex *shape;
        u32 shape_count;
        u8 custom_shape;
    };

    Render2D();
    virtual ~Render2D();
    Render2D(const Render2D &) = delete;
    Render2D &operator=(const Render2D &) = delete;

    virtual void begin() = 0;
    // Draws the lines, then the three groups, and closes the pass.
    virtual void end();
    virtual bool create_resources(int unused) = 0;
    virtual bool release_resources() = 0;
    virtual void draw_group(int group) = 0;
    virtual void draw_geometry() = 0;

    // The whole frame at (x, y), depth z (1 .. 10000; only up to 1000 is visible).
    void Image(const TextureImage::Frame &frame, f32 x, f32 y, f32 z, u32 color, int blending,
               const Matrix2D<float> &transform);
    // Pixels [left, right) x [top, bottom) of the frame, relative to its top-left texel.
    void Image(const TextureImage::Frame &frame, int top, int left, int right, int bottom, f32 x, f32 y, f32 z,
               u32 color, int blending, const Matrix2D<float> &transform);
    // `line_count` segments from consecutive vertex pairs; kept until the next end,
    // even when queued outside a pass.
    void Lines(const Vertex *vertices, int line_count, const Matrix2D<float> &transform);

    // hash_string of the class name the batcher was made by; 0 until the video system sets it.
    u32 class_id() const { return _class_id; }
    void set_class_id(u32 id) { _class_id = id; }

    // The device the batcher draws on, handed in by whoever made it (the video
    // system); without one a pass draws nothing. Not owned.
    Render *render() const { return _render; }
    void set_render(Render *render) { _render = render; }

    bool is_begun() const { return _begun; }
    // The most alpha-blended sprites queued in one pass so far.
    int peak() const { return _peak; }
    u32 sprite_count(int group) const { return _sprites[group].count(); }
    const BatchedSprite &sprite(int group, u32 index) const { return _sprites[group][index]; }
    // Indices into the group's sprites, in drawing order once end has sorted them.
    const Array<int> &order(int group) const { return _order[group]; }
    const Array<Vertex> &lines() const { return _lines; }

    // The configuration file the constructor reads its sizes from: DefaultConfigFile
    // unless changed; null reads none and keeps the default sizes.
    static const char *const DefaultConfigFile;
    static void set_config_file(const char *path);
    static const char *config_file();

    // Logical screen (def_size) to window pixels; the cursor inverts it.
    Matrix2D<float> screen_transform;
    // The screen transform for a window whose client area is now width x height (out
    // of full screen), as the constructor makes it for the window the settings give.
    void scale_to_window(int width, int height);
    // Multiplies every sprite's transform by the screen transform in end.
    bool apply_screen_transform;

protected:
    // The heap sort of one group's order list (largest depth first).
    void _sort(int group);

    u32 _class_id;
    Render *_render;
    bool _begun;
    Array<BatchedSprite> _sprites[GroupCount];
    Array<int> _order[GroupCount];
    Array<Vertex> _triangles;
    Array<Vertex> _lines;
    int _peak;
    int _design_w, _design_h; // def_size, as read when made

private:
    // A new sprite at the end of the group, listed in its order: the caller fills it
    // in place (a whole sprite built and then copied in cost more than the rest of
    // queueing). Null when memory is short: the sprite is dropped.
    BatchedSprite *_queue(int blending);
};
