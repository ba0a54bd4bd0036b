/*
 * Checks the arguments of the package commands and prints what was asked for; no package or
 * transaction is touched. Install, uninstall, search and transaction scan their arguments against
 * a constant rule table, return an invalid-argument error when required input is missing, and
 * otherwise write a report ending in the placeholder status and a next-step line. Compose and db
 * leave all of this to PlaceholderCommand.
 */
#include "commands/packages.hpp"

#include <algorithm>

#include "commands/option_scan.hpp"
#include "commands/report.hpp"

namespace quillon {

namespace {

// Wraps the message as the error side of CommandResult; the run methods return `{}` for success.
CommandResult fail(std::string message) { return std::unexpected(ClientError::invalid_argument(std::move(message))); }

constexpr std::string_view kPackages = "packages";
// With slots left at 0, even the first word goes to the packages list and Scan::words stays empty.
// No options are listed, so anything starting with "-" is skipped: `install vim -y git` yields vim
// and git.
const ScanRules kPackageRules{.options = {}, .rest_into = kPackages};

CommandResult no_packages() { return fail("No packages specified. Use --help for usage information."); }

}  // namespace

// The raw string keeps its line breaks and show_help adds none, so the last help line must end
// inside the literal.
InstallCommand::InstallCommand()
    : DescribedCommand({"install", "Overlay additional packages", R"(quillon install - Overlay additional packages

Usage: quillon install <PACKAGES>... [OPTIONS]

Arguments:
  PACKAGES      Package names to install

Options:
  --help, -h    Show this help message
)"}) {}

CommandResult InstallCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kPackageRules);
    // Tested before the Report is built, because its constructor prints the title at once; a
    // rejected call thus prints no report.
    if (scan.all(kPackages).empty()) return no_packages();
    // The underline counts columns: 2 for the emoji, 1 for the space and 16 for the text make 19,
    // while the title's UTF-8 length is 21 bytes.
    Report("📦 Install Packages", 19)
        .list("Packages to install", scan.all(kPackages))
        .close("Next: Implement real package installation logic");
    return {};
}

UninstallCommand::UninstallCommand()
    : DescribedCommand({"uninstall", "Remove overlayed additional packages",
                        R"(quillon uninstall - Remove overlayed additional packages

Usage: quillon uninstall <PACKAGES>... [OPTIONS]

Arguments:
  PACKAGES      Package names to remove

Options:
  --help, -h    Show this help message
)"}) {}

CommandResult UninstallCommand::run(const Args& args) {
    // Uses the same rules as install, so a change to kPackageRules affects how both commands read
    // package names.
    const Scan scan = scan_options(args, kPackageRules);
    if (scan.all(kPackages).empty()) return no_packages();
    Report("🗑️  Uninstall Packages", 21)
        .list("Packages to remove", scan.all(kPackages))
        .close("Next: Implement real package removal logic");
    return {};
}

namespace {

// The rule table stores under these keys and run looks them up again. Using the constants on both
// sides matters because an unknown key is no error; it just reads as absent.
constexpr std::string_view kInstalled = "installed";
constexpr std::string_view kAvailable = "available";
constexpr std::string_view kExact = "exact";
constexpr std::string_view kRegex = "regex";
constexpr std::string_view kShowDeps = "show-deps";
constexpr std::string_view kLimit = "limit";

// No rest_into here, so plain words stay in Scan::words for search_query. Since --limit is a
// Value, `--limit 5 editor` keeps "5" out of the words and leaves "editor" as the query.
const ScanRules kSearchRules{.options = {
                                 {{"--installed"}, OptionKind::Flag, kInstalled},
                                 {{"--available"}, OptionKind::Flag, kAvailable},
                                 {{"--exact"}, OptionKind::Flag, kExact},
                                 {{"--regex"}, OptionKind::Flag, kRegex},
                                 {{"--show-deps"}, OptionKind::Flag, kShowDeps},
                                 {{"--limit"}, OptionKind::Value, kLimit},
                             }};

// An empty word does not fill the query; the first non-empty one does.
std::optional<std::string> search_query(const Scan& scan) {
    auto it = std::ranges::find_if(scan.words, [](const std::string& word) { return !word.empty(); });
    // Reached when there are no words or all are empty; run then reports a missing query.
    if (it == scan.words.end()) return std::nullopt;
    return *it;
}

}  // namespace

SearchCommand::SearchCommand()
    : DescribedCommand({"search", "Search for packages in APT repositories",
                        R"(quillon search - Search for packages in APT repositories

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
)"}) {}

CommandResult SearchCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kSearchRules);
    const auto query = search_query(scan);
    if (!query) return fail("No search query specified. Use --help for usage information.");
    // In each choice the earlier key wins: with both --installed and --available only the
    // installed line is printed, and --exact hides --regex. The limit is echoed as text without
    // being parsed as a number, and the last one given counts, so `--limit 5 --limit 9` prints 9.
    Report("🔍 Package Search", 17)
        .value("Query", query)
        .choice(scan, {{kInstalled, "Filter: Installed packages only"}, {kAvailable, "Filter: Available packages only"}})
        .choice(scan, {{kExact, "Matching: Exact package name"}, {kRegex, "Matching: Regular expression"}})
        .flag(scan, kShowDeps, "Show dependencies")
        .value("Result limit", scan.last(kLimit))
        .close("Next: Implement real package search logic");
    return {};
}

