// The daemon's reading of `ostree admin status`: never more than one entry
// marked booted, and every entry shaped as a status line gives it.
#include <cstdlib>
#include <string>

#include "common/text.hpp"
#include "daemon/ostree/ostree_manager.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto entries = quillond::parse_status_output(input);
    int booted = 0;
    for (const auto& entry : entries) {
        booted += entry.booted;
        if (entry.id.starts_with('*')) std::abort();
        if (entry.detail.starts_with(')') || entry.detail.ends_with(')')) std::abort();
        if (!common::split_whitespace(entry.id).empty() && common::split_whitespace(entry.id).size() != 1)
            std::abort();
    }
    if (booted > 1) std::abort();
    if (common::is_valid_utf8(input)) {
        for (auto line : common::split_lines(input)) {
            auto entry = quillond::parse_status_line(line);
            if (entry && entry->booted != (line.find('*') != std::string_view::npos)) std::abort();
        }
    }
    return 0;
}
