/*
 * Checks the two text forms of a client error: the plain display, and the full report with its
 * hints, output stream and exit status. A local helper runs the report writer with both output
 * descriptors diverted and returns what landed on each, together with the status. Tables compare
 * these by category. The no-changes outcome is tested apart because it uses the other stream and
 * another status.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "client_error.hpp"
#include "commands/error_report.hpp"
#include "support/capture.hpp"

using namespace quillon;
using C = ClientError::Category;

namespace {

struct Written {
    std::string out, err;
    int status;
};

// Runs write_error_report with fd 1 captured and fd 2 sent to a temporary file.
Written report(const ClientError& error) {
    Written w{};
    // A file, unlike a pipe, does not fill up and block the writer while nobody is reading yet.
    FILE* file = std::tmpfile();
    // Keeps the real standard error so it can be put back, which has to happen before fd 2 is
    // overwritten.
    int saved = ::dup(2);
    ::dup2(::fileno(file), 2);
    w.out = testing_support::capture_stdout([&] { w.status = write_error_report(error); });
    ::dup2(saved, 2);
    ::close(saved);
    // fd 2 shared its file offset with this stream's descriptor, so the offset now stands after
    // the written text. Without the rewind the loop would read nothing.
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) w.err.append(buffer, n);
    std::fclose(file);
    return w;
}

}  // namespace

// An io error puts its optional context before the system's text and adds the error number, as
// with ENOSPC and 28. The payload passes through unchanged, so newlines and tabs inside it stay as
// they are.
TEST(ClientErrorDisplay, PrefixThenPayload) {
    struct Case {
        ClientError error;
        std::string display;
    } cases[] = {
        {ClientError::make(C::System, "m"), "System error: m"},
        {ClientError::make(C::Apt, "m"), "APT error: m"},
        {ClientError::make(C::Ostree, "m"), "OSTree error: m"},
        {ClientError::make(C::Security, "x"), "Security error: x"},
        {ClientError::make(C::PermissionDenied, "m"), "Permission denied: m"},
        {ClientError::make(C::Transaction, "m"), "Transaction error: m"},
        {ClientError::make(C::Configuration, "m"), "Configuration error: m"},
        {ClientError::make(C::Network, "m"), "Network error: m"},
        {ClientError::io(ENOENT), "IO error: No such file or directory (os error 2)"},
        {ClientError::io(ENOSPC, "failed to write standard output"),
         "IO error: failed to write standard output: No space left on device (os error 28)"},
        {ClientError::make(C::PackageNotFound, "vim"), "Package not found: vim"},
        {ClientError::invalid_argument("Unknown command: foo"), "Invalid argument: Unknown command: foo"},
        {ClientError::make(C::DaemonFailure, "m"), "Daemon error: m"},
        {ClientError::no_changes(), "No changes made"},
        {ClientError::system(""), "System error: "},
        {ClientError::make(C::Apt, "two\nlines \t"), "APT error: two\nlines \t"},
    };
    for (const auto& c : cases) EXPECT_EQ(client_error_display(c.error), c.display);
}

// Security, Configuration, Network and io errors have no wording of their own, so their display
// text follows a general "Unexpected error". The others print the display text directly. System
// errors add no hint, a daemon failure adds two, and a missing package has its name repeated
// inside the hint.
TEST(WriteErrorReport, OneRowPerCategory) {
    struct Case {
        ClientError error;
        std::string err;
    } cases[] = {
        {ClientError::system("Failed to get OSTree status"), "❌ System error: Failed to get OSTree status\n"},
        {ClientError::make(C::Apt, "m"), "❌ APT error: m\n💡 Check APT configuration and package sources\n"},
        {ClientError::make(C::Ostree, "m"), "❌ OSTree error: m\n💡 Check if OSTree is properly configured\n"},
        {ClientError::make(C::Security, "x"), "❌ Unexpected error: Security error: x\n"},
        {ClientError::make(C::PermissionDenied, "m"),
         "❌ Permission denied: m\n💡 Try running with sudo or check Polkit authorization\n"},
        {ClientError::make(C::Transaction, "m"),
         "❌ Transaction error: m\n💡 Check transaction status with 'quillon transaction list'\n"},
        {ClientError::make(C::Configuration, "m"), "❌ Unexpected error: Configuration error: m\n"},
        {ClientError::make(C::Network, "m"), "❌ Unexpected error: Network error: m\n"},
        {ClientError::io(EACCES), "❌ Unexpected error: IO error: Permission denied (os error 13)\n"},
        {ClientError::io(EPIPE, "failed to write standard output"),
         "❌ Unexpected error: IO error: failed to write standard output: Broken pipe (os error 32)\n"},
        {ClientError::make(C::PackageNotFound, "vim"),
         "❌ Package not found: vim\n💡 Try 'apt search vim' to find available packages\n"},
        {ClientError::invalid_argument("Unknown command: "),
         "❌ Invalid argument: Unknown command: \n💡 Use --help for usage information\n"},
        {ClientError::make(C::DaemonFailure, "m"),
         "❌ Daemon error: m\n💡 Check daemon status: systemctl status quillond\n"
         "💡 Check daemon logs: journalctl -u quillond -f\n"},
    };
    for (const auto& c : cases) {
        Written w = report(c.error);
        EXPECT_EQ(w.err, c.err);
        EXPECT_EQ(w.out, "");
        EXPECT_EQ(w.status, 1) << c.err;
    }
}

// This is an outcome, not a failure, so nothing goes to standard error, and 77 in place of 1 lets
// a caller tell the two apart.
TEST(WriteErrorReport, NoChangesGoesToStandardOutputWith77) {
    Written w = report(ClientError::no_changes());
    EXPECT_EQ(w.out, "No changes.\n");
    EXPECT_EQ(w.err, "");
    EXPECT_EQ(w.status, 77);
}
