#include "common/text.hpp"

#include <algorithm>
#include <array>

namespace common {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence starting at i, or 0 with `consumed` set to
// the number of bytes that form the invalid maximal subpart.
size_t sequence_length(std::string_view s, size_t i, size_t& consumed, char32_t& value) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        value = b0;
        return 1;
    }
    size_t need;
    // These bounds apply to the second byte only. The four special cases narrow them to shut out
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4); for instance ED A0
    // would begin U+D800 and is refused.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so it
        // is invalid by itself.
        consumed = 1;
        return 0;
    }
    size_t k = 1;
    for (; k < need; ++k) {
        if (i + k >= s.size()) break;
        unsigned char b = byte(i + k);
        unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
        if (b < low || b > high) break;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    if (k == need) return need;
    // k is at least 1 here, so a walk that skips the consumed bytes always advances. For E2 82 41
    // it is 2: the first two bytes become one replacement, and 41 is then read as "A".
    consumed = k;
    return 0;
}

}  // namespace

size_t decode_char(std::string_view text, size_t at, char32_t& c) {
    size_t consumed = 0;
    size_t n = sequence_length(text, at, consumed, c);
    if (n) return n;
    c = kReplacement;
    return consumed;
}

namespace {

// Walks the text one scalar value at a time: calls f(start, length, c), with
// U+FFFD for each invalid sequence (its maximal valid prefix).
template <typename F>
void each_char(std::string_view text, F&& f) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t value;
        size_t n = decode_char(text, i, value);
        f(i, n, value);
        i += n;
    }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t consumed = 0;
        char32_t value;
        size_t n = sequence_length(bytes, i, consumed, value);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The range of c is not checked: it must be a scalar value, as each_char delivers, for the output
// to be valid UTF-8.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

size_t char_count(std::string_view text) {
    // Counts every byte that is not of the form 10xxxxxx. The mask also drops sign extension, so
    // the result is the same whether char is signed or not.
    return static_cast<size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

// A valid sequence encodes back to its own bytes, so only the invalid ones change.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    append_utf8_lossy(out, bytes);
    return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes, Nul nul) {
    out.reserve(out.size() + bytes.size());
    const bool replace_nul = nul == Nul::Replace;
    each_char(bytes, [&](size_t, size_t, char32_t c) { append_utf8(out, c == 0 && replace_nul ? kReplacement : c); });
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    each_char(text, [&](size_t, size_t, char32_t c) { out.push_back(c); });
    return out;
}

// White_Space is a small, stable set; a table keeps the client free of ICU.
bool is_unicode_whitespace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    static constexpr std::array<char32_t, 19> kWide = {0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                                       0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                                       0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // The binary search needs kWide in ascending order, so a new entry must go in its sorted
    // place.
    return std::binary_search(kWide.begin(), kWide.end(), c);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means that no word is open; otherwise start is the byte offset of the current word.
    // Runs of blanks therefore produce no empty words.
    size_t start = std::string_view::npos;
    each_char(text, [&](size_t at, size_t, char32_t c) {
        if (is_unicode_whitespace(c)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    });
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

std::string_view trim_whitespace(std::string_view text) {
    size_t first = std::string_view::npos, end = 0;
    each_char(text, [&](size_t at, size_t n, char32_t c) {
        if (is_unicode_whitespace(c)) return;
        if (first == std::string_view::npos) first = at;
        // end moves past each non-blank character, so blanks inside the text are kept and only
        // those after the last one fall away.
        end = at + n;
    });
    // Blank or empty text gives an empty view placed at the end of the input, still pointing into
    // it.
    if (first == std::string_view::npos) return text.substr(text.size());
    return text.substr(first, end - first);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t end = nl;
        // The end > start test keeps an empty line from looking at the byte before it. "a\r\r\n"
        // gives "a\r", since just one carriage return is dropped.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace common
