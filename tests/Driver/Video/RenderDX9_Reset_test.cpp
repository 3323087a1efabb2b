// Lost device and reset: the watch, the order of the notices, what is released
// and re-created, the defaults restored, and a reset that cannot happen.
#include "VideoFixture.h"

#include <functional>

namespace video_test {
namespace {

// Owns a vertex buffer in device memory and follows resets with it, as holders must.
struct BufferOwner : VideoRenderEventHandler {
    // The buffer exists as soon as the owner does, so a reset handler registered later already has
    // something to release.
    BufferOwner(RenderDX9 *render, std::vector<std::string> *log) : render(render), log(log) { make(); }
    ~BufferOwner() override { delete buffer; }
    // Shared by the constructor and after_reset, so the buffer that comes back has the same name
    // and size as the first one. It overwrites the pointer without deleting, so the old buffer
    // must already be gone.
    void make() {
        buffer = render->create_vertex_buffer("test:vb");
        buffer->_create(96, 0);
    }
    // A buffer left in device memory makes the reset fail. Clearing the pointer matters when no
    // after notice follows: a second before notice or the destructor then deletes null, which does
    // nothing.
    void before_reset() override {
        log->push_back("vb:before");
        delete buffer;
        buffer = nullptr;
    }
    void after_reset() override {
        log->push_back("vb:after");
        make();
    }
    RenderDX9 *render;
    std::vector<std::string> *log;
    VertexBuffer *buffer = nullptr;
};

// Logs each notice first and then runs the test's hook, if one is set, so a test can look at the
// renderer's state from inside the notice.
struct Probe : RecordingHandler {
    using RecordingHandler::RecordingHandler;
    void before_reset() override {
        RecordingHandler::before_reset();
        if (on_before)
            on_before();
    }
    void after_reset() override {
        RecordingHandler::after_reset();
        if (on_after)
            on_after();
    }
    std::function<void()> on_before, on_after;
};

class ResetTest : public VideoTest {
public:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_NE(nullptr, start());
    }
    // Reaches the watch through the core's update, so tests that use it prove a reset happens
    // without a direct reset_device call.
    void tick() { Core::Instance()->update(16); }
    TextureDX9 *dx9(Texture *t) { return static_cast<TextureDX9 *>(t); }
};

TEST_F(ResetTest, TheWatchResetsALostDeviceOnceItCanBeReset) {
    std::vector<std::string> log;
    Probe a(&log, "a"), b(&log, "b");
    BufferOwner owner(render, &log);
    render->add_reset_handler(&a);
    render->add_reset_handler(&b);
    render->add_reset_handler(&owner);

    // Three textures that lose their objects in a reset, each made a different way: a colour
    // target, a dynamic texture and a depth surface. The white texture is the contrast, and its
    // object pointer is kept for comparison.
    Texture *target = render->create_texture("test:target");
    ASSERT_TRUE(target->construct_render_target(Texture::typePlain, D3DFMT_A8R8G8B8, 16, 8));
    Texture *dynamic = render->create_dynamic_texture("test:dynamic");
    ASSERT_TRUE(dynamic->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, 4, 4, 1));
    EXPECT_TRUE(dx9(dynamic)->is_dynamic());
    Texture *depth = render->create_texture("test:depth");
    ASSERT_TRUE(depth->construct_render_target(Texture::typeDepthStencil, D3DFMT_D16, W, H));
    IDirect3DBaseTexture9 *white_before = dx9(render->white_texture())->base_texture();

    Texture *screen = render->get_render_target();
    ASSERT_NE(nullptr, screen);
    ASSERT_TRUE(render->set_render_target(target));
    ASSERT_TRUE(render->set_render_target(screen));
    ASSERT_TRUE(render->set_depth_stencil(depth));
    EXPECT_EQ(depth, render->get_depth_stencil());

