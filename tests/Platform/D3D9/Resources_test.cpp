// Textures: compressed blocks as the hardware decodes them, lock layout, render
// targets, copies between surfaces and cube faces.
#include "D3D9Fixture.h"

#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// Fixture for the tests below. It adds one drawing helper, and device, presentation parameters and
// read-back come from the base fixture.
class D3D9Textures : public D3D9Test {
protected:
    // Puts the texture on a quad of w by h pixels at the target's top left corner, so that with w
    // and h equal to the texture's size pixel (x, y) of read_target is texel (x, y). The quad is
    // white, to leave the texel's colour as it is. The texture is unbound before returning,
    // because a bound texture is referenced by the device and callers release theirs right
    // afterwards.
    void draw_1to1(IDirect3DBaseTexture9 *tex, int w, int h) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101010u, 1.0f, 0);
        dev->BeginScene();
        begin_2d();
        dev->SetTexture(0, tex);
        sprite(0, 0, (float)w, (float)h, 0xFFFFFFFFu);
        dev->SetTexture(0, nullptr);
        dev->EndScene();
    }
};

// One compressed 4x4 block and the sixteen ARGB values it must decode to, in row order: pixel (x,
// y) is expected[y * 4 + x]. The block holds 8 bytes for DXT1 and 16 for DXT3 and DXT5, whose
// first 8 bytes carry alpha.
struct DxtCase {
    const char *name;
    D3DFORMAT format;
    std::vector<uint8_t> block;
    uint32_t expected[16];
};

// Each block becomes a whole 4x4 texture, is drawn texel for pixel and compared exactly, alpha
// included. A decoder that rounds differently by a single step fails here.
TEST_F(D3D9Textures, DxtBlocksDecodeToTheDocumentedColours) {
    // R2 and R1 are the two colours interpolated between the endpoints R and B. R2 is two thirds
    // red, so red is 2 * 255 / 3 = 170 = 0xAA and blue 255 / 3 = 85 = 0x55; R1 is the reverse.
    const uint32_t R = 0xFFFF0000u, B = 0xFF0000FFu, R2 = 0xFFAA0055u, R1 = 0xFF5500AAu;
    // M is the midpoint of R and B in three-colour mode: 255 / 2 = 127.5, rounded up to 0x80. T,
    // index 3 in that mode, has zero colour as well as zero alpha.
    const uint32_t G = 0xFF00FF00u, T = 0x00000000u, M = 0xFF800080u;
    // Endpoints are little-endian 565 values, so 0x00, 0xF8 is 0xF800, red. For DXT1 a first
    // endpoint greater than the second selects four colours, otherwise three, and equal endpoints
    // count as three. Indices take two bits from the low end: 0xE4 gives 0, 1, 2, 3 and 0x1B gives
    // 3, 2, 1, 0. DXT3 alpha nibbles also go low first and scale by 17, so 0x18 gives 0x88, then
    // 0x11. DXT5 index 2 is (6 * 200 + 100) / 7 = 186 = 0xBA with eight values, and (4 * 50 + 150)
    // / 5 = 70 = 0x46 with six, where indices 6 and 7 mean 0 and 255.
    DxtCase cases[] = {
        {"DXT1 four colours", D3DFMT_DXT1,
         {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xFF, 0x00, 0x1B},
         {R, B, R2, R1, R1, R1, R1, R1, R, R, R, R, R1, R2, B, R}},
        {"DXT1 three colours and transparent black", D3DFMT_DXT1,
         {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00},
         {B, R, M, T, B, B, B, B, B, B, B, B, B, B, B, B}},
        {"DXT1 equal endpoints", D3DFMT_DXT1,
         {0xE0, 0x07, 0xE0, 0x07, 0xE4, 0x00, 0x00, 0x00},
         {G, G, G, T, G, G, G, G, G, G, G, G, G, G, G, G}},
        {"DXT3 explicit alpha", D3DFMT_DXT3,
         {0xF0, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x00FF0000u, R, 0x88FF0000u, 0x11FF0000u, R, R, R, R, R, R, R, R, R, R, R, R}},
        {"DXT5 eight-value alpha", D3DFMT_DXT5,
         // indices 0, 1, 2, 7 in the first row, 0 elsewhere
         {200, 100, 0x88, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0xC8FF0000u, 0x64FF0000u, 0xBAFF0000u, 0x72FF0000u, 0xC8FF0000u, 0xC8FF0000u, 0xC8FF0000u,
          0xC8FF0000u, 0xC8FF0000u, 0xC8FF0000u, 0xC8FF0000u, 0xC8FF0000u, 0xC8FF0000u, 0xC8FF0000u,
          0xC8FF0000u, 0xC8FF0000u}},
        {"DXT5 six-value alpha", D3DFMT_DXT5,
         // indices 2, 5, 6, 7 in the first row
         {50, 150, 0xAA, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x46FF0000u, 0x82FF0000u, 0x00FF0000u, 0xFFFF0000u, 0x32FF0000u, 0x32FF0000u, 0x32FF0000u,
          0x32FF0000u, 0x32FF0000u, 0x32FF0000u, 0x32FF0000u, 0x32FF0000u, 0x32FF0000u, 0x32FF0000u,
          0x32FF0000u, 0x32FF0000u}},
    };
    for (const DxtCase &c : cases) {
        IDirect3DTexture9 *tex = nullptr;
        ASSERT_EQ(D3D_OK, dev->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr));
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
        // The pitch of a compressed level spans a row of blocks, not of pixels. This level is a
        // single block, so pitch and block size agree and one memcpy fills it.
        EXPECT_EQ((INT)c.block.size(), lr.Pitch) << c.name;
        std::memcpy(lr.pBits, c.block.data(), c.block.size());
        tex->UnlockRect(0);
        draw_1to1(tex, 4, 4);
        std::vector<uint32_t> px = read_target();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(c.expected[i], pixel(px, i % 4, i / 4)) << c.name << " pixel " << i;
        tex->Release();
    }
}

