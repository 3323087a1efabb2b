// The Lua state's life cycle, running texts, modules and packaged scripts, and
// the registry references of script functions.
//
// Every Lua call that may fail (a memory error above all) runs under lua_cpcall:
// an error outside a protected call would end the process from inside Lua.
#include "Core/Script/ScriptEnv.h"

#include "Core/Config/DataTree.h"
#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/Stream.h"
#include "Core/Memory/Memory.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Timer.h"
#include "Core/Script/LuaScript.h"
#include "Core/Script/ScriptBuiltins.h"
#include "Core/Text/AString.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Owns the Lua state and runs everything that enters it. on_initialize creates the state, opens
// the libraries, installs the built-in natives and scripts, marks the environment ready, and then
// makes the class shadows and runs the auto-run modules. Modules, packaged scripts and plain
// expressions meet in exec_text, which hands a Run to _run; a referenced function goes to _run
// directly. Script functions are known outside by their index in _script_func_info, and that entry
// holds the Lua registry reference. _close_state ends the state and the list together, as the
// references mean nothing without it.
const char *const Category = "ScriptEnv";
const char Dashes[] = "--------------------------------------------------------------------------------";
static_assert(sizeof(Dashes) == 81, "80 dashes");

// Reached only by an error outside every protected call, which the environment
// never makes; ends the program the way every fatal error does.
int panic(lua_State *L) {
    const char *message = lua_tostring(L, -1);
    Log::fatal(Category, "unprotected Lua error (%s)\n", message ? message : "?");
}

f64 elapsed_ms(i64 start) {
    // A frequency of 0 gives 0 ms instead of a division by zero. Otherwise 5000 ticks at 1000000
    // per second are 5 ms.
    i64 frequency = Timer::frequency();
    return frequency ? f64(Timer::now() - start) * 1000.0 / f64(frequency) : 0.0;
}

// A configured garbage-collector setting: the number times 100, rounded.
void read_gc_setting(DataNode *node, const char *name, int *out) {
    DataAttribute *attribute = node ? node->find_attribute(name) : nullptr;
    // A missing node or attribute leaves the caller's default in place.
    if (!attribute)
        return;
    if (!attribute->is_number()) {
        Log::warning(Category, "\"%s\" is not a number, ignored\n", name);
        return;
    }
    // 1.5 becomes 150 and 1.999 becomes 200. Negative values and NaN end as 0 and too large ones
    // as INT_MAX, so the cast to int stays in range.
    f64 value = std::floor(f64(static_cast<float>(*attribute)) * 100.0 + 0.5);
    *out = value > 0.0 ? (value < f64(INT_MAX) ? int(value) : INT_MAX) : 0;
}

// Every non-empty line of the text, numbered from 1.
void list_text(const char *text, u32 length, const char *chunk_name) {
    Log::raw("\n%s\n", Dashes);
    Log::raw("lua| \"%s\" expression:\n", chunk_name);
    // The four characters in front and 76 dashes make the same width of 80 as the other rules.
    Log::raw("---+%.76s\n", Dashes);
    u32 line = 0;
    for (u32 at = 0; at < length;) {
        while (at < length && (text[at] == '\n' || text[at] == '\r'))
            ++at;
        if (at >= length)
            break;
        u32 start = at;
        while (at < length && text[at] != '\n' && text[at] != '\r')
            ++at;
        // The line is not terminated inside the text, so its length is passed as the precision.
        Log::raw("%03u|%.*s\n", ++line, int(at - start), text + start);
    }
    Log::raw("%s\n", Dashes);
}

} // namespace

// One text (or one referenced function) to run, and how it went.
struct ScriptEnv::Run {
    const char *text = nullptr; // null: call the function of `ref`
    u32 length = 0;
    const char *chunk_name = "";
    i32 ref = LUA_NOREF;

    bool precompiling = false; // the failure came from the compiler
    int status = 0;
    int message_type = LUA_TNONE;
    // A copy of the error text, as Lua's own string may be collected once it is popped. The Run
    // lives in the C++ caller, outside the protected call, so a Lua error cannot jump over this
    // string's destructor.
    AString message;

