/*
 * Runs a program to its end and folds both kinds of failure, a run that could not be carried out
 * and an unsuccessful exit, into a DaemonError naming the step.
 */
#include "daemon/child.hpp"

#include "common/os_error.hpp"
#include "common/text.hpp"

namespace quillond {

Result<common::ProcessResult> run_step(const std::string& program, const std::string& step,
                                       const std::vector<std::string>& args) {
    auto run = common::run_process(program, args);
    if (!run)
        return std::unexpected(DaemonError::system("Failed to run " + step + ": " + common::os_error_text(run.error())));
    // Standard error can hold arbitrary bytes; the lossy conversion makes the message valid UTF-8.
    if (!run->succeeded())
        return std::unexpected(DaemonError::system(step + " failed: " + common::utf8_lossy(run->stderr_data)));
    return std::move(*run);
}

}  // namespace quillond
