// Frames of a 2D scene: animated sprites from one atlas (opaque, alpha-blended and
// additive, at several depths) stepped by the tick pass and drawn into 800x600
// through World2D, the batcher and our device, against pixman compositing the same
// frames of the same sprites in the same order; frames per second and the ratio.
#include "BenchReport.h"

#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "Core/Runtime/Updatable.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/Sprite2D.h"
#include "Engine/Scene/World2D.h"
#include "HeadlessWindow.h"
#include "PackageWriter.h"
#include "TextureWriter.h"
#include "Win32/Win32.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both sides share these numbers. A tick of 16 is stepped once per frame whatever the frame really
// took, so the animation does not depend on the speed of the machine.
constexpr int ScreenW = 800, ScreenH = 600, FrameCount = 4, TickMs = 16;

// Card faces (rounded transparent corners), soft glows and sparks: four frames each.
packwriter::Image card_image(int frame) {
    packwriter::Image im(72, 96);
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x) {
            int cx = std::min<int>(x, im.width - 1 - x), cy = std::min<int>(y, im.height - 1 - y);
            // cx and cy count pixels to the nearest side edge and the nearest top or bottom edge,
            // so one test serves all four corners. A pixel is cut when it lies more than 4 from
            // the point (4, 4): (0, 3) gives 16 + 1 = 17 and goes, (1, 2) gives 9 + 4 = 13 and
            // stays.
            bool corner = cx < 4 && cy < 4 && (4 - cx) * (4 - cx) + (4 - cy) * (4 - cy) > 16;
            uint32_t a = corner ? 0 : 255;
            // The colour is straight, not multiplied by alpha, and stays in place under the clear
            // corners. Red moves by 40 per frame, so the four frames differ.
            im.at(x, y) = a << 24 | (x * 3 + frame * 40) % 256 << 16 | (y * 2) % 256 << 8 | (x ^ y) % 256;
        }
    return im;
}

packwriter::Image round_image(int size, int frame, uint32_t rgb) {
    packwriter::Image im(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The half pixel puts the middle between the two central pixels of an even size: for
            // 64, dx runs from -31.5 to 31.5.
            double dx = x - size / 2 + 0.5, dy = y - size / 2 + 0.5;
            // Each later frame shrinks the disc: frame 3 multiplies the distance by 1.3, so a
            // radius of 32 becomes about 24.6 pixels.
            double d = std::sqrt(dx * dx + dy * dy) / (size / 2) * (1.0 + 0.1 * frame);
            // The test for 1.0 also keeps a negative value from being converted to unsigned.
            uint32_t a = d >= 1.0 ? 0 : uint32_t((1.0 - d) * 255);
            // rgb must leave its top byte zero, or it would spoil the alpha.
            im.at(x, y) = a << 24 | rgb;
        }
    return im;
}

