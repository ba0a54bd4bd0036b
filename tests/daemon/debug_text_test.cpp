#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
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

// Only control characters change; quotes, backslashes and every other
// character stay as they are.
TEST(EscapeControls, OnlyControlCharactersAreEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"os/stable", "os/stable"},
        {"os/next\n2026-01-01T00:00:00.000000Z ERROR quillond: forged",
         "os/next\\n2026-01-01T00:00:00.000000Z ERROR quillond: forged"},
        {"tab\tcr\r", "tab\\tcr\\r"},
        {std::string("nul\0", 4), "nul\\0"},
        {"\x1b[31mred", "\\u{1b}[31mred"},
        {"\x7f", "\\u{7f}"},
        {"next\xc2\x85line", "next\\u{85}line"},  // C1 NEL
        {"say \"hi\" \\n", "say \"hi\" \\n"},
        {"caf\xc3\xa9 e\xcc\x81 a\xe2\x80\x8d" "b nb\xc2\xa0sp \xe2\x80\xa8",
         "caf\xc3\xa9 e\xcc\x81 a\xe2\x80\x8d" "b nb\xc2\xa0sp \xe2\x80\xa8"},  // not Cc: as they are
    };
    for (const auto& c : cases) EXPECT_EQ(quillond::escape_controls(c.in), c.out) << c.in;
}

// Root's argument may be as long as a message; its log form reads no more of
// it than it shows. Past its first 64 KiB this refspec is not readable at
// all, so reading on would end the test with SIGSEGV.
TEST(LoggedRefspec, ReadsOnlyWhatItShows) {
    const std::size_t size = 30'000'000, readable = 64 * 1024;
    void* mapped = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    ASSERT_EQ(::mprotect(mapped, readable, PROT_READ | PROT_WRITE), 0);
    auto* bytes = static_cast<char*>(mapped);
    std::memset(bytes, '\x01', readable);
    std::string shown = quillond::logged_refspec(std::string_view(bytes, size));
    std::string expected;
    for (int i = 0; i < 819; ++i) expected += "\\u{1}";
    EXPECT_EQ(shown, expected + "\u2026");
    ::munmap(mapped, size);
}
