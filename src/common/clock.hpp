#pragma once

#include <chrono>
#include <string>

namespace common {

using TimePoint = std::chrono::system_clock::time_point;

// "2025-01-31T08:15:02.123456Z": UTC, microseconds truncated.
std::string utc_timestamp(TimePoint when);

// "2025-01-31": the UTC calendar date.
std::string utc_date(TimePoint when);

}  // namespace common
