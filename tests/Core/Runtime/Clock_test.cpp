// Wall-clock seconds and their split into a local date.
#include "Core/Runtime/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
public:
    explicit TimeZone(const char *zone) {
        const char *old = getenv("TZ");
        _had = old != nullptr;
        if (_had)
            _old = old;
        setenv("TZ", zone, 1);
    }
    ~TimeZone() {
        if (_had)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    std::string _old;
};

TEST(Clock, SecondsAreTheWallClock) {
    u32 before = u32(time(nullptr));
    u32 now = get_time_seconds();
    u32 after = u32(time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

struct DateCase {
    const char *zone;
    u32 time;
    LocalDate date;
};

TEST(Clock, LocalDateFollowsTheTimeZone) {
    const DateCase cases[] = {
        {"UTC0", 0, {1970, 1, 1, 0, 0, 0}},
        {"EST5", 0, {1969, 12, 31, 19, 0, 0}}, // the epoch shifted into a zone west of UTC
        {"JST-9", 0, {1970, 1, 1, 9, 0, 0}},
        {"UTC0", 1700000000u, {2023, 11, 14, 22, 13, 20}},
        {"UTC0", 0xFFFFFFFFu, {2106, 2, 7, 6, 28, 15}}, // unsigned: not a moment of 1969
    };
    for (const DateCase &c : cases) {
        TimeZone zone(c.zone);
        LocalDate d = {};
        get_local_date(c.time, &d);
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time));
        EXPECT_EQ(d.year, c.date.year);
        EXPECT_EQ(d.month, c.date.month);
        EXPECT_EQ(d.day, c.date.day);
        EXPECT_EQ(d.hour, c.date.hour);
        EXPECT_EQ(d.minute, c.date.minute);
        EXPECT_EQ(d.second, c.date.second);
    }
    get_local_date(0, nullptr); // nowhere to write: nothing happens
}

} // namespace
