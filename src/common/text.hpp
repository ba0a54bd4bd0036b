#pragma once
// UTF-8 and Unicode helpers shared by both programs.

#include <string>
#include <string_view>
#include <vector>

namespace common {

bool is_valid_utf8(std::string_view bytes);

// Each invalid sequence (its maximal valid prefix) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same, appended to `out`. With Nul::Replace each NUL byte becomes U+FFFD
// too, for text bound for a D-Bus string, which cannot hold one.
enum class Nul { Keep, Replace };
void append_utf8_lossy(std::string& out, std::string_view bytes, Nul nul = Nul::Keep);

// Decodes valid UTF-8 into scalar values; call only on valid text.
std::u32string decode_utf8(std::string_view text);
// Decodes the one character that starts at byte `at` (at < text.size()) into
// `c`, U+FFFD for an invalid sequence, and returns its length in bytes: for
// walking a text only as far as needed.
size_t decode_char(std::string_view text, size_t at, char32_t& c);
void append_utf8(std::string& out, char32_t c);

// The number of characters in valid UTF-8 text (its bytes that begin one).
size_t char_count(std::string_view text);

// Unicode White_Space.
bool is_unicode_whitespace(char32_t c);

// Maximal runs of non-White_Space characters; valid UTF-8 expected.
std::vector<std::string_view> split_whitespace(std::string_view text);

// White_Space removed at both ends.
std::string_view trim_whitespace(std::string_view text);

// Lines end at "\n", which goes together with one "\r" right before it;
// text after the last "\n" is a line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace common
