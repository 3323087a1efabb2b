// The console's commands: script text as it is, and aliases turned into calls,
// refused while the script environment is not running and run once it is.
#include "Core/Console/Console.h"
#include "Core/Script/ScriptEnv.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks both ways into the console: exec passes script text on unchanged, while execute splits a
// line, looks up its first word as an alias and runs the call built from it. The results are read
// from last_command and from the captured log. While the script environment is not initialized, a
// run leaves one refusal line, which proves that the text got that far. The last test starts the
// environment and reads the effect back from Lua.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { CaptureLogOutput::install(); }
    void TearDown() override { Log::close(); }
    static std::string only_line() {
        const auto &lines = CaptureLogOutput::lines();
        // A wrong number of lines is returned as text, so a failed comparison shows the count and
        // an empty log is not indexed. A single line becomes level, category, bar and text, such
        // as "WConsole|no command...".
        if (lines.size() != 1)
            return "lines: " + std::to_string(lines.size());
        return std::string(1, lines[0].level) + lines[0].category + "|" + lines[0].text;
    }
};

TEST_F(ConsoleTest, ExecHandsTheTextToTheScriptEnvironment) {
    Console *console = Console::instance();
    ASSERT_NE(nullptr, console);
    EXPECT_STREQ("Console", console->name());
    // The result is true although the environment refuses the text, so it does not tell whether
    // the script ran. Null text is accepted in the same way below.
    EXPECT_TRUE(console->exec("Game.start()"));
    EXPECT_STREQ("Game.start()", console->last_command());
    EXPECT_EQ("EScriptEnv|not initialized, ignoring ScriptEnv::exec_expression\n", only_line());
    EXPECT_TRUE(console->exec(nullptr));
}

TEST_F(ConsoleTest, AliasCommandsBecomeCalls) {
    Console console;
    ASSERT_TRUE(console.add_alias("game", "level", "Game.set_level"));
    // With an empty first part the command is typed without a dot, as "quit". The two parts belong
    // together: neither "game.quit" nor "level" finds anything in the cases below.
    ASSERT_TRUE(console.add_alias("", "quit", "App.quit"));
    // The alias is matched without regard to case and the remaining words are joined by commas:
    // "GAME.LEVEL 3 fast" gives "Game.set_level( 3, fast )". A quoted text stays one argument and
    // keeps its quotes. Blank lines return false without a warning.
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
        // The dash is a marker: if it is still the last command afterwards, the line ran nothing.
        // The log is cleared again because this exec leaves a refusal line of its own.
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
    // The cut line keeps "say " and 123 letters. "Game.say( " adds 10 characters and the closing "
    // )" 2, which makes 135, more than 127, so the call is refused as a whole and the marker
    // stays.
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
    // An alias needs a command name. The refused one is not stored, so the count stays at one.
    EXPECT_FALSE(console.add_alias("", "", "B"));
    EXPECT_EQ(1u, console.alias_count());
    EXPECT_TRUE(console.initialize(nullptr));
    EXPECT_TRUE(console.uninitialize());
    EXPECT_EQ(0u, console.alias_count());
}

TEST_F(ConsoleTest, CommandsRunAsLuaOnceTheEnvironmentRuns) {
    ScriptEnv *env = ScriptEnv::instance();
    ASSERT_TRUE(env->initialize(nullptr));
    Console console;
    ASSERT_TRUE(console.add_alias("game", "level", "Game.set_level"));
    // Starting the environment may log lines of its own; they are dropped so that the check after
    // exec sees just what exec logged.
    CaptureLogOutput::lines().clear();
    // The Lua function writes both arguments as text into a global, which makes the arguments it
    // received visible from C++. A missing argument shows as "nil".
    EXPECT_TRUE(console.exec("Game = {}\n"
                             "function Game.set_level( n, mode ) level = tostring( n ) .. ',' .. tostring( mode ) end"));
    EXPECT_TRUE(CaptureLogOutput::lines().empty()) << CaptureLogOutput::all_text();
    // The value is copied into a string before the pop, since Lua may free its text once it is off
    // the stack. The one pop matches the one push, so the stack is left as it was.
    auto level = [&] {
        lua_getglobal(env->state(), "level");
        std::string out = lua_isstring(env->state(), -1) ? lua_tostring(env->state(), -1) : "<none>";
        lua_pop(env->state(), 1);
        return out;
    };
    // The quotes reach Lua, so fast arrives as a string. Unquoted it would be read as a global
    // variable and come out as nil.
    EXPECT_TRUE(console.execute("GAME.LEVEL 3 \"fast\""));
    EXPECT_EQ("3,fast", level());
    EXPECT_TRUE(console.execute("game.level"));
    EXPECT_EQ("nil,nil", level());

    // Console errors are one raw line each, with the console as the chunk.
    CaptureLogOutput::lines().clear();
    // Even text that does not compile returns true; the error shows in the log alone.
    EXPECT_TRUE(console.exec("x = = 1"));
    EXPECT_EQ("r|error pre-compiling expression (syntax error during pre-compilation)\n"
              "[string \"console\"]:1: unexpected symbol near '='\n",
              only_line());
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(console.exec("Game.missing()"));
    ASSERT_FALSE(CaptureLogOutput::lines().empty());
    // Just the last line is compared, so further lines before the error message do not matter
    // here.
    const CapturedLine &last = CaptureLogOutput::lines().back();
    EXPECT_EQ('r', last.level);
    EXPECT_EQ("error executing expression (runtime error)\n"
              "[string \"console\"]:1: attempt to call field 'missing' (a nil value)\n",
              last.text);
    // The environment is shared, and the other tests expect its "not initialized" refusal, so it
    // must be shut down again.
    EXPECT_TRUE(env->uninitialize());
}

} // namespace
