// What the Driver layer holds for the whole process and tests change, set back after
// each test by the test programs' main (ProcessState.h). Linked into the programs
// that have the Driver layer.
#include "ProcessState.h"

#include "Driver/Video/Render2D.h"

namespace {

// The file sprite batchers read their screen sizes from: tests that want the default
// sizes take none, tests of the file give their own (a path that may not outlive them).
const process_state::Register batcher_config("Render2D::set_config_file", [] {
    const char *file = Render2D::config_file();
    return [file] { Render2D::set_config_file(file); };
});

} // namespace
