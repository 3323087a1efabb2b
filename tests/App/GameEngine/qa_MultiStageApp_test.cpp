// The stage machine: stages by id, switches and their history, the switch made
// while initialising, and what reaches the current stage.
#include "App/GameEngine/qa_MultiStageApp.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every call a stage receives, as "<name>.<call>".
std::vector<std::string> &journal() {
    // One list serves the stages of all machines, which keeps their calls in a common order. It
    // lasts for the whole program, so it must be emptied before the part a test wants to compare.
    static std::vector<std::string> calls;
    return calls;
}

// Each hook does nothing but add its note, so comparing the journal with a list checks at once
// which calls came, in what order and to which stage.
class JournalStage : public MultiStageApp::Stage {
public:
    explicit JournalStage(const char *name) : name(name) {}
    void init() override { note("init"); }
    void on__enter() override { note("enter"); }
    void on__leave() override { note("leave"); }
    // The milliseconds are part of the note, so a tick passed on with a wrong length shows up too.
    void update(int ms) override { note("update " + std::to_string(ms)); }
    void on__deactivate() override { note("deactivate"); }
    void on__activate() override { note("activate"); }
    void render() override { note("render"); }
    void note(const std::string &call) { journal().push_back(name + "." + call); }
    std::string name;
};

// Ids chosen so that their order differs from the order of adding.
enum : u32 { Main = 30, Options = 10, Help = 20, Unknown = 99 };

// A machine whose _initialize adds the three stages and asks for the main menu.
class TestMachine : public MultiStageApp {
public:
    void _initialize() override {
        journal().push_back("_initialize");
        add_stage(&main, Main);
        add_stage(&options, Options);
        add_stage(&help, Help);
        // No stage has had its init yet, so the switch may only be noted for later; the next line
        // records whether it was held back.
        switch_to(Main);
        journal().push_back(has_pending() && !current() ? "pending" : "not pending");
    }
    // The stages belong to this machine and live as long as it does; add_stage is handed only
    // their addresses.
    JournalStage main{"main"}, options{"options"}, help{"help"};
};

class StageMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        journal().clear();
    }
    void TearDown() override { Log::close(); }
    // The machine initialised and its first stage entered, the journal emptied.
    void start() {
        // Initialising leaves the first stage pending, so one update is needed to enter it. The
        // journal is emptied last, to drop the notes of both steps.
        app.initialize();
        app.update(0);
        journal().clear();
    }
    std::vector<u32> history() const {
        return std::vector<u32>(app.history().begin(), app.history().end());
    }
    TestMachine app;
};

TEST_F(StageMachineTest, TheFirstStageIsEnteredByTheFirstUpdateAfterEveryInit) {
    app.initialize();
    // Init follows ascending ids, not the order of adding: 10 is options, 20 help and 30 main,
    // although main was added first.
    EXPECT_EQ(journal(), (std::vector<std::string>{"_initialize", "pending", "options.init", "help.init",
                                                    "main.init"}));
    EXPECT_EQ(app.current(), nullptr);
    EXPECT_FALSE(app.is_initialising());
    journal().clear();
    // The update that enters the stage also passes its own tick on, so the 16 ms arrive right
    // after the enter.
    app.update(16);
    EXPECT_EQ(journal(), (std::vector<std::string>{"main.enter", "main.update 16"}));
    EXPECT_EQ(app.current(), &app.main);
    EXPECT_EQ(app.current_id(), u32(Main));
    EXPECT_FALSE(app.has_pending());
    // No stage was left on the first entry, so there is no id to remember.
    EXPECT_TRUE(app.history().is_empty());
    for (u32 id : {u32(Main), u32(Options), u32(Help)})
        EXPECT_EQ(app.find_stage(id)->app, &app);
}

