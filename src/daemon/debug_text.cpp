// Deciding what is printable needs Unicode general categories and
// Grapheme_Extend, which come from ICU; only the daemon's library links it.
#include "daemon/debug_text.hpp"

#include <unicode/uchar.h>

#include <cstdio>
#include <utility>

#include "common/text.hpp"
#include "daemon/bounded.hpp"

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

enum class Escape { Debug, Controls };

// Writes one character in its form: escaped as `escape` asks, or as it is.
void append_char(std::string& out, char32_t c, Escape escape) {
    if (escape == Escape::Debug && (c == '"' || c == '\\')) {
        out += '\\';
        common::append_utf8(out, c);
    } else if (escape == Escape::Debug ? needs_unicode_escape(c) : is_control(c)) {
        append_escape(out, c);
    } else {
        common::append_utf8(out, c);
    }
}

// A text built piece by piece up to `limit` bytes. The first piece that does
// not fit whole ends it: neither that piece nor any after it is written, and
// "…" marks the cut. A piece is a character's form or one byte of ASCII.
class BoundedText {
public:
    explicit BoundedText(std::size_t limit = std::string::npos) : limit_(limit) {}

    bool add(std::string_view piece) {
        if (cut_ || piece.size() > limit_ - out_.size()) {
            cut_ = true;
            return false;
        }
        out_ += piece;
        return true;
    }

    // Each character of `text` in its form, one piece each, as long as they
    // fit; false once one did not.
    bool add_chars(std::string_view text, Escape escape) {
        std::string piece;  // at most a few bytes: no allocation
        for (std::size_t at = 0; at < text.size();) {
            char32_t c;
            at += common::decode_char(text, at, c);
            piece.clear();
            append_char(piece, c, escape);
            if (!add(piece)) return false;
        }
        return true;
    }

    std::string take() && {
        if (cut_) out_ += "\u2026";
        return std::move(out_);
    }

private:
    std::string out_;
    std::size_t limit_;
    bool cut_ = false;
};

}  // namespace

std::string debug_quoted(std::string_view text) {
    BoundedText out;
    out.add("\"");
    out.add_chars(text, Escape::Debug);
    out.add("\"");
    return std::move(out).take();
}

std::string escape_controls(std::string_view text) {
    BoundedText out;
    out.add_chars(text, Escape::Controls);
    return std::move(out).take();
}

std::string logged_refspec(std::string_view refspec) {
    BoundedText out(kLoggedBytes);
    out.add_chars(refspec, Escape::Controls);
    return std::move(out).take();
}

// Brackets, quotes and separators go in byte by byte, so that a cut among
// them falls where a cut of the whole form would.
std::string logged_package_list(const std::vector<std::string>& packages) {
    BoundedText out(kLoggedBytes);
    bool fits = out.add("[");
    for (std::size_t i = 0; fits && i < packages.size(); ++i) {
        fits = (!i || (out.add(",") && out.add(" "))) && out.add("\"") && out.add_chars(packages[i], Escape::Debug) &&
               out.add("\"");
    }
    out.add("]");
    return std::move(out).take();
}

}  // namespace quillond