namespace {

constexpr std::string_view kAll = "all";
constexpr std::string_view kMaxAge = "max-age";

// Both spellings of the first option set the same key, so later code asks only for kAll.
const ScanRules kTransactionRules{.options = {
                                      {{"--all", "-a"}, OptionKind::Flag, kAll},
                                      {{"--max-age"}, OptionKind::Value, kMaxAge},
                                  }};

// One row of the subcommand table. TransactionCommand::run is driven by these fields, so a
// subcommand that fits them needs a new row and no new branch.
struct TransactionStep {
    std::string_view word;
    // Set when the subcommand needs the transaction id, the second word.
    std::string_view id_label;
    std::string_view next_line;
    // Writes extra lines between the id and the closing lines; null when the subcommand has none.
    // Lambdas without captures convert to this plain pointer, which lets the table be constexpr.
    void (*lines)(Report&, const Scan&) = nullptr;
};

// An empty id_label marks a subcommand that takes no id, as for list and cleanup.
constexpr TransactionStep kTransactionSteps[] = {
    {"list", {}, "Next: Implement real transaction listing logic",
     [](Report& report, const Scan& scan) {
         // The last argument is the fallback line, printed when --all was not given.
         report.choice(scan, {{kAll, "Show: All transactions"}}, "Show: Active transactions only");
     }},
    {"status", "Transaction ID", "Next: Implement real transaction status logic"},
    {"cancel", "Transaction ID to cancel", "Next: Implement real transaction cancellation logic"},
    {"rollback", "Transaction ID to rollback", "Next: Implement real transaction rollback logic"},
    {"cleanup", {}, "Next: Implement real transaction cleanup logic",
     [](Report& report, const Scan& scan) {
         // The age is pasted in as typed: `--max-age 48` prints "Max age: 48 hours". Without the
         // option no line is written.
         if (auto age = scan.last(kMaxAge)) report.line("Max age: " + *age + " hours");
     }},
};

}  // namespace

TransactionCommand::TransactionCommand()
    : DescribedCommand({"transaction", "Manage active transactions", R"(quillon transaction - Manage active transactions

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
)"}) {}

// For `transaction status tx-001` the words are "status" and "tx-001": the report shows the
// subcommand, then "Transaction ID: tx-001", then the closing lines. With no words at all it runs
// as list.
CommandResult TransactionCommand::run(const Args& args) {
    const Scan scan = scan_options(args, kTransactionRules);
    // Built before the checks because subcommand() writes its line through it, so the title and
    // the subcommand are already printed when an error is returned below.
    Report report("📋 Transaction Management", 24);
    const auto sub = subcommand(report, scan, "list", kTransactionSteps);
    // Must come before the uses of sub.step below, which is null for a word outside the table.
    if (!sub.step) return fail("Unknown subcommand: " + sub.word + ". Use --help for usage information.");
    if (!sub.step->id_label.empty()) {
        // Word 0 is the subcommand itself. Options do not shift the count, since the scan keeps
        // them out of the words.
        const auto id = scan.word(1);
        if (!id) return fail("Transaction ID required for " + sub.word + " subcommand");
        report.value(sub.step->id_label, id);
    }
    if (sub.step->lines) sub.step->lines(report, scan);
    report.close(sub.step->next_line);
    return {};
}

// Hands the base two sets of fixed data: the first serves the name, description and help, the
// second the report that PlaceholderCommand::run prints.
ComposeCommand::ComposeCommand()
    : PlaceholderCommand({"compose", "Commands to compose a tree", R"(quillon compose - Commands to compose a tree

Usage: quillon compose [OPTIONS]

Options:
  --help, -h    Show this help message
)"},
                         {"🏗️  Tree Composition", 20, "Next: Implement real tree composition logic"}) {}

// Arguments other than the help words change nothing here: `quillon db foo` prints the same report
// as `quillon db`.
DbCommand::DbCommand()
    : PlaceholderCommand({"db", "Commands to query the package database", R"(quillon db - Commands to query the package database

Usage: quillon db [OPTIONS]

Options:
  --help, -h    Show this help message
)"},
                         {"🗄️  Package Database Query", 26, "Next: Implement real package database query logic"}) {}

}  // namespace quillon