// The draw between the two locks matters: it makes the device use the first contents, so a decoded
// copy kept from that draw would still show red in the second round.
TEST_F(D3D9Textures, RelockingADxtLevelRefreshesWhatIsDrawn) {
    IDirect3DTexture9 *tex = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex, nullptr));
    for (uint16_t color : {(uint16_t)0xF800, (uint16_t)0x07E0}) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
        // The colour goes in low byte first as endpoint 0, and all indices are 0, so the whole
        // block takes that one colour.
        uint8_t block[8] = {(uint8_t)color, (uint8_t)(color >> 8), 0, 0, 0, 0, 0, 0};
        std::memcpy(lr.pBits, block, 8);
        tex->UnlockRect(0);
        draw_1to1(tex, 4, 4);
        EXPECT_EQ(color == 0xF800 ? 0xFFFF0000u : 0xFF00FF00u, pixel(read_target(), 2, 2));
    }
    tex->Release();
}

TEST_F(D3D9Textures, LockLayoutAndRules) {
    // Pitch is width times 4 for the 32-bit formats, without padding: 10 * 4 = 40 and 7 * 4 = 28.
    // Compressed widths round up to whole blocks: 8 pixels are two blocks, 16 bytes in DXT1 and 32
    // in DXT3 or DXT5, and 2 pixels still take one block of 8.
    struct Case {
        UINT w, h;
        D3DFORMAT format;
        INT pitch;
    } cases[] = {
        {10, 3, D3DFMT_A8R8G8B8, 40}, {7, 1, D3DFMT_X8R8G8B8, 28}, {8, 8, D3DFMT_DXT1, 16},
        {8, 8, D3DFMT_DXT3, 32},      {8, 8, D3DFMT_DXT5, 32},     {2, 2, D3DFMT_DXT1, 8},
    };
    for (const Case &c : cases) {
        IDirect3DTexture9 *tex = nullptr;
        ASSERT_EQ(D3D_OK, dev->CreateTexture(c.w, c.h, 1, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr));
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
        EXPECT_EQ(c.pitch, lr.Pitch) << c.w << "x" << c.h << " format " << c.format;
        // The refused second lock must leave the first in force, which the successful unlock after
        // it confirms.
        EXPECT_EQ(D3DERR_INVALIDCALL, tex->LockRect(0, &lr, nullptr, 0)) << "locked twice";
        EXPECT_EQ(D3D_OK, tex->UnlockRect(0));
        EXPECT_EQ(D3DERR_INVALIDCALL, tex->UnlockRect(0)) << "unlocked twice";
        tex->Release();
    }

    IDirect3DTexture9 *tex = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateTexture(10, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
    D3DLOCKED_RECT whole, part;
    // Locked just to learn where the level starts. The pointer is compared after the unlock but
    // not read through, and the comparison relies on a managed level keeping its address between
    // locks.
    tex->LockRect(0, &whole, nullptr, 0);
    tex->UnlockRect(0);
    // Right and bottom are exclusive. The partial lock must point at pixel (2, 1), which is one
    // row of 40 bytes plus 2 * 4 = 8 bytes into the level, while the pitch remains that of the
    // full level.
    RECT r = {2, 1, 4, 3};
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &part, &r, 0));
    EXPECT_EQ((uint8_t *)whole.pBits + 40 + 8, part.pBits);
    tex->UnlockRect(0);
    // The right edge of 11 exceeds the width of 10. The lock after it names level 1 of a texture
    // created with one level.
    RECT outside = {8, 0, 11, 1};
    EXPECT_EQ(D3DERR_INVALIDCALL, tex->LockRect(0, &part, &outside, 0));
    EXPECT_EQ(D3DERR_INVALIDCALL, tex->LockRect(1, &part, nullptr, 0));
    tex->Release();

    ASSERT_EQ(D3D_OK, dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &tex, nullptr));
    // Rectangles on a compressed level must start on block boundaries, so a left edge of 2 is
    // refused. Pixel (4, 4) begins the second block of the second block row: 32 bytes for the row
    // plus 16 for the block.
    RECT unaligned = {2, 0, 4, 4}, aligned = {4, 4, 8, 8};
    EXPECT_EQ(D3DERR_INVALIDCALL, tex->LockRect(0, &part, &unaligned, 0));
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &whole, nullptr, 0));
    tex->UnlockRect(0);
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &part, &aligned, 0));
    EXPECT_EQ((uint8_t *)whole.pBits + 32 + 16, part.pBits);
    tex->UnlockRect(0);
    tex->Release();

    // Whether a lock is allowed depends on pool and usage together: a default pool texture must be
    // dynamic, while one in system memory needs no usage flag.
    struct Pool {
        DWORD usage;
        D3DPOOL pool;
        HRESULT lock;
    } pools[] = {
        {0, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {0, D3DPOOL_SYSTEMMEM, D3D_OK},
    };
    for (const Pool &p : pools) {
        ASSERT_EQ(D3D_OK, dev->CreateTexture(4, 4, 1, p.usage, D3DFMT_A8R8G8B8, p.pool, &tex, nullptr));
        EXPECT_EQ(p.lock, tex->LockRect(0, &whole, nullptr, 0)) << "usage " << p.usage << " pool " << p.pool;
        if (p.lock == D3D_OK)
            tex->UnlockRect(0);
        tex->Release();
    }
    // Creation is refused for a render target outside the default pool, for one in a compressed
    // format, and for a zero width.
    EXPECT_EQ(D3DERR_INVALIDCALL,
              dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
    EXPECT_EQ(D3DERR_INVALIDCALL,
              dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, &tex, nullptr));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
}

