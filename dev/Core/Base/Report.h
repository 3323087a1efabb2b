// Warnings, errors and plain text from the lowest layers (memory, containers,
// text), which know nothing of the log: each goes to the reporter the log
// installs, and nowhere before that.
#pragma once

#include "Core/Base/Types.h"

enum class ReportLevel { Warning, Error, Raw };

// category is null for Raw; text is formatted and ends as the format ends.
typedef void (*MessageReporter)(ReportLevel level, const char *category, const char *text);
// Returns the reporter it replaces.
MessageReporter set_message_reporter(MessageReporter reporter);

void report_warning(const char *category, const char *format, ...) PRINTF_LIKE(2, 3);
void report_error(const char *category, const char *format, ...) PRINTF_LIKE(2, 3);
void report_raw(const char *format, ...) PRINTF_LIKE(1, 2);
