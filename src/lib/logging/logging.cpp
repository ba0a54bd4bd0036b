/*
 * Builds the process-wide log subscriber from environment variables and installs it. Logger::init
 * picks a filter, creates the writers the configuration asks for and hands both to
 * set_global_subscriber. install_default_subscriber takes a shorter path with one text writer and
 * can still be used after init has returned an error. A log file that cannot be opened is reported
 * to the caller, while a second installation ends the process.
 */
#include "lib/logging/logging.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/text.hpp"
#include "lib/logging/subscriber.hpp"

namespace quillon::logging {

namespace {

// Set and valid UTF-8; anything else counts as unset.
std::optional<std::string> text_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !common::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

void report_to_stderr(std::string_view line) { (void)common::write_line(2, line); }

[[noreturn]] void already_installed() {
    report_to_stderr("failed to set global default subscriber: a process-wide log subscriber is already installed\n");
    // _Exit does not run exit handlers or promise to flush stdio, so buffered output has to be
    // flushed first.
    std::fflush(nullptr);
    std::_Exit(101);
}

}  // namespace

LoggingConfig LoggingConfig::from_environment() {
    LoggingConfig config;
    config.level = text_variable("QUILLON_LOG_LEVEL").value_or("info");
    config.format = text_variable("QUILLON_LOG_FORMAT").value_or("text") == "json" ? LogFormat::Json : LogFormat::Text;
    config.log_file = text_variable("QUILLON_LOG_FILE");
    config.output = LogOutput::Console;
    config.max_files = 7;
    return config;
}

Filter filter_from_environment(std::string_view level) {
    if (auto text = text_variable(kFilterVariable)) {
        // One bad directive discards the whole variable, and `level` is used in its place. A
        // variable that is set but empty still parses, so it wins over `level` and enables
        // nothing.
        if (auto filter = Filter::parse_strict(*text)) return std::move(*filter);
    }
    return Filter::parse_lenient(level, report_to_stderr);
}

std::expected<std::unique_ptr<Subscriber>, LogInitError> build_subscriber(const LoggingConfig& config, Clock clock) {
    Filter filter = filter_from_environment(config.level);
    std::vector<std::unique_ptr<Writer>> writers;
    auto stdout_sink = std::make_shared<StdoutSink>();
    if (config.output == LogOutput::Console || config.output == LogOutput::Both) {
        writers.push_back(std::make_unique<TextWriter>(stdout_sink, common::colour_from_environment()));
    }
    if ((config.output == LogOutput::File || config.output == LogOutput::Both) && config.log_file) {
        auto file = DailyFileWriter::open(*config.log_file, config.max_files.value_or(7), clock);
        // Nothing global has changed yet, so the caller can still install another subscriber.
        if (!file) return std::unexpected(std::move(file.error()));
        writers.push_back(std::make_unique<TextWriter>(std::shared_ptr<LineSink>(std::move(*file)),
                                                       common::colour_from_environment()));
    }
    // JSON is added to the writers above instead of replacing them: Console with Json gives each
    // event as a text line, then as a JSON line.
    if (config.format == LogFormat::Json) writers.push_back(std::make_unique<JsonWriter>(stdout_sink));
    return std::make_unique<Subscriber>(std::move(filter), std::move(writers), std::move(clock));
}

std::expected<void, LogInitError> Logger::init() const {
    auto subscriber = build_subscriber(config_);
    if (!subscriber) return std::unexpected(std::move(subscriber.error()));
    if (!set_global_subscriber(std::move(*subscriber))) already_installed();
    // This must follow the installation, because log() drops everything before it. The event is
    // filtered like any other, so a level of "warn" hides it.
    info("quillon::lib::logging", "Logging system initialized with level: " + config_.level);
    return {};
}

void install_default_subscriber() {
    Filter filter = Filter::error_only();
    if (auto text = text_variable(kFilterVariable)) filter = Filter::parse_lenient(*text, report_to_stderr);
    std::vector<std::unique_ptr<Writer>> writers;
    writers.push_back(std::make_unique<TextWriter>(std::make_shared<StdoutSink>(), common::colour_from_environment()));
    if (!set_global_subscriber(std::make_unique<Subscriber>(std::move(filter), std::move(writers)))) {
        already_installed();
    }
}

}  // namespace quillon::logging
