// Deciding what is printable needs Unicode general categories and
// Grapheme_Extend, which come from ICU; only the daemon's library links it.
#include "daemon/debug_text.hpp"

#include <unicode/uchar.h>

#include <cstdio>

#include "common/text.hpp"

namespace quillond {

namespace {

// Plain ASCII is settled first, so an ordinary space stays as it is although it is a space
// separator, while U+00A0 is escaped. The default case catches combining marks such as U+0301,
// which would otherwise attach to the character before them.
bool needs_unicode_escape(char32_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    if (c < 0x7F) return false;
    auto cp = static_cast<UChar32>(c);
    switch (u_charType(cp)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
        case U_SURROGATE:
            return true;
        default:
            return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
    }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char32_t c : common::decode_utf8(text)) {
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (needs_unicode_escape(c)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out += buffer;
        } else {
            common::append_utf8(out, c);
        }
    }
    out += '"';
    return out;
}

}  // namespace quillond
