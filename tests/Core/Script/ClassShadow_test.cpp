// Class shadows: the generated Lua text, and scripts that call into a shadowed
// engine class and are called back from it.
#include "Core/Script/ScriptFixture.h"

#include "Core/Script/ClassShadow.h"
#include "Core/Text/AString.h"

namespace {

int no_op(lua_State *) { return 0; }

std::string shadow_text(const ClassInfo &info) {
    AString text;
    EXPECT_TRUE(build_class_shadow_text(info, &text));
    return text.text();
}

// The generated text after the class table block.
std::string member_text(const ClassInfo &info) {
    std::string text = shadow_text(info);
    // The block ends with its second function, _CreateShadow then Shadow.
    const std::string end = "    return shadow\nend\n";
    // If the first search fails it gives npos, and npos + 1 wraps to 0, so the second search
    // starts over, fails too and the marker text comes back. No expected text equals that marker,
    // so a broken block shows up as a plain mismatch.
    size_t second = text.find(end, text.find(end) + 1);
    return second == std::string::npos ? "<no block>" : text.substr(second + end.size());
}

TEST(ClassShadowText, WrappersForEveryKindOfMember) {
    // The entries keep their order in the output. The number is an argument count for callables,
    // not counting self, and the value for constants. The entry of kind 7 gives no text, and
    // neither does the one behind End.
    const ClassMember members[] = {
        {ClassMember::Method, "Move", 2, no_op},
        {ClassMember::Function, "Create", 2, no_op},
        {ClassMember::Constant, "MAX", 8, nullptr},
        {ClassMember::Method, "Stop", 0, no_op},
        {ClassMember::FunctionAlt, "Spread", 2.5, no_op},
        {ClassMember::Constant, "LOW", -1.7, nullptr},
        {7, "Ignored", 1, no_op},
        {ClassMember::End, nullptr, 0, nullptr},
        {ClassMember::Constant, "AfterTheEnd", 1, nullptr},
    };
    ClassInfo sprite = {"Sprite", members};
    // Natives are named class, two underscores, member. A count of 2.5 yields a0, a1 and a2, since
    // 0, 1 and 2 all lie below it, while the constant -1.7 is cut toward zero to -1.
    EXPECT_EQ("Sprite._Method.Move = function( self ,a0 ,a1 )\n"
              "    return Sprite__Move( self._cpp_this ,a0 ,a1 )\n"
              "end\n"
              "Sprite.Create = function(a0  ,a1 )\n"
              "    return Sprite__Create(a0  ,a1 )\n"
              "end\n"
              "Sprite.MAX = 8\n"
              "Sprite._Method.Stop = function( self )\n"
              "    return Sprite__Stop( self._cpp_this )\n"
              "end\n"
              "Sprite.Spread = function(a0  ,a1  ,a2 )\n"
              "    return Sprite__Spread(a0  ,a1  ,a2 )\n"
              "end\n"
              "Sprite.LOW = -1\n",
              member_text(sprite));
}

TEST(ClassShadowText, TheClassTableNamesTheClassInEveryPlace) {
    // A null member table is allowed: the class still gets its table block, and member_text finds
    // nothing behind it.
    ClassInfo empty = {"Empty", nullptr};
    std::string text = shadow_text(empty);
    EXPECT_EQ(0u, text.find("Empty = { _Method = {}, _Shadow = {} }\n"));
    size_t places = 0;
    for (size_t at = text.find("Empty"); at != std::string::npos; at = text.find("Empty", at + 1))
        ++places;
    EXPECT_EQ(7u, places);
    EXPECT_EQ("", member_text(empty));
}

TEST(ClassShadowText, NativeNamesThatWouldBeCutAreRefused) {
    CaptureLogOutput::install();
    std::string long_name(120, 'm');
    // The limit applies to the joined native name, not to the member alone: Widget (6), two
    // underscores and 120 letters make 128, one more than the 127 allowed.
    const ClassMember members[] = {{ClassMember::Method, long_name.c_str(), 0, no_op},
                                   {ClassMember::End, nullptr, 0, nullptr}};
    ClassInfo info = {"Widget", members};
    AString text;
    EXPECT_FALSE(build_class_shadow_text(info, &text));
    EXPECT_TRUE(CaptureLogOutput::contains("is longer than 127 characters\n"));
    Log::close();
}

// An engine class for the scripts: a counter that reports every change back to
// the script's on_added.
struct Counter {
    int total = 0;
};

// The total is updated before on_added runs, so the callback sees the new value. lua_call pops the
// function and its argument and leaves no result, which makes the integer pushed last the single
// return value. The call is unprotected: an error in on_added unwinds through here to the
// protected call around the script.
int counter_add(lua_State *L) {
    Counter *counter = static_cast<Counter *>(lua_touserdata(L, 1));
    counter->total += int(lua_tointeger(L, 2));
    lua_getglobal(L, "on_added");
    lua_pushinteger(L, counter->total);
    lua_call(L, 1, 0);
    lua_pushinteger(L, counter->total);
    return 1;
}

int counter_twice(lua_State *L) {
    lua_pushnumber(L, 2 * lua_tonumber(L, 1));
    return 1;
}

const ClassMember CounterMembers[] = {
    {ClassMember::Method, "add", 1, counter_add},
    {ClassMember::Function, "twice", 1, counter_twice},
    {ClassMember::Constant, "LIMIT", 99, nullptr},
    {ClassMember::End, nullptr, 0, nullptr},
};
const ClassInfo CounterClass = {"Counter", CounterMembers};

class ClassShadowTest : public ScriptTest {
protected:
    void SetUp() override {
        // Shadows are generated while an environment initialises, so the class must be in the
        // table before the base fixture sets one up.
        ASSERT_TRUE(ScriptEnv::register_class(&CounterClass));
        ScriptTest::SetUp();
    }
    void TearDown() override {
        // The class table is shared by all environments, and ClassShadowLog expects to find it
        // empty.
        ScriptEnv::unregister_class(&CounterClass);
        ScriptTest::TearDown();
    }
};

TEST_F(ClassShadowTest, ScriptsCallIntoTheClassAndBack) {
    Counter first, second;
    set_pointer("first", &first);
    set_pointer("second", &second);
    // Shadows are kept per pointer, so asking twice for first gives the same table. The adds
    // report 5 and 7, which sum to 12 in result; twice( 20 ) then adds 40 to second alone, and
    // reports ends as "5 7 40 ".
    ASSERT_TRUE(env->exec_expression("reports = ''\n"
                                     "function on_added( total ) reports = reports .. total .. ' ' end\n"
                                     "local a = Counter.Shadow( first )\n"
                                     "same = tostring( Counter.Shadow( first ) == a )\n"
                                     "result = a:add( 5 ) + a:add( 2 )\n"
                                     "Counter.Shadow( second ):add( Counter.twice( 20 ) )\n"
                                     "limit = Counter.LIMIT\n"
                                     "pointer = tostring( proxy( a ) == first )\n",
                                     "counter.lua", 0))
        << CaptureLogOutput::all_text();
    EXPECT_EQ(7, first.total);
    EXPECT_EQ(40, second.total);
    EXPECT_EQ("5 7 40 ", global("reports"));
    EXPECT_EQ("12", global("result"));
    EXPECT_EQ("true", global("same"));
    EXPECT_EQ("99", global("limit"));
    EXPECT_EQ("true", global("pointer"));
}

TEST_F(ClassShadowTest, NewShadowsHoldTheMethodsKnownWhenTheyAreMade) {
    Counter a, b;
    set_pointer("a", &a);
    set_pointer("b", &b);
    // The methods are copied into a shadow when it is made, so a later entry in _Method reaches
    // new but not old.
    ASSERT_TRUE(env->exec_expression("local old = Counter.Shadow( a )\n"
                                     "Counter._Method.extra = function( self ) return 'extra' end\n"
                                     "local new = Counter.Shadow( b )\n"
                                     "result = tostring( old.extra ) .. ',' .. new:extra() .. ',' ..\n"
                                     "    tostring( old ~= new )\n",
                                     "t", 0));
    EXPECT_EQ("nil,extra,true", global("result"));
}

TEST(ClassShadowLog, GenerationIsLoggedPerClass) {
    CaptureLogOutput::install();
    {
        // No class registered: nothing is generated and nothing logged.
        ScriptEnv env;
        ASSERT_EQ(0u, ScriptEnv::class_count());
        ASSERT_TRUE(env.initialize(nullptr));
        EXPECT_FALSE(CaptureLogOutput::contains("creating shadow "));
    }
    CaptureLogOutput::lines().clear();
    const ClassInfo empty = {"Bare", nullptr};
    ASSERT_TRUE(ScriptEnv::register_class(&CounterClass));
    ASSERT_TRUE(ScriptEnv::register_class(&empty));
    {
        ScriptEnv env;
        ASSERT_TRUE(env.initialize(nullptr));
        // Raw lines have an empty category and so start with a bare bar. Counter's three members
        // give three dots, Bare gives none. The search is for a part, as other raw lines of the
        // initialisation land in the same string.
        std::string lines;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.category == "Counter" || line.category == "Bare" || line.level == 'r')
                lines += line.category + "|" + line.text;
        EXPECT_NE(std::string::npos, lines.find("Counter|creating shadow |.|.|.| done\n"
                                                "Bare|creating shadow | done\n"))
            << lines;
        lua_getglobal(env.state(), "Bare");
        lua_getfield(env.state(), -1, "Shadow");
        EXPECT_TRUE(lua_isfunction(env.state(), -1));
        lua_pop(env.state(), 2);
    }
    ScriptEnv::unregister_class(&CounterClass);
    ScriptEnv::unregister_class(&empty);
    EXPECT_EQ(0u, ScriptEnv::class_count());

    // The table holds 128 descriptions.
    std::vector<ClassInfo> many(ScriptEnv::MaxClasses + 1, ClassInfo{"Many", nullptr});
    // Registration goes by address, so equal names are no obstacle; the vector must not grow while
    // its elements are registered. Entry 129 finds the table full.
    for (u32 i = 0; i < ScriptEnv::MaxClasses; ++i)
        EXPECT_TRUE(ScriptEnv::register_class(&many[i]));
    EXPECT_FALSE(ScriptEnv::register_class(&many.back()));
    EXPECT_TRUE(CaptureLogOutput::contains("class table is full (128)"));
    // The last element was refused earlier; unregistering it as well must do no harm, and the
    // count still ends at 0.
    for (const ClassInfo &info : many)
        ScriptEnv::unregister_class(&info);
    EXPECT_EQ(0u, ScriptEnv::class_count());
    Log::close();
}

} // namespace
