#pragma once
// A hash for the daemon's maps, keyed with random bytes chosen once per
// process so that nobody outside can predict which keys collide.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillond {

// SipHash with `c` compression and `d` finalisation rounds over `data`.
std::uint64_t siphash(const std::uint64_t key[2], std::string_view data, int c, int d);

struct KeyedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
};

}  // namespace quillond