// Pages of a locked level that are in memory (mincore), and of how many.
std::pair<size_t, size_t> resident_pages(const void *p, size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // mincore needs a page-aligned start, so the range grows outward to whole pages. With
    // 4096-byte pages, 0x1000 bytes at 0x1010 become 0x1000 to 0x3000, two pages.
    uintptr_t begin = reinterpret_cast<uintptr_t>(p) / page * page;
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) / page * page;
    std::vector<unsigned char> in((end - begin) / page);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, in.data()) != 0)
        return {0, 0};
    size_t n = 0;
    // Bit 0 of each byte tells whether the page is resident; the other bits carry no defined
    // meaning and are masked off.
    for (unsigned char v : in)
        n += v & 1;
    return {n, in.size()};
}

// A new texture reads zero, and costs nothing before it is written: one filled whole
// (as a package fills its pages) is written once, never cleared first; one written in
// part still reads zero everywhere else.
TEST_F(D3D9Textures, NewTexturesReadZeroAndAreNotClearedBeforeTheirWrite) {
    // Textures are square with side size, and part excludes its right and bottom edges. The large
    // partial case writes a single row, leaving pixels to check above, below and on both sides.
    struct Case {
        const char *what;
        UINT size;
        RECT part; // the written rectangle
    } cases[] = {
        {"small, written whole", 16, {0, 0, 16, 16}},
        {"small, written in part", 16, {4, 2, 9, 7}},
        {"large, written whole", 1024, {0, 0, 1024, 1024}},
        {"large, written in part", 1024, {100, 300, 900, 301}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9 *tex = nullptr;
        ASSERT_EQ(D3D_OK, dev->CreateTexture(c.size, c.size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
        const size_t bytes = size_t(lr.Pitch) * c.size;
        // This has to run before the loop below touches the level, since an access brings pages
        // in. The 16x16 level is just 1 KiB and may share a page with other data in use, so
        // residency would say nothing about it.
        if (c.size >= 1024) { // nothing of a large level is in memory before it is written
            EXPECT_EQ(0u, resident_pages(lr.pBits, bytes).first);
        }
        // The opaque alpha makes a written pixel nonzero even where x ^ y is 0, so it can't pass
        // for an untouched one. Pitch is in bytes, hence the division by 4 to index 32-bit pixels.
        for (LONG y = c.part.top; y < c.part.bottom; ++y)
            for (LONG x = c.part.left; x < c.part.right; ++x)
                static_cast<uint32_t *>(lr.pBits)[size_t(y) * (lr.Pitch / 4) + x] = 0xFF000000u | uint32_t(x ^ y);
        ASSERT_EQ(D3D_OK, tex->UnlockRect(0));

        ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
        // Mismatches are counted and checked once, as the large cases compare over a million
        // pixels and would flood the log if each one reported.
        size_t wrong = 0;
        for (LONG y = 0; y < LONG(c.size); ++y)
            for (LONG x = 0; x < LONG(c.size); ++x) {
                bool inside = x >= c.part.left && x < c.part.right && y >= c.part.top && y < c.part.bottom;
                uint32_t want = inside ? 0xFF000000u | uint32_t(x ^ y) : 0u;
                wrong += static_cast<const uint32_t *>(lr.pBits)[size_t(y) * (lr.Pitch / 4) + x] != want;
            }
        EXPECT_EQ(0u, wrong);
        tex->UnlockRect(0);
        tex->Release();
    }
}

TEST_F(D3D9Textures, MipChainLevels) {
    IDirect3DTexture9 *tex = nullptr;
    // A level count of 0 asks for the full chain. Each side halves and stops at 1, so 8x2 gives
    // 4x1, 2x1 and 1x1, four levels.
    ASSERT_EQ(D3D_OK, dev->CreateTexture(8, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
    ASSERT_EQ(4u, tex->GetLevelCount());
    const UINT sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (UINT l = 0; l < 4; ++l) {
        D3DSURFACE_DESC d;
        ASSERT_EQ(D3D_OK, tex->GetLevelDesc(l, &d));
        EXPECT_EQ(sizes[l][0], d.Width);
        EXPECT_EQ(sizes[l][1], d.Height);
        EXPECT_EQ(D3DPOOL_MANAGED, d.Pool);
    }
    IDirect3DBaseTexture9 *base = nullptr;
    ASSERT_EQ(D3D_OK, tex->QueryInterface(IID_IDirect3DBaseTexture9, (void **)&base));
    EXPECT_EQ(4u, base->GetLevelCount());
    base->Release();
    void *none = nullptr;
    EXPECT_EQ(E_NOINTERFACE, tex->QueryInterface(IID_IDirect3DCubeTexture9, &none));
    EXPECT_EQ(nullptr, none);
    // Release returns the references left. Zero shows that the successful QueryInterface added
    // one, given back through base, and that the refused one added none.
    EXPECT_EQ(0u, tex->Release());
}

TEST_F(D3D9Textures, RenderToTextureThenCopyAndRead) {
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &target, nullptr));
    IDirect3DSurface9 *target_surface = nullptr, *screen = nullptr;
    ASSERT_EQ(D3D_OK, target->GetSurfaceLevel(0, &target_surface));
    // GetRenderTarget adds a reference. The screen surface is kept to be restored as target later
    // and is released at the end.
    ASSERT_EQ(D3D_OK, dev->GetRenderTarget(0, &screen));
    ASSERT_EQ(D3D_OK, dev->SetRenderTarget(0, target_surface));
    D3DVIEWPORT9 vp;
    // Setting a render target resets the viewport to the whole of the new target, without a
    // SetViewport call.
    dev->GetViewport(&vp);
    EXPECT_EQ(16u, vp.Width);
    EXPECT_EQ(16u, vp.Height);
    ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000u, 1.0f, 0));
    dev->BeginScene();
    pp.BackBufferWidth = pp.BackBufferHeight = 16; // the pass works in the texture's pixels
    begin_2d();
    sprite(4, 4, 4, 4, 0xFF00FF00u);
    dev->EndScene();
    // Put back as soon as the pass ends, because the later 2D pass in this test draws to the
    // screen again.
    pp.BackBufferWidth = W;
    pp.BackBufferHeight = H;

    // Read back through system memory.
    IDirect3DTexture9 *sys = nullptr;
    IDirect3DSurface9 *sys_surface = nullptr;
    // GetRenderTargetData needs a system memory destination with the size and format of the
    // source.
    ASSERT_EQ(D3D_OK, dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr));
    sys->GetSurfaceLevel(0, &sys_surface);
    ASSERT_EQ(D3D_OK, dev->GetRenderTargetData(target_surface, sys_surface));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, sys_surface->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    // Steps down by pitch in bytes, then across in 32-bit pixels. It reads through lr, so it may
    // be used only until the unlock.
    auto at = [&](int x, int y) { return ((uint32_t *)((uint8_t *)lr.pBits + y * lr.Pitch))[x]; };
    // The sprite covers pixels 4 to 7 both ways. The four reads take the pixels just outside and
    // just inside two opposite corners, so a shift or a size wrong by one pixel shows.
    EXPECT_EQ(0xFFFF0000u, at(3, 3));
    EXPECT_EQ(0xFF00FF00u, at(4, 4));
    EXPECT_EQ(0xFF00FF00u, at(7, 7));
    EXPECT_EQ(0xFFFF0000u, at(8, 8));
    sys_surface->UnlockRect();

    // Copy onto the screen at twice the size.
    ASSERT_EQ(D3D_OK, dev->SetRenderTarget(0, screen));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // 16 source pixels fill 32, so source pixel s starts at 10 + 2 * s. The green square, 4 to 7,
    // lands on 18 to 25, and the checks sit on both sides of each diagonal edge.
    RECT dest = {10, 10, 42, 42};
    ASSERT_EQ(D3D_OK, dev->StretchRect(target_surface, nullptr, screen, &dest, D3DTEXF_POINT));
    std::vector<uint32_t> px = read_target();
    EXPECT_EQ(0xFF000000u, pixel(px, 9, 9));
    EXPECT_EQ(0xFFFF0000u, pixel(px, 10, 10));
    EXPECT_EQ(0xFFFF0000u, pixel(px, 17, 17));
    EXPECT_EQ(0xFF00FF00u, pixel(px, 18, 18));
    EXPECT_EQ(0xFF00FF00u, pixel(px, 25, 25));
    EXPECT_EQ(0xFFFF0000u, pixel(px, 26, 26));
    EXPECT_EQ(0xFF000000u, pixel(px, 42, 42));

    // The rendered texture is sampled like any other.
    dev->BeginScene();
    begin_2d();
    dev->SetTexture(0, target);
    // With its top at y = 30, screen pixel (5, 35) shows texel (5, 5), inside the green square,
    // and (1, 31) shows texel (1, 1), in the red border.
    sprite(0, 30, 16, 16, 0xFFFFFFFFu);
    dev->SetTexture(0, nullptr);
    dev->EndScene();
    px = read_target();
    EXPECT_EQ(0xFF00FF00u, pixel(px, 5, 35));
    EXPECT_EQ(0xFFFF0000u, pixel(px, 1, 31));

    // Copies the device refuses.
    IDirect3DTexture9 *managed = make_texture(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu));
    IDirect3DSurface9 *managed_surface = nullptr;
    managed->GetSurfaceLevel(0, &managed_surface);
    // A managed surface is refused both as source and as destination, and a source rectangle may
    // not pass the edge of its surface: 17 exceeds the width of 16.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->StretchRect(managed_surface, nullptr, screen, nullptr, D3DTEXF_POINT));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->StretchRect(target_surface, nullptr, managed_surface, nullptr, D3DTEXF_POINT));
    RECT too_big = {0, 0, 17, 16};
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->StretchRect(target_surface, &too_big, screen, nullptr, D3DTEXF_POINT));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->GetRenderTargetData(screen, sys_surface)); // sizes differ
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->GetRenderTargetData(target_surface, managed_surface)); // not system memory

    managed_surface->Release();
    managed->Release();
    sys_surface->Release();
    sys->Release();
    target_surface->Release();
    target->Release();
    screen->Release();
}

