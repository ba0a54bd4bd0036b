#include <string_view>

#include "daemon/apt/apt_manager.hpp"
#include "daemon/child.hpp"
#include "daemon/debug_text.hpp"
#include "daemon/log.hpp"

namespace quillond {

namespace {

constexpr std::string_view kTarget = "quillon::daemon::apt";

DaemonError cache_not_updated() { return DaemonError::system("Cache not updated. Call update_cache() first."); }

Result<void> run_apt_get(const std::string& command, const std::vector<std::string>& args) {
    // The subcommand here only labels failure texts; the one that apt-get receives is the first
    // element of args. Captured output is dropped on success.
    if (auto run = run_step("apt-get", "apt-get " + command, args); !run) return std::unexpected(std::move(run.error()));
    return {};
}

// "<command> -y -- <packages...>": the marker keeps a name that begins with
// a dash from being read as an option.
std::vector<std::string> package_args(const std::string& command, const std::vector<std::string>& packages) {
    std::vector<std::string> args;
    // The three extra places are for the subcommand, -y and the marker: installing "vim" gives
    // install, -y, --, vim.
    args.reserve(packages.size() + 3);
    args.push_back(command);
    args.emplace_back("-y");
    args.emplace_back("--");
    args.insert(args.end(), packages.begin(), packages.end());
    return args;
}

}  // namespace

Result<void> AptManager::install_packages(const std::vector<std::string>& packages) const {
    if (!cache_updated_) return std::unexpected(cache_not_updated());
    log::info(kTarget, "Installing packages: " + logged_package_list(packages));
    if (auto run = run_apt_get("install", package_args("install", packages)); !run) return run;
    log::info(kTarget, "Packages installed successfully");
    return {};
}

Result<void> AptManager::remove_packages(const std::vector<std::string>& packages) const {
    log::info(kTarget, "Removing packages: " + logged_package_list(packages));
    if (auto run = run_apt_get("remove", package_args("remove", packages)); !run) return run;
    log::info(kTarget, "Packages removed successfully");
    return {};
}

Result<void> AptManager::upgrade_system() const {
    if (!cache_updated_) return std::unexpected(cache_not_updated());
    log::info(kTarget, "Upgrading system");
    // No package names are passed, so the list needs no end-of-options marker.
    if (auto run = run_apt_get("upgrade", {"upgrade", "-y"}); !run) return run;
    log::info(kTarget, "System upgraded successfully");
    return {};
}

}  // namespace quillond
