// The log front end: one formatting per message, handed to every output.
#include "Core/Debug/Log.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Report.h"
#include "Core/Containers/Array.h"
#include "Core/Debug/DebugManager.h"
#include "Core/Containers/HashTab.h"
#include "Core/Debug/LogOutput.h"
#include "Win32/MsgBox.h"
#include "Win32/Process.h"
#include "Win32/SysTime.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Turns each message into text once and passes it to the registered outputs in the order they were
// added. A type id leads through the factory to a creator, add_output() makes the object, and
// open() or enable_output() opens it. The level functions share g_text, so its content lasts only
// until the next such call. Assertion and fatal reports add a call stack and a message box.
typedef HashTab<Log::Creator, Array> OutputFactory;

// Slots below g_output_count are non-null and owned here; close() and remove_output() delete them.
LogOutput *g_outputs[Log::MaxOutputs];
u32 g_output_count = 0;
bool g_builtins_pending = true;
char g_text[Log::BufferSize];
bool g_trace_on_error = false;
bool g_trace_on_warning = false;

} // namespace

void log_report(ReportLevel level, const char *category, const char *text);

namespace {

// Broken preconditions and messages of the layers below go to the log from the start.
struct InstallReporters {
    InstallReporters() {
        set_assert_reporter(&Log::assert_failed);
        set_message_reporter(&log_report);
    }
} g_install_reporters;

// Made on first use so that logging works during static initialisation.
OutputFactory &factory() {
    static OutputFactory table;
    return table;
}

void format_into(char *buffer, size_t size, const char *format, va_list args) {
    // Longer text is cut: a 4096-byte buffer keeps 4095 characters and the NUL. A negative result
    // leaves an empty string, and a null format counts as empty.
    int n = vsnprintf(buffer, size, format ? format : "", args);
    if (n < 0)
        buffer[0] = 0;
    buffer[size - 1] = 0;
}

} // namespace

// Works only inside the variadic function itself, and `buffer` must be an array, since sizeof on a
// pointer would give the wrong size.
#define LOG_FORMAT(buffer, format)                                                             \
    do {                                                                                       \
        va_list args;                                                                          \
        va_start(args, format);                                                                \
        format_into(buffer, sizeof(buffer), format, args);                                     \
        va_end(args);                                                                          \
    } while (0)

void Log::info(const char *category, const char *format, ...) {
    LOG_FORMAT(g_text, format);
    for (u32 i = 0; i < g_output_count; ++i)
        g_outputs[i]->info(category, g_text);
}

void Log::warning(const char *category, const char *format, ...) {
    LOG_FORMAT(g_text, format);
    for (u32 i = 0; i < g_output_count; ++i)
        g_outputs[i]->warning(category, g_text);
    // The dump comes after the loop because it logs too and would overwrite g_text before the
    // outputs had seen the message.
    if (g_trace_on_warning)
        DebugManager::dump_call_stack();
}

void Log::error(const char *category, const char *format, ...) {
    LOG_FORMAT(g_text, format);
    for (u32 i = 0; i < g_output_count; ++i)
        g_outputs[i]->error(category, g_text);
    if (g_trace_on_error)
        DebugManager::dump_call_stack();
}

void Log::fatal(const char *category, const char *format, ...) {
    LOG_FORMAT(g_text, format);
    for (u32 i = 0; i < g_output_count; ++i)
        g_outputs[i]->fatal(category, g_text);
    // The stack dump logs through the same text buffer: the box keeps its own copy.
    static char message[sizeof(g_text)];
    memcpy(message, g_text, sizeof(message));
    DebugManager::dump_call_stack();

    char stack[2048];
    // get_call_stack() appends, so the buffer must start as an empty string.
    stack[0] = 0;
    DebugManager::get_call_stack(stack, sizeof(stack));
    static char box[4096];
    // The box text is cut to its buffer like every other report.
    if (snprintf(box, sizeof(box),
             "FATAL error occured :\n%s\nProgram will be terminated, see log for more details.\ncall stack:\n%s",
             message, stack) < 0)
        box[0] = 0;
    MessageBoxA(nullptr, box, "FATAL ERROR", MB_ICONERROR | MB_TASKMODAL);
    // Ending the process here keeps the [[noreturn]] promise of the declaration.
    ExitProcess(13);
}

void Log::raw(const char *format, ...) {
    LOG_FORMAT(g_text, format);
    for (u32 i = 0; i < g_output_count; ++i)
        g_outputs[i]->raw(g_text);
}

void Log::print(const char *format, ...) {
    // A buffer of its own leaves g_text untouched; text beyond 1023 characters is cut.
    char buffer[1024];
    LOG_FORMAT(buffer, format);
    for (u32 i = 0; i < g_output_count; ++i)
        g_outputs[i]->raw(buffer);
}

