/*
 * Builds a complete log line in memory and hands it to a descriptor in a single write.
 * format_log_line puts colour around the timestamp, level, target and colon, while the thread part
 * and the message stay plain. Whether to colour is the caller's choice, for which
 * colour_from_environment offers an answer.
 */
#include "common/log_line.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "common/text.hpp"

namespace common {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
    }
    return "";
}

}  // namespace

std::string_view level_text(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
    }
    return "";
}

std::string_view level_name(Level level) {
    std::string_view text = level_text(level);
    // front() needs a non-empty text, which level_text gives for the five declared levels.
    return text.front() == ' ' ? text.substr(1) : text;
}

bool colour_from_environment() {
    const char* value = std::getenv("NO_COLOR");
    if (value == nullptr || *value == '\0') return true;
    return !is_valid_utf8(value);
}

std::string format_log_line(const LogLine& line, bool colour) {
    std::string out;
    out.reserve(64 + line.target.size() + line.message.size());
    auto wrap = [&](std::string_view on, std::string_view text) {
        if (colour) out += on;
        out += text;
        if (colour) out += kReset;
    };
    // The temporary timestamp string lives until this call ends, so the view passed to wrap stays
    // valid while it is appended.
    wrap(kDim, utc_timestamp(line.when));
    out += ' ';
    wrap(level_colour(line.level), level_text(line.level));
    out += ' ';
    if (!line.thread.empty()) {
        out += line.thread;
        out += ' ';
    }
    wrap(kDim, line.target);
    wrap(kDim, ":");
    out += ' ';
    out += line.message;
    out += '\n';
    return out;
}

bool write_line(int fd, std::string_view line) {
    for (;;) {
        ssize_t n = ::write(fd, line.data(), line.size());
        // EINTR means that no byte was written, so a retry cannot duplicate output. A short write
        // is not continued, because the remainder would be a second write that another thread's
        // line could precede.
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(line.size());
    }
}

}  // namespace common
