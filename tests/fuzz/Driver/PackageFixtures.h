// Shared by the package fuzz targets: archives in the scratch folder for the
// dependencies that inputs may name, and a clean cache after every input.
#pragma once

namespace fuzz {

// Writes "Base.zip" (a small package) and an archive whose name is too long for
// the package list, once; starts the video and audio systems so that every record
// kind has its pool.
void start_packages();

// Unloads every package, so each input starts with none loaded; the reports of
// what was loaded run first.
void unload_all_packages();

} // namespace fuzz
