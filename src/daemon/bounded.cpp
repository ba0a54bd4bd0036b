#include "daemon/bounded.hpp"

namespace quillond {

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Back over continuation bytes to the first byte of the character that
    // does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string bounded(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::string shown(utf8_prefix(text, limit));
    shown += "\u2026";
    return shown;
}

}  // namespace quillond
