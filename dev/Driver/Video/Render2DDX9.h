// The sprite batcher over the Direct3D 9 device layer: a pixel projection per pass,
// its own vertex declaration and shaders, and one draw call per run of sprites that
// share a texture and a depth.
#pragma once

#include "Core/Base/Types.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"

class Render2DDX9 : public Render2D, public VideoRenderEventHandler {
public:
    enum : u32 {
        // Triangles per draw call; a longer run is drawn in several calls.
        MaxPrimitiveCount = 1000,
        MaxVertices = 3 * MaxPrimitiveCount,
    };

    Render2DDX9();
    ~Render2DDX9() override;

    void begin() override;
    bool create_resources(int unused) override;
    bool release_resources() override;
    void draw_group(int group) override;
    void draw_geometry() override;

    // Not registered with the device for resets; these serve an owner that wants to.
    void before_reset() override;
    void after_reset() override;

    VertexDecl *vertex_decl() const { return _vdecl; }
    FragmentShader *fragment_shader() const { return _fshader; }
    VertexProg *vertex_prog() const { return _vprog; }

    // The package-style records the three resources are loaded from.
    static u32 vertex_decl_record(u8 *out, u32 size);
    static u32 vertex_prog_record(u8 *out, u32 size);
    static u32 fragment_shader_record(u8 *out, u32 size);

private:
    void _create_resources();
    void _flush(Render *render, Texture *texture, u32 triangles);

    VertexDecl *_vdecl;
    FragmentShader *_fshader;
    VertexProg *_vprog;
    // A run's vertices, built here and drawn from user memory.
    SpriteVertex _vertices[MaxVertices];
};
