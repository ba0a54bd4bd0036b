#pragma once

#include <string>

#include "commands/described_command.hpp"
#include "lib/ostree/ostree.hpp"

namespace quillon {

// Where the status command looks; the real system's files unless a test says otherwise.
struct SystemPaths {
    std::string os_release = "/etc/os-release";
    std::string proc_version = "/proc/version";
    std::string proc_cmdline = "/proc/cmdline";
    std::string ostree_booted = kOstreeBootedMarker;
};

struct SystemInfo {
    std::string os;
    std::string kernel;
    std::string architecture;
    std::string kernel_cmdline;
};

// Every field falls back to "Unknown" on its own; this cannot fail.
SystemInfo read_system_info(const SystemPaths& paths = {});

class StatusCommand final : public DescribedCommand {
public:
    StatusCommand();
    explicit StatusCommand(SystemPaths paths);

protected:
    CommandResult run(const Args& args) override;

private:
    SystemPaths paths_;
};

}  // namespace quillon
