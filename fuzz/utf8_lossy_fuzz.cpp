// Lossy decoding must always give valid UTF-8, leave valid input alone and
// be stable when applied again.
#include <cstdlib>
#include <string>

#include "common/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string once = common::utf8_lossy(input);
    if (!common::is_valid_utf8(once)) std::abort();
    if (common::is_valid_utf8(input) && once != input) std::abort();
    if (common::utf8_lossy(once) != once) std::abort();
    for (auto line : common::split_lines(once))
        if (line.find('\n') != std::string_view::npos) std::abort();
    for (auto word : common::split_whitespace(once))
        if (word.empty() || common::trim_whitespace(word) != word) std::abort();
    return 0;
}
