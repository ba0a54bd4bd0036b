/*
 * Reports what the initramfs, initramfs-etc, kargs, reload and cancel commands were asked to do,
 * without changing the system. The two that take options scan their arguments against a rules
 * table and then read the result by key, so a key string in a table must match the one used in
 * run(). The other three hand their texts to PlaceholderCommand and define no run() here. Help
 * text, rules and report lines are separate, so a new option needs an entry in all three.
 */
#include "commands/system/boot.hpp"

#include "commands/option_scan.hpp"
#include "commands/report.hpp"

namespace quillon {

namespace {

using enum OptionKind;

// Used by both rules tables below and must stay above them: namespace-scope constants in one file
// that need run-time initialisation get it in the order of their definitions.
const OptionSpec kLockFinalization{{"--lock-finalization"}, Flag, "lock-finalization"};

// The raw string begins right after its opening parenthesis, so the help has no blank first line,
// and it ends with a line break. Inside the text, a closing parenthesis followed directly by a
// double quote would end the literal early.
const CommandInfo kInitramfsInfo{"initramfs", "Enable or disable local initramfs regeneration",
                                 R"(quillon initramfs - Manage initramfs regeneration for OSTree deployments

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
)"};

// "--disable" is recognised but changes nothing in the report.
const ScanRules kInitramfsRules{
    .options = {{{"--enable"}, Flag, "enable"}, {{"--disable"}, Flag, "disable"}, {{"--reboot", "-r"}, Flag, "reboot"},
                kLockFinalization, {{"--arg"}, Value, "arg"}},
    .slots = 0,
    .rest_into = "arg",
};

const CommandInfo kInitramfsEtcInfo{"initramfs-etc", "Add files to the initramfs",
                                    R"(quillon initramfs-etc - Add files to the initramfs

Usage: quillon initramfs-etc [OPTIONS]

Options:
  --help, -h    Show this help message
)"};

// This help is fixed text and is not built from kKargsRules, so an option that is renamed in one
// has to be renamed in the other by hand.
const CommandInfo kKargsInfo{"kargs", "Query or modify kernel arguments for OSTree deployments",
                             R"(quillon kargs - Query or modify kernel arguments for OSTree deployments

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
)"};

// No short forms: "-r" is an unknown option here. The words form a list of
// their own, apart from the "--append" values.
const ScanRules kKargsRules{
    .options = {{{"--reboot"}, Flag, "reboot"},
                kLockFinalization,
                {{"--unchanged-exit-77"}, Flag, "unchanged-exit-77"},
                {{"--import-proc-cmdline"}, Flag, "import-proc-cmdline"},
                {{"--editor"}, Flag, "editor"},
                {{"--deploy-index"}, Value, "deploy-index"},
                {{"--append"}, Value, "append"},
                {{"--replace"}, Value, "replace"},
                {{"--delete"}, Value, "delete"},
                {{"--append-if-missing"}, Value, "append-if-missing"},
                {{"--delete-if-present"}, Value, "delete-if-present"}},
    .slots = 0,
    .rest_into = {},
};

const CommandInfo kReloadInfo{"reload", "Reload daemon configuration",
                              R"(quillon reload - Reload daemon configuration

Usage: quillon reload

Description:
  Reloads the quillond daemon configuration without restarting the service.
  This is useful after making changes to configuration files.

Options:
  --help, -h    Show this help message

Examples:
  quillon reload                    # Reload daemon configuration
)"};

const CommandInfo kCancelInfo{"cancel", "Cancel an active transaction",
                              R"(quillon cancel - Cancel an active transaction

Usage: quillon cancel [OPTIONS]

Options:
  --help, -h    Show this help message
)"};

}  // namespace

InitramfsCommand::InitramfsCommand() : DescribedCommand(kInitramfsInfo) {}

// Plain words and "--arg" values meet under the key "arg", because the rules send the words there.
// `initramfs --enable quiet` therefore prints the enable action and then "Custom arguments:
// quiet".
CommandResult InitramfsCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kInitramfsRules);
    // The Report is a temporary that lives until the end of this statement, so the chain has to
    // stay one expression. When "enable" is off, the choice falls back to the status line, which
    // is also what a call without arguments prints.
    Report("🔧 Initramfs Management", 23)
        .choice(scan, {{"enable", "Action: Enable initramfs regeneration"}}, "Action: Show current status")
        .list("Custom arguments", scan.all("arg"))
        .flag(scan, "reboot", "Reboot")
        .flag(scan, "lock-finalization", "Lock finalization")
        .close("Next: Implement real initramfs logic");
    // scan_options() hands back a Scan and no error value, so this method has no error return of
    // its own and ends in success for whatever was scanned.
    return {};
}

// There is no rules table for this command, and nothing here reads its arguments; the constructor
// supplies the help, the title and the closing line.
InitramfsEtcCommand::InitramfsEtcCommand()
    : PlaceholderCommand(kInitramfsEtcInfo, {"📁 Initramfs-etc Management", 28, "Next: Implement real initramfs-etc logic"}) {}

KargsCommand::KargsCommand() : DescribedCommand(kKargsInfo) {}

// Words and "--append" values are kept as two lists with labels of their own: `kargs debug
// --append quiet` prints "Kernel arguments to append: debug" and then "Arguments to append:
// quiet".
CommandResult KargsCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kKargsRules);
    // The lines follow the order of this chain, not the order on the command line. The deploy
    // index is printed as the text that was given and is not parsed as a number here. Empty lists,
    // absent values and flags that are off print nothing, so a bare `kargs` shows just the title,
    // the underline and the two closing lines.
    Report("⚙️  Kernel Arguments Management", 31)
        .list("Kernel arguments to append", scan.words)
        .list("Arguments to append", scan.all("append"))
        .list("Arguments to replace", scan.all("replace"))
        .list("Arguments to delete", scan.all("delete"))
        .list("Arguments to append if missing", scan.all("append-if-missing"))
        .list("Arguments to delete if present", scan.all("delete-if-present"))
        .value("Deploy index", scan.last("deploy-index"))
        .flag(scan, "reboot", "Reboot")
        .flag(scan, "lock-finalization", "Lock finalization")
        .flag(scan, "unchanged-exit-77", "Exit 77 if unchanged")
        .flag(scan, "import-proc-cmdline", "Import from /proc/cmdline")
        .flag(scan, "editor", "Editor mode")
        .close("Next: Implement real kargs logic");
    return {};
}

// Works like the initramfs-etc command: to give it options, it would need a rules table and a
// run() of its own, as kargs has.
ReloadCommand::ReloadCommand()
    : PlaceholderCommand(kReloadInfo, {"🔄 Reload Daemon Configuration", 30, "Next: Implement real reload logic"}) {}

CancelCommand::CancelCommand()
    : PlaceholderCommand(kCancelInfo, {"❌ Cancel Active Transaction", 29, "Next: Implement real cancel logic"}) {}

}  // namespace quillon
