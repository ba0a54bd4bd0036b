#pragma once
// A forked child of the bench that drops to gid and uid 65534 before it
// connects anywhere, and that talks with the bench a line at a time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "harness.hpp"

namespace bench {

inline constexpr uid_t kNobody = 65534;

// The uid the bus has for the connection `name`.
std::uint32_t unix_user(sd_bus* bus, const std::string& name);

class Unprivileged {
public:
    // The child's ends of the two pipes.
    class Lines {
    public:
        Lines(int from_bench, int to_bench) : from_(from_bench), to_(to_bench) {}
        // The bench's next line; none once the bench has closed its end.
        std::optional<std::string> read();
        void write(const std::string& line);

    private:
        int from_, to_;
    };
    using Body = std::function<void(Lines&)>;

    // Forks; the child drops its privileges (setgroups, setresgid,
    // setresuid) and runs `body`, whatever that throws reaching the bench as
    // an error, and ends when it returns: it never goes back into the
    // bench's code, so that nothing of the bench's is cleaned up twice.
    // `what` names the child in failures.
    Unprivileged(std::string what, const Body& body);

    void write(const std::string& line);
    // The child's next line. A reported error, the child's end or no line
    // within `timeout` fails.
    std::string read(std::chrono::milliseconds timeout);
    // Fails if the child has written anything since: an error, or its end.
    void check();
    // Closes the bench's end, which the child reads as its end, and waits for
    // the child to end.
    void release(std::chrono::milliseconds timeout);

private:
    std::string what_;
    Child child_;
    Fd control_, report_;
};

}  // namespace bench
