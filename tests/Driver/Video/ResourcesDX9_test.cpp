// Device resources read from package-style records: declarations, programs,
// shaders and state blocks; vertex and index buffers made on request.
#include "VideoFixture.h"
#include "Core/IO/InMemStream.h"

#include <functional>

namespace video_test {
namespace {

// Stored low byte first, the bytes 58 5A 59 57 read as X, Z, Y, W, which is the spelling the error
// lines quote.
const u32 BadTag = 0x57595A58u; // "XZYW"

// Starts the device layer before each test, because the resources are created through render and
// need its device.
class ResourceTest : public VideoTest {
public:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_NE(nullptr, start());
    }
    // The stream reads straight from the record's bytes and ends with this call, so the resource
    // has to take what it needs while loading.
    bool load(Resource *r, const std::vector<u8> &record) {
        InMemStream in(record.data(), u32(record.size()));
        return r->load(&in);
    }
};

TEST_F(ResourceTest, DamagedRecordsAreRefusedWithAReason) {
    std::vector<u8> decl = elements_payload(textured_elements());
    // Two real elements without the end element: 16 bytes, a whole number of elements, so the
    // length check passes and the missing end must be noticed.
    std::vector<u8> no_end = elements_payload({textured_elements()[0], textured_elements()[1]});
    // The last argument of device_record() replaces the true size word, as in 4000 against the 32
    // bytes present. Twelve bytes are one and a half elements. The block {1000, 7, 5} announces
    // 1000 states and holds one; {0, 1, 0x00050000} announces five pairs for sampler 0 and ends
    // there.
    struct Case {
        const char *what;
        const char *class_name;
        std::vector<u8> record;
        const char *category;
        const char *error;
    } cases[] = {
        {"declaration with another tag", "VertexDecl", device_record("VertexDecl", BadTag, decl), "VertexDeclDX9",
         "unexpected render-class \"XZYW\", must be \"DX9 \"\n"},
        {"program with another tag", "VertexProg", device_record("VertexProg", BadTag, words({0xFFFE0101u, 0xFFFF})),
         "VertexProgDX9", "unexpected render-class \"XZYW\", must be \"DX9 \"\n"},
        {"shader with another tag", "FragmentShader",
         device_record("FragmentShader", BadTag, words({0xFFFF0101u, 0xFFFF})), "FragmentShaderDX9",
         "unexpected render-class \"XZYW\", must be \"DX9 \"\n"},
        {"state block with another tag", "Driver3DState", device_record("Driver3DState", BadTag, words({0, 0})),
         "StateBlockDX9", "unexpected render-class \"XZYW\", must be \"DX9 \"\n"},
        {"declaration without its end element", "VertexDecl", device_record("VertexDecl", RenderClassTagDX9, no_end),
         "VertexDeclDX9", "vertex declaration without its end element\n"},
        {"declaration cut inside an element", "VertexDecl",
         device_record("VertexDecl", RenderClassTagDX9, std::vector<u8>(decl.begin(), decl.begin() + 12)),
         "VertexDeclDX9", "vertex declaration of 12 bytes is not a list of elements\n"},
        {"size word beyond the stream", "VertexDecl", device_record("VertexDecl", RenderClassTagDX9, decl, 4000),
         "VertexDeclDX9", "record size 4000 does not fit its stream (32 bytes left after the head)\n"},
        {"size word shorter than the head", "VertexProg", device_record("VertexProg", RenderClassTagDX9, {}, 8),
         "VertexProgDX9", "record size 8 does not fit its stream (0 bytes left after the head)\n"},
        {"state block counting more states than it holds", "Driver3DState",
         device_record("Driver3DState", RenderClassTagDX9, words({1000, 7, 5})), "StateBlockDX9",
         "state-block record \"pkg:res\" is damaged\n"},
        {"state block with a sampler group cut short", "Driver3DState",
         device_record("Driver3DState", RenderClassTagDX9, words({0, 1, 0x00050000u})), "StateBlockDX9",
         "state-block record \"pkg:res\" is damaged\n"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Resource *r = nullptr;
        // The class decides which factory makes the resource. They share the name "pkg:res"
        // because the state-block messages quote it.
        std::string kind = c.class_name;
        if (kind == "VertexDecl")
            r = render->create_vertex_decl("pkg:res");
        else if (kind == "VertexProg")
            r = render->create_vertex_prog("pkg:res");
        else if (kind == "FragmentShader")
            r = render->create_fragment_shader("pkg:res");
        else
            r = render->create_state_block("pkg:res");
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(load(r, c.record));
        // Compared as a whole, so a damaged record must give exactly this one error line in its
        // category.
        EXPECT_EQ(c.error, lines_of('E', c.category));
        // A refused load leaves the resource with the test, which has to delete it.
        delete r;
        // Nothing is left recording on the device.
        ASSERT_TRUE(render->begin_state_block("test:after"));
        // Ends the probe recording and deletes the block it yields. Direct3D records one block at
        // a time, so a failed load that left its recording open would have made the begin fail.
        delete render->end_state_block();
    }
}

TEST_F(ResourceTest, DeclarationsProgramsAndShaders) {
    VertexDecl *decl = render->create_vertex_decl("pkg:decl");
    ASSERT_TRUE(load(decl, device_record("VertexDecl", RenderClassTagDX9, elements_payload(textured_elements()))));
    EXPECT_TRUE(static_cast<VertexDeclDX9 *>(decl)->has_object());
    // mem_size is the size of the C++ object and mem_size_extra that of the element list: three
    // elements and the end marker, 4 * 8 = 32 bytes.
    EXPECT_EQ(u32(sizeof(VertexDeclDX9)), decl->mem_size);
    EXPECT_EQ(32u, decl->mem_size_extra);
    EXPECT_TRUE(decl->_restore());
    EXPECT_TRUE(static_cast<VertexDeclDX9 *>(decl)->select_to_device());
    delete decl;

    // Shader use is off: the byte code is accepted and no device object is made.
    VertexProg *prog = render->create_vertex_prog("pkg:prog");
    ASSERT_TRUE(load(prog, device_record("VertexProg", RenderClassTagDX9, words({0xFFFE0101u, 0x0000FFFFu}))));
    VertexProgDX9 *prog9 = static_cast<VertexProgDX9 *>(prog);
    EXPECT_FALSE(prog9->has_object());
    // The program is just a version token and an end token, two times 4 bytes.
    EXPECT_EQ(8u, prog9->code_size());
    CaptureLogOutput::lines().clear();
    prog->info(0);
    EXPECT_EQ("  [VertexProgram] \"pkg:prog\":\n    code size = 8 bytes\n", lines_of('r'));
    // The record was accepted, yet there is no device object to select, so the precondition on
    // _vs9 breaks even after a successful load.
    try {
        prog9->select_to_device();
        FAIL() << "no assertion";
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ("_vs9", failure.expression);
        EXPECT_STREQ("video_VertexProgDX9", failure.file);
    }
    delete prog;

    FragmentShader *shader = render->create_fragment_shader("pkg:shader");
    ASSERT_TRUE(load(shader, device_record("FragmentShader", RenderClassTagDX9, words({0xFFFF0101u, 0xFFFF}))));
    CaptureLogOutput::lines().clear();
    // The shader's _restore() reports success although it logs itself as not implemented; the
    // buffers and the state block return false in the same situation.
    EXPECT_TRUE(shader->_restore());
    EXPECT_EQ("not-implemented method FragmentShaderDX9::_restore called\n", lines_of('W', "FragmentShaderDX9"));
    shader->info(0);
    EXPECT_EQ("  [FragmentShader] \"pkg:shader\":\n    code size = 8 bytes\n", lines_of('r'));
    delete shader;
}

TEST_F(ResourceTest, VertexAndIndexBuffers) {
    IndexBuffer *ib = render->create_index_buffer("pkg:ib");
    // The first argument counts indices, not bytes: 300 indices of 16 bits take 600 bytes.
    ASSERT_TRUE(ib->_create(300, 0));
    EXPECT_EQ(300u, ib->count());
    EXPECT_EQ(600u, ib->mem_size_extra);
    // Offset 0 with size 0 locks the whole buffer, so its last index can be written.
    u16 *all = static_cast<u16 *>(ib->lock(0, 0));
    ASSERT_NE(nullptr, all);
    all[299] = 7;
    EXPECT_TRUE(ib->unlock());
    // The offset is in bytes: index 299 starts at 299 * 2 = 598, and the 7 written above must be
    // found there.
    u16 *part = static_cast<u16 *>(ib->lock(598, 1));
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(7u, part[0]);
    EXPECT_TRUE(ib->unlock());
    CaptureLogOutput::lines().clear();
    // Offset 600 is the first byte behind the buffer. The lock returns null and logs the failure,
    // and no unlock may follow.
    EXPECT_EQ(nullptr, ib->lock(600, 1));
    EXPECT_NE(std::string::npos, lines_of('E', "IndexBufferDX9").find("lock failed:\n"));
    EXPECT_FALSE(ib->_restore());
    EXPECT_EQ("not-implemented method IndexBufferDX9::_restore called\n", lines_of('W', "IndexBufferDX9"));
    InMemStream nothing(nullptr, 0);
    EXPECT_FALSE(ib->load(&nothing));
    delete ib;

    VertexBuffer *vb = render->create_vertex_buffer("pkg:vb");
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(vb->construct_empty());
    EXPECT_EQ("not-implemented method VertexBufferDX9::construct_empty called\n", lines_of('W', "VertexBufferDX9"));
    // A size of 0 is refused by the device and logged; the same object can still be created with a
    // proper size afterwards.
    EXPECT_FALSE(vb->_create(0, 0));
    EXPECT_NE(std::string::npos, lines_of('E', "VertexBufferDX9").find("CreateVertexBuffer failed:\n"));
    ASSERT_TRUE(vb->_create(64, 0));
    EXPECT_EQ(64u, vb->size());
    EXPECT_FALSE(vb->_restore());
    CaptureLogOutput::lines().clear();
    vb->info(0);
    EXPECT_EQ("  [VertexBuffer] \"pkg:vb\":\n", lines_of('r'));
    // The index buffer is already deleted, so this vertex buffer is what the count of 1 stands
    // for.
    EXPECT_EQ(1u, d3d9_test_default_pool_count(device()));
    ASSERT_TRUE(vb->_create(128, 0)); // a second creation lets the first buffer go
    EXPECT_EQ(1u, d3d9_test_default_pool_count(device()));
    delete vb;
    // Deleting the object releases the device buffer too; one left in the default pool would make
    // the next device reset fail.
    EXPECT_EQ(0u, d3d9_test_default_pool_count(device()));
}

TEST_F(ResourceTest, StateBlockRecordsApplyTheirStates) {
    StateBlock *empty = render->create_state_block("pkg:empty");
    // Zero render states and zero sampler groups is a valid record, and it still yields a device
    // object.
    EXPECT_TRUE(load(empty, device_record("Driver3DState", RenderClassTagDX9, words({0, 0}))));
    EXPECT_TRUE(static_cast<StateBlockDX9 *>(empty)->has_object());
    delete empty;

    StateBlock *block = render->create_state_block("pkg:block");
    // Two render states, of which the first does not exist, then one sampler group with a single
    // pair. The bad state comes first to show that the entries after it are still read.
    std::vector<u8> payload = words({2, 0 /* no such state */, 1, D3DRS_ZFUNC, D3DCMP_GREATER, 1,
                                     0x00010000u /* sampler 0, one pair */, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP});
    CaptureLogOutput::lines().clear();
    // The device refuses state 0 and this is logged, but the load goes on and succeeds with the
    // remaining states.
    ASSERT_TRUE(load(block, device_record("Driver3DState", RenderClassTagDX9, payload)));
    EXPECT_NE(std::string::npos, lines_of('E', "StateBlockDX9").find("SetRenderState failed:\n"));
    EXPECT_EQ(u32(D3DCMP_LESSEQUAL), d3d9_test_render_state(device(), D3DRS_ZFUNC)); // recorded, not applied
    // Selecting is what carries the recorded values into the device; until then the depth function
    // was still LESSEQUAL.
    EXPECT_TRUE(static_cast<StateBlockDX9 *>(block)->select_to_device());
    EXPECT_EQ(u32(D3DCMP_GREATER), d3d9_test_render_state(device(), D3DRS_ZFUNC));
    EXPECT_EQ(u32(D3DTADDRESS_CLAMP), d3d9_test_sampler_state(device(), 0, D3DSAMP_ADDRESSU));
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(block->_restore());
    EXPECT_EQ("not-implemented method StateBlockDX9::_restore called\n", lines_of('W', "StateBlockDX9"));
    EXPECT_TRUE(block->unload());
    // After unload() the object is gone, so a selection breaks the same precondition as for a
    // block that was never loaded.
    EXPECT_THROW(static_cast<StateBlockDX9 *>(block)->select_to_device(), AssertionFailure);
    delete block;
}

} // namespace
} // namespace video_test
