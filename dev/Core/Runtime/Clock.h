// Wall-clock seconds and their local calendar date.
#pragma once

#include "Core/Base/Types.h"

struct LocalDate {
    u32 year;   // four digits
    u32 month;  // 1..12
    u32 day;    // 1..31
    u32 hour;   // 0..23
    u32 minute; // 0..59
    u32 second; // 0..59
};

// Whole seconds since 1970-01-01 00:00:00 UTC, kept to 32 bits.
u32 get_time_seconds();

// Splits `time` (seconds since 1970, unsigned) into the local date and time of day.
// `date` stays untouched when the time cannot be converted.
void get_local_date(u32 time, LocalDate *date);
