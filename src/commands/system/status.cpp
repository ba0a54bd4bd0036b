/*
 * Prints the state of the running system: OS name, kernel, architecture, kernel command line and
 * the list of deployments. run() first asks whether OSTree is available and, if not, prints a
 * short report and succeeds. Otherwise it gathers the system facts and the deployments before
 * printing either. A fact that cannot be read becomes "Unknown", while a failure to list
 * deployments ends the command with that error, leaving just the title printed.
 */
#include "commands/system/status.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "commands/report.hpp"
#include "common/process.hpp"
#include "common/text.hpp"

namespace quillon {

namespace {

constexpr CommandInfo kStatusInfo{
    "status",
    "Get the version of the booted system",
    "quillon status - Get the version of the booted system\n"
    "\n"
    "Usage: quillon status [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  --help, -h    Show this help message\n",
};

constexpr std::string_view kUnknown = "Unknown";

// The whole file as UTF-8 text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_text_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    // Reads until end of file and does not ask for the size first, since files under /proc
    // commonly report a size of 0.
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt read() before any data arrives; that is no failure, so the call
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!common::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string pretty_name(const std::string& path) {
    auto text = read_text_file(path);
    if (!text) return std::string(kUnknown);
    constexpr std::string_view kKey = "PRETTY_NAME=";
    // The first matching line decides. The views point into `text`, so the result is copied into a
    // string before returning. `PRETTY_NAME="Debian"` gives Debian, and an empty value gives an
    // empty string, not "Unknown".
    for (std::string_view line : common::split_lines(*text)) {
        if (!line.starts_with(kKey)) continue;
        std::string_view value = line.substr(kKey.size());
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        return std::string(value);
    }
    return std::string(kUnknown);
}

std::string kernel_release(const std::string& path) {
    auto text = read_text_file(path);
    if (!text) return std::string(kUnknown);
    auto words = common::split_whitespace(*text);
    // The text has the form "Linux version RELEASE ...", so the release is the third word; the
    // size check keeps index 2 within range.
    return words.size() < 3 ? std::string(kUnknown) : std::string(words[2]);
}

std::string machine_architecture() {
    auto run = common::run_process("uname", {"-m"});
    if (!run) return std::string(kUnknown);
    // Trimming drops the line break that uname prints. The string is built within this expression,
    // before its temporaries are destroyed.
    return std::string(common::trim_whitespace(common::utf8_lossy(run->stdout_data)));
}

std::string kernel_command_line(const std::string& path) {
    auto text = read_text_file(path);
    if (!text) return std::string(kUnknown);
    return std::string(common::trim_whitespace(*text));
}

}  // namespace

SystemInfo read_system_info(const SystemPaths& paths) {
    SystemInfo info;
    info.os = pretty_name(paths.os_release);
    info.kernel = kernel_release(paths.proc_version);
    info.architecture = machine_architecture();
    info.kernel_cmdline = kernel_command_line(paths.proc_cmdline);
    return info;
}

StatusCommand::StatusCommand() : StatusCommand(SystemPaths{}) {}

// Takes the paths as a parameter, so the files read for the report can be chosen by whoever
// creates the command.
StatusCommand::StatusCommand(SystemPaths paths) : DescribedCommand(kStatusInfo), paths_(std::move(paths)) {}

CommandResult StatusCommand::run(const Args&) {
    Report report("📊 System Status", 16);
    if (!is_ostree_available()) {
        report.line("OSTree: Not available")
            .line("Status: Placeholder implementation")
            .line("Next: Implement real OSTree integration");
        return {};
    }
    SystemInfo info = read_system_info(paths_);
    auto deployments = list_deployments(paths_.ostree_booted);
    // Checked before the first fact is printed, so an error never follows a half-written report.
    if (!deployments) return std::unexpected(std::move(deployments.error()));

    report.line("OS: " + info.os)
        .line("Kernel: " + info.kernel)
        .line("Architecture: " + info.architecture)
        .line("Kernel Command Line: " + info.kernel_cmdline)
        .line("")
        .line("Deployments:");
    for (const auto& deployment : *deployments) {
        // Starting from a std::string makes the following `+` join text, as two character pointers
        // cannot be added. The mark and the blank are both one column wide, so the ids line up.
        report.line(std::string("  ") + (deployment.booted ? "✓" : " ") + " " + deployment.id +
                    " (commit: " + deployment.commit + ")");
    }
    return {};
}

}  // namespace quillon
