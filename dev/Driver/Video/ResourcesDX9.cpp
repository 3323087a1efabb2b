// Loading, selecting and releasing the Direct3D 9 pipeline resources.
#include "Driver/Video/ResourcesDX9.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Driver/Video/ComRelease.h"
#include "Driver/Video/D3D9Error.h"
#include "Driver/Video/RenderDX9.h"

namespace {

// Reads the record head and the render-class tag. The payload length (size - 16)
// lands in *payload; a wrong tag or a length that does not fit the stream fails.
bool read_record_head(InStream *stream, const char *category, u32 *payload) {
    // The five words are read in stream order, and size counts what follows it: the four other
    // head words, 16 bytes, plus the payload. A size of 40 therefore means 24 payload bytes in a
    // record of 44.
    u32 size = stream->read_LE_uint32();
    stream->read_LE_uint32(); // class id
    stream->read_LE_uint32(); // name position
    stream->read_LE_uint32(); // not interpreted
    u32 tag = stream->read_LE_uint32();
    if (tag != RenderClassTagDX9) {
        char text[5];
        // The tag's lowest byte comes first, matching the little-endian order in the stream, so
        // 0x20395844 prints as 'D', 'X', '9', space. Bytes outside printable ASCII become '?',
        // which keeps a damaged tag from putting control characters into the log.
        for (int i = 0; i < 4; ++i) {
            char c = char((tag >> (8 * i)) & 0xFF);
            text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        text[4] = '\0';
        Log::error(category, "unexpected render-class \"%s\", must be \"%s\"\n", text, "DX9 ");
        return false;
    }
    // Both values are unsigned, so they are compared before subtracting; a position past the end
    // counts as nothing left instead of wrapping to a huge number.
    u32 left = stream->size() > stream->cur_pos() ? stream->size() - stream->cur_pos() : 0;
    // The test for size < 16 must come first: with size 10, size - 16 would wrap to 4294967290.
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
    // A zero length skips the read, so judging an empty payload is left to the callers: to_tokens
    // and the vertex declaration refuse it, while a state block takes it as one without states.
    if (!body->resize(length) || (length && stream->read_bytes(length, body->data()) != length)) {
        Log::error(category, "record payload of %u bytes cannot be read\n", length);
        return false;
    }
    return true;
}

// Building the value byte by byte works at any alignment and host byte order: 44 58 39 20 in
// memory gives 0x20395844. The cast comes before the shift because a byte promoted to int and
// shifted by 24 could reach the sign bit.
u32 get_u32(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u32 get_u16(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8; }

// Byte code as tokens; its end token must lie inside it.
bool to_tokens(const Array<u8> &body, Array<DWORD> *tokens, const char *category) {
    u32 length = body.count();
    // The order of the tests matters: resize is reached only with a whole, nonzero number of
    // tokens. 12 bytes give 3 tokens, while 10 bytes fail at the remainder.
    if (length % 4 != 0 || length == 0 || !tokens->resize(length / 4)) {
        Log::error(category, "byte code of %u bytes is not a whole number of tokens\n", length);
        return false;
    }
    // Direct3D gets a pointer to the tokens but no length, and relies on the end token to stop.
    // The token is accepted at any position here; it need not be the last one.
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
    // A device for which no owner is found counts as one without shader use, so load_shader then
    // creates nothing and still succeeds.
    RenderDX9 *render = RenderDX9::owner_of(device);
    return render && render->shaders_enabled();
}

// What tells a vertex program from a fragment shader while loading.
struct ShaderKind {
    const char *category;
    // Given to ASSERT_AT in place of a file name, so that a failure in the shared loader still
    // tells which shader class was loading.
    const char *assert_file;
    const char *create_failure;
};

// Loads a program or shader record into *object through `create`. Without shader use the
// byte code is kept as a record only: no device object.
template <class Object, class Create>
bool load_shader(const ShaderKind &kind, InStream *stream, IDirect3DDevice9 *device, Resource *resource,
                 u32 self_size, u32 *code_size, Object *&object, Create create) {
    // Nothing in the resource changes until the whole payload has been read, so a bad head or a
    // short read leaves the earlier object and sizes in place.
    Array<u8> body(mem_tmp());
    if (!read_payload(stream, kind.category, &body))
        return false;
    // The caller passes its own size because sizeof(*resource) would measure only the Resource
    // base here.
    resource->mem_size = self_size;
    resource->mem_size_extra = body.count();
    *code_size = body.count();
    // The earlier object goes before shader use is checked, so a reload without shader use does
    // not keep an object that belongs to the old byte code. A failure further down therefore
    // leaves the resource without its former shader.
    release_com(object);
    if (!shaders_in_use(device))
        return true;
    Array<DWORD> tokens(mem_tmp());
    if (!to_tokens(body, &tokens, kind.category))
        return false;
    ASSERT_AT(kind.assert_file, __LINE__, device);
    // `create` writes straight into the caller's member. Clearing it on failure makes has_object()
    // report false and leaves nothing for a later _unload() to release.
    if (!d3d9_check(create(tokens.data(), &object), kind.category, kind.create_failure)) {
        object = nullptr;
        return false;
    }
    return true;
}

void log_code_info(const char *kind, const char *name, u32 code_size) {
    Log::raw("  [%s] \"%s\":\n", kind, name);
    Log::raw("    code size = %u bytes\n", code_size);
}

} // namespace

// ---- vertex declaration --------------------------------------------------------

VertexDeclDX9::VertexDeclDX9(const char *name, IDirect3DDevice9 *device)
    : VertexDecl(name), _d3d_device(device), _vdecl9(nullptr) {}

// The device layer is told first, while the device object still exists. The release has to happen
// in this destructor, because the base destructor can no longer reach this class's _unload().
VertexDeclDX9::~VertexDeclDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

// Parses and checks the complete element list before touching the current declaration, so a
// malformed record leaves the old one selectable. The memory sizes are already updated by then.
bool VertexDeclDX9::_load(InStream *stream) {
    Array<u8> body(mem_tmp());
    if (!read_payload(stream, "VertexDeclDX9", &body))
        return false;
    u32 length = body.count();
    mem_size = sizeof(*this);
    mem_size_extra = length;
    // Eight bytes per element, read field by field; the list must hold its end element.
    Array<D3DVERTEXELEMENT9> elements(mem_tmp());
    // A payload of 24 bytes gives 3 elements, the end element included; 20 bytes fail at the
    // remainder.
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
        // Stream 0xFF marks the end element. CreateVertexDeclaration receives no count and walks
        // the list up to this mark, so a list without it would be read past its end.
        ended = ended || e.Stream == 0xFF;
    }
    if (!ended) {
        Log::error("VertexDeclDX9", "vertex declaration without its end element\n");
        return false;
    }
    // Released only now, since CreateVertexDeclaration overwrites the pointer and the old
    // reference would otherwise be lost.
    _unload();
    ASSERT_AT("video_VertexDeclDX9", __LINE__, _d3d_device);
    if (!d3d9_check(_d3d_device->CreateVertexDeclaration(elements.data(), &_vdecl9), "VertexDeclDX9",
                    "failed to create DX9 vdecl:\n%s\n")) {
        _vdecl9 = nullptr;
        return false;
    }
    return true;
}

bool VertexDeclDX9::_unload() {
    release_com(_vdecl9);
    return true;
}

// Needs a successful _load() first; both asserts state that precondition.
bool VertexDeclDX9::select_to_device() {
    ASSERT_AT("video_VertexDeclDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_VertexDeclDX9", __LINE__, _vdecl9);
    return d3d9_check(_d3d_device->SetVertexDeclaration(_vdecl9), "VertexDeclDX9",
                      "SetVertexDeclaration failed:\n%s\n");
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
    log_code_info("VertexProgram", name.text(), _code_size);
}

// The lambda supplies the one device call that differs from the fragment shader. It runs, if at
// all, before load_shader returns, so capturing `this` raises no lifetime question.
bool VertexProgDX9::_load(InStream *stream) {
    static const ShaderKind kind = {"VertexProgDX9", "video_VertexProgDX9", "failed to create DX9 vprog:\n%s\n"};
    return load_shader(kind, stream, _d3d_device, this, sizeof(*this), &_code_size, _vs9,
                       [this](const DWORD *code, IDirect3DVertexShader9 **vs) {
                           return _d3d_device->CreateVertexShader(code, vs);
                       });
}

bool VertexProgDX9::_unload() {
    release_com(_vs9);
    return true;
}

// A load without shader use succeeds yet creates no shader, so success of _load() is not enough to
// call this; has_object() tells the two cases apart.
bool VertexProgDX9::select_to_device() {
    ASSERT_AT("video_VertexProgDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_VertexProgDX9", __LINE__, _vs9);
    return d3d9_check(_d3d_device->SetVertexShader(_vs9), "VertexProgDX9", "SetVertexShader failed:\n%s\n");
}

// ---- fragment shader ---------------------------------------------------------------

FragmentShaderDX9::FragmentShaderDX9(const char *name, IDirect3DDevice9 *device)
    : FragmentShader(name), _d3d_device(device), _ps9(nullptr), _code_size(0) {}

FragmentShaderDX9::~FragmentShaderDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

// The level is ignored. The code size is printed even when no device object was created, because
// load_shader stores it before that decision.
void FragmentShaderDX9::info(int level) {
    (void)level;
    log_code_info("FragmentShader", name.text(), _code_size);
}

// Follows the same path as the vertex program, through load_shader, with its own texts and
// CreatePixelShader as the creating call.
bool FragmentShaderDX9::_load(InStream *stream) {
    static const ShaderKind kind = {"FragmentShaderDX9", "video_FragmentShaderDX9",
                                    "failed to create DX9 pixel-shader:\n%s\n"};
    return load_shader(kind, stream, _d3d_device, this, sizeof(*this), &_code_size, _ps9,
                       [this](const DWORD *code, IDirect3DPixelShader9 **ps) {
                           return _d3d_device->CreatePixelShader(code, ps);
                       });
}

bool FragmentShaderDX9::_restore() {
    Log::warning("FragmentShaderDX9", "not-implemented method %s called\n", "FragmentShaderDX9::_restore");
    return true;
}

bool FragmentShaderDX9::_unload() {
    release_com(_ps9);
    return true;
}

// As with the vertex program, has_object() must hold: a load without shader use returns true but
// creates nothing to select.
bool FragmentShaderDX9::select_to_device() {
    ASSERT_AT("video_FragmentShaderDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_FragmentShaderDX9", __LINE__, _ps9);
    return d3d9_check(_d3d_device->SetPixelShader(_ps9), "FragmentShaderDX9", "SetPixelShader failed:\n%s\n");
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

// Vertex buffers do not come from a stream; _create() makes them and lock() gives access for
// filling them.
bool VertexBufferDX9::_load(InStream *stream) {
    (void)stream;
    return false;
}

// The size is reset together with the buffer, so _size does not go on describing a buffer that has
// been released.
bool VertexBufferDX9::_unload() {
    release_com(_vb9);
    _size = 0;
    return true;
}

bool VertexBufferDX9::construct_empty() {
    Log::warning("VertexBufferDX9", "not-implemented method %s called\n", "VertexBufferDX9::construct_empty");
    return false;
}

// Replaces the current buffer. The old one is released before the new one is requested, so a
// failed creation leaves no buffer and a size of 0.
bool VertexBufferDX9::_create(u32 size, u32 usage) {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _d3d_device);
    _unload();
    // A usage of 0 selects write-only; any other value is passed on as it is, without write-only
    // being added. The 0 after it means that no fixed vertex format is attached.
    HRESULT hr = _d3d_device->CreateVertexBuffer(size, usage ? usage : D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                 &_vb9, nullptr);
    if (!d3d9_check(hr, "VertexBufferDX9", "CreateVertexBuffer failed:\n%s\n")) {
        _vb9 = nullptr;
        return false;
    }
    _size = size;
    mem_size = sizeof(*this);
    mem_size_extra = size;
    return true;
}

// Offset and size are in bytes. The result is null on failure; after a successful lock, unlock()
// must follow before the device draws from the buffer.
void *VertexBufferDX9::lock(u32 offset, u32 size) {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _vb9);
    void *data = nullptr;
    if (!d3d9_check(_vb9->Lock(offset, size, &data, 0), "VertexBufferDX9", "lock() failed:\n%s\n"))
        return nullptr;
    return data;
}

