/*
 * Parses comma-separated filter directives and decides from them whether an event is logged. Each
 * item becomes a Directive with an optional target, an optional span part and a level, and add()
 * keeps one directive for each pair of target and span. Strict parsing fails on the first bad
 * item, while lenient parsing reports bad items and keeps the rest. enabled() then lets the most
 * specific matching directive decide alone, and max_level() gives an upper bound over all of them.
 */
#include "lib/logging/filter.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace quillon::logging {

namespace {

constexpr std::string_view kInvalidDirective = "invalid filter directive";

std::unexpected<DirectiveError> invalid() { return std::unexpected(DirectiveError{std::string(kInvalidDirective)}); }

// ASCII letters, digits and "_"; beyond ASCII every character but white
// space and the replacement character (which stands for bytes that were not
// text), so that names in any script work without a Unicode database.
bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return c != 0xFFFD && !common::is_unicode_whitespace(c);
}

bool is_target_char(char32_t c) { return is_word_char(c) || c == ':' || c == '-'; }

std::string encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) common::append_utf8(out, c);
    return out;
}

// name[=value]: the name a word character then word characters and dots, the value not empty.
std::optional<FieldMatch> parse_field(std::u32string_view text) {
    size_t eq = text.find(U'=');
    // Without "=" eq is npos and the name is the whole text. Only the first "=" splits, so "a=b=c"
    // is the name "a" with the value "b=c".
    std::u32string_view name = text.substr(0, eq);
    if (name.empty() || !is_word_char(name.front())) return std::nullopt;
    if (!std::ranges::all_of(name, [](char32_t c) { return is_word_char(c) || c == U'.'; })) return std::nullopt;
    FieldMatch field{encode(name), std::nullopt};
    if (eq != std::u32string_view::npos) {
        std::u32string_view value = text.substr(eq + 1);
        if (value.empty()) return std::nullopt;
        field.value = encode(value);
    }
    return field;
}

// The text between the brackets: an optional span name, then optionally {fields}.
std::optional<SpanPart> parse_span(std::u32string_view text) {
    while (!text.empty() && text.front() == U'[') text.remove_prefix(1);
    SpanPart span;
    size_t brace = text.find(U'{');
    std::u32string_view name = text.substr(0, brace);
    if (!name.empty()) span.name = encode(name);
    if (brace == std::u32string_view::npos) return span;
    std::u32string_view rest = text.substr(brace + 1);
    size_t close = rest.find(U'}');
    // The closing brace has to be the last character: "{a}" passes, "{a}b" does not.
    if (close == std::u32string_view::npos || close + 1 != rest.size()) return std::nullopt;
    std::u32string_view fields = rest.substr(0, close);
    while (!fields.empty()) {
        size_t comma = fields.find(U',');
        std::u32string_view piece = fields.substr(0, comma);
        fields = comma == std::u32string_view::npos ? std::u32string_view{} : fields.substr(comma + 1);
        // Only one white space character after a comma is dropped. In "a,  b" the second one stays
        // in front of the name, and parse_field refuses it.
        if (!fields.empty() && common::is_unicode_whitespace(fields.front())) fields.remove_prefix(1);
        // "a," is accepted, since the loop ends once nothing is left after the comma; ",a" and
        // "a,,b" have an empty piece before a comma and are refused.
        if (piece.empty()) {
            if (comma == std::u32string_view::npos) break;
            return std::nullopt;
        }
        auto field = parse_field(piece);
        if (!field) return std::nullopt;
        span.fields.push_back(std::move(*field));
    }
    return span;
}

