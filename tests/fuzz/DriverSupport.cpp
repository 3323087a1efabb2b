// The headless window, the video system and the audio system of the fuzz targets.
#include "DriverSupport.h"

#include "FuzzSupport.h"

#include "Core/Config/DataTree.h"
#include "Core/Runtime/Core.h"
#include "Driver/Audio/AudioSystem.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "HeadlessWindow.h"
#include "Win32/Win32.h"

namespace fuzz {

// Brings up the two device layers on first use and hands back the same device afterwards. Each
// function keeps its device in a static pointer that also serves as the done flag, and calls
// start_core before touching its system's singleton.
RenderDX9 *start_video() {
    static RenderDX9 *render = nullptr;
    if (render)
        return render;
    start_core();
    check(make_headless_window("FuzzWindow", "fuzz", 64, 48) != nullptr, "window created");
    // Static, so the node handed to initialize outlives this call. The tree is built in code: a
    // "VideoSystem" node with one child, "render".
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
    // No configuration node is passed here, unlike for video.
    check(audio->initialize(nullptr), "audio system started");
    device = audio->device();
    check(device != nullptr, "audio device made");
    return device;
}

} // namespace fuzz
