#pragma once
// How much of a caller's text the daemon shows in a reply or a log line.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillond {

// A caller's text is shown whole up to this many bytes. Beyond it a reply or
// a log line would grow with whatever the caller sends, and a reply that the
// caller leaves unread stays queued at the bus, charged to the daemon.
inline constexpr std::size_t kShownBytes = 64;

// `text` itself when it has at most kShownBytes bytes; otherwise its first
// kShownBytes bytes, cut back to a character boundary, followed by "…".
std::string bounded(std::string_view text);

// The longest start of `text` of at most `limit` bytes that does not end
// inside a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

}  // namespace quillond
