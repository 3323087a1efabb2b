// The video component: device and batcher made by class name, the configuration
// node, the resource pools and the order of coming up and going down.
#include "VideoFixture.h"
#include "Core/IO/InMemStream.h"

#include "Driver/Video/Render2D.h"

namespace video_test {
namespace {

// Brings a video system up and down under different class names, configuration nodes and window
// states, and checks what each step leaves made, registered and logged. The tests share the
// fixture's video and render pointers: most go through start(), while those that expect a failure
// or pass a null node call video->initialize themselves. Pools are found by hashed class name in
// the one ResourceCache, and ~0u from the lookup means that no such pool is registered. Class
// names and factories have to be set before the initialization that is to use them.
u32 pool_index(const char *class_name) {
    ResourceCache *cache = ResourceCache::Instance();
    for (u32 i = 0; i < cache->pool_count(); ++i)
        if (cache->pool(i)->class_id()->hash() == hash_string(class_name))
            return i;
    return ~0u;
}

// The order is part of what is checked: entry i must sit i places after "VertexDecl" in the cache.
// If that pool is at 3, "Texture" must be at 6.
const char *const PoolNames[] = {"VertexDecl", "VertexProg", "FragmentShader", "Texture", "Driver3DState"};

TEST_F(VideoTest, InitializeMakesTheDeviceAndRegistersThePoolsInOrder) {
    ASSERT_NE(nullptr, start());
    EXPECT_EQ(hash_string("RenderDX9"), render->class_id());
    EXPECT_NE(nullptr, render->_device9());
    EXPECT_EQ(1, count_of("created \"RenderDX9\" render\n"));
    EXPECT_NE(std::string::npos, lines_of('i', "VideoSystem").find("created \"RenderDX9\" render\n"));
    // Only the first position is looked up freely, so pools registered earlier by others do no
    // harm, but a gap or a swap among these five fails.
    u32 first = pool_index(PoolNames[0]);
    // Stops here when the pool is missing, since ~0u + 1 wraps to 0 and the comparisons below
    // would then mislead.
    ASSERT_NE(~0u, first);
    for (u32 i = 1; i < countof(PoolNames); ++i)
        EXPECT_EQ(first + i, pool_index(PoolNames[i])) << PoolNames[i];

    EXPECT_TRUE(video->shutdown());
    EXPECT_EQ(nullptr, video->render());
    for (const char *name : PoolNames)
        EXPECT_EQ(~0u, pool_index(name)) << name;
    EXPECT_EQ(1, count_of("uninitialized\n"));
    EXPECT_EQ("", lines_of('W') + lines_of('E'));
}

// Every row starts and shuts down the same video object. The last row expects false and 0 right
// after a row that got true and 75, so it also shows that settings do not carry over.
TEST_F(VideoTest, RenderNodeSettingsReachTheDevice) {
    struct Case {
        const char *what;
        bool with_render;
        int nv;         // -1 absent, else the bool
        int vsync;      // -1 absent
        float refresh;  // < 0 absent
        bool want_nv, want_vsync;
        // The rate is cut to a whole number, not rounded: 59.9 gives 59, and -5 gives 0 like an
        // absent attribute.
        u32 want_refresh;
    } cases[] = {
        {"no render node: built-in defaults", false, -1, -1, -1.0f, false, false, 0},
        {"empty render node", true, -1, -1, -1.0f, false, false, 0},
        {"vsync and a refresh rate with a fraction", true, -1, 1, 59.9f, false, true, 59},
        {"NVPerfHUD asked for but absent", true, 1, 0, 75.0f, true, false, 75},
        {"a negative rate means the default", true, -1, -1, -5.0f, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The row without a render node leaves all three settings absent, so none of the attribute
        // writes below runs for it.
        DataNode *node = config(c.with_render);
        if (c.nv >= 0)
            render_attribute("use_nv_perfhud")->set_bool(c.nv != 0);
        if (c.vsync >= 0)
            render_attribute("vsync")->set_bool(c.vsync != 0);
        // A negative refresh normally marks the attribute as absent, so the row that really writes
        // -5 is recognised by the word "negative" in its description. Rewording that row would
        // quietly turn it into another absent case.
        if (c.refresh >= 0.0f || std::string(c.what).find("negative") != std::string::npos)
            render_attribute("full_screen_refresh")->set_number(c.refresh);
        ASSERT_NE(nullptr, start(node));
        EXPECT_EQ(c.want_nv, render->use_nv_perfhud());
        EXPECT_EQ(c.want_vsync, render->vsync());
        EXPECT_EQ(c.want_refresh, render->full_screen_refresh());
        // Without the profiling adapter the device is the HAL one on adapter 0.
        EXPECT_EQ(0u, render->adapter());
        EXPECT_TRUE(video->shutdown());
    }
}

TEST_F(VideoTest, NullNodeUsesTheDefaults) {
    ASSERT_TRUE(video->initialize(nullptr));
    render = static_cast<RenderDX9 *>(video->render());
    EXPECT_FALSE(render->vsync());
    EXPECT_EQ(0u, render->full_screen_refresh());
}

// A class name that cannot be resolved leaves no render object, so shutdown() returns false. In
// the failed-device test below the object exists and shutdown() returns true.
TEST_F(VideoTest, UnknownDeviceClassFailsQuietly) {
    video->set_render_classes("NoSuchRender", "Render2DDX9");
    EXPECT_FALSE(video->initialize(config()));
    EXPECT_EQ(nullptr, video->render());
    EXPECT_EQ(~0u, pool_index("Texture"));
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
    // Nothing was made, so nothing can be shut down.
    EXPECT_FALSE(video->shutdown());
}

TEST_F(VideoTest, FailedDeviceLeavesTheObjectButRegistersNoPool) {
    // No window and no size: the device cannot be made.
    Core::Instance()->set_size(0, 0);
    Core::Instance()->set_window(nullptr, false, nullptr);
    EXPECT_FALSE(video->initialize(config()));
    // A non-null render() is no sign of success: initialize() returned false, and the object stays
    // with a null _device9().
    ASSERT_NE(nullptr, video->render());
    EXPECT_EQ(nullptr, static_cast<RenderDX9 *>(video->render())->_device9());
    EXPECT_NE(std::string::npos, lines_of('E', "RenderDX9").find("failed to create device:\n"));
    EXPECT_EQ(~0u, pool_index("Texture"));
    EXPECT_EQ(nullptr, ResourceCache::Instance()->get_resource("Texture", "pkg:texture"));

    // Cleared so that the warnings read below come from the shutdown alone.
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(video->shutdown());
    EXPECT_EQ(nullptr, video->render());
    // Shutdown unregisters all five classes even though the failed start registered none, hence a
    // warning for each name.
    std::string warnings = lines_of('W', "ResourceCache");
    for (const char *name : PoolNames)
        EXPECT_NE(std::string::npos,
                  warnings.find(std::string("\"") + name + "\" class is not registered, ignoring unregister\n"))
            << name;
    EXPECT_EQ(1, count_of("uninitialized\n"));
}

// The counters are static because the video system destroys the batcher on shutdown, and the test
// still has to read them afterwards.
struct CountingBatcher : Render2D {
    // Nothing resets these, so the expected counts of 1 hold only while a single start in the
    // process makes this class.
    static int made, created, released, destroyed, last_arg;
    static Render2D *create() {
        ++made;
        return new CountingBatcher;
    }
    ~CountingBatcher() override { ++destroyed; }
    void begin() override {}
    void end() override {}
    bool create_resources(int arg) override {
        ++created;
        last_arg = arg;
        return false; // the video system does not act on it
    }
    bool release_resources() override {
        ++released;
        return true;
    }
    void draw_group(int) override {}
    void draw_geometry() override {}
};
// The initializer belongs to last_arg alone; the other counters start at zero as statics. Starting
// at -1 proves that the 0 seen later was really passed in.
int CountingBatcher::made, CountingBatcher::created, CountingBatcher::released, CountingBatcher::destroyed,
    CountingBatcher::last_arg = -1;

TEST_F(VideoTest, BatcherIsMadeByNameAndReleasedBeforeTheDevice) {
    // The factory is found by the hash of the name, so it must be in the table before start().
    // CountingBatcher sets no class id itself, yet class_id() must equal this same hash.
    VideoSystem::render2d_factories().insert(hash_string("TestBatcher"), &CountingBatcher::create);
    video->set_render_classes("RenderDX9", "TestBatcher");
    ASSERT_NE(nullptr, start());
    ASSERT_NE(nullptr, video->render2d());
    EXPECT_EQ(hash_string("TestBatcher"), video->render2d()->class_id());
    EXPECT_EQ(video->render(), video->render2d()->render()) << "handed the device it draws on";
    EXPECT_EQ(1, CountingBatcher::made);
    EXPECT_EQ(1, CountingBatcher::created);
    EXPECT_EQ(0, CountingBatcher::last_arg);
    EXPECT_TRUE(video->shutdown());
    EXPECT_EQ(nullptr, video->render2d());
    EXPECT_EQ(1, CountingBatcher::released);
    EXPECT_EQ(1, CountingBatcher::destroyed);
    // The table is reached through the class, not through this video object, so an entry left
    // behind could be picked up by later tests.
    VideoSystem::render2d_factories().erase(hash_string("TestBatcher"));

    // A batcher class nobody makes leaves the batcher out but the system up.
    video->set_render_classes("RenderDX9", "NoSuchBatcher");
    ASSERT_NE(nullptr, start());
    EXPECT_EQ(nullptr, video->render2d());
}

TEST_F(VideoTest, PoolsMakeDeviceResourcesAndAssertWithoutADevice) {
    ASSERT_NE(nullptr, start());
    ResourceCache *cache = ResourceCache::Instance();
    ResourcePool *decls = cache->find_pool(hash_string("VertexDecl"));
    ASSERT_NE(nullptr, decls);
    std::vector<u8> rec = device_record("VertexDecl", RenderClassTagDX9, elements_payload(textured_elements()));
    InMemStream in(rec.data(), u32(rec.size()));
    ASSERT_TRUE(decls->load("pkg:decl", &in));
    Resource *decl = cache->get_resource("VertexDecl", "pkg:decl");
    ASSERT_NE(nullptr, decl);
    EXPECT_TRUE(static_cast<VertexDeclDX9 *>(decl)->has_object());

    ResourcePool *blocks = cache->find_pool(hash_string("Driver3DState"));
    std::vector<u8> block = device_record("Driver3DState", RenderClassTagDX9, words({0, 0}));
    InMemStream block_in(block.data(), u32(block.size()));
    ASSERT_TRUE(blocks->load("pkg:state", &block_in));
    EXPECT_NE(nullptr, cache->get_resource("Driver3DState", "pkg:state"));

    ASSERT_TRUE(video->shutdown());
    // The pool object outlives its registration; without a device it refuses to make anything.
    CaptureLogOutput::lines().clear();
    // The first stream was used up by the earlier load, so the same record is read again through a
    // new one.
    InMemStream again(rec.data(), u32(rec.size()));
    // Caught by hand because the failed expression and file name are checked too. FAIL() returns
    // from the test, so the log check at the end runs only after an assertion was caught.
    try {
        decls->load("pkg:decl", &again);
        FAIL() << "no assertion";
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ("render", failure.expression);
        EXPECT_STREQ("video_SystemDX9", failure.file);
    }
    EXPECT_NE(std::string::npos, CaptureLogOutput::all_text().find("ResourcePoolImpl<VertexDeclDX9>::Create"));
}

} // namespace
} // namespace video_test
