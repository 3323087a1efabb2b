// Stack walks over a known chain of calls: order, names, files and lines.
#include "DbgHelpFixture.h"

#include <cstring>

namespace dbghelp_test {

namespace {

// Checks StackWalk against calls whose names, files and lines are known in advance. A chain runs
// chain_a, chain_b, chain_c, walk_here; the innermost link captures its registers and walks the
// stack twice, by call-frame tables and by frame pointers, while the links above are still live.
// On the way back each link stores the line of its own call, so the result is complete once
// chain_a has returned. Other tests drive StackWalk directly to check its updates to the frame and
// context, its read routine, its refusals, its frame limit and how it ends on corrupt stacks.
struct ChainResult {
    std::vector<WalkedFrame> by_tables;
    std::vector<WalkedFrame> by_frame_pointers;
    // Index 0 belongs to the innermost call, so frame i of a walk is compared with call_lines[i -
    // 1]: frame 1 is chain_c, whose line is in call_lines[0].
    int call_lines[3] = {}; // chain_c, chain_b, chain_a call sites
};

// Must stay a function of its own, since it is expected as frame 0. One captured context starts
// both walks, which makes their frames comparable.
TEST_NOINLINE void walk_here(ChainResult *result) {
    CONTEXT context;
    RtlCaptureContext(&context);
    result->by_tables = walk_stack(context, ByTables);
    result->by_frame_pointers = walk_stack(context, ByFramePointers);
}

// Each link does work after its call, so none becomes a jump.
TEST_NOINLINE int chain_c(ChainResult *result, int x) {
    // The call has to stay on the very next line. A line put between the two makes the expected
    // number wrong, here and in the two links below.
    const int line = __LINE__ + 1;
    walk_here(result);
    result->call_lines[0] = line;
    return x + 3;
}

TEST_NOINLINE int chain_b(ChainResult *result, int x) {
    const int line = __LINE__ + 1;
    int r = chain_c(result, x * 2);
    result->call_lines[1] = line;
    return r - 1;
}

TEST_NOINLINE int chain_a(ChainResult *result, int x) {
    const int line = __LINE__ + 1;
    int r = chain_b(result, x + 5);
    result->call_lines[2] = line;
    return r * 3;
}

// Innermost first, in the order a walk yields frames, so an index here is also the frame's index.
const char *const ChainNames[] = {"dbghelp_test::(anonymous namespace)::walk_here",
                                  "dbghelp_test::(anonymous namespace)::chain_c",
                                  "dbghelp_test::(anonymous namespace)::chain_b",
                                  "dbghelp_test::(anonymous namespace)::chain_a"};

// Expects the four links at frames 0 to 3 and the test that called chain_a at frame 4. The minimum
// of five frames is what makes reading frames[4] valid.
void expect_chain(const std::vector<WalkedFrame> &frames, const ChainResult &result) {
    ASSERT_GE(frames.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].name, ChainNames[i]);
        EXPECT_TRUE(ends_with(frames[i].file, "/StackWalk_test.cpp")) << frames[i].file;
        // Frame 0 is skipped because walk_here is stopped at its capture, not at a recorded call.
        if (i > 0) {
            EXPECT_EQ(frames[i].line, DWORD(result.call_lines[i - 1]));
        }
    }
    // GoogleTest puts the code of a TEST_F into a method named TestBody, so that is the caller of
    // chain_a.
    EXPECT_NE(frames[4].name.find("TestBody"), std::string::npos) << frames[4].name;
}

class StackWalkTest : public SymbolSessionTest {};

TEST_F(StackWalkTest, ChainOfCallsByCallFrameTables) {
    ChainResult result;
    // With x = 1, chain_b gets 6 and chain_c gets 12; the way back gives 15, then 14, then 14 * 3
    // = 42.
    EXPECT_EQ(chain_a(&result, 1), 42);
    expect_chain(result.by_tables, result);
    // The tables also carry the walk through the test framework's own frames.
    EXPECT_GE(find_frame(result.by_tables, "main"), 5);
}

TEST_F(StackWalkTest, ChainOfCallsByFramePointers) {
    ChainResult result;
    chain_a(&result, 1);
    expect_chain(result.by_frame_pointers, result);
}

