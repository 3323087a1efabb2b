// Precondition checks: report through the installed reporter (the log installs
// Log::assert_failed), then throw so the operation never continues past a broken
// precondition. The lowest layers check with these without knowing the log.
#pragma once

#include "Core/Base/Types.h"

// What a failed check throws; nothing in the program catches it.
struct AssertionFailure {
    const char *file;
    int line;
    const char *expression;
};

// Turns __PRETTY_FUNCTION__ into "Class<Args>::method" (the form the reports use).
// The result lives in a static buffer until the next call.
const char *assert_function_name(const char *pretty);

// Who hears of a broken precondition before it is thrown; none until installed.
typedef void (*AssertReporter)(const char *file, int line, const char *function, const char *expression);
// Returns the reporter it replaces.
AssertReporter set_assert_reporter(AssertReporter reporter);

// Tells the reporter without throwing, for checks the program carries on past.
void assert_report(const char *file, int line, const char *function, const char *expression);

[[noreturn]] void assert_throw(const char *file, int line, const char *function, const char *expression);

// Short source name without folder or extension ("Array" for ".../Array.h").
constexpr const char *assert_file_name(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

#define ASSERT_AT(file, line, expr)                                                            \
    do {                                                                                       \
        if (!(expr))                                                                           \
            assert_throw(file, line, assert_function_name(__PRETTY_FUNCTION__), #expr);        \
    } while (0)

#define ASSERT(expr) ASSERT_AT(assert_file_name(__FILE__), __LINE__, expr)