    // Takes the error value off the top of the stack.
    void take_message(lua_State *L, int failed) {
        status = failed;
        // Noted before the value is popped, because _run reports error values that are not strings
        // by their type.
        message_type = lua_type(L, -1);
        size_t n = 0;
        const char *value = message_type == LUA_TSTRING || message_type == LUA_TNUMBER ? lua_tolstring(L, -1, &n)
                                                                                       : nullptr;
        // When there is no text, or no memory to copy it, the message is empty but status still
        // tells of the failure.
        if (!value || n > 0xFFFFFFF0u || !message.set(value, u32(n)))
            message.clear();
        lua_pop(L, 1);
    }
};

ScriptEnv *ScriptEnv::instance() {
    // A static pointer, so the environment is not destroyed at program exit. It is null if the
    // allocation failed, which register_class allows for.
    static ScriptEnv *env = new (std::nothrow) ScriptEnv;
    return env;
}

ScriptEnv::ScriptEnv()
    : _state(nullptr), _flags(0), _gc_pause(DefaultGcSetting), _gc_stepmul(DefaultGcSetting),
      _script_func_info(mem_std()), _alloc(nullptr), _ready(false), _initializing(false) {}

ScriptEnv::~ScriptEnv() { _close_state(); }

void ScriptEnv::_close_state() {
    // Closing frees Lua's blocks through _lua_alloc, which still reads this object, so it comes
    // first. A missing state is fine: failed start-ups and the destructor come here as well.
    if (_state)
        lua_close(_state);
    _state = nullptr;
    _script_func_info.clear();
    _ready = false;
    _initializing = false;
}

void *ScriptEnv::_lua_alloc(void *ud, void *block, size_t old_size, size_t new_size) {
    ScriptEnv *env = static_cast<ScriptEnv *>(ud);
    Allocator *alloc = env && env->_alloc ? env->_alloc : mem_lua();
    // Lua asks for a block to be freed by a new size of 0, also with a null block, and expects
    // null back.
    if (new_size == 0) {
        if (block)
            alloc->free(block);
        return nullptr;
    }
    // Sizes that would not fit the allocator's 32-bit count are treated as failed. Lua turns a
    // null for a growing block into a memory error.
    void *fresh = new_size <= 0xFFFFFFF0u ? alloc->realloc(block, u32(new_size)) : nullptr;
    // The interpreter counts on a block never failing to shrink: it keeps the old one.
    if (!fresh && block && new_size <= old_size)
        return block;
    return fresh;
}

const char *ScriptEnv::_status_text(int status) {
    switch (status) {
    case LUA_ERRRUN:
        return "runtime error";
    case LUA_ERRSYNTAX:
        return "syntax error during pre-compilation";
    case LUA_ERRMEM:
        return "memory allocation error";
    case LUA_ERRERR:
        return "error while running the error handler function";
    default:
        return "unspecified errror";
    }
}

bool ScriptEnv::_refuse(const char *operation) const {
    // True means the caller must give up. on_initialize uses these same guarded calls for the
    // built-in scripts before _ready is set.
    if (is_running() && _state)
        return false;
    Log::error(Category, "not initialized, ignoring %s\n", operation);
    return true;
}

