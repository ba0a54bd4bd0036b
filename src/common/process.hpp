#pragma once
// Running a child program: looked up on PATH, no shell, stdin on /dev/null,
// stdout and stderr captured until the child itself ends, then reaped; no
// time limit. A process the child leaves behind holding the pipes does not
// keep the run waiting, and what it writes after the child's end is lost.

#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace common {

struct ProcessResult {
    int wait_status = 0;  // as filled in by waitpid
    std::string stdout_data;
    std::string stderr_data;

    // A normal exit with code 0; any other code or an end by a signal is failure.
    bool succeeded() const;
};

struct ProcessOptions {
    // Replaces the inherited environment when set ("NAME=value" entries).
    std::optional<std::vector<std::string>> environment;
    // How much of each pipe is kept: its first this many bytes. The rest is
    // still read, so the child never stalls on a full pipe, and dropped.
    std::size_t keep_at_most = std::numeric_limits<std::size_t>::max();
};

// The error is the errno value of whatever kept the child from being started
// or its output and status from being collected (ENOENT, E2BIG, ...).
std::expected<ProcessResult, int> run_process(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const ProcessOptions& options = {});

}  // namespace common
