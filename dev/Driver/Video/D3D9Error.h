// Readable texts of Direct3D 9 result codes, for the second line of every device error.
#pragma once

#include "Core/Types.h"

// A fixed text for the codes it knows; otherwise "unknown D3D9 error (%08X)\n" in one
// shared buffer, valid until the next unknown code.
const char *d3d9_error_text(u32 hr);
