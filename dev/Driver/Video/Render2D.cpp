// The device-independent half of the sprite batcher: the screen transform from the
// configuration, queueing with its depth checks, the sort and the pass itself.
#include "Driver/Video/Render2D.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/Settings.h"
#include "Core/Debug/Log.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

const char *const Category = "Render2D";
const char *config_path = Render2D::DefaultConfigFile;

// One integer setting "config/video/<node>/<attribute>" of the settings (the shipped
// ones with the player's over them); the default when a node or the attribute is
// missing.
int read_setting(const DataTree &tree, const char *node_name, const char *attribute_name, int fallback) {
    const char *path[] = {"config", "video", node_name};
    DataNode *node = tree.root();
    for (const char *part : path) {
        node = node ? node->find_child(part) : nullptr;
        if (!node)
            return fallback;
    }
    DataAttribute *attribute = node->find_attribute(attribute_name);
    return attribute ? int(*attribute) : fallback;
}

// 1 .. 10000 is accepted; everything else (NaN too) is refused.
bool depth_accepted(f32 z) {
    if (z - 1.0f > -1e-6f && z - 10000.0f < 1e-6f)
        return true;
    Log::warning(Category, "value of z component of the 'pos' arg of the Render2D::Image methods is not between 1 "
                           "and 1000 values range;\n");
    return false;
}

// The depth kept with a sprite or line vertex: 100 x z clamped to 2 .. 9999.
f32 stored_depth(f32 z) {
    if (z - 2.0f < 1e-6f)
        z = 2.0f;
    else if (z - 9999.0f > -1e-6f)
        z = 9999.0f;
    return 100.0f * z;
}

void check_blending(int blending) {
    if (blending < Render2D::BlendOpaque || blending > Render2D::BlendAdditive)
        Log::fatal(Category, "unknown blending\n");
}

} // namespace

const char *const Render2D::DefaultConfigFile = "Config.lcfg";

void Render2D::set_config_file(const char *path) { config_path = path; }
const char *Render2D::config_file() { return config_path; }

Render2D::Render2D()
    : apply_screen_transform(true), _class_id(0), _render(nullptr), _begun(false), _triangles(mem_tmp()), _lines(mem_tmp()),
      _peak(0), _design_w(800), _design_h(600) {
    DataTree tree;
    if (!config_path || !settings::load(config_path, &tree))
        tree.clear();
    int design_w = read_setting(tree, "def_size", "width", 800);
    int design_h = read_setting(tree, "def_size", "height", 600);
    // A design size of 0 or less would scale by infinity: keep the usual screen instead.
    if (design_w <= 0 || design_h <= 0) {
        Log::warning(Category, "def_size %ix%i is not a screen size, using 800x600\n", design_w, design_h);
        design_w = 800;
        design_h = 600;
    }
    int window_w = read_setting(tree, "window", "width", design_w);
    int window_h = read_setting(tree, "window", "height", design_h);
    if (window_w <= 0 || window_h <= 0) {
        Log::warning(Category, "window size %ix%i is not a screen size, using %ix%i\n", window_w, window_h, design_w,
                     design_h);
        window_w = design_w;
        window_h = design_h;
    }
    _design_w = design_w;
    _design_h = design_h;
    scale_to_window(window_w, window_h);
}

void Render2D::scale_to_window(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    screen_transform = Matrix2D<float>::Scale(f32(width) / f32(_design_w), f32(height) / f32(_design_h));
}

Render2D::~Render2D() { Log::info(Category, "peak sprites number = %i\n", _peak); }

Render2D::BatchedSprite *Render2D::_queue(int blending) {
    Array<BatchedSprite> &sprites = _sprites[blending];
    Array<int> &order = _order[blending];
    const u32 index = sprites.count();
    // Room grows by half again, so a frame of many sprites reallocates a few times.
    if (index == sprites.capacity() && !sprites.reserve(index + index / 2 + 16))
        return nullptr;
    if (order.count() == order.capacity() && !order.reserve(order.count() + order.count() / 2 + 16))
        return nullptr;
    sprites.resize(index + 1);
    order.append(int(index));
    return &sprites[index];
}

void Render2D::Image(const TextureImage::Frame &frame, f32 x, f32 y, f32 z, u32 color, int blending,
                     const Matrix2D<float> &transform) {
    if (!_begun || !depth_accepted(z))
        return;
    check_blending(blending);
    // A frame without a texture (the dummy frame) has nothing to show.
    if (!frame.texture)
        return;
    const Matrix2D<float> m = transform; // taken before the queue may move
    BatchedSprite *s = _queue(blending);
    if (!s) {
        Log::error(Category, "no room for another sprite, dropped\n");
        return;
    }
    s->texture = frame.texture;
    s->u1 = frame.u1;
    s->v1 = frame.v1;
    s->u2 = frame.u2;
    s->v2 = frame.v2;
    s->color = color;
    s->x = x;
    s->y = y;
    s->z = stored_depth(z);
    s->transform = m;
    s->shape = nullptr;
    s->shape_count = 0;
    s->custom_shape = 0;
}

