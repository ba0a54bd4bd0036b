#pragma once
// Tables of cases for commands run through execute() with standard output captured.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"

namespace testing_support {

using Lines = std::vector<std::string>;

// Each line followed by a newline, as the commands print them.
std::string text(const Lines& lines);
// The lines of a text whose every line ends with a newline; text() undone.
Lines lines_of(std::string_view text);

// What a report prints before an error: its title and an underline of `underline` "=".
Lines head(std::string_view title, size_t underline);
// A report that ran to its end: the head, the lines, the closing lines.
Lines report(std::string_view title, size_t underline, const Lines& middle, std::string_view next);

using Factory = std::unique_ptr<quillon::Command> (*)();

template <class C>
std::unique_ptr<quillon::Command> make() {
    return std::make_unique<C>();
}

struct CommandCase {
    const char* what;
    quillon::Args args;
    Lines out;
    std::optional<std::string> error = {};  // the InvalidArgument message, when the command fails
};

void check_cases(Factory factory, const std::vector<CommandCase>& cases);

// A command of the placeholder-only form and the report it prints.
struct PlaceholderCase {
    Factory factory;
    const char* word;
    std::string title;
    size_t underline;
    std::string next;
};

// Each command, given each of `ignored`, prints only its title, underline and
// closing lines, and succeeds.
void check_placeholder_cases(std::span<const PlaceholderCase> cases, const std::vector<quillon::Args>& ignored);

struct HelpCase {
    Factory factory;
    const char* word;
    const char* description;
};

// name() and description(), then show_help() and execute() with every one of
// `asks` printing the word's help text (support/help_texts.hpp) and succeeding.
void check_help_cases(std::span<const HelpCase> cases, const std::vector<quillon::Args>& asks);

}  // namespace testing_support
