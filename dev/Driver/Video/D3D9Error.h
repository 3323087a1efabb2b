// Readable texts of Direct3D 9 result codes, for the second line of every device error.
#pragma once

#include "Core/Base/Types.h"

// A fixed text for the codes it knows; otherwise "unknown D3D9 error (%08X)\n" in one
// shared buffer, valid until the next unknown code.
const char *d3d9_error_text(u32 hr);

// For the calls whose failure ends the operation: when hr is a failure code, logs the
// error `failure` (a format whose one "%s" takes the code's text) under `category`.
// True when hr is not a failure.
bool d3d9_check(i32 hr, const char *category, const char *failure);
