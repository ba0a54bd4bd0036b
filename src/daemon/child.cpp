#include "daemon/child.hpp"

#include "common/os_error.hpp"
#include "common/text.hpp"
#include "daemon/bounded.hpp"

namespace quillond {

std::expected<common::ProcessResult, int> run_child(const std::string& program, const std::vector<std::string>& args) {
    common::ProcessOptions options;
    options.keep_at_most = kMaxReplyText;
    return common::run_process(program, args, options);
}

Result<common::ProcessResult> run_step(const std::string& program, const std::string& step,
                                       const std::vector<std::string>& args) {
    auto run = run_child(program, args);
    if (!run)
        return std::unexpected(DaemonError::system("Failed to run " + step + ": " + common::os_error_text(run.error())));
    if (!run->succeeded()) {
        // Replies carry this text, and a D-Bus string ends at a NUL.
        std::string text = step + " failed: ";
        common::append_utf8_lossy(text, run->stderr_data, common::Nul::Replace);
        return std::unexpected(DaemonError::system(std::move(text)));
    }
    return std::move(*run);
}

}  // namespace quillond
