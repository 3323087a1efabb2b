// The scripting component without an interpreter: every run request is refused.
#include "Core/Script/ScriptEnv.h"

#include "Core/Debug/Log.h"

#include <new>

ScriptEnv *ScriptEnv::instance() {
    static ScriptEnv *env = new (std::nothrow) ScriptEnv;
    return env;
}

ScriptEnv::ScriptEnv() : _flags(0) {}

ScriptEnv::~ScriptEnv() {}

bool ScriptEnv::on_initialize(DataNode *) {
    Log::error(name(), "no script interpreter in this build\n");
    return false;
}

bool ScriptEnv::_ready() const { return false; }

void ScriptEnv::exec_expression(const char *, const char *, u32) {
    if (!_ready()) {
        Log::error("ScriptEnv", "not initialized, ignoring %s\n", "ScriptEnv::exec_expression");
        return;
    }
}

f64 ScriptEnv::load_module(const char *) {
    if (!_ready())
        Log::error("ScriptEnv", "not initialized, ignoring %s\n", "ScriptEnv::load_module");
    return 0.0;
}
