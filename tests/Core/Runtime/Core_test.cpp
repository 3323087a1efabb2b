// Components and Core: the logged life cycle, registration, configuration nodes,
// the timed per-tick step, frames and the statistics report.
#include "Core/Base/Assert.h"
#include "Core/Runtime/Core.h"
#include "Core/Runtime/Version.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"

#include "LogCapture.h"
#include "Core/TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace {

// Drives components and the Core on a hand-driven clock and compares the captured log lines, flags
// and timings with exact values. The test component writes its calls to a shared journal, which
// the fixture clears before each test, and can be told to refuse registration, fail a step or use
// up clock time. The Core registers components, hands each its configuration node, steps them and
// reports their share of the frame. Captured log text is the main evidence, so the capture is
// installed before a test body runs.
std::vector<std::string> journal; // what the components did, in order

// Each outcome is a public switch that a test sets before the call it affects. The clock may be
// null, and then no step takes measurable time of its own.
struct TestComponent : Component {
    TestComponent(const char *n, TestClock *c = nullptr) : label(n), clock(c) {}
    const char *name() const override { return label; }
    bool on_register() override { return agree; }
    bool on_initialize(DataNode *node) override {
        got_node = node;
        journal.push_back(std::string("init ") + label);
        // Time passes only here, inside the measured call, so the logged duration is exactly
        // init_ms.
        if (clock)
            clock->advance_ms(init_ms);
        return init_ok;
    }
    bool on_uninitialize() override {
        journal.push_back(std::string("uninit ") + label);
        return uninit_ok;
    }
    void on_update(int dt) override {
        updates.push_back(dt);
        if (clock)
            clock->advance_ms(update_ms);
    }
    const char *label;
    TestClock *clock;
    bool agree = true, init_ok = true, uninit_ok = true;
    double init_ms = 0, update_ms = 0;
    // Starts as a non-null dummy that is never dereferenced. A null found later therefore proves
    // that on_initialize() ran and was handed null, not that it was skipped.
    DataNode *got_node = reinterpret_cast<DataNode *>(1);
    std::vector<int> updates;
};

// Every captured line of one category, as "<level><text>".
std::vector<std::string> lines_of(const char *category) {
    std::vector<std::string> out;
    // The category of a component's lines is its name, so a test can pick out one component. The
    // level letter is put in front, which is why expected texts start with doubled letters such as
    // "iinitializing".
    for (const CapturedLine &l : CaptureLogOutput::lines())
        if (l.category == category)
            out.push_back(std::string(1, l.level) + l.text);
    return out;
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        journal.clear();
    }
    void TearDown() override { Log::close(); }
};

