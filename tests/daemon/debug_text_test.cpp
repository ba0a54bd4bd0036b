/*
 * Checks debug_quoted against a table of inputs and expected texts: the result is wrapped in
 * double quotes, with control and invisible characters escaped while printable UTF-8 such as an
 * accented letter passes through.
 */
#include <gtest/gtest.h>

#include <string>

#include "daemon/debug_text.hpp"

using quillond::debug_quoted;

TEST(DebugQuoted, EscapesLikeADebugString) {
    struct Case {
        // The NUL case gives its length of 4, since a plain C string would end before the NUL.
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"tab\there", "\"tab\\there\""},
        {"cr\rlf\n", "\"cr\\rlf\\n\""},
        {std::string("nul\0", 4), "\"nul\\0\""},
        {"it's", "\"it's\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"a\xe2\x80\x8d" "b", "\"a\\u{200d}b\""},  // zero width joiner (Cf)
        {"e\xcc\x81", "\"e\\u{301}\""},            // combining acute (Grapheme_Extend)
        {"\x1b[0m", "\"\\u{1b}[0m\""},
        {"\x7f", "\"\\u{7f}\""},
        {"nb\xc2\xa0sp", "\"nb\\u{a0}sp\""},       // Zs other than space
        {"\xee\x80\x80", "\"\\u{e000}\""},         // private use
        {"\xf0\x9f\x93\x8a", "\"\xf0\x9f\x93\x8a\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
}
