#pragma once
// The expected help text of every command, typed out once: the tests of the
// whole program and the tests of each command compare against these bytes.

#include <span>
#include <string_view>

namespace testing_support {

struct HelpText {
    std::string_view word;
    std::string_view text;  // the whole text, each line ended by a newline
};

// Every command word with its help text, in registration order.
std::span<const HelpText> help_texts();

// The help text of `word`; a word without one fails the test and gives "".
std::string_view help_text(std::string_view word);

}  // namespace testing_support
