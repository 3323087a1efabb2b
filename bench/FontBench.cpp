// A page of text (2,000 characters in 25 lines, left, centred and right aligned)
// laid out and drawn into 800x600: through our bitmap font, the batcher and our
// device, against SDL2_ttf rendering each line of the same text with the same font
// file at the same pixel size (TTF_RenderUTF8_Blended) and blitting it; characters
// per second and the ratio.
#include "BenchReport.h"

#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Scene/FontImpl2.h"
#include "FontSheet.h"
#include "HeadlessWindow.h"
#include "PackageWriter.h"
#include "TextureWriter.h"
#include "Win32/Win32.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int ScreenW = 800, ScreenH = 600, PixelSize = 16, Lines = 25, LineLength = 80, Margin = 10;
const char *const FontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// 25 lines of 80 printable ASCII characters: words, numbers and signs.
std::vector<std::string> page_text() {
    const char *words[] = {"the",  "quick", "vantas", "card", "7",     "of",    "hearts", "moves", "onto",
                           "pile", "(run", "x3)",   "+250", "bonus", "time:", "01:42", "stock", "left;",
                           "King", "&",     "Ace",   "are",  "next",  "door!", "score", "=",     "12,480."};
    const size_t count = sizeof(words) / sizeof(words[0]);
    std::vector<std::string> lines;
    uint32_t seed = 2024;
    for (int l = 0; l < Lines; ++l) {
        std::string line;
        while (line.size() < size_t(LineLength)) {
            seed = seed * 1664525u + 1013904223u;
            if (!line.empty())
                line += ' ';
            line += words[(seed >> 8) % count];
        }
        line.resize(LineLength);
        lines.push_back(line);
    }
    return lines;
}

// Left, centre, right, in turn.
f32 alignment_of(int line) { return f32(line % 3) * 0.5f; }

// The engine brought up once with a font that the sheet builder made from FontFile.
class Engine {
public:
    Engine() {
        hwnd = make_headless_window("FontBench", "font", ScreenW, ScreenH);
        Render2D::set_config_file(nullptr); // 800x600 design and window: no scaling
        video = VideoSystem::Instance();
        if (!hwnd || !video->initialize(nullptr) || !video->render2d()) {
            error = "no video device";
            return;
        }
        fontsheet::Options options;
        options.font_path = FontFile;
        options.pixel_size = PixelSize;
        fontsheet::Sheet sheet;
        packwriter::AtlasOptions atlas;
        atlas.page_width = atlas.page_height = 512;
        atlas.padding = 2;
        packwriter::Bytes payload;
        char pattern[] = "/tmp/vantas-fontbench-XXXXXX";
        if (!fontsheet::resolve_chars("ascii", &options.chars, &error) ||
            !fontsheet::build_sheet(options, &sheet, &error) || !mkdtemp(pattern) ||
            !packwriter::make_atlas({{"page", sheet.image}}, atlas, &payload, &error)) {
            error = "no font sheet: " + error;
            return;
        }
        dir = pattern;
        packwriter::PackageWriter writer("FontBench");
        writer.add_record("TextureAtlas", "fonts", payload);
        ResourceCache *cache = ResourceCache::Instance();
        cache->initialize();
        cache->add_package_dir(dir.c_str());
        if (!writer.write(dir + "/FontBench.zip", &error) || !cache->load_package("FontBench")) {
            error = "package not loaded " + error;
            return;
        }
        std::string info = dir + "/page.xml";
        std::ofstream(info, std::ios::binary) << fontsheet::description_text(sheet, "FontBench:fonts.page", "bench");
        if (!font.construct(info.c_str()))
            error = "the font did not build";
    }
    ~Engine() {
        ResourceCache::Instance()->unload_package("FontBench");
        video->shutdown();
        DestroyWindow(hwnd);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    HWND hwnd = nullptr;
    VideoSystem *video = nullptr;
    FontImpl2 font;
    std::string dir, error;
};

Engine &engine() {
    static Engine e;
    return e;
}

// Ours: every line measured, placed by its alignment and drawn through the batcher
// into the device; one frame per iteration.
void text_ours(benchmark::State &state) {
    Engine &e = engine();
    if (!e.error.empty()) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    const std::vector<std::string> lines = page_text();
    Render *render = e.video->render();
    Render2D *r2d = e.video->render2d();
    render->set_lighting(false);
    const f32 white[4] = {1, 1, 1, 1};
    const i32 line_h = e.font.line_height();
    for (auto _ : state) {
        render->clear(0xFF000000u, 1.0f);
        render->begin();
        r2d->begin();
        for (int l = 0; l < Lines; ++l) {
            int box[4];
            e.font.measure_text(box, lines[l].c_str());
            // Whole pixels, as any text layout places its lines: texels stay on pixels.
            const f32 pos[3] = {f32(Margin + int(f32(ScreenW - 2 * Margin - box[2]) * alignment_of(l))),
                                f32(Margin + l * line_h), 10.0f};
            e.font.draw(pos, white, nullptr, lines[l].c_str());
        }
        r2d->end();
        render->end();
    }
    state.SetItemsProcessed(state.iterations() * Lines * LineLength);
}

// SDL2_ttf: each line rendered blended into a surface of its own, placed by its
// alignment and blitted onto the 800x600 screen surface.
void text_sdl_ttf(benchmark::State &state) {
    if (TTF_Init() != 0) {
        state.SkipWithError("TTF_Init failed");
        return;
    }
    TTF_Font *font = TTF_OpenFont(FontFile, PixelSize);
    SDL_Surface *screen = SDL_CreateRGBSurfaceWithFormat(0, ScreenW, ScreenH, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!font || !screen) {
        state.SkipWithError("SDL2_ttf could not open the font");
        return;
    }
    const std::vector<std::string> lines = page_text();
    const int line_h = TTF_FontLineSkip(font);
    const SDL_Color white = {255, 255, 255, 255};
    const Uint32 black = SDL_MapRGBA(screen->format, 0, 0, 0, 255);
    for (auto _ : state) {
        SDL_FillRect(screen, nullptr, black);
        for (int l = 0; l < Lines; ++l) {
            SDL_Surface *text = TTF_RenderUTF8_Blended(font, lines[l].c_str(), white);
            if (!text)
                continue;
            SDL_Rect at = {int(f32(Margin) + f32(ScreenW - 2 * Margin - text->w) * alignment_of(l)),
                           Margin + l * line_h, 0, 0};
            SDL_BlitSurface(text, nullptr, screen, &at);
            SDL_FreeSurface(text);
        }
        benchmark::DoNotOptimize(screen->pixels);
    }
    state.SetItemsProcessed(state.iterations() * Lines * LineLength);
    SDL_FreeSurface(screen);
    TTF_CloseFont(font);
    TTF_Quit();
}

BENCHMARK(text_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(text_sdl_ttf)->Unit(benchmark::kMillisecond);

} // namespace

// The console report, then characters per second of each side and the ratio.
int main(int argc, char **argv) {
    auto lines = [](const bench_report::RatioReporter &report) {
        report.rate_ratio("font_page", "a page of 2,000 characters laid out and drawn into 800x600, vs SDL2_ttf",
                          "text_ours", "text_sdl_ttf", bench_report::Metric::of_counter("items_per_second"),
                          "chars/s");
    };
    return bench_report::run_benchmarks(argc, argv, lines);
}
