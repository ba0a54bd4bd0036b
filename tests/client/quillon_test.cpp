#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/process.hpp"
#include "support/client_run.hpp"
#include "support/temp_dir.hpp"

using testing_support::client_environment;
using testing_support::ClientRun;
using testing_support::mask_timestamps;
using testing_support::run_quillon;

namespace {

const std::string kUsage = R"txt(quillon - Debian/Ubuntu equivalent of fernbrake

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
)txt";

const std::string kVersion = R"txt(quillon 0.1.0
Debian/Ubuntu equivalent of fernbrake

Target: Debian 13+ / Ubuntu 25.04+
)txt";

// Every command word with its help text, in registration order.
const std::vector<std::pair<std::string, std::string>> kHelpTexts = {
    {"status", R"txt(quillon status - Get the version of the booted system

Usage: quillon status [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"upgrade", R"txt(quillon upgrade - Perform a system upgrade

Usage: quillon upgrade [OPTIONS] [PACKAGES...]

Options:
  --reboot, -r              Initiate a reboot after operation is complete
  --preview                 Just preview package differences
  --check                   Just check if an upgrade is available
  --cache-only, -C          Do not download latest OSTree and APT data
  --download-only           Just download latest data, don't deploy
  --install <PACKAGE>       Install additional packages during upgrade
  --uninstall <PACKAGE>     Remove packages during upgrade
  --help, -h                Show this help message

Examples:
  quillon upgrade                    # Perform standard system upgrade
  quillon upgrade --preview          # Preview available updates
  quillon upgrade --check            # Check for available updates
  quillon upgrade vim git            # Upgrade with package installation
  quillon upgrade --reboot           # Upgrade and reboot
  quillon upgrade --cache-only       # Only update package cache
)txt"},
    {"rollback", R"txt(quillon rollback - Revert to the previously booted tree

Usage: quillon rollback [OPTIONS] [DEPLOYMENT_INDEX]

Arguments:
  DEPLOYMENT_INDEX    Index of the deployment to rollback to (0-based, default: previous)

Options:
  --reboot, -r              Initiate a reboot after operation is complete
  --notify                  Send a notification after rollback
  --help, -h                Show this help message
)txt"},
    {"deploy", R"txt(quillon deploy - Deploy an OSTree reference

Usage: quillon deploy [OPTIONS] [REFSPEC] [PACKAGES...]

Arguments:
  REFSPEC               OSTree reference to deploy (e.g., debian:debian/13/x86_64/standard)
  PACKAGES              Additional packages to install during deployment

Options:
  --reboot, -r              Initiate a reboot after operation is complete
  --notify                  Send a notification after deployment
  --lock-finalization       Lock the finalization of the staged deployment
  --allow-downgrade         Allow downgrades during deployment
  --cache-only, -C          Do not download latest OSTree and APT data
  --download-only           Just download latest data, don't deploy
  --install <PACKAGE>       Install additional packages during deployment
  --uninstall <PACKAGE>     Remove packages during deployment
  --help, -h                Show this help message

Examples:
  quillon deploy debian:debian/13/x86_64/standard
  quillon deploy debian:debian/13/x86_64/standard vim git
  quillon deploy --reboot debian:debian/13/x86_64/standard
  quillon deploy --install vim debian:debian/13/x86_64/standard
  quillon deploy --cache-only debian:debian/13/x86_64/standard
)txt"},
    {"rebase", R"txt(quillon rebase - Rebase to a different OSTree reference

Usage: quillon rebase [OPTIONS] [REFSPEC] [REVISION] [PACKAGES...]

Arguments:
  REFSPEC               OSTree reference to rebase to (e.g., debian:debian/13/x86_64/standard)
  REVISION              Specific revision to rebase to (optional)
  PACKAGES              Additional packages to install during rebase

Options:
  --reboot, -r              Initiate a reboot after operation is complete
  --skip-purge              Skip purging the current deployment
  --branch, -b <BRANCH>    Specify a branch (e.g., debian/stable)
  --remote, -m <REMOTE>    Specify a remote (e.g., origin)
  --cache-only, -C          Do not download latest OSTree and APT data
  --download-only           Just download latest data, don't deploy
  --experimental            Enable experimental features
  --disallow-downgrade      Disallow downgrades during rebase
  --lock-finalization       Lock the finalization of the staged deployment
  --bypass-driver           Bypass the ostree-prepare-driver
  --install <PACKAGE>       Install additional packages during rebase
  --uninstall <PACKAGE>     Remove packages during rebase
  --help, -h                Show this help message

Examples:
  quillon rebase debian:debian/13/x86_64/standard
  quillon rebase --branch debian/stable
  quillon rebase --remote origin debian/13/x86_64/standard
  quillon rebase debian:debian/13/x86_64/standard vim git
  quillon rebase --reboot debian:debian/13/x86_64/standard
  quillon rebase --install vim debian:debian/13/x86_64/standard
)txt"},
    {"install", R"txt(quillon install - Overlay additional packages

Usage: quillon install <PACKAGES>... [OPTIONS]

Arguments:
  PACKAGES      Package names to install

Options:
  --help, -h    Show this help message
)txt"},
    {"uninstall", R"txt(quillon uninstall - Remove overlayed additional packages

Usage: quillon uninstall <PACKAGES>... [OPTIONS]

Arguments:
  PACKAGES      Package names to remove

Options:
  --help, -h    Show this help message
)txt"},
    {"search", R"txt(quillon search - Search for packages in APT repositories

Usage: quillon search [OPTIONS] <QUERY>

Arguments:
  QUERY                 Search query (package name, description, etc.)

Options:
  --installed            Show only installed packages
  --available            Show only available packages
  --exact                Exact package name matching
  --regex                Regular expression search (not yet implemented)
  --show-deps            Show package dependencies
  --limit <NUMBER>       Limit results to specified number
  --help, -h             Show this help message

Examples:
  quillon search vim
  quillon search --installed vim
  quillon search --exact vim
  quillon search --limit 5 editor
  quillon search --show-deps web server
)txt"},
    {"initramfs", R"txt(quillon initramfs - Manage initramfs regeneration for OSTree deployments

Usage: quillon initramfs [OPTIONS] [ARGS...]

Arguments:
  ARGS                    Custom initramfs arguments (only with --enable)

Options:
  --enable                Enable initramfs regeneration
  --disable               Disable initramfs regeneration
  --reboot, -r            Initiate a reboot after operation is complete
  --lock-finalization     Lock the finalization of the staged deployment
  --arg <ARG>             Add a custom initramfs argument (only with --enable)
  --help, -h              Show this help message

Examples:
  quillon initramfs                    # Show current initramfs status
  quillon initramfs --enable           # Enable initramfs regeneration
  quillon initramfs --disable          # Disable initramfs regeneration
  quillon initramfs --enable --arg '--add-drivers=nvidia'
  quillon initramfs --enable --reboot  # Enable and reboot
  quillon initramfs --enable --arg '--add-drivers=zfs' --arg '--force'
)txt"},
    {"initramfs-etc", R"txt(quillon initramfs-etc - Add files to the initramfs

Usage: quillon initramfs-etc [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"kargs", R"txt(quillon kargs - Query or modify kernel arguments for OSTree deployments

Usage: quillon kargs [OPTIONS] [KERNEL_ARGS...]

Arguments:
  KERNEL_ARGS              Kernel arguments to append (alternative to --append)

Options:
  --reboot                 Initiate a reboot after operation is complete
  --lock-finalization      Lock the finalization of the staged deployment
  --unchanged-exit-77      Exit with code 77 if no changes were made
  --import-proc-cmdline    Import kernel args from current /proc/cmdline
  --editor                 Use an editor to modify kernel arguments
  --deploy-index <INDEX>   Modify kernel args from specific deployment index
  --append <KEY=VALUE>     Append kernel argument
  --replace <KEY=OLD=NEW>  Replace existing kernel argument
  --delete <KEY=VALUE>     Delete specific kernel argument
  --append-if-missing <KEY=VALUE>  Append only if key is not present
  --delete-if-present <KEY=VALUE>  Delete only if key is present
  --help, -h               Show this help message

Examples:
  quillon kargs                                    # Show current kernel args
  quillon kargs --append 'console=ttyS0'           # Append console argument
  quillon kargs --delete 'quiet'                   # Delete quiet argument
  quillon kargs --replace 'console=tty0=ttyS0'     # Replace console value
  quillon kargs --editor                           # Edit in text editor
  quillon kargs --reboot --append 'debug'          # Append and reboot
  quillon kargs --deploy-index 1 --append 'debug'  # Modify specific deployment
  quillon kargs 'console=ttyS0' 'debug'            # Append multiple args
)txt"},
    {"reload", R"txt(quillon reload - Reload daemon configuration

Usage: quillon reload

Description:
  Reloads the quillond daemon configuration without restarting the service.
  This is useful after making changes to configuration files.

Options:
  --help, -h    Show this help message

Examples:
  quillon reload                    # Reload daemon configuration
)txt"},
    {"cancel", R"txt(quillon cancel - Cancel an active transaction

Usage: quillon cancel [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"transaction", R"txt(quillon transaction - Manage active transactions

Usage: quillon transaction [SUBCOMMAND] [OPTIONS]

Subcommands:
  list                    List transactions (default: active only)
  status <ID>             Show detailed transaction status
  cancel <ID>             Cancel an active transaction
  rollback <ID>           Rollback a completed transaction
  cleanup                 Clean up old completed transactions

Options:
  --all, -a               Show all transactions (not just active)
  --max-age <hours>       Specify cleanup age for cleanup command
  --help, -h              Show this help message

Examples:
  quillon transaction              # Show active transactions
  quillon transaction list --all   # Show all transactions
  quillon transaction status tx-001 # Show transaction details
  quillon transaction cancel tx-002 # Cancel a transaction
  quillon transaction cleanup      # Clean up old transactions
)txt"},
    {"compose", R"txt(quillon compose - Commands to compose a tree

Usage: quillon compose [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"db", R"txt(quillon db - Commands to query the package database

Usage: quillon db [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"override", R"txt(quillon override - Manage base package overrides

Usage: quillon override <SUBCOMMAND> [OPTIONS]

Subcommands:
  replace                 Replace packages in the base layer
  remove                  Remove packages from the base layer
  reset                   Reset currently active package overrides

Options:
  --help, -h              Show this help message

Examples:
  quillon override replace vim git
  quillon override remove vim
  quillon override reset --all

Use 'quillon override <SUBCOMMAND> --help' for more information on a subcommand
)txt"},
    {"reset", R"txt(quillon reset - Remove all mutations from the system

Usage: quillon reset [OPTIONS] [PACKAGES...]

Arguments:
  PACKAGES              Packages to install after reset

Options:
  --reboot, -r          Initiate a reboot after operation is complete
  --overlays, -l        Remove all overlayed packages
  --overrides, -o       Remove all package overrides
  --initramfs, -i       Stop regenerating initramfs or tracking files
  --lock-finalization   Lock the finalization of the staged deployment
  --help, -h            Show this help message

Examples:
  quillon reset                      # Reset all mutations
  quillon reset --overlays           # Remove only package overlays
  quillon reset --reboot             # Reset all and reboot
  quillon reset vim git              # Reset all and install vim, git
  quillon reset --overrides vim      # Remove overrides and install vim
)txt"},
    {"refresh-md", R"txt(quillon refresh-md - Generate package repository metadata

Usage: quillon refresh-md [OPTIONS]

Options:
  --force, -f            Expire current cache and force refresh
  --help, -h             Show this help message

Examples:
  quillon refresh-md              # Refresh package metadata
  quillon refresh-md --force      # Force refresh and expire cache
)txt"},
    {"apply-live", R"txt(quillon apply-live - Apply pending deployment changes to booted deployment

Usage: quillon apply-live [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"usroverlay", R"txt(quillon usroverlay - Apply a transient overlayfs to /usr

Usage: quillon usroverlay [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"cleanup", R"txt(quillon cleanup - Clear cached/pending data

Usage: quillon cleanup [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"finalize-deployment", R"txt(quillon finalize-deployment - Unset the finalization locking state and reboot

Usage: quillon finalize-deployment [OPTIONS]

Options:
  --help, -h    Show this help message
)txt"},
    {"metrics", R"txt(quillon metrics - Display system metrics and performance information

Usage: quillon metrics [OPTIONS]

Options:
  --json                 Output metrics in JSON format
  --prometheus           Output metrics in Prometheus format
  --help, -h            Show this help message

Examples:
  quillon metrics                    # Display metrics in text format
  quillon metrics --json            # Export metrics as JSON
  quillon metrics --prometheus      # Export metrics in Prometheus format
)txt"},
};

const std::string kClosing = "Status: Placeholder implementation\n";

// Title, underline, the report lines, the closing lines.
std::string report(const std::string& title, size_t underline, const std::vector<std::string>& lines,
                   const std::string& next) {
    std::string text = title + "\n" + std::string(underline, '=') + "\n";
    for (const auto& line : lines) text += line + "\n";
    return text + kClosing + next + "\n";
}

std::string head(const std::string& title, size_t underline) {
    return title + "\n" + std::string(underline, '=') + "\n";
}

std::string invalid(const std::string& message) {
    return "❌ Invalid argument: " + message + "\n💡 Use --help for usage information\n";
}

std::string alias(const std::string& word, const std::string& target) {
    return "Alias '" + word + "' redirects to '" + target +
           "'\nStatus: Placeholder implementation\nNext: Implement real alias redirection\n";
}

// Titles by code point.
const std::string kUpgrade = "\U0001F680 System Upgrade";
const std::string kRollback = "\u21A9\uFE0F  System Rollback";
const std::string kDeploy = "\U0001F680 Deploy OSTree Reference";
const std::string kRebase = "\U0001F504 Rebase OSTree Reference";
const std::string kInstall = "\U0001F4E6 Install Packages";
const std::string kUninstall = "\U0001F5D1\uFE0F  Uninstall Packages";
const std::string kSearch = "\U0001F50D Package Search";
const std::string kInitramfs = "\U0001F527 Initramfs Management";
const std::string kKargs = "\u2699\uFE0F  Kernel Arguments Management";
const std::string kTransaction = "\U0001F4CB Transaction Management";
const std::string kOverride = "\U0001F504 Package Override Management";
const std::string kReset = "\U0001F504 System Reset";
const std::string kMetrics = "\U0001F4CA System Metrics";

const std::string kNoReference = "No reference specified. Use --help for usage information.";
const std::string kNoPackages = "No packages specified. Use --help for usage information.";
const std::string kNoQuery = "No search query specified. Use --help for usage information.";

std::string upgrade(const std::vector<std::string>& lines) {
    return report(kUpgrade, 17, lines, "Next: Implement real upgrade logic");
}
std::string rollback(const std::string& target) {
    return report(kRollback, 19, {target}, "Next: Implement real rollback logic");
}
std::string deploy(const std::vector<std::string>& lines) {
    return report(kDeploy, 25, lines, "Next: Implement real deployment logic");
}
std::string rebase(const std::vector<std::string>& lines) {
    return report(kRebase, 26, lines, "Next: Implement real rebase logic");
}
std::string transaction(const std::vector<std::string>& lines, const std::string& next) {
    return report(kTransaction, 24, lines, "Next: Implement real transaction " + next + " logic");
}

struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err = "";
    int status = 0;
};

std::string describe(const std::vector<std::string>& args) {
    std::string text = "quillon";
    for (const auto& arg : args) text += " '" + arg + "'";
    return text;
}

void expect_rows(const std::vector<Row>& rows) {
    const auto environment = client_environment({"QUILLON_LOG_LEVEL=off"});
    for (const auto& row : rows) {
        ClientRun run = run_quillon(row.args, environment);
        EXPECT_EQ(run.out, row.out) << describe(row.args);
        EXPECT_EQ(run.err, row.err) << describe(row.args);
        EXPECT_EQ(run.status, row.status) << describe(row.args);
    }
}

}  // namespace

TEST(Quillon, EveryCommandPrintsItsHelpText) {
    ASSERT_EQ(kHelpTexts.size(), 24u);
    std::vector<Row> rows;
    for (const auto& [word, help] : kHelpTexts) {
        rows.push_back({{word, "--help"}, help});
        rows.push_back({{word, "--no-such-option", "-h", "--install"}, help});
    }
    expect_rows(rows);
}

TEST(Quillon, DefaultReports) {
    expect_rows({
        {{"upgrade"}, upgrade({"Mode: Full upgrade"})},
        {{"rollback"}, rollback("Target deployment: Previous deployment")},
        {{"deploy"}, head(kDeploy, 25), invalid(kNoReference), 1},
        {{"rebase"}, head(kRebase, 26), invalid(kNoReference), 1},
        {{"install"}, "", invalid(kNoPackages), 1},
        {{"uninstall"}, "", invalid(kNoPackages), 1},
        {{"search"}, "", invalid(kNoQuery), 1},
        {{"initramfs"},
         report(kInitramfs, 23, {"Action: Show current status"}, "Next: Implement real initramfs logic")},
        {{"initramfs-etc"},
         report("\U0001F4C1 Initramfs-etc Management", 28, {}, "Next: Implement real initramfs-etc logic")},
        {{"kargs"}, report(kKargs, 31, {}, "Next: Implement real kargs logic")},
        {{"reload"}, report("\U0001F504 Reload Daemon Configuration", 30, {}, "Next: Implement real reload logic")},
        {{"cancel"}, report("\u274C Cancel Active Transaction", 29, {}, "Next: Implement real cancel logic")},
        {{"transaction"}, transaction({"Subcommand: list", "Show: Active transactions only"}, "listing")},
        {{"compose"},
         report("\U0001F3D7\uFE0F  Tree Composition", 20, {}, "Next: Implement real tree composition logic")},
        {{"db"},
         report("\U0001F5C4\uFE0F  Package Database Query", 26, {},
                "Next: Implement real package database query logic")},
        {{"override"}, report(kOverride, 29, {"Subcommand: help"}, "Next: Implement real package override logic")},
        {{"reset"}, report(kReset, 15, {"Action: Remove all mutations"}, "Next: Implement real reset logic")},
        {{"refresh-md"},
         report("\U0001F504 Refresh Package Metadata", 27, {}, "Next: Implement real metadata refresh logic")},
        {{"apply-live"}, report("\U0001F504 Apply Live Changes", 21, {}, "Next: Implement real apply-live logic")},
        {{"usroverlay"},
         report("\U0001F4C1 /usr Overlay Management", 26, {}, "Next: Implement real usroverlay logic")},
        {{"cleanup"}, report("\U0001F9F9 System Cleanup", 17, {}, "Next: Implement real cleanup logic")},
        {{"finalize-deployment"},
         report("\u2705 Finalize Deployment", 22, {}, "Next: Implement real finalize-deployment logic")},
        {{"metrics"}, report(kMetrics, 17, {"Output format: Text"}, "Next: Implement real metrics logic")},
    });
}

TEST(Quillon, StatusWithoutOstreeOnThePath) {
    ClientRun run = run_quillon({"status"}, {"PATH=/nonexistent", "NO_COLOR=1", "QUILLON_LOG_LEVEL=off"});
    EXPECT_EQ(run.out, "\U0001F4CA System Status\n================\nOSTree: Not available\n"
                       "Status: Placeholder implementation\nNext: Implement real OSTree integration\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(Quillon, ChoiceLinesFollowTheirPriority) {
    expect_rows({
        {{"upgrade", "--download-only", "--cache-only", "--check", "--preview"}, upgrade({"Mode: Preview only"})},
        {{"upgrade", "--download-only", "-C", "--check"}, upgrade({"Mode: Check for updates"})},
        {{"upgrade", "--download-only", "-C"}, upgrade({"Mode: Cache update only"})},
        {{"upgrade", "--download-only"}, upgrade({"Mode: Download only"})},
        {{"deploy", "r", "--download-only", "-C"}, deploy({"Reference: r", "Mode: Cache update only"})},
        {{"deploy", "r", "--download-only"}, deploy({"Reference: r", "Mode: Download only"})},
        {{"rebase", "r", "--download-only", "--cache-only"}, rebase({"Reference: r", "Mode: Cache update only"})},
        {{"rebase", "r", "--download-only"}, rebase({"Reference: r", "Mode: Download only"})},
        {{"initramfs", "--disable", "--enable"},
         report(kInitramfs, 23, {"Action: Enable initramfs regeneration"}, "Next: Implement real initramfs logic")},
        {{"initramfs", "--disable"},
         report(kInitramfs, 23, {"Action: Show current status"}, "Next: Implement real initramfs logic")},
        {{"search", "vim", "--available", "--installed", "--regex", "--exact"},
         report(kSearch, 17, {"Query: vim", "Filter: Installed packages only", "Matching: Exact package name"},
                "Next: Implement real package search logic")},
        {{"search", "vim", "--available", "--regex"},
         report(kSearch, 17, {"Query: vim", "Filter: Available packages only", "Matching: Regular expression"},
                "Next: Implement real package search logic")},
        {{"transaction", "-a"}, transaction({"Subcommand: list", "Show: All transactions"}, "listing")},
        {{"reset", "-i", "-o", "-l"},
         report(kReset, 15, {"Action: Remove package overlays"}, "Next: Implement real reset logic")},
        {{"reset", "-i", "-o"},
         report(kReset, 15, {"Action: Remove package overrides"}, "Next: Implement real reset logic")},
        {{"reset", "--initramfs"},
         report(kReset, 15, {"Action: Stop initramfs regeneration"}, "Next: Implement real reset logic")},
        {{"metrics", "--prometheus", "--json"},
         report(kMetrics, 17, {"Output format: JSON"}, "Next: Implement real metrics logic")},
        {{"metrics", "--prometheus"},
         report(kMetrics, 17, {"Output format: Prometheus"}, "Next: Implement real metrics logic")},
    });
}

TEST(Quillon, CommandErrors) {
    const std::string title = head(kTransaction, 24);
    expect_rows({
        {{"deploy", "--reboot", "--install", "vim"}, head(kDeploy, 25), invalid(kNoReference), 1},
        {{"rebase", "--branch", "debian/stable"}, head(kRebase, 26), invalid(kNoReference), 1},
        {{"install", "-y", "--all"}, "", invalid(kNoPackages), 1},
        {{"uninstall", "--purge"}, "", invalid(kNoPackages), 1},
        {{"search", "", "--limit", "5"}, "", invalid(kNoQuery), 1},
        {{"transaction", "status"}, title + "Subcommand: status\n",
         invalid("Transaction ID required for status subcommand"), 1},
        {{"transaction", "cancel"}, title + "Subcommand: cancel\n",
         invalid("Transaction ID required for cancel subcommand"), 1},
        {{"transaction", "rollback", "-a"}, title + "Subcommand: rollback\n",
         invalid("Transaction ID required for rollback subcommand"), 1},
        {{"transaction", "LIST"}, title + "Subcommand: LIST\n",
         invalid("Unknown subcommand: LIST. Use --help for usage information."), 1},
    });
}

TEST(Quillon, AliasesPrintTheirNoticeOnly) {
    expect_rows({
        {{"update"}, alias("update", "upgrade")},
        {{"update", "--help"}, alias("update", "upgrade")},
        {{"pkg-add", "vim", "-h"}, alias("pkg-add", "install")},
        {{"pkg-remove"}, alias("pkg-remove", "uninstall")},
        {{"remove", "--help", "vim"}, alias("remove", "uninstall")},
    });
}

TEST(Quillon, GlobalWords) {
    expect_rows({
        {{}, kUsage},
        {{"-h"}, kUsage},
        {{"--help"}, kUsage},
        {{"help", "status"}, kUsage},
        {{"-h", "--version"}, kUsage},
        {{"-V"}, kVersion},
        {{"--version", "--help"}, kVersion},
    });
}

TEST(Quillon, UnknownWords) {
    std::vector<Row> rows;
    for (std::string word : {"-v", "version", "", "Status", "STATUS", "status ", "refresh_md", "alias", "--Version",
                             "HELP", "-help"}) {
        rows.push_back({{word, "--help"}, "", invalid("Unknown command: " + word), 1});
    }
    // Bytes that are not UTF-8 reach the command as U+FFFD.
    rows.push_back({{"st\xff" "tus"}, "", invalid("Unknown command: st\uFFFDtus"), 1});
    expect_rows(rows);
}

TEST(Quillon, RollbackTargetIndexIsAnUnsigned64BitNumber) {
    auto index = [](const std::string& n) { return rollback("Target deployment index: " + n); };
    const std::string previous = rollback("Target deployment: Previous deployment");
    expect_rows({
        {{"rollback", "+007"}, index("7")},
        {{"rollback", "2", "5"}, index("5")},
        {{"rollback", "18446744073709551615"}, index("18446744073709551615")},
        {{"rollback", "18446744073709551616"}, previous},
        {{"rollback", "-5"}, previous},
        {{"rollback", "+"}, previous},
        {{"rollback", "1.5"}, previous},
        {{"rollback", "4", "18446744073709551616", "-5", "+", "1.5", ""}, index("4")},
    });
}

TEST(Quillon, UsageSummariesStartInColumn27) {
    ClientRun run = run_quillon({"help"}, client_environment({"QUILLON_LOG_LEVEL=off"}));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(run.out.substr(start, end - start));
    }
    EXPECT_EQ(start, run.out.size()) << "the last line ends with a newline";
    ASSERT_EQ(lines.size(), 40u);
    // Command lines 6-29 and option lines 32-33 (1-based).
    std::vector<size_t> entries;
    for (size_t n = 6; n <= 29; ++n) entries.push_back(n);
    entries.push_back(32);
    entries.push_back(33);
    for (size_t n : entries) {
        const std::string& line = lines[n - 1];
        ASSERT_GT(line.size(), 26u) << line;
        EXPECT_EQ(line.substr(0, 2), "  ") << line;
        EXPECT_NE(line[2], ' ') << line;
        EXPECT_EQ(line[25], ' ') << line;
        EXPECT_NE(line[26], ' ') << "summary in column 27: " << line;
    }
}

// With the default level the log lines come around the output; timestamps are masked.
TEST(Quillon, FinalLogEvents) {
    const std::string init = "<TS>  INFO main ThreadId(01) quillon::lib::logging: Logging system initialized with level: ";
    const std::string start = "<TS>  INFO main ThreadId(01) quillon: quillon starting with enhanced logging...\n";
    const std::string done = "<TS>  INFO main ThreadId(01) quillon: quillon completed successfully\n";
    auto failed = [](const std::string& rest) {
        return "<TS> ERROR main ThreadId(01) quillon: quillon failed with exit code 1: " + rest + "\n";
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string out;
        std::string err = "";
        int status = 0;
    } cases[] = {
        {{"kargs", "-r"}, client_environment(), init + "info\n" + start +
                                                     report(kKargs, 31, {}, "Next: Implement real kargs logic") + done},
        {{"update", "--help"}, client_environment(), init + "info\n" + start + alias("update", "upgrade") + done},
        {{"cancel", "--help"}, client_environment(), init + "info\n" + start +
                                                         "quillon cancel - Cancel an active transaction\n\n"
                                                         "Usage: quillon cancel [OPTIONS]\n\nOptions:\n"
                                                         "  --help, -h    Show this help message\n" + done},
        {{"rebase"}, client_environment(), init + "info\n" + start + head(kRebase, 26) +
                                               failed("Invalid argument: " + kNoReference),
         invalid(kNoReference), 1},
        {{"nope"}, client_environment(), init + "info\n" + start + failed("Invalid argument: Unknown command: nope"),
         invalid("Unknown command: nope"), 1},
        // No completion event after the usage and version texts.
        {{}, client_environment(), init + "info\n" + start + kUsage},
        {{"-V"}, client_environment(), init + "info\n" + start + kVersion},
        // Only the ERROR event passes an "error" filter.
        {{"rebase"}, client_environment({"QUILLON_LOG_LEVEL=error"}),
         head(kRebase, 26) + failed("Invalid argument: " + kNoReference), invalid(kNoReference), 1},
        {{"upgrade"}, client_environment({"QUILLON_LOG_LEVEL=error"}), upgrade({"Mode: Full upgrade"})},
    };
    for (const auto& c : cases) {
        ClientRun run = run_quillon(c.args, c.environment);
        EXPECT_EQ(mask_timestamps(run.out), c.out) << describe(c.args);
        EXPECT_EQ(run.err, c.err) << describe(c.args);
        EXPECT_EQ(run.status, c.status) << describe(c.args);
    }
}

// A standard output whose reader is gone fails each write with EPIPE; the
// client is not killed, and a run that had not failed yet fails with it.
TEST(Quillon, ClosedStandardOutput) {
    const std::string broken_pipe =
        "❌ Unexpected error: IO error: failed to write standard output: Broken pipe (os error 32)\n";
    testing_support::TempDir dir;
    const std::string script =
        "mkfifo \"$1/fifo\" && exec 4<>\"$1/fifo\" 5>\"$1/fifo\" 4<&- && "
        "\"$0\" \"$2\" >&5; echo \"exit $?\" >&2";
    struct Case {
        std::string word;
        std::string err;
    } cases[] = {
        {"-V", broken_pipe + "exit 1\n"},
        {"upgrade", broken_pipe + "exit 1\n"},
        {"deploy", invalid(kNoReference) + "exit 1\n"},
    };
    for (const auto& c : cases) {
        common::ProcessOptions options;
        options.environment = client_environment();
        auto result = common::run_process("sh", {"-c", script, QUILLON_BIN, dir.path().string(), c.word}, options);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->stdout_data, "");
        EXPECT_EQ(result->stderr_data, c.err) << c.word;
        std::filesystem::remove(dir / "fifo");
    }
}
