/*
 * Runs the `ostree admin` commands as child processes and turns their text into deployments and a
 * JSON report. Listing, rollback, deploy and rebase go through run_admin, and a failed run comes
 * back as its error value. A listing is parsed in two steps: the entries are gathered first, then
 * the one named by the starred line is marked as booted. Nothing is cached, so each query starts
 * `ostree` afresh.
 */
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "daemon/child.hpp"
#include "daemon/debug_text.hpp"
#include "daemon/log.hpp"
#include "daemon/ostree/ostree_manager.hpp"

namespace quillond {

namespace {

constexpr std::string_view kTarget = "quillon::daemon::ostree";

// Runs `ostree admin <command> --sysroot <sysroot> [-- <refspec>]`; on
// success hands back the captured output.
Result<common::ProcessResult> run_admin(const std::string& sysroot, const std::string& command,
                                        std::optional<std::string> refspec = std::nullopt) {
    std::vector<std::string> args{"admin", command, "--sysroot", sysroot};
    if (refspec) {
        // Ends the options, so that a refspec such as "-x" reaches `ostree` as an operand.
        args.emplace_back("--");
        args.push_back(std::move(*refspec));
    }
    return run_step("ostree", "ostree admin " + command, args);
}

// Drops every c at both ends: "((a)" stripped of "(" gives "a)". The result is a view into text
// and must not outlive it.
std::string_view strip(std::string_view text, char c) {
    size_t first = text.find_first_not_of(c);
    if (first == std::string_view::npos) return text.substr(text.size());
    size_t last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<Deployment> parse_status_line(std::string_view line) {
    auto words = common::split_whitespace(line);
    if (words.size() < 3) return std::nullopt;
    std::string_view id = words[0];
    // A word of stars alone gives npos here; min turns that into the word's length, and the id
    // becomes empty.
    id.remove_prefix(std::min(id.find_first_not_of('*'), id.size()));
    // "*deployment-1 debian (pinned)" gives id "deployment-1", detail "pinned" and booted true;
    // the second word is ignored.
    return Deployment{std::string(id), std::string(strip(strip(words[2], '('), ')')),
                      line.find('*') != std::string_view::npos};
}

Result<std::vector<Deployment>> OstreeManager::get_deployments() const {
    log::info(kTarget, "Getting OSTree deployments");
    auto run = run_admin(sysroot_, "status");
    if (!run) return std::unexpected(std::move(run.error()));

    return parse_status_output(run->stdout_data);
}

std::vector<Deployment> parse_status_output(std::string_view output) {
    // Repairs the bytes before any id is cut out, because the JSON dump in get_status throws on
    // text that is not UTF-8.
    std::string text = common::utf8_lossy(output);
    std::vector<Deployment> deployments;
    std::optional<std::string_view> booted_line;
    for (std::string_view line : common::split_lines(text)) {
        if (line.find('*') != std::string_view::npos) {
            // A starred line is only remembered, not listed: an entry becomes booted only if an
            // unstarred line gave the same id.
            booted_line = line;
        } else if (common::trim_whitespace(line).starts_with("deployment")) {
            if (auto entry = parse_status_line(line)) deployments.push_back(std::move(*entry));
        }
    }
    if (booted_line) {
        if (auto booted = parse_status_line(*booted_line)) {
            for (auto& entry : deployments) {
                // Stops at the first match, so at most one entry is booted even when ids repeat.
                if (entry.id == booted->id) {
                    entry.booted = true;
                    break;
                }
            }
        }
    }
    return deployments;
}

Result<void> OstreeManager::rollback() const {
    log::info(kTarget, "Rolling back deployment");
    if (auto run = run_admin(sysroot_, "rollback"); !run) return std::unexpected(std::move(run.error()));
    log::info(kTarget, "Deployment rolled back successfully");
    return {};
}

// The refspec goes to `ostree` whole; the log lines show it escaped and bounded.
Result<void> OstreeManager::deploy(std::string refspec) const {
    // Taken before the refspec is moved away, since the success line needs it too.
    const std::string shown = logged_refspec(refspec);
    log::info(kTarget, "Deploying refspec: " + shown);
    if (auto run = run_admin(sysroot_, "deploy", std::move(refspec)); !run)
        return std::unexpected(std::move(run.error()));
    log::info(kTarget, "Successfully deployed refspec: " + shown);
    return {};
}

Result<void> OstreeManager::rebase(std::string refspec) const {
    const std::string shown = logged_refspec(refspec);
    log::info(kTarget, "Rebasing to refspec: " + shown);
    if (auto run = run_admin(sysroot_, "rebase", std::move(refspec)); !run)
        return std::unexpected(std::move(run.error()));
    log::info(kTarget, "Successfully rebased to refspec: " + shown);
    return {};
}

Result<Deployment> OstreeManager::get_current_deployment() const {
    auto deployments = get_deployments();
    if (!deployments) return std::unexpected(std::move(deployments.error()));
    for (auto& entry : *deployments) {
        if (entry.booted) return std::move(entry);
    }
    return std::unexpected(DaemonError::system("No current deployment found"));
}

Result<std::string> OstreeManager::get_status() const {
    auto deployments = get_deployments();
    if (!deployments) return std::unexpected(std::move(deployments.error()));
    // This lists a second time. Its failure does not fail the report: an error and a listing
    // without a booted entry both read "none".
    auto current = get_current_deployment();
    // Every value is a string, so two entries give "deployment_count":"2".
    nlohmann::json status = {
        {"deployment_count", std::to_string(deployments->size())},
        {"current_deployment", current ? current->id : std::string("none")},
        {"ostree_available", "true"},
    };
    try {
        return status.dump();
    } catch (const std::exception& e) {
        return std::unexpected(DaemonError::system(std::string("Failed to serialize status: ") + e.what()));
    }
}

}  // namespace quillond
