// The three built-in log outputs and their line formats.
#include "Core/Debug/LogOutput.h"

#include "Core/Debug/SystemReason.h"
#include "Core/Text/Hash.h"
#include "Win32/DebugOut.h"
#include "Win32/FileOps.h"
#include "Win32/MsgBox.h"
#include "Win32/Process.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

static const char *safe(const char *text) { return text ? text : ""; }

// Whether writing `text` leaves the line open, given whether it was open before.
static u8 leaves_line_open(const char *text, u8 open_before) {
    const size_t length = strlen(text);
    return length ? text[length - 1] != '\n' : open_before;
}

// A record in `buffer` of `size` bytes, formatted to `written` characters, ends its
// line even when it was cut to the buffer.
static void end_cut_record(char *buffer, size_t size, int written) {
    if (written >= int(size) && size >= 2)
        buffer[size - 2] = '\n';
}

// Ids are taken once; the names never change.
u32 file_log_output_id() {
    static const u32 id = hash_string("FileLogOutput");
    return id;
}
u32 debug_log_output_id() {
    static const u32 id = hash_string("DebugLogOutput");
    return id;
}
u32 std_log_output_id() {
    static const u32 id = hash_string("StdLogOutput");
    return id;
}

// --- FileLogOutput ---

// The folder a log file of that name goes into: the name's own folder part, below the
// current folder unless the name is absolute.
static void folder_of(const char *name, char *out, size_t size) {
    out[0] = 0;
    const char *slash = strrchr(name, '/');
    if (slash == name) {
        snprintf(out, size, "/");
        return;
    }
    if (name[0] != '/') {
        DWORD n = GetCurrentDirectoryA(DWORD(size), out);
        if (n == 0 || n >= size)
            snprintf(out, size, ".");
    }
    if (slash) {
        const size_t used = strlen(out);
        snprintf(out + used, size - used, "%s%.*s", used ? "/" : "", int(slash - name), name);
    }
}

LogOutput *FileLogOutput::create() { return new FileLogOutput; }

FileLogOutput::~FileLogOutput() {
    if (_file) {
        fflush(_file);
        fclose(_file);
        _file = nullptr;
    }
}

bool FileLogOutput::open() {
    if (_file)
        return true;
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {0};
    DWORD size = sizeof(computer);
    if (!GetComputerNameA(computer, &size))
        computer[0] = 0;
    const char *name = computer;
    while (*name == '\\' || *name == '/')
        ++name;
    char file_name[80];
    snprintf(file_name, sizeof(file_name), "[%s].log", name);
    // A separator inside the computer name must not send the log elsewhere.
    for (char *p = file_name; *p; ++p)
        if (*p == '/' || *p == '\\')
            *p = '_';
    return open_file(file_name);
}

bool FileLogOutput::open_file(const char *name) {
    if (_file)
        return true;
    _line_open = 0;
    platform_remove_file(name);
    _file = fopen(name, "a");
    if (!_file) {
        // The name alone does not say where: the folder it was to be made in does, and
        // the system says why.
        const SystemReason why(errno);
        const char *slash = strrchr(safe(name), '/');
        char folder[1024];
        folder_of(safe(name), folder, sizeof(folder));
        char text[1536];
        snprintf(text, sizeof(text), "failed to create log file: %s in \"%s\" (%s)", slash ? slash + 1 : safe(name),
                 folder, why.text);
        MessageBoxA(nullptr, text, "Fatal Error", MB_ICONEXCLAMATION | MB_TASKMODAL);
        ExitProcess(13);
    }
    return true;
}

bool FileLogOutput::close() {
    if (_file) {
        if (_line_open)
            fputs("\n", _file);
        fclose(_file);
        _file = nullptr;
    }
    return true;
}

void FileLogOutput::flush() {
    if (_file)
        fflush(_file);
}

void FileLogOutput::raw(const char *text) {
    if (!_file || !enabled)
        return;
    fputs(safe(text), _file);
    _line_open = leaves_line_open(safe(text), _line_open);
    if (_flush_each_line)
        fflush(_file);
}

void FileLogOutput::printf(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    if (vsnprintf(buffer, sizeof(buffer), format, args) < 0)
        buffer[0] = 0;
    va_end(args);
    raw(buffer);
}

void FileLogOutput::write_line(const char *level, const char *category, const char *text) {
    // Every record begins a line of its own: one left open before it ends first.
    char buffer[1024];
    const int written = snprintf(buffer, sizeof(buffer), "%s[%s] %-16s> %s", _line_open ? "\n" : "", safe(level),
                                 safe(category), safe(text));
    end_cut_record(buffer, sizeof(buffer), written);
    raw(buffer);
}

void FileLogOutput::set_flush_each_line(bool on) { _flush_each_line = on; }

void FileLogOutput::info(const char *category, const char *text) { write_line("i", category, text); }
void FileLogOutput::warning(const char *category, const char *text) { write_line("W", category, text); }
void FileLogOutput::error(const char *category, const char *text) { write_line("E", category, text); }
void FileLogOutput::fatal(const char *category, const char *text) { write_line("F", category, text); }

// --- DebugLogOutput ---

LogOutput *DebugLogOutput::create() { return new DebugLogOutput; }

bool DebugLogOutput::open() {
    OutputDebugStringA("DBGVIEWCLEAR");
    return true;
}

bool DebugLogOutput::close() { return true; }

void DebugLogOutput::put(const char *text) {
    OutputDebugStringA(text);
    _line_open = leaves_line_open(text, _line_open);
}

void DebugLogOutput::raw(const char *text) {
    if (enabled)
        put(safe(text));
}

void DebugLogOutput::send(const char *format, const char *category, const char *text) {
    if (!enabled)
        return;
    if (_line_open)
        put("\n");
    char buffer[1024];
    const int written = snprintf(buffer, sizeof(buffer), format, safe(category), safe(text));
    end_cut_record(buffer, sizeof(buffer), written);
    put(buffer);
}

void DebugLogOutput::info(const char *category, const char *text) { send("Note(%s) > %s", category, text); }
void DebugLogOutput::warning(const char *category, const char *text) { send("Warning(%s) > %s", category, text); }
void DebugLogOutput::error(const char *category, const char *text) { send("ERROR(%s) > %s", category, text); }
void DebugLogOutput::fatal(const char *category, const char *text) { send("FATAL!!!(%s) > %s", category, text); }

// --- StdLogOutput ---

LogOutput *StdLogOutput::create() { return new StdLogOutput; }

void StdLogOutput::send(const char *format, const char *category, const char *text) {
    if (!enabled)
        return;
    char buffer[1024];
    snprintf(buffer, sizeof(buffer), format, safe(category), safe(text));
    fputs(buffer, stdout);
    fflush(stdout);
}

void StdLogOutput::error(const char *category, const char *text) { send("ERROR(%s) > %s", category, text); }
void StdLogOutput::fatal(const char *category, const char *text) { send("FATAL!!!(%s) > %s", category, text); }
