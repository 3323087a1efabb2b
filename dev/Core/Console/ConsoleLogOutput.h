// The log's output into the console window's text.
#pragma once

#include "Core/Debug/LogOutput.h"

// Writes whether enabled or not: the console keeps every line.
class ConsoleLogOutput : public LogOutput {
public:
    static LogOutput *create();
    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *text) override;
    void info(const char *category, const char *text) override;
    void warning(const char *category, const char *text) override;
    void error(const char *category, const char *text) override;
    void fatal(const char *category, const char *text) override;

private:
    void send(const char *format, const char *category, const char *text);
};

// hash_string("ConsoleLogOutput"): registered with Log::register_output_type.
u32 console_log_output_id();
