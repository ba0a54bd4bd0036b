/*
 * Computes SipHash over a text and offers it as a hash function object under a key made once per
 * process. KeyedHash creates the key on its first call and then runs siphash with one compression
 * round per block and three finalisation rounds. Hash values differ from one process to the next,
 * so they must not be stored or exchanged.
 */
#include "daemon/dbus/keyed_hash.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/random.h>

namespace quillond {

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// Assembles the value byte by byte, so neither host byte order nor alignment matters: the bytes 01
// 02 give 0x0201. n must be at most 8.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

struct ProcessKey {
    std::uint64_t key[2] = {0, 0};

    ProcessKey() {
        // Hash keys need no cryptographic quality, and waiting for the entropy
        // pool at early boot would stall start-up.
        unsigned char bytes[sizeof key];
        ssize_t n;
        do n = ::getrandom(bytes, sizeof bytes, GRND_INSECURE);
        while (n < 0 && errno == EINTR);
        // A kernel that does not know GRND_INSECURE answers EINVAL; the second form does not block
        // either.
        if (n < 0 && errno == EINVAL) {
            do n = ::getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
            while (n < 0 && errno == EINTR);
        }
        if (n == static_cast<ssize_t>(sizeof bytes)) {
            std::memcpy(key, bytes, sizeof key);
        } else {
            // Reached on an error or a short read: the clock and this object's address supply the
            // key.
            key[0] = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            key[1] = reinterpret_cast<std::uintptr_t>(this) ^ 0x9e3779b97f4a7c15u;
        }
    }
};

}  // namespace

std::uint64_t siphash(const std::uint64_t key[2], std::string_view data, int c, int d) {
    std::uint64_t v0 = key[0] ^ 0x736f6d6570736575u;
    std::uint64_t v1 = key[1] ^ 0x646f72616e646f6du;
    std::uint64_t v2 = key[0] ^ 0x6c7967656e657261u;
    std::uint64_t v3 = key[1] ^ 0x7465646279746573u;
    auto p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = load_le(p + i, 8);
        v3 ^= m;
        for (int r = 0; r < c; ++r) sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The last block holds the 0 to 7 leftover bytes with the low byte of the length on top; "abc"
    // gives 0x0300000000636261.
    std::uint64_t last = (std::uint64_t{n} << 56) | load_le(p + i, n - i);
    v3 ^= last;
    for (int r = 0; r < c; ++r) sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int r = 0; r < d; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::size_t KeyedHash::operator()(std::string_view text) const {
    // Initialised exactly once, even when several threads hash for the first time together.
    static const ProcessKey process_key;
    return static_cast<std::size_t>(siphash(process_key.key, text, 1, 3));
}

}  // namespace quillond
