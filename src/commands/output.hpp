#pragma once
// Command output goes straight to standard output, unbuffered, so that it
// keeps its place among the log lines written to the same stream.

#include <string_view>

namespace quillon {

void out(std::string_view text);
void out_line(std::string_view line);

}  // namespace quillon