// Each scenario starts in the main menu with an empty history.
TEST_F(StageMachineTest, SwitchesAndTheirHistory) {
    struct Step {
        char op; // 's' switch_to, 'p' switch_to_previous
        u32 id;
    };
    struct Scenario {
        const char *name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
        u32 current;
        // Going back takes the last id off and adds the stage being left. From Main, a switch to
        // Options gives {Main}; back takes Main off and adds Options, giving {Options}; back again
        // gives {Main} with Options current.
        std::vector<u32> history;
    } scenarios[] = {
        {"to another", {{'s', Options}}, {"main.leave", "options.enter"}, Options, {Main}},
        {"to itself", {{'s', Main}}, {"main.leave", "main.enter"}, Main, {Main}},
        {"options and back",
         {{'s', Options}, {'p', 0}},
         {"main.leave", "options.enter", "options.leave", "main.enter"},
         Main,
         {Options}},
        {"back twice returns to where it came back from",
         {{'s', Options}, {'p', 0}, {'p', 0}},
         {"main.leave", "options.enter", "options.leave", "main.enter", "main.leave", "options.enter"},
         Options,
         {Main}},
        {"every leaving switch adds one id",
         {{'s', Help}, {'s', Options}, {'s', Help}, {'s', Help}},
         {"main.leave", "help.enter", "help.leave", "options.enter", "options.leave", "help.enter", "help.leave",
          "help.enter"},
         Help,
         {Main, Help, Options, Help}},
        {"an unknown id changes nothing", {{'s', Unknown}}, {}, Main, {}},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        // Each scenario gets its own machine, so neither the history nor the current stage carries
        // over from the one before.
        TestMachine fresh;
        fresh.initialize();
        fresh.update(0);
        journal().clear();
        // Going back takes no id, so the 0 in a 'p' step is not used.
        for (const Step &step : s.steps)
            step.op == 's' ? fresh.switch_to(step.id) : fresh.switch_to_previous();
        EXPECT_EQ(journal(), s.calls);
        EXPECT_EQ(fresh.current_id(), s.current);
        EXPECT_EQ(std::vector<u32>(fresh.history().begin(), fresh.history().end()), s.history);
    }
    EXPECT_TRUE(CaptureLogOutput::contains("invalid stage id (99), ignore switch_to\n"));
}

TEST_F(StageMachineTest, TicksFramesAndActivationReachTheCurrentStageOnly) {
    start();
    app.update(7);
    app.on_deactivate();
    app.on_activate();
    EXPECT_EQ(journal(), (std::vector<std::string>{"main.update 7", "main.deactivate", "main.activate"}));
    // A machine without a current stage forwards nothing.
    TestMachine empty;
    empty.update(5);
    empty.on_deactivate();
    empty.on_activate();
    // The three calls are those of the first machine; the empty one has added none.
    EXPECT_EQ(journal().size(), 3u);
}

TEST_F(StageMachineTest, ADuplicateIdIsRefusedAndTheFirstStageKept) {
    start();
    JournalStage other("other");
    EXPECT_FALSE(app.add_stage(&other, Main));
    // A refused stage is not tied to the machine, and the id still finds the stage added first.
    EXPECT_EQ(other.app, nullptr);
    EXPECT_EQ(app.find_stage(Main), &app.main);
    EXPECT_EQ(app.find_stage(Unknown), nullptr);
    EXPECT_TRUE(CaptureLogOutput::contains("duplicate stage id (30), ignoring add\n"));
    EXPECT_EQ(app.stage_count(), 3u);
}

TEST_F(StageMachineTest, NoStagesIsOnlyAWarning) {
    // The base class is used directly here; its own _initialize adds no stage.
    MultiStageApp bare;
    bare.initialize();
    EXPECT_EQ(CaptureLogOutput::at_level('W'), "MultiStageApp> no stages added\n");
    bare.update(1);
    EXPECT_EQ(bare.current(), nullptr);
}

TEST_F(StageMachineTest, GoingBackWithoutHistoryEndsTheProgram) {
    start();
    // The death test runs the call in a child process, so the exit with code 13 ends that child
    // and not the test run. Main is current at this point, but its history is empty.
    EXPECT_EXIT(app.switch_to_previous(), ::testing::ExitedWithCode(13), "");
}

} // namespace
