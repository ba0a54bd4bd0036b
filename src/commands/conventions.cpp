/*
 * Turns an argument list into looked-up flags, values and words, and prints reports from them.
 * DescribedCommand::execute first looks for a help word and otherwise calls run. A run can pass
 * its arguments through scan_options and give the resulting Scan to a Report. Report keeps no
 * text: its methods write at once, so the order of the chained calls is the order of the output.
 */
#include "commands/conventions.hpp"

#include <algorithm>

#include "commands/output.hpp"

namespace quillon {

// Looks at the whole list before any option is scanned, so a help word wins even where a value is
// expected, as in `--limit --help`.
bool wants_help(const Args& args) {
    return std::ranges::find(args, "--help") != args.end() || std::ranges::find(args, "-h") != args.end();
}

std::optional<std::string> Scan::last(std::string_view key) const {
    auto it = values.find(key);
    // The empty-list test guards back(), which is undefined on an empty vector.
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

const std::vector<std::string>& Scan::all(std::string_view key) const {
    // Static because the function returns a reference; a local vector would be gone by the time
    // the caller read it.
    static const std::vector<std::string> kNone;
    auto it = values.find(key);
    return it == values.end() ? kNone : it->second;
}

std::optional<std::string> Scan::word(size_t index) const {
    if (index >= words.size()) return std::nullopt;
    return words[index];
}

// The Scan's keys are views copied from the rules, so the characters behind them must outlive the
// Scan.
Scan scan_options(const Args& args, const ScanRules& rules) {
    Scan scan;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const OptionSpec* match = nullptr;
        for (const auto& option : rules.options) {
            if (std::ranges::find(option.words, arg) != option.words.end()) {
                match = &option;
                break;
            }
        }
        if (match) {
            if (match->kind == OptionKind::Flag) {
                scan.flags.insert(match->key);
            } else if (i + 1 < args.size()) {
                // Stepping i past the value keeps it from being read as an option or word:
                // `--limit --exact` stores "--exact" as the limit and sets no flag.
                scan.values[match->key].push_back(args[++i]);
            }
        } else if (arg.starts_with('-')) {
            // Unknown options, "--" and joined forms are ignored.
        } else if (!rules.rest_into.empty() && scan.words.size() >= rules.slots) {
            // With slots = 1, the words a b c leave a in words and append b and c here.
            scan.values[rules.rest_into].push_back(arg);
        } else {
            scan.words.push_back(arg);
        }
    }
    return scan;
}

// The caller gives the width because title.size() counts bytes, which differ from screen columns
// once a title holds an emoji.
Report::Report(std::string_view title, size_t underline) {
    out_line(title);
    out_line(std::string(underline, '='));
}

Report& Report::line(std::string_view text) {
    out_line(text);
    return *this;
}

Report& Report::value(std::string_view label, const std::optional<std::string>& value) {
    if (value) out_line(std::string(label) + ": " + *value);
    return *this;
}

Report& Report::list(std::string_view label, const std::vector<std::string>& items) {
    if (items.empty()) return *this;
    std::string text(label);
    text += ": ";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        text += items[i];
    }
    out_line(text);
    return *this;
}

Report& Report::flag(const Scan& scan, std::string_view key, std::string_view label) {
    if (scan.on(key)) out_line(std::string(label) + ": Enabled");
    return *this;
}

Report& Report::choice(const Scan& scan, std::initializer_list<std::pair<std::string_view, std::string_view>> lines,
                       std::string_view fallback) {
    // The search stops at the first key that is on, so the order of the entries is their
    // precedence.
    for (const auto& [key, text] : lines) {
        if (scan.on(key)) {
            out_line(text);
            return *this;
        }
    }
    if (!fallback.empty()) out_line(fallback);
    return *this;
}

void Report::close(std::string_view next_line) {
    out_line("Status: Placeholder implementation");
    out_line(next_line);
}

CommandResult DescribedCommand::execute(const Args& args) {
    if (wants_help(args)) {
        show_help();
        return {};
    }
    return run(args);
}

void DescribedCommand::show_help() const { out(info_.help); }

CommandResult PlaceholderCommand::run(const Args&) {
    Report(report_.title, report_.underline).close(report_.next_line);
    return {};
}

}  // namespace quillon
