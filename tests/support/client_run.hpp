#pragma once
// Runs the built quillon program as a whole, with an environment of the
// test's choosing.

#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

struct ClientRun {
    std::string out;
    std::string err;
    int status = -1;  // the exit code; 128 + the signal number for an end by a signal
};

// Exactly these "NAME=value" entries form quillon's environment.
ClientRun run_quillon(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// quillon with its standard output on `stdout_fd`, or closed when it is -1;
// only standard error is captured, so `out` stays empty.
ClientRun run_quillon_with_stdout(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  int stdout_fd);

// The test's PATH, NO_COLOR=1 and the given entries.
std::vector<std::string> client_environment(std::initializer_list<std::string> extra = {});

// Lines that begin with a log timestamp get "<TS>" in its place, so a whole
// output can be compared byte for byte.
std::string mask_timestamps(const std::string& text);

}  // namespace testing_support
