// The 32-bit hash that turns every name of the program into a table key.
#pragma once

#include "Core/Base/Types.h"

// lookup2 over the text's bytes with initial value 0; bytes below the top one
// of each word are taken as signed chars.
u32 hash_string(const char *text);
// The same over `length` bytes, which may hold NULs.
u32 hash_bytes(const void *data, u32 length);