bool VertexBufferDX9::unlock() {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _vb9);
    return d3d9_check(_vb9->Unlock(), "VertexBufferDX9", "unlock failed:\n%s\n");
}

bool VertexBufferDX9::select_to_device(u32 stream, u32 stride, u32 offset) {
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_VertexBufferDX9", __LINE__, _vb9);
    // SetStreamSource takes the offset before the stride, the reverse of this method's own
    // parameter order.
    return d3d9_check(_d3d_device->SetStreamSource(stream, _vb9, offset, stride), "VertexBufferDX9",
                      "SetStreamSource failed:\n%s\n");
}

// ---- index buffer ----------------------------------------------------------------------

IndexBufferDX9::IndexBufferDX9(const char *name, IDirect3DDevice9 *device)
    : IndexBuffer(name), _d3d_device(device), _ib9(nullptr) {}

IndexBufferDX9::~IndexBufferDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

// Index buffers are not read from a stream either; _create() is the way to get one.
bool IndexBufferDX9::_load(InStream *stream) {
    (void)stream;
    return false;
}

bool IndexBufferDX9::_restore() {
    Log::warning("IndexBufferDX9", "not-implemented method %s called\n", "IndexBufferDX9::_restore");
    return false;
}

// _count is cleared along with the buffer because lock() uses it as the default length.
bool IndexBufferDX9::_unload() {
    release_com(_ib9);
    _count = 0;
    return true;
}

