// quillon: the administrator's command-line tool.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "client_error.hpp"
#include "commands/error_report.hpp"
#include "commands/registry.hpp"
#include "common/log_line.hpp"
#include "common/text.hpp"
#include "lib/logging/logging.hpp"
#include "lib/output.hpp"

namespace quillon {

namespace {

constexpr std::string_view kTarget = "quillon";

constexpr std::string_view kUsage = R"(quillon - Debian/Ubuntu equivalent of fernbrake

Usage: quillon <command> [options]

Commands:
  status                  Get the version of the booted system
  upgrade                 Perform a system upgrade
  rollback                Revert to the previously booted tree
  deploy <commit>         Deploy a specific commit
  rebase <target>         Switch to a different tree
  install <packages>      Overlay additional packages
  uninstall <packages>    Remove overlayed additional packages
  search <query>          Search for packages
  initramfs               Enable or disable local initramfs regeneration
  initramfs-etc           Add files to the initramfs
  kargs                   Query or modify kernel arguments
  reload                  Reload configuration
  cancel                  Cancel an active transaction
  transaction             Manage active transactions
  compose                 Commands to compose a tree
  db                      Commands to query the package database
  override                Manage base package overrides
  reset                   Remove all mutations
  refresh-md              Generate package repository metadata
  apply-live              Apply pending deployment changes to booted deployment
  usroverlay              Apply a transient overlayfs to /usr
  cleanup                 Clear cached/pending data
  finalize-deployment     Unset the finalization locking state and reboot
  metrics                 Display system metrics and performance information

Options:
  --help, -h              Show help for command
  --version, -V           Show version

Examples:
  quillon status
  quillon install vim
  quillon upgrade
  quillon deploy abc123
  quillon rebase debian/stable
)";

constexpr std::string_view kVersion = R"(quillon 0.1.0
Debian/Ubuntu equivalent of fernbrake

Target: Debian 13+ / Ubuntu 25.04+
)";

// The report lines and the final ERROR event of a failed run; its status.
int report_failure(const ClientError& error) {
    const int status = write_error_report(error);
    logging::error(kTarget, "quillon failed with exit code " + std::to_string(status) + ": " +
                                client_error_display(error));
    return status;
}

// Ends the process at once: nothing is torn down. Output that could not be
// written fails a run that has not failed yet (status 0 or 77); a run that
// has failed (status 1) keeps its own report, so only one is ever written.
[[noreturn]] void exit_now(int status) {
    // Our output is unbuffered, but stdio may still hold something of a library's.
    if (std::fflush(stdout) != 0) note_stdout_failure(errno);
    std::fflush(nullptr);
    if (const int errnum = stdout_failure(); errnum != 0 && status != 1) {
        status = report_failure(ClientError::io(errnum, "failed to write standard output"));
    }
    std::_Exit(status);
}

// A descriptor among 0 to 2 that is closed would be taken by the next file or
// pipe we open, and our output would go there; /dev/null holds its place. A
// closed standard output fails the run as a failed write would.
void hold_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) note_stdout_failure(EBADF);
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace

void print_usage() { out(kUsage); }
void print_version() { out(kVersion); }

// One run, from logging set-up to the exit status; every path ends the process.
[[noreturn]] void run_client(int argc, char** argv) {
    // Kept until the process exits; never destroyed.
    const logging::Logger logger(logging::LoggingConfig::from_environment());
    if (auto initialized = logger.init(); !initialized) {
        common::write_line(STDERR_FILENO,
                           "Failed to initialize logging system: " + initialized.error().display() + "\n");
        logging::install_default_subscriber();
    }
    logging::info(kTarget, "quillon starting with enhanced logging...");

    // The client works on text; bytes that are not UTF-8 become U+FFFD.
    Args args;
    for (int i = 1; i < argc; ++i) args.push_back(common::utf8_lossy(argv[i]));

    if (args.empty()) {
        print_usage();
        exit_now(0);
    }
    const std::string& word = args.front();
    if (word == "-h" || word == "--help" || word == "help") {
        print_usage();
        exit_now(0);
    }
    if (word == "-V" || word == "--version") {
        print_version();
        exit_now(0);
    }

    CommandRegistry registry = CommandRegistry::create();
    const Args rest(args.begin() + 1, args.end());
    CommandResult result = registry.execute_command(word, rest);
    if (result) {
        logging::info(kTarget, "quillon completed successfully");
        exit_now(0);
    }
    exit_now(report_failure(result.error()));
}

// Makes the process safe to write from, then runs the client on this, the
// main thread, where all of its work happens one step after another.
[[noreturn]] void client_main(int argc, char** argv) {
    // A pipe whose reader has gone then fails the write with EPIPE, which
    // fails the run, instead of killing the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    // Inherited as ignored, SIGCHLD would have the kernel reap our children
    // before we could read how they ended.
    std::signal(SIGCHLD, SIG_DFL);
    hold_standard_descriptors();
    run_client(argc, argv);
}

}  // namespace quillon

int main(int argc, char** argv) { quillon::client_main(argc, argv); }
