// Shared by the fuzz targets: a quiet engine set-up made once per process, a
// scratch folder for inputs that must be files, and checks that end the run with
// a report when a property of the reader does not hold.
#pragma once

#include "Core/Base/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

class DataTree;

namespace fuzz {

// Log with no outputs (VANTAS_FUZZ_LOG=1 adds standard output for errors), the
// file system and the resource cache initialised. Safe to call on every input.
void start_core();

// A folder of this process's own, removed at exit; ends with '/'.
const std::string &scratch_dir();

// Writes the bytes to a file in the scratch folder and returns its full path.
std::string put_file(const char *name, const uint8_t *data, size_t size);

// A compact text of a tree's nodes and attributes, for comparing two trees.
std::string dump(const DataTree &tree);

// Ends the run when `holds` is false: a message on standard error, then abort,
// which the fuzzer reports with the input that caused it.
void check(bool holds, const char *what, const std::string &detail = std::string());

} // namespace fuzz
