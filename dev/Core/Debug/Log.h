// Program-wide logging by category and level, with the assertion and fatal reports.
#pragma once

#include "Core/Base/Types.h"

class LogOutput;

class Log {
public:
    enum { MaxOutputs = 8, BufferSize = 4096 };
    typedef LogOutput *(*Creator)();

    static void info(const char *category, const char *format, ...) PRINTF_LIKE(2, 3);
    static void warning(const char *category, const char *format, ...) PRINTF_LIKE(2, 3);
    static void error(const char *category, const char *format, ...) PRINTF_LIKE(2, 3);
    [[noreturn]] static void fatal(const char *category, const char *format, ...) PRINTF_LIKE(2, 3);
    static void raw(const char *format, ...) PRINTF_LIKE(1, 2);
    static void print(const char *format, ...) PRINTF_LIKE(1, 2);
    static void printf(const char *format, ...) PRINTF_LIKE(1, 2);

    static void assert_failed(const char *file, int line, const char *function, const char *expression);

    static void register_output_types();
    // Adds or replaces a creator (the console output is registered this way).
    static void register_output_type(u32 type_id, Creator creator);
    static void add_output(u32 type_id);
    // Closes and drops the outputs of that type; the others stay.
    static void remove_output(u32 type_id);
    static void enable_output(u32 type_id, bool enabled);
    static bool open();
    static void close();

    static void set_trace_call_stack_on_error(bool on);
    static void set_trace_call_stack_on_warning(bool on);

    static u32 output_count();
    static LogOutput *output(u32 index);
};
