#pragma once
// A command's report, written a line at a time as the command proceeds, so
// the lines printed before an error stay printed.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/option_scan.hpp"

namespace quillon {

// Writes the title and underline at once, then one line per call.
class Report {
public:
    Report(std::string_view title, size_t underline);

    Report& line(std::string_view text);
    // "label: value", only when the value is present.
    Report& value(std::string_view label, const std::optional<std::string>& value);
    // "label: a, b", only when the list is not empty.
    Report& list(std::string_view label, const std::vector<std::string>& items);
    // "label: Enabled", only when the flag is on.
    Report& flag(const Scan& scan, std::string_view key, std::string_view label);
    // The line of the first key that is on; `fallback` (when not empty) if none is.
    Report& choice(const Scan& scan, std::initializer_list<std::pair<std::string_view, std::string_view>> lines,
                   std::string_view fallback = {});
    // "Status: Placeholder implementation" and the next-step line.
    void close(std::string_view next_line);
};

// A subcommand word: the first word, else a default, reported as the shared
// "Subcommand: " line and matched exactly against the `word` member of each
// entry of a command's fixed table.
template <class Step>
struct Subcommand {
    std::string word;
    const Step* step;  // null for a word outside the table
};

template <class Step, size_t N>
Subcommand<Step> subcommand(Report& report, const Scan& scan, std::string_view fallback, const Step (&steps)[N]) {
    Subcommand<Step> found{scan.word(0).value_or(std::string(fallback)), nullptr};
    report.value("Subcommand", found.word);
    for (const Step& step : steps) {
        if (step.word == found.word) {
            found.step = &step;
            break;
        }
    }
    return found;
}

}  // namespace quillon
