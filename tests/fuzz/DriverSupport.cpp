// The headless window, the video system and the audio system of the fuzz targets.
#include "DriverSupport.h"

#include "FuzzSupport.h"

#include "Core/Config/DataTree.h"
#include "Core/Runtime/Core.h"
#include "Driver/Audio/AudioSystem.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Win32/Win32.h"

namespace fuzz {

namespace {

LRESULT window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

} // namespace

RenderDX9 *start_video() {
    static RenderDX9 *render = nullptr;
    if (render)
        return render;
    start_core();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &window_proc;
    wc.lpszClassName = "FuzzWindow";
    check(RegisterClassA(&wc) != 0, "window class registered");
    const int w = 64, h = 48;
    HWND hwnd = CreateWindowExA(0, "FuzzWindow", "fuzz", WS_POPUP, 0, 0, w, h, GetDesktopWindow(), nullptr, nullptr,
                                nullptr);
    check(hwnd != nullptr, "window created");
    Core::Instance()->set_size(w, h);
    Core::Instance()->set_window(hwnd, false, "fuzz");
    static DataTree config;
    config.add_root();
    i32 component = config.add_node(config.root_id(), "VideoSystem");
    config.add_node(component, "render");
    VideoSystem *video = VideoSystem::Instance();
    check(video->initialize(config.get_node(component)), "video system started");
    render = static_cast<RenderDX9 *>(video->render());
    check(render != nullptr, "render device made");
    return render;
}

AudioDevice *start_audio() {
    static AudioDevice *device = nullptr;
    if (device)
        return device;
    start_core();
    AudioSystem *audio = AudioSystem::Instance();
    check(audio->initialize(nullptr), "audio system started");
    device = audio->device();
    check(device != nullptr, "audio device made");
    return device;
}

} // namespace fuzz