// The old buffer is released before the count is checked, so even a refused count leaves this
// resource empty. The largest accepted count, 0x7FFFFFFF, needs 0xFFFFFFFE bytes; 0x80000000 would
// wrap to 0 bytes.
bool IndexBufferDX9::_create(u32 count, u32 usage) {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _d3d_device);
    _unload();
    // A count whose byte size does not fit is refused as the device would refuse it.
    HRESULT hr = count > 0x7FFFFFFFu ? D3DERR_INVALIDCALL
                                     : _d3d_device->CreateIndexBuffer(count * 2, usage ? usage : D3DUSAGE_WRITEONLY,
                                                                      D3DFMT_INDEX16, D3DPOOL_DEFAULT, &_ib9, nullptr);
    if (!d3d9_check(hr, "IndexBufferDX9", "CreateIndexBuffer failed:\n%s\n")) {
        _ib9 = nullptr;
        return false;
    }
    _count = count;
    mem_size = sizeof(*this);
    mem_size_extra = count * 2;
    return true;
}

// The offset is passed on in bytes, whereas count is in 16-bit indices and is doubled here. A
// count of 0 stands for the buffer's full _count: with _count 300, lock(0, 0) asks for 600 bytes.
void *IndexBufferDX9::lock(u32 offset, u32 count) {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _ib9);
    u32 n = count ? count : _count;
    void *data = nullptr;
    HRESULT hr = n > 0x7FFFFFFFu ? D3DERR_INVALIDCALL : _ib9->Lock(offset, n * 2, &data, 0);
    if (!d3d9_check(hr, "IndexBufferDX9", "lock failed:\n%s\n"))
        return nullptr;
    return data;
}

