// Deciding what is printable needs Unicode general categories and
// Grapheme_Extend, which come from ICU; only the daemon's library links it.
#include "daemon/debug_text.hpp"

#include <unicode/uchar.h>

#include <cstdio>

#include "common/text.hpp"
#include "daemon/bounded.hpp"

namespace quillond {

namespace {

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

// The escape of one character: \t \r \n \0 by name, \u{hex} otherwise.
void append_escape(std::string& out, char32_t c) {
    switch (c) {
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case 0: out += "\\0"; return;
        default: break;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
}

// Unicode's Cc: C0, DEL and C1.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char32_t c : common::decode_utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            common::append_utf8(out, c);
        } else if (needs_unicode_escape(c)) {
            append_escape(out, c);
        } else {
            common::append_utf8(out, c);
        }
    }
    out += '"';
    return out;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : common::decode_utf8(text)) {
        if (is_control(c)) {
            append_escape(out, c);
        } else {
            common::append_utf8(out, c);
        }
    }
    return out;
}

std::string logged_refspec(std::string_view refspec) { return bounded(escape_controls(refspec), kLoggedBytes); }

}  // namespace quillond
