// Shared pieces of the debug-help tests: a symbol session fixture and a stack walker.
#pragma once

#include "DbgHelp/dbghelp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define TEST_NOINLINE __attribute__((noinline, noclone))
// Keeps every parameter and local of a function in memory.
#define TEST_UNOPTIMIZED __attribute__((optimize("O0")))
// Locals stay in the function's own frame even in sanitizer builds.
#define TEST_PLAIN_FRAME __attribute__((no_sanitize_address))

namespace dbghelp_test {

struct WalkedFrame {
    STACKFRAME frame;
    std::string name; // empty when no symbol holds the address
    std::string file;
    DWORD line = 0;
};

enum WalkBy { ByTables, ByFramePointers };

// Walks from the context (a copy) until StackWalk gives up or max frames.
std::vector<WalkedFrame> walk_stack(const CONTEXT &start, WalkBy by = ByTables, size_t max = 256);

// Index of the first frame whose name is name, or -1.
int find_frame(const std::vector<WalkedFrame> &frames, const std::string &name);

// True when text ends with tail.
bool ends_with(const std::string &text, const std::string &tail);

// One symbol session for a whole suite (loading the debug information takes a while).
class SymbolSessionTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
};

} // namespace dbghelp_test
