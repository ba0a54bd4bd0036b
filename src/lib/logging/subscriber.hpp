#pragma once
// A filter and an ordered list of writers: every event the filter lets through
// goes to every writer, in order.

#include <atomic>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "lib/logging/daily_file.hpp"
#include "lib/logging/filter.hpp"
#include "lib/logging/writers.hpp"

namespace quillon::logging {

class Subscriber {
public:
    Subscriber(Filter filter, std::vector<std::unique_ptr<Writer>> writers, Clock clock = system_now);

    bool enabled(common::Level level, std::string_view target) const { return filter_.enabled(level, target); }
    LevelFilter max_level() const { return filter_.max_level(); }
    void event(common::Level level, std::string_view target, std::string_view message);

private:
    Filter filter_;
    std::vector<std::unique_ptr<Writer>> writers_;
    Clock clock_;
    std::atomic<size_t> thread_name_width_{0};
};

// The name of the variable whose directives, when it holds any that parse, replace
// the configured level.
inline constexpr const char* kFilterVariable = "QUILLON_LOG";

// From kFilterVariable when it is set, valid UTF-8 and parses strictly; otherwise
// leniently from `level`, with a line on standard error for each item skipped.
Filter filter_from_environment(std::string_view level);

// The filter and the writers `config` asks for, not yet installed. Fails only
// when the daily log file cannot be set up.
std::expected<std::unique_ptr<Subscriber>, LogInitError> build_subscriber(const LoggingConfig& config,
                                                                          Clock clock = system_now);

// Makes `subscriber` the process-wide one, for good. False, and nothing changed,
// when one is installed already.
bool set_global_subscriber(std::unique_ptr<Subscriber> subscriber);

}  // namespace quillon::logging
