/*
 * Turns scanned options into printed lines and stores nothing, so the order of the calls is the
 * order of the output; most methods return the same object, which lets a command chain them and
 * finish with close().
 */
#include "commands/report.hpp"

#include "lib/output.hpp"

namespace quillon {

// The underline length is passed in because a title's byte count differs from its width: "🚀 System
// Upgrade" is 19 bytes in UTF-8 but gets 17 signs.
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
    // The order of the pairs is their priority; a later key that is also on prints nothing.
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

}  // namespace quillon