// The engine brought up once: a headless window, the video system, an atlas package.
class Engine {
public:
    // Nothing is thrown on failure: the reason is left in `error`, which both runners check before
    // they build a scene.
    Engine() {
        hwnd = make_headless_window("SceneBench", "scene", ScreenW, ScreenH);
        Render2D::set_config_file(nullptr); // 800x600 design and window: no scaling
        video = VideoSystem::Instance();
        if (!hwnd || !video->initialize(nullptr) || !video->render2d()) {
            error = "no video device";
            return;
        }
        std::vector<packwriter::AtlasImage> images;
        for (int f = 0; f < FrameCount; ++f) {
            images.push_back({"card_" + std::to_string(f), card_image(f)});
            images.push_back({"glow_" + std::to_string(f), round_image(64, f, 0x4080FF)});
            images.push_back({"spark_" + std::to_string(f), round_image(40, f, 0xFF8020)});
        }
        packwriter::AtlasOptions options;
        // run_pixman reads a single page, so all twelve images must fit on one. They cover about
        // 50,000 of its 262,144 pixels; a larger set would need a larger page.
        options.page_width = options.page_height = 512;
        options.padding = 1;
        packwriter::Bytes payload;
        packwriter::PackageWriter writer("SceneBench");
        char pattern[] = "/tmp/vantas-scenebench-XXXXXX";
        // mkdtemp writes the real name into pattern, which is why it is an array and is copied to
        // `dir` only afterwards.
        if (!mkdtemp(pattern) || !packwriter::make_atlas(images, options, &payload, &error)) {
            error = "no atlas: " + error;
            return;
        }
        dir = pattern;
        writer.add_record("TextureAtlas", "sprites", payload);
        ResourceCache *cache = ResourceCache::Instance();
        cache->initialize();
        cache->add_package_dir(dir.c_str());
        // The package is looked up by name, so its directory must be registered and the zip
        // written before the load.
        if (!writer.write(dir + "/SceneBench.zip", &error) || !cache->load_package("SceneBench"))
            error = "package not loaded " + error;
    }
    // Taken down in the reverse order of the start: package, video, window, then the directory
    // with the zip. The error_code form keeps remove_all from throwing out of a destructor.
    ~Engine() {
        ResourceCache::Instance()->unload_package("SceneBench");
        video->shutdown();
        DestroyWindow(hwnd);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    HWND hwnd = nullptr;
    VideoSystem *video = nullptr;
    std::string dir, error;
};

// Built at the first benchmark that asks for it, then shared by the rest until the program exits.
Engine &engine() {
    static Engine e;
    return e;
}

// One scene of `count` sprites at random places; with `cards_only` every sprite is an
// alpha-blended card, as on the play screen.
class SpriteScene {
public:
    SpriteScene(int count, bool cards_only) {
        scene = World2D::Instance()->create_scene();
        // The seed depends on count alone, so our side and pixman, and each repeated call of a
        // benchmark, get the same sprites.
        uint32_t seed = 1234567u + count;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped.
            return seed >> 8;
        };
        const char *kinds[3] = {"SceneBench:sprites.card_*", "SceneBench:sprites.glow_*", "SceneBench:sprites.spark_*"};
        for (int i = 0; i < count; ++i) {
            Sprite2D *s = new Sprite2D;
            // Opaque and alpha-blended cards, alpha-blended glows, additive sparks.
            uint32_t roll = cards_only ? 1 : next() % 10;
            // A roll of 5 is an alpha-blended card, 7 a glow, 9 a spark.
            int kind = roll < 4 ? 0 : roll < 8 ? (roll < 6 ? 0 : 1) : 2;
            uint32_t blending = roll < 4   ? Sprite2D::BlendOpaque
                                : roll < 8 ? Sprite2D::BlendAlpha
                                           : Sprite2D::BlendAdditive;
            s->set_image(kinds[kind]);
            s->set_blending(blending);
            if (blending == Sprite2D::BlendAlpha && next() % 3 == 0)
                s->set_transparency(float(next() % 60));
            // x runs from -40 to 799 and y from -40 to 599, so some sprites hang over an edge. The
            // cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
            float x = float(int(next() % (ScreenW + 40)) - 40), y = float(int(next() % (ScreenH + 40)) - 40);
            // Five depths, 10 to 50, for up to a thousand sprites: ties are common and the rule
            // for them below matters.
            s->set_transform(x, y, float(10 + 10 * (next() % 5)), 0.0f, 1.0f, 1.0f);
            s->frame_speed = float(1 + next() % 4) / 400.0f;
            s->frame_position = float(next() % FrameCount);
            s->active = 1;
            // The vector owns the sprite; the scene is handed the bare pointer.
            sprites.emplace_back(s);
            scene->add(s);
        }
        // The batcher's drawing order: opaque, alpha-blended, additive; in each, the
        // deepest first and, at one depth (one page), the later-queued first.
        for (uint32_t group = 0; group < 3; ++group) {
            // A sprite whose blending() is not 0, 1 or 2 would be missing from `order`, and pixman
            // would not draw it.
            std::vector<int> ids;
            for (int i = 0; i < count; ++i)
                if (sprites[i]->blending() == group)
                    ids.push_back(i);
            // Sprites 3 and 9 at depth 20 and 7 at depth 50 come out as 7, 9, 3. The order is
            // worked out once, so depth and blending must not change during a run.
            std::stable_sort(ids.begin(), ids.end(), [this](int a, int b) {
                if (sprites[a]->z != sprites[b]->z)
                    return sprites[a]->z > sprites[b]->z;
                return a > b;
            });
            order.insert(order.end(), ids.begin(), ids.end());
        }
    }
    // The scene goes while its sprites still exist; they are freed after this body, with the
    // vector.
    ~SpriteScene() {
        World2D::Instance()->destroy_scene(scene);
        for (auto &s : sprites)
            s->active = 0;
    }

