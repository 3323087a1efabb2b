// Shared by the widget tests: what a widget queues in the batcher, as screen
// rectangles, and expected frames of any window size painted by hand.
#pragma once

#include "GuiFixture.h"

#include "Driver/Video/Texture.h"

#include <cmath>
#include <sstream>

namespace gui_test {

// Where a queued sprite lands: its corners through its transform (axis-aligned
// transforms only), and the part of its texture it shows, in texels.
struct Placed {
    f32 x0, y0, x1, y1; // screen
    f32 tx0, ty0, tx1, ty1; // texels of the page
    f32 z;                  // the depth as given (the batcher keeps 100 times it)
    u32 color;
    int group;
};

inline std::string text_of(const Placed &p) {
    std::ostringstream out;
    out << "(" << p.x0 << ", " << p.y0 << ")-(" << p.x1 << ", " << p.y1 << ")";
    return out.str();
}

inline Placed placed_of(const Render2D::BatchedSprite &s, int group) {
    const f32 w = (s.u2 - s.u1) * f32(s.texture->width), h = (s.v2 - s.v1) * f32(s.texture->height);
    Placed p;
    s.transform.transform(s.x, s.y, &p.x0, &p.y0);
    s.transform.transform(s.x + w, s.y + h, &p.x1, &p.y1);
    p.tx0 = s.u1 * f32(s.texture->width);
    p.ty0 = s.v1 * f32(s.texture->height);
    p.tx1 = s.u2 * f32(s.texture->width);
    p.ty1 = s.v2 * f32(s.texture->height);
    p.z = s.z / 100.0f;
    p.color = s.color;
    p.group = group;
    return p;
}

// The sprites one call of `item`'s visualize queues, group by group (opaque, alpha,
// additive), each group in the order queued.
inline std::vector<Placed> queued(Render2D *r2d, ScreenItem &item) {
    Render *render = VideoSystem::Instance()->render();
    render->begin();
    r2d->begin();
    item.visualize(r2d);
    std::vector<Placed> out;
    for (int g = 0; g < Render2D::GroupCount; ++g)
        for (u32 i = 0; i < r2d->sprite_count(g); ++i)
            out.push_back(placed_of(r2d->sprite(g, i), g));
    r2d->end();
    render->end();
    return out;
}

// A rectangle equal to another to a thousandth of a pixel.
inline testing::AssertionResult same_box(const Placed &p, f32 x0, f32 y0, f32 x1, f32 y1) {
    const f32 e = 1e-3f;
    if (std::fabs(p.x0 - x0) < e && std::fabs(p.y0 - y0) < e && std::fabs(p.x1 - x1) < e && std::fabs(p.y1 - y1) < e)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << text_of(p) << ", expected (" << x0 << ", " << y0 << ")-(" << x1 << ", "
                                       << y1 << ")";
}

// An expected frame of a w x h window.
struct Canvas {
    Canvas(int w, int h, u32 background = Black) : w(w), h(h), px(size_t(w) * h, background) {}
    void fill(int x0, int y0, int x1, int y1, u32 color) {
        for (int y = std::max(0, y0); y < std::min(y1, h); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, w); ++x)
                px[size_t(y) * w + x] = color;
    }
    int w, h;
    std::vector<u32> px;
};

inline testing::AssertionResult same_frame(const std::vector<u32> &got, const Canvas &want) {
    if (got.size() != want.px.size())
        return testing::AssertionFailure() << "frame has " << got.size() << " pixels";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want.px[i])
            return testing::AssertionFailure() << "pixel (" << i % want.w << ", " << i / want.w << ") is " << std::hex
                                               << got[i] << ", expected " << want.px[i];
    return testing::AssertionSuccess();
}

} // namespace gui_test