bool IndexBufferDX9::unlock() {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _ib9);
    return d3d9_check(_ib9->Unlock(), "IndexBufferDX9", "unlock failed:\n%s\n");
}

bool IndexBufferDX9::select_to_device() {
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_IndexBufferDX9", __LINE__, _ib9);
    return d3d9_check(_d3d_device->SetIndices(_ib9), "IndexBufferDX9", "SetIndices failed:\n%s\n");
}

// ---- state block -------------------------------------------------------------------------

StateBlockDX9::StateBlockDX9(const char *name, IDirect3DDevice9 *device)
    : StateBlock(name), _d3d_device(device), _sb9(nullptr) {}

StateBlockDX9::~StateBlockDX9() {
    RenderDX9::forget_resource(this);
    _unload();
}

// Replays the record's states into the device while it is recording, then lets construct_new()
// turn the recording into a block. The payload holds a render-state count with its 8-byte pairs,
// then a group count; each group has a 16-bit sampler, a 16-bit pair count and its pairs.
bool StateBlockDX9::_load(InStream *stream) {
    Array<u8> body(mem_tmp());
    if (!read_payload(stream, "StateBlockDX9", &body))
        return false;
    ASSERT_AT("video_StateBlockDX9", __LINE__, _d3d_device);
    // The payload is read beforehand so that a read failure returns with the device untouched.
    // Once recording has begun, the code below must reach construct_new(), since until then state
    // calls go into the recording instead of taking effect.
    if (!d3d9_check(_d3d_device->BeginStateBlock(), "StateBlockDX9", "BeginStateBlock failed:\n%s\n"))
        return false;
    // Every count is checked against what is left of the payload, so a damaged
    // record can neither read past it nor leave the device recording.
    const u8 *p = body.data();
    u32 left = body.count();
    bool intact = true;
    u32 render_count = 0;
    // Fewer than 4 bytes means no render states and is not treated as damage; an empty payload
    // thus yields an empty block.
    if (left >= 4) {
        render_count = get_u32(p);
        p += 4;
        left -= 4;
    }
    // Dividing what is left avoids the overflow of multiplying the count: 0x20000000 * 8 would
    // wrap to 0 and pass. With 20 bytes left, 2 pairs fit and 3 do not.
    if (render_count > left / 8) {
        intact = false;
        render_count = 0;
    }
    // The result of the check is not used, so one refused state does not end the loading.
    for (u32 i = 0; i < render_count; ++i, p += 8, left -= 8)
        d3d9_check(_d3d_device->SetRenderState(D3DRENDERSTATETYPE(get_u32(p)), get_u32(p + 4)), "StateBlockDX9",
                   "SetRenderState failed:\n%s\n");
    u32 group_count = 0;
    if (intact && left >= 4) {
        group_count = get_u32(p);
        p += 4;
        left -= 4;
    }
    // The group count itself has no upper check; each round needs 4 more bytes for its group head,
    // so an excessive count stops as soon as the payload runs out.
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
    // Called for a damaged record too, because EndStateBlock is what takes the device out of
    // recording. The partly filled block it may produce is dropped just below.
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
    release_com(_sb9);
    return true;
}

// Expects the device to be recording, as after BeginStateBlock. The new block goes into a local
// first, so when EndStateBlock fails the present block stays as it was.
bool StateBlockDX9::construct_new() {
    ASSERT_AT("video_StateBlockDX9", __LINE__, _d3d_device);
    IDirect3DStateBlock9 *block = nullptr;
    if (!d3d9_check(_d3d_device->EndStateBlock(&block), "StateBlockDX9", "EndStateBlock failed:\n%s\n"))
        return false;
    _unload();
    _sb9 = block;
    return true;
}

// Apply sets the recorded states on the device; states that were not recorded keep their current
// values.
bool StateBlockDX9::select_to_device() {
    ASSERT_AT("video_StateBlockDX9", __LINE__, _d3d_device);
    ASSERT_AT("video_StateBlockDX9", __LINE__, _sb9);
    return d3d9_check(_sb9->Apply(), "StateBlockDX9", "Apply failed:\n%s\n");
}
