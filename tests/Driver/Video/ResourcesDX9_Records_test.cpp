// Device records written by the package builder: a package of a declaration, a
// program, a shader and a state block loads into the device pools and selects into
// the device; descriptions that would make a broken record are refused by line.
#include "TextureFixture.h"

#include "DeviceWriter.h"

namespace video_test {
namespace {

// Adds to the texture fixture what the package builder needs: token files in the test directory,
// and a description parsed against that directory, so that the text can name the files without a
// path.
class DeviceRecordTest : public TextureTest {
public:
    // Binary mode matters: in text mode Windows would write an extra byte in front of each 0x0A
    // and spoil the tokens.
    void write_tokens(const std::string &file, const std::vector<u32> &tokens) {
        Bytes b = words(tokens);
        std::ofstream(path(file), std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
    }
    // On refusal the result is false and the reason is in *error; accepted lines end up as records
    // in the writer.
    bool describe(const std::string &text, PackageWriter *writer, std::string *error) {
        return packwriter::read_description(text, dir, writer, error);
    }
};

// The first token is the version token and the last one the end token. Vertex programs and pixel
// shaders differ in the upper half of the version token, 0xFFFE against 0xFFFF, which is how a
// swapped file is recognised in the refusal test.
const std::vector<u32> VertexProgramTokens = {0xFFFE0101u, 0x00000001u, 0xD00F0000u, 0x90E40001u, 0x0000FFFFu};
const std::vector<u32> FragmentShaderTokens = {0xFFFF0101u, 0x00000001u, 0x800F0000u, 0x90E40000u, 0x0000FFFFu};

TEST_F(DeviceRecordTest, ABuiltPackageLoadsAndSelectsIntoTheDevice) {
    write_tokens("sprite.vso", VertexProgramTokens);
    write_tokens("sprite.pso", FragmentShaderTokens);
    // The package name becomes the prefix of the resource names: "decl" is found as "Dev:decl"
    // after loading.
    PackageWriter writer("Dev");
    std::string error;
    ASSERT_TRUE(describe("vertexdecl decl 0:0:float3:position 0:12:color:color 0:16:float2:texcoord\n"
                         "vertexprog vprog sprite.vso\n"
                         "fragmentshader fshader sprite.pso\n"
                         "stateblock blend alphablendenable=true srcblend=srcalpha destblend=invsrcalpha zfunc=always "
                         "fogend=250.5 s1.addressu=clamp s0.minfilter=linear s1.addressv=0x3\n"
                         "stateblock empty\n",
                         &writer, &error))
        << error;
    // The declaration's body is the element list as the device takes it.
    const packwriter::Record &decl_record = writer.records()[0];
    // The payload starts with the four-character render class, and the body follows from byte 4.
    EXPECT_EQ(Bytes({'D', 'X', '9', ' '}), Bytes(decl_record.payload.begin(), decl_record.payload.begin() + 4));
    EXPECT_EQ(elements_payload(textured_elements()), Bytes(decl_record.payload.begin() + 4, decl_record.payload.end()));
    ASSERT_TRUE(load(writer));
    EXPECT_EQ("", lines_of('E'));

    // The lookup takes the class name together with the full resource name; the casts below rely
    // on the class name given here.
    auto *decl = static_cast<VertexDeclDX9 *>(cache->get_resource("VertexDecl", "Dev:decl"));
    ASSERT_NE(nullptr, decl);
    EXPECT_TRUE(decl->has_object());
    EXPECT_TRUE(decl->select_to_device());

    // Shaders are not in use: the byte code is kept as a record, no device object made.
    auto *vprog = static_cast<VertexProgDX9 *>(cache->get_resource("VertexProg", "Dev:vprog"));
    auto *fshader = static_cast<FragmentShaderDX9 *>(cache->get_resource("FragmentShader", "Dev:fshader"));
    ASSERT_NE(nullptr, vprog);
    ASSERT_NE(nullptr, fshader);
    EXPECT_FALSE(vprog->has_object());
    // Five tokens of 4 bytes make 20 bytes, so nothing was added to the files or cut from them on
    // the way through the package.
    EXPECT_EQ(4u * VertexProgramTokens.size(), vprog->code_size());
    EXPECT_EQ(4u * FragmentShaderTokens.size(), fshader->code_size());

    auto *blend = static_cast<StateBlockDX9 *>(cache->get_resource("Driver3DState", "Dev:blend"));
    auto *empty = static_cast<StateBlockDX9 *>(cache->get_resource("Driver3DState", "Dev:empty"));
    ASSERT_NE(nullptr, blend);
    ASSERT_NE(nullptr, empty);
    // A state block without states still gets a device object; otherwise selecting it would raise
    // an assertion.
    EXPECT_TRUE(empty->select_to_device());
    // Both states are moved away from what the block holds, so the values found after the
    // selection must come from the block.
    device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ASSERT_TRUE(blend->select_to_device());
    EXPECT_EQ(DWORD(TRUE), d3d9_test_render_state(device(), D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(DWORD(D3DBLEND_SRCALPHA), d3d9_test_render_state(device(), D3DRS_SRCBLEND));
    EXPECT_EQ(DWORD(D3DBLEND_INVSRCALPHA), d3d9_test_render_state(device(), D3DRS_DESTBLEND));
    EXPECT_EQ(DWORD(D3DCMP_ALWAYS), d3d9_test_render_state(device(), D3DRS_ZFUNC));
    // Direct3D takes this float state as the bit pattern in a DWORD. A plain conversion would give
    // 250, so the bits are copied with memcpy.
    float fog_end = 250.5f;
    DWORD fog_bits;
    memcpy(&fog_bits, &fog_end, 4);
    EXPECT_EQ(fog_bits, d3d9_test_render_state(device(), D3DRS_FOGEND));
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), d3d9_test_sampler_state(device(), 1, D3DSAMP_ADDRESSU));
    // The description gave this one as the number 0x3, which is the value of D3DTADDRESS_CLAMP; a
    // name and its number must lead to the same state.
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), d3d9_test_sampler_state(device(), 1, D3DSAMP_ADDRESSV));
    EXPECT_EQ(DWORD(D3DTEXF_LINEAR), d3d9_test_sampler_state(device(), 0, D3DSAMP_MINFILTER));

