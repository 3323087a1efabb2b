// Configuration files go through the engine's file system, so packaged files
// are found before disk files of the same name.
#include "Core/Config/ConfigFiles.h"

#include "Core/IO/FileSystem.h"

namespace config_files {

InStream *open_input(const char *path) { return path ? FileSystem::Instance()->open_input(path) : nullptr; }

OutStream *open_output(const char *path) { return path ? FileSystem::Instance()->open_output(path) : nullptr; }

bool close(Stream *stream) { return stream && FileSystem::Instance()->close(stream); }

bool exists(const char *path) { return FileSystem::Instance()->exists(path); }

bool is_absolute_path(const char *path) { return FileSystem::is_absolute_path(path); }

} // namespace config_files
