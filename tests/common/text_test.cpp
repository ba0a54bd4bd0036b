/*
 * Table-driven checks of the text helpers: repairing invalid UTF-8, counting characters, and
 * splitting and trimming text. Non-ASCII inputs are spelled as byte escapes, so the expected
 * results can be compared byte for byte. The splitting and trimming tests use a few samples, while
 * the last test compares the whitespace predicate with ICU across the whole code point range
 * except surrogates.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "common/text.hpp"

using namespace common;

// F4 may only be followed by 80 to 8F, so in F4 90 80 80 no two bytes belong together and four
// replacements come out, whereas the truncated F0 9F 92 is a valid start and yields one. A literal
// must be broken after an escape if a hex digit follows, or "\xffb" would be read as a single
// escape.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe6\x97\xa5\xf4\x8f\xbf\xbf", "\xe6\x97\xa5\xf4\x8f\xbf\xbf"},  // valid 3 and 4 bytes, up to U+10FFFF
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},                         // a U+FFFD of the input's own
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"\xe2\x82", "\xef\xbf\xbd"},                             // truncated 3-byte sequence: one replacement
        {"\xe2\x82" "x", "\xef\xbf\xbd" "x"},
        {"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},                 // overlong lead bytes are each invalid
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\x9f\x92", "\xef\xbf\xbd"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        // Valid input is exactly what the repair leaves alone, including a U+FFFD that was already
        // there.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
        std::string appended = "kept ";
        append_utf8_lossy(appended, c.in);
        EXPECT_EQ(appended, "kept " + c.out) << c.in;
    }
}

TEST(Utf8Lossy, NulBytesCanBeReplacedToo) {
    // The explicit lengths carry the NUL into the string: 13 + 1 + 11 = 25 bytes.
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string("E: first part\0second part", 25), "E: first part\xef\xbf\xbdsecond part"},
        {std::string("\0\0", 2), "\xef\xbf\xbd\xef\xbf\xbd"},
        {std::string("\xff\0", 2), "\xef\xbf\xbd\xef\xbf\xbd"},
        {"no nul", "no nul"},
    };
    for (const auto& c : cases) {
        std::string out = "> ";
        append_utf8_lossy(out, c.in, Nul::Replace);
        EXPECT_EQ(out, "> " + c.out);
    }
}

TEST(CharCount, CountsCharactersNotBytes) {
    struct Case {
        std::string text;
        size_t count;
    } cases[] = {
        {"", 0},
        {"main", 4},
        {"caf\xc3\xa9", 4},
        {"\xe6\x97\xa5\xe6\x9c\xac", 2},          // two 3-byte characters
        {"\xf0\x9f\xa6\x80-1", 3},                // a 4-byte character first
        {std::string("a\0b", 3), 3},
    };
    for (const auto& c : cases) EXPECT_EQ(char_count(c.text), c.count) << c.text;
}

TEST(SplitWhitespace, UsesUnicodeWhiteSpace) {
    auto words = split_whitespace("\t a  b\xc2\xa0" "c\xe3\x80\x80" "d\n");
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[1], "b");
    EXPECT_EQ(words[2], "c");
    EXPECT_EQ(words[3], "d");
    EXPECT_TRUE(split_whitespace(" \t\r\n").empty());
    // U+200B ZERO WIDTH SPACE is not White_Space.
    EXPECT_EQ(split_whitespace("a\xe2\x80\x8b" "b").size(), 1u);
}

TEST(TrimWhitespace, BothEnds) {
    EXPECT_EQ(trim_whitespace("  x86_64\n"), "x86_64");
    EXPECT_EQ(trim_whitespace("\xc2\xa0 a b \xe2\x80\xa8"), "a b");
    EXPECT_EQ(trim_whitespace("   "), "");
    EXPECT_EQ(trim_whitespace(""), "");
}

TEST(SplitLines, LineFeedsAndOneCarriageReturn) {
    using V = std::vector<std::string_view>;
    // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(split_lines("a\nb\r\nc"), (V{"a", "b", "c"}));
    // A final line feed ends the last line and does not start an empty one.
    EXPECT_EQ(split_lines("a\n\nb\n"), (V{"a", "", "b"}));
    EXPECT_EQ(split_lines("a\r\r\n"), (V{"a\r"}));
    EXPECT_EQ(split_lines(""), V{});
    EXPECT_EQ(split_lines("\n"), (V{""}));
}

TEST(UnicodeWhitespace, TableAgreesWithIcu) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_EQ(is_unicode_whitespace(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0)
            << std::hex << static_cast<unsigned>(c);
    }
}
