/*
 * Turns a ClientError into text for the user and an exit status. The category picks the prefix and
 * any hints, which are joined into one string and written to standard error in a single call.
 * NoChanges takes a separate path: it prints to standard output and returns its own status.
 */
#include "commands/error_report.hpp"

#include <string>
#include <unistd.h>

#include "common/log_line.hpp"
#include "lib/output.hpp"

namespace quillon {

namespace {

// Both helpers end their text with a newline, so their results can be joined with + and still form
// separate lines.
std::string error_line(std::string_view text) { return "❌ " + std::string(text) + "\n"; }
std::string hint_line(std::string_view text) { return "💡 " + std::string(text) + "\n"; }

}  // namespace

int write_error_report(const ClientError& error) {
    using C = ClientError::Category;
    const std::string& message = error.message();
    std::string report;
    // There is no default case: each case fills report or returns. A new category needs its own
    // case, or an empty report would reach write_line.
    switch (error.category()) {
        case C::System:
            report = error_line("System error: " + message);
            break;
        case C::Apt:
            report = error_line("APT error: " + message) + hint_line("Check APT configuration and package sources");
            break;
        case C::Ostree:
            report = error_line("OSTree error: " + message) + hint_line("Check if OSTree is properly configured");
            break;
        case C::PermissionDenied:
            report = error_line("Permission denied: " + message) +
                     hint_line("Try running with sudo or check Polkit authorization");
            break;
        case C::Transaction:
            report = error_line("Transaction error: " + message) +
                     hint_line("Check transaction status with 'quillon transaction list'");
            break;
        case C::Security:
        case C::Configuration:
        case C::Network:
        case C::Io:
            // These four categories share one generic prefix, so the text comes from
            // client_error_display and not from the bare message.
            report = error_line("Unexpected error: " + client_error_display(error));
            break;
        case C::PackageNotFound:
            // The message is also pasted into the suggested command, so it should be just the
            // package name: "vim" gives 'apt search vim'.
            report = error_line("Package not found: " + message) +
                     hint_line("Try 'apt search " + message + "' to find available packages");
            break;
        case C::InvalidArgument:
            report = error_line("Invalid argument: " + message) + hint_line("Use --help for usage information");
            break;
        case C::DaemonFailure:
            report = error_line("Daemon error: " + message) +
                     hint_line("Check daemon status: systemctl status quillond") +
                     hint_line("Check daemon logs: journalctl -u quillond -f");
            break;
        case C::NoChanges:
            out_line("No changes.");
            // Returns before the write below, so nothing goes to standard error and a script can
            // tell this outcome from a failure by its status.
            return 77;
    }
    common::write_line(STDERR_FILENO, report);
    return 1;
}

}  // namespace quillon
