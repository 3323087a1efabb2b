// The video component: device and batcher factories, the device resource pools,
// and the order in which they come up and go down.
#include "Driver/Video/VideoSystem.h"

#include "Core/Base/Assert.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/Render2DDX9.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/ResourcesDX9.h"
#include "Driver/Video/TextureAtlas.h"
#include "Driver/Video/TextureDX9.h"

namespace {

// Every pool asks the current device for its empty resources.
Render *current_render() { return VideoSystem::Instance()->render(); }

// The device resource pools, in the order they are registered.
ResourcePoolImpl<VertexDeclDX9> &vertex_decl_pool() {
    // Built on the first call and kept until the program ends, so registering and unregistering
    // see the same object. The other pools work the same way.
    static ResourcePoolImpl<VertexDeclDX9> pool("VertexDecl");
    return pool;
}
ResourcePoolImpl<VertexProgDX9> &vertex_prog_pool() {
    static ResourcePoolImpl<VertexProgDX9> pool("VertexProg");
    return pool;
}
ResourcePoolImpl<FragmentShaderDX9> &fragment_shader_pool() {
    static ResourcePoolImpl<FragmentShaderDX9> pool("FragmentShader");
    return pool;
}
ResourcePoolImpl<TextureDX9> &texture_pool() {
    static ResourcePoolImpl<TextureDX9> pool("Texture");
    return pool;
}
ResourcePoolImpl<StateBlockDX9> &state_block_pool() {
    static ResourcePoolImpl<StateBlockDX9> pool("Driver3DState");
    return pool;
}

// Maps an index to its pool, which lets initialize() and shutdown() walk the same set. Any index
// from 4 up yields the state block pool.
ResourcePool *device_pool(u32 i) {
    switch (i) {
    case 0: return &vertex_decl_pool();
    case 1: return &vertex_prog_pool();
    case 2: return &fragment_shader_pool();
    case 3: return &texture_pool();
    default: return &state_block_pool();
    }
}

// Must match the cases of device_pool(): a larger count would hand the cache the state block pool
// twice, a smaller one would leave pools out.
const u32 DevicePoolCount = 5;

} // namespace

// How this pool makes a resource: the current device creates it, so a device must exist by then.
// The cast is unchecked and relies on that device returning the Direct3D 9 type; the next three
// specialisations rest on the same rule.
template <> VertexDeclDX9 *ResourcePoolImpl<VertexDeclDX9>::Create(const char *name) {
    Render *render = current_render();
    ASSERT_AT("video_SystemDX9", __LINE__, render);
    return static_cast<VertexDeclDX9 *>(render->create_vertex_decl(name));
}

template <> VertexProgDX9 *ResourcePoolImpl<VertexProgDX9>::Create(const char *name) {
    Render *render = current_render();
    ASSERT_AT("video_SystemDX9", __LINE__, render);
    return static_cast<VertexProgDX9 *>(render->create_vertex_prog(name));
}

template <> FragmentShaderDX9 *ResourcePoolImpl<FragmentShaderDX9>::Create(const char *name) {
    Render *render = current_render();
    ASSERT_AT("video_SystemDX9", __LINE__, render);
    return static_cast<FragmentShaderDX9 *>(render->create_fragment_shader(name));
}

template <> TextureDX9 *ResourcePoolImpl<TextureDX9>::Create(const char *name) {
    Render *render = current_render();
    ASSERT_AT("video_SystemDX9", __LINE__, render);
    return static_cast<TextureDX9 *>(render->create_texture(name));
}

template <> StateBlockDX9 *ResourcePoolImpl<StateBlockDX9>::Create(const char *name) {
    Render *render = current_render();
    ASSERT_AT("video_SystemDX9", __LINE__, render);
    // This pool talks to the Direct3D 9 device layer directly.
    return static_cast<RenderDX9 *>(render)->create_state_block(name);
}

Render *create_RenderDX9() { return new RenderDX9(); }

Render2D *create_Render2DDX9() { return new Render2DDX9(); }

