#pragma once
// The quoted debug form of a text, as the daemon's error and start-up lines
// write it, and the escape of a caller's text in a log line.

#include <string>
#include <string_view>

namespace quillond {

// "..." with \" \\ \t \r \n \0 and \u{hex} for characters that are not
// printable or that extend a grapheme.
std::string debug_quoted(std::string_view text);

// Control characters written as debug_quoted writes them, every other
// character as it is, and no quotes: a caller's text in a log line cannot
// end the line or start one of its own.
std::string escape_controls(std::string_view text);

// A refspec as log lines show it: its controls escaped, cut at kLoggedBytes.
std::string logged_refspec(std::string_view refspec);

}  // namespace quillond
