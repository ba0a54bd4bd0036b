/*
 * Turns the arguments of several system-maintenance commands into a report that restates what was
 * asked, then returns success. A command that takes options or words pairs a constructor, which
 * hands name, description and help text to its base class, with a rule table and a run method. run
 * passes its arguments and the table to scan_options, and the report reads the resulting Scan by
 * the same keys the table names. The other commands give their heading and closing line to
 * PlaceholderCommand and define no run here.
 */
#include "commands/advanced/advanced.hpp"

#include "commands/option_scan.hpp"
#include "commands/report.hpp"

namespace quillon {

namespace {

// Shared by override and reset: both rule tables file words under this key and both run methods
// read them back with scan.all, so the two sides must use the same constant.
constexpr std::string_view kPackages = "packages";

// The first word is the subcommand; every later word is a package.
const ScanRules kOverrideRules{.options = {}, .slots = 1, .rest_into = kPackages};

// One row per override subcommand: the word the user types and the two texts shown for it. The
// fields are views, so they must refer to text that outlives the table, as the literals below do.
struct OverrideStep {
    std::string_view word;
    std::string_view packages_label;
    std::string_view next_line;
};

// run looks the typed word up in this table, so a new row is enough for it to handle another
// subcommand. The help text is separate and needs its own line.
constexpr OverrideStep kOverrideSteps[] = {
    {"replace", "Packages to replace", "Next: Implement real package override replace logic"},
    {"remove", "Packages to remove", "Next: Implement real package override remove logic"},
    {"reset", "Packages to reset", "Next: Implement real package override reset logic"},
};

}  // namespace

OverrideCommand::OverrideCommand()
    : DescribedCommand({"override", "Manage base package overrides", R"(quillon override - Manage base package overrides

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
)"}) {}

CommandResult OverrideCommand::run(const Args& args) {
    // For "override remove vim git" the single slot takes "remove", and vim and git are filed
    // under kPackages.
    const Scan scan = scan_options(args, kOverrideRules);
    Report report("🔄 Package Override Management", 29);
    // An unknown subcommand, "help" included, is reported without its packages.
    const auto sub = subcommand(report, scan, "help", kOverrideSteps);
    // step is null when no row matched, so it is tested before the labels are read. The report is
    // still closed, and the empty result means success here too.
    if (!sub.step) {
        report.close("Next: Implement real package override logic");
        return {};
    }
    report.list(sub.step->packages_label, scan.all(kPackages)).close(sub.step->next_line);
    return {};
}

namespace {

constexpr std::string_view kReboot = "reboot";
constexpr std::string_view kOverlays = "overlays";
constexpr std::string_view kOverrides = "overrides";
constexpr std::string_view kInitramfs = "initramfs";
constexpr std::string_view kLockFinalization = "lock-finalization";

// With no slots, no word is taken as a subcommand: in "reset vim git" both words are packages.
// Both spellings of an option share one key, so run never has to know whether --reboot or -r was
// typed. The help text is not generated from this table and must be kept in step by hand.
const ScanRules kResetRules{.options =
                                {
                                    {{"--reboot", "-r"}, OptionKind::Flag, kReboot},
                                    {{"--overlays", "-l"}, OptionKind::Flag, kOverlays},
                                    {{"--overrides", "-o"}, OptionKind::Flag, kOverrides},
                                    {{"--initramfs", "-i"}, OptionKind::Flag, kInitramfs},
                                    {{"--lock-finalization"}, OptionKind::Flag, kLockFinalization},
                                },
                            .slots = 0,
                            .rest_into = kPackages};

}  // namespace

ResetCommand::ResetCommand()
    : DescribedCommand({"reset", "Remove all mutations from the system",
                        R"(quillon reset - Remove all mutations from the system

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
)"}) {}

CommandResult ResetCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kResetRules);
    // The report is one chain on a temporary that lives until the end of the statement, and close
    // comes last. The final argument of choice is the line for a reset limited by none of the
    // three flags, which stands for the full reset.
    Report("🔄 System Reset", 15)
        .choice(scan,
                {{kOverlays, "Action: Remove package overlays"},
                 {kOverrides, "Action: Remove package overrides"},
                 {kInitramfs, "Action: Stop initramfs regeneration"}},
                "Action: Remove all mutations")
        .list("Packages to install after reset", scan.all(kPackages))
        .flag(scan, kReboot, "Reboot")
        .flag(scan, kLockFinalization, "Lock finalization")
        .close("Next: Implement real reset logic");
    return {};
}

namespace {

constexpr std::string_view kForce = "force";
// Unlike the reset table, this one names no key for plain words, so run has nothing to read them
// back by.
const ScanRules kRefreshMdRules{.options = {{{"--force", "-f"}, OptionKind::Flag, kForce}}};

}  // namespace

RefreshMdCommand::RefreshMdCommand()
    : DescribedCommand({"refresh-md", "Generate package repository metadata",
                        R"(quillon refresh-md - Generate package repository metadata

Usage: quillon refresh-md [OPTIONS]

Options:
  --force, -f            Expire current cache and force refresh
  --help, -h             Show this help message

Examples:
  quillon refresh-md              # Refresh package metadata
  quillon refresh-md --force      # Force refresh and expire cache
)"}) {}

CommandResult RefreshMdCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kRefreshMdRules);
    // flag receives the whole scan and not a tested bool, so run needs no branch for whether
    // --force was given.
    Report("🔄 Refresh Package Metadata", 27)
        .flag(scan, kForce, "Force refresh")
        .close("Next: Implement real metadata refresh logic");
    return {};
}

