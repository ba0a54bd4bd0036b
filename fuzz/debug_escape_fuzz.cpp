// The debug form of an error text is one line of printable characters
// between quotes, whatever the text holds; the log form of a caller's text
// holds no control character and changes a text without one not at all.
#include <cstdlib>
#include <string>

#include "common/text.hpp"
#include "daemon/bounded.hpp"
#include "daemon/debug_text.hpp"
#include "daemon/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string text = common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string debug = quillond::DaemonError::system(text).debug();
    if (debug.rfind("System(\"", 0) != 0 || debug.size() < 10 || debug.substr(debug.size() - 2) != "\")")
        std::abort();
    for (char32_t c : common::decode_utf8(debug)) {
        if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029) std::abort();
    }
    // Every quote inside is escaped, so the text cannot end the quoted form early.
    std::string_view inner(debug.data() + 8, debug.size() - 10);
    for (size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\') {
            ++i;
        } else if (inner[i] == '"') {
            std::abort();
        }
    }
    if (quillond::DaemonError::system(text).display() != "System error: " + text) std::abort();

    auto is_control = [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    bool had_control = false;
    for (char32_t c : common::decode_utf8(text)) had_control = had_control || is_control(c);
    std::string logged = quillond::escape_controls(text);
    for (char32_t c : common::decode_utf8(logged)) {
        if (is_control(c)) std::abort();
    }
    if (!had_control && logged != text) std::abort();

    // The log forms of root's arguments: whole when they fit in 4 KiB, else
    // a start of the whole form, cut only where the next character's form
    // (at most 10 bytes: "\u{10ffff}") would not fit, followed by "…".
    auto check_cut = [](const std::string& shown, const std::string& whole) {
        if (whole.size() <= quillond::kLoggedBytes) {
            if (shown != whole) std::abort();
            return;
        }
        const std::string ellipsis = "\u2026";
        if (!shown.ends_with(ellipsis)) std::abort();
        std::string_view body(shown.data(), shown.size() - ellipsis.size());
        if (body.size() > quillond::kLoggedBytes || body.size() + 10 <= quillond::kLoggedBytes) std::abort();
        if (whole.compare(0, body.size(), body) != 0) std::abort();
    };
    check_cut(quillond::logged_refspec(text), logged);
    check_cut(quillond::logged_package_list({text, text}),
              "[" + quillond::debug_quoted(text) + ", " + quillond::debug_quoted(text) + "]");
    return 0;
}
