// What every script gets: the native functions and the built-in scripts that the
// script environment installs while it initialises.
#pragma once

#include "Core/Base/Types.h"

#include <lua.hpp>

namespace script_builtins {

struct Native {
    const char *name;
    lua_CFunction function;
};

struct Script {
    const char *chunk_name;
    const char *text;
};

// Installed in this order, each group before the scripts that follow it.
extern const Native LogNatives[5];   // ScriptEnv__load_module, Log, Note, Warning, Error
extern const Script ShadowScript;    // the global table ScriptEnv
extern const Native PointerNatives[1]; // IsNullPtr
extern const Script LanguageHelpers; // copy_of, release, proxy, DUMP
extern const Script BaseTypeScripts[4]; // basetype helpers, Vector2f, Vector3f, Color4f
extern const Native RandomNatives[3]; // Random, RandomDeviation, CurTime

enum : u32 { FormatSize = 1024 };

// The text of "Log" and friends: the value at `first` is the format, the values
// after it its arguments (see the .cpp for the rules). `out` holds FormatSize bytes.
void format_arguments(lua_State *L, int first, char *out);

} // namespace script_builtins
