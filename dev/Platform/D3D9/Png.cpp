// PNG output of the last presented frame, through stb_image_write.
#include "D3D9/D3D9Test.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#pragma GCC diagnostic pop

// Repacks the frame from ARGB words into the byte order the PNG writer takes; false for a null
// path, when no frame is had, or when the write fails.
bool d3d9_test_save_png(IDirect3DDevice9 *device, const char *path) {
    std::vector<uint32_t> frame;
    UINT w = 0, h = 0;
    if (!path || !d3d9_test_last_frame(device, &frame, &w, &h))
        return false;
    std::vector<uint8_t> rgba(frame.size() * 4);
    for (size_t i = 0; i < frame.size(); ++i) {
        uint32_t p = frame[i];
        // Shifts pick the channels whatever the machine's byte order: 0xFF102030 becomes the bytes
        // 10 20 30 FF, alpha last.
        rgba[i * 4 + 0] = (uint8_t)(p >> 16);
        rgba[i * 4 + 1] = (uint8_t)(p >> 8);
        rgba[i * 4 + 2] = (uint8_t)p;
        rgba[i * 4 + 3] = (uint8_t)(p >> 24);
    }
    // Rows lie without padding, so the stride is four bytes per pixel; the writer returns 0 on
    // failure.
    return stbi_write_png(path, (int)w, (int)h, 4, rgba.data(), (int)w * 4) != 0;
}
