/*
 * Sorts a command's arguments into flags, option values and plain words in one left-to-right pass,
 * then answers lookups on the result. The Scan copies the argument text but only views the rules'
 * keys, so those key strings must outlive it.
 */
#include "commands/option_scan.hpp"

#include <algorithm>

namespace quillon {

std::optional<std::string> Scan::last(std::string_view key) const {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

const std::vector<std::string>& Scan::all(std::string_view key) const {
    // Gives the returned reference something lasting to point to when the key is missing.
    static const std::vector<std::string> kNone;
    auto it = values.find(key);
    return it == values.end() ? kNone : it->second;
}

std::optional<std::string> Scan::word(size_t index) const {
    if (index >= words.size()) return std::nullopt;
    return words[index];
}

Scan scan_options(const Args& args, const ScanRules& rules) {
    Scan scan;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const OptionSpec* match = nullptr;
        for (const auto& option : rules.options) {
            // Whole-word comparison, so `--limit=5` does not match "--limit" and is skipped below.
            if (std::ranges::find(option.words, arg) != option.words.end()) {
                match = &option;
                break;
            }
        }
        if (match) {
            if (match->kind == OptionKind::Flag) {
                scan.flags.insert(match->key);
            } else if (i + 1 < args.size()) {
                // Consumes the next argument whatever it looks like; when there is none, the
                // option leaves no trace.
                scan.values[match->key].push_back(args[++i]);
            }
        } else if (arg.starts_with('-')) {
            // Unknown options, "--" and joined forms are ignored.
        } else if (!rules.rest_into.empty() && scan.words.size() >= rules.slots) {
            scan.values[rules.rest_into].push_back(arg);
        } else {
            scan.words.push_back(arg);
        }
    }
    return scan;
}

}  // namespace quillon