// Nothing may be cut off at the depth buffer's right edge when the colour target is twice as wide.
// The black clear makes any part left undrawn visible in the white result.
TEST_F(D3D9Textures, TargetWiderThanTheDepthBufferIsDrawnWhole) {
    IDirect3DTexture9 *wide = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateTexture(W * 2, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &wide,
                                         nullptr));
    IDirect3DSurface9 *surface = nullptr, *screen = nullptr;
    wide->GetSurfaceLevel(0, &surface);
    dev->GetRenderTarget(0, &screen);
    dev->SetRenderTarget(0, surface);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev->BeginScene();
    pp.BackBufferWidth = W * 2;
    pp.BackBufferHeight = 8;
    begin_2d(false);
    D3DVIEWPORT9 vp = {0, 0, W * 2, 8, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    sprite(0, 0, (float)W * 2, 8, 0xFFFFFFFFu);
    dev->EndScene();
    std::vector<uint32_t> px = read_target();
    // read_target follows the current render target. The size check also has to hold before the
    // direct indexing into the first row below.
    ASSERT_EQ((size_t)W * 2 * 8, px.size());
    EXPECT_EQ(0xFFFFFFFFu, px[W - 1]);     // over the depth buffer
    EXPECT_EQ(0xFFFFFFFFu, px[W * 2 - 1]); // past its right edge: drawn without a depth test
    // Undo the size change along with the target, so that fixture state matches the screen again.
    pp.BackBufferWidth = W;
    pp.BackBufferHeight = H;
    dev->SetRenderTarget(0, screen);
    screen->Release();
    surface->Release();
    wide->Release();
}

