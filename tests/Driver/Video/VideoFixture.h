// Shared set-up for the video tests: a headless main window, the video system on
// it, a 2D pixel projection and read-back of presented frames.
#pragma once

#include "LogCapture.h"

#include "Core/Runtime/Core.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/Hash.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "D3D9/D3D9Test.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/ResourcesDX9.h"
#include "Driver/Video/TextureDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Win32/Win32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace video_test {

// The default declaration's vertex (position, colour) and a textured one.
struct ColorVertex {
    float x, y, z;
    u32 color;
};
struct TexVertex {
    float x, y, z;
    u32 color;
    float u, v;
};

// One package-style device record: size word, class id, two words, tag, payload.
inline std::vector<u8> device_record(const char *class_name, u32 tag, const std::vector<u8> &payload,
                                     u32 size_override = 0) {
    std::vector<u8> out;
    auto put32 = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(v >> (8 * i)));
    };
    put32(size_override ? size_override : u32(16 + payload.size()));
    put32(hash_string(class_name));
    put32(0);
    put32(0);
    put32(tag);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Element {
    u16 stream, offset;
    u8 type, method, usage, usage_index;
};

inline std::vector<u8> elements_payload(const std::vector<Element> &elements) {
    std::vector<u8> out;
    for (const Element &e : elements) {
        out.push_back(u8(e.stream));
        out.push_back(u8(e.stream >> 8));
        out.push_back(u8(e.offset));
        out.push_back(u8(e.offset >> 8));
        out.push_back(e.type);
        out.push_back(e.method);
        out.push_back(e.usage);
        out.push_back(e.usage_index);
    }
    return out;
}

inline const std::vector<Element> &textured_elements() {
    static const std::vector<Element> e = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
    return e;
}

inline std::vector<u8> words(const std::vector<u32> &values) {
    std::vector<u8> out;
    for (u32 v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(v >> (8 * i)));
    return out;
}

inline LRESULT test_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// A reset handler that writes down what it hears.
struct RecordingHandler : VideoRenderEventHandler {
    explicit RecordingHandler(std::vector<std::string> *log, const char *name) : log(log), name(name) {}
    void before_reset() override { log->push_back(name + ":before"); }
    void after_reset() override { log->push_back(name + ":after"); }
    std::vector<std::string> *log;
    std::string name;
};

class VideoTest : public testing::Test {
public:
    static constexpr int W = 64, H = 48;
    static constexpr DWORD WindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

