// Sound buffer records (a sound header, reserved bytes and 16-bit samples) from any
// bytes, loaded into an OpenAL buffer on the null output.
#include "DriverSupport.h"
#include "FuzzSupport.h"

#include "Core/IO/InMemStream.h"
#include "Driver/Audio/AudioDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    AudioDevice *device = fuzz::start_audio();
    if (size > 0xFFFFFFF)
        return 0;
    AudioBuffer *buffer = device->create_buffer("Fuzz:sound");
    fuzz::check(buffer != nullptr, "a buffer made");
    InMemStream stream(data, u32(size));
    buffer->load(&stream);
    buffer->unload();
    delete buffer;
    return 0;
}
