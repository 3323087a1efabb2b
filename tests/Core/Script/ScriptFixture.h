// Shared by the script tests: an initialised environment of its own per test,
// Lua globals read back as text, and the log split by level.
#pragma once

#include "Core/Script/ScriptEnv.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        env = new ScriptEnv;
        ASSERT_TRUE(env->initialize(nullptr)) << CaptureLogOutput::all_text();
        CaptureLogOutput::lines().clear();
    }
    void TearDown() override {
        delete env;
        Log::close();
    }

    // A global as text: strings, numbers and booleans as Lua writes them, "<nil>"
    // and the like otherwise.
    std::string global(const char *name) {
        lua_State *L = env->state();
        lua_getglobal(L, name);
        std::string out;
        if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
            out = lua_tostring(L, -1);
        else if (lua_type(L, -1) == LUA_TBOOLEAN)
            out = lua_toboolean(L, -1) ? "true" : "false";
        else
            out = std::string("<") + lua_typename(L, lua_type(L, -1)) + ">";
        lua_pop(L, 1);
        return out;
    }

    // The value of a Lua expression, through tostring.
    std::string eval(const std::string &expression) {
        std::string text = "__eval = tostring( " + expression + " )";
        if (!env->exec_expression(text.c_str(), "eval", 0))
            return "<failed>";
        return global("__eval");
    }

    // Every line logged at that level ('r' raw, 'i', 'W', 'E'), joined.
    static std::string logged(char level) {
        std::string out;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == level)
                out += line.text;
        return out;
    }
    static bool has_line(char level, const std::string &category, const std::string &text) {
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == level && line.category == category && line.text == text)
                return true;
        return false;
    }

    void set_pointer(const char *name, void *pointer) {
        lua_pushlightuserdata(env->state(), pointer);
        lua_setglobal(env->state(), name);
    }

    ScriptEnv *env = nullptr;
};
