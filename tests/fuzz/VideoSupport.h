// For the fuzz targets of the video readers: a headless window with the video
// system started on it, made once per process, and a software-only switch.
#pragma once

class RenderDX9;

namespace fuzz {

// start_core, then the main window and the video system with its resource pools.
// Ends the run when the device cannot be made: nothing could be fuzzed without it.
RenderDX9 *start_video();

} // namespace fuzz
