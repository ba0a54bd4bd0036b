#pragma once
// What every command shares: the help check, the one-pass option scan, the
// report layout, and command bases that hold a command's fixed data.

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command.hpp"

namespace quillon {

// Any argument exactly "--help", else any argument exactly "-h".
bool wants_help(const Args& args);

enum class OptionKind {
    Flag,   // switched on by its word
    Value,  // takes the next argument verbatim; a trailing one is ignored
};

struct OptionSpec {
    std::vector<std::string_view> words;  // exact matches, e.g. {"--reboot", "-r"}
    OptionKind kind;
    std::string_view key;  // names the flag or the value list
};

struct ScanRules {
    std::vector<OptionSpec> options;
    // Words (arguments not beginning with "-") go to Scan::words; when
    // rest_into is set, every word after the first `slots` is appended to
    // that value list instead, interleaved with the option's own values.
    size_t slots = 0;
    std::string_view rest_into = {};
};

struct Scan {
    std::set<std::string_view> flags;
    std::map<std::string_view, std::vector<std::string>> values;
    std::vector<std::string> words;

    bool on(std::string_view key) const { return flags.contains(key); }
    // The last value given for a single-value option.
    std::optional<std::string> last(std::string_view key) const;
    // All values of a list option, in command-line order.
    const std::vector<std::string>& all(std::string_view key) const;
    std::optional<std::string> word(size_t index) const;
};

Scan scan_options(const Args& args, const ScanRules& rules);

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

// The fixed data of a command; `help` is the whole help text, newlines included.
struct CommandInfo {
    std::string_view word;
    std::string_view description;
    std::string_view help;
};

// A command that runs the help check before its own work.
class DescribedCommand : public Command {
public:
    explicit DescribedCommand(CommandInfo info) : info_(info) {}
    CommandResult execute(const Args& args) final;
    std::string_view name() const final { return info_.word; }
    std::string_view description() const final { return info_.description; }
    void show_help() const final;

protected:
    virtual CommandResult run(const Args& args) = 0;

private:
    CommandInfo info_;
};

// The placeholder-only form: title, underline, the closing lines.
struct PlaceholderInfo {
    std::string_view title;
    size_t underline;
    std::string_view next_line;
};

class PlaceholderCommand : public DescribedCommand {
public:
    PlaceholderCommand(CommandInfo info, PlaceholderInfo report) : DescribedCommand(info), report_(report) {}

protected:
    CommandResult run(const Args& args) final;

private:
    PlaceholderInfo report_;
};

}  // namespace quillon
