// Log destinations: file, debugger channel and standard output (the one holding
// the start's lines is Core/Debug/HeldLogOutput.h, the console window's is
// Core/Console/ConsoleLogOutput.h).
#pragma once

#include "Core/Base/Types.h"

#include <cstdio>

class LogOutput {
public:
    virtual ~LogOutput() {}
    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual void raw(const char *text) = 0;
    virtual void info(const char *category, const char *text) = 0;
    virtual void warning(const char *category, const char *text) = 0;
    virtual void error(const char *category, const char *text) = 0;
    virtual void fatal(const char *category, const char *text) = 0;

    u32 type_id = 0;
    u8 enabled = 0;
};

class FileLogOutput : public LogOutput {
public:
    static LogOutput *create();
    ~FileLogOutput() override;

    bool open() override;
    bool close() override;
    void raw(const char *text) override;
    void info(const char *category, const char *text) override;
    void warning(const char *category, const char *text) override;
    void error(const char *category, const char *text) override;
    void fatal(const char *category, const char *text) override;

    virtual bool open_file(const char *name);
    virtual void flush();
    virtual void printf(const char *format, ...) PRINTF_LIKE(2, 3);
    virtual void write_line(const char *level, const char *category, const char *text);
    virtual void set_flush_each_line(bool on);

    bool is_open() const { return _file != nullptr; }

private:
    FILE *_file = nullptr;
    u8 _flush_each_line = 1;
    // The last text written left its line open (a record without a line end, or raw
    // text that goes on): the next record ends it first.
    u8 _line_open = 0;
};

class DebugLogOutput : public LogOutput {
public:
    static LogOutput *create();
    bool open() override;
    bool close() override;
    void raw(const char *text) override;
    void info(const char *category, const char *text) override;
    void warning(const char *category, const char *text) override;
    void error(const char *category, const char *text) override;
    void fatal(const char *category, const char *text) override;

private:
    void send(const char *format, const char *category, const char *text);
    void put(const char *text);

    u8 _line_open = 0; // as the file output's
};

class StdLogOutput : public LogOutput {
public:
    static LogOutput *create();
    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *) override {}
    void info(const char *, const char *) override {}
    void warning(const char *, const char *) override {}
    void error(const char *category, const char *text) override;
    void fatal(const char *category, const char *text) override;

private:
    void send(const char *format, const char *category, const char *text);
};

// Type ids: hash_string of the class names.
u32 file_log_output_id();
u32 debug_log_output_id();
u32 std_log_output_id();
