#pragma once
// The client's logging: configuration from the environment, the filter, the
// text/JSON/daily-file writers and the process-wide subscriber.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/log_line.hpp"

namespace quillon::logging {

enum class LogFormat { Json, Text };
enum class LogOutput { Console, File, Both };

struct LoggingConfig {
    std::string level = "info";
    std::optional<std::string> log_file;
    LogFormat format = LogFormat::Text;
    LogOutput output = LogOutput::Console;
    std::optional<std::uint64_t> max_files = 7;

    // QUILLON_LOG_LEVEL, QUILLON_LOG_FORMAT, QUILLON_LOG_FILE, in that order;
    // output Console.
    static LoggingConfig from_environment();
};

struct LogInitError {
    std::string text;  // "context: os error text"
    const std::string& display() const { return text; }
};

class Logger {
public:
    explicit Logger(LoggingConfig config) : config_(std::move(config)) {}
    const LoggingConfig& config() const { return config_; }
    // Installs the process-wide subscriber and logs its first event.
    std::expected<void, LogInitError> init() const;

private:
    LoggingConfig config_;
};

// The facility's own default: text lines on standard output, filtered by QUILLON_LOG.
void install_default_subscriber();

void log(common::Level level, std::string_view target, std::string_view message);
inline void info(std::string_view target, std::string_view message) { log(common::Level::Info, target, message); }
inline void error(std::string_view target, std::string_view message) { log(common::Level::Error, target, message); }

}  // namespace quillon::logging
