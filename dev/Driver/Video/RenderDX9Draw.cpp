// RenderDX9's per-frame side: viewport, clears, scenes, matrices, the lazy
// selections that each draw sends, render targets and the device's resources.
#include "Driver/Video/RenderDX9.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Driver/Video/D3D9Error.h"
#include "Driver/Video/ResourcesDX9.h"
#include "Driver/Video/TextureDX9.h"

#include <cstring>

namespace {

// Passes the frame's work to Direct3D 9, part of it at once and part held back until a draw.
// Viewport, clears, shader constants, scissor rectangle and targets reach the device immediately,
// while the vertex declaration, shaders, streams, indices and textures are just remembered. Each
// draw method first runs _prepare_draw(), which sends what the device doesn't have yet, then draws
// and counts the draw in _stats; present() hands the counts over and clears them. Most selections
// carry an applied flag, so code that disturbs the device behind such a flag has to clear it.
const char *const Category = "RenderDX9";

// Copies element by element without transposing, so a caller passes a matrix already in Direct3D's
// row-vector layout, such as _view_t.
void to_d3d(const Matrix4<float> &m, D3DMATRIX *out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = m(r, c);
}

} // namespace

#define NEED_DEVICE() ASSERT_AT("video_RenderDX9", __LINE__, _d3d_device)

// ---- viewport, clears, scenes ----------------------------------------------------------------

bool RenderDX9::set_viewport(const Viewport &viewport) {
    NEED_DEVICE();
    D3DVIEWPORT9 vp = {viewport.x, viewport.y, viewport.width, viewport.height, viewport.min_z, viewport.max_z};
    return d3d9_check(_d3d_device->SetViewport(&vp), Category, "set_viewport() failed:\n%s\n");
}

bool RenderDX9::set_viewport(const u32 origin[2], const u32 size[2]) {
    Viewport vp = {origin[0], origin[1], size[0], size[1], 0.0f, 1.0f};
    return set_viewport(vp);
}

bool RenderDX9::get_viewport(Viewport &viewport) {
    NEED_DEVICE();
    D3DVIEWPORT9 vp;
    HRESULT hr = _d3d_device->GetViewport(&vp);
    if (!d3d9_check(hr, Category, "get_viewport() failed:\n%s\n"))
        return false;
    viewport = {vp.X, vp.Y, vp.Width, vp.Height, vp.MinZ, vp.MaxZ};
    return true;
}

bool RenderDX9::clear(u32 argb, float z) {
    NEED_DEVICE();
    _work_begins();
    // With no rectangles given, Direct3D clears the current viewport, not necessarily the whole
    // target. The result is checked after _work_ends(), so a failed clear still closes the
    // bracket.
    const HRESULT hr = _d3d_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, argb, z, 0);
    _work_ends();
    return d3d9_check(hr, Category, "clear() failed:\n%s\n");
}

bool RenderDX9::clear(u32 argb) {
    NEED_DEVICE();
    _work_begins();
    const HRESULT hr = _d3d_device->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 0.0f, 0);
    _work_ends();
    return d3d9_check(hr, Category, "clear() failed:\n%s\n");
}

bool RenderDX9::clear_z(float z) {
    NEED_DEVICE();
    _work_begins();
    const HRESULT hr = _d3d_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, z, 0);
    _work_ends();
    return d3d9_check(hr, Category, "clear_z() failed:\n%s\n");
}

bool RenderDX9::begin() {
    NEED_DEVICE();
    // The scene's drawing counts as the device's work until its end.
    if (!d3d9_check(_d3d_device->BeginScene(), Category, "begin() failed:\n%s\n"))
        return false;
    // Opened after BeginScene() has succeeded, so a failed begin() leaves no bracket open and must
    // not be followed by end().
    _work_begins();
    return true;
}

bool RenderDX9::end() {
    NEED_DEVICE();
    const HRESULT hr = _d3d_device->EndScene();
    _work_ends();
    return d3d9_check(hr, Category, "end() failed:\n%s\n");
}

