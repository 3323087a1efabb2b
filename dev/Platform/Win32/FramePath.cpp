// How frames reach the top-level windows: through an accelerated SDL renderer that
// waits for the display, or through the window surface. Settled once, before the
// first such window is made, and the windows are made with what that renderer needs:
// SDL makes a window again for a renderer that needs other flags, and on X that hides
// and destroys the window the player sees, then shows a new one.
#include "Win32/WindowInternal.h"

#include <cstring>
#include <strings.h>

namespace {

// The OpenGL context each of SDL's OpenGL renderers asks of its window; a window
// made for another one is made again.
struct GlRenderer {
    const char *name;
    int profile, major, minor;
};
const GlRenderer GlRenderers[] = {
    {"opengl", 0, 2, 1},
    {"opengles2", SDL_GL_CONTEXT_PROFILE_ES, 2, 0},
    {"opengles", SDL_GL_CONTEXT_PROFILE_ES, 1, 1},
};

struct FramePath {
    bool planned = false;
    bool checked = false;     // the renderer's OpenGL was asked what draws it
    int driver = -1;          // SDL's render driver; -1: the window surface
    Uint32 window_flags = 0;  // what a window needs for that driver
    const GlRenderer *gl = nullptr; // the context it asks for, when OpenGL
};
FramePath g_path;

const GlRenderer *gl_renderer(const char *name) {
    for (const GlRenderer &r : GlRenderers)
        if (strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

// The attributes are SDL's video system's: it forgets them when it starts again.
void ask_for(const GlRenderer *gl) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gl->profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, gl->major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gl->minor);
}

// Names under which OpenGL drivers that draw in software report themselves.
bool software_gl_name(const char *name) {
    static const char *const software[] = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"};
    if (!name)
        return false;
    for (const char *s : software)
        if (strstr(name, s))
            return true;
    return false;
}

// Whether an OpenGL renderer on `window` would be worth having: not when its OpenGL
// is drawn by the processor, whose streaming texture, upload and present cost
// several copies of the frame where the window surface costs one.
bool gl_worth_a_renderer(SDL_Window *window) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return false;
    typedef const unsigned char *(*GetString)(unsigned int);
    GetString get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int GlRendererName = 0x1F01;
    const char *name = get_string ? reinterpret_cast<const char *>(get_string(GlRendererName)) : nullptr;
    bool worth = name && !software_gl_name(name);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    return worth || (platform_hook_keeps_any_renderer && platform_hook_keeps_any_renderer());
}

// The player's SDL_RENDER_DRIVER when it names a driver, else the first accelerated
// one that waits for the display and can start here. SDL's software renderer is no
// better than the window surface.
void plan() {
    if (g_path.planned)
        return;
    g_path.planned = true;
    // Left to itself SDL would back a window surface with a renderer of its own, made
    // the same way (and the window made again for it); the system's framebuffer
    // (shared memory on X11) costs one copy.
    if (!SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION))
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Uint32 wanted = SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;
    const int count = SDL_GetNumRenderDrivers();
    const char *named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool known = false;
    for (int i = 0; named && i < count; ++i) {
        SDL_RendererInfo info;
        known = known || (SDL_GetRenderDriverInfo(i, &info) == 0 && strcasecmp(info.name, named) == 0);
    }
    for (int i = 0; i < count; ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0)
            continue;
        if (known ? strcasecmp(info.name, named) != 0 : (info.flags & wanted) != wanted)
            continue;
        if (strcmp(info.name, "software") == 0)
            break;
        if (const GlRenderer *gl = gl_renderer(info.name)) {
            ask_for(gl);
            if (SDL_GL_LoadLibrary(nullptr) != 0) {
                SDL_GL_ResetAttributes();
                continue;
            }
            g_path.window_flags = SDL_WINDOW_OPENGL;
            g_path.gl = gl;
        }
        g_path.driver = i;
        return;
    }
}

// Whether `window` has what the planned renderer needs; the first such window settles
// whether that renderer is worth having.
bool fits_the_renderer(SDL_Window *window) {
    if (g_path.driver < 0 || (SDL_GetWindowFlags(window) & g_path.window_flags) != g_path.window_flags)
        return false;
    if (!g_path.checked) {
        g_path.checked = true;
        if (g_path.window_flags & SDL_WINDOW_OPENGL && !gl_worth_a_renderer(window)) {
            g_path.driver = -1;
            g_path.window_flags = 0;
            g_path.gl = nullptr;
            return false;
        }
    }
    return true;
}

} // namespace

Uint32 win32::frame_path_window_flags() {
    plan();
    if (g_path.gl)
        ask_for(g_path.gl);
    return g_path.window_flags;
}

void win32::frame_path_window_made(SDL_Window *window) {
    if (window)
        fits_the_renderer(window);
}

int platform_window_render_driver(HWND hwnd) {
    SDL_Window *window = platform_window_sdl(hwnd);
    if (!window || !SDL_WasInit(SDL_INIT_VIDEO))
        return -1;
    plan();
    return fits_the_renderer(window) ? g_path.driver : -1;
}