TEST_F(D3D9Textures, StretchRectFiltersLinearly) {
    IDirect3DTexture9 *src = nullptr, *dst = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateTexture(2, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &src,
                                         nullptr));
    ASSERT_EQ(D3D_OK, dev->CreateTexture(8, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dst,
                                         nullptr));
    IDirect3DSurface9 *s = nullptr, *d = nullptr, *screen = nullptr;
    src->GetSurfaceLevel(0, &s);
    dst->GetSurfaceLevel(0, &d);
    dev->GetRenderTarget(0, &screen);
    dev->SetRenderTarget(0, s);
    // Only the right texel turns white, giving a black and white pair whose blend is easy to
    // compute.
    D3DRECT right = {1, 0, 2, 1};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev->Clear(1, &right, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    ASSERT_EQ(D3D_OK, dev->StretchRect(s, nullptr, d, nullptr, D3DTEXF_LINEAR));
    dev->SetRenderTarget(0, d);
    std::vector<uint32_t> px = read_target();
    // Destination pixel x samples the source at (x + 0.5) / 4 - 0.5, clamped to the outer texel
    // centres. For x = 2 that is 0.125, so 0.125 * 255 is about 32; x = 0 and 1 fall below 0 and
    // stay black, x = 6 and 7 pass 1 and stay white. The tolerance of 1 allows for rounding, and
    // one channel is enough because the colours are grey.
    const int expected[8] = {0, 0, 32, 96, 159, 223, 255, 255};
    for (int x = 0; x < 8; ++x)
        EXPECT_NEAR(expected[x], (int)(px[x] & 0xFF), 1) << x;
    dev->SetRenderTarget(0, screen);
    screen->Release();
    s->Release();
    d->Release();
    src->Release();
    dst->Release();
}

