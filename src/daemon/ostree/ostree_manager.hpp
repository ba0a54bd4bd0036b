#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/error.hpp"

namespace quillond {

// One entry of `ostree admin status`.
struct Deployment {
    std::string id;
    std::string detail;
    bool booted = false;

    bool operator==(const Deployment&) const = default;
};

// One status line as a Deployment; none when it has fewer than three words.
std::optional<Deployment> parse_status_line(std::string_view line);

// The entries of a successful `ostree admin status` output; the last line
// holding "*" names the booted one.
std::vector<Deployment> parse_status_output(std::string_view output);

class OstreeManager {
public:
    // Requires the sysroot to exist and `ostree` to be startable.
    static Result<OstreeManager> create(std::string sysroot);

    const std::string& sysroot() const { return sysroot_; }

    Result<std::vector<Deployment>> get_deployments() const;
    Result<void> rollback() const;
    // The refspec moves on into the child's arguments: a caller's text may
    // be as long as a message, and a copy of it costs as much again.
    Result<void> deploy(std::string refspec) const;
    Result<void> rebase(std::string refspec) const;

    // The booted entry of a fresh listing.
    Result<Deployment> get_current_deployment() const;
    // The inner JSON object of the daemon's status report.
    Result<std::string> get_status() const;

private:
    explicit OstreeManager(std::string sysroot) : sysroot_(std::move(sysroot)) {}
    std::string sysroot_;
};

}  // namespace quillond
