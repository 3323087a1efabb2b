// The script environment: its life cycle, the libraries it opens, running texts
// and modules with their error reports, the native functions and the references.
#include "Core/Script/ScriptFixture.h"

#include "Core/Config/DataTree.h"
#include "Core/DataTreeUtil.h"
#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(ScriptEnvLife, RefusesEveryRequestBeforeInitialisation) {
    CaptureLogOutput::install();
    ScriptEnv env;
    env.exec_expression("x = 1", "chunk", 0);
    EXPECT_EQ(0.0, env.load_module("startup.lua"));
    EXPECT_EQ(0.0, env.run_script("Pk:boot"));
    EXPECT_FALSE(env.register_script_function("f", nullptr));
    EXPECT_EQ(-1, env.reference_script_function("f"));
    std::vector<std::string> expected = {
        "not initialized, ignoring ScriptEnv::exec_expression\n", "not initialized, ignoring ScriptEnv::load_module\n",
        "not initialized, ignoring ScriptEnv::run_script\n",
        "not initialized, ignoring ScriptEnv::register_script_function\n",
        "not initialized, ignoring ScriptEnv::reference_script_function\n"};
    // One line per request, in the order of the calls; the assertion on the size keeps the
    // indexing below in range.
    ASSERT_EQ(expected.size(), CaptureLogOutput::lines().size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ('E', CaptureLogOutput::lines()[i].level);
        EXPECT_EQ("ScriptEnv", CaptureLogOutput::lines()[i].category);
        EXPECT_EQ(expected[i], CaptureLogOutput::lines()[i].text);
    }
    CaptureLogOutput::lines().clear();
    // Shutting down something that was never started counts as success and is merely reported.
    EXPECT_TRUE(env.on_uninitialize());
    EXPECT_TRUE(CaptureLogOutput::contains("not initialized, ignoring uninitializing\n"));
    Log::close();
}

TEST(ScriptEnvLife, InitialisesReportsAndShutsDown) {
    CaptureLogOutput::install();
    ScriptEnv env;
    ASSERT_TRUE(env.initialize(nullptr));
    std::string sequence;
    for (const CapturedLine &line : CaptureLogOutput::lines())
        if (line.category == "ScriptEnv" || line.level == 'r')
            sequence += std::string(1, line.level) + "|" + line.text;
    // Level and text are joined per line, so the raw "done" shows directly behind the unfinished
    // "initializing Lua...". The comparison stops before the "initialized in" line, whose text is
    // not fixed here.
    EXPECT_EQ("i|initializing...\n"
              "i|initializing Lua...r|done\n"
              "i|using Lua 5.1\n"
              "i|scripting initialized\n",
              sequence.substr(0, sequence.find("i|initialized in")));

    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(env.on_initialize(nullptr));
    EXPECT_TRUE(CaptureLogOutput::contains("already initialized, ignoring\n"));

    EXPECT_TRUE(env.exec_expression("kept = 1", "t", 0));
    ASSERT_TRUE(env.uninitialize());
    EXPECT_EQ(nullptr, env.state());
    EXPECT_TRUE(CaptureLogOutput::contains("shutted down\n"));
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(env.exec_expression("x = 1", "t", 0));
    EXPECT_TRUE(CaptureLogOutput::contains("not initialized, ignoring ScriptEnv::exec_expression\n"));

    // A second life gets a new state: nothing of the first one is left.
    ASSERT_TRUE(env.initialize(nullptr));
    lua_getglobal(env.state(), "kept");
    EXPECT_TRUE(lua_isnil(env.state(), -1));
    lua_pop(env.state(), 1);
    Log::close();
}

