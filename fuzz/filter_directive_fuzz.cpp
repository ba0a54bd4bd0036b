// Filter directives from an environment variable: any text parses or is
// refused without harm, and a strict parse never enables what the lenient
// parse of the same text would not.
#include <cstdlib>
#include <string>

#include "common/text.hpp"
#include "lib/logging/filter.hpp"

using namespace quillon::logging;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string spec = common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t reports = 0;
    Filter lenient = Filter::parse_lenient(spec, [&](std::string_view line) {
        if (!line.starts_with("ignoring `") || !line.ends_with("\n")) std::abort();
        ++reports;
    });
    auto strict = Filter::parse_strict(spec);
    if (strict && reports != 0) std::abort();
    const char* targets[] = {"quillon", "quillon::lib::logging", "quillonx", "", "a::b"};
    const common::Level levels[] = {common::Level::Trace, common::Level::Debug, common::Level::Info,
                                    common::Level::Warn, common::Level::Error};
    for (const char* target : targets) {
        for (common::Level level : levels) {
            bool on = lenient.enabled(level, target);
            if (on && !level_enabled(lenient.max_level(), level)) std::abort();
            if (strict && !strict->directives().empty() && strict->enabled(level, target) != on) std::abort();
        }
    }
    return 0;
}
