// The scripting component without an interpreter, and the console's commands.
#include "Core/Console/Console.h"
#include "Core/Script/ScriptEnv.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { CaptureLogOutput::install(); }
    void TearDown() override { Log::close(); }
    static std::string only_line() {
        const auto &lines = CaptureLogOutput::lines();
        if (lines.size() != 1)
            return "lines: " + std::to_string(lines.size());
        return std::string(1, lines[0].level) + lines[0].category + "|" + lines[0].text;
    }
};

TEST_F(ConsoleTest, ScriptEnvRefusesEveryRunRequest) {
    ScriptEnv *env = ScriptEnv::instance();
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(env, ScriptEnv::instance());
    EXPECT_STREQ("ScriptEnv", env->name());
    env->exec_expression("print(1)", "chunk", 0);
    EXPECT_EQ("EScriptEnv|not initialized, ignoring ScriptEnv::exec_expression\n", only_line());
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(0.0, env->load_module("startup.lua"));
    EXPECT_EQ("EScriptEnv|not initialized, ignoring ScriptEnv::load_module\n", only_line());
    env->set_flags(ScriptEnv::FlagListing);
    EXPECT_EQ(2u, env->flags());
    env->set_flags(0);
}

TEST_F(ConsoleTest, ScriptEnvCannotBeInitializedWithoutAnInterpreter) {
    ScriptEnv env;
    EXPECT_FALSE(env.initialize(nullptr));
    EXPECT_FALSE(env.is_initialized());
    CaptureLogOutput::lines().clear();
    env.exec_expression("x = 1", "console", 1);
    EXPECT_TRUE(CaptureLogOutput::contains("not initialized, ignoring ScriptEnv::exec_expression\n"));
}

TEST_F(ConsoleTest, ExecHandsTheTextToTheScriptEnvironment) {
    Console *console = Console::instance();
    ASSERT_NE(nullptr, console);
    EXPECT_STREQ("Console", console->name());
    EXPECT_TRUE(console->exec("Game.start()"));
    EXPECT_STREQ("Game.start()", console->last_command());
    EXPECT_EQ("EScriptEnv|not initialized, ignoring ScriptEnv::exec_expression\n", only_line());
    EXPECT_TRUE(console->exec(nullptr));
}

TEST_F(ConsoleTest, AliasCommandsBecomeCalls) {
    Console console;
    ASSERT_TRUE(console.add_alias("game", "level", "Game.set_level"));
    ASSERT_TRUE(console.add_alias("", "quit", "App.quit"));
    struct Case {
        const char *line;
        bool result;
        const char *call; // null: nothing run
        const char *log;  // the one expected line (after a run, the refusal)
    } cases[] = {
        {"GAME.LEVEL 3 fast", true, "Game.set_level( 3, fast )", "not initialized"},
        {"game.level", true, "Game.set_level( )", "not initialized"},
        {"game.level \"two words\"", true, "Game.set_level( \"two words\" )", "not initialized"},
        {"  quit  now ", true, "App.quit( now )", "not initialized"},
        {"game.quit", false, nullptr, "WConsole|no command for alias \"game.quit\" found\n"},
        {"level 1", false, nullptr, "WConsole|no command for alias \"level\" found\n"},
        {"print(1)", false, nullptr, "WConsole|no command for alias \"print(1)\" found\n"},
        {"", false, nullptr, nullptr},
        {"   \t ", false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        CaptureLogOutput::lines().clear();
        console.exec("-");
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(c.result, console.execute(c.line));
        EXPECT_STREQ(c.call ? c.call : "-", console.last_command());
        if (!c.log)
            EXPECT_TRUE(CaptureLogOutput::lines().empty());
        else
            EXPECT_NE(std::string::npos, only_line().find(c.log)) << only_line();
    }
}

TEST_F(ConsoleTest, OverlongLinesAndCallsAreCutOrRefused) {
    Console console;
    console.add_alias("", "say", "Game.say");
    // The line is cut to 127 characters; the call then no longer fits in 127.
    std::string line = "say " + std::string(150, 'x');
    console.exec("-");
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(console.execute(line.c_str()));
    EXPECT_STREQ("-", console.last_command());
    EXPECT_EQ("WConsole|command for alias \"say\" too long, ignored\n", only_line());

    // A long word that is not an alias: the warning names it as cut.
    CaptureLogOutput::lines().clear();
    std::string word(200, 'y');
    EXPECT_FALSE(console.execute(word.c_str()));
    EXPECT_EQ("WConsole|no command for alias \"" + std::string(127, 'y') + "\" found\n", only_line());
}

TEST_F(ConsoleTest, UninitializeEmptiesTheAliasTable) {
    Console console;
    console.add_alias("", "a", "A");
    EXPECT_FALSE(console.add_alias("", "", "B"));
    EXPECT_EQ(1u, console.alias_count());
    EXPECT_TRUE(console.initialize(nullptr));
    EXPECT_TRUE(console.uninitialize());
    EXPECT_EQ(0u, console.alias_count());
}

} // namespace