    Scene2D *scene;
    std::vector<std::unique_ptr<Sprite2D>> sprites;
    std::vector<int> order;
};

// Ours: the tick pass steps the animations, then the frame is drawn as the program
// draws it, through World2D and the batcher into the device.
void run_ours(benchmark::State &state, int count, bool cards_only) {
    Engine &e = engine();
    if (!e.error.empty()) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    SpriteScene scene(count, cards_only);
    Render *render = e.video->render();
    Render2D *r2d = e.video->render2d();
    render->set_lighting(false);
    // A pass with no time elapsed, kept out of the timing; run_pixman makes the same one.
    Updatable::update_all(0);
    for (auto _ : state) {
        // The step is inside the timed loop on both sides, so it counts in both figures.
        Updatable::update_all(TickMs);
        render->clear(0xFF000000u, 1.0f);
        render->begin();
        r2d->begin();
        World2D::Instance()->visualize(1);
        r2d->end();
        render->end();
    }
    // One item is one whole frame, not one sprite, so items per second are frames per second.
    state.SetItemsProcessed(state.iterations());
}

// pixman: the same sprites, stepped by the same tick pass, composited from the same
// atlas page in the batcher's order: SRC for opaque, OVER (with the sprite's alpha as
// a mask) for alpha-blended, ADD for additive.
void run_pixman(benchmark::State &state, int count, bool cards_only) {
    Engine &e = engine();
    if (!e.error.empty()) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    SpriteScene scene(count, cards_only);
    // Needs at least one sprite; its page stands for the page of every frame drawn below.
    Texture *page = scene.sprites[0]->image().get_frame(0).texture;
    u32 pitch = 0;
    const uint8_t *bits = static_cast<const uint8_t *>(page->lock(0, &pitch));
    if (!bits) {
        state.SkipWithError("atlas page cannot be read");
        return;
    }
    int pw = page->width, ph = page->height;
    // pixman expects colours already multiplied by alpha, while the atlas images were made with
    // straight ones. The conversion is done once, before the timing.
    std::vector<uint32_t> premultiplied(size_t(pw) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            uint32_t p;
            // Rows are stepped by the pitch in bytes, which may exceed 4 * pw.
            memcpy(&p, bits + size_t(y) * pitch + 4 * x, 4);
            uint32_t a = p >> 24;
            // Adding 127 rounds to the nearest: 255 at alpha 128 gives 32767 / 255 = 128.
            auto m = [&](int sh) { return ((p >> sh & 0xFF) * a + 127) / 255 << sh; };
            premultiplied[size_t(y) * pw + x] = a << 24 | m(16) | m(8) | m(0);
        }
    page->unlock(0);
    std::vector<uint32_t> screen(size_t(ScreenW) * ScreenH);
    // pixman draws straight into this vector and reads the other in place, so neither may be
    // resized or freed while its image lives.
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, ScreenW, ScreenH, screen.data(), ScreenW * 4);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, pw, ph, premultiplied.data(), pw * 4);
    pixman_color_t black = {0, 0, 0, 0xFFFF};
    pixman_image_t *clear = pixman_image_create_solid_fill(&black);
    std::vector<pixman_image_t *> masks(256);
    for (int a = 0; a < 256; ++a) {
        // pixman's colour channels have 16 bits; 257 spreads 0 to 255 over the full range, as 255
        // * 257 = 65535. Making all the masks here keeps their creation out of the timed loop.
        pixman_color_t c = {0, 0, 0, uint16_t(a * 257)};
        masks[a] = pixman_image_create_solid_fill(&c);
    }
    Updatable::update_all(0);
    for (auto _ : state) {
        Updatable::update_all(TickMs);
        pixman_image_composite32(PIXMAN_OP_SRC, clear, nullptr, dst, 0, 0, 0, 0, 0, 0, ScreenW, ScreenH);
        for (int i : scene.order) {
            Sprite2D *s = scene.sprites[i].get();
            // The fraction is dropped: position 2.7 shows frame 2.
            const TextureImage::Frame &f = s->image().get_frame(u32(s->frame_position));
            // Texture coordinates go back to page pixels by rounding, since a product just under a
            // whole number would otherwise lose a pixel.
            int sx = int(std::lround(f.u1 * pw)), sy = int(std::lround(f.v1 * ph));
            int w = int(std::lround((f.u2 - f.u1) * pw)), h = int(std::lround((f.v2 - f.v1) * ph));
            // The translation of the transform is the top left corner. Only it is used, which
            // holds because the sprites are neither turned nor scaled; pixman clips what falls
            // outside the screen.
            int dx = int(s->transform.m[2]), dy = int(s->transform.m[5]);
            uint32_t alpha = s->color() >> 24;
            switch (s->blending()) {
            case Sprite2D::BlendOpaque:
                pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, sx, sy, 0, 0, dx, dy, w, h);
                break;
            case Sprite2D::BlendAlpha:
                // At full alpha a mask would change nothing, so none is passed and pixman has less
                // to do.
                pixman_image_composite32(PIXMAN_OP_OVER, src, alpha == 255 ? nullptr : masks[alpha], dst, sx, sy, 0, 0,
                                         dx, dy, w, h);
                break;
            default:
                pixman_image_composite32(PIXMAN_OP_ADD, src, nullptr, dst, sx, sy, 0, 0, dx, dy, w, h);
            }
        }
        benchmark::DoNotOptimize(screen.data());
    }
    state.SetItemsProcessed(state.iterations());
    // The images are released before the vectors under them go at the end of the function.
    for (pixman_image_t *m : masks)
        pixman_image_unref(m);
    pixman_image_unref(clear);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// main finds the results by these function names, so a rename must be made there too.
