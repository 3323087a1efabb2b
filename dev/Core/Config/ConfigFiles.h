// Where the configuration readers and writers get their files: one place, so the
// way files are opened can change without touching the parsers.
#pragma once

class Stream;
class InStream;
class OutStream;

namespace config_files {

// Null when the file cannot be opened (the file layer logs why).
InStream *open_input(const char *path);
OutStream *open_output(const char *path);
// False when an output's text did not all reach its file (which then stays as it was).
bool close(Stream *stream);
bool exists(const char *path);
bool is_absolute_path(const char *path);

} // namespace config_files
