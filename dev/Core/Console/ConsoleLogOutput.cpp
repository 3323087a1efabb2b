// The log's output into the console window's text.
#include "Core/Console/ConsoleLogOutput.h"

#include "Core/Console/ConsolePane.h"
#include "Core/Text/Hash.h"

#include <cstdio>

// Formats log messages and appends them to the console pane's text. The levelled methods differ
// only in their format's letter and share send, while raw passes its text on unformatted. A null
// category or text becomes an empty string, because %s needs a valid pointer.
static const char *safe(const char *text) { return text ? text : ""; }

u32 console_log_output_id() {
    static const u32 id = hash_string("ConsoleLogOutput");
    return id;
}

LogOutput *ConsoleLogOutput::create() { return new ConsoleLogOutput; }

void ConsoleLogOutput::send(const char *format, const char *category, const char *text) {
    // The console keeps lines up to 4095 characters, as its text buffer does.
    char buffer[4096];
    // The category is padded to 16 characters so the ">" signs line up; no line break is added, so
    // the text must bring its own.
    snprintf(buffer, sizeof(buffer), format, safe(category), safe(text));
    console_append_text(buffer);
}

void ConsoleLogOutput::raw(const char *text) { console_append_text(safe(text)); }
void ConsoleLogOutput::info(const char *category, const char *text) { send("[i] %-16s> %s", category, text); }
void ConsoleLogOutput::warning(const char *category, const char *text) { send("[W] %-16s> %s", category, text); }
void ConsoleLogOutput::error(const char *category, const char *text) { send("[E] %-16s> %s", category, text); }
void ConsoleLogOutput::fatal(const char *category, const char *text) { send("[F] %-16s> %s", category, text); }