ApplyLiveCommand::ApplyLiveCommand()
    : PlaceholderCommand({"apply-live", "Apply pending deployment changes to booted deployment",
                          R"(quillon apply-live - Apply pending deployment changes to booted deployment

Usage: quillon apply-live [OPTIONS]

Options:
  --help, -h    Show this help message
)"},
                         {"🔄 Apply Live Changes", 21, "Next: Implement real apply-live logic"}) {}

UsroverlayCommand::UsroverlayCommand()
    : PlaceholderCommand({"usroverlay", "Apply a transient overlayfs to /usr",
                          R"(quillon usroverlay - Apply a transient overlayfs to /usr

Usage: quillon usroverlay [OPTIONS]

Options:
  --help, -h    Show this help message
)"},
                         {"📁 /usr Overlay Management", 26, "Next: Implement real usroverlay logic"}) {}

CleanupCommand::CleanupCommand()
    : PlaceholderCommand({"cleanup", "Clear cached/pending data", R"(quillon cleanup - Clear cached/pending data

Usage: quillon cleanup [OPTIONS]

Options:
  --help, -h    Show this help message
)"},
                         {"🧹 System Cleanup", 17, "Next: Implement real cleanup logic"}) {}

// The help's summary is shorter than the description.
FinalizeDeploymentCommand::FinalizeDeploymentCommand()
    : PlaceholderCommand({"finalize-deployment",
                          "Unset the finalization locking state of the staged deployment and reboot",
                          R"(quillon finalize-deployment - Unset the finalization locking state and reboot

Usage: quillon finalize-deployment [OPTIONS]

Options:
  --help, -h    Show this help message
)"},
                         {"✅ Finalize Deployment", 22, "Next: Implement real finalize-deployment logic"}) {}

namespace {

constexpr std::string_view kJson = "json";
constexpr std::string_view kPrometheus = "prometheus";
// Each format has its own key, not one shared key, so both flags can be present in one Scan; run
// lists JSON first when it offers them to choice.
const ScanRules kMetricsRules{.options = {
                                  {{"--json"}, OptionKind::Flag, kJson},
                                  {{"--prometheus"}, OptionKind::Flag, kPrometheus},
                              }};

}  // namespace

MetricsCommand::MetricsCommand()
    : DescribedCommand({"metrics", "Display system metrics and performance information",
                        R"(quillon metrics - Display system metrics and performance information

Usage: quillon metrics [OPTIONS]

Options:
  --json                 Output metrics in JSON format
  --prometheus           Output metrics in Prometheus format
  --help, -h            Show this help message

Examples:
  quillon metrics                    # Display metrics in text format
  quillon metrics --json            # Export metrics as JSON
  quillon metrics --prometheus      # Export metrics in Prometheus format
)"}) {}

CommandResult MetricsCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kMetricsRules);
    // The last argument of choice supplies the "Text" line, so a plain "quillon metrics" needs no
    // option of its own for the default.
    Report("📊 System Metrics", 17)
        .choice(scan, {{kJson, "Output format: JSON"}, {kPrometheus, "Output format: Prometheus"}},
                "Output format: Text")
        .close("Next: Implement real metrics logic");
    return {};
}

}  // namespace quillon