TEST(ScriptEnvLife, GarbageCollectorSettingsFromTheNode) {
    // The node gives factors and Lua takes whole percentages: 1.5 becomes 150, 3 becomes 300 and
    // 0.994 becomes 99. A missing value, or one that is not a number, leaves the default of 200.
    struct Case {
        const char *node; // the component's node, or null
        int pause, stepmul;
        const char *warning;
    } cases[] = {
        {nullptr, 200, 200, nullptr},
        {"ScriptEnv { }", 200, 200, nullptr},
        {"ScriptEnv { gc_pause:n = 1.5 }", 150, 200, nullptr},
        {"ScriptEnv { gc_stepmul:n = 3 gc_pause:n = 0.994 }", 99, 300, nullptr},
        {"ScriptEnv { gc_pause:s = \"fast\" }", 200, 200, "\"gc_pause\" is not a number, ignored\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node ? c.node : "no node");
        CaptureLogOutput::install();
        // The node points into the tree, so the tree is declared ahead of env and outlives it.
        DataTree tree;
        DataNode *node = nullptr;
        if (c.node) {
            ASSERT_TRUE(data_tree_test::parse(c.node, tree));
            node = tree.root()->find_child("ScriptEnv");
        }
        ScriptEnv env;
        ASSERT_TRUE(env.initialize(node));
        EXPECT_EQ(c.pause, env.gc_pause());
        EXPECT_EQ(c.stepmul, env.gc_step_multiplier());
        // The state has them: setting a value answers the one it replaces.
        EXPECT_EQ(c.pause, lua_gc(env.state(), LUA_GCSETPAUSE, 200));
        EXPECT_EQ(c.stepmul, lua_gc(env.state(), LUA_GCSETSTEPMUL, 200));
        EXPECT_EQ(c.warning != nullptr, c.warning && CaptureLogOutput::contains(c.warning));
        Log::close();
    }
}

class ScriptEnvTest : public ScriptTest {};

TEST_F(ScriptEnvTest, OpensOnlyTheNamedLibraries) {
    for (const char *present : {"debug", "math", "string", "table", "coroutine"})
        EXPECT_EQ("table", eval(std::string("type( ") + present + " )")) << present;
    // require and module come with the package library, so they are missing along with it. type()
    // of an unset global gives "nil".
    for (const char *absent : {"io", "os", "package", "require", "module"})
        EXPECT_EQ("nil", eval(std::string("type( ") + absent + " )")) << absent;
}

TEST_F(ScriptEnvTest, CompileErrorsRunNothing) {
    EXPECT_FALSE(env->exec_expression("ran = true\nx = = 1", "boot.lua", 0));
    EXPECT_EQ("<nil>", global("ran"));
    ASSERT_EQ(1u, CaptureLogOutput::lines().size());
    const CapturedLine &line = CaptureLogOutput::lines()[0];
    EXPECT_EQ('E', line.level);
    EXPECT_EQ("ScriptEnv", line.category);
    EXPECT_EQ("error pre-compiling expression (syntax error during pre-compilation)\n"
              "[string \"boot.lua\"]:2: unexpected symbol near '='\n",
              line.text);

    // From the console (flag 1) the same report is one raw line.
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(env->exec_expression("x = = 1", "console", ScriptEnv::FlagRawErrors));
    ASSERT_EQ(1u, CaptureLogOutput::lines().size());
    EXPECT_EQ('r', CaptureLogOutput::lines()[0].level);
    EXPECT_EQ("error pre-compiling expression (syntax error during pre-compilation)\n"
              "[string \"console\"]:1: unexpected symbol near '='\n",
              CaptureLogOutput::lines()[0].text);
}

TEST_F(ScriptEnvTest, RuntimeErrorsNameFileLineAndTheCallStack) {
    const char *text = "function fail( what )\n"
                       "    error( what )\n"
                       "end\n"
                       "before = 1\n"
                       "fail( 'boom' )\n"
                       "after = 1\n";
    EXPECT_FALSE(env->exec_expression(text, "boot.lua", 0));
    EXPECT_EQ("1", global("before"));
    EXPECT_EQ("<nil>", global("after"));
    // The error handler reports first, with the Lua stack above the failure...
    EXPECT_TRUE(has_line('E', "script", ""));
    std::string raw = logged('r');
    EXPECT_NE(std::string::npos, raw.find("[string \"boot.lua\"]:2: boom\n")) << raw;
    EXPECT_NE(std::string::npos, raw.find("  call-stack:\n")) << raw;
    EXPECT_NE(std::string::npos, raw.find("[Lua,global]  fail in boot.lua, line 2\n")) << raw;
    EXPECT_NE(std::string::npos, raw.find("[main,<name-what>]  <name> in boot.lua, line 5\n")) << raw;
    // ...then the environment's own error line.
    EXPECT_TRUE(has_line('E', "ScriptEnv", "error executing expression (runtime error)\n"
                                           "[string \"boot.lua\"]:2: boom\n"));

    // With flag 1: a raw report, and no call stack after it.
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(env->exec_expression("error( 'quiet' )", "console", ScriptEnv::FlagRawErrors));
    const CapturedLine &last = CaptureLogOutput::lines().back();
    EXPECT_EQ('r', last.level);
    EXPECT_EQ("error executing expression (runtime error)\n[string \"console\"]:1: quiet\n", last.text);
    EXPECT_FALSE(has_line('E', "ScriptEnv", "error executing expression (runtime error)\n"
                                            "[string \"console\"]:1: quiet\n"));
}

TEST_F(ScriptEnvTest, LeavesTheStackAsItFoundIt) {
    lua_State *L = env->state();
    // The 7 is a marker below whatever the texts push: the height shows leftovers, and the value
    // on top shows that nothing was popped in excess.
    lua_pushinteger(L, 7);
    int top = lua_gettop(L);
    // The texts take different ways out: success, a compile error, error values that are a text, a
    // table and nil, unused results, and an error raised by the interpreter itself for a nil key.
    const char *texts[] = {"x = 1", "x = = 1", "error( 'e' )", "error( {} )", "error()", "return 1, 2, 3",
                           "local t = {} t[nil] = 1"};
    for (const char *text : texts)
        env->exec_expression(text, "t", 0);
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_EQ(7, lua_tointeger(L, -1));
    // A non-text error value is named by its type.
    EXPECT_TRUE(has_line('E', "ScriptStack", "expected string value (table)\n"));
    EXPECT_TRUE(has_line('E', "ScriptStack", "expected string value (nil)\n"));
}

TEST_F(ScriptEnvTest, ListsEveryTextWithLineNumbersWhenAsked) {
    env->set_flags(ScriptEnv::FlagListing);
    // The empty line is left out and takes no number, so the listing's 002 is the third line of
    // the source. The second ruler is 4 + 76 characters, as wide as the 80 dashes.
    EXPECT_TRUE(env->exec_expression("a = 1\r\n\r\nb = 2", "two", 0));
    const std::string dashes(80, '-');
    EXPECT_EQ("\n" + dashes + "\n" + "lua| \"two\" expression:\n" + "---+" + std::string(76, '-') + "\n" +
                  "001|a = 1\n" + "002|b = 2\n" + dashes + "\n",
              logged('r'));
    EXPECT_EQ("2", global("b"));
}

TEST_F(ScriptEnvTest, LogFormatsItsValuesPieceByPiece) {
    // The format is cut behind each conversion, and each piece takes one value. A piece whose
    // value does not fit, or whose conversion is unknown, vanishes with the plain text before it:
    // '%s=%i' with 'a' and 'b' leaves "a". Booleans count as 0. Text behind the last value used is
    // copied unread, so %% stays doubled in "5%% done", and '%5.2f' loses "%5" and keeps ".2f".
    // Inserted values are not scanned for conversions.
    struct Case {
        const char *arguments;
        const char *written;
    } cases[] = {
        {"'100% sure'", "100% sure"},
        {"'%i apples %d', 1, 2", "1"},
        {"'%s!', 5", "!"},
        {"'x=%i y=%f', 3.9, 0.5", "x=3 y=0.500000"},
        {"'%x|%X|%u', 255, 255, -1", "ff|FF|4294967295"},
        {"'%i', -2.7", "-2"},
        {"'%i%% done', 5", "5%% done"},
        {"'%i and %i', 1", "1 and %i"},
        {"'%i|%f', true, false", "0|0.000000"},
        {"'%s=%i', 'a', 'b'", "a"},
        {"'end %', 1", "end %"},
        {"'%5.2f', 1", ".2f"},
        {"'[%s]', 'a%ib'", "[a%ib]"},
        {"42", "42"},
        {"{}", "<table>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        CaptureLogOutput::lines().clear();
        ASSERT_TRUE(env->exec_expression((std::string("Log( ") + c.arguments + " )").c_str(), "t", 0));
        ASSERT_EQ(1u, CaptureLogOutput::lines().size());
        EXPECT_EQ('r', CaptureLogOutput::lines()[0].level);
        EXPECT_EQ(c.written, CaptureLogOutput::lines()[0].text);
    }
    // Formats and results are kept to 1023 characters.
    CaptureLogOutput::lines().clear();
    ASSERT_TRUE(env->exec_expression("Log( string.rep( 'ab', 1000 ), 1 )", "t", 0));
    EXPECT_EQ(1023u, CaptureLogOutput::lines()[0].text.size());
}

TEST_F(ScriptEnvTest, NoteWarningAndErrorWriteUnderTheirChannel) {
    // A message arrives as two lines: one with level and channel, then the text as a raw line. The
    // doubled backslash leaves the \n for Lua to turn into a line end.
    ASSERT_TRUE(env->exec_expression("Note( 'game', 'level %i\\n', 3 )", "t", 0));
    ASSERT_EQ(2u, CaptureLogOutput::lines().size());
    EXPECT_TRUE(has_line('i', "game", ""));
    EXPECT_EQ("level 3\n", CaptureLogOutput::lines()[1].text);

    for (const char *function : {"Warning", "Error"}) {
        SCOPED_TRACE(function);
        CaptureLogOutput::lines().clear();
        std::string text = std::string("function where() ") + function + "( 'game', 'odd\\n' ) end\nwhere()";
        ASSERT_TRUE(env->exec_expression(text.c_str(), "odd.lua", 0));
        EXPECT_TRUE(has_line(function[0] == 'W' ? 'W' : 'E', "game", ""));
        std::string raw = logged('r');
        EXPECT_EQ(0u, raw.find("odd\n  call-stack:\n  " + std::string(80, '-') + "\n")) << raw;
        EXPECT_NE(std::string::npos, raw.find("  [Lua ,global] odd.lua : 1  in where()\n")) << raw;
    }
}

TEST_F(ScriptEnvTest, NoteWithoutATextStopsTheScriptNotTheProgram) {
    EXPECT_FALSE(env->exec_expression("Note( 'only a channel' ) reached = true", "t", 0));
    EXPECT_TRUE(has_line('E', "ScriptEnv", "at least 2 parameters required\n"));
    EXPECT_EQ("nil", eval("reached"));
    EXPECT_EQ("3", eval("1 + 2")); // the interpreter stays usable
}

TEST_F(ScriptEnvTest, PointerAndRandomFunctions) {
    int object = 0;
    set_pointer("null", nullptr);
    set_pointer("object", &object);
    EXPECT_EQ("true", eval("IsNullPtr( null )"));
    EXPECT_EQ("false", eval("IsNullPtr( object )"));
    // A call in last position passes on all its results, so a count of 0 means that CurTime
    // returns nothing at all.
    EXPECT_EQ("0", eval("select( '#', CurTime() )"));

    // The extremes start outside the possible range on the wrong side, so the first draw replaces
    // them. With 2000 draws at least one should come within 0.1 of each end of 2 to 5; a negative
    // deviation still gives 9 to 11, and equal bounds give that bound.
    ASSERT_TRUE(env->exec_expression("lo, hi, dlo, dhi = 100, -100, 100, -100\n"
                                     "for i = 1, 2000 do\n"
                                     "    local r = Random( 2, 5 )\n"
                                     "    lo = math.min( lo, r ) hi = math.max( hi, r )\n"
                                     "    local d = RandomDeviation( 10, -1 )\n"
                                     "    dlo = math.min( dlo, d ) dhi = math.max( dhi, d )\n"
                                     "end",
                                     "t", 0));
    EXPECT_GE(std::stod(global("lo")), 2.0);
    EXPECT_LE(std::stod(global("hi")), 5.0);
    EXPECT_LT(std::stod(global("lo")), 2.1);
    EXPECT_GT(std::stod(global("hi")), 4.9);
    EXPECT_GE(std::stod(global("dlo")), 9.0);
    EXPECT_LE(std::stod(global("dhi")), 11.0);
    EXPECT_EQ("7", eval("Random( 7, 7 )"));
}

TEST_F(ScriptEnvTest, BadArgumentsOfNativesAreReportedAndRaisedInLua) {
    // Each call breaks one check in a native, and expression is the source text of that check as
    // it appears both in the message box and in the Lua error.
    struct Case {
        const char *call;
        const char *expression;
    } cases[] = {
        {"IsNullPtr()", "n == 1"},
        {"IsNullPtr( 5 )", "type == LUA_TLIGHTUSERDATA"},
        {"Random( 1 )", "n == 2"},
        {"Random( 'a', 1 )", "type1 == LUA_TNUMBER"},
        {"RandomDeviation( 1, {} )", "type2 == LUA_TNUMBER"},
        {"ScriptEnv__load_module()", "stack.size() >= 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        CaptureLogOutput::lines().clear();
        MessageBoxRecorder boxes;
        std::string text = std::string("reached = false\n") + c.call + "\nreached = true";
        EXPECT_FALSE(env->exec_expression(text.c_str(), "t", 0));
        EXPECT_EQ("false", global("reached"));
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_NE(std::string::npos, boxes.boxes[0].text.find(c.expression));
        EXPECT_TRUE(has_line('E', "ScriptEnv", std::string("error executing expression (runtime error)\n"
                                                           "[string \"t\"]:2: assertion failed: ") +
                                                   c.expression + "\n"))
            << CaptureLogOutput::all_text();
    }
    EXPECT_EQ("3", eval("1 + 2")); // the state goes on
}

TEST_F(ScriptEnvTest, BuiltInHelpers) {
    // Colours are packed with red in the lowest byte: '#00ff00' is 255 * 256 = 65280, and
    // '#10203040' becomes 0x40302010 = 1076895760. Rect2D takes its edges, so 10 to 50 is a width
    // of 40 and 20 to 25 a height of 5. A zero vector normalises to zero rather than to a NaN.
    struct Case {
        const char *expression;
        const char *value;
    } cases[] = {
        {"rgb( '#FF0000' )", "255"},
        {"rgb( '#00ff00' )", "65280"},
        {"rgb( '#0000Ff' )", "16711680"},
        {"rgba( '#00000080' )", "2147483648"},
        {"rgba( '#10203040' )", "1076895760"},
        {"( Vector2f( 1, 2 ) + Vector2f( 3, 4 ) ).y", "6"},
        {"( Vector2f( 1, 2 ) - Vector2f( 3, 5 ) ).x", "-2"},
        {"Vector2f( 0, 0 ):Distance( Vector2f( 3, 4 ) )", "5"},
        {"Vector2f( 1, 2 ):DotProduct( Vector2f( 3, 4 ) )", "11"},
        {"Vector2f( 3, 4 ):Normalized().x", "0.6"},
        {"Vector2f( 0, 0 ):Normalized().y", "0"},
        {"( Vector3f( 1, 2, 3 ) + Vector3f( 1, 1, 1 ) ).z", "4"},
        {"( Vector3f( 1, 2, 3 ) - Vector3f( 1, 1, 1 ) ).x", "0"},
        {"( Size2i( 2, 3 ) + Size2i( 1, 1 ) ).h", "4"},
        {"Color4f( 0.5, 0, 1 ).a", "1"},
        {"Rect2D( 10, 20, 50, 25 ):width()", "40"},
        {"Rect2D( 10, 20, 50, 25 ):height()", "5"},
        {"Vector2i( 3, 4 ).x", "3"},
        {"proxy( { _cpp_this = 5 } )", "5"},
        {"proxy( 5 )", "nil"},
        {"__hex['b']", "11"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.value, eval(c.expression)) << c.expression;
    EXPECT_TRUE(CaptureLogOutput::lines().empty()) << CaptureLogOutput::all_text();

    for (const char *bad : {"'FF0000'", "'#FF00'", "'#GG0000'", "nil"}) {
        SCOPED_TRACE(bad);
        CaptureLogOutput::lines().clear();
        EXPECT_EQ("0", eval(std::string("rgb( ") + bad + " )"));
        EXPECT_TRUE(has_line('E', "ScriptEnv", "")) << CaptureLogOutput::all_text();
        EXPECT_NE(std::string::npos, logged('r').find("invalid RGB spec (")) << logged('r');
    }
    CaptureLogOutput::lines().clear();
    // The two functions insist on their own length: six digits suit rgb but not rgba, which wants
    // the alpha pair too.
    EXPECT_EQ("0", eval("rgba( '#FF0000' )"));
    EXPECT_NE(std::string::npos, logged('r').find("invalid RGBA spec (#FF0000)\n"));
}

TEST_F(ScriptEnvTest, VectorCopyAndRelease) {
    // Indices start at 0. Erasing 1 returns 'b' and closes the gap, so the table { 1 } moves to 1
    // and the size drops to 3. release( 1 ) also removes its element but empties that table as
    // well, which held still sees: length 0, size 2, and 'd' now at 1.
    ASSERT_TRUE(env->exec_expression("v = Vector()\n"
                                     "v:push_back( 'a' ) v:push_back( 'b' ) v:push_back( { 1 } ) v:push_back( 'd' )\n"
                                     "first, size = v[0], v:size()\n"
                                     "found, missing = v:find( 'b' ), v:find( 'z' )\n"
                                     "held = v[2]\n"
                                     "erased = v:erase( 1 )\n"
                                     "after_erase = v[1][1] .. ',' .. v:size()\n"
                                     "v:release( 1 )\n"
                                     "released = #held .. ',' .. v:size() .. ',' .. v[1]\n"
                                     "v[0] = 'A'\n"
                                     "v:Destruct()\n"
                                     "destructed = v:size()\n",
                                     "t", 0))
        << CaptureLogOutput::all_text();
    EXPECT_EQ("a", global("first"));
    EXPECT_EQ("4", global("size"));
    EXPECT_EQ("1", global("found"));
    EXPECT_EQ("<nil>", global("missing"));
    EXPECT_EQ("b", global("erased"));
    EXPECT_EQ("1,3", global("after_erase"));
    EXPECT_EQ("0,2,d", global("released"));
    EXPECT_EQ("0", global("destructed"));
    // After Destruct the vector is empty, and writing to an index outside it is an error rather
    // than a way to grow it.
    EXPECT_FALSE(env->exec_expression("v[5] = 1", "t", 0));

    // A deep copy keeps shape, cycles and metatables; the original is untouched.
    ASSERT_TRUE(env->exec_expression("src = { n = 1, inner = { 2, 3 }, at = Vector2f( 1, 2 ) }\n"
                                     "src.self = src\n"
                                     "c = copy_of( src )\n"
                                     "c.inner[1] = 20\n"
                                     "copied = tostring( c ~= src and c.self == c and src.inner[1] == 2 ) ..\n"
                                     "    ',' .. ( c.at + c.at ).x\n"
                                     "release( src )\n"
                                     "emptied = tostring( next( src ) == nil and c.n == 1 )\n",
                                     "t", 0))
        << CaptureLogOutput::all_text();
    EXPECT_EQ("true,2", global("copied"));
    EXPECT_EQ("true", global("emptied"));
}

TEST_F(ScriptEnvTest, DumpWritesNestedTablesBetweenBraces) {
    // Tables with a single key keep the expected text independent of Lua's traversal order. The
    // second argument of DUMP is the starting depth: 1 puts 5 behind four spaces.
    ASSERT_TRUE(env->exec_expression("DUMP( { inner = { x = 1 } } )\nDUMP( 5, 1 )", "t", 0));
    EXPECT_EQ("{\n"
              "    inner =\n"
              "    {\n"
              "        x = 1\n"
              "    }\n"
              "}\n"
              "    5\n",
              logged('r'));
}

TEST_F(ScriptEnvTest, ModulesLoadThroughTheFileSystem) {
    TempDir dir("script");
    std::string lib = dir.write("lib.lua", "lib_loaded = ( lib_loaded or 0 ) + 1\n");
    std::string main = dir.write("main.lua", "ScriptEnv.load_module( '" + lib + "' )\nmain_loaded = true\n");
    EXPECT_GT(env->load_module(main.c_str()), 0.0);
    EXPECT_EQ("1", global("lib_loaded"));
    EXPECT_EQ("true", global("main_loaded"));
    EXPECT_TRUE(CaptureLogOutput::lines().empty()) << CaptureLogOutput::all_text();

    // Exactly the limit runs; one byte more is refused.
    std::string head = "big_loaded = true\n";
    // The head, the comment mark of 2 bytes and the filler add up to ModuleSizeLimit, 128 * 1024 =
    // 131072, which is checked on the file itself.
    std::string big = dir.write("big.lua", head + "--" + std::string(ScriptEnv::ModuleSizeLimit - head.size() - 2, 'x'));
    std::string bigger = dir.write("bigger.lua", head + "--" + std::string(ScriptEnv::ModuleSizeLimit - head.size(), 'x'));
    ASSERT_EQ(131072u, fs::file_size(big));
    EXPECT_GT(env->load_module(big.c_str()), 0.0);
    EXPECT_EQ("true", global("big_loaded"));
    EXPECT_EQ(0.0, env->load_module(bigger.c_str()));
    EXPECT_TRUE(has_line('E', "ScriptEnv", "module \"" + bigger + "\" is too large (>128Kb)"));

    CaptureLogOutput::lines().clear();
    EXPECT_EQ(0.0, env->load_module((dir.path + "/none.lua").c_str()));
    EXPECT_TRUE(has_line('E', "ScriptEnv", "can't open \"" + dir.path + "/none.lua\", aborting script execution\n"));

    // The native takes a text; a number in its text form, anything else loads nothing.
    CaptureLogOutput::lines().clear();
    // A failed load is logged but raises no Lua error, so the text runs to its end and
    // exec_expression answers true. The number is reported as no string and still tried under the
    // name "5".
    ASSERT_TRUE(env->exec_expression("ScriptEnv__load_module( 5 )\nScriptEnv.load_module( {} )", "t", 0));
    EXPECT_TRUE(has_line('E', "ScriptStack", "expected string value (number)\n"));
    EXPECT_TRUE(has_line('E', "ScriptEnv", "can't open \"5\", aborting script execution\n"));
    EXPECT_TRUE(has_line('E', "ScriptStack", "expected string value (table)\n"));
}

TEST_F(ScriptEnvTest, ModulesThatLoadThemselvesEndInAReportedError) {
    TempDir dir("script");
    std::string self = dir.path + "/self.lua";
    dir.write("self.lua", "depth = ( depth or 0 ) + 1\nScriptEnv.load_module( '" + self + "' )\n");
    env->load_module(self.c_str());
    // Each load nests inside the previous one, and Lua 5.1 counts nested C calls and parser levels
    // with one counter, so the parser is what reports the limit. The exact depth depends on how
    // many levels one load costs, hence just a lower bound.
    EXPECT_GT(std::stoi(global("depth")), 10);
    // The interpreter's nesting limit stops it, as an error of the innermost text.
    EXPECT_NE(std::string::npos, CaptureLogOutput::all_text().find("too many syntax levels"))
        << CaptureLogOutput::all_text();
    EXPECT_EQ("2", eval("1 + 1"));
}

TEST_F(ScriptEnvTest, ReferencesOutliveTheirGlobal) {
    ASSERT_TRUE(env->exec_expression("function on_tick() ticks = ( ticks or 0 ) + 1 end\n"
                                     "function on_fail() error( 'no' ) end\n"
                                     "not_a_function = 3",
                                     "t", 0));
    // Indices are handed out in order from 0, and a refused name takes none: 2 is still the first
    // index outside the table further down.
    i32 tick = env->reference_script_function("on_tick");
    i32 fail = env->reference_script_function("on_fail");
    ASSERT_EQ(0, tick);
    ASSERT_EQ(1, fail);
    EXPECT_EQ(-1, env->reference_script_function("not_a_function"));
    EXPECT_TRUE(has_line('E', "ScriptEnv", "\"not_a_function\" is not a script function\n"));
    EXPECT_EQ(-1, env->reference_script_function(std::string(300, 'f').c_str()));

    ASSERT_TRUE(env->exec_expression("on_tick = nil", "t", 0));
    EXPECT_TRUE(env->call_script_function(u32(tick)));
    EXPECT_TRUE(env->call_script_function(u32(tick)));
    EXPECT_EQ("2", global("ticks"));
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(env->call_script_function(u32(fail)));
    EXPECT_NE(std::string::npos, CaptureLogOutput::all_text().find("error executing expression (runtime error)\n"
                                                                 "[string \"t\"]:2: no\n"));

    // A released entry stays in the table, marked with ReleasedRef, so the indices of the other
    // functions do not move.
    env->unregister_script_function(u32(tick));
    EXPECT_EQ(ScriptEnv::ReleasedRef, env->script_function(u32(tick)).ref);
    env->unregister_script_function(u32(tick)); // a second release does nothing
    EXPECT_FALSE(env->call_script_function(u32(tick)));
    // An index outside the table is answered with false by a call, but unregistering one fails an
    // assertion, which arrives here as an exception.
    EXPECT_FALSE(env->call_script_function(7));

    MessageBoxRecorder boxes;
    EXPECT_THROW(env->unregister_script_function(2), AssertionFailure);
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_NE(std::string::npos, boxes.boxes[0].text.find("index < _script_func_info.size()"));

    // Shutting down releases what is left and forgets the table.
    ASSERT_TRUE(env->uninitialize());
    EXPECT_EQ(0u, env->script_function_count());
}

TEST(ScriptEnvAutoRun, RunsTheConfiguredScriptsInOrder) {
    CaptureLogOutput::install();
    TempDir dir("script");
    std::string first = dir.write("first.lua", "order = ( order or '' ) .. 'first '\n");
    std::string second = dir.write("second.lua", "order = ( order or '' ) .. 'second'\n");
    // Only entries named script whose url is a text are run. The entry called other names the
    // first file again, so running it would show as a second "first " in order; the number is
    // reported and skipped, and the empty entry has nothing to run.
    std::string config = "ScriptEnv {\n"
                         "  auto-run {\n"
                         "    script { url:s = \"" + first + "\" }\n"
                         "    other { url:s = \"" + first + "\" }\n"
                         "    script { url:n = 1 }\n"
                         "    script { }\n"
                         "    script { url:s = \"" + second + "\" }\n"
                         "  }\n"
                         "}\n";
    DataTree tree;
    ASSERT_TRUE(data_tree_test::parse(config, tree));
    ScriptEnv env;
    ASSERT_TRUE(env.initialize(tree.root()->find_child("ScriptEnv")));
    lua_getglobal(env.state(), "order");
    EXPECT_STREQ("first second", lua_tostring(env.state(), -1));
    lua_pop(env.state(), 1);
    EXPECT_TRUE(CaptureLogOutput::contains("auto-run script \"url\" is not a text, skipped\n"));
    Log::close();
}

// Over malloc, with a limit on the bytes it holds and on the blocks it hands out.
class BudgetAllocator : public Allocator {
public:
    size_t limit = SIZE_MAX;      // bytes held at most
    size_t blocks_left = SIZE_MAX; // new or moved blocks still granted
    // Sum of the sizes asked for, without the headers; limit is compared with it.
    size_t held = 0;
    size_t grants = 0;
    // Blocks handed out and not yet freed; 0 at the end means that all came back.
    int live = 0;

    u32 size_of(void *block) override { return block ? u32(header(block)[0]) : 0; }
    void *alloc(u32 size, u32 *usable) override { return realloc(nullptr, size, usable); }
    // The block is left as it is: the header keeps the old size, so held and the usable size
    // reported do not change.
    void *shrink(void *block, u32, u32 *usable) override { return report(block, usable); }
    // Grows nothing in place: a request within the block's size is granted with the block
    // unchanged, a larger one gets null and the caller has to move it through realloc.
    void *expand(void *block, u32 size, u32 *usable) override {
        return size <= size_of(block) ? report(block, usable) : nullptr;
    }
    void *resize(void *block, u32 size, u32 *usable) override { return expand(block, size, usable); }
    void *realloc(void *block, u32 size, u32 *usable) override {
        size_t old = block ? header(block)[0] : 0;
        // The old size is taken out first because the new block replaces it: with limit 100, held
        // 80 and a block going from 30 to 60, the sum is 110 and the request fails. Refusing
        // before anything is touched leaves the old block valid.
        if (blocks_left == 0 || held - old + size > limit)
            return nullptr;
        --blocks_left;
        ++grants;
        // Each block has 16 bytes in front with its size in the first word, and the caller gets
        // the address behind them. A null block makes this a plain allocation, and just that case
        // adds to live.
        size_t *h = static_cast<size_t *>(::realloc(block ? header(block) : nullptr, size + 16));
        if (!h)
            return nullptr;
        if (!block)
            ++live;
        held = held - old + size;
        // The size must be stored before report, which reads it back through size_of.
        h[0] = size;
        return report(h + 2, usable);
    }
    void free(void *block) override {
        if (!block)
            return;
        held -= header(block)[0];
        --live;
        ::free(header(block));
    }

private:
    static size_t *header(void *block) { return static_cast<size_t *>(block) - 2; }
    void *report(void *block, u32 *usable) {
        if (usable)
            *usable = size_of(block);
        return block;
    }
};

TEST(ScriptEnvMemory, RunsOutOfMemoryAsAReportedError) {
    CaptureLogOutput::install();
    // Declared outside the scope of env, so it is still there when the state gives its memory back
    // and live can be checked.
    BudgetAllocator budget;
    {
        ScriptEnv env;
        env.set_allocator(&budget);
        ASSERT_TRUE(env.initialize(nullptr));
        lua_State *L = env.state();
        int top = lua_gettop(L);
        CaptureLogOutput::lines().clear();

        // The limits are set relative to what is held, since the size of a fresh state is not
        // known here. Ten million entries cannot fit in 256 KB, so the loop fails while running.
        budget.limit = budget.held + 256 * 1024;
        EXPECT_FALSE(env.exec_expression("t = {} for i = 1, 1e7 do t[i] = i end", "fill", 0));
        EXPECT_TRUE(CaptureLogOutput::contains("error executing expression (memory allocation error)\n"
                                               "not enough memory\n"))
            << CaptureLogOutput::all_text();

        std::string big = "x = {";
        // The 20000 distinct strings are constants of the chunk, so the compiler has to create
        // them and runs out of the 64 KB before anything is run.
        for (int i = 0; i < 20000; ++i)
            big += "'s" + std::to_string(i) + "',";
        big += "}";
        CaptureLogOutput::lines().clear();
        // The filled table is still in the global t; it has to be collected before the next limit
        // is taken from held, or the space freed later would widen that limit.
        ASSERT_TRUE(env.exec_expression("t = nil collectgarbage()", "free", 0));
        budget.limit = budget.held + 64 * 1024;
        EXPECT_FALSE(env.exec_expression(big.c_str(), "big", 0));
        EXPECT_TRUE(CaptureLogOutput::contains("error pre-compiling expression (memory allocation error)\n"))
            << CaptureLogOutput::all_text();

        // With room again the state goes on as before.
        budget.limit = SIZE_MAX;
        EXPECT_TRUE(env.exec_expression("after = 1", "t", 0));
        EXPECT_EQ(top, lua_gettop(L));
    }
    EXPECT_EQ(0, budget.live);
    Log::close();
}

TEST(ScriptEnvMemory, InitialisationThatRunsShortFailsCleanly) {
    CaptureLogOutput::install();
    // How many blocks the state alone and a whole initialisation take.
    BudgetAllocator counting;
    size_t state_blocks;
    {
        ScriptEnv env;
        env.set_allocator(&counting);
        // lua_newstate is called directly to count the blocks of the bare state; the counter is
        // then reset, so the next count covers a whole initialisation, the state included.
        lua_State *L = lua_newstate(&ScriptEnv::_lua_alloc, &env);
        state_blocks = counting.grants;
        lua_close(L);
        counting.grants = 0;
        ASSERT_TRUE(env.initialize(nullptr));
    }
    size_t all_blocks = counting.grants;
    ASSERT_GT(all_blocks, state_blocks);

    // Every shortage after the state exists fails the initialisation, or is
    // absorbed (a shrink), and never ends the program.
    int failed = 0;
    // Starting at state_blocks leaves out the shortages in which no state can be created, as those
    // end the program. The step of 7 takes a sample of the rest.
    for (size_t grant = state_blocks; grant < all_blocks; grant += 7) {
        BudgetAllocator budget;
        budget.blocks_left = grant;
        {
            ScriptEnv env;
            env.set_allocator(&budget);
            CaptureLogOutput::lines().clear();
            if (!env.initialize(nullptr)) {
                ++failed;
                EXPECT_EQ(nullptr, env.state());
                EXPECT_TRUE(CaptureLogOutput::contains("memory allocation error")) << CaptureLogOutput::all_text();
                EXPECT_TRUE(CaptureLogOutput::contains("initialization FAILED\n"));
            }
        }
        EXPECT_EQ(0, budget.live) << grant;
    }
    // If all shortages were absorbed, the checks in the branch above would not have run.
    EXPECT_GT(failed, 0);
    Log::close();
}

TEST(ScriptEnvDeath, AStateThatCannotBeCreatedIsFatal) {
    // The statement runs in a child process, so the exit with code 13 ends that one and not the
    // test program. The empty pattern puts no condition on the error output.
    EXPECT_EXIT(
        {
            BudgetAllocator none;
            none.blocks_left = 0;
            ScriptEnv env;
            env.set_allocator(&none);
            env.initialize(nullptr);
        },
        testing::ExitedWithCode(13), "");
}

} // namespace
