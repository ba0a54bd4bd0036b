/*
 * Runs the ostree tool and turns its status listing into DeploymentInfo entries. list_deployments
 * checks that the tool starts, then that the marker file exists, and only then asks for the
 * status. The output passes line by line through parse_status_listing and parse_deployment_line,
 * which drop what they cannot read. Systems without OSTree deployments get a fixed entry instead
 * of an error.
 */
#include "lib/ostree/ostree.hpp"

#include <sys/stat.h>

#include "common/os_error.hpp"
#include "common/process.hpp"
#include "common/text.hpp"

namespace quillon {

namespace {

const DeploymentInfo kNoOstreeBoot{"system", "not-ostree", "traditional", true};
const DeploymentInfo kNothingParsed{"default", "unknown", "unknown", true};

// Keeps empty parts, so "a::b" gives "a", "" and "b", and a text without the separator comes back
// whole as one part. The parts are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

bool is_ostree_available() { return common::run_process("ostree", {"--version"}).has_value(); }

std::expected<std::vector<DeploymentInfo>, ClientError> list_deployments(const std::filesystem::path& booted_marker) {
    if (!is_ostree_available()) return std::unexpected(ClientError::system("OSTree not available on this system"));

    struct stat st;
    // Whatever makes stat fail counts as not booted through OSTree, and the status command is then
    // not run.
    if (::stat(booted_marker.c_str(), &st) != 0) return std::vector{kNoOstreeBoot};

    auto run = common::run_process("ostree", {"admin", "status"});
    if (!run) {
        return std::unexpected(
            ClientError::system("Failed to get OSTree status: " + common::os_error_text(run.error())));
    }
    if (!run->succeeded()) {
        // A system without an OSTree sysroot is a traditional one, not a failure.
        if (common::utf8_lossy(run->stderr_data).find("No such file or directory") != std::string::npos) {
            return std::vector{kNoOstreeBoot};
        }
        return std::unexpected(ClientError::system("Failed to get OSTree status"));
    }

    std::vector<DeploymentInfo> deployments = parse_status_listing(run->stdout_data);
    if (deployments.empty()) return std::vector{kNothingParsed};
    return deployments;
}

std::vector<DeploymentInfo> parse_status_listing(std::string_view output) {
    std::vector<DeploymentInfo> deployments;
    std::string text = common::utf8_lossy(output);
    for (std::string_view line : common::split_lines(text)) {
        std::optional<DeploymentInfo> entry;
        // An asterisk anywhere in the line marks the deployment as booted, not just one at the
        // start.
        if (line.find('*') != std::string_view::npos) {
            entry = parse_deployment_line(line, true);
        } else if (common::trim_whitespace(line).starts_with("ostree=")) {
            entry = parse_deployment_line(line, false);
        }
        if (entry) deployments.push_back(std::move(*entry));
    }
    return deployments;
}

std::optional<DeploymentInfo> parse_deployment_line(std::string_view line, bool booted) {
    std::string text = common::utf8_lossy(line);
    auto words = common::split_whitespace(text);
    if (words.size() < 2 || !words[1].starts_with("ostree=")) return std::nullopt;
    // 7 is the length of "ostree=". From "* ostree=abc:debian/stable/x86_64" this gives commit
    // "abc" and id "debian/stable/x86_64"; parts after a second ":" are ignored.
    auto parts = split(words[1].substr(7), ':');
    if (parts.size() < 2) return std::nullopt;
    DeploymentInfo info{std::string(parts[1]), std::string(parts[0]), "unknown", booted};
    auto id_parts = split(parts[1], '/');
    // The id above gives version "debian/stable", while an id without "/" keeps "unknown".
    if (id_parts.size() >= 2) info.version = std::string(id_parts[0]) + "/" + std::string(id_parts[1]);
    return info;
}

}  // namespace quillon
