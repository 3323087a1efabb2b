// The lowest layers' messages, handed to whichever reporter is installed.
#include "Core/Base/Report.h"

#include <cstdarg>
#include <cstdio>

namespace {

MessageReporter g_reporter = nullptr;

// As long as the log's own buffer: a message reads the same either way.
enum { TextSize = 4096 };

} // namespace

// Formats in the reporting function itself, so that a call stack of the report
// starts at its caller once the reporting frames are left out.
#define REPORT(level, category, format)                                                        \
    do {                                                                                       \
        if (!g_reporter)                                                                       \
            return;                                                                            \
        char text[TextSize];                                                                   \
        va_list args;                                                                          \
        va_start(args, format);                                                                \
        if (vsnprintf(text, sizeof(text), format ? format : "", args) < 0)                     \
            text[0] = 0;                                                                       \
        va_end(args);                                                                          \
        g_reporter(level, category, text);                                                     \
    } while (0)

MessageReporter set_message_reporter(MessageReporter reporter) {
    MessageReporter previous = g_reporter;
    g_reporter = reporter;
    return previous;
}

void report_warning(const char *category, const char *format, ...) {
    REPORT(ReportLevel::Warning, category, format);
}

void report_error(const char *category, const char *format, ...) {
    REPORT(ReportLevel::Error, category, format);
}

void report_raw(const char *format, ...) {
    REPORT(ReportLevel::Raw, nullptr, format);
}