// Runs one initialize() and one uninitialize() per row. BadInit shows the least obvious path: the
// failed start leaves the component active but not initialized, so uninitialize() only warns,
// reports success and leaves it active. BadUninit stays both active and initialized after its
// failure.
TEST_F(CoreTest, ComponentLifeCycleLines) {
    struct Case {
        const char *name;
        bool init_ok, uninit_ok;
        std::vector<std::string> expected;
        bool initialized_after_init, active_after_uninit, initialized_after_uninit;
    } cases[] = {
        {"Good", true, true,
         {"iinitializing...\n", "iinitialized in 2.50ms\n", "iun-initializing...\n", "iun-initialized\n"}, true,
         false, false},
        {"BadInit", false, true, {"iinitializing...\n", "Einitialization FAILED\n",
                                  "Wnot initialized, ignoring uninitialize()\n"},
         false, true, false},
        {"BadUninit", true, false,
         {"iinitializing...\n", "iinitialized in 2.50ms\n", "iun-initializing...\n", "Eun-initialization FAILED\n"},
         true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        TestComponent comp(c.name, &clock);
        comp.init_ok = c.init_ok;
        comp.uninit_ok = c.uninit_ok;
        // Printed with two decimals, hence "2.50ms" in the expected lines.
        comp.init_ms = 2.5;
        EXPECT_EQ(0, comp.active);
        EXPECT_EQ(c.init_ok, comp.initialize(nullptr));
        EXPECT_EQ(nullptr, comp.got_node);
        EXPECT_EQ(1, comp.active); // active whatever the result
        EXPECT_EQ(c.initialized_after_init, comp.is_initialized());
        // A component that never initialized gets true here whatever its uninit_ok says, since its
        // on_uninitialize() is not reached.
        EXPECT_EQ(c.init_ok ? c.uninit_ok : true, comp.uninitialize());
        EXPECT_EQ(c.active_after_uninit, comp.active != 0);
        EXPECT_EQ(c.initialized_after_uninit, comp.is_initialized());
        EXPECT_EQ(c.expected, lines_of(c.name));
    }
}

TEST_F(CoreTest, SecondInitializeOnlyWarns) {
    TestComponent comp("Twice");
    EXPECT_TRUE(comp.initialize(nullptr));
    comp.init_ok = false; // would fail, but is not called again
    // Returns true because the component is still initialized from the first call; the journal
    // below holds one entry, so on_initialize() did not run again.
    EXPECT_TRUE(comp.initialize(nullptr));
    EXPECT_EQ((std::vector<std::string>{"init Twice"}), journal);
    EXPECT_EQ("Walready initialized, ignoring second initialize()\n", lines_of("Twice").back());
    EXPECT_TRUE(comp.is_initialized());
}

// A component that declines is still listed and still counts, but its active flag stays 0. Indexes
// follow the order of registration, and an index past the end gives null.
TEST_F(CoreTest, RegistrationActivatesOnlyWhenTheComponentAgrees) {
    Core core;
    TestComponent yes("Yes"), no("No");
    no.agree = false;
    core.register_component(&yes);
    core.register_component(&no);
    EXPECT_EQ(1, yes.active);
    EXPECT_EQ(0, no.active);
    EXPECT_EQ(2u, core.component_count());
    EXPECT_STREQ("Yes", core.component_name(0));
    EXPECT_STREQ("No", core.component_name(1));
    EXPECT_EQ(nullptr, core.component_name(2));
    EXPECT_EQ(nullptr, core.component(2));
    EXPECT_EQ((std::vector<std::string>{"i\"Yes\" component registered\n", "i\"No\" component registered\n"}),
              lines_of("Core"));
    // The assertion comes before the list is touched, so the count below is still 2.
    EXPECT_THROW(core.register_component(nullptr), AssertionFailure);
    EXPECT_EQ(2u, core.component_count());

    // A later run in the same process registers its own afresh.
    core.unregister_components();
    EXPECT_EQ(0u, core.component_count());
    EXPECT_EQ(nullptr, core.component(0));
    core.register_component(&no);
    EXPECT_EQ(1u, core.component_count());
    EXPECT_STREQ("No", core.component_name(0));
}

// Three sibling nodes differ by case or only by position, and each holds a different attribute, so
// the attribute found tells which node was chosen. Failing is registered first to show that its
// failure does not keep the later ones from starting.
TEST_F(CoreTest, ComponentsGetTheirOwnConfigurationNodeInRegistrationOrder) {
    const char text[] = "config\n{\n  component\n  {\n    Alpha\n    {\n      x:n = 1\n    }\n"
                        "    alpha\n    {\n      y:n = 2\n    }\n    Alpha\n    {\n      z:n = 3\n    }\n  }\n}\n";
    DataTree tree;
    DataParser parser;
    ASSERT_TRUE(parser.parse_text(text, u32(strlen(text)), "test.lcfg", &tree));
    Core core;
    TestComponent alpha("Alpha"), beta("Beta"), failing("Failing");
    failing.init_ok = false;
    core.register_component(&failing);
    core.register_component(&alpha);
    core.register_component(&beta);
    core.initialize_components(&tree);
    // The first exact match; none for a missing child; a failure stops nobody.
    ASSERT_NE(nullptr, alpha.got_node);
    // Only the first "Alpha" holds x; "alpha" holds y and the second "Alpha" holds z. The match is
    // therefore case-sensitive and stops at the first hit.
    EXPECT_NE(nullptr, alpha.got_node->find_attribute("x"));
    EXPECT_EQ(nullptr, beta.got_node);
    EXPECT_TRUE(alpha.is_initialized());
    EXPECT_TRUE(beta.is_initialized());
    EXPECT_FALSE(failing.is_initialized());
    core.uninitialize_components();
    // Shutdown runs in registration order too, not in reverse. Failing has no "uninit" entry
    // because it never became initialized.
    EXPECT_EQ((std::vector<std::string>{"init Failing", "init Alpha", "init Beta", "uninit Alpha", "uninit Beta"}),
              journal);
}

TEST_F(CoreTest, NoTreeMeansNullNodes) {
    Core core;
    TestComponent alpha("Alpha");
    core.register_component(&alpha);
    core.initialize_components(nullptr);
    EXPECT_EQ(nullptr, alpha.got_node);
    EXPECT_TRUE(alpha.is_initialized());
}

// One registered component uses 3 ms and one plain updatable 2 ms in the same pass. The Core must
// charge the 3 ms to the component and leave 2 ms for everything else.
TEST_F(CoreTest, UpdateTimesTheComponentsAndTheRest) {
    TestClock clock;
    Core core;
    TestComponent comp("Timed", &clock);
    comp.update_ms = 3.0;
    struct Other : Updatable {
        // Set by hand, because only registration with the Core activates an object and this one is
        // not registered there.
        explicit Other(TestClock *c) : clock(c) { active = 1; }
        void update(int) override { clock->advance_ms(2.0); }
        TestClock *clock;
    } other(&clock);
    core.register_component(&comp);
    // If a zero step ran a pass, the component would record a call here and its first-update zero
    // would already be spent.
    core.update(0); // no pass at all
    EXPECT_TRUE(comp.updates.empty());
    core.update(16);
    core.update(17);
    // The first update of an object is given 0 instead of the step, so 16 never appears.
    EXPECT_EQ((std::vector<int>{0, 17}), comp.updates);
    EXPECT_FLOAT_EQ(3.0f, comp.last_update_ms());
    EXPECT_DOUBLE_EQ(3.0, core.component_update_ms(0));
    EXPECT_NEAR(2.0, core.updatable_update_ms(), 1e-9);
}

// The frame lasts 20 ms on the clock: 5 in the component and 15 added by hand. That gives 1000 /
// 20 = 50 frames per second and a share of 5 / 20 = 25 percent.
TEST_F(CoreTest, FramesAndStatisticsReport) {
    TestClock clock;
    Core core;
    TestComponent comp("Timed", &clock);
    comp.update_ms = 5.0;
    core.register_component(&comp);
    core.begin_frame();
    // This 20 is only the step passed to the objects; the measured frame time comes from the
    // clock.
    core.update(20);
    clock.advance_ms(15.0);
    core.end_frame();
    EXPECT_EQ(1u, core.frame_count());
    EXPECT_FLOAT_EQ(20.0f, core.frame_ms());
    EXPECT_FLOAT_EQ(50.0f, core.fps());
    // Drops the registration line, so that the report is compared alone and whole.
    CaptureLogOutput::lines().clear();
    core.print_statistics("stats");
    std::string dashes(40, '-');
    std::vector<std::string> expected = {"stats\n",
                                         "fps: 50.000000\n",
                                         dashes + "\n",
                                         "Name                 t,ms   %    \n",
                                         dashes + "\n",
                                         "Updatable update     0.00   0.00\n",
                                         "Timed                5.00   25.00\n"};
    std::vector<std::string> got;
    for (const CapturedLine &l : CaptureLogOutput::lines())
        got.push_back(l.text);
    EXPECT_EQ(expected, got);
}

// The clock does not move between the two calls, so the frame is 0 ms long. The rate is then
// reported as 0 rather than found by dividing by zero.
TEST_F(CoreTest, FrameTooShortToMeasureHasNoRate) {
    TestClock clock;
    Core core;
    core.begin_frame();
    core.end_frame();
    EXPECT_EQ(0.0f, core.frame_ms());
    EXPECT_EQ(0.0f, core.fps());
    core.print_statistics("");
    EXPECT_TRUE(CaptureLogOutput::contains("fps: 0.000000\n"));
}

// A null caption is kept as an empty string, so caption() can be read at once. The size is stored
// even though there is no window.
TEST_F(CoreTest, WindowCaptionSizeAndMinimizing) {
    Core core;
    core.set_window(nullptr, true, nullptr);
    EXPECT_STREQ("", core.caption());
    EXPECT_TRUE(core.is_fullscreen());
    core.set_size(320, 240);
    EXPECT_EQ(320, core.width());
    EXPECT_EQ(240, core.height());
    EXPECT_FALSE(core.show_minimized(true)); // no window
    core.set_window(nullptr, false, "Caption");
    EXPECT_STREQ("Caption", core.caption());
}

// The report depends on the machine and the build, so its lines are matched by pattern. Their
// order is fixed: version, CPU, OS, then the closing line.
TEST_F(CoreTest, StartUpReportLines) {
    Core core;
    core.initialize(reinterpret_cast<HINSTANCE>(0x1234));
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(0x1234), core.hinstance());
    std::vector<std::string> lines = lines_of("Core");
    ASSERT_EQ(4u, lines.size());
    // The project's version, as the main menu shows it.
    const std::string version = std::to_string(program_version().major) + "\\." +
                                std::to_string(program_version().minor) + "\\." +
                                std::to_string(program_version().build);
    // The day may be padded with a space, as in the compiler's __DATE__, so its first place
    // accepts a blank or a digit.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("iversion " + version + " compiled [A-Z][a-z]{2} [ 0-9]\\d \\d{4} "
                                                      "at \\d\\d:\\d\\d:\\d\\d\n")))
        << lines[0];
    // Each feature name is optional, but the blanks between them are not: a missing feature leaves
    // its separator behind.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("idetected CPU: \"[^\"]*\" \\d+\\.\\d+\\.\\d+  @ *\\d+ MHz,  "
                                                      "(FPU)? (MMX)? (TSC)? (CMOV)?\n")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("idetected OS: \\S+ \\S+ build \\d+\n"))) << lines[2];
    EXPECT_EQ("iinitialized\n", lines[3]);
    core.uninitialize();
    EXPECT_EQ("iuninitialized\n", lines_of("Core").back());
}

