#pragma once
// The quoted debug form of a text, as the daemon's error and start-up lines
// write it.

#include <string>
#include <string_view>

namespace quillond {

// "..." with \" \\ \t \r \n \0 and \u{hex} for characters that are not
// printable or that extend a grapheme.
std::string debug_quoted(std::string_view text);

}  // namespace quillond
