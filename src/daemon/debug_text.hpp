#pragma once
// The quoted debug form of a text, as the daemon's error and start-up lines
// write it, and the forms of root's arguments in log lines.

#include <string>
#include <string_view>
#include <vector>

namespace quillond {

// "..." with \" \\ \t \r \n \0 and \u{hex} for characters that are not
// printable or that extend a grapheme.
std::string debug_quoted(std::string_view text);

// Control characters written as debug_quoted writes them, every other
// character as it is, and no quotes: a caller's text in a log line cannot
// end the line or start one of its own.
std::string escape_controls(std::string_view text);

// Root's arguments as log lines show them, cut at kLoggedBytes: a refspec
// with its controls escaped, a package list in its debug form ["a", "b"]
// (each name quoted as debug_quoted does, [] when empty). Each is built only
// as far as it is shown, whatever the size of the argument, and a cut never
// splits an escape: it falls before the first character whose form does not
// fit whole, and "…" follows.
std::string logged_refspec(std::string_view refspec);
std::string logged_package_list(const std::vector<std::string>& packages);

}  // namespace quillond