bool ScriptEnv::on_initialize(DataNode *node) {
    if (_ready) {
        Log::warning(Category, "already initialized, ignoring\n");
        return true;
    }
    _initializing = true;
    Log::info(Category, "initializing Lua...");
    // Passing this as user data serves both _lua_alloc and the natives, which read it back to find
    // their environment.
    _state = lua_newstate(&ScriptEnv::_lua_alloc, this);
    if (!_state)
        Log::fatal(Category, "can't create Lua context");
    lua_atpanic(_state, &panic);

    // Reset first, so that settings from an earlier start do not carry over when the node names
    // none.
    _gc_pause = _gc_stepmul = DefaultGcSetting;
    read_gc_setting(node, "gc_pause", &_gc_pause);
    read_gc_setting(node, "gc_stepmul", &_gc_stepmul);
    lua_gc(_state, LUA_GCSETPAUSE, _gc_pause);
    lua_gc(_state, LUA_GCSETSTEPMUL, _gc_stepmul);

    if (!_open_libraries()) {
        _close_state();
        return false;
    }
    Log::raw("done\n");
    Log::info(Category, "using %s\n", "Lua 5.1");

    using namespace script_builtins;
    bool ok = true;
    // Natives and scripts alternate in the order given in ScriptBuiltins.h. In this group each
    // native is tried even after a failure; from the next step on, the first failure skips the
    // rest.
    for (const Native &native : LogNatives)
        ok = register_script_function(native.name, native.function) && ok;
    ok = ok && exec_expression(ShadowScript.text, ShadowScript.chunk_name, 0);
    for (const Native &native : PointerNatives)
        ok = ok && register_script_function(native.name, native.function);
    ok = ok && exec_expression(LanguageHelpers.text, LanguageHelpers.chunk_name, 0);
    for (const Script &script : BaseTypeScripts)
        ok = ok && exec_expression(script.text, script.chunk_name, 0);
    for (const Native &native : RandomNatives)
        ok = ok && register_script_function(native.name, native.function);
    if (!ok) {
        // Only a memory shortage gets here; a half-made environment is of no use.
        Log::error(Category, "built-in scripts could not be set up, closing Lua\n");
        _close_state();
        return false;
    }

    _initializing = false;
    // Set before the steps below, so a class registered while they run gets its shadow at once
    // from register_class.
    _ready = true;
    Log::info(Category, "scripting initialized\n");

    // Covers the classes registered before now. It comes before auto-run so that those scripts
    // find the class tables.
    _generate_class_shadows();
    _auto_run(node);

    ResourceCache *cache = ResourceCache::Instance();
    // The pool may still be known from an earlier start, as shutting down does not remove it.
    if (!cache->find_pool(LuaScript::pool()->class_id()->hash()))
        cache->register_pool(LuaScript::pool());
    return true;
}

bool ScriptEnv::_open_libraries() {
    // Opening a library allocates and can raise an error, which lua_cpcall turns into a status
    // with the message on the stack.
    int status = lua_cpcall(
        _state,
        [](lua_State *L) -> int {
            // No io, os or package library: scripts reach files through the engine only.
            static const luaL_Reg libraries[] = {{"", luaopen_base},
                                                 {LUA_DBLIBNAME, luaopen_debug},
                                                 {LUA_MATHLIBNAME, luaopen_math},
                                                 {LUA_STRLIBNAME, luaopen_string},
                                                 {LUA_TABLIBNAME, luaopen_table}};
            for (const luaL_Reg &library : libraries) {
                lua_pushcfunction(L, library.func);
                // Each opener expects its library name as the argument, as luaL_openlibs passes
                // it; the base library takes an empty one.
                lua_pushstring(L, library.name);
                lua_call(L, 1, 0);
            }
            return 0;
        },
        nullptr);
    if (status == 0)
        return true;
    const char *message = lua_tostring(_state, -1);
    Log::error(Category, "can't open the Lua libraries (%s)\n%s\n", _status_text(status), message ? message : "");
    lua_pop(_state, 1);
    return false;
}

// Scripts named under "auto-run" in the component's node, in document order.
void ScriptEnv::_auto_run(DataNode *node) {
    DataNode *auto_run = node ? node->find_child("auto-run") : nullptr;
    if (!auto_run)
        return;
    Array<DataNode *> scripts(mem_tmp());
    auto_run->find_children("script", scripts);
    for (DataNode *script : scripts) {
        DataAttribute *url = script->find_attribute("url");
        // A script entry without a url is passed over silently, one whose url is no text with an
        // error. Neither stops the entries after it.
        if (!url)
            continue;
        if (!url->is_string()) {
            Log::error(Category, "auto-run script \"url\" is not a text, skipped\n");
            continue;
        }
        load_module(static_cast<const char *>(*url));
    }
}