// The 1 added ranks any named target above a directive without one: no target gives 0, "net" gives
// 4 and "net::tcp" gives 9.
size_t specificity(const Directive& directive) { return directive.target ? directive.target->size() + 1 : 0; }

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
    // The cast ties the digits to the enumerators' numeric values, so renumbering LevelFilter
    // would change what a digit selects.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') return static_cast<LevelFilter>(text[0] - '0');
    // Only the input is folded to lower case, and only in ASCII, so the names passed in must be
    // lower case already.
    auto same = [text](std::string_view name) {
        return std::ranges::equal(text, name, [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
    };
    if (same("off")) return LevelFilter::Off;
    if (same("error")) return LevelFilter::Error;
    if (same("warn")) return LevelFilter::Warn;
    if (same("info")) return LevelFilter::Info;
    if (same("debug")) return LevelFilter::Debug;
    if (same("trace")) return LevelFilter::Trace;
    return std::nullopt;
}

bool level_enabled(LevelFilter filter, common::Level level) {
    LevelFilter needed = LevelFilter::Error;
    switch (level) {
        case common::Level::Error: needed = LevelFilter::Error; break;
        case common::Level::Warn: needed = LevelFilter::Warn; break;
        case common::Level::Info: needed = LevelFilter::Info; break;
        case common::Level::Debug: needed = LevelFilter::Debug; break;
        case common::Level::Trace: needed = LevelFilter::Trace; break;
    }
    // Relies on the enumerators rising from Off to Trace. A filter at Info lets Error, Warn and
    // Info through but not Debug; Off is below Error and lets nothing through.
    return filter >= needed;
}

std::expected<Directive, DirectiveError> parse_directive(std::string_view item) {
    // A bare level has to be tried first. Further down "debug" would be read as a word in the
    // target position, and its level would be lost.
    if (auto level = parse_level_filter(item)) return Directive{std::nullopt, std::nullopt, *level};
    if (!common::is_valid_utf8(item)) return invalid();

    std::u32string text = common::decode_utf8(item);
    std::u32string_view rest = text;
    Directive directive;
    bool have_target = false, have_span = false;
    // Takes at most one target and one bracketed span, in either order, and stops at an "="
    // outside the brackets. "net[conn]=debug" gives the target "net", the span name "conn" and the
    // level Debug.
    while (!rest.empty() && rest.front() != U'=') {
        if (rest.front() == U'[') {
            size_t close = rest.find(U']');
            if (have_span || close == std::u32string_view::npos) return invalid();
            auto span = parse_span(rest.substr(1, close - 1));
            if (!span) return invalid();
            directive.span = std::move(*span);
            have_span = true;
            rest.remove_prefix(close + 1);
        } else if (is_target_char(rest.front())) {
            // A run of target characters is consumed whole, so a second target can only follow a
            // span, as in "a[s]b".
            if (have_target) return invalid();
            size_t end = 0;
            while (end < rest.size() && is_target_char(rest[end])) ++end;
            std::string target = encode(rest.substr(0, end));
            // A level word in the target position names no target: "warn=debug" is "debug".
            if (!parse_level_filter(target)) directive.target = std::move(target);
            have_target = true;
            rest.remove_prefix(end);
        } else {
            return invalid();
        }
    }
    // Refuses an empty item and one such as "=info", where the level applies to nothing.
    if (!have_target && !have_span) return invalid();
    // Both "net" and "net=" leave the level at Directive's default; any other text after "=" must
    // be a level.
    if (!rest.empty()) {
        std::u32string_view level_text = rest.substr(1);
        if (!level_text.empty()) {
            auto level = parse_level_filter(encode(level_text));
            if (!level) return invalid();
            directive.level = *level;
        }
    }
    return directive;
}

Filter Filter::error_only() {
    Filter filter;
    filter.add(Directive{std::nullopt, std::nullopt, LevelFilter::Error});
    return filter;
}

namespace {

template <typename OnItem>
void each_item(std::string_view text, OnItem on_item) {
    // Empty items are skipped, so "a,,b" yields "a" and "b", and an empty text yields nothing.
    while (true) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        if (!item.empty()) on_item(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

std::expected<Filter, DirectiveError> Filter::parse_strict(std::string_view text) {
    Filter filter;
    std::optional<DirectiveError> failure;
    each_item(text, [&](std::string_view item) {
        // each_item cannot be stopped early, so the items after a failure are passed over here and
        // the first error is the one returned.
        if (failure) return;
        auto directive = parse_directive(item);
        if (directive) filter.add(std::move(*directive));
        else failure = std::move(directive.error());
    });
    if (failure) return std::unexpected(std::move(*failure));
    // An empty text gives a filter without directives, which enables nothing; parse_lenient falls
    // back to errors only instead.
    return filter;
}

Filter Filter::parse_lenient(std::string_view text, const std::function<void(std::string_view)>& report) {
    Filter filter;
    each_item(text, [&](std::string_view item) {
        auto directive = parse_directive(item);
        if (directive) {
            filter.add(std::move(*directive));
        } else {
            // For "net=loud" the reported line is "ignoring `net=loud`: invalid filter directive".
            std::string line = "ignoring `";
            line += item;
            line += "`: ";
            line += directive.error().text;
            line += '\n';
            report(line);
        }
    });
    if (filter.directives_.empty()) return error_only();
    return filter;
}

void Filter::add(Directive directive) {
    // A later directive replaces an earlier one with the same target and span:
    // "net=info,net=debug" keeps only the debug one.
    auto same = std::ranges::find_if(directives_, [&](const Directive& d) {
        return d.target == directive.target && d.span == directive.span;
    });
    if (same != directives_.end()) *same = std::move(directive);
    else directives_.push_back(std::move(directive));
}

bool target_matches(std::string_view prefix, std::string_view target) {
    if (!target.starts_with(prefix)) return false;
    // A match must end at a "::" boundary: "net" covers "net" and "net::tcp" but not "network".
    if (target.size() == prefix.size() || prefix.ends_with("::")) return true;
    return target.substr(prefix.size()).starts_with("::");
}

bool Filter::enabled(common::Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& directive : directives_) {
        // Span directives select events inside matching spans; no event here is inside one.
        if (directive.span) continue;
        if (directive.target && !target_matches(*directive.target, target)) continue;
        // The longest matching target wins even if it allows less: with "info,net=error" an Info
        // event from "net::tcp" is dropped. Two matching targets of equal length would be the same
        // text, which add() has already merged.
        if (!best || specificity(directive) > specificity(*best)) best = &directive;
    }
    // With no matching directive the event is disabled.
    return best && level_enabled(best->level, level);
}

// Span directives count here although enabled() skips them, so the result can be higher than any
// level enabled() lets through. It is Off when there are no directives.
LevelFilter Filter::max_level() const {
    LevelFilter most = LevelFilter::Off;
    for (const auto& directive : directives_) most = std::max(most, directive.level);
    return most;
}

}  // namespace quillon::logging
