// Sprite drawing speed of our Direct3D stand-in against pixman in the same run: one
// list of alpha-blended sprites drawn into 800x600, scaled with bilinear filtering,
// scaled with point sampling, and 1:1 (texel to pixel, what a card table draws most).
// SDL2's software renderer draws the bilinear list as a second reference.
#include "BenchReport.h"
#include "D3D9/d3d9.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Draws fixed pseudo-random sprite lists with one generated texture through each renderer, as
// separately registered benchmarks. The lists and the texture are built once, on first use, and
// shared read-only, so both sides of a ratio get identical input. Each renderer function creates
// its target and texture before the timed loop, clears and draws the whole list in every
// iteration, then gives the visible pixel count to set_rate. The library turns that count into
// items_per_second, which the closing lines in main look up by function name and divide.
constexpr int ScreenW = 800, ScreenH = 600, TexSize = 128, SpriteCount = 300;

// Scaled: each sprite has its own size, never a whole 1:1. Unscaled: every sprite is
// the texture's own size.
enum Case { Bilinear, Point, Unscaled };

struct Sprite {
    int x, y, w, h; // destination rectangle in pixels
};

// Fixed seeds make every run draw the same list. An unscaled sprite takes two random numbers and a
// scaled one four, in a fixed order, so adding or moving a call to next changes every later sprite
// and makes old results incomparable.
std::vector<Sprite> make_list(bool unscaled) {
    std::vector<Sprite> v;
    uint32_t seed = unscaled ? 77 : 2024;
    // A linear congruential generator that relies on 32-bit wraparound. The low 8 bits are dropped
    // because they repeat with a short period, which the modulo below would expose.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < SpriteCount; ++i) {
        if (unscaled) {
            // x runs from -40 to 719 and y from -40 to 519, so a 128-pixel sprite may hang over
            // any edge, yet part of it is always visible and clipping is measured too.
            v.push_back({(int)(next() % (ScreenW - 40)) - 40, (int)(next() % (ScreenH - 40)) - 40, TexSize, TexSize});
            continue;
        }
        double scale = 0.6 + (next() % 1200) / 1000.0; // 0.6 .. 1.8
        // Width goes from 76 to 230 pixels. Height gets a further factor of 0.8 to 1.199, so the
        // two axes usually scale differently.
        int w = (int)(TexSize * scale), h = (int)(TexSize * scale * (0.8 + (next() % 400) / 1000.0));
        v.push_back({(int)(next() % (ScreenW - 40)) - 20, (int)(next() % (ScreenH - 40)) - 20, w, h});
    }
    return v;
}

// Bilinear and Point share one list, so those two cases differ in the filter alone.
const std::vector<Sprite> &sprites(Case c) {
    static const std::vector<Sprite> scaled = make_list(false), unscaled = make_list(true);
    return c == Unscaled ? unscaled : scaled;
}

// Destination pixels the list covers inside the screen: the work every renderer does.
double covered_pixels(Case c) {
    double n = 0;
    for (const Sprite &s : sprites(c)) {
        // Clips the rectangle to the screen: an unscaled sprite at (-40, 500) keeps x 0 to 88 and
        // y 500 to 600, which is 8,800 pixels. Overlapping sprites count in full each time, since
        // every one of them is blended.
        int x0 = std::max(s.x, 0), y0 = std::max(s.y, 0);
        int x1 = std::min(s.x + s.w, ScreenW), y1 = std::min(s.y + s.h, ScreenH);
        if (x1 > x0 && y1 > y0)
            n += (double)(x1 - x0) * (y1 - y0);
    }
    return n;
}

// A soft disc with a coloured pattern: opaque middle, translucent rim, clear corners.
const std::vector<uint32_t> &texels() {
    static const std::vector<uint32_t> t = [] {
        std::vector<uint32_t> v(TexSize * TexSize);
        for (int y = 0; y < TexSize; ++y)
            for (int x = 0; x < TexSize; ++x) {
                // The half moves the sample to the texel's centre, so the distances run from -63.5
                // to 63.5 and the disc is symmetric.
                double dx = x - TexSize / 2 + 0.5, dy = y - TexSize / 2 + 0.5;
                double d = std::sqrt(dx * dx + dy * dy) / (TexSize / 2);
                // Alpha falls linearly over the outer 30% of the radius: at d = 0.85 it is about
                // half, 127. Colour is stored unmultiplied, even where alpha is 0.
                uint32_t a = d < 0.7 ? 255 : d >= 1.0 ? 0 : (uint32_t)((1.0 - d) / 0.3 * 255);
                v[y * TexSize + x] = a << 24 | (uint32_t)(x * 2) << 16 | (uint32_t)(y * 2) << 8 | (uint32_t)((x ^ y) & 0xFF);
            }
        return v;
    }();
    return t;
}

// Call after the timed loop, when the iteration count is final. Clearing the screen is part of the
// measured time but adds no pixels to the count.
void set_rate(benchmark::State &state, Case c) {
    state.SetItemsProcessed((int64_t)(state.iterations() * covered_pixels(c)));
}

// ---- our device ----------------------------------------------------------------------

