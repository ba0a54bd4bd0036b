/*
 * Checks the package-related commands by running them inside the test program and comparing each
 * printed line and error with fixed expectations. A case gives a label, the arguments, the
 * expected output lines and the expected error, and the shared check functions receive the
 * command's make function along with the table. Small lambdas add the title and other repeated
 * lines, so a table row holds just what its arguments change. The tests share constants but no
 * mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/packages.hpp"
#include "support/command_cases.hpp"
#include "support/help_texts.hpp"

namespace {

using namespace quillon;
using namespace testing_support;

// Underline lengths are passed as literals because they do not follow from the title's code point
// count: the install title has 18 code points and an underline of 19, while the transaction title
// has 24 and 24.
std::string bar(size_t count) { return std::string(count, '='); }

// Second-to-last line of a successful report, directly before the "Next:" line. Cases that expect
// an error leave both out.
const std::string kClose = "Status: Placeholder implementation";

// The descriptions belong to each command's own help text and need not equal the summary in the
// client's usage list: search names APT repositories here but not there.
const HelpCase kHelpCases[] = {
    {make<InstallCommand>, "install", "Overlay additional packages"},
    {make<UninstallCommand>, "uninstall", "Remove overlayed additional packages"},
    {make<SearchCommand>, "search", "Search for packages in APT repositories"},
    {make<TransactionCommand>, "transaction", "Manage active transactions"},
    {make<ComposeCommand>, "compose", "Commands to compose a tree"},
    {make<DbCommand>, "db", "Commands to query the package database"},
};

// show_help and every way of asking execute for help print the same text;
// the help check wins over errors the arguments would otherwise cause.
TEST(PackageCommands, HelpTexts) {
    // Each list holds an exact "-h" or "--help", placed first, in the middle or last, and next to
    // words that would matter otherwise: a package name, an unknown option and an empty argument.
    // An empty list would not fit here, since without a help word the commands go on to their
    // normal report or error.
    const std::vector<Args> asks = {
        {"--help"}, {"-h"}, {"vim", "-h"}, {"-h", "--help"}, {"--unknown", "--help", "word"}, {"", "-h"},
    };
    check_help_cases(kHelpCases, asks);
}

// "-h" is the help even where a value option would have taken it as its value.
TEST(PackageCommands, HelpWordAsOptionValue) {
    // The expected column is a list of lines, so the stored help text is split once here and
    // reused by several rows.
    const Lines search_help = lines_of(help_text("search"));
    const Lines transaction_help = lines_of(help_text("transaction"));
    // Had "--limit" taken "-h" as its value, the first row would print a report with "Result
    // limit: -h" and the second would fail for want of a query. The empty error column shows that
    // the help check runs before either can happen.
    check_cases(make<SearchCommand>, {
                                   {"limit value", {"--limit", "-h", "vim"}, search_help, {}},
                                   {"limit value, no query", {"--limit", "-h"}, search_help, {}},
                               });
    // Without the help word these rows would end in three different ways: a cleanup report, a
    // missing transaction ID and an unknown subcommand. All must give the same help and no error.
    check_cases(make<TransactionCommand>, {
                                        {"max-age value", {"cleanup", "--max-age", "-h"}, transaction_help, {}},
                                        {"instead of a missing id", {"status", "-h"}, transaction_help, {}},
                                        {"instead of an unknown subcommand", {"bogus", "--help"}, transaction_help, {}},
                                    });
}

const std::string kInstallTitle = "\U0001F4E6 Install Packages";
// Shared by the install and uninstall tests. The error comes with no output at all, not even the
// title.
const std::string kNoPackages = "No packages specified. Use --help for usage information.";

TEST(PackageCommands, Install) {
    const std::string next = "Next: Implement real package installation logic";
    // Words that start with a dash are dropped and all others are packages, kept in order with
    // repeats and joined by ", ". An empty argument counts as a package, so "vim", "", "git"
    // prints "vim, , git". Help words must match exactly: "-hv" or "--help=yes" is just another
    // option, which leaves no package and gives the error.
    check_cases(make<InstallCommand>,
          {
              {"no arguments", {}, {}, kNoPackages},
              {"only options", {"-y", "--foo", "--"}, {}, kNoPackages},
              {"near-misses of the help words are options", {"-H", "--HELP", "-help", "--help=yes", "-hv"}, {}, kNoPackages},
              {"one package", {"vim"}, {kInstallTitle, bar(19), "Packages to install: vim", kClose, next}, {}},
              {"options between packages", {"vim", "-y", "git", "--", "curl"},
               {kInstallTitle, bar(19), "Packages to install: vim, git, curl", kClose, next}, {}},
              {"empty argument is a package", {""}, {kInstallTitle, bar(19), "Packages to install: ", kClose, next}, {}},
              {"empty item between separators", {"vim", "", "git"},
               {kInstallTitle, bar(19), "Packages to install: vim, , git", kClose, next}, {}},
              {"repeats are kept", {"vim", "vim"}, {kInstallTitle, bar(19), "Packages to install: vim, vim", kClose, next}, {}},
          });
}

TEST(PackageCommands, Uninstall) {
    // This title has two spaces after U+FE0F. Both the selector and the spacing are part of the
    // comparison, so an editor that normalises them would break the test.
    const std::string title = "\U0001F5D1\uFE0F  Uninstall Packages";
    const std::string next = "Next: Implement real package removal logic";
    // The last row holds one empty name and one option. The name makes the package list non-empty,
    // so the result is a report whose package line ends in a space, not the missing-package error.
    check_cases(make<UninstallCommand>,
          {
              {"no arguments", {}, {}, kNoPackages},
              {"only options", {"--all", "-r"}, {}, kNoPackages},
              {"two packages", {"vim", "git"}, {title, bar(21), "Packages to remove: vim, git", kClose, next}, {}},
              {"empty argument is a package", {"", "--x"}, {title, bar(21), "Packages to remove: ", kClose, next}, {}},
          });
}

TEST(PackageCommands, Search) {
    const std::string title = "\U0001F50D Package Search";
    const std::string next = "Next: Implement real package search logic";
    // Expected whenever no non-empty word is left as the query. Unlike install, search does not
    // count an empty argument, so two empty words still give this error.
    const std::string no_query = "No search query specified. Use --help for usage information.";
    // Wraps the lines that vary in the title, underline and closing lines, so report({"Query:
    // vim"}) yields five lines. It captures title and next by reference, which holds because it is
    // called only within this test.
    auto report = [&](Lines middle) {
        Lines lines = {title, bar(17)};
        lines.insert(lines.end(), middle.begin(), middle.end());
        lines.push_back(kClose);
        lines.push_back(next);
        return lines;
    };
    // "--limit" takes the following word whatever it looks like: in "--limit", "--exact", "vim"
    // the limit is "--exact" and no matching line appears. The last limit wins, and one with no
    // word after it is ignored. The first non-empty word that is neither an option nor a limit
    // value becomes the query. Report lines keep a fixed order (query, filter, matching,
    // dependencies, limit) however the options are arranged, as the last row shows.
    check_cases(make<SearchCommand>,
          {
              {"no arguments", {}, {}, no_query},
              {"only an empty word", {"", ""}, {}, no_query},
              {"only flags", {"--installed", "--exact"}, {}, no_query},
              {"the limit takes the only word", {"--limit", "vim"}, {}, no_query},
              {"query", {"vim"}, report({"Query: vim"}), {}},
              {"first non-empty word", {"", "vim"}, report({"Query: vim"}), {}},
              {"later words ignored", {"web", "server"}, report({"Query: web"}), {}},
              {"empty word after the query ignored", {"vim", ""}, report({"Query: vim"}), {}},
              {"installed", {"--installed", "vim"}, report({"Query: vim", "Filter: Installed packages only"}), {}},
              {"available", {"vim", "--available"}, report({"Query: vim", "Filter: Available packages only"}), {}},
              {"installed over available", {"--available", "--installed", "vim"},
               report({"Query: vim", "Filter: Installed packages only"}), {}},
              {"exact", {"--exact", "vim"}, report({"Query: vim", "Matching: Exact package name"}), {}},
              {"regex", {"--regex", "vim"}, report({"Query: vim", "Matching: Regular expression"}), {}},
              {"exact over regex", {"--regex", "--exact", "vim"}, report({"Query: vim", "Matching: Exact package name"}), {}},
              {"show deps", {"--show-deps", "vim"}, report({"Query: vim", "Show dependencies: Enabled"}), {}},
              {"limit", {"--limit", "5", "vim"}, report({"Query: vim", "Result limit: 5"}), {}},
              {"limit not validated", {"vim", "--limit", "many"}, report({"Query: vim", "Result limit: many"}), {}},
              {"last limit wins", {"vim", "--limit", "1", "--limit", "2"}, report({"Query: vim", "Result limit: 2"}), {}},
              {"limit takes an option word verbatim", {"--limit", "--exact", "vim"},
               report({"Query: vim", "Result limit: --exact"}), {}},
              {"trailing limit ignored", {"vim", "--limit"}, report({"Query: vim"}), {}},
              {"joined forms ignored", {"--limit=5", "--exact=1", "vim"}, report({"Query: vim"}), {}},
              {"every line, in report order",
               {"--limit", "9", "--show-deps", "--regex", "--available", "--", "-h1", "editor"},
               report({"Query: editor", "Filter: Available packages only", "Matching: Regular expression",
                       "Show dependencies: Enabled", "Result limit: 9"}),
               {}},
          });
}

TEST(PackageCommands, Transaction) {
    const std::string title = "\U0001F4CB Transaction Management";
    const Lines head = {title, bar(24)};
    // Adds only the title and underline, not the closing lines, because the error rows stop right
    // after the "Subcommand:" line. It works on a copy of head, so rows cannot affect each other.
    auto lines = [&](Lines rest) {
        Lines all = head;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const std::string list_next = "Next: Implement real transaction listing logic";
    const std::string cleanup_next = "Next: Implement real transaction cleanup logic";
    // The first free word is the subcommand and the second the ID, after "--max-age" has taken its
    // value. So "--max-age", "status" falls back to list, and "rollback", "--max-age", "tx-1" has
    // no ID left. An empty ID is accepted, but an empty subcommand is unknown and does not mean
    // list. The subcommand line is printed before validation, which is why error rows still expect
    // it. Options that a subcommand does not use are ignored without an error.
    check_cases(make<TransactionCommand>,
          {
              {"default is list", {},
               lines({"Subcommand: list", "Show: Active transactions only", kClose, list_next}), {}},
              {"short all", {"-a"}, lines({"Subcommand: list", "Show: All transactions", kClose, list_next}), {}},
              {"list all", {"list", "--all", "--all"},
               lines({"Subcommand: list", "Show: All transactions", kClose, list_next}), {}},
              {"list ignores the id and max age", {"list", "tx-1", "--max-age", "3"},
               lines({"Subcommand: list", "Show: Active transactions only", kClose, list_next}), {}},
              {"max age consumes the subcommand word", {"--max-age", "status"},
               lines({"Subcommand: list", "Show: Active transactions only", kClose, list_next}), {}},
              {"status", {"status", "tx-001"},
               lines({"Subcommand: status", "Transaction ID: tx-001", kClose,
                      "Next: Implement real transaction status logic"}),
               {}},
              {"status ignores all and max age", {"--all", "status", "--max-age", "5", "tx-001", "extra"},
               lines({"Subcommand: status", "Transaction ID: tx-001", kClose,
                      "Next: Implement real transaction status logic"}),
               {}},
              {"empty id counts", {"status", ""},
               lines({"Subcommand: status", "Transaction ID: ", kClose,
                      "Next: Implement real transaction status logic"}),
               {}},
              {"cancel", {"cancel", "tx-002"},
               lines({"Subcommand: cancel", "Transaction ID to cancel: tx-002", kClose,
                      "Next: Implement real transaction cancellation logic"}),
               {}},
              {"rollback", {"rollback", "tx-003"},
               lines({"Subcommand: rollback", "Transaction ID to rollback: tx-003", kClose,
                      "Next: Implement real transaction rollback logic"}),
               {}},
              {"cleanup", {"cleanup"}, lines({"Subcommand: cleanup", kClose, cleanup_next}), {}},
              {"cleanup max age", {"cleanup", "--max-age", "24"},
               lines({"Subcommand: cleanup", "Max age: 24 hours", kClose, cleanup_next}), {}},
              {"cleanup last max age, not validated", {"--max-age", "1", "cleanup", "--max-age", "week", "-a"},
               lines({"Subcommand: cleanup", "Max age: week hours", kClose, cleanup_next}), {}},
              {"cleanup trailing max age", {"cleanup", "--max-age"},
               lines({"Subcommand: cleanup", kClose, cleanup_next}), {}},
              {"status without id", {"status"}, lines({"Subcommand: status"}),
               "Transaction ID required for status subcommand"},
              {"cancel without id", {"cancel", "--all"}, lines({"Subcommand: cancel"}),
               "Transaction ID required for cancel subcommand"},
              {"rollback without id", {"rollback", "--max-age", "tx-1"}, lines({"Subcommand: rollback"}),
               "Transaction ID required for rollback subcommand"},
              {"case-sensitive", {"LIST"}, lines({"Subcommand: LIST"}),
               "Unknown subcommand: LIST. Use --help for usage information."},
              {"unknown with id", {"show", "tx-1"}, lines({"Subcommand: show"}),
               "Unknown subcommand: show. Use --help for usage information."},
              {"empty subcommand", {""}, lines({"Subcommand: "}),
               "Unknown subcommand: . Use --help for usage information."},
          });
}

TEST(PackageCommands, PlaceholderOnly) {
    // A row carries the title, the underline length and the closing "Next:" line. There is no
    // place for other report lines, as these commands print none.
    const PlaceholderCase placeholders[] = {
        {make<ComposeCommand>, "compose", "\U0001F3D7\uFE0F  Tree Composition", 20,
         "Next: Implement real tree composition logic"},
        {make<DbCommand>, "db", "\U0001F5C4\uFE0F  Package Database Query", 26,
         "Next: Implement real package database query logic"},
    };
    // Both argument lists must lead to the same report. The second mixes a word, options, an empty
    // argument and "--" with "-H" and "--help=1", which are not exact help words and so must not
    // bring up the help.
    check_placeholder_cases(placeholders, {{}, {"vim", "--all", "", "--", "-H", "--help=1"}});
}

}  // namespace
