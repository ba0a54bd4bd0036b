#pragma once

#include <string>
#include <vector>

#include "common/process.hpp"
#include "daemon/error.hpp"

namespace quillond {

// Runs one of the daemon's child programs, keeping no more of each of its
// pipes than a reply can carry.
std::expected<common::ProcessResult, int> run_child(const std::string& program, const std::vector<std::string>& args);

// Runs a back-end program. `step` names it in the failure texts, e.g.
// "apt-get remove": "Failed to run apt-get remove: <os error>" when it cannot
// be started, "apt-get remove failed: <its standard error>" when it does not
// exit with 0.
Result<common::ProcessResult> run_step(const std::string& program, const std::string& step,
                                       const std::vector<std::string>& args);

}  // namespace quillond
