/*
 * Builds expected command output from lines and checks commands against it. Each check makes its
 * command through a Factory, runs it inside capture_stdout and compares the captured text and the
 * result. check_placeholder_cases turns its rows into CommandCase entries and passes them to
 * check_cases, while check_help_cases takes its expected text from help_text.
 */
#include "support/command_cases.hpp"

#include "support/capture.hpp"
#include "support/help_texts.hpp"

namespace testing_support {

std::string text(const Lines& lines) {
    std::string joined;
    for (const auto& line : lines) joined += line + "\n";
    return joined;
}

Lines lines_of(std::string_view text) {
    EXPECT_TRUE(text.ends_with('\n')) << "a text whose last line is not ended: " << text;
    Lines lines;
    // Cuts one line per round and drops its newline, so "a\n\nb\n" gives "a", "" and "b". An
    // unended tail is left out, after the check above has failed.
    for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        lines.emplace_back(text.substr(0, end));
    }
    return lines;
}

Lines head(std::string_view title, size_t underline) { return {std::string(title), std::string(underline, '=')}; }

Lines report(std::string_view title, size_t underline, const Lines& middle, std::string_view next) {
    Lines lines = head(title, underline);
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.emplace_back("Status: Placeholder implementation");
    lines.emplace_back(next);
    return lines;
}

void check_cases(Factory factory, const std::vector<CommandCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh command for each case keeps state from one execute() out of the next.
        auto command = factory();
        quillon::CommandResult result;
        const std::string out = capture_stdout([&] { result = command->execute(c.args); });
        EXPECT_EQ(out, text(c.out));
        if (c.error) {
            // ASSERT leaves check_cases on an unexpected success, since error() may not be read
            // then; the remaining cases are skipped.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().category(), quillon::ClientError::Category::InvalidArgument);
            EXPECT_EQ(result.error().message(), *c.error);
        } else {
            EXPECT_TRUE(result.has_value()) << quillon::client_error_display(result.error());
        }
    }
}

void check_placeholder_cases(std::span<const PlaceholderCase> cases, const std::vector<quillon::Args>& ignored) {
    for (const auto& c : cases) {
        for (const auto& args : ignored) check_cases(c.factory, {{c.word, args, report(c.title, c.underline, {}, c.next)}});
    }
}

void check_help_cases(std::span<const HelpCase> cases, const std::vector<quillon::Args>& asks) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        auto command = c.factory();
        EXPECT_EQ(command->name(), c.word);
        EXPECT_EQ(command->description(), c.description);
        const std::string expected(help_text(c.word));
        EXPECT_EQ(capture_stdout([&] { command->show_help(); }), expected);
        for (const auto& args : asks) {
            quillon::CommandResult result;
            EXPECT_EQ(capture_stdout([&] { result = command->execute(args); }), expected);
            EXPECT_TRUE(result.has_value());
        }
    }
}

}  // namespace testing_support