void Log::printf(const char *format, ...) {
    static char buffer[4096];
    LOG_FORMAT(buffer, format);
    for (u32 i = 0; i < g_output_count; ++i)
        g_outputs[i]->raw(buffer);
}

// Where the layers below the log send their messages (see Core/Base/Report.h).
void log_report(ReportLevel level, const char *category, const char *text) {
    // The text arrives finished, so it goes through "%s": a percent sign in it must not be read as
    // a format. A level without a case here is dropped.
    switch (level) {
    case ReportLevel::Warning:
        Log::warning(category, "%s", text);
        break;
    case ReportLevel::Error:
        Log::error(category, "%s", text);
        break;
    case ReportLevel::Raw:
        Log::raw("%s", text);
        break;
    }
}

// Unlike fatal(), this returns to its caller once the box is dismissed.
void Log::assert_failed(const char *file, int line, const char *function, const char *expression) {
    Log::error("assert failed", "at %s() in %s:%i \"%s\"\n", function, file, line, expression);
    char stack[2048];
    stack[0] = 0;
    DebugManager::get_call_stack(stack, sizeof(stack));
    static char box[4096];
    if (snprintf(box, sizeof(box), "Assertion Failed at %s() in %s:%i:\n%s\n\ncall stack:\n%s", function, file,
                 line, expression, stack) < 0)
        box[0] = 0;
    MessageBoxA(nullptr, box, "Assertion FAILED!", MB_ICONERROR | MB_TASKMODAL);
}

void Log::register_output_types() {
    if (!g_builtins_pending)
        return;
    // Cleared before the inserts, so the built-in creators are entered just once.
    g_builtins_pending = false;
    factory().insert(file_log_output_id(), &FileLogOutput::create);
    factory().insert(debug_log_output_id(), &DebugLogOutput::create);
    factory().insert(std_log_output_id(), &StdLogOutput::create);
}

void Log::register_output_type(u32 type_id, Creator creator) {
    // The built-ins go in first; otherwise their later registration could displace a creator given
    // here for the same id.
    register_output_types();
    factory().insert(type_id, creator);
}

void Log::add_output(u32 type_id) {
    register_output_types();
    Creator *creator = factory().find(type_id);
    // An unknown id or a null creator adds nothing and reports nothing.
    if (!creator || !*creator)
        return;
    LogOutput *output = (*creator)();
    if (!output)
        return;
    // remove_output() and enable_output() find the object by this id.
    output->type_id = type_id;
    // With all 8 slots taken, the new object is deleted again, as the table would have been its
    // owner.
    if (g_output_count < MaxOutputs)
        g_outputs[g_output_count++] = output;
    else
        delete output;
}

void Log::remove_output(u32 type_id) {
    // Compacts in place: removing A from A, B, C moves B to slot 0 and C to slot 1, clears slot 2
    // and leaves a count of 2. `kept` never passes `i`, so no unread slot is overwritten.
    u32 kept = 0;
    for (u32 i = 0; i < g_output_count; ++i) {
        if (g_outputs[i]->type_id == type_id) {
            g_outputs[i]->close();
            delete g_outputs[i];
        } else {
            g_outputs[kept++] = g_outputs[i];
        }
    }
    for (u32 i = kept; i < g_output_count; ++i)
        g_outputs[i] = nullptr;
    g_output_count = kept;
}

void Log::enable_output(u32 type_id, bool enabled) {
    for (u32 i = 0; i < g_output_count; ++i) {
        if (g_outputs[i]->type_id != type_id)
            continue;
        // Runs for disabling as well, so an output must accept being opened again; FileLogOutput
        // returns early when it already has its file.
        g_outputs[i]->open();
        g_outputs[i]->enabled = enabled;
    }
}

bool Log::open() {
    // The first failure ends the call: outputs before it stay open, later ones are not tried, and
    // no session line is written.
    for (u32 i = 0; i < g_output_count; ++i)
        if (!g_outputs[i]->open())
            return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    Log::info("Log", "[%s] session open at %02i:%02i:%02i'%03i on %04u-%02u-%02u\n", "retail", now.wHour,
              now.wMinute, now.wSecond, now.wMilliseconds, now.wYear, now.wMonth, now.wDay);
    return true;
}

void Log::close() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Logged before the loop, while the outputs can still take it.
    Log::info("Log", "closed at %02i:%02i:%02i'%03i\n", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    for (u32 i = 0; i < g_output_count; ++i) {
        g_outputs[i]->close();
        delete g_outputs[i];
        g_outputs[i] = nullptr;
    }
    // From here messages reach no output until add_output() is called again; the registered
    // creators remain.
    g_output_count = 0;
}

void Log::set_trace_call_stack_on_error(bool on) { g_trace_on_error = on; }
void Log::set_trace_call_stack_on_warning(bool on) { g_trace_on_warning = on; }

u32 Log::output_count() { return g_output_count; }
LogOutput *Log::output(u32 index) { return index < g_output_count ? g_outputs[index] : nullptr; }
