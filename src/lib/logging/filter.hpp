#pragma once
// Filter directives: "info", "quillon=debug", "quillon::lib[span{field=1}]=warn".

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_line.hpp"

namespace quillon::logging {

// Ordered from least to most verbose.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

// "trace" .. "error" and "off" in any letter case, or one digit: 0 off, 1 error .. 5 trace.
std::optional<LevelFilter> parse_level_filter(std::string_view text);
bool level_enabled(LevelFilter filter, common::Level level);

struct FieldMatch {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const FieldMatch&) const = default;
};

struct SpanPart {
    std::optional<std::string> name;
    std::vector<FieldMatch> fields;
    bool operator==(const SpanPart&) const = default;
};

struct Directive {
    std::optional<std::string> target;
    std::optional<SpanPart> span;
    LevelFilter level = LevelFilter::Trace;  // a target without a level enables everything
    bool operator==(const Directive&) const = default;
};

struct DirectiveError {
    std::string text;
};

std::expected<Directive, DirectiveError> parse_directive(std::string_view item);

class Filter {
public:
    // Enables ERROR for every target.
    static Filter error_only();
    // Items are separated by ","; empty items are dropped and every other one must parse.
    // No fallback is added: an empty text enables nothing.
    static std::expected<Filter, DirectiveError> parse_strict(std::string_view text);
    // Items that do not parse are skipped, each reported as one line (with its newline)
    // through `report`; when nothing is left the filter is error_only().
    static Filter parse_lenient(std::string_view text, const std::function<void(std::string_view)>& report);

    // A directive for a target (and span part) already present replaces it.
    void add(Directive directive);

    // The most specific directive that matches the event decides; none matching: not enabled.
    bool enabled(common::Level level, std::string_view target) const;
    // The most verbose level any directive can enable.
    LevelFilter max_level() const;
    const std::vector<Directive>& directives() const { return directives_; }

private:
    std::vector<Directive> directives_;
};

// `target` is `prefix` or lies below it on a module-path boundary.
bool target_matches(std::string_view prefix, std::string_view target);

}  // namespace quillon::logging