struct Vertex {
    // The field offsets (0, 12 and 16, 24 bytes in all) are repeated by hand in the vertex
    // declaration in ours; change both together.
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The renderer's own 2D state for its alpha-blended group: depth test on against a
// 0..0 depth range, depth writes off, one draw call per sprite.
void ours(benchmark::State &state, Case c) {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = ScreenW;
    pp.BackBufferHeight = ScreenH;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9 *dev = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev))) {
        // A run marked as failed is left out by the reporter, so its comparison prints n/a instead
        // of a number.
        state.SkipWithError("no device");
        return;
    }
    IDirect3DTexture9 *tex = nullptr;
    dev->CreateTexture(TexSize, TexSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // Copied row by row because the locked pitch may be larger than the 512 bytes of a texel row.
    for (int y = 0; y < TexSize; ++y)
        std::memcpy((uint8_t *)lr.pBits + y * lr.Pitch, texels().data() + y * TexSize, TexSize * 4);
    tex->UnlockRect(0);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    dev->CreateVertexDeclaration(elements, &decl);

    // Pixel-space orthographic projection, as the sprite batcher sets it up.
    D3DMATRIX view{}, proj{};
    for (int i = 0; i < 4; ++i)
        view.m[i][i] = 1;
    // Vectors are rows here, so the translation sits in row 3. It moves the origin from the
    // screen's top left corner to its centre, with y pointing up; the projection then scales
    // 800x600 to the -1..1 range.
    view.m[3][0] = -ScreenW / 2.0f;
    view.m[3][1] = ScreenH / 2.0f;
    proj.m[0][0] = 2.0f / ScreenW;
    proj.m[1][1] = 2.0f / ScreenH;
    // Maps z 100..100000 to 0..1. The sprites' z of 500 becomes about 0.004, inside the clip
    // range; the viewport then flattens it to 0, which passes the test against the cleared depth
    // of 1.
    proj.m[2][2] = 1.0f / 99900.0f;
    proj.m[3][2] = -100.0f / 99900.0f;
    proj.m[3][3] = 1;
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3DVIEWPORT9 vp = {0, 0, ScreenW, ScreenH, 0.0f, 0.0f};
    dev->SetViewport(&vp);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Blending for unmultiplied colour, as texels stores it: source times alpha plus destination
    // times one minus alpha.
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Unscaled also uses the linear filter: at 1:1 the samples fall on texel centres, so it gives
    // the same result as point sampling.
    DWORD filter = c == Point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    // Clamping keeps the bilinear filter from mixing in texels of the opposite edge at a sprite's
    // border.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dev->SetVertexDeclaration(decl);
    dev->SetTexture(0, tex);

    const std::vector<Sprite> &list = sprites(c);
    std::vector<Vertex> vertices;
    for (const Sprite &s : list) {
        // Direct3D 9 has pixel centres at whole coordinates, so the rectangle shifts by half a
        // pixel. For s.x = 0 and w = 128 it spans -0.5 to 127.5, and pixel 0 samples u = 0.5/128,
        // the centre of texel 0. y is negated because it points up here.
        float x0 = s.x - 0.5f, x1 = s.x + s.w - 0.5f, y0 = 0.5f - s.y, y1 = 0.5f - (s.y + s.h);
        uint32_t color = 0xFFFFFFFFu;
        // Both triangles run clockwise on screen, which Direct3D's default culling keeps. White
        // leaves the texel unchanged when the two are modulated.
        Vertex q[6] = {{x0, y0, 500, color, 0, 0}, {x1, y1, 500, color, 1, 1}, {x0, y1, 500, color, 0, 1},
                       {x0, y0, 500, color, 0, 0}, {x1, y0, 500, color, 1, 0}, {x1, y1, 500, color, 1, 1}};
        vertices.insert(vertices.end(), q, q + 6);
    }
    for (auto _ : state) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        dev->BeginScene();
        for (size_t i = 0; i < list.size(); ++i) // one call per sprite, as the batcher does per run
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &vertices[i * 6], sizeof(Vertex));
        dev->EndScene();
    }
    set_rate(state, c);
    // A bound texture is referenced by the device, so it is unbound before its own reference is
    // released.
    dev->SetTexture(0, nullptr);
    decl->Release();
    tex->Release();
    dev->Release();
    d3d->Release();
}

// ---- pixman ----------------------------------------------------------------------------

