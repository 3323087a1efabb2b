// Texture atlas records (IMGS: names, pages, image rectangles) from any bytes,
// then images looked up by pattern and the atlas printed.
#include "FuzzSupport.h"
#include "DriverSupport.h"

#include "Core/IO/InMemStream.h"
#include "Driver/Video/TextureAtlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_video();
    if (size > 0xFFFFFFF)
        return 0;
    TextureAtlas *atlas = new TextureAtlas("Fuzz:atlas");
    InMemStream stream(data, u32(size));
    if (atlas->load(&stream)) {
        Array<TextureImage::Frame> frames(mem_tmp());
        for (const char *pattern : {"*", "a*", "?", ""})
            atlas->get_images(pattern, &frames);
        atlas->info(0);
    }
    delete atlas;
    return 0;
}