// A static inside the function exists from the first call on, so factories can be added before
// initialize() runs, whatever the order of static construction.
HashTab<VideoSystem::RenderFactory> &VideoSystem::render_factories() {
    static HashTab<RenderFactory> table(mem_tmp());
    return table;
}

HashTab<VideoSystem::Render2DFactory> &VideoSystem::render2d_factories() {
    static HashTab<Render2DFactory> table(mem_tmp());
    return table;
}

VideoSystem *VideoSystem::Instance() {
    static VideoSystem *instance = new VideoSystem();
    return instance;
}

VideoSystem::VideoSystem()
    : _render(nullptr), _render_class("RenderDX9"), _render2d(nullptr), _render2d_class("Render2DDX9") {}

VideoSystem::~VideoSystem() {}

// Takes effect at the next initialize(), which looks the factories up by the hash of these names.
// A device or batcher that already exists is not touched.
void VideoSystem::set_render_classes(const char *render_class, const char *render2d_class) {
    _render_class = render_class ? render_class : "";
    _render2d_class = render2d_class ? render2d_class : "";
}

// Brings things up in order of dependence: factories and atlas pool, device, resource pools, then
// the batcher that draws through the device. False means there is no working device.
bool VideoSystem::initialize(DataNode *node) {
    render_factories().insert(hash_string("RenderDX9"), &create_RenderDX9);
    render2d_factories().insert(hash_string("Render2DDX9"), &create_Render2DDX9);
    TextureAtlas::create_pool();

    if (_render) {
        // A device left from a failed initialisation is not made twice.
        _render->uninitialize();
        delete _render;
        _render = nullptr;
        // The atlases must not keep the deleted device, and the factory lookup below may still
        // fail and leave none.
        TextureAtlas::set_render(nullptr);
    }
    u32 render_id = hash_string(_render_class);
    RenderFactory *make = render_factories().find(render_id);
    Render *render = make ? (*make)() : nullptr;
    if (!render)
        return false;
    render->set_class_id(render_id);
    _render = render;
    TextureAtlas::set_render(render);
    Log::info(name(), "created \"%s\" render\n", _render_class);

    DataNode *render_node = node ? node->find_child("render") : nullptr;
    // The failed device stays in _render, where the next initialize() or shutdown() disposes of
    // it. No resource pool has been registered at this point.
    if (!_render->initialize(render_node))
        return false;

    ResourceCache *cache = ResourceCache::Instance();
    // Registered only once the device is initialised, because the pools create their resources
    // through it.
    for (u32 i = 0; i < DevicePoolCount; ++i)
        cache->register_pool(device_pool(i));

    u32 batcher_id = hash_string(_render2d_class);
    Render2DFactory *make2d = render2d_factories().find(batcher_id);
    // An unknown batcher class is not a failure: _render2d stays null and initialize() still
    // returns true, so users of the batcher must allow for null.
    _render2d = make2d ? (*make2d)() : nullptr;
    if (_render2d) {
        _render2d->set_class_id(batcher_id);
        // The batcher is given its device before it is asked to create resources.
        _render2d->set_render(_render);
        _render2d->create_resources(0);
    }
    return true;
}

bool VideoSystem::shutdown() {
    // The batcher goes first, while the device it was given still exists.
    if (_render2d) {
        _render2d->release_resources();
        delete _render2d;
        _render2d = nullptr;
    }
    // Also the result of a second call, since _render is null after the first.
    if (!_render)
        return false;
    // Atlases and pools are taken down before the device from which the pools' resources were
    // made.
    TextureAtlas::destroy_pool();
    ResourceCache *cache = ResourceCache::Instance();
    for (u32 i = 0; i < DevicePoolCount; ++i)
        cache->unregister_pool(device_pool(i));
    // The result is kept because the device is deleted either way; a failed uninitialize() is only
    // reported to the caller.
    bool result = _render->uninitialize();
    delete _render;
    _render = nullptr;
    TextureAtlas::set_render(nullptr);
    return result;
}
