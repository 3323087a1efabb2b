// Creating the Direct3D 9 device layer: adapter report, capabilities, display
// modes and formats, the debug-runtime setting, the defaults, full screen, gamma
// and the window/full-screen switch.
#include "VideoFixture.h"

#include "Win32/Registry.h"

namespace video_test {
namespace {

// The getters read below belong to the running layer, so start() comes first and is an ASSERT:
// with no device the rest would have nothing to read. The adapter report is taken from the
// captured 'r' lines, the capabilities from caps().
TEST_F(VideoTest, CreationReportsTheAdapterAndReadsTheCapabilities) {
    ASSERT_NE(nullptr, start());
    std::string raw = lines_of('r');
    // A search instead of an equality, so other lines may stand around the adapter block. On
    // failure the whole captured text is printed.
    EXPECT_NE(std::string::npos, raw.find("Adapter[0]:\n  \\\\.\\DISPLAY1 \"Vantas Software Rasterizer\"\n")) << raw;
    EXPECT_NE(std::string::npos, raw.find("  Driver 1.0.0.1\n")) << raw;

    const Render::Caps &caps = render->caps();
    EXPECT_TRUE(caps.gamma_ramp);
    EXPECT_TRUE(caps.alpha_test);
    // Six comparison functions share one expectation, so a failure here does not tell which of
    // them is missing.
    EXPECT_TRUE(caps.alpha_less && caps.alpha_equal && caps.alpha_less_equal && caps.alpha_greater &&
                caps.alpha_not_equal && caps.alpha_greater_equal);
    EXPECT_TRUE(caps.cube_maps);
    EXPECT_FALSE(caps.cube_maps_pow2);
    EXPECT_TRUE(caps.mip_cube_maps);
    EXPECT_FALSE(caps.nvidia);
    EXPECT_FALSE(caps.ati);
    // A shader level of 0 goes with shaders_enabled() being false. The tests of programs and
    // shaders rest on this: byte code is kept but no device object is made from it.
    EXPECT_EQ(0u, caps.shaders);
    EXPECT_FALSE(render->shaders_enabled());
    EXPECT_FALSE(render->is_nvidia());
    EXPECT_FALSE(render->is_ati());

    // An empty list would let the loop below pass without checking a single mode, and some_mode()
    // takes entry 0 without looking.
    ASSERT_FALSE(render->display_modes().is_empty());
    for (const Render::DisplayMode &mode : render->display_modes()) {
        EXPECT_EQ(u32(D3DFMT_X8R8G8B8), mode.format);
        EXPECT_GT(mode.width, 0u);
        EXPECT_GT(mode.refresh, 0u);
    }
    // The formats are gathered in list order and compared as whole vectors, so a changed order or
    // an extra format fails as well as a missing one. The compressed DXT formats may be textures
    // but not render targets.
    std::vector<u32> textures, targets;
    for (const Texture::FormatInfo &f : render->texture_formats())
        textures.push_back(f.format);
    for (const Texture::FormatInfo &f : render->render_target_formats())
        targets.push_back(f.format);
    EXPECT_EQ((std::vector<u32>{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}), textures);
    EXPECT_EQ((std::vector<u32>{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}), targets);
    EXPECT_FALSE(render->is_device_lost());
}

TEST_F(VideoTest, TheDebugRuntimeValueIsOnlyLogged) {
    // Value 2 shows that not just any non-zero number selects the debug line. The "not a number"
    // row writes the same four bytes as "value 1" and differs in the registry type alone, so the
    // type has to be checked too.
    struct Case {
        const char *what;
        bool key;
        DWORD type;
        DWORD value;
        const char *line;
    } cases[] = {
        {"no key", false, REG_DWORD, 0, "using retail DirectX runtime\n"},
        {"value 1", true, REG_DWORD, 1, "using debug DirectX runtime\n"},
        {"value 2", true, REG_DWORD, 2, "using retail DirectX runtime\n"},
        {"value 0", true, REG_DWORD, 0, "using retail DirectX runtime\n"},
        {"not a number", true, REG_SZ, 1, "using retail DirectX runtime\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the round before left behind; the "no key" row depends on it. The result is
        // ignored because the key may not exist yet.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Direct3D");
        if (c.key) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Direct3D", 0,
                                                     nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
            // The number is laid out low byte first, as a REG_DWORD is stored. Just the low byte
            // is filled in, which is enough for 0 to 2; a row with a value above 255 would be cut.
            BYTE bytes[4] = {BYTE(c.value), 0, 0, 0};
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "LoadDebugRuntime", 0, c.type, bytes, 4));
            RegCloseKey(key);
        }
        // Lines of the previous round must go, or the count of exactly one below would include
        // them.
        CaptureLogOutput::lines().clear();
        ASSERT_NE(nullptr, start());
        EXPECT_EQ(1, count_of(c.line));
        // The expected flag is derived from the row's own log line, the one holding the word
        // "debug", so log and getter are held to the same answer.
        EXPECT_EQ(std::string(c.line).find("debug") != std::string::npos, render->debug_runtime());
        // The layer is taken down in each round, so the next start() meets the registry as the
        // next row sets it.
        EXPECT_TRUE(video->shutdown());
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Direct3D");
}

TEST_F(VideoTest, TheDefaultsAreMadeFromTheirRecords) {
    ASSERT_NE(nullptr, start());
    VertexDeclDX9 *decl = static_cast<VertexDeclDX9 *>(render->default_vertex_decl());
    ASSERT_NE(nullptr, decl);
    EXPECT_STREQ("Default:vdecl", decl->name.text());
    EXPECT_TRUE(decl->has_object());
    // A D3DVERTEXELEMENT9 takes 8 bytes, so 24 bytes are three entries: two real elements and the
    // end marker, which is counted too.
    EXPECT_EQ(24u, decl->mem_size_extra);
    // Shader use is off: the programs are kept as records without device objects.
    VertexProgDX9 *vprog = static_cast<VertexProgDX9 *>(render->default_vertex_prog());
    FragmentShaderDX9 *fshader = static_cast<FragmentShaderDX9 *>(render->default_fragment_shader());
    ASSERT_NE(nullptr, vprog);
    ASSERT_NE(nullptr, fshader);
    EXPECT_FALSE(vprog->has_object());
    EXPECT_FALSE(fshader->has_object());
    // Byte code is made of 4-byte tokens: 72 bytes are 18 tokens and the shader's 20 bytes are 5.
    EXPECT_EQ(72u, vprog->code_size());
    EXPECT_EQ(20u, fshader->code_size());
    // After the start the default declaration is already current while no program or shader is,
    // which leaves drawing to the fixed-function path.
    EXPECT_EQ(render->default_vertex_decl(), render->current_vertex_decl());
    EXPECT_EQ(nullptr, render->current_vertex_prog());
    EXPECT_EQ(nullptr, render->current_fragment_shader());

    TextureDX9 *white = static_cast<TextureDX9 *>(render->white_texture());
    ASSERT_NE(nullptr, white);
    EXPECT_STREQ("RenderDX9:white-texture", white->name.text());
    EXPECT_EQ(8, white->width);
    EXPECT_EQ(8, white->height);
    EXPECT_EQ(u32(D3DFMT_A8R8G8B8), white->format);
    // Outside the default pool the texture can be locked as below and does not have to be released
    // before a device reset.
    EXPECT_FALSE(white->in_default_pool());
    u32 pitch = 0;
    const u8 *bits = static_cast<const u8 *>(white->lock(0, &pitch));
    ASSERT_NE(nullptr, bits);
    // A row holds 8 pixels of 4 bytes, hence 32 bytes to compare. Rows lie pitch bytes apart,
    // which may be more than 32, so the padding between them is stepped over and not checked.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 32; ++x)
            ASSERT_EQ(0xFF, bits[y * pitch + x]) << x << "," << y;
    white->unlock(0);
    // The stage-0 texture operations of the fixed-function path.
    EXPECT_EQ(u32(D3DTOP_MODULATE), d3d9_test_texture_stage_state(device(), 0, D3DTSS_ALPHAOP));
    EXPECT_EQ(D3DTA_TEXTURE, d3d9_test_texture_stage_state(device(), 0, D3DTSS_ALPHAARG1));
    EXPECT_EQ(D3DTA_DIFFUSE, d3d9_test_texture_stage_state(device(), 0, D3DTSS_ALPHAARG2));
}

// A display mode the adapter offers, taken from a windowed start.
Render::DisplayMode some_mode(VideoTest &t) {
    // If the start fails, the zeros are returned; callers assert a non-zero width before they use
    // the mode.
    Render::DisplayMode mode = {0, 0, 0, 0};
    if (t.start()) {
        mode = t.render->display_modes()[0];
        // The mode was copied out first, so it outlasts the layer. Shutting down lets the caller
        // set its own size and window and start again.
        t.video->shutdown();
    }
    return mode;
}

TEST_F(VideoTest, FullScreenChecksTheRefreshRate) {
    Render::DisplayMode mode = some_mode(*this);
    ASSERT_NE(0u, mode.width);
    // The rates cover the three ways through the check: 0 asks for the adapter's default, the
    // second is taken from the mode itself, and 7 Hz is refused with a warning and replaced by the
    // default.
    struct Case {
        const char *what;
        float refresh;
        bool warned;
    } cases[] = {
        {"adapter default", 0.0f, false},
        {"a rate the mode has", float(mode.refresh), false},
        {"a rate nobody offers", 7.0f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Size, full-screen flag and refresh attribute have to be in place before start(node),
        // since the device is made from them.
        Core::Instance()->set_size(i32(mode.width), i32(mode.height));
        Core::Instance()->set_window(hwnd, true, "video test");
        DataNode *node = config();
        render_attribute("full_screen_refresh")->set_number(c.refresh);
        CaptureLogOutput::lines().clear();
        ASSERT_NE(nullptr, start(node));
        char warning[128];
        // The text is built from the row's own rate, so the 7.0 row looks for "(7Hz)". In the
        // other rows the same sentence with their rate must be absent.
        snprintf(warning, sizeof(warning), "invalid full-screen refresh rate (%uHz) switch to adapter default\n",
                 u32(c.refresh));
        EXPECT_EQ(c.warned ? 1 : 0, count_of(warning));
        // A refused rate must not cost the device: the warned row has to clear and present like
        // the others.
        EXPECT_FALSE(render->is_device_lost());
        EXPECT_TRUE(render->clear(0xFF102030u, 1.0f));
        EXPECT_TRUE(render->present());
        EXPECT_TRUE(video->shutdown());
    }
}

// A full-screen size the adapter lacks is drawn in a window, with one line: when the
// device is made, and when the switch to full screen asks for it, which changes nothing.
TEST_F(VideoTest, AFullScreenSizeWithoutADisplayModePlaysInAWindow) {
    Core *core = Core::Instance();
    // A size chosen because no display mode has it; the true passed to set_window() is what asks
    // for full screen.
    core->set_size(123, 45);
    core->set_window(hwnd, true, "video test");
    CaptureLogOutput::lines().clear();
    ASSERT_NE(nullptr, start());
    EXPECT_EQ(1, count_of("the display offers no full-screen mode of 123x45: the game plays in a window\n"));
    // Run after the creation and again after the refused switch, so both are held to the same
    // window state. A failed ASSERT in here leaves the lambda, not the test.
    auto in_a_window = [&] {
        EXPECT_FALSE(core->is_fullscreen());
        EXPECT_STREQ("video test", core->caption());
        // WS_VISIBLE is masked out so that the comparison does not depend on whether the window is
        // shown.
        EXPECT_EQ(WindowStyle, DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & ~WS_VISIBLE);
        RECT client;
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        // The client area is measured and not the window rectangle, which would include the frame
        // and the caption.
        EXPECT_EQ(123, client.right - client.left);
        EXPECT_EQ(45, client.bottom - client.top);
        EXPECT_FALSE(render->is_device_lost());
        EXPECT_TRUE(render->clear(0xFF00FF00u, 1.0f));
        std::vector<u32> px = frame();
        ASSERT_EQ(123u * 45u, px.size());
        EXPECT_EQ(0xFF00FF00u, px[0]);
    };
    in_a_window();

    std::vector<std::string> log;
    RecordingHandler handler(&log, "h");
    // A reset would leave "h:before" in the log, so an empty log proves that the refused switch
    // did not touch the device.
    render->add_reset_handler(&handler);
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(render->switch_full_screen(true));
    EXPECT_EQ(1, count_of("the display offers no full-screen mode of 123x45: the game stays in its window\n"));
    EXPECT_TRUE(log.empty()) << "no reset";
    in_a_window();
    // The handler lives on this test's stack while the list belongs to the fixture's render, so it
    // is taken off before it goes out of scope.
    render->remove_reset_handler(&handler);
}

TEST_F(VideoTest, GammaRampIsLinearAndHeldTo16Bits) {
    ASSERT_NE(nullptr, start());
    // An entry is its index times 256 times the factor, held to 0..65535. With 2.0 entry 127 gives
    // 127 * 512 = 65024, while entry 255 would give 130560 and is cut to 65535. With 1.0 the last
    // entry is 65280, not 65535. A negative factor ends at 0.
    struct Case {
        float factor;
        u32 at[4]; // entries 0, 1, 127, 255
    } cases[] = {
        {1.0f, {0, 256, 32512, 65280}},
        {0.5f, {0, 128, 16256, 32640}},
        {2.0f, {0, 512, 65024, 65535}},
        {-1.0f, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        ASSERT_TRUE(render->set_gamma(c.factor));
        D3DGAMMARAMP ramp;
        ASSERT_TRUE(d3d9_test_gamma_ramp(device(), &ramp));
        const int index[4] = {0, 1, 127, 255};
        // Red is checked against the table, green and blue against red, so the three channels must
        // carry the same ramp.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c.at[k], ramp.red[index[k]]) << index[k];
            EXPECT_EQ(ramp.red[index[k]], ramp.green[index[k]]);
            EXPECT_EQ(ramp.red[index[k]], ramp.blue[index[k]]);
        }
    }
}

TEST_F(VideoTest, SwitchingBetweenWindowAndFullScreenRestylesAndResets) {
    Render::DisplayMode mode = some_mode(*this);
    ASSERT_NE(0u, mode.width);
    // The size has to be one the adapter offers, because switch_full_screen(true) refuses other
    // sizes and the window would stay as it is.
    Core::Instance()->set_size(i32(mode.width), i32(mode.height));
    ASSERT_NE(nullptr, start());
    std::vector<std::string> log;
    RecordingHandler handler(&log, "h");
    render->add_reset_handler(&handler);

    ASSERT_TRUE(render->switch_full_screen(true));
    EXPECT_TRUE(Core::Instance()->is_fullscreen());
    EXPECT_STREQ("video test", Core::Instance()->caption());
    EXPECT_EQ(WS_POPUP, DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & ~WS_VISIBLE);
    // One switch means one reset, with one notice before it and one after it.
    EXPECT_EQ((std::vector<std::string>{"h:before", "h:after"}), log);
    EXPECT_FALSE(render->is_device_lost());

    ASSERT_TRUE(render->switch_full_screen(false));
    EXPECT_FALSE(Core::Instance()->is_fullscreen());
    EXPECT_EQ(WindowStyle, DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & ~WS_VISIBLE);
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    // Back in the window, the outer rectangle must have been enlarged by the frame so that the
    // client area still has the mode's size.
    EXPECT_EQ(i32(mode.width), client.right - client.left);
    EXPECT_EQ(i32(mode.height), client.bottom - client.top);
    // The switch back adds its own pair of notices to the two already there.
    EXPECT_EQ(4u, log.size());
    EXPECT_TRUE(render->clear(0xFF00FF00u, 1.0f));
    std::vector<u32> px = frame();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(0xFF00FF00u, px[0]);
    render->remove_reset_handler(&handler);
}

TEST_F(VideoTest, DisplayModeChangeIsABareReset) {
    Render::DisplayMode mode = some_mode(*this);
    ASSERT_NE(0u, mode.width);
    ASSERT_NE(nullptr, start());
    std::vector<std::string> log;
    RecordingHandler handler(&log, "h");
    render->add_reset_handler(&handler);
    // GREATER differs from Direct3D's default LESSEQUAL, so a cache refilled with defaults by the
    // reset would show up below.
    render->set_z_func(D3DCMP_GREATER);

    ASSERT_TRUE(render->set_display_mode(mode.width, mode.height));
    // No notices, and the cache is left as it was.
    EXPECT_TRUE(log.empty());
    // 0 is not a D3DCMP value, so a call that left it unwritten would fail the comparison.
    u32 value = 0;
    render->cached_render_state(D3DRS_ZFUNC, &value, nullptr);
    EXPECT_EQ(u32(D3DCMP_GREATER), value);
    // The back buffer has the mode's size.
    IDirect3DSurface9 *back = nullptr;
    // GetRenderTarget adds a reference. It is given back as soon as the size is read, since a held
    // back buffer makes a later reset fail.
    ASSERT_EQ(D3D_OK, device()->GetRenderTarget(0, &back));
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(D3D_OK, back->GetDesc(&desc));
    back->Release();
    EXPECT_EQ(mode.width, desc.Width);
    EXPECT_EQ(mode.height, desc.Height);
    render->remove_reset_handler(&handler);
}

TEST_F(VideoTest, DisplayModeChangeWithDeviceMemoryHeldIsFatal) {
    // In this style the child process runs the test again from its beginning, so some_mode() and
    // start() are executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Render::DisplayMode mode = some_mode(*this);
    ASSERT_NE(0u, mode.width);
    ASSERT_NE(nullptr, start());
    // A render target lies in the default pool, and Direct3D refuses a reset while such a resource
    // is held. The process must then end with code 13, and the pattern has to match the message as
    // it is spelled in the log.
    EXPECT_EXIT(
        {
            StderrFatalOutput::install();
            Texture *target = render->create_texture("test:target");
            target->construct_render_target(Texture::typePlain, D3DFMT_A8R8G8B8, 16, 16);
            render->set_display_mode(mode.width, mode.height);
        },
        testing::ExitedWithCode(13), "reseting failed: check for freeing all device resources");
}

TEST_F(VideoTest, ADisplayModeTheAdapterLacksIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_NE(nullptr, start());
    // Unlike a full-screen start at a missing size, which falls back to a window, an explicit mode
    // change to such a size ends the process.
    EXPECT_EXIT(
        {
            StderrFatalOutput::install();
            render->set_display_mode(321, 123);
        },
        testing::ExitedWithCode(13), "invalid/unsuported display mode 321x123");
}

TEST_F(VideoTest, UninitializeReleasesEverything) {
    ASSERT_NE(nullptr, start());
    // The render target and depth surface are fetched and a state block is left recording, so that
    // uninitialize() has to deal with them and not just with a layer at rest.
    Texture *screen = render->get_render_target();
    ASSERT_NE(nullptr, screen);
    ASSERT_NE(nullptr, render->get_depth_stencil());
    ASSERT_TRUE(render->begin_state_block("test:recording"));
    // Called on the layer itself and not through video->shutdown(), because the getters are still
    // read afterwards.
    EXPECT_TRUE(render->uninitialize());
    EXPECT_EQ(nullptr, render->_device9());
    EXPECT_EQ(nullptr, render->_direct3d());
    EXPECT_EQ(nullptr, render->default_vertex_decl());
    EXPECT_EQ(nullptr, render->white_texture());
    EXPECT_FALSE(render->is_recording());
    // Without a device the layer reports itself as lost, so a caller that tests this flag does not
    // go on to draw.
    EXPECT_TRUE(render->is_device_lost());
    EXPECT_EQ(1, count_of("uninitialized\n"));
}

} // namespace
} // namespace video_test