    // Leave the device in a state far from its defaults.
    Matrix4<float> moved;
    // One element off identity is enough for the matrix comparisons after the reset to mean
    // something.
    moved(0, 3) = 5.0f;
    render->set_world_matrix(moved);
    render->set_view_matrix(moved);
    render->set_z_func(D3DCMP_GREATER);
    render->set_texture(0, render->white_texture());
    render->select_vertex_decl(nullptr);
    StateBlock *block = nullptr;
    ASSERT_TRUE(render->begin_state_block("test:block"));
    block = render->end_state_block();
    render->select_state_block(block);

    // Inside the notices: before, the textures still hold their objects; after, they have new ones.
    bool held_before = false, restored_after = false;
    // The hooks sit on the handler that is told first, so restored_after also shows that the
    // textures are rebuilt before any after notice goes out.
    a.on_before = [&]() { held_before = dx9(target)->surface() != nullptr; };
    a.on_after = [&]() { restored_after = dx9(target)->surface() != nullptr && dx9(dynamic)->base_texture(); };

    d3d9_test_lose_device(device());
    EXPECT_TRUE(render->is_device_lost());
    tick();
    // The watch sends no before notice while the device cannot be reset, so holders keep their
    // resources until an attempt can succeed.
    EXPECT_TRUE(log.empty()); // lost, but not resettable yet
    d3d9_test_make_resettable(device());
    EXPECT_TRUE(render->is_device_lost());
    tick();
    // Both rounds run in the order of registration, and every before notice precedes the first
    // after notice.
    EXPECT_EQ((std::vector<std::string>{"a:before", "b:before", "vb:before", "a:after", "b:after", "vb:after"}),
              log);
    EXPECT_TRUE(held_before);
    EXPECT_TRUE(restored_after);
    EXPECT_FALSE(render->is_device_lost());
    ASSERT_NE(nullptr, owner.buffer);
    EXPECT_TRUE(static_cast<VertexBufferDX9 *>(owner.buffer)->has_object());

    // Defaults again: identity matrices, nothing selected, the cache at its assumptions.
    EXPECT_EQ(Matrix4<float>::Identity(), render->world_matrix());
    EXPECT_EQ(Matrix4<float>::Identity(), render->view_matrix());
    EXPECT_EQ(Matrix4<float>::Identity(), render->projection_matrix());
    EXPECT_EQ(nullptr, render->current_vertex_decl());
    EXPECT_EQ(nullptr, render->selected_state_block());
    // Both variables start at values the checks reject, so a call that wrote nothing would fail
    // the test.
    u32 value = 0;
    bool pending = true;
    render->cached_render_state(D3DRS_ZFUNC, &value, &pending);
    EXPECT_EQ(u32(D3DCMP_LESSEQUAL), value);
    EXPECT_FALSE(pending);
    // Direct3D's own default for stage 0 is D3DTOP_SELECTARG1, so this value shows that the
    // renderer set up the stage again after the reset.
    EXPECT_EQ(u32(D3DTOP_MODULATE), d3d9_test_texture_stage_state(device(), 0, D3DTSS_ALPHAOP));

    // Device-memory textures have new objects of the same kind; the managed one kept its own.
    EXPECT_NE(nullptr, dx9(target)->surface());
    EXPECT_EQ(16, target->width);
    EXPECT_EQ(8, target->height);
    EXPECT_EQ(u32(D3DFMT_A8R8G8B8), target->format);
    EXPECT_NE(nullptr, dx9(dynamic)->base_texture());
    EXPECT_NE(nullptr, dx9(depth)->surface());
    EXPECT_EQ(white_before, dx9(render->white_texture())->base_texture());

    // The targets are the device's own again; a new wrapper stands for the new back buffer.
    Texture *new_screen = render->get_render_target();
    ASSERT_NE(nullptr, new_screen);
    EXPECT_EQ(W, new_screen->width);
    // Asking twice gives the same wrapper, so a new one is not made for each call.
    EXPECT_EQ(new_screen, render->get_render_target());
    Texture *new_depth = render->get_depth_stencil();
    ASSERT_NE(nullptr, new_depth);
    EXPECT_NE(depth, new_depth);
    EXPECT_EQ(u32(Texture::typeDepthStencil), new_depth->type);