void Render2D::Image(const TextureImage::Frame &frame, int top, int left, int right, int bottom, f32 x, f32 y,
                     f32 z, u32 color, int blending, const Matrix2D<float> &transform) {
    if (!_begun || !depth_accepted(z))
        return;
    check_blending(blending);
    Texture *texture = frame.texture;
    if (!texture || texture->width <= 0 || texture->height <= 0)
        return;
    f32 W = f32(texture->width), H = f32(texture->height);
    f32 L = frame.u1 * W, T = frame.v1 * H, R = frame.u2 * W, B = frame.v2 * H;
    const f32 eps = 1e-6f;
    auto inside = [eps](f32 value, f32 limit) { return value > -eps && value - limit < eps; };
    if (!inside(f32(left), R - L) || !inside(f32(top), B - T) || !inside(f32(right), R - L) ||
        !inside(f32(bottom), B - T))
        return;
    // The part of the frame, queued like a whole frame.
    TextureImage::Frame part = {texture, (L + f32(left)) / W, (T + f32(top)) / H, (L + f32(right)) / W,
                                (T + f32(bottom)) / H};
    Image(part, x, y, z, color, blending, transform);
}

void Render2D::Lines(const Vertex *vertices, int line_count, const Matrix2D<float> &transform) {
    i64 count = 2 * i64(line_count);
    if (count <= 0 || !vertices)
        return;
    u64 wanted = u64(_lines.count()) + u64(count);
    if (wanted > 0xFFFFFFFFu / sizeof(Vertex) || !_lines.reserve(u32(wanted))) {
        Log::error(Category, "no room for %i more lines, dropped\n", line_count);
        return;
    }
    Matrix2D<float> c = screen_transform * transform;
    for (i64 i = 0; i < count; ++i) {
        const Vertex &in = vertices[i];
        Vertex out;
        out.x = c.m[0] * in.x + c.m[1] * in.y + c.m[2];
        out.y = -(c.m[3] * in.x + c.m[4] * in.y + c.m[5]); // the device's space has y upwards
        out.z = stored_depth(in.z);
        out.color = in.color;
        _lines.append(out);
    }
}

void Render2D::_sort(int group) {
    const Array<BatchedSprite> &sprites = _sprites[group];
    Array<int> &order = _order[group];
    // a < b in the drawing key (depth, texture, submission order).
    auto less = [&sprites](int a, int b) {
        const BatchedSprite &sa = sprites[u32(a)], &sb = sprites[u32(b)];
        if (sa.z <= sb.z - 0.001f)
            return true;
        if (std::fabs(sa.z - sb.z) >= 0.001f)
            return false;
        if (sa.texture != sb.texture)
            return reinterpret_cast<uintptr_t>(sa.texture) < reinterpret_cast<uintptr_t>(sb.texture);
        return a < b;
    };
    int *v = order.data();
    int n = int(order.count());
    // Keys are unique (the submission order breaks ties), so the descending order is
    // unique too. A run of sprites queued at one depth from one page (a line of text,
    // a grid of cards) comes in ascending: reversing it is the whole sort.
    int ascending = 1;
    while (ascending < n && less(v[ascending - 1], v[ascending]))
        ++ascending;
    if (ascending == n) {
        std::reverse(v, v + n);
        return;
    }
    // Heap sort into descending key order: a min-heap whose root goes to the back.
    auto sift_down = [&](int root, int end) {
        for (;;) {
            int child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && less(v[child + 1], v[child]))
                ++child;
            if (!less(v[child], v[root]))
                return;
            int t = v[root];
            v[root] = v[child];
            v[child] = t;
            root = child;
        }
    };
    for (int i = n / 2 - 1; i >= 0; --i)
        sift_down(i, n);
    for (int end = n - 1; end > 0; --end) {
        int t = v[0];
        v[0] = v[end];
        v[end] = t;
        sift_down(0, end);
    }
}

void Render2D::end() {
    if (!_begun)
        return;
    draw_geometry();
    int alpha = int(_sprites[BlendAlpha].count());
    if (alpha > _peak)
        _peak = alpha;
    for (int g = GroupCount - 1; g >= 0; --g)
        _sort(g);
    if (apply_screen_transform)
        for (int g = 0; g < GroupCount; ++g)
            for (BatchedSprite &s : _sprites[g])
                s.transform = screen_transform * s.transform;
    for (int g = 0; g < GroupCount; ++g)
        draw_group(g);
    for (int g = 0; g < GroupCount; ++g) {
        _sprites[g].clear();
        _order[g].clear();
    }
    // Leave the device as later 3D-style drawing expects it.
    Render *render = _render;
    if (render) {
        render->set_z_write(true);
        render->set_z_func(4); // D3DCMP_LESSEQUAL
        render->set_alpha_blend(false);
        Render::Viewport viewport;
        if (render->get_viewport(viewport)) {
            viewport.min_z = 0.0f;
            viewport.max_z = 1.0f;
            render->set_viewport(viewport);
        }
    }
    _begun = false;
}