    // Unloading the package releases them with it.
    cache->unload_package("Dev");
    loaded.clear();
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(nullptr, cache->get_resource("VertexDecl", "Dev:decl"));
}

TEST_F(DeviceRecordTest, DescriptionsOfBrokenRecordsAreRefused) {
    write_tokens("good.vso", VertexProgramTokens);
    write_tokens("pixel.pso", FragmentShaderTokens);
    // It starts correctly but stops without 0x0000FFFF, so the search for the end token runs to
    // the end of the file.
    write_tokens("endless.vso", {0xFFFE0101u, 0x00000001u});
    { std::ofstream(path("odd.pso"), std::ios::binary).write("\x01\x01\xFF\xFF\xFF", 5); }
    // The rows go from missing parts to values out of range. Direct3D 9 has streams 0 to 15, so 16
    // is too high; an offset of 70000 does not fit the element's 16-bit field; 0x1FFFFFFFF needs
    // 33 bits; and 1.5 is no value for a state that takes whole numbers.
    struct Case {
        const char *line;
        const char *error;
    } cases[] = {
        {"vertexdecl d", "line 1: expected"},
        {"vertexdecl d 0:0:float9:position", "line 1: bad vertex element \"0:0:float9:position\""},
        {"vertexdecl d 0:0:float3", "line 1: bad vertex element \"0:0:float3\""},
        {"vertexdecl d 16:0:float3:position", "line 1: bad vertex element"},
        {"vertexdecl d 0:70000:float3:position", "line 1: bad vertex element"},
        {"vertexprog v pixel.pso", "line 1: vertex program does not start with its version token"},
        {"fragmentshader f good.vso", "line 1: fragment shader does not start with its version token"},
        {"vertexprog v endless.vso", "line 1: vertex program has no end token"},
        {"fragmentshader f odd.pso", "line 1: fragment shader of 5 bytes is not a whole number of tokens"},
        {"vertexprog v missing.vso", "line 1: "},
        {"stateblock s zfunc=sometimes", "line 1: bad state \"zfunc=sometimes\""},
        {"stateblock s lighting", "line 1: bad state \"lighting\""},
        {"stateblock s nosuchstate=1", "line 1: bad state \"nosuchstate=1\""},
        {"stateblock s s99999.minfilter=linear", "line 1: bad sampler in \"s99999.minfilter=linear\""},
        {"stateblock s alpharef=0x1FFFFFFFF", "line 1: bad state"},
        {"stateblock s zenable=1.5", "line 1: bad state"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A new writer for each row, so that an empty record list proves the refused line left
        // nothing behind.
        PackageWriter writer("Bad");
        std::string error;
        EXPECT_FALSE(describe(c.line, &writer, &error));
        EXPECT_EQ(0u, error.find(c.error)) << error;
        EXPECT_TRUE(writer.records().empty());
    }
    // Numbers stand for states and values the tables do not name.
    PackageWriter writer("Num");
    std::string error;
    ASSERT_TRUE(describe("stateblock s 7=1 s2.9=4 s2.minfilter=2\n", &writer, &error)) << error;
    EXPECT_EQ(Bytes({'D', 'X', '9', ' '}),
              Bytes(writer.records()[0].payload.begin(), writer.records()[0].payload.begin() + 4));
    // One render state, 7 = 1, then one sampler group. Its head 0x00020002 holds the number of
    // pairs in the upper half and the sampler in the lower: two pairs for sampler 2, 9 = 4 and 6 =
    // 2, where 6 is D3DSAMP_MINFILTER. The two separate s2 entries were joined into this one
    // group.
    EXPECT_EQ(words({1, 7, 1, 1, 0x00020002u, 9, 4, 6, 2}),
              Bytes(writer.records()[0].payload.begin() + 4, writer.records()[0].payload.end()));
}

} // namespace
} // namespace video_test