bool ScriptEnv::on_uninitialize() {
    if (!_ready) {
        Log::warning(Category, "not initialized, ignoring uninitializing\n");
        return true;
    }
    // Releasing marks entries but does not remove them, so the count holds still during the loop.
    // It has to happen before _close_state, while the registry exists.
    for (u32 i = 0; i < _script_func_info.count(); ++i)
        unregister_script_function(i);
    _close_state();
    Log::info(Category, "shutted down\n");
    return true;
}

bool ScriptEnv::exec_expression(const char *text, const char *chunk_name, u32 extra_flags) {
    // The length comes from strlen, so a zero byte ends the text here; exec_text takes texts that
    // have no terminator.
    return exec_text(text, text ? u32(strlen(text)) : 0, chunk_name, extra_flags);
}

bool ScriptEnv::exec_text(const char *text, u32 length, const char *chunk_name, u32 extra_flags) {
    if (_refuse("ScriptEnv::exec_expression"))
        return false;
    // extra_flags can only add to the environment's own flags, not switch one off.
    u32 flags = _flags | extra_flags;
    Run run;
    run.text = text ? text : "";
    run.length = text ? length : 0;
    run.chunk_name = chunk_name ? chunk_name : "";
    // Listed before it runs, so the text can be seen even if it does not compile.
    if (flags & FlagListing)
        list_text(run.text, run.length, run.chunk_name);
    return _run(&run, flags);
}

bool ScriptEnv::_run(Run *run, u32 flags) {
    lua_State *L = _state;
    // Runs can nest, as when a script loads a module; the values below this mark belong to the
    // outer call and must survive.
    int top = lua_gettop(L);
    // Two layers of protection: the inner lua_pcall catches the script's errors and gives them to
    // the handler, the outer call catches what fails around it, such as memory while fetching the
    // handler or compiling.
    int status = lua_cpcall(
        L,
        [](lua_State *L) -> int {
            Run *run = static_cast<Run *>(lua_touserdata(L, 1));
            lua_getfield(L, LUA_GLOBALSINDEX, "__trace_call_stack");
            // The handler comes from the base type scripts, so built-in texts that run before it
            // is defined get index 0, which means none.
            int handler = lua_type(L, -1) == LUA_TFUNCTION ? lua_gettop(L) : 0;
            if (run->text) {
                int failed = luaL_loadbuffer(L, run->text, run->length, run->chunk_name);
                if (failed) {
                    run->precompiling = true;
                    run->take_message(L, failed);
                    // Returns normally: the failure travels in the Run, and the outer status stays
                    // 0.
                    return 0;
                }
            } else {
                // With no text set, the function behind the reference is pushed in place of a
                // compiled chunk.
                lua_rawgeti(L, LUA_REGISTRYINDEX, run->ref);
            }
            // No arguments go in and no results come out, so values a script returns are
            // discarded.
            int failed = lua_pcall(L, 0, 0, handler);
            if (failed)
                run->take_message(L, failed);
            return 0;
        },
        run);
    // A failure of the protected call itself: memory ran out around the text.
    if (status)
        run->take_message(L, status);
    // Drops whatever the run left, on success and on failure alike.
    lua_settop(L, top);
    if (!run->status)
        return true;

    // After error( {} ), for example, the type is a table and the message is empty, so the type is
    // logged to leave some trace.
    if (run->message_type != LUA_TSTRING) {
        dump_call_stack(L);
        Log::error("ScriptStack", "expected string value (%s)\n", lua_typename(L, run->message_type));
    }
    const char *status_text = _status_text(run->status);
    const char *message = run->message.text();
    if (run->precompiling) {
        // FlagRawErrors prints the bare text, without level or category.
        if (flags & FlagRawErrors)
            Log::raw("error pre-compiling expression (%s)\n%s\n", status_text, message);
        else
            Log::error(Category, "error pre-compiling expression (%s)\n%s\n", status_text, message);
        return false;
    }
    if (flags & FlagRawErrors) {
        Log::raw("error executing expression (%s)\n%s\n", status_text, message);
    } else {
        Log::error(Category, "error executing expression (%s)\n%s\n", status_text, message);
        // The failed frames are gone by now and were shown by the handler. This lists the Lua
        // functions still active around the run, and prints nothing when C++ started it.
        dump_call_stack(L);
    }
    return false;
}