TEST_F(StackWalkTest, FramesAreConsistent) {
    ChainResult result;
    chain_a(&result, 1);
    const std::vector<WalkedFrame> &frames = result.by_tables;
    ASSERT_GE(frames.size(), 5u);
    // Compares each frame with its caller, so the loop ends one short of the outermost frame,
    // which has none to compare with.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const STACKFRAME &here = frames[i].frame, &up = frames[i + 1].frame;
        EXPECT_EQ(here.AddrPC.Mode, AddrModeFlat);
        // A caller's instruction is its call, one byte before where this frame returns.
        EXPECT_EQ(up.AddrPC.Offset + 1, here.AddrReturn.Offset);
        // The stack grows down on x86-64, so a caller's stack pointer is strictly higher. This
        // also rules out a walk that stays on one frame.
        EXPECT_GT(up.AddrStack.Offset, here.AddrStack.Offset);
        EXPECT_NE(here.AddrFrame.Offset, 0u);
        EXPECT_NE(here.FuncTableEntry, nullptr);
    }
}

TEST_F(StackWalkTest, WalkStopsAtTheOutermostFrame) {
    CONTEXT context;
    RtlCaptureContext(&context);
    std::vector<WalkedFrame> frames = walk_stack(context, ByTables, 2000);
    ASSERT_FALSE(frames.empty());
    // Far below the limit of 2000 passed above, which shows that the walk ended by itself and was
    // not cut off.
    EXPECT_LT(frames.size(), 200u);
    EXPECT_GE(find_frame(frames, "main"), 0);
}

struct ReadCounter {
    int calls = 0;
};
// Global because the read routine's parameters have no place for a caller's own pointer.
ReadCounter g_reads;

// Has the signature StackWalk expects of a read routine. ReadProcessMemory counts in SIZE_T and
// the routine reports a DWORD, so the count goes through a local first.
BOOL counting_read(HANDLE process, DWORD64 address, PVOID buffer, DWORD size, DWORD *bytes_read) {
    ++g_reads.calls;
    SIZE_T got = 0;
    BOOL ok = ReadProcessMemory(process, reinterpret_cast<const void *>(address), buffer, size, &got);
    *bytes_read = DWORD(got);
    return ok;
}

TEST_F(StackWalkTest, StackMemoryIsReadThroughTheGivenRoutine) {
    ChainResult result;
    chain_a(&result, 1);
    CONTEXT context;
    RtlCaptureContext(&context);
    STACKFRAME frame;
    memset(&frame, 0, sizeof(frame));
    g_reads.calls = 0;
    int frames = 0;
    // The count is tested first, so StackWalk is not called a fourth time after three frames.
    while (frames < 3 && StackWalk(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(),
                                   &frame, &context, counting_read, SymFunctionTableAccess,
                                   SymGetModuleBase, nullptr))
        ++frames;
    EXPECT_EQ(frames, 3);
    EXPECT_GT(g_reads.calls, 0);
}

TEST_F(StackWalkTest, UpdatesTheContextToTheCaller) {
    CONTEXT context;
    RtlCaptureContext(&context);
    // StackWalk changes the context it is given. The untouched original is kept to compare with.
    CONTEXT walked = context;
    STACKFRAME frame;
    memset(&frame, 0, sizeof(frame));
    HANDLE process = GetCurrentProcess();
    ASSERT_TRUE(StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &walked,
                          nullptr, SymFunctionTableAccess, SymGetModuleBase, nullptr));
    EXPECT_EQ(frame.AddrPC.Offset, context.Rip); // the first frame is the context's own
    EXPECT_EQ(frame.AddrStack.Offset, context.Rsp);
    ASSERT_TRUE(StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &walked,
                          nullptr, SymFunctionTableAccess, SymGetModuleBase, nullptr));
    // The context holds the return address itself, while the frame reports the byte before it,
    // which lies inside the call instruction.
    EXPECT_EQ(walked.Rip, frame.AddrPC.Offset + 1);
    EXPECT_EQ(walked.Rsp, frame.AddrStack.Offset);
    EXPECT_GT(walked.Rsp, context.Rsp);
}

TEST_F(StackWalkTest, RefusesBadArguments) {
    CONTEXT context;
    RtlCaptureContext(&context);
    CONTEXT empty;
    memset(&empty, 0, sizeof(empty));
    // Each case spoils one argument and keeps the others valid, so a refusal can be put down to
    // that argument.
    struct Case {
        const char *what;
        DWORD machine;
        HANDLE process;
        bool with_frame;
        CONTEXT *context;
    } cases[] = {
        {"32-bit machine", 0x014C, GetCurrentProcess(), true, &context},
        {"other process", IMAGE_FILE_MACHINE_AMD64, reinterpret_cast<HANDLE>(1234), true, &context},
        {"no frame", IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), false, &context},
        {"no context", IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), true, nullptr},
        {"empty context", IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), true, &empty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        STACKFRAME frame;
        memset(&frame, 0, sizeof(frame));
        EXPECT_FALSE(StackWalk(c.machine, c.process, GetCurrentThread(), c.with_frame ? &frame : nullptr,
                               c.context, nullptr, SymFunctionTableAccess, SymGetModuleBase, nullptr));
    }
}

