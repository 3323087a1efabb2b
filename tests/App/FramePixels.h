// What the window showed last, read back from the device: how many pixels inside a
// region are of a colour (a text seen where it should be, not covered by a panel).
#pragma once

#include "D3D9/D3D9Test.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_HotSpot.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// The pixels of the frame presented last inside the box round `region`, row by
// row; empty when the region is empty or no frame was presented.
inline std::vector<uint32_t> frame_pixels_in(const HotSpot &region) {
    std::vector<uint32_t> inside;
    if (region.polygon().count() == 0)
        return inside;
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const Vector2<float> &v : region.polygon()) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    RenderDX9 *render = static_cast<RenderDX9 *>(VideoSystem::Instance()->render());
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    if (!render || !d3d9_test_last_frame(render->_device9(), &pixels, &w, &h))
        return inside;
    for (int y = std::max(0, int(top)); y < std::min(int(h), int(bottom)); ++y)
        for (int x = std::max(0, int(left)); x < std::min(int(w), int(right)); ++x)
            inside.push_back(pixels[size_t(y) * w + size_t(x)]);
    return inside;
}

// How many of those pixels are within `tolerance` of `colour` in each of red,
// green and blue; -1 when there are none to look at.
inline int frame_pixels_like(const HotSpot &region, uint32_t colour, int tolerance = 8) {
    const std::vector<uint32_t> inside = frame_pixels_in(region);
    if (inside.empty())
        return -1;
    int count = 0;
    for (uint32_t p : inside) {
        bool near = true;
        for (int shift = 0; shift < 24; shift += 8)
            near = near && std::abs(int(p >> shift & 0xFF) - int(colour >> shift & 0xFF)) <= tolerance;
        count += near;
    }
    return count;
}
