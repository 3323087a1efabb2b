// The video component: owns the rendering device and the 2D batcher, both made by
// class name, and registers the pools of the device's resource kinds.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Runtime/Component.h"
#include "Core/Containers/HashTab.h"
#include "Core/Base/Types.h"

class DataNode;
class Render;
class Render2D;

class VideoSystem : public Component {
public:
    typedef Render *(*RenderFactory)();
    typedef Render2D *(*Render2DFactory)();

    // Made on first call and kept until the process ends.
    static VideoSystem *Instance();

    VideoSystem();
    ~VideoSystem() override;

    const char *name() const override { return "VideoSystem"; }
    bool on_initialize(DataNode *node) override { return initialize(node); }
    bool on_uninitialize() override { return shutdown(); }

    Render *render() const { return _render; }
    Render2D *render2d() const { return _render2d; }

    // `node` is the component's configuration node, or null.
    bool initialize(DataNode *node);
    bool shutdown();

    // The class names looked up by initialize ("RenderDX9", "Render2DDX9" unless changed).
    const char *render_class() const { return _render_class; }
    const char *render2d_class() const { return _render2d_class; }
    void set_render_classes(const char *render_class, const char *render2d_class);

    // The program-wide factory tables, keyed by hash_string of the class name.
    static HashTab<RenderFactory> &render_factories();
    static HashTab<Render2DFactory> &render2d_factories();

private:
    Render *_render;
    const char *_render_class;
    Render2D *_render2d;
    const char *_render2d_class;
};

Render *create_RenderDX9();
Render2D *create_Render2DDX9();
