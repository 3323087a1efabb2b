// The scripting component: one Lua 5.1 state with the native functions and
// built-in scripts every script gets, modules, auto-run scripts, registry
// references to script functions, and the class shadows of registered classes.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Core/Runtime/Component.h"

#include <lua.hpp>

class Allocator;
class DataNode;
struct ClassInfo;

class ScriptEnv : public Component {
public:
    enum : u32 {
        FlagRawErrors = 1, // errors as raw log lines, no call stack
        FlagListing = 2    // list every executed text with line numbers
    };
    enum : u32 {
        ModuleSizeLimit = 0x20000, // bytes; a module of exactly this size still runs
        FunctionNameSize = 256,
        MaxClasses = 128,
        DefaultGcSetting = 200
    };
    enum : i32 { ReleasedRef = -2 };

    // A script function that native code holds on to through the registry.
    struct ScriptFunctionInfo {
        char name[FunctionNameSize];
        i32 ref; // ReleasedRef once released
    };

    // Made on first use and kept until exit; this program never registers it.
    static ScriptEnv *instance();

    ScriptEnv();
    ~ScriptEnv() override;

    const char *name() const override { return "ScriptEnv"; }
    bool on_initialize(DataNode *node) override;
    bool on_uninitialize() override;

    void set_flags(u32 flags) { _flags = flags; }
    u32 flags() const { return _flags; }

    // Compiles and runs a NUL-terminated text; errors are reported, never raised.
    // True when the text ran to its end.
    bool exec_expression(const char *text, const char *chunk_name, u32 extra_flags);
    // The same for `length` bytes that need not end in a zero.
    bool exec_text(const char *text, u32 length, const char *chunk_name, u32 extra_flags);
    // Runs a Lua file found through the file system (a packaged file first).
    // Elapsed milliseconds, 0 when refused.
    f64 load_module(const char *file_name);
    // Runs the LuaScript resource of that full name ("package:name"). Elapsed
    // milliseconds, 0 when refused.
    f64 run_script(const char *full_name);

    // Sets a global of that name to the native function; false when it could not.
    bool register_script_function(const char *name, lua_CFunction function);
    // Keeps the global function `name` in the registry, so native code can call it
    // later whatever happens to the global. The table index, or -1.
    i32 reference_script_function(const char *name);
    // Calls a referenced function without arguments; false when it failed.
    bool call_script_function(u32 index);
    void unregister_script_function(u32 index);
    u32 script_function_count() const { return _script_func_info.count(); }
    const ScriptFunctionInfo &script_function(u32 index) const { return _script_func_info[index]; }

    // Logs the Lua call stack of the state as it stands.
    void dump_call_stack();
    static void dump_call_stack(lua_State *L);
    static const char *_status_text(int status);

    // Class descriptions whose shadows the next initialisation generates; one
    // registered while the state runs gets its shadow at once. False when the
    // table is full or the description has no name.
    static bool register_class(const ClassInfo *info);
    static void unregister_class(const ClassInfo *info);
    static u32 class_count();
    void _generate_class_shadows();
    void _generate_class_shadow(const ClassInfo *info);

    // True while initialised or initialising: only then does Lua text run.
    bool is_running() const { return _ready || _initializing; }
    lua_State *state() const { return _state; }
    int gc_pause() const { return _gc_pause; }
    int gc_step_multiplier() const { return _gc_stepmul; }

    // The allocator of the next state ("LuaMem" unless a test gives another).
    void set_allocator(Allocator *alloc) { _alloc = alloc; }

    static void *_lua_alloc(void *ud, void *block, size_t old_size, size_t new_size);

private:
    ScriptEnv(const ScriptEnv &) = delete;
    ScriptEnv &operator=(const ScriptEnv &) = delete;

    struct Run;
    bool _refuse(const char *operation) const;
    bool _run(Run *run, u32 flags);
    bool _open_libraries();
    void _auto_run(DataNode *node);
    void _close_state();

    lua_State *_state;
    u32 _flags;
    int _gc_pause;
    int _gc_stepmul;
    Array<ScriptFunctionInfo> _script_func_info;
    Allocator *_alloc;
    bool _ready;
    bool _initializing;
};
