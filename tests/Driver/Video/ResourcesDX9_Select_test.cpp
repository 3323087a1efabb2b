// Putting a device resource into the device needs both the device and the object:
// either missing is a broken precondition named after the class's own source.
#include "VideoFixture.h"

#include <functional>

namespace video_test {
namespace {

// One selection that must fail: `expression` is the text of the condition expected to break,
// `file` the source name the assertion reports, and `select` makes the call.
struct SelectCase {
    const char *what;
    const char *file;
    const char *expression;
    std::function<void()> select;
};

// Passes when the call throws an AssertionFailure with the expected expression and file. Other
// exceptions are not caught here and fail the test through the framework.
void expect_assertion(const SelectCase &c) {
    SCOPED_TRACE(c.what);
    try {
        c.select();
        ADD_FAILURE() << "no assertion";
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ(c.expression, failure.expression);
        EXPECT_STREQ(c.file, failure.file);
    }
}

TEST(DeviceResourceSelect, WithoutADeviceTheDeviceIsNamedFirst) {
    // This test does not use the fixture, so it installs the log capture itself and closes the log
    // at the end.
    CaptureLogOutput::install();
    // With a null device the object is missing as well, so both preconditions are broken. The
    // expected expression shows that the device is checked first.
    VertexDeclDX9 decl("pkg:decl", nullptr);
    VertexProgDX9 prog("pkg:prog", nullptr);
    FragmentShaderDX9 shader("pkg:shader", nullptr);
    VertexBufferDX9 vb("pkg:vb", nullptr);
    IndexBufferDX9 ib("pkg:ib", nullptr);
    StateBlockDX9 block("pkg:block", nullptr);
    // The lambdas hold the resources by reference, so those are declared before the table and
    // outlive it.
    const SelectCase cases[] = {
        {"declaration", "video_VertexDeclDX9", "_d3d_device", [&] { decl.select_to_device(); }},
        {"vertex program", "video_VertexProgDX9", "_d3d_device", [&] { prog.select_to_device(); }},
        {"fragment shader", "video_FragmentShaderDX9", "_d3d_device", [&] { shader.select_to_device(); }},
        {"vertex buffer", "video_VertexBufferDX9", "_d3d_device", [&] { vb.select_to_device(0, 16, 0); }},
        {"index buffer", "video_IndexBufferDX9", "_d3d_device", [&] { ib.select_to_device(); }},
        {"state block", "video_StateBlockDX9", "_d3d_device", [&] { block.select_to_device(); }},
    };
    for (const SelectCase &c : cases)
        expect_assertion(c);
    Log::close();
}

TEST_F(VideoTest, WithoutAnObjectTheObjectIsNamed) {
    ASSERT_NE(nullptr, start());
    // Here the device is given but nothing has been loaded or created, which leaves the object as
    // the one broken precondition. The expected expressions are the names of the members holding
    // it.
    VertexDeclDX9 decl("pkg:decl", device());
    VertexProgDX9 prog("pkg:prog", device());
    FragmentShaderDX9 shader("pkg:shader", device());
    VertexBufferDX9 vb("pkg:vb", device());
    IndexBufferDX9 ib("pkg:ib", device());
    StateBlockDX9 block("pkg:block", device());
    const SelectCase cases[] = {
        {"declaration", "video_VertexDeclDX9", "_vdecl9", [&] { decl.select_to_device(); }},
        {"vertex program", "video_VertexProgDX9", "_vs9", [&] { prog.select_to_device(); }},
        {"fragment shader", "video_FragmentShaderDX9", "_ps9", [&] { shader.select_to_device(); }},
        {"vertex buffer", "video_VertexBufferDX9", "_vb9", [&] { vb.select_to_device(0, 16, 0); }},
        {"index buffer", "video_IndexBufferDX9", "_ib9", [&] { ib.select_to_device(); }},
        {"state block", "video_StateBlockDX9", "_sb9", [&] { block.select_to_device(); }},
    };
    for (const SelectCase &c : cases)
        expect_assertion(c);
    // Nothing made yet: no sizes, nothing to release.
    EXPECT_EQ(0u, vb.size());
    EXPECT_EQ(0u, ib.count());
    // Unloading a block that has no object counts as success, so cleanup code need not ask first.
    EXPECT_TRUE(block.unload());
}

} // namespace
} // namespace video_test