void scene_ours(benchmark::State &state) { run_ours(state, 1000, false); }
void scene_pixman(benchmark::State &state) { run_pixman(state, 1000, false); }
void cards60_ours(benchmark::State &state) { run_ours(state, 60, true); }
void cards60_pixman(benchmark::State &state) { run_pixman(state, 60, true); }

BENCHMARK(scene_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(scene_pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(cards60_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(cards60_pixman)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then frames per second of each side, the ratio, and the time of
// a frame of the card scene.
int main(int argc, char **argv) {
    auto lines = [](const bench_report::RatioReporter &report) {
        const auto fps = bench_report::Metric::of_counter("items_per_second");
        report.rate_ratio("scene_sprites",
                          "1,000 animated atlas sprites stepped and drawn through the scene into 800x600, vs pixman "
                          "compositing the same frames",
                          "scene_ours", "scene_pixman", fps, "frames/s");
        report.rate_ratio("scene_cards",
                          "60 card sprites drawn through the scene into 800x600, vs pixman compositing the same frames",
                          "cards60_ours", "cards60_pixman", fps, "frames/s");
        double ms = report.real_time("cards60_ours");
        // Without a positive time for that benchmark the line is left out.
        if (ms > 0)
            printf("time scene_cards60 %.3f ms: a frame of 60 card sprites through the scene into 800x600\n", ms);
    };
    return bench_report::run_benchmarks(argc, argv, lines);
}