// pixman composites premultiplied colour; the texture is converted once, outside the
// measurement. Each case gets the filter that draws the same pixels as ours.
void pixman_reference(benchmark::State &state, Case c) {
    std::vector<uint32_t> screen((size_t)ScreenW * ScreenH);
    std::vector<uint32_t> premultiplied(texels());
    for (uint32_t &p : premultiplied) {
        uint32_t a = p >> 24;
        // Multiplies one channel by alpha, rounded to nearest: 200 at alpha 127 gives (25400 +
        // 127) / 255 = 100. It reads p by reference, which works because all three channels are
        // computed before p is assigned.
        auto m = [&](int sh) { return ((p >> sh & 0xFF) * a + 127) / 255 << sh; };
        p = a << 24 | m(16) | m(8) | m(0);
    }
    // pixman draws straight into the vector's memory, so the vectors must outlive the images.
    // Strides are in bytes.
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, ScreenW, ScreenH, screen.data(), ScreenW * 4);
    pixman_image_t *src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, TexSize, TexSize, premultiplied.data(), TexSize * 4);
    pixman_image_set_filter(src, c == Bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    // Padding repeats the edge texels, the counterpart of clamping in ours. At 1:1 nothing outside
    // the texture is read.
    pixman_image_set_repeat(src, c == Unscaled ? PIXMAN_REPEAT_NONE : PIXMAN_REPEAT_PAD);
    pixman_color_t background = {0x4040, 0x3030, 0x2020, 0xFFFF};
    pixman_image_t *fill = pixman_image_create_solid_fill(&background);
    const std::vector<Sprite> &list = sprites(c);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, dst, 0, 0, 0, 0, 0, 0, ScreenW, ScreenH);
        for (const Sprite &s : list) {
            if (c != Unscaled) {
                pixman_transform_t t;
                // The transform goes from destination to source, hence the inverse scale: a sprite
                // 160 wide steps 128/160 = 0.8 texels per pixel. It stays set on src, so every
                // scaled sprite must replace it.
                pixman_transform_init_scale(&t, pixman_double_to_fixed((double)TexSize / s.w),
                                            pixman_double_to_fixed((double)TexSize / s.h));
                pixman_image_set_transform(src, &t);
            }
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, s.x, s.y, s.w, s.h);
        }
        benchmark::DoNotOptimize(screen.data());
    }
    set_rate(state, c);
    pixman_image_unref(fill);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// ---- SDL2's software renderer ---------------------------------------------------------------

void sdl_reference(benchmark::State &state) {
    SDL_Surface *screen = SDL_CreateRGBSurfaceWithFormat(0, ScreenW, ScreenH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *r = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
    if (!r) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    SDL_Texture *tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, TexSize, TexSize);
    SDL_UpdateTexture(tex, nullptr, texels().data(), TexSize * 4);
    // SDL's blend mode takes unmultiplied colour, so the texels are uploaded as they are.
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, 0x40, 0x30, 0x20, 0xFF);
        SDL_RenderClear(r);
        for (const Sprite &s : sprites(Bilinear)) {
            SDL_Rect d = {s.x, s.y, s.w, s.h};
            SDL_RenderCopy(r, tex, nullptr, &d);
        }
        // SDL queues its draw commands; flushing makes the drawing happen inside the iteration
        // that is being timed.
        SDL_RenderFlush(r);
        benchmark::DoNotOptimize(screen->pixels);
    }
    set_rate(state, Bilinear);
    // Destroying a renderer also frees its textures, so the texture goes first; the surface goes
    // last because the renderer draws into it.
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(screen);
}

// These names are the keys that main passes to rate_ratio. Rename one without the other and the
// line reads n/a.
void bilinear_ours(benchmark::State &state) { ours(state, Bilinear); }
void bilinear_pixman(benchmark::State &state) { pixman_reference(state, Bilinear); }
void bilinear_sdl(benchmark::State &state) { sdl_reference(state); }
void point_ours(benchmark::State &state) { ours(state, Point); }
void point_pixman(benchmark::State &state) { pixman_reference(state, Point); }
void unscaled_ours(benchmark::State &state) { ours(state, Unscaled); }
void unscaled_pixman(benchmark::State &state) { pixman_reference(state, Unscaled); }

BENCHMARK(bilinear_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(bilinear_pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(bilinear_sdl)->Unit(benchmark::kMillisecond);
BENCHMARK(point_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(point_pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(unscaled_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(unscaled_pixman)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then megapixels per second of each and our speed relative to
// the reference.
int main(int argc, char **argv) {
    auto lines = [](const bench_report::RatioReporter &report) {
        // Scales pixels to megapixels for the printed figures; the ratio is unaffected, as 450
        // against 300 MPix/s is 1.50 in either unit.
        const auto rate = bench_report::Metric::of_counter("items_per_second", 1e-6);
        report.rate_ratio(
            "sprites_bilinear",
            "300 alpha-blended sprites scaled bilinear into 800x600: our device vs pixman compositing the same",
            "bilinear_ours", "bilinear_pixman", rate, "MPix/s");
        // Reuses the measurement of bilinear_ours from the line above against a second reference.
        report.rate_ratio("sprites_bilinear_sdl",
                          "the same bilinear sprites: our device vs SDL2's software renderer drawing them",
                          "bilinear_ours", "bilinear_sdl", rate, "MPix/s");
        report.rate_ratio("sprites_point",
                          "the same sprites scaled with point sampling: our device vs pixman's nearest filter",
                          "point_ours", "point_pixman", rate, "MPix/s");
        report.rate_ratio("sprites_unscaled", "the same sprites 1:1: our device vs pixman's unscaled OVER",
                          "unscaled_ours", "unscaled_pixman", rate, "MPix/s");
    };
    return bench_report::run_benchmarks(argc, argv, lines);
}
