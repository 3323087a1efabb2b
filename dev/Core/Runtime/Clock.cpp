// Wall clock through the C run time.
#include "Core/Runtime/Clock.h"

#include <ctime>

u32 get_time_seconds() { return u32(time(nullptr)); }

void get_local_date(u32 time, LocalDate *date) {
    if (!date)
        return;
    // The time zone is read again each call, as the platform's localtime does.
    tzset();
    time_t seconds = time_t(time);
    struct tm local;
    if (!localtime_r(&seconds, &local))
        return;
    date->year = u32(local.tm_year + 1900);
    date->month = u32(local.tm_mon + 1);
    date->day = u32(local.tm_mday);
    date->hour = u32(local.tm_hour);
    date->minute = u32(local.tm_min);
    // A leap second is no second of the 0..59 range.
    date->second = u32(local.tm_sec > 59 ? 59 : local.tm_sec);
}