    // And it draws.
    pixel_projection();
    // The reset left no vertex declaration selected and an identity projection, so both must be
    // set again before drawing.
    render->select_vertex_decl(Render::DefaultVertexDecl);
    render->set_texture(0, nullptr);
    ASSERT_TRUE(render->clear(0xFF000000u, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(4, 2, 12, 10, 0xFFFF0000u));
    ASSERT_TRUE(render->end());
    EXPECT_TRUE(rect_is(frame(), 4, 2, 12, 10, 0xFFFF0000u, 0xFF000000u));

    // The handlers are locals registered by address, so they are removed before they go out of
    // scope.
    render->remove_reset_handler(&owner);
    render->remove_reset_handler(&b);
    render->remove_reset_handler(&a);
    delete block;
    delete target;
    delete dynamic;
    delete depth;
    // Counted while owner is still alive: its rebuilt buffer accounts for the one, and a texture
    // object that leaked through the reset would raise the number.
    EXPECT_EQ(1u, d3d9_test_default_pool_count(device())); // the owner's buffer, nothing else
}

TEST_F(ResetTest, AFailedResetSendsNoAfterNoticeAndIsTriedAgain) {
    std::vector<std::string> log;
    RecordingHandler h(&log, "h");
    render->add_reset_handler(&h);
    Texture *target = render->create_texture("test:target");
    ASSERT_TRUE(target->construct_render_target(Texture::typePlain, D3DFMT_A8R8G8B8, 8, 8));

    d3d9_test_lose_device(device());
    // Called directly, the reset is attempted even though the device is not ready. The before
    // notice goes out and the target's surface is released, then the attempt fails and nothing is
    // rebuilt.
    render->reset_device(); // the device cannot be reset yet
    EXPECT_EQ((std::vector<std::string>{"h:before"}), log);
    EXPECT_TRUE(render->is_device_lost());
    EXPECT_EQ(nullptr, static_cast<TextureDX9 *>(target)->surface());

    d3d9_test_make_resettable(device());
    tick();
    // The retry starts over with a second before notice, so a handler must cope with two in a row
    // and no after notice between them.
    EXPECT_EQ((std::vector<std::string>{"h:before", "h:before", "h:after"}), log);
    EXPECT_FALSE(render->is_device_lost());
    EXPECT_NE(nullptr, static_cast<TextureDX9 *>(target)->surface());
    render->remove_reset_handler(&h);
    delete target;
}

TEST_F(ResetTest, DeviceMemoryNobodyReleasedMakesTheResetFatal) {
    // In this style the child process runs the test again from its start instead of carrying on
    // from a fork, so the setup and the buffer below are made there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No reset handler stands behind this buffer, so nothing releases it when the reset begins.
    VertexBuffer *kept = render->create_vertex_buffer("test:kept");
    ASSERT_TRUE(kept->_create(64, 0));
    // The block runs only in the child. The parent's device is never lost, which is why the buffer
    // can still be deleted normally afterwards.
    EXPECT_EXIT(
        {
            StderrFatalOutput::install();
            d3d9_test_lose_device(device());
            d3d9_test_make_resettable(device());
            render->reset_device();
        },
        testing::ExitedWithCode(13), "reseting failed: check for freeing all device resources");
    delete kept;
}

TEST_F(ResetTest, TheWatchIgnoresAHealthyDevice) {
    std::vector<std::string> log;
    RecordingHandler h(&log, "h");
    render->add_reset_handler(&h);
    tick();
    tick();
    EXPECT_TRUE(log.empty());
    render->remove_reset_handler(&h);
}

} // namespace
} // namespace video_test
