/*
 * Holds the expected help output of the quillon commands as one constant table and hands it out
 * either whole or by command word. check_help_cases looks up a word through help_text and compares
 * the result with what show_help() and execute() print, so an entry has to match that output byte
 * for byte. A word without an entry is reported as a GoogleTest failure, which ties help_text to a
 * running test, while help_texts only exposes the table. Both functions return views into the
 * table and copy no text.
 */
#include "support/help_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace testing_support {

namespace {

// Each entry pairs a command word with its full help text. The raw string starts right after its
// opening parenthesis, so there is no blank first line, and the line break before the closing
// delimiter supplies the final newline. Only the delimiter with txt in it ends a literal, so
// quotes and parentheses stand in the text unescaped. Spaces count as well: column widths differ
// from entry to entry, and lining them up here alone would make the comparison in check_help_cases
// fail. The same goes for an editor that reindents the lines, because their indentation is part of
// the text.
const HelpText kHelpTexts[] = {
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

}  // namespace

// The span takes its length from the array type, so it covers all 24 entries in table order, and
// an added entry is included without a count to update. It points at the table itself, which
// exists until the program ends, so a caller may keep the span or walk it repeatedly. The elements
// are const, so no test can change the text that another test compares with.
std::span<const HelpText> help_texts() { return kHelpTexts; }

// Finds the help text for one command word. The word is only read during the call, so a temporary
// will do as the argument. The returned view refers to the table and not to the argument, so it
// stays valid after `word` is gone. check_help_cases still copies it into a std::string, which
// gives it the same type as the captured output it is compared with. A caller needs no check of
// its own for an unknown word, because the failure is recorded here.
std::string_view help_text(std::string_view word) {
    // The projection makes find compare only the `word` member of each entry, so the search needs
    // no lambda and never looks inside the texts. The comparison takes the whole word and is
    // case-sensitive: "initramfs" does not match the "initramfs-etc" entry, and "Status" matches
    // nothing. Likewise "reset" finds the entry of that name, although the text of "override" also
    // mentions a reset subcommand. The scan is linear and the table is not sorted, so a new entry
    // may go anywhere.
    auto found = std::ranges::find(kHelpTexts, word, &HelpText::word);
    // When nothing matches, find returns the end of the array, which points at no entry. This test
    // therefore has to come before `found` is dereferenced below.
    if (found == std::end(kHelpTexts)) {
        // ADD_FAILURE records the failure and lets the function go on, so the caller still gets a
        // value back. The fatal FAIL() would not compile here, since it expands to a plain return
        // and this function returns a view. The message names the word, so a misspelt word in a
        // HelpCase, or a command that has no entry in the table yet, can be told from a help text
        // that differs.
        ADD_FAILURE() << "no help text for " << std::string(word);
        // The empty view only satisfies the return type. What marks the test as failed is the
        // failure recorded above, so a caller should not take an empty result for the help text of
        // a command.
        return {};
    }
    // find stops at the first match, so words have to be unique: a second entry with the same word
    // would never be returned here, though help_texts() would still list it.
    return found->text;
}

}  // namespace testing_support
