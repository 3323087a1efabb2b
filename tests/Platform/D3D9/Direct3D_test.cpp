// The Direct3D object: adapter, display modes, format checks, capabilities and the
// checks device creation makes.
#include "D3D9Fixture.h"

// Checks what a Direct3D object reports about its adapter, and then which arguments CreateDevice
// accepts. Each test makes its own object with Direct3DCreate9 and releases it at the end, without
// the D3D9Test fixture. The format and device-creation tests loop over tables whose rows pair
// inputs with the expected HRESULT, so a new rule is usually one more row. The only state outside
// the tests is g_first_mode, which must be filled before the creation table is run.
TEST(D3D9Adapter, CreateNeedsTheSdkVersion) {
    EXPECT_EQ(nullptr, Direct3DCreate9(31));
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    EXPECT_EQ(1u, d3d->GetAdapterCount());
    EXPECT_EQ(0u, d3d->Release());
}

TEST(D3D9Adapter, DisplayModesAreX8R8G8B8AndSorted) {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    UINT n = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_GE(n, 2u);
    // Display modes have no alpha channel, so the format with alpha lists none. The next call
    // names adapter 1, which doesn't exist as the only one is 0.
    EXPECT_EQ(0u, d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8));
    EXPECT_EQ(0u, d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8));
    // Starting from a zeroed mode lets the first real one pass the order check.
    D3DDISPLAYMODE prev{}, m{};
    bool has_800 = false;
    for (UINT i = 0; i < n; ++i) {
        ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m));
        EXPECT_EQ(D3DFMT_X8R8G8B8, m.Format);
        EXPECT_GT(m.RefreshRate, 0u);
        // Modes go by width, then by height. Equal sizes are allowed, since two modes may differ
        // only in refresh rate.
        EXPECT_TRUE(m.Width > prev.Width || (m.Width == prev.Width && m.Height >= prev.Height));
        has_800 |= m.Width == 800 && m.Height == 600;
        prev = m;
    }
    // A list of just two modes must include 800 by 600, while a longer one may lack it.
    EXPECT_TRUE(has_800 || n > 2);
    // Valid mode indices run from 0 to n - 1, so n is the first one refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, n, &m));
    EXPECT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &m));
    EXPECT_GT(m.Width, 0u);
    d3d->Release();
}

TEST(D3D9Adapter, IdentifierAndCaps) {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(0, 0, &id));
    EXPECT_GT(std::strlen(id.Description), 0u);
    EXPECT_NE(0x10DEu, id.VendorId);
    EXPECT_NE(0x1002u, id.VendorId);
    EXPECT_EQ(D3DERR_INVALIDCALL, d3d->GetAdapterIdentifier(1, 0, &id));

    D3DCAPS9 caps;
    ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
    // One bit for each of the eight comparison functions, so all of them work for the alpha test.
    EXPECT_EQ(0xFFu, caps.AlphaCmpCaps);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP);
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2);
    // This must agree with CreateDevice, which refuses hardware vertex processing in the table
    // below.
    EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    // Version 0 means no vertex shaders, in line with CreateVertexShader failing on the device.
    EXPECT_EQ(0u, caps.VertexShaderVersion);
    EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps));
    d3d->Release();
}

TEST(D3D9Adapter, FormatChecks) {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The usage matters as much as the format: DXT1 is accepted for a plain texture but not for a
    // render target.
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT3, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format))
            << "format " << c.format << " usage " << c.usage;
    // The renderer asks with A8R8G8B8 as the adapter format; that is answered too.
    EXPECT_EQ(D3D_OK, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5));
    // The back buffer may have alpha although the display format has none, both in a window and in
    // full screen.
    EXPECT_EQ(D3D_OK, d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE));
    EXPECT_EQ(D3D_OK, d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE));
    EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, TRUE));
    d3d->Release();
}

// The edit functions in the table are lambdas turned into plain function pointers, which can't
// capture, so they reach the mode through this global.
static D3DDISPLAYMODE g_first_mode;

TEST(D3D9Adapter, CreateDeviceChecksItsArguments) {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &g_first_mode));
    // Returns parameters that are valid as they stand, so a case that fails does so because of
    // what its edit or its own type and flags changed.
    auto base = [] {
        D3DPRESENT_PARAMETERS p{};
        // No window is passed to CreateDevice, so the size has to be given; the case that sets the
        // width to 0 depends on that.
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    };
    struct Case {
        const char *name;
        D3DDEVTYPE type;
        DWORD flags;
        void (*edit)(D3DPRESENT_PARAMETERS &);
        HRESULT expected;
    } cases[] = {
        {"windowed", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, [](D3DPRESENT_PARAMETERS &) {}, D3D_OK},
        {"full screen in a listed mode", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &p) {
             p.Windowed = FALSE;
             p.BackBufferWidth = g_first_mode.Width;
             p.BackBufferHeight = g_first_mode.Height;
         },
         D3D_OK},
        {"full screen, no such mode", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &p) {
             p.Windowed = FALSE;
             // The result is 801 by 600, a size no listed mode is expected to have.
             p.BackBufferWidth = 801;
         },
         D3DERR_INVALIDCALL},
        {"full screen, no such refresh", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &p) {
             p.Windowed = FALSE;
             // The size comes from a listed mode, so only the refresh rate can be the reason for
             // the refusal.
             p.BackBufferWidth = g_first_mode.Width;
             p.BackBufferHeight = g_first_mode.Height;
             p.FullScreen_RefreshRateInHz = 7;
         },
         D3DERR_INVALIDCALL},
        {"refresh in a window", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &p) { p.FullScreen_RefreshRateInHz = 60; }, D3DERR_INVALIDCALL},
        {"hardware vertex processing", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &) {}, D3DERR_INVALIDCALL},
        {"reference device", D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, [](D3DPRESENT_PARAMETERS &) {},
         D3DERR_NOTAVAILABLE},
        {"24-bit depth", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &p) { p.AutoDepthStencilFormat = D3DFMT_D24S8; }, D3DERR_INVALIDCALL},
        {"16-bit back buffer", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &p) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3DERR_INVALIDCALL},
        {"no size and no window", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS &p) { p.BackBufferWidth = 0; }, D3DERR_INVALIDCALL},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh copy, so edits don't carry over to the next one.
        D3DPRESENT_PARAMETERS p = base();
        c.edit(p);
        IDirect3DDevice9 *dev = nullptr;
        EXPECT_EQ(c.expected, d3d->CreateDevice(0, c.type, nullptr, c.flags, &p, &dev)) << c.name;
        // The pointer must be set exactly when creation succeeds and stay null after every
        // refusal.
        EXPECT_EQ(c.expected == D3D_OK, dev != nullptr) << c.name;
        if (dev)
            dev->Release();
    }
    d3d->Release();
}
