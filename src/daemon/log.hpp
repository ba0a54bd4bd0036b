#pragma once
// The daemon's log output: one process-wide sink at level info, one line per
// event on standard output.

#include <string_view>

namespace quillond::log {

// Fixes the colour choice from NO_COLOR; called once at start-up. Lines
// logged before it are written with colour.
void install();

void info(std::string_view target, std::string_view message);
void error(std::string_view target, std::string_view message);

}  // namespace quillond::log
