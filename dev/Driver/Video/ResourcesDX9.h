// Direct3D 9 pipeline objects as engine resources: vertex declarations, vertex
// programs, fragment shaders, vertex and index buffers and recorded state blocks.
#pragma once

#include "Core/Base/Types.h"
#include "D3D9/d3d9.h"
#include "Driver/Video/Render.h"

class InStream;

// The render-class tag that every device record carries after its head: "DX9 ".
enum : u32 { RenderClassTagDX9 = 0x20395844u };

// Holds one device vertex declaration built from a stream record. _load() creates it,
// select_to_device() makes it current, and _unload() or the destructor releases it.
class VertexDeclDX9 : public VertexDecl {
public:
    VertexDeclDX9(const char *name, IDirect3DDevice9 *device);
    ~VertexDeclDX9() override;

    bool _load(InStream *stream) override;
    // Does nothing and reports success; it does not recreate a declaration that has been unloaded.
    bool _restore() override { return true; }
    bool _unload() override;

    bool select_to_device();
    bool has_object() const { return _vdecl9 != nullptr; }

private:
    // Stored without taking a reference and not released by this class, unlike the declaration
    // below, which it owns.
    IDirect3DDevice9 *_d3d_device;
    IDirect3DVertexDeclaration9 *_vdecl9;
};

// Vertex shader loaded from byte code. Depending on the device layer it may hold only the record's
// sizes, so check has_object() before selecting it.
class VertexProgDX9 : public VertexProg {
public:
    VertexProgDX9(const char *name, IDirect3DDevice9 *device);
    ~VertexProgDX9() override;

    void info(int level) override;
    bool _load(InStream *stream) override;
    bool _restore() override { return true; }
    bool _unload() override;

    bool select_to_device();
    bool has_object() const { return _vs9 != nullptr; }
    // Payload size in bytes of the last record read, counted even if no shader was created from
    // it.
    u32 code_size() const { return _code_size; }

private:
    IDirect3DDevice9 *_d3d_device;
    IDirect3DVertexShader9 *_vs9;
    u32 _code_size;
};

// Pixel-shader counterpart of VertexProgDX9, with the same rule that a successful load may leave
// has_object() false.
class FragmentShaderDX9 : public FragmentShader {
public:
    FragmentShaderDX9(const char *name, IDirect3DDevice9 *device);
    ~FragmentShaderDX9() override;

    void info(int level) override;
    bool _load(InStream *stream) override;
    bool _restore() override;
    bool _unload() override;

    bool select_to_device();
    bool has_object() const { return _ps9 != nullptr; }
    u32 code_size() const { return _code_size; }

private:
    IDirect3DDevice9 *_d3d_device;
    IDirect3DPixelShader9 *_ps9;
    u32 _code_size;
};

// Lives in the device's default pool: its owner releases it before a device reset.
class VertexBufferDX9 : public VertexBuffer {
public:
    VertexBufferDX9(const char *name, IDirect3DDevice9 *device);
    ~VertexBufferDX9() override;

    void info(int level) override;
    bool _load(InStream *stream) override;
    // Reports failure because nothing here rebuilds the buffer; after a release the owner has to
    // call _create() and fill it again.
    bool _restore() override { return false; }
    bool _unload() override;

    bool construct_empty() override;
    bool _create(u32 size, u32 usage) override;
    void *lock(u32 offset, u32 size) override;
    bool unlock() override;

    // All three arguments matter per stream: `stride` is the byte distance between vertices and
    // `offset` the byte position of the first one.
    bool select_to_device(u32 stream, u32 stride, u32 offset);
    bool has_object() const { return _vb9 != nullptr; }

private:
    IDirect3DDevice9 *_d3d_device;
    IDirect3DVertexBuffer9 *_vb9;
};

// 16-bit indices in the device's default pool.
class IndexBufferDX9 : public IndexBuffer {
public:
    IndexBufferDX9(const char *name, IDirect3DDevice9 *device);
    ~IndexBufferDX9() override;

    bool _load(InStream *stream) override;
    bool _restore() override;
    bool _unload() override;

    bool _create(u32 count, u32 usage) override;
    // `offset` counts bytes but `count` counts indices; a count of 0 uses the number given to
    // _create().
    void *lock(u32 offset, u32 count) override;
    bool unlock() override;

    bool select_to_device();
    bool has_object() const { return _ib9 != nullptr; }

private:
    IDirect3DDevice9 *_d3d_device;
    IDirect3DIndexBuffer9 *_ib9;
};

// A recorded set of render and sampler states that is applied in one call. It is filled either by
// _load() or by recording on the device and then calling construct_new().
class StateBlockDX9 : public StateBlock {
public:
    StateBlockDX9(const char *name, IDirect3DDevice9 *device);
    ~StateBlockDX9() override;

    bool _load(InStream *stream) override;
    bool _restore() override;
    bool _unload() override;

    // Ends the device's current recording and keeps the result, replacing any earlier block.
    bool construct_new() override;
    bool select_to_device();
    bool has_object() const { return _sb9 != nullptr; }

private:
    IDirect3DDevice9 *_d3d_device;
    IDirect3DStateBlock9 *_sb9;
};
