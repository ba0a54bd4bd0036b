#pragma once
// The one pass over a command's arguments: option words matched whole, values
// taken verbatim, every other argument that begins with "-" ignored.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"

namespace quillon {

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

}  // namespace quillon