f64 ScriptEnv::load_module(const char *file_name) {
    if (_refuse("ScriptEnv::load_module"))
        return 0.0;
    i64 start = Timer::now();
    FileSystem *fs = FileSystem::Instance();
    InStream *in = file_name ? fs->open_input(file_name) : nullptr;
    if (!in) {
        Log::error(Category, "can't open \"%s\", aborting script execution\n", file_name ? file_name : "");
        return 0.0;
    }
    u32 size = in->size();
    // Checked before the buffer is allocated, so size is known to fit it.
    if (size > ModuleSizeLimit) {
        fs->close(in);
        Log::error(Category, "module \"%s\" is too large (>%iKb)", file_name, int(ModuleSizeLimit / 1024));
        return 0.0;
    }
    // On the heap: modules load modules, and each level would hold this much.
    char *text = static_cast<char *>(mem_tmp()->alloc(ModuleSizeLimit + 1));
    if (!text) {
        fs->close(in);
        Log::error(Category, "no memory to read \"%s\", aborting script execution\n", file_name);
        return 0.0;
    }
    u32 got = in->read_bytes(size, text);
    // got is at most size, and size at most ModuleSizeLimit, so the extra byte allocated has room
    // for this zero. A short read runs what arrived.
    text[got] = 0;
    // Closed before the text runs, so a chain of modules loading modules does not hold every file
    // open.
    fs->close(in);
    exec_expression(text, file_name, 0);
    mem_tmp()->free(text);
    // The time counts reading, compiling and running, and is returned even if the script failed;
    // 0.0 is what the refusals above give.
    return elapsed_ms(start);
}

f64 ScriptEnv::run_script(const char *full_name) {
    if (_refuse("ScriptEnv::run_script"))
        return 0.0;
    i64 start = Timer::now();
    HString name(full_name ? full_name : "");
    LuaScript *script = LuaScript::pool()->get(&name);
    if (!script) {
        Log::error(Category, "script \"%s\" not found, aborting script execution\n", name.text());
        return 0.0;
    }
    // The size is passed along because a packaged text has no terminating zero.
    exec_text(script->text(), script->size(), script->name.text(), 0);
    return elapsed_ms(start);
}

bool ScriptEnv::register_script_function(const char *name, lua_CFunction function) {
    if (_refuse("ScriptEnv::register_script_function"))
        return false;
    if (!name || !function) {
        Log::error(Category, "no native function for \"%s\"\n", name ? name : "");
        return false;
    }
    // Carries the arguments through lua_cpcall's single pointer. It only has to live until that
    // call returns.
    struct Registration {
        const char *name;
        lua_CFunction function;
    } registration = {name, function};
    int status = lua_cpcall(
        _state,
        [](lua_State *L) -> int {
            Registration *r = static_cast<Registration *>(lua_touserdata(L, 1));
            lua_pushcclosure(L, r->function, 0);
            // Creating the closure and storing it can both run out of memory, hence the protected
            // call. An existing global of that name is replaced.
            lua_setfield(L, LUA_GLOBALSINDEX, r->name);
            return 0;
        },
        &registration);
    if (status == 0)
        return true;
    const char *message = lua_tostring(_state, -1);
    Log::error(Category, "can't register \"%s\" (%s)\n%s\n", name, _status_text(status), message ? message : "");
    lua_pop(_state, 1);
    return false;
}

