#pragma once
// What the client learns about OSTree deployments from `ostree admin status`.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_error.hpp"

namespace quillon {

struct DeploymentInfo {
    std::string id;
    std::string commit;
    std::string version;  // the first two "/" parts of the id, else "unknown"
    bool booted = false;
    bool operator==(const DeploymentInfo&) const = default;
};

inline constexpr const char* kOstreeBootedMarker = "/run/ostree-booted";

// `ostree --version` could be started; its status and output do not matter.
bool is_ostree_available();

// Never empty: without the marker file, or when the sysroot is missing, the one
// "system" entry; when no line parses, the one "default" entry.
std::expected<std::vector<DeploymentInfo>, ClientError> list_deployments(
    const std::filesystem::path& booted_marker = kOstreeBootedMarker);

// The entries of a successful `ostree admin status` output, possibly none.
std::vector<DeploymentInfo> parse_status_listing(std::string_view output);

// "* ostree=COMMIT:ID..." style lines: the second word after "ostree=", split at ":".
std::optional<DeploymentInfo> parse_deployment_line(std::string_view line, bool booted);

}  // namespace quillon
