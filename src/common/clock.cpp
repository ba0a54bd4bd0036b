/*
 * Turns a time point into UTC text: to_civil splits it into a calendar date and a time of day, and
 * both public functions print those fields padded with zeros.
 */
#include "common/clock.hpp"

#include <cstdio>

namespace common {

namespace {

// Calendar arithmetic only: gmtime_r would read the time-zone database first.
struct Civil {
    int year;
    unsigned month, day, hour, minute, second;
    long micros;
};

Civil to_civil(TimePoint when) {
    using namespace std::chrono;
    // Rounding down rather than toward zero keeps in_day non-negative before 1970: one second
    // before the epoch gives the previous day and 86,399,000,000 microseconds, which prints as
    // 23:59:59.
    auto day = floor<days>(when);
    year_month_day date{day};
    auto in_day = duration_cast<microseconds>(when - day).count();
    return {int(date.year()), unsigned(date.month()), unsigned(date.day()), unsigned(in_day / 3'600'000'000),
            unsigned(in_day / 60'000'000 % 60), unsigned(in_day / 1'000'000 % 60), long(in_day % 1'000'000)};
}

}  // namespace

std::string utc_timestamp(TimePoint when) {
    Civil c = to_civil(when);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02u:%02u:%02u.%06ldZ", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, c.micros);
    return buffer;
}

std::string utc_date(TimePoint when) {
    Civil c = to_civil(when);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", c.year, c.month, c.day);
    return buffer;
}

}  // namespace common