    void SetUp() override {
        CaptureLogOutput::install();
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = &test_window_proc;
            wc.lpszClassName = "VideoTestWindow";
            ASSERT_NE(0, RegisterClassA(&wc));
            registered = true;
        }
        hwnd = make_window(window_w, window_h, "video test");
        ASSERT_NE(nullptr, hwnd);
        video = VideoSystem::Instance();
        video->set_render_classes("RenderDX9", "Render2DDX9");
        // The batcher keeps its default sizes unless a test gives it a configuration file.
        Render2D::set_config_file(nullptr);
    }

    // A window of that client size, made the main window of the Core.
    static HWND make_window(int w, int h, const char *caption) {
        RECT rect;
        SetRect(&rect, 0, 0, w, h);
        AdjustWindowRect(&rect, WindowStyle, FALSE);
        HWND made = CreateWindowExA(0, "VideoTestWindow", caption, WindowStyle, 0, 0, rect.right - rect.left,
                                    rect.bottom - rect.top, GetDesktopWindow(), nullptr, nullptr, nullptr);
        Core::Instance()->set_size(w, h);
        Core::Instance()->set_window(made, false, caption);
        return made;
    }

    void TearDown() override {
        if (video->render())
            video->shutdown();
        video->set_render_classes("RenderDX9", "Render2DDX9");
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        Core::Instance()->set_window(nullptr, false, nullptr);
        Log::close();
    }

    // The configuration node of the component: "VideoSystem" with a "render" child.
    DataNode *config(bool with_render = true) {
        tree.clear();
        tree.add_root();
        i32 component = tree.add_node(tree.root_id(), "VideoSystem");
        if (with_render)
            render_node = tree.add_node(component, "render");
        return tree.get_node(component);
    }
    DataAttribute *render_attribute(const char *name) { return tree.add_attribute(render_node, name); }

    // Brings the video system up and hands out its Direct3D 9 device layer.
    RenderDX9 *start(DataNode *node = nullptr) {
        if (!node)
            node = config();
        if (!video->initialize(node))
            return nullptr;
        render = static_cast<RenderDX9 *>(video->render());
        return render;
    }

    IDirect3DDevice9 *device() const { return render->_device9(); }

    // Screen pixels: x right, y down; the projection the 2D batcher uses.
    void pixel_projection(float w = W, float h = H) {
        Matrix4<float> p, v;
        float np = 100.0f, fp = 100000.0f;
        p(0, 0) = 2.0f / w;
        p(1, 1) = 2.0f / h;
        p(2, 2) = 1.0f / (fp - np);
        p(2, 3) = -np / (fp - np);
        v(0, 3) = -w / 2.0f;
        v(1, 3) = h / 2.0f;
        render->set_view_matrix(v);
        render->set_projection_matrix(p);
        render->set_lighting(false);
    }

    // Six vertices covering the pixels [x0, x1) x [y0, y1), snapped like sprites.
    static void quad(float x0, float y0, float x1, float y1, u32 color, float z, ColorVertex out[6]) {
        float X0 = std::floor(x0) - 0.5f, X1 = std::floor(x1) - 0.5f;
        float Y0 = 0.5f - std::floor(y0), Y1 = 0.5f - std::floor(y1);
        ColorVertex v[6] = {{X0, Y0, z, color}, {X1, Y1, z, color}, {X0, Y1, z, color},
                            {X0, Y0, z, color}, {X1, Y0, z, color}, {X1, Y1, z, color}};
        memcpy(out, v, sizeof(v));
    }
    static void tex_quad(float x0, float y0, float x1, float y1, u32 color, float z, TexVertex out[6]) {
        float X0 = std::floor(x0) - 0.5f, X1 = std::floor(x1) - 0.5f;
        float Y0 = 0.5f - std::floor(y0), Y1 = 0.5f - std::floor(y1);
        TexVertex v[6] = {{X0, Y0, z, color, 0, 0}, {X1, Y1, z, color, 1, 1}, {X0, Y1, z, color, 0, 1},
                          {X0, Y0, z, color, 0, 0}, {X1, Y0, z, color, 1, 0}, {X1, Y1, z, color, 1, 1}};
        memcpy(out, v, sizeof(v));
    }

    bool draw_quad(float x0, float y0, float x1, float y1, u32 color, float z = 500.0f) {
        ColorVertex v[6];
        quad(x0, y0, x1, y1, color, z, v);
        return render->primitive_up(D3DPT_TRIANGLELIST, 2, v, sizeof(ColorVertex));
    }

    // Presents and reads the frame back.
    std::vector<u32> frame() {
        EXPECT_TRUE(render->present());
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(d3d9_test_last_frame(device(), &pixels, &w, &h));
        return std::vector<u32>(pixels.begin(), pixels.end());
    }
    static u32 at(const std::vector<u32> &px, int x, int y) { return px[size_t(y) * W + x]; }

    // Pixels of `px` equal to `inside` exactly within [x0, x1) x [y0, y1) and to
    // `outside` everywhere else; the first mismatch is reported.
    static testing::AssertionResult rect_is(const std::vector<u32> &px, int x0, int y0, int x1, int y1, u32 inside,
                                            u32 outside) {
        if (px.size() != size_t(W) * H)
            return testing::AssertionFailure() << "frame has " << px.size() << " pixels";
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                u32 want = in ? inside : outside;
                if (at(px, x, y) != want)
                    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                       << at(px, x, y) << ", expected " << want;
            }
        return testing::AssertionSuccess();
    }

    // A declaration resource loaded from a record of these elements.
    VertexDecl *make_decl(const char *name, const std::vector<Element> &elements) {
        VertexDecl *decl = render->create_vertex_decl(name);
        std::vector<u8> rec = device_record("VertexDecl", RenderClassTagDX9, elements_payload(elements));
        InMemStream in(rec.data(), u32(rec.size()));
        if (!decl->load(&in)) {
            delete decl;
            return nullptr;
        }
        return decl;
    }

    // A managed 2-D texture filled with one colour per texel, row by row.
    Texture *make_texture(const char *name, int w, int h, const std::vector<u32> &texels) {
        Texture *t = render->create_texture(name);
        if (!t->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, u32(w), u32(h), 1)) {
            delete t;
            return nullptr;
        }
        u32 pitch = 0;
        u8 *bits = static_cast<u8 *>(t->lock(0, &pitch));
        for (int y = 0; bits && y < h; ++y)
            memcpy(bits + size_t(y) * pitch, texels.data() + size_t(y) * w, size_t(w) * 4);
        t->unlock(0);
        return t;
    }

    static std::string lines_of(char level, const char *category = nullptr) {
        std::string out;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == level && (!category || line.category == category))
                out += line.text;
        return out;
    }
    static int count_of(const std::string &text) {
        int n = 0;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.text == text)
                ++n;
        return n;
    }

    // A fixture that draws larger pictures sets these before SetUp; the helpers that
    // index frames by W and H assume the default size.
    int window_w = W, window_h = H;
    HWND hwnd = nullptr;
    VideoSystem *video = nullptr;
    RenderDX9 *render = nullptr;
    DataTree tree;
    i32 render_node = -1;
};

} // namespace video_test

namespace video_test {

// In a death test the fatal line goes to standard error, where the test can see it.
struct StderrFatalOutput : LogOutput {
    static LogOutput *create() { return new StderrFatalOutput; }
    static u32 id() { return hash_string("StderrFatalOutput"); }
    static void install() {
        Log::register_output_type(id(), &create);
        Log::add_output(id());
        Log::enable_output(id(), true);
    }
    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *) override {}
    void info(const char *, const char *) override {}
    void warning(const char *, const char *) override {}
    void error(const char *, const char *) override {}
    void fatal(const char *category, const char *text) override { fprintf(stderr, "[F] %s> %s", category, text); }
};

} // namespace video_test