bool RenderDX9::present() {
    NEED_DEVICE();
    _work_begins();
    HRESULT hr = _d3d_device->Present(nullptr, nullptr, nullptr, nullptr);
    _work_ends();
    // The counts are handed over and zeroed before the result is checked, so a frame whose
    // Present() fails, for example on a lost device, doesn't add its draws to the next one.
    _add_frame_statistics(_stats);
    memset(&_stats, 0, sizeof(_stats));
    return d3d9_check(hr, Category, "present() failed:\n%s\n");
}

// ---- matrices ------------------------------------------------------------------------------------

void RenderDX9::set_world_matrix(const Matrix4<float> &m) {
    _world = m;
    _world_t = m.transposed();
}

void RenderDX9::set_view_matrix(const Matrix4<float> &m) {
    // _view goes into the default program's product and _view_t to the fixed-function pipeline.
    // Writing through view_matrix() changes the first alone, so a change that must reach both
    // comes through here.
    _view = m;
    _view_t = m.transposed();
}

void RenderDX9::set_projection_matrix(const Matrix4<float> &m) {
    _projection = m;
    _projection_t = m.transposed();
}

// ---- resources -------------------------------------------------------------------------------------

VertexDecl *RenderDX9::create_vertex_decl(const char *name) {
    NEED_DEVICE();
    return new VertexDeclDX9(name, _d3d_device);
}

VertexProg *RenderDX9::create_vertex_prog(const char *name) {
    NEED_DEVICE();
    return new VertexProgDX9(name, _d3d_device);
}

FragmentShader *RenderDX9::create_fragment_shader(const char *name) {
    NEED_DEVICE();
    return new FragmentShaderDX9(name, _d3d_device);
}

VertexBuffer *RenderDX9::create_vertex_buffer(const char *name) {
    NEED_DEVICE();
    return new VertexBufferDX9(name, _d3d_device);
}

IndexBuffer *RenderDX9::create_index_buffer(const char *name) {
    NEED_DEVICE();
    return new IndexBufferDX9(name, _d3d_device);
}

Texture *RenderDX9::create_texture(const char *name) {
    NEED_DEVICE();
    return new TextureDX9(name, this, false);
}

Texture *RenderDX9::create_dynamic_texture(const char *name) {
    NEED_DEVICE();
    return new TextureDX9(name, this, true);
}

// ---- selections -------------------------------------------------------------------------------------

bool RenderDX9::select_vertex_decl(VertexDecl *decl) {
    // DefaultVertexDecl is a marker that is swapped for the real default here. Null is a separate
    // choice: it stays null, and _prepare_draw() then clears the declaration on the device.
    VertexDecl *wanted = decl == DefaultVertexDecl ? _default_vdecl : decl;
    if (wanted != _cur_vdecl) {
        _cur_vdecl = wanted;
        _vdecl_applied = 0;
    }
    return true;
}

bool RenderDX9::select_vertex_prog(VertexProg *prog) {
    VertexProg *wanted = prog == DefaultVertexProg ? _default_vprog : prog;
    // Without shader support any request becomes null, which steers _prepare_draw() to the
    // fixed-function transforms.
    if (!shaders_enabled())
        wanted = nullptr;
    if (wanted != _cur_vprog) {
        _cur_vprog = wanted;
        _vprog_applied = 0;
    }
    return true;
}

bool RenderDX9::select_fragment_shader(FragmentShader *shader) {
    FragmentShader *wanted = shader == DefaultFragmentShader ? _default_fshader : shader;
    if (!shaders_enabled())
        wanted = nullptr;
    if (wanted != _cur_fshader) {
        _cur_fshader = wanted;
        _fshader_applied = 0;
    }
    return true;
}

bool RenderDX9::set_vertexprog_const(u32 first, const float *data, u32 count) {
    NEED_DEVICE();
    if (!shaders_enabled())
        return false;
    // Constants aren't held back for a draw. count is in registers of four floats, so data must
    // hold 4 * count values: first 5 with count 2 fills c5 and c6 from eight floats.
    return d3d9_check(_d3d_device->SetVertexShaderConstantF(first, data, count), Category,
                      "failed to set float VS-const:\n%s\n");
}

bool RenderDX9::set_fragmentshader_const(u32 first, const float *data, u32 count) {
    NEED_DEVICE();
    if (!shaders_enabled())
        return false;
    return d3d9_check(_d3d_device->SetPixelShaderConstantF(first, data, count), Category,
                      "failed to set float PS-const:\n%s\n");
}

