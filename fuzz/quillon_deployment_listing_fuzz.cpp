// The client's reading of `ostree admin status`: ids and commits are the
// ":"-separated parts of an "ostree=" word and never hold a ":" themselves.
#include <cstdlib>
#include <string>

#include "lib/ostree/ostree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : quillon::parse_status_listing(input)) {
        if (entry.id.find(':') != std::string::npos || entry.commit.find(':') != std::string::npos) std::abort();
        if (entry.version != "unknown" && entry.version.find('/') == std::string::npos) std::abort();
        if (entry.version != "unknown" && !entry.id.starts_with(entry.version)) std::abort();
    }
    return 0;
}
