// The program's edit-box look: the shipped settings file, font and pictures from the
// program's folder make a box that draws its frame, text, selection and caret without
// a complaint; the frame is saved for a person to look at.
#include "App/Game/QuorvexApp.h"
#include "HeadlessWindow.h"
#include "LogCapture.h"
#include "Screenshots.h"
#include "TempDir.h"

#include "Core/IO/FileSystem.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "D3D9/D3D9Test.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Engine/Scene/World2D.h"
#include "Win32/Window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Starts the engine on a hidden window, builds one edit box from a screen description written on
// the spot, types and selects through the box's own key handlers, draws one frame by hand and
// judges it by counting pixels.
TEST(EditBoxLook, TheShippedLookDrawsABoxWithTextSelectionAndCaret) {
    constexpr int W = 340, H = 60;
    // Capturing begins before the engine starts, so the log check near the end covers startup too.
    CaptureLogOutput::install();
    HWND hwnd = make_headless_window("EditBoxLookTest", "look", W, H);
    ASSERT_NE(nullptr, hwnd);
    Core *core = Core::Instance();
    Render2D::set_config_file(nullptr);
    QuorvexApp app;
    app.register_components();
    core->initialize_components(nullptr);
    // The program's folder holds the look, its font and the packages.
    std::string folder = VANTAS_PROGRAM;
    // Cuts the program's path at its last slash, leaving the folder; a path without a slash stays
    // whole.
    folder = folder.substr(0, folder.rfind('/'));
    FileSystem::Instance()->set_program_dir(folder.c_str());
    ResourceCache *cache = ResourceCache::Instance();
    cache->initialize();
    cache->add_package_dir((folder + "/GUI").c_str());
    ASSERT_TRUE(cache->load_package("Common"));
    // Comes before the screen is built, because its description names WinEditBox as text.
    ScreenItem::register_widget_types();
    Render2D *r2d = VideoSystem::Instance()->render2d();
    ASSERT_NE(nullptr, r2d);
    // With the identity transform, screen units are pixels, so the box at x = 10 with width 320
    // spans columns 10 to 329, as the pixel count below assumes.
    r2d->screen_transform = Matrix2D<float>::Identity();

    {
        // This scope destroys the screen and the temporary folder before the cache and the
        // components shut down.
        TempDir temp("editbox-look");
        ASSERT_TRUE(temp.ok());
        const std::string screen = temp.file("editbox_look.lcfg");
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // screen reads it.
        std::ofstream(screen) << "z = 100\nWinEditBox\n{\n  id:s = \"EDIT_BOX_LOGIN\"\n"
                                 "  images:s = \"Common:gui.edit-*\"\n  common_settings:s = \"GUI/editbox.lcfg\"\n"
                                 "  x = 10\n  y = 10\n  z = 40\n  width = 320\n  max_length = 30\n}\n";
        ScreenItem root;
        ASSERT_TRUE(root.construct_from_cfg(screen.c_str()));
        root.set_visible(true);
        root.set_focus(true, -1);
        WinEditBox *box = static_cast<WinEditBox *>(root.find_child_by_name("EDIT_BOX_LOGIN"));
        ASSERT_NE(nullptr, box);
        EXPECT_TRUE(box->font().is_valid());
        EXPECT_NE(nullptr, strchr(box->allowed_chars(), 'q'));
        EXPECT_EQ(nullptr, strchr(box->allowed_chars(), '\n'));
        // "Vantas Player", the caret after "Vantas", "Player" selected.
        for (const char *c = "Vantas Player"; *c; ++c)
            box->on_char(*c);
        // 37 is the Left key: from the end of 13 characters, six steps put the caret at 7, just
        // before the P.
        for (int i = 0; i < 6; ++i)
            box->on_key_down(37);
        // 16 is Shift and 35 is End: held together they extend the selection from the caret to the
        // end of the text.
        box->on_key_down(16);
        box->on_key_down(35);
        box->on_key_up(16);
        EXPECT_TRUE(box->has_selection());
        Updatable::update_all(1);
        EXPECT_TRUE(box->caret_shown());
        // The frame as the stages draw it.
        Render *render = VideoSystem::Instance()->render();
        render->clear(0xFF000000u, 1.0f);
        ASSERT_TRUE(render->begin());
        render->set_lighting(false);
        r2d->begin();
        World2D::Instance()->visualize(1);
        r2d->end();
        render->end();
        render->present();

        IDirect3DDevice9 *device = static_cast<RenderDX9 *>(VideoSystem::Instance()->render())->_device9();
        const std::string shot = screenshot_folder("editbox") + "/editbox_look.png";
        ASSERT_TRUE(d3d9_test_save_png(device, shot.c_str()));
        RecordProperty("screenshot", shot);
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        ASSERT_TRUE(d3d9_test_last_frame(device, &pixels, &w, &h));
        // The frame covers the box; the text and the caret light pixels inside it.
        u32 lit = 0, framed = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t p = pixels[size_t(y) * W + x];
                const bool inside = x >= 10 && x < 330 && y >= 10 && y < 50;
                if (!inside)
                    continue;
                // The mask drops alpha, which the opaque black clear also sets; without it every
                // pixel would count.
                framed += (p & 0xFFFFFFu) != 0;
                // Red and green must both exceed 0xC0; blue is ignored, so white and yellow both
                // count.
                lit += (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0;
            }
        // The area tested is 320 by 40, or 12800 pixels, and more than 11520 of them, nine tenths,
        // must not be black.
        EXPECT_GT(framed, 320u * 36u);
        EXPECT_GT(lit, 150u) << "the text and the caret";
    }
    // Runs after the screen is gone, so complaints from its destruction count, but not those of
    // the shutdown below.
    for (const CapturedLine &line : CaptureLogOutput::lines())
        EXPECT_TRUE(line.level != 'E' && line.level != 'W') << line.category << ": " << line.text;

    // Teardown reverses startup: the cache, the components, then the window they draw to.
    cache->uninitialize();
    core->uninitialize_components();
    core->unregister_components();
    DestroyWindow(hwnd);
    Log::close();
}

} // namespace
