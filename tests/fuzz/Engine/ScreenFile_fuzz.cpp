// Screen files: any bytes as a screen description, built into a widget tree over a
// package of widget pictures and a font, then measured, shown, drawn, focused and
// walked with the arrow keys.
#include "DriverSupport.h"
#include "GlyphSheet.h"
#include "FuzzSupport.h"

#include "Core/Resource/ResourceCache.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Scene/World2D.h"
#include "PackageWriter.h"
#include "TextureWriter.h"
#include "Win32/Input.h"

#include <string>
#include <vector>

namespace {

// The package "Gui": the atlas "widgets" (buttons, check boxes, an icon and the glyph
// sheet) and the font description "GUI/font.xml" as a packaged file.
void load_widget_package() {
    using packwriter::Image;
    const std::string chars = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.:!";
    std::vector<packwriter::AtlasImage> images = {
        {"button_n", Image(24, 12, 0xFF3060A0u)}, {"button_h", Image(24, 12, 0xFF60A0E0u)},
        {"check_off", Image(10, 10, 0xFF808080u)}, {"check_on", Image(10, 10, 0xFF20C020u)},
        {"icon", Image(8, 8, 0x80FFFFFFu)},       {"sheet", fuzz::glyph_sheet(chars)},
    };
    images[4].image.at(0, 0) = 0; // a transparent corner for the outline tracer
    packwriter::AtlasOptions options;
    options.page_width = options.page_height = 128;
    options.padding = 1;
    packwriter::Bytes atlas;
    std::string error;
    fuzz::check(packwriter::make_atlas(images, options, &atlas, &error), "widget atlas made", error);
    packwriter::PackageWriter gui("Gui");
    gui.add_record("TextureAtlas", "widgets", atlas);
    const std::string font = "<?xml version=\"1.0\"?>\n<font-info image=\"Gui:widgets.sheet\" char_set=\"" + chars +
                             "\" kerning=\"1\" row_num=\"9\" char_height=\"5\"/>\n";
    gui.add_data_file("GUI/font.xml", packwriter::Bytes(font.begin(), font.end()));
    fuzz::check(gui.write(fuzz::scratch_dir() + "Gui.zip", &error), "widget package written", error);
    fuzz::check(ResourceCache::Instance()->load_package("Gui"), "widget package loaded");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static RenderDX9 *render = nullptr;
    if (!render) {
        render = fuzz::start_video();
        ScreenItem::register_widget_types();
        load_widget_package();
    }
    if (size > 0xFFFFFF)
        return 0;
    const std::string file = fuzz::put_file("screen.lcfg", data, size);
    ScreenItem root;
    if (!root.construct_from_cfg(file.c_str()))
        return 0;
    ScreenItem::Bounds bounds;
    root.get_bounds(&bounds);
    root.set_visible(true);
    Render2D *r2d = VideoSystem::Instance()->render2d();
    render->begin();
    r2d->begin();
    World2D::Instance()->visualize(1);
    r2d->end();
    render->end();
    root.set_focus(true, -1);
    for (int key : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT, VK_RETURN})
        root.on_key_down(key);
    root.on_key_up(VK_RETURN);
    root.find_child_by_name("PUSH_BUTTON_PLAY");
    root.set_visible(false);
    return 0;
}
