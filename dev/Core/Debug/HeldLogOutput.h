// The log's output for the start, before the settings say which outputs there are:
// it holds what is logged, to be written once the log is open.
#pragma once

#include "Core/Containers/DynArray.h"
#include "Core/Debug/LogOutput.h"
#include "Core/Text/AString.h"

class HeldLogOutput : public LogOutput {
public:
    struct Line {
        char level; // 'r' raw, 'i', 'W', 'E'
        AString category;
        AString text;
    };

    static LogOutput *create();
    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *text) override;
    void info(const char *category, const char *text) override;
    void warning(const char *category, const char *text) override;
    // A fatal line is held as an error: the log that takes it is not closing.
    void error(const char *category, const char *text) override;
    void fatal(const char *category, const char *text) override;

    // Where held lines go from now on; null holds none.
    static void hold_into(DynArray<Line> *lines);
    // Logs `lines` again, each at its level, in the order they came.
    static void write(const DynArray<Line> &lines);

private:
    static void hold(char level, const char *category, const char *text);
};

// hash_string("HeldLogOutput"): registered with Log::register_output_type.
u32 held_log_output_id();