bool RenderDX9::set_stream_source(u32 stream, VertexBuffer *buffer, u32 offset, u32 stride) {
    // A stream out of range is dropped yet reported as success, so the return value doesn't reveal
    // it.
    if (stream >= StreamCount) {
        Log::error(Category, "can't use more thatn %u streams, ignoring set_stream_source\n", u32(StreamCount));
        return true;
    }
    StreamEntry &s = _streams[stream];
    s.buffer = buffer;
    s.stride = stride;
    s.offset = offset;
    // Marked unsent even if nothing changed, unlike set_texture(), so the stream is set again at
    // the next draw from buffers.
    s.applied = 0;
    return true;
}

bool RenderDX9::set_stream_source(u32 stream, VertexBuffer *buffer, u32 stride) {
    return set_stream_source(stream, buffer, 0, stride);
}

bool RenderDX9::set_indices(IndexBuffer *buffer) {
    // No applied flag is needed: _prepare_draw() sets the index buffer again for each indexed
    // draw.
    _indices = buffer;
    return true;
}

bool RenderDX9::set_texture(u32 stage, Texture *texture) {
    ASSERT_AT("video_RenderDX9", __LINE__, stage < countof(_cur_tex));
    TextureEntry &t = _cur_tex[stage];
    if (t.texture != texture) {
        t.texture = texture;
        t.applied = 0;
    }
    return true;
}

bool RenderDX9::apply_textures() {
    NEED_DEVICE();
    for (u32 stage = 0; stage < TextureStages; ++stage) {
        TextureEntry &t = _cur_tex[stage];
        if (t.applied)
            continue;
        if (t.texture) {
            TextureDX9 *texture = static_cast<TextureDX9 *>(t.texture);
            texture->select_to_device(stage);
            ++_stats.texture_selections;
            // A newly bound texture loads its own addressing and filters into the stage's sampler
            // cache. Filters set by hand between set_texture() and the next draw are therefore
            // overwritten; calling apply_textures() first and the filter setters after it lets
            // them stand.
            set_texture_address(stage, texture->address_u, texture->address_v);
            set_texture_filter(stage, texture->min_filter, texture->mag_filter);
            set_mip_filter(stage, texture->mip_filter);
        } else {
            d3d9_check(_d3d_device->SetTexture(stage, nullptr), Category, "SetTexture failed:\n%s\n");
        }
        t.applied = 1;
    }
    return true;
}

// ---- scissor ---------------------------------------------------------------------------------------------

bool RenderDX9::set_scissor_rect(const Rect &rect) {
    NEED_DEVICE();
    RECT r = {rect.left, rect.top, rect.right, rect.bottom};
    return d3d9_check(_d3d_device->SetScissorRect(&r), Category, "failed to set scissor rect:\n%s\n");
}

bool RenderDX9::get_scissor_rect(Rect *rect) {
    if (!rect)
        return false;
    NEED_DEVICE();
    RECT r;
    HRESULT hr = _d3d_device->GetScissorRect(&r);
    if (!d3d9_check(hr, Category, "failed to get scissor rect:\n%s\n"))
        return false;
    rect->top = r.top;
    rect->left = r.left;
    rect->right = r.right;
    rect->bottom = r.bottom;
    return true;
}

// ---- render targets ----------------------------------------------------------------------------------------

Texture *RenderDX9::get_render_target() {
    if (_back_buffer)
        return _render_target;
    NEED_DEVICE();
    IDirect3DSurface9 *surface = nullptr;
    // GetRenderTarget() adds a reference to the surface, which the failure path below gives back.
    // Whatever surface is the target at this moment becomes _back_buffer, so the first call has to
    // come while the device's own back buffer is bound.
    HRESULT hr = _d3d_device->GetRenderTarget(0, &surface);
    if (!d3d9_check(hr, Category, "failed to get render-target:\n%s\n"))
        return _render_target;
    TextureDX9 *wrapper = new TextureDX9(surface, this);
    if (!wrapper) {
        surface->Release();
        return _render_target;
    }
    _back_buffer = wrapper;
    _back_surface = surface;
    _render_target = wrapper;
    return wrapper;
}