// Splits a CPUID signature by hand-worked examples. 0x000906EA has family 6, model E and extended
// model 9, so the model is 0x9E = 158 and the stepping A = 10. 0x00870F10 has family 15 plus
// extended family 8, which gives 23, and model 0x71 = 113.
TEST(CoreCpu, SignatureTakesTheExtendedFieldsWhereTheyCount) {
    struct Case {
        u32 eax;
        int family, model, stepping;
    } cases[] = {
        {0x000906EAu, 6, 158, 10},  // family 6: the extended model counts
        {0x00870F10u, 23, 113, 0},  // family 15: both extended fields count
        {0x00000F29u, 15, 2, 9},    // family 15 without extensions
        {0x00000543u, 5, 4, 3},     // other families ignore the extended fields...
        {0x0FF30543u, 5, 4, 3},     // ...whatever they hold
        {0x0FFF0FFFu, 270, 255, 15}, // every field at its largest
    };
    for (const Case &c : cases) {
        // Preset to -1, which no row expects, so an output left unwritten shows up as a failure.
        int family = -1, model = -1, stepping = -1;
        Core::cpu_signature(c.eax, &family, &model, &stepping);
        EXPECT_EQ(c.family, family) << std::hex << c.eax;
        EXPECT_EQ(c.model, model) << std::hex << c.eax;
        EXPECT_EQ(c.stepping, stepping) << std::hex << c.eax;
    }
}

TEST_F(CoreTest, WallClockMillisecondsWrapAt32Bits) {
    u64 before = u64(time(nullptr));
    u32 ms = get_time_ms();
    u64 after = u64(time(nullptr));
    // The value is whole seconds times 1000, cut to 32 bits. The second may turn over during the
    // test, so the results for both readings around the call are accepted.
    EXPECT_TRUE(ms == u32(before * 1000) || ms == u32(after * 1000));
}

TEST_F(CoreTest, InstanceIsOneObject) { EXPECT_EQ(Core::Instance(), Core::Instance()); }

} // namespace
