// Bitmap fonts: a font-info description and the atlas that holds its glyph sheet,
// both from the input, built into a font that then measures, fits and draws text.
// Input: a 16-bit length n, n bytes of description, then the atlas record ("Fuzz:sheet").
#include "DriverSupport.h"
#include "FuzzSupport.h"

#include "Core/IO/InMemStream.h"
#include "Core/Resource/ResourceCache.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/TextureAtlas.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Scene/FontImpl2.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RenderDX9 *render = fuzz::start_video();
    if (size < 2 || size > 0xFFFFFFF)
        return 0;
    const size_t length = data[0] | size_t(data[1]) << 8;
    if (2 + length > size)
        return 0;
    const std::string file = fuzz::put_file("font.xml", data + 2, length);
    InMemStream sheet(data + 2 + length, u32(size - 2 - length));
    TextureAtlas::pool()->load("Fuzz:sheet", &sheet);

    FontImpl2 font;
    if (font.construct(file.c_str())) {
        int box[4];
        font.measure_text(box, "Fuzz 0123 %s %d ~");
        font.measure(box, "%s:%d", "score", 12345);
        AString fitted;
        font.fit_text("a rather long line of text that may not fit", 40.0f, &fitted);
        FixedString<200> chars;
        font.get_char_set(chars);
        font.line_height();
        Render2D *r2d = VideoSystem::Instance()->render2d();
        const f32 pos[3] = {2, 2, 500}, colour[4] = {1, 1, 1, 1};
        render->begin();
        r2d->begin();
        font.draw(pos, colour, nullptr, "Ace of Hearts 10");
        r2d->end();
        render->end();
    }
    TextureAtlas::pool()->destroy_all();
    return 0;
}
