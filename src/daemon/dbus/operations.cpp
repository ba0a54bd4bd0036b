#include "daemon/dbus/operations.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "daemon/bounded.hpp"
#include "daemon/dbus/handler.hpp"
#include "daemon/debug_text.hpp"
#include "daemon/log.hpp"

namespace quillond::dbus {

namespace {

constexpr std::string_view kTarget = "quillon::daemon::dbus";

using Packages = std::vector<std::string>;
// Stands in for the argument of upgrade and rollback, so that they fit the same template as the
// others.
struct NoArgument {};

// What differs between the six methods. In the start and result texts, "{}"
// stands for the argument's text.
template <typename Component, typename Argument>
struct Operation {
    std::string_view start_text;
    std::string_view result_text;
    std::string_view failure_prefix;
    std::shared_ptr<Locked<Component>> Daemon::*component;
    Result<void> (*step)(const Component&, Argument&&);
};

constexpr Operation<AptManager, Packages> kInstallPackages{
    "Installing packages: {}", "Packages installed successfully", "Package installation failed: ", &Daemon::apt_manager,
    [](const AptManager& apt, Packages&& packages) { return apt.install_packages(std::move(packages)); }};
constexpr Operation<AptManager, Packages> kRemovePackages{
    "Removing packages: {}", "Packages removed successfully", "Package removal failed: ", &Daemon::apt_manager,
    [](const AptManager& apt, Packages&& packages) { return apt.remove_packages(std::move(packages)); }};
constexpr Operation<AptManager, NoArgument> kUpgrade{
    "Upgrading system", "System upgraded successfully", "System upgrade failed: ", &Daemon::apt_manager,
    [](const AptManager& apt, NoArgument&&) { return apt.upgrade_system(); }};
constexpr Operation<OstreeManager, NoArgument> kRollback{
    "Rolling back system", "System rolled back successfully", "System rollback failed: ", &Daemon::ostree_manager,
    [](const OstreeManager& ostree, NoArgument&&) { return ostree.rollback(); }};
constexpr Operation<OstreeManager, std::string> kDeploy{
    "Deploying refspec: {}", "Deployed refspec: {}", "Deployment failed: ", &Daemon::ostree_manager,
    [](const OstreeManager& ostree, std::string&& refspec) { return ostree.deploy(std::move(refspec)); }};
constexpr Operation<OstreeManager, std::string> kRebase{
    "Rebasing to refspec: {}", "Rebased to refspec: {}", "Rebase failed: ", &Daemon::ostree_manager,
    [](const OstreeManager& ostree, std::string&& refspec) { return ostree.rebase(std::move(refspec)); }};

// The argument as log lines show it.
std::string logged(const Packages& packages) { return logged_package_list(packages); }
std::string logged(const std::string& refspec) { return logged_refspec(refspec); }
std::string logged(NoArgument) { return {}; }

// The argument as the record's result text keeps it.
std::string recorded(const Packages&) { return {}; }
std::string recorded(const std::string& refspec) { return bounded(refspec); }
std::string recorded(NoArgument) { return {}; }

// Replaces the first "{}" only, and does not scan the inserted text, so a refspec that itself
// contains "{}" stays as given. "Deploying refspec: {}" with "a/b" gives "Deploying refspec: a/b";
// a pattern without "{}" comes back unchanged.
std::string fill(std::string_view pattern, std::string_view argument) {
    std::string text(pattern);
    if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

// The table stays locked for writing across the whole step, so operations
// never overlap; the component's lock is taken after it and let go first.
// The argument moves on into the step: what the frame keeps of it, it takes
// first.
template <typename Component, typename Argument>
MethodResult<bool> run(Daemon& daemon, const Operation<Component, Argument>& operation, const std::string& id,
                       Argument argument) {
    const std::string shown = logged(argument);
    log::info(kTarget, fill(operation.start_text, shown));
    const std::string result_text = fill(operation.result_text, recorded(argument));

    auto table = daemon.transactions->write();
    if (auto started = start_transaction(*table, id); !started)
        return std::unexpected(failed("Failed to start transaction: " + started.error().display()));

    Result<void> stepped;
    {
        auto component = (daemon.*operation.component)->read();
        stepped = operation.step(*component, std::move(argument));
    }
    if (!stepped) {
        // A child's standard error may be tens of MiB: the reply carries what
        // fits on the bus, the record only the start of that.
        std::string text =
            fit_for_bus(std::string(operation.failure_prefix) + std::move(stepped.error()).display());
        fail_transaction(*table, id, bounded(text, kRecordedBytes));
        return std::unexpected(failed(std::move(text)));
    }

    if (auto completed = complete_transaction(*table, id, result_text); !completed)
        return std::unexpected(failed("Failed to complete transaction: " + completed.error().display()));
    log::info(kTarget, fill(operation.result_text, shown));
    return true;
}

}  // namespace

MethodResult<bool> install_packages(Daemon& daemon, std::string transaction_id, std::vector<std::string> packages) {
    return run(daemon, kInstallPackages, transaction_id, std::move(packages));
}

MethodResult<bool> remove_packages(Daemon& daemon, std::string transaction_id, std::vector<std::string> packages) {
    return run(daemon, kRemovePackages, transaction_id, std::move(packages));
}

MethodResult<bool> upgrade(Daemon& daemon, std::string transaction_id) {
    return run(daemon, kUpgrade, transaction_id, NoArgument{});
}

MethodResult<bool> rollback(Daemon& daemon, std::string transaction_id) {
    return run(daemon, kRollback, transaction_id, NoArgument{});
}

MethodResult<bool> deploy(Daemon& daemon, std::string transaction_id, std::string refspec) {
    return run(daemon, kDeploy, transaction_id, std::move(refspec));
}

MethodResult<bool> rebase(Daemon& daemon, std::string transaction_id, std::string refspec) {
    return run(daemon, kRebase, transaction_id, std::move(refspec));
}

}  // namespace quillond::dbus
