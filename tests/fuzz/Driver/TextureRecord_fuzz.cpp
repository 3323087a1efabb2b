// Texture records (TEX1: a DDS image, sampler bytes and the tag) from any bytes,
// then every level locked and the texture saved as a DDS file.
// Input: one byte of switches (bit 0: decode blocks on the processor), then the
// record from its size word on.
#include "FuzzSupport.h"
#include "DriverSupport.h"

#include "Core/IO/InMemStream.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/TextureDX9.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RenderDX9 *render = fuzz::start_video();
    if (size < 1 || size > 0xFFFFFFF)
        return 0;
    TextureDX9::set_software_dxt(data[0] & 1);
    TextureDX9 *texture = static_cast<TextureDX9 *>(render->create_texture("Fuzz:texture"));
    InMemStream stream(data + 1, u32(size - 1));
    if (texture->load(&stream)) {
        const bool cube = texture->type == Texture::typeCube;
        for (u32 level = 0; level < texture->level_count(); ++level) {
            u32 pitch = 0;
            if (cube ? texture->lock_face(0, level, &pitch) : texture->lock(level, &pitch))
                cube ? texture->unlock_face(0, level) : texture->unlock(level);
        }
        texture->save((fuzz::scratch_dir() + "texture.dds").c_str());
    }
    delete texture;
    TextureDX9::set_software_dxt(false);
    return 0;
}
