// Shared pieces of the debug-help tests.
#include "DbgHelpFixture.h"

#include <cstring>

namespace dbghelp_test {

// Walks a stack from a given context, describes each frame, and manages the symbol session for the
// tests. walk_stack steps StackWalk for at most max frames and adds name, file and line where the
// lookups succeed. SetUpTestSuite opens the session and notes the outcome in g_session_up, which
// SetUp asserts before each test and TearDownTestSuite consults before cleaning up.
std::vector<WalkedFrame> walk_stack(const CONTEXT &start, WalkBy by, size_t max) {
    std::vector<WalkedFrame> frames;
    // StackWalk modifies the context as it unwinds, so it gets a copy.
    CONTEXT context = start;
    STACKFRAME frame;
    memset(&frame, 0, sizeof(frame));
    HANDLE process = GetCurrentProcess();
    while (frames.size() < max &&
           StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context,
                     nullptr, by == ByTables ? SymFunctionTableAccess : nullptr,
                     SymGetModuleBase, nullptr)) {
        WalkedFrame walked;
        walked.frame = frame;
        // SYMBOL_INFO ends in a one-character Name array, and the extra 512 bytes hold the rest of
        // the name.
        union {
            SYMBOL_INFO info;
            char room[sizeof(SYMBOL_INFO) + 512];
        } symbol;
        memset(&symbol, 0, sizeof(symbol));
        symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol.info.MaxNameLen = 512;
        DWORD64 displacement = 0;
        if (SymFromAddr(process, frame.AddrPC.Offset, &displacement, &symbol.info))
            walked.name = symbol.room + offsetof(SYMBOL_INFO, Name);
        IMAGEHLP_LINE line;
        memset(&line, 0, sizeof(line));
        line.SizeOfStruct = sizeof(line);
        DWORD line_displacement = 0;
        if (SymGetLineFromAddr(process, frame.AddrPC.Offset, &line_displacement, &line)) {
            walked.file = line.FileName;
            walked.line = line.LineNumber;
        }
        frames.push_back(walked);
    }
    return frames;
}

// Returns the first match, the one nearest the walk's start, or -1.
int find_frame(const std::vector<WalkedFrame> &frames, const std::string &name) {
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].name == name)
            return int(i);
    return -1;
}

bool ends_with(const std::string &text, const std::string &tail) {
    // The length test must come first, or the unsigned subtraction would wrap around for a longer
    // tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

static bool g_session_up = false;

void SymbolSessionTest::SetUpTestSuite() {
    g_session_up = SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
}

void SymbolSessionTest::TearDownTestSuite() {
    if (g_session_up)
        SymCleanup(GetCurrentProcess());
    g_session_up = false;
}

void SymbolSessionTest::SetUp() { ASSERT_TRUE(g_session_up); }

} // namespace dbghelp_test
