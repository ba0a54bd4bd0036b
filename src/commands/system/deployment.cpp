/*
 * Reports what the upgrade, rollback, deploy and rebase commands were asked to do, without
 * touching any deployment. Each run() scans its arguments against its own rules table and then
 * reads flags, values and words from the result by key, so the key strings in tables and methods
 * must agree. The tables differ mainly in how they treat plain words: as packages, as an index, or
 * as a reference followed by packages. Deploy and rebase fail when no reference is given, after
 * their title has been printed; the other two have no error return.
 */
#include "commands/system/deployment.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/option_scan.hpp"
#include "commands/report.hpp"

namespace quillon {

namespace {

using enum OptionKind;

// Options that several tables use are defined once, so they keep the same spelling and key in each
// command. They have to stand above the tables, which are initialised from them in order of
// definition.
const OptionSpec kReboot{{"--reboot", "-r"}, Flag, "reboot"};
const OptionSpec kCacheOnly{{"--cache-only", "-C"}, Flag, "cache-only"};
const OptionSpec kDownloadOnly{{"--download-only"}, Flag, "download-only"};
// A Value option carries an argument. "install" is also the key to which the upgrade, deploy and
// rebase tables send their extra words, so both ways of naming a package end in one list.
const OptionSpec kInstall{{"--install"}, Value, "install"};
const OptionSpec kUninstall{{"--uninstall"}, Value, "uninstall"};

const CommandInfo kUpgradeInfo{"upgrade", "Perform a system upgrade",
                               R"(quillon upgrade - Perform a system upgrade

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
)"};

// With no slots reserved, plain words count as packages to install: `upgrade vim git` prints
// "Packages to install: vim, git", the same as naming both with "--install".
const ScanRules kUpgradeRules{
    .options = {kReboot, {{"--preview"}, Flag, "preview"}, {{"--check"}, Flag, "check"}, kCacheOnly, kDownloadOnly,
                kInstall, kUninstall},
    .slots = 0,
    .rest_into = "install",
};

const CommandInfo kRollbackInfo{"rollback", "Revert to the previously booted tree",
                                R"(quillon rollback - Revert to the previously booted tree

Usage: quillon rollback [OPTIONS] [DEPLOYMENT_INDEX]

Arguments:
  DEPLOYMENT_INDEX    Index of the deployment to rollback to (0-based, default: previous)

Options:
  --reboot, -r              Initiate a reboot after operation is complete
  --notify                  Send a notification after rollback
  --help, -h                Show this help message
)"};

// Stands apart from the options above because just rollback and deploy accept it; the upgrade and
// rebase tables leave it out.
const OptionSpec kNotify{{"--notify"}, Flag, "notify"};

// An empty `rest_into` leaves the plain words in `scan.words`, which is where
// RollbackCommand::run() looks for the index.
const ScanRules kRollbackRules{.options = {kReboot, kNotify}, .slots = 0, .rest_into = {}};

const CommandInfo kDeployInfo{"deploy", "Deploy an OSTree reference",
                              R"(quillon deploy - Deploy an OSTree reference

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
)"};

const OptionSpec kLockFinalization{{"--lock-finalization"}, Flag, "lock-finalization"};

// The one slot holds the reference, and the words after it join the install list: `deploy REF vim
// git` has the reference REF and the packages vim and git. Options may stand before the reference
// without taking up the slot.
const ScanRules kDeployRules{
    .options = {kReboot, kNotify, kLockFinalization, {{"--allow-downgrade"}, Flag, "allow-downgrade"}, kCacheOnly,
                kDownloadOnly, kInstall, kUninstall},
    .slots = 1,
    .rest_into = "install",
};

const CommandInfo kRebaseInfo{"rebase", "Switch to a different OSTree reference",
                              R"(quillon rebase - Rebase to a different OSTree reference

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
)"};

// Two slots come before the packages: word 0 is the reference and word 1 the revision. `rebase REF
// REV vim` thus reports the revision REV and installs vim. Changing the number of slots also
// changes what word(1) means in run().
const ScanRules kRebaseRules{
    .options = {kReboot, {{"--branch", "-b"}, Value, "branch"}, {{"--remote", "-m"}, Value, "remote"}, kCacheOnly,
                kDownloadOnly, {{"--skip-purge"}, Flag, "skip-purge"}, {{"--experimental"}, Flag, "experimental"},
                {{"--disallow-downgrade"}, Flag, "disallow-downgrade"}, kLockFinalization,
                {{"--bypass-driver"}, Flag, "bypass-driver"}, kInstall, kUninstall},
    .slots = 2,
    .rest_into = "install",
};

// Shared by deploy and rebase, so that a missing reference gives the same message in both.
constexpr std::string_view kNoReference = "No reference specified. Use --help for usage information.";

// An optional single "+", then decimal digits only, within the unsigned 64-bit range.
std::optional<std::uint64_t> parse_index(std::string_view text) {
    // std::from_chars does not accept a leading plus sign, so one is removed here: "+7" gives 7,
    // while "++7" still holds a plus and is refused by the digit check.
    if (text.starts_with('+')) text.remove_prefix(1);
    // The empty test covers both "" and a lone "+". The digit test refuses "-1", " 3" and "3a" as
    // a whole, where std::from_chars alone would read the 3 in "3a" and stop. Leading zeros pass,
    // so "007" gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only digits get this far, so overflow is the case left to catch: 18446744073709551615 is
    // accepted, and 18446744073709551616 yields no index.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

UpgradeCommand::UpgradeCommand() : DescribedCommand(kUpgradeInfo) {}

CommandResult UpgradeCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kUpgradeRules);
    // The pairs are in order of priority, so `upgrade --check --preview` prints "Mode: Preview
    // only", and the full upgrade line appears when none of the four is on. The mode does not
    // affect the lines after it: packages and reboot are listed in preview mode too.
    Report("🚀 System Upgrade", 17)
        .choice(scan,
                {{"preview", "Mode: Preview only"},
                 {"check", "Mode: Check for updates"},
                 {"cache-only", "Mode: Cache update only"},
                 {"download-only", "Mode: Download only"}},
                "Mode: Full upgrade")
        .list("Packages to install", scan.all("install"))
        .list("Packages to remove", scan.all("uninstall"))
        .flag(scan, "reboot", "Reboot")
        .close("Next: Implement real upgrade logic");
    return {};
}

RollbackCommand::RollbackCommand() : DescribedCommand(kRollbackInfo) {}

CommandResult RollbackCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kRollbackRules);
    std::optional<std::uint64_t> index;
    // The last word that parses wins, and a word that does not parse leaves the earlier result in
    // place: "2 5" gives 5, and "2 abc" gives 2.
    for (const auto& word : scan.words) {
        if (auto parsed = parse_index(word)) index = parsed;
    }
    Report report("↩️  System Rollback", 19);
    // This tests whether an index is present, not its value, so index 0 is reported as a target of
    // its own and not as the previous deployment.
    if (index) {
        report.line("Target deployment index: " + std::to_string(*index));
    } else {
        report.line("Target deployment: Previous deployment");
    }
    report.flag(scan, "reboot", "Reboot").flag(scan, "notify", "Notification").close(
        "Next: Implement real rollback logic");
    return {};
}