bool RenderDX9::set_render_target(Texture *texture, u32 face) {
    if (!texture) {
        Log::error(Category, "set_render_target() without a texture\n");
        return false;
    }
    // The device goes first and _render_target follows on success, so a failure leaves the old
    // target recorded.
    if (!static_cast<TextureDX9 *>(texture)->set_as_render_target(face))
        return false;
    _render_target = texture;
    return true;
}

bool RenderDX9::set_render_target(Texture *texture) {
    if (!texture) {
        Log::error(Category, "set_render_target() without a texture\n");
        return false;
    }
    if (!static_cast<TextureDX9 *>(texture)->set_as_render_target())
        return false;
    _render_target = texture;
    return true;
}

Texture *RenderDX9::get_depth_stencil() {
    if (_depth_stencil)
        return _depth_stencil;
    NEED_DEVICE();
    IDirect3DSurface9 *surface = nullptr;
    HRESULT hr = _d3d_device->GetDepthStencilSurface(&surface);
    if (!d3d9_check(hr, Category, "failed to get render-target:\n%s\n"))
        return nullptr;
    // The wrapper can outlive the selection, so it is reused if the device still has the same
    // surface; the reference that GetDepthStencilSurface() added is then one too many.
    if (_depth_wrapper && _depth_wrapper->surface() == surface) {
        surface->Release(); // the wrapper holds this surface already
        _depth_stencil = _depth_wrapper;
        return _depth_stencil;
    }
    TextureDX9 *wrapper = new TextureDX9(surface, this);
    if (!wrapper) {
        surface->Release();
        return nullptr;
    }
    if (_depth_wrapper)
        delete _depth_wrapper;
    _depth_wrapper = wrapper;
    _depth_stencil = wrapper;
    return wrapper;
}

bool RenderDX9::set_depth_stencil(Texture *texture) {
    if (!texture) {
        Log::error(Category, "set_depth_stencil() without a texture\n");
        return false;
    }
    if (!static_cast<TextureDX9 *>(texture)->set_as_depth_stencil())
        return false;
    _depth_stencil = texture;
    return true;
}

// ---- drawing ---------------------------------------------------------------------------------------------------

void RenderDX9::_prepare_draw(bool streams, bool indexed) {
    if (_cur_vdecl) {
        // The flag is set on success alone, so a selection that failed is tried again at the next
        // draw. A null selection has no flag check and is sent each time.
        if (!_vdecl_applied && static_cast<VertexDeclDX9 *>(_cur_vdecl)->select_to_device())
            _vdecl_applied = 1;
    } else {
        d3d9_check(_d3d_device->SetVertexDeclaration(nullptr), Category, "SetVertexDeclaration failed:\n%s\n");
    }
    if (_cur_vprog) {
        if (!_vprog_applied && static_cast<VertexProgDX9 *>(_cur_vprog)->select_to_device())
            _vprog_applied = 1;
    } else {
        d3d9_check(_d3d_device->SetVertexShader(nullptr), Category, "SetVertexShader( NULL ) failed:\n%s\n");
    }
    if (_cur_fshader) {
        if (!_fshader_applied && static_cast<FragmentShaderDX9 *>(_cur_fshader)->select_to_device())
            _fshader_applied = 1;
    } else {
        d3d9_check(_d3d_device->SetPixelShader(nullptr), Category, "SetPixelShader( NULL ) failed:\n%s\n");
    }

    if (_cur_vdecl && _cur_vdecl == _default_vdecl && _cur_vprog && _cur_vprog == _default_vprog) {
        // The product acts on column vectors: world applies first, then view, then projection. Its
        // sixteen floats fill registers c3 to c6 at each draw with both defaults selected,
        // overwriting what a caller put there. A custom vertex program gets no matrices here, so
        // its caller supplies them as constants.
        Matrix4<float> combined = _projection * _view * _world;
        d3d9_check(_d3d_device->SetVertexShaderConstantF(3, combined.m, 4), Category, "failed to set VS-const:\n%s\n");
    } else if (!_cur_vprog) {
        // With no vertex program the fixed-function pipeline transforms the vertices and expects
        // row vectors, hence the transposed copies.
        D3DMATRIX m;
        to_d3d(_view_t, &m);
        _d3d_device->SetTransform(D3DTS_VIEW, &m);
        to_d3d(_projection_t, &m);
        _d3d_device->SetTransform(D3DTS_PROJECTION, &m);
    }

    if (streams) {
        for (u32 i = 0; i < StreamCount; ++i) {
            StreamEntry &s = _streams[i];
            if (s.applied)
                continue;
            if (s.buffer) {
                static_cast<VertexBufferDX9 *>(s.buffer)->select_to_device(i, s.stride, s.offset);
            } else {
                d3d9_check(_d3d_device->SetStreamSource(i, nullptr, 0, 0), Category,
                           "failed to set stream-source:\n%s\n");
            }
            s.applied = 1;
        }
    }
    // Sent without a flag, which also covers indexed_primitive_up(): Direct3D clears the device's
    // index buffer after such a draw.
    if (indexed) {
        if (_indices) {
            static_cast<IndexBufferDX9 *>(_indices)->select_to_device();
        } else {
            d3d9_check(_d3d_device->SetIndices(nullptr), Category, "SetIndices failed:\n%s\n");
        }
    }
    // Textures come before samplers because binding one can change the stage's sampler entries,
    // and _apply_sampler_states() then sends them for this same draw.
    apply_textures();
    _apply_render_states();
    _apply_sampler_states();
}

