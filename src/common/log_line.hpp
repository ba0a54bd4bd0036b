#pragma once
// The core of a log line, shared by both programs:
//   <timestamp> <LEVEL> [<thread part> ]<target>: <message>\n
// with select-graphic-rendition sequences when colour is on.

#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace common {

enum class Level { Trace, Debug, Info, Warn, Error };

// Five characters wide: "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view level_text(Level level);
// Not widened: "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// Colours stay on unless NO_COLOR holds a non-empty value that is valid UTF-8.
bool colour_from_environment();

struct LogLine {
    TimePoint when;
    Level level;
    std::string_view thread;  // written plain, followed by a blank; empty for none
    std::string_view target;
    std::string_view message;
};

std::string format_log_line(const LogLine& line, bool colour);

// The whole line in a single write(2), so lines of different threads never
// interleave. Returns false when it could not be written whole.
bool write_line(int fd, std::string_view line);

}  // namespace common