i32 ScriptEnv::reference_script_function(const char *name) {
    if (_refuse("ScriptEnv::reference_script_function"))
        return -1;
    ScriptFunctionInfo info;
    // The name must leave room for its zero in info.name, so the copy made further down is not
    // cut.
    if (!name || strlen(name) >= sizeof(info.name)) {
        Log::error(Category, "script function name \"%.64s\" is empty or too long\n", name ? name : "");
        return -1;
    }
    struct Reference {
        const char *name;
        int ref;
    } reference = {name, LUA_NOREF};
    int status = lua_cpcall(
        _state,
        [](lua_State *L) -> int {
            Reference *r = static_cast<Reference *>(lua_touserdata(L, 1));
            lua_getfield(L, LUA_GLOBALSINDEX, r->name);
            // ref then stays LUA_NOREF, which is reported after the call.
            if (lua_type(L, -1) != LUA_TFUNCTION)
                return 0;
            // Pops the function and keeps it in the registry, safe from collection. The reference
            // sticks to this function even if the global is later given another one.
            r->ref = luaL_ref(L, LUA_REGISTRYINDEX);
            return 0;
        },
        &reference);
    if (status) {
        const char *message = lua_tostring(_state, -1);
        Log::error(Category, "can't reference \"%s\" (%s)\n%s\n", name, _status_text(status), message ? message : "");
        lua_pop(_state, 1);
        return -1;
    }
    if (reference.ref == LUA_NOREF || reference.ref == LUA_REFNIL) {
        Log::error(Category, "\"%s\" is not a script function\n", name);
        return -1;
    }
    snprintf(info.name, sizeof(info.name), "%s", name);
    info.ref = reference.ref;
    // append is judged by whether the count grew. If it did not, the registry slot is given back,
    // as nothing would remember it.
    u32 before = _script_func_info.count();
    _script_func_info.append(info);
    if (_script_func_info.count() == before) {
        luaL_unref(_state, LUA_REGISTRYINDEX, reference.ref);
        Log::error(Category, "no memory to keep \"%s\"\n", name);
        return -1;
    }
    // The caller gets the entry's position, not the Lua reference. Referencing the same name twice
    // makes two entries, each released separately.
    return i32(before);
}

bool ScriptEnv::call_script_function(u32 index) {
    if (_refuse("ScriptEnv::call_script_function"))
        return false;
    // A released entry keeps its place, so an old index is told apart by ReleasedRef and refused.
    if (index >= _script_func_info.count() || _script_func_info[index].ref == ReleasedRef) {
        Log::error(Category, "no script function #%u to call\n", index);
        return false;
    }
    Run run;
    // run.text stays null, which makes _run take the referenced function.
    run.ref = _script_func_info[index].ref;
    run.chunk_name = _script_func_info[index].name;
    return _run(&run, _flags);
}

void ScriptEnv::unregister_script_function(u32 index) {
    if (!(index < _script_func_info.count()))
        assert_throw("ScriptEnv", __LINE__, "ScriptEnv::unregister_script_function",
                     "index < _script_func_info.size()");
    ScriptFunctionInfo &info = _script_func_info[index];
    // A second release does nothing. Giving the reference back twice could free a slot that
    // luaL_ref has since handed to another function.
    if (info.ref == ReleasedRef)
        return;
    if (_state)
        luaL_unref(_state, LUA_REGISTRYINDEX, info.ref);
    // The entry is kept so that the indices of the functions after it do not shift.
    info.ref = ReleasedRef;
}

void ScriptEnv::dump_call_stack() {
    if (_state)
        dump_call_stack(_state);
}

void ScriptEnv::dump_call_stack(lua_State *L) {
    lua_Debug ar;
    // lua_getstack finds no level 0 when no function is active, so the two rules are not printed
    // around an empty list.
    if (!L || !lua_getstack(L, 0, &ar))
        return;
    Log::raw("  %s\n", Dashes);
    for (int level = 0; lua_getstack(L, level, &ar) && lua_getinfo(L, "Sln", &ar); ++level)
        Log::raw("  [%-4s,%-6s] %s : %i  in %s()\n", ar.what ? ar.what : "", ar.namewhat ? ar.namewhat : "",
                 ar.source ? ar.source : "", ar.currentline, ar.name ? ar.name : "?");
    Log::raw("  %s\n", Dashes);
}
