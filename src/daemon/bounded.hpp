#pragma once
// How much of a text the daemon shows in a reply, a record or a log line.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillond {

// A caller's text is shown whole up to this many bytes. Beyond it a reply or
// a log line would grow with whatever the caller sends, and a reply that the
// caller leaves unread stays queued at the bus, charged to the daemon.
inline constexpr std::size_t kShownBytes = 64;

// The system bus refuses a message of more than 32 MiB and drops the
// connection that sent it, which would end the daemon. A reply text is cut
// to this many bytes, at a character boundary; the rest of the message
// needs far less than the margin. A child's output is kept up to the same
// length, since no more of it can reach a reply.
inline constexpr std::size_t kMaxReplyText = (std::size_t{32} << 20) - 4096;

// A failed step's record keeps this much of its reply text. No call returns
// it, and the table is never pruned, so each record must stay small.
inline constexpr std::size_t kRecordedBytes = 4096;

// Root's own arguments, a package list or a refspec, are shown whole in a
// log line up to this many bytes: the lines that carry them are written
// only once the caller check has passed.
inline constexpr std::size_t kLoggedBytes = 4096;

// `text` itself when it has at most `limit` bytes; otherwise its first
// `limit` bytes, cut back to a character boundary, followed by "…".
std::string bounded(std::string_view text, std::size_t limit = kShownBytes);

// The longest start of `text` of at most `limit` bytes that does not end
// inside a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

}  // namespace quillond
