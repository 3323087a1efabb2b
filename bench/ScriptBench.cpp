// Scripting speed: one Lua workload on a state over "LuaMem" and on a state over
// the interpreter's own allocator (the C library's realloc), and a short text run
// through ScriptEnv::exec_expression against luaL_loadbuffer + lua_pcall on a bare
// state. The last lines give our speed over the reference's.
#include "BenchReport.h"
#include "Core/Script/ScriptEnv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

// Tables, strings and the collector: what scripts mostly do with memory.
const char Workload[] = "function work()\n"
                        "    local t = {}\n"
                        "    for i = 1, 2000 do t[i] = { x = i, name = 'n' .. i } end\n"
                        "    local s = 0\n"
                        "    for _, v in ipairs( t ) do s = s + v.x + #v.name end\n"
                        "    return s\n"
                        "end\n";

const char ShortText[] = "counter = ( counter or 0 ) + 1";

lua_State *prepared(lua_State *L) {
    luaL_openlibs(L);
    if (luaL_dostring(L, Workload) != 0)
        fprintf(stderr, "workload does not compile: %s\n", lua_tostring(L, -1));
    return L;
}

void run_workload(benchmark::State &state, lua_State *L) {
    for (auto _ : state) {
        lua_getglobal(L, "work");
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_WorkloadLuaMem(benchmark::State &state) {
    run_workload(state, prepared(lua_newstate(&ScriptEnv::_lua_alloc, nullptr)));
}

void BM_WorkloadStockAlloc(benchmark::State &state) { run_workload(state, prepared(luaL_newstate())); }

void BM_ExecExpression(benchmark::State &state) {
    ScriptEnv env;
    env.initialize(nullptr);
    for (auto _ : state)
        env.exec_expression(ShortText, "bench", 0);
    state.SetItemsProcessed(state.iterations());
}

void BM_LoadBufferPcall(benchmark::State &state) {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    size_t length = strlen(ShortText);
    for (auto _ : state) {
        if (luaL_loadbuffer(L, ShortText, length, "bench") == 0)
            lua_pcall(L, 0, 0, 0);
        lua_settop(L, 0);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WorkloadLuaMem);
BENCHMARK(BM_WorkloadStockAlloc);
BENCHMARK(BM_ExecExpression);
BENCHMARK(BM_LoadBufferPcall);

} // namespace

int main(int argc, char **argv) {
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        const auto cpu = bench_report::Metric::cpu(1e-3);
        report.time_ratio("lua_memory", "a Lua workload on \"LuaMem\" vs the interpreter's own allocator",
                          "BM_WorkloadLuaMem", "BM_WorkloadStockAlloc", cpu, "us/run");
        report.time_ratio("lua_exec", "a short text through exec_expression vs luaL_loadbuffer + lua_pcall",
                          "BM_ExecExpression", "BM_LoadBufferPcall", cpu, "us/run");
    });
}