TEST_F(D3D9Textures, CubeFacesAsTargetsAndLockable) {
    IDirect3DCubeTexture9 *cube = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube,
                                             nullptr));
    IDirect3DSurface9 *face = nullptr, *screen = nullptr;
    ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &face));
    dev->GetRenderTarget(0, &screen);
    ASSERT_EQ(D3D_OK, dev->SetRenderTarget(0, face));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    dev->SetRenderTarget(0, screen);
    // Without a destination rectangle the 8x8 face is stretched over the whole screen, so pixel
    // (30, 30) must carry its colour.
    ASSERT_EQ(D3D_OK, dev->StretchRect(face, nullptr, screen, nullptr, D3DTEXF_POINT));
    EXPECT_EQ(0xFF0000FFu, pixel(read_target(), 30, 30));
    face->Release();
    screen->Release();
    // The count can reach zero because the screen is the target again and the face was released
    // first; either could otherwise keep the cube alive.
    EXPECT_EQ(0u, cube->Release());

    // Side 8 with a full chain gives 8, 4, 2 and 1. Level 1 is 4x4, a single DXT1 block, hence the
    // pitch of 8 checked below.
    ASSERT_EQ(D3D_OK, dev->CreateCubeTexture(8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &cube, nullptr));
    EXPECT_EQ(4u, cube->GetLevelCount());
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_X, 1, &lr, nullptr, 0));
    EXPECT_EQ(8, lr.Pitch);
    EXPECT_EQ(D3D_OK, cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_X, 1));
    // Faces are numbered 0 to 5, so 6 is the first invalid value.
    EXPECT_EQ(D3DERR_INVALIDCALL, cube->LockRect((D3DCUBEMAP_FACES)6, 0, &lr, nullptr, 0));
    cube->Release();
}

} // namespace