void RenderDX9::_count_draw(u32 type, u32 count) {
    ++_stats.draw_calls;
    // count is in primitives, not vertices: a strip of 12 vertices arrives as 10 and adds 10
    // triangles. Lines and points raise draw_calls alone.
    if (type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN)
        _stats.triangles += count;
}

bool RenderDX9::primitive_up(u32 type, u32 count, const void *vertices, u32 stride) {
    NEED_DEVICE();
    _prepare_draw(false, false);
    HRESULT hr = _d3d_device->DrawPrimitiveUP(D3DPRIMITIVETYPE(type), count, vertices, stride);
    _count_draw(type, count);
    ++_stats.user_memory_draws;
    if (!d3d9_check(hr, Category, "primitive_up() failed:\n%s\n"))
        return false;
    // Drawing from user memory leaves the device's stream 0 unset.
    if (_streams[0].buffer)
        _streams[0].applied = 0;
    return true;
}

bool RenderDX9::indexed_primitive_up(u32 type, u32 count, const void *vertices, u32 stride, u32 vertex_count,
                                     const u16 *indices) {
    NEED_DEVICE();
    _prepare_draw(false, false);
    // The 0 is the lowest vertex index and vertex_count the span above it, so the 16-bit indices
    // must lie in 0 to vertex_count - 1.
    HRESULT hr = _d3d_device->DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE(type), 0, vertex_count, count, indices,
                                                     D3DFMT_INDEX16, vertices, stride);
    _count_draw(type, count);
    ++_stats.user_memory_draws;
    if (!d3d9_check(hr, Category, "indexed_primitive_up() failed:\n%s\n"))
        return false;
    if (_streams[0].buffer)
        _streams[0].applied = 0;
    return true;
}

bool RenderDX9::primitive(u32 type, u32 count, u32 start_vertex) {
    NEED_DEVICE();
    _prepare_draw(true, false);
    HRESULT hr = _d3d_device->DrawPrimitive(D3DPRIMITIVETYPE(type), start_vertex, count);
    _count_draw(type, count);
    ++_stats.buffer_draws;
    return d3d9_check(hr, Category, "primitive() failed:\n%s\n");
}

bool RenderDX9::indexed_primitive(u32 type, u32 count, u32 base_vertex, u32 vertex_count) {
    NEED_DEVICE();
    _prepare_draw(true, true);
    // base_vertex is added to each index before the fetch: with base 100, index 5 reads vertex
    // 105. vertex_count covers the indices before that addition, and reading starts at the
    // buffer's first index.
    HRESULT hr = _d3d_device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(type), INT(base_vertex), 0, vertex_count, 0,
                                                   count);
    _count_draw(type, count);
    ++_stats.indexed_buffer_draws;
    return d3d9_check(hr, Category, "indexed_primitive() failed:\n%s\n");
}

// Defined here because the header merely forward-declares TextureDX9, and the conversion to
// Texture * needs the full class.
Texture *RenderDX9::white_texture() const { return _white_texture; }
