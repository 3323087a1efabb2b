// Loading, selecting and releasing the Direct3D 9 pipeline resources.
#include "Driver/Video/ResourcesDX9.h"

#include "Core/Assert.h"
#include "Core/Log.h"
#include "Core/Stream.h"
#include "Driver/Video/D3D9Error.h"
#include "Driver/Video/RenderDX9.h"

namespace {

// Reads the record head and the render-class tag. The payload length (size - 16)
// lands in *payload; a wrong tag or a length that does not fit the stream fails.
bool read_record_head(InStream *stream, const char *category, u32 *payload) {
    u32 size = stream->read_LE_uint32();
    stream->read_LE_uint32(); // class id
    stream->read_LE_uint32(); // name position
    stream->read_LE_uint32(); // not interpreted
    u32 tag = stream->read_LE_uint32();
    if (tag != RenderClassTagDX9) {
        char text[5];
        for (int i = 0; i < 4; ++i) {
            char c = char((tag >> (8 * i)) & 0xFF);
            text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        text[4] = '\0';
        Log::error(category, "unexpected render-class \"%s\", must be \"%s\"\n", text, "DX9 ");
        return false;
    }
    u32 left = stream->size() > stream->cur_pos() ? stream->size() - stream->cur_pos() : 0;
    if (size < 16 || size - 16 > left) {
        Log::error(category, "record size %u does not fit its stream (%u bytes left after the head)\n", size, left);
        return false;
    }
    *payload = size - 16;
    return true;
}

// The payload of the record into a block of its own.
bool read_payload(InStream *stream, const char *category, Array<u8> *body) {
    u32 length = 0;
    if (!read_record_head(stream, category, &length))
        return false;
    if (!body->resize(length) || (length && stream->read_bytes(length, body->data()) != length)) {
        Log::error(category, "record payload of %u bytes cannot be read\n", length);
        return false;
    }
    return true;
}

u32 get_u32(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u32 get_u16(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8; }

// Byte code as tokens; its end token must lie inside it.
bool to_tokens(const Array<u8> &body, Array<DWORD> *tokens, const char *category) {
    u32 length = body.count();
    if (length % 4 != 0 || length == 0 || !tokens->resize(length / 4)) {
        Log::error(category, "byte code of %u bytes is not a whole number of tokens\n", length);
        return false;
    }
    bool ended = false;
    for (u32 i = 0; i < length / 4; ++i) {
        (*tokens)[i] = get_u32(body.data() + 4 * i);
        ended = ended || (*tokens)[i] == 0x0000FFFFu;
    }
    if (!ended) {
        Log::error(category, "byte code without its end token\n");
        return false;
    }
    return true;
}

// Shader use is a property of the device layer that owns the device.
bool shaders_in_use(IDirect3DDevice9 *device) {
    RenderDX9 *render = RenderDX9::owner_of(device);
    return render && render->shaders_enabled();
}

} // namespace

// ---- vertex declaration --------------------------------------------------------

VertexDeclDX9::VertexDeclDX9(const char *name, IDirect3DDevice9 *device)
    : VertexDecl(name), _d3d_device(device), _vdecl9(nullptr) {}

VertexDeclDX9::~VertexDeclDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

bool VertexDeclDX9::_load(InStream *stream) {
    Array<u8> body(mem_tmp());
    if (!read_payload(stream, "VertexDeclDX9", &body))
        return false;
    u32 length = body.count();
    mem_size = sizeof(*this);
    mem_size_extra = length;
    // Eight bytes per element, read field by field; the list must hold its end element.
    Array<D3DVERTEXELEMENT9> elements(mem_tmp());
    u32 count = length / 8;
    if (length % 8 != 0 || count == 0 || !elements.resize(count)) {
        Log::error("VertexDeclDX9", "vertex declaration of %u bytes is not a list of elements\n", length);
        return false;
    }
    bool ended = false;
    for (u32 i = 0; i < count; ++i) {
        const u8 *p = body.data() + 8 * i;
        D3DVERTEXELEMENT9 &e = elements[i];
        e.Stream = WORD(get_u16(p));
        e.Offset = WORD(get_u16(p + 2));
        e.Type = p[4];
        e.Method = p[5];
        e.Usage = p[6];
        e.UsageIndex = p[7];
        ended = ended || e.Stream == 0xFF;
    }
    if (!ended) {
        Log::error("VertexDeclDX9", "vertex declaration without its end element\n");
        return false;
    }
    _unload();
    ASSERT_AT("video_VertexDeclDX9", __LINE__, _d3d_device);
    HRESULT hr = _d3d_device->CreateVertexDeclaration(elements.data(), &_vdecl9);
    if (FAILED(hr)) {
        _vdecl9 = nullptr;
        Log::error("VertexDeclDX9", "failed to create DX9 vdecl:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

bool VertexDeclDX9::_unload() {
    if (_vdecl9)
        _vdecl9->Release();
    _vdecl9 = nullptr;
    return true;
}

bool VertexDeclDX9::select_to_device() {
    ASSERT_AT("video_VertexDeclDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_VertexDeclDX9", __LINE__, _vdecl9);
    HRESULT hr = _d3d_device->SetVertexDeclaration(_vdecl9);
    if (FAILED(hr)) {
        Log::error("VertexDeclDX9", "SetVertexDeclaration failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

// ---- vertex program --------------------------------------------------------------

VertexProgDX9::VertexProgDX9(const char *name, IDirect3DDevice9 *device)
    : VertexProg(name), _d3d_device(device), _vs9(nullptr), _code_size(0) {}

VertexProgDX9::~VertexProgDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

void VertexProgDX9::info(int level) {
    (void)level;
    Log::raw("  [VertexProgram] \"%s\":\n", name.text());
    Log::raw("    code size = %u bytes\n", _code_size);
}

bool VertexProgDX9::_load(InStream *stream) {
    Array<u8> body(mem_tmp());
    if (!read_payload(stream, "VertexProgDX9", &body))
        return false;
    mem_size = sizeof(*this);
    mem_size_extra = body.count();
    _code_size = body.count();
    _unload();
    // Without shader use the byte code is kept as a record only: no device object.
    if (!shaders_in_use(_d3d_device))
        return true;
    Array<DWORD> tokens(mem_tmp());
    if (!to_tokens(body, &tokens, "VertexProgDX9"))
        return false;
    ASSERT_AT("video_VertexProgDX9", __LINE__, _d3d_device);
    HRESULT hr = _d3d_device->CreateVertexShader(tokens.data(), &_vs9);
    if (FAILED(hr)) {
        _vs9 = nullptr;
        Log::error("VertexProgDX9", "failed to create DX9 vprog:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

bool VertexProgDX9::_unload() {
    if (_vs9)
        _vs9->Release();
    _vs9 = nullptr;
    return true;
}

bool VertexProgDX9::select_to_device() {
    ASSERT_AT("video_VertexProgDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_VertexProgDX9", __LINE__, _vs9);
    HRESULT hr = _d3d_device->SetVertexShader(_vs9);
    if (FAILED(hr)) {
        Log::error("VertexProgDX9", "SetVertexShader failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

// ---- fragment shader ---------------------------------------------------------------

FragmentShaderDX9::FragmentShaderDX9(const char *name, IDirect3DDevice9 *device)
    : FragmentShader(name), _d3d_device(device), _ps9(nullptr), _code_size(0) {}

FragmentShaderDX9::~FragmentShaderDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

void FragmentShaderDX9::info(int level) {
    (void)level;
    Log::raw("  [FragmentShader] \"%s\":\n", name.text());
    Log::raw("    code size = %u bytes\n", _code_size);
}

bool FragmentShaderDX9::_load(InStream *stream) {
    Array<u8> body(mem_tmp());
    if (!read_payload(stream, "FragmentShaderDX9", &body))
        return false;
    mem_size = sizeof(*this);
    mem_size_extra = body.count();
    _code_size = body.count();
    _unload();
    // Without shader use the byte code is kept as a record only: no device object.
    if (!shaders_in_use(_d3d_device))
        return true;
    Array<DWORD> tokens(mem_tmp());
    if (!to_tokens(body, &tokens, "FragmentShaderDX9"))
        return false;
    ASSERT_AT("video_FragmentShaderDX9", __LINE__, _d3d_device);
    HRESULT hr = _d3d_device->CreatePixelShader(tokens.data(), &_ps9);
    if (FAILED(hr)) {
        _ps9 = nullptr;
        Log::error("FragmentShaderDX9", "failed to create DX9 pixel-shader:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

bool FragmentShaderDX9::_restore() {
    Log::warning("FragmentShaderDX9", "not-implemented method %s called\n", "FragmentShaderDX9::_restore");
    return true;
}

bool FragmentShaderDX9::_unload() {
    if (_ps9)
        _ps9->Release();
    _ps9 = nullptr;
    return true;
}

bool FragmentShaderDX9::select_to_device() {
    ASSERT_AT("video_FragmentShaderDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_FragmentShaderDX9", __LINE__, _ps9);
    HRESULT hr = _d3d_device->SetPixelShader(_ps9);
    if (FAILED(hr)) {
        Log::error("FragmentShaderDX9", "SetPixelShader failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

// ---- vertex buffer -------------------------------------------------------------------

VertexBufferDX9::VertexBufferDX9(const char *name, IDirect3DDevice9 *device)
    : VertexBuffer(name), _d3d_device(device), _vb9(nullptr) {}

VertexBufferDX9::~VertexBufferDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

void VertexBufferDX9::info(int level) {
    (void)level;
    Log::raw("  [VertexBuffer] \"%s\":\n", name.text());
}

bool VertexBufferDX9::_load(InStream *stream) {
    (void)stream;
    return false;
}

bool VertexBufferDX9::_unload() {
    if (_vb9)
        _vb9->Release();
    _vb9 = nullptr;
    _size = 0;
    return true;
}

bool VertexBufferDX9::construct_empty() {
    Log::warning("VertexBufferDX9", "not-implemented method %s called\n", "VertexBufferDX9::construct_empty");
    return false;
}

bool VertexBufferDX9::_create(u32 size, u32 usage) {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _d3d_device);
    _unload();
    HRESULT hr = _d3d_device->CreateVertexBuffer(size, usage ? usage : D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                 &_vb9, nullptr);
    if (FAILED(hr)) {
        _vb9 = nullptr;
        Log::error("VertexBufferDX9", "CreateVertexBuffer failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    _size = size;
    mem_size = sizeof(*this);
    mem_size_extra = size;
    return true;
}

void *VertexBufferDX9::lock(u32 offset, u32 size) {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _vb9);
    void *data = nullptr;
    HRESULT hr = _vb9->Lock(offset, size, &data, 0);
    if (FAILED(hr)) {
        Log::error("VertexBufferDX9", "lock() failed:\n%s\n", d3d9_error_text(u32(hr)));
        return nullptr;
    }
    return data;
}

bool VertexBufferDX9::unlock() {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _vb9);
    HRESULT hr = _vb9->Unlock();
    if (FAILED(hr)) {
        Log::error("VertexBufferDX9", "unlock failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

bool VertexBufferDX9::select_to_device(u32 stream, u32 stride, u32 offset) {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _vb9);
    HRESULT hr = _d3d_device->SetStreamSource(stream, _vb9, offset, stride);
    if (FAILED(hr)) {
        Log::error("VertexBufferDX9", "SetStreamSource failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

// ---- index buffer ----------------------------------------------------------------------

IndexBufferDX9::IndexBufferDX9(const char *name, IDirect3DDevice9 *device)
    : IndexBuffer(name), _d3d_device(device), _ib9(nullptr) {}

IndexBufferDX9::~IndexBufferDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

bool IndexBufferDX9::_load(InStream *stream) {
    (void)stream;
    return false;
}

bool IndexBufferDX9::_restore() {
    Log::warning("IndexBufferDX9", "not-implemented method %s called\n", "IndexBufferDX9::_restore");
    return false;
}

bool IndexBufferDX9::_unload() {
    if (_ib9)
        _ib9->Release();
    _ib9 = nullptr;
    _count = 0;
    return true;
}

bool IndexBufferDX9::_create(u32 count, u32 usage) {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _d3d_device);
    _unload();
    if (count > 0x7FFFFFFFu) {
        Log::error("IndexBufferDX9", "CreateIndexBuffer failed:\n%s\n", d3d9_error_text(u32(D3DERR_INVALIDCALL)));
        return false;
    }
    HRESULT hr = _d3d_device->CreateIndexBuffer(count * 2, usage ? usage : D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                D3DPOOL_DEFAULT, &_ib9, nullptr);
    if (FAILED(hr)) {
        _ib9 = nullptr;
        Log::error("IndexBufferDX9", "CreateIndexBuffer failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    _count = count;
    mem_size = sizeof(*this);
    mem_size_extra = count * 2;
    return true;
}

void *IndexBufferDX9::lock(u32 offset, u32 count) {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _ib9);
    u32 n = count ? count : _count;
    void *data = nullptr;
    HRESULT hr = n > 0x7FFFFFFFu ? D3DERR_INVALIDCALL : _ib9->Lock(offset, n * 2, &data, 0);
    if (FAILED(hr)) {
        Log::error("IndexBufferDX9", "lock failed:\n%s\n", d3d9_error_text(u32(hr)));
        return nullptr;
    }
    return data;
}

bool IndexBufferDX9::unlock() {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _ib9);
    HRESULT hr = _ib9->Unlock();
    if (FAILED(hr)) {
        Log::error("IndexBufferDX9", "unlock failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

bool IndexBufferDX9::select_to_device() {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _ib9);
    HRESULT hr = _d3d_device->SetIndices(_ib9);
    if (FAILED(hr)) {
        Log::error("IndexBufferDX9", "SetIndices failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}

// ---- state block -------------------------------------------------------------------------

StateBlockDX9::StateBlockDX9(const char *name, IDirect3DDevice9 *device)
    : StateBlock(name), _d3d_device(device), _sb9(nullptr) {}

StateBlockDX9::~StateBlockDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

bool StateBlockDX9::_load(InStream *stream) {
    Array<u8> body(mem_tmp());
    if (!read_payload(stream, "StateBlockDX9", &body))
        return false;
    ASSERT_AT("video_StateBlockDX9", __LINE__, _d3d_device);
    HRESULT hr = _d3d_device->BeginStateBlock();
    if (FAILED(hr)) {
        Log::error("StateBlockDX9", "BeginStateBlock failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    // Every count is checked against what is left of the payload, so a damaged
    // record can neither read past it nor leave the device recording.
    const u8 *p = body.data();
    u32 left = body.count();
    bool intact = true;
    u32 render_count = 0;
    if (left >= 4) {
        render_count = get_u32(p);
        p += 4;
        left -= 4;
    }
    if (render_count > left / 8) {
        intact = false;
        render_count = 0;
    }
    for (u32 i = 0; i < render_count; ++i, p += 8, left -= 8) {
        hr = _d3d_device->SetRenderState(D3DRENDERSTATETYPE(get_u32(p)), get_u32(p + 4));
        if (FAILED(hr))
            Log::error("StateBlockDX9", "SetRenderState failed:\n%s\n", d3d9_error_text(u32(hr)));
    }
    u32 group_count = 0;
    if (intact && left >= 4) {
        group_count = get_u32(p);
        p += 4;
        left -= 4;
    }
    for (u32 g = 0; intact && g < group_count; ++g) {
        if (left < 4) {
            intact = false;
            break;
        }
        u32 sampler = get_u16(p);
        u32 pairs = get_u16(p + 2);
        p += 4;
        left -= 4;
        if (pairs > left / 8) {
            intact = false;
            break;
        }
        for (u32 i = 0; i < pairs; ++i, p += 8, left -= 8)
            _d3d_device->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(get_u32(p)), get_u32(p + 4));
    }
    bool made = construct_new();
    if (!intact) {
        Log::error("StateBlockDX9", "state-block record \"%s\" is damaged\n", name.text());
        _unload();
        return false;
    }
    if (made) {
        mem_size = sizeof(*this);
        mem_size_extra = body.count();
    }
    return made;
}

bool StateBlockDX9::_restore() {
    Log::warning("StateBlockDX9", "not-implemented method %s called\n", "StateBlockDX9::_restore");
    return false;
}

bool StateBlockDX9::_unload() {
    if (_sb9)
        _sb9->Release();
    _sb9 = nullptr;
    return true;
}

bool StateBlockDX9::construct_new() {
    ASSERT_AT("video_StateBlockDX9", __LINE__, _d3d_device);
    IDirect3DStateBlock9 *block = nullptr;
    HRESULT hr = _d3d_device->EndStateBlock(&block);
    if (FAILED(hr)) {
        Log::error("StateBlockDX9", "EndStateBlock failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    _unload();
    _sb9 = block;
    return true;
}

bool StateBlockDX9::select_to_device() {
    ASSERT_AT("video_StateBlockDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_StateBlockDX9", __LINE__, _sb9);
    HRESULT hr = _sb9->Apply();
    if (FAILED(hr)) {
        Log::error("StateBlockDX9", "Apply failed:\n%s\n", d3d9_error_text(u32(hr)));
        return false;
    }
    return true;
}