volatile int g_depth_sink;

// Counts frames without looking up names. Its own limit of 5000 lies well above the 1024 the test
// expects, so this loop is not what stops the walk.
size_t count_frames(const CONTEXT &start) {
    CONTEXT context = start;
    STACKFRAME frame;
    memset(&frame, 0, sizeof(frame));
    size_t frames = 0;
    while (frames < 5000 && StackWalk(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(),
                                      &frame, &context, nullptr, SymFunctionTableAccess, SymGetModuleBase,
                                      nullptr))
        ++frames;
    return frames;
}

TEST_NOINLINE size_t deep_walk(int depth) {
    if (depth == 0) {
        CONTEXT context;
        RtlCaptureContext(&context);
        return count_frames(context);
    }
    size_t frames = deep_walk(depth - 1);
    // A volatile store after the recursive call keeps the recursion from being turned into a loop,
    // so each level has a stack frame.
    g_depth_sink = depth;
    return frames;
}

TEST_F(StackWalkTest, WalkEndsAfter1024Frames) {
    // Depths 1200 down to 0 make 1201 frames of deep_walk alone, more than the 1024 the walk
    // gives.
    EXPECT_EQ(deep_walk(1200), 1024u);
}

// The frame described is gone once this returns, but Rip is still a real code address, which the
// corrupt cases below build on.
TEST_NOINLINE CONTEXT capture_here() {
    CONTEXT context;
    RtlCaptureContext(&context);
    return context;
}

TEST_F(StackWalkTest, CorruptStacksEndTheWalk) {
    CONTEXT good = capture_here();
    // A frame chain that points back at itself, with a plausible return address.
    uint64_t loop[4];
    // Laid out as a frame record: the saved frame pointer comes first and here holds its own
    // address, and the return address follows.
    loop[0] = uint64_t(uintptr_t(&loop[0]));
    loop[1] = good.Rip;
    loop[2] = loop[3] = 0;
    struct Case {
        const char *what;
        DWORD64 rip, rsp, rbp;
    } cases[] = {
        {"looping frame pointers", good.Rip, uint64_t(uintptr_t(&loop[0])) - 64, uint64_t(uintptr_t(&loop[0]))},
        {"unreadable frame pointer", good.Rip, good.Rsp, 0x10},
        {"unreadable stack outside any module", 0x30, 0x18, 0x10},
        {"frame pointer below the stack pointer", good.Rip, good.Rsp, good.Rsp - 256},
    };
    for (const Case &c : cases) {
        for (WalkBy by : {ByTables, ByFramePointers}) {
            SCOPED_TRACE(testing::Message() << c.what << (by == ByTables ? " by tables" : " by frame pointers"));
            CONTEXT context;
            memset(&context, 0, sizeof(context));
            context.ContextFlags = CONTEXT_FULL;
            context.Rip = c.rip;
            context.Rsp = c.rsp;
            context.Rbp = c.rbp;
            // A walk that kept circling would fill all 64 frames and fail the upper bound of 3. At
            // least one frame is expected even when nothing can be read, as the first comes from
            // the registers.
            std::vector<WalkedFrame> frames = walk_stack(context, by, 64);
            ASSERT_GE(frames.size(), 1u);
            EXPECT_LE(frames.size(), 3u);
            EXPECT_EQ(frames[0].frame.AddrPC.Offset, c.rip);
        }
    }
}

// Uses plain TEST instead of the session fixture, so no symbols are loaded and both kinds of walk
// have to agree.
TEST(StackWalkWithoutSymbols, FramePointersStillWalk) {
    ChainResult result;
    chain_a(&result, 1);
    ASSERT_GE(result.by_tables.size(), 4u);
    EXPECT_TRUE(result.by_tables[1].name.empty()); // no session, no names
    // Without a session the walk follows frame pointers: caller, caller's caller...
    EXPECT_EQ(result.by_tables.size(), result.by_frame_pointers.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(result.by_tables[i].frame.AddrPC.Offset, result.by_frame_pointers[i].frame.AddrPC.Offset);
}

} // namespace

} // namespace dbghelp_test
