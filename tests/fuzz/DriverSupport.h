// For the fuzz targets of the device layers' readers: a headless window with the
// video system started on it, and the audio system on OpenAL's null output, each
// made once per process.
#pragma once

class RenderDX9;
class AudioDevice;

namespace fuzz {

// start_core, then the main window and the video system with its resource pools.
// Ends the run when the device cannot be made: nothing could be fuzzed without it.
RenderDX9 *start_video();

// start_core, then the audio system with its resource pools; ends the run likewise.
AudioDevice *start_audio();

} // namespace fuzz
