#include "common/clock.hpp"

#include <cstdio>
#include <ctime>

namespace common {

namespace {

std::tm to_utc(TimePoint when, long& micros) {
    auto since = when.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    micros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(since - secs).count());
    std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::string utc_timestamp(TimePoint when) {
    long micros = 0;
    std::tm tm = to_utc(when, micros);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    return buffer;
}

std::string utc_date(TimePoint when) {
    long micros = 0;
    std::tm tm = to_utc(when, micros);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buffer;
}

}  // namespace common