DeployCommand::DeployCommand() : DescribedCommand(kDeployInfo) {}

CommandResult DeployCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kDeployRules);
    // A named object, unlike the single chain in upgrade, because the check for the reference
    // comes between the title and the remaining lines.
    Report report("🚀 Deploy OSTree Reference", 25);
    const auto reference = scan.word(0);
    // The title and underline are already on the output at this point; the caller gets the error,
    // and no closing lines are printed. Options alone, such as `deploy --reboot`, end here too.
    if (!reference) return std::unexpected(ClientError::invalid_argument(std::string(kNoReference)));
    // The choice at the end of this chain has no fallback, so a normal deployment prints no mode
    // line. If both mode flags are on, cache-only is the one shown.
    report.value("Reference", reference)
        .list("Packages to install", scan.all("install"))
        .list("Packages to remove", scan.all("uninstall"))
        .flag(scan, "reboot", "Reboot")
        .flag(scan, "notify", "Notification")
        .flag(scan, "lock-finalization", "Lock finalization")
        .flag(scan, "allow-downgrade", "Allow downgrade")
        .choice(scan, {{"cache-only", "Mode: Cache update only"}, {"download-only", "Mode: Download only"}})
        .close("Next: Implement real deployment logic");
    return {};
}

RebaseCommand::RebaseCommand() : DescribedCommand(kRebaseInfo) {}

CommandResult RebaseCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kRebaseRules);
    Report report("🔄 Rebase OSTree Reference", 26);
    const auto reference = scan.word(0);
    // Must come before the chain below: value() prints nothing for an absent reference, so without
    // this return the report would run to its end and the command would succeed.
    if (!reference) return std::unexpected(ClientError::invalid_argument(std::string(kNoReference)));
    // Revision, branch and remote are optional, and each line appears only when its value is
    // present. They are printed side by side as given; nothing here combines them with the
    // reference or checks one against another.
    report.value("Reference", reference)
        .value("Revision", scan.word(1))
        .value("Branch", scan.last("branch"))
        .value("Remote", scan.last("remote"))
        .list("Packages to install", scan.all("install"))
        .list("Packages to remove", scan.all("uninstall"))
        .flag(scan, "reboot", "Reboot")
        .flag(scan, "skip-purge", "Skip purge")
        .flag(scan, "experimental", "Experimental")
        .flag(scan, "disallow-downgrade", "Disallow downgrade")
        .flag(scan, "lock-finalization", "Lock finalization")
        .flag(scan, "bypass-driver", "Bypass driver")
        .choice(scan, {{"cache-only", "Mode: Cache update only"}, {"download-only", "Mode: Download only"}})
        .close("Next: Implement real rebase logic");
    return {};
}

}  // namespace quillon
