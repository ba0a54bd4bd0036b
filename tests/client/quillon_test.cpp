/*
 * Runs the built client as a child process and compares its whole standard output, standard error
 * and exit status with expected text. Small builder functions put that text together from titles,
 * underlines and closing lines, and most tests pass tables of rows to one loop that runs the
 * client with logging off. Tests that depend on PATH, log events or a broken output pipe set up
 * their own runs. Comparison is byte for byte, so spaces, newlines and emoji code points all
 * count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "support/client_run.hpp"
#include "support/help_texts.hpp"
#include "support/temp_dir.hpp"

using testing_support::client_environment;
using testing_support::ClientRun;
using testing_support::help_text;
using testing_support::help_texts;
using testing_support::mask_timestamps;
using testing_support::run_quillon;

namespace {

// The text begins directly after the opening parenthesis, so there is no leading blank line, and
// it ends with a newline. A new command line here also shifts the line numbers and the total of 40
// in UsageSummariesStartInColumn27, and the help table's expected size of 24.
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

// Carries its own newline, unlike the "Next:" strings, to which report() adds one.
const std::string kClosing = "Status: Placeholder implementation\n";

// Title, underline, the report lines, the closing lines.
std::string report(const std::string& title, size_t underline, const std::vector<std::string>& lines,
                   const std::string& next) {
    // With no report lines the closing text follows the underline directly, as for reload or
    // kargs.
    std::string text = title + "\n" + std::string(underline, '=') + "\n";
    for (const auto& line : lines) text += line + "\n";
    return text + kClosing + next + "\n";
}

// The part of a report that is already on standard output when deploy, rebase or transaction
// rejects its arguments. Those rows expect this text and then an error, with no closing lines.
std::string head(const std::string& title, size_t underline) {
    return title + "\n" + std::string(underline, '=') + "\n";
}

// Text expected on standard error, always two lines. The log event for the same failure has the
// message without the symbol and the hint, so it is built separately in FinalLogEvents.
std::string invalid(const std::string& message) {
    return "❌ Invalid argument: " + message + "\n💡 Use --help for usage information\n";
}

// The status line is written out here instead of taken from kClosing, so a change of that wording
// has to be made in both places.
std::string alias(const std::string& word, const std::string& target) {
    return "Alias '" + word + "' redirects to '" + target +
           "'\nStatus: Placeholder implementation\nNext: Implement real alias redirection\n";
}

// Titles by code point.
const std::string kUpgrade = "\U0001F680 System Upgrade";
// Titles whose symbol is followed by U+FE0F have two spaces before the words, and the others have
// one. The selector is invisible in most editors but is part of the compared bytes.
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

// Deploy and rebase report this after printing their title, so their rows pair it with head() and
// not with an empty output.
const std::string kNoReference = "No reference specified. Use --help for usage information.";
// Install, uninstall and search check their arguments before printing anything, so this message
// and kNoQuery go with an empty standard output.
const std::string kNoPackages = "No packages specified. Use --help for usage information.";
const std::string kNoQuery = "No search query specified. Use --help for usage information.";

// Like the four helpers after it, this only builds expected text and runs nothing. It fixes the
// title, underline length and closing line, leaving the rows to state what their options change.
std::string upgrade(const std::vector<std::string>& lines) {
    return report(kUpgrade, 17, lines, "Next: Implement real upgrade logic");
}
// The argument is the complete line, label included, as in "Target deployment: Previous
// deployment".
std::string rollback(const std::string& target) {
    return report(kRollback, 19, {target}, "Next: Implement real rollback logic");
}
std::string deploy(const std::vector<std::string>& lines) {
    return report(kDeploy, 25, lines, "Next: Implement real deployment logic");
}
std::string rebase(const std::vector<std::string>& lines) {
    return report(kRebase, 26, lines, "Next: Implement real rebase logic");
}
// Here next is just the word that varies: "listing" becomes "Next: Implement real transaction
// listing logic".
std::string transaction(const std::vector<std::string>& lines, const std::string& next) {
    return report(kTransaction, 24, lines, "Next: Implement real transaction " + next + " logic");
}

// The defaults describe a successful run, so such a row needs only arguments and output. Rows are
// filled by position, so reordering the fields would change the meaning of every table; out and
// err have the same type and could be swapped without a compile error.
struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err = "";
    int status = 0;
};

// Quotes each argument so that an empty word or a trailing space can be seen in a failure message:
// the arguments "status " and "--help" read as quillon 'status ' '--help'.
std::string describe(const std::vector<std::string>& args) {
    std::string text = "quillon";
    for (const auto& arg : args) text += " '" + arg + "'";
    return text;
}

// Logging is turned off because log lines go to standard output and would mix with the compared
// text. The checks are EXPECT, not ASSERT, so one failing row still shows all three results and
// the remaining rows run too.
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
    // Stops the test if the table is not complete. Without it, an empty table would build no rows
    // and the test would pass without running the client.
    ASSERT_EQ(help_texts().size(), 24u);
    std::vector<Row> rows;
    // Two rows for each command, 48 runs in all. The second puts "-h" between unknown options, to
    // show that help is found at any position and wins over arguments the command does not know.
    for (const auto& [word, help] : help_texts()) {
        rows.push_back({{std::string(word), "--help"}, std::string(help)});
        rows.push_back({{std::string(word), "--no-such-option", "-h", "--install"}, std::string(help)});
    }
    expect_rows(rows);
}

TEST(Quillon, DefaultReports) {
    // Covers each command in the usage list except status, whose output depends on PATH and which
    // has its own test. Rows without an error field expect an empty standard error and exit status
    // 0. The five commands that need an argument fail with status 1: deploy and rebase after their
    // title, install, uninstall and search before any output.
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
    // Passes a complete environment of its own instead of using client_environment, so that PATH
    // names a directory where no ostree program can be found, whatever is installed on the
    // machine.
    ClientRun run = run_quillon({"status"}, {"PATH=/nonexistent", "NO_COLOR=1", "QUILLON_LOG_LEVEL=off"});
    // A missing ostree is reported as a normal line and is not a failure: standard error stays
    // empty and the exit status is 0.
    EXPECT_EQ(run.out, "\U0001F4CA System Status\n================\nOSTree: Not available\n"
                       "Status: Placeholder implementation\nNext: Implement real OSTree integration\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(Quillon, ChoiceLinesFollowTheirPriority) {
    // When several options compete, a fixed ranking picks one line. Rows list the weaker options
    // first, so the winner is never simply the first one given, and following rows drop the
    // strongest to reveal the next. For upgrade the ranking is preview, check, cache, download:
    // with "--download-only", "-C" and "--check" the mode is the check. The search rows combine
    // two independent choices, filter and matching, and each prints its own line.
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
    // Each transaction row adds its "Subcommand:" line to this. That line is printed before the ID
    // and the name are checked, so it appears even for an unknown subcommand.
    const std::string title = head(kTransaction, 24);
    // Some rows contain a word that looks like the missing argument but belongs to an option:
    // "vim" goes with "--install", "debian/stable" with "--branch" and "5" with "--limit". They
    // must still fail with status 1. In the search row the empty word does not count as a query
    // either.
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
    // An alias does not run its target: the notice is the whole output and the exit status is 0.
    // The words after it have no effect, so even "--help" gives the notice and not the help of the
    // target command.
    expect_rows({
        {{"update"}, alias("update", "upgrade")},
        {{"update", "--help"}, alias("update", "upgrade")},
        {{"pkg-add", "vim", "-h"}, alias("pkg-add", "install")},
        {{"pkg-remove"}, alias("pkg-remove", "uninstall")},
        {{"remove", "--help", "vim"}, alias("remove", "uninstall")},
    });
}

TEST(Quillon, GlobalWords) {
    // The first word decides and the rest is ignored: "-h", "--version" prints the usage, while
    // "--version", "--help" prints the version. For the same reason "help", "status" gives the
    // general usage and not the help for status. A run with no words at all is a successful
    // request for the usage.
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
    // Near-misses of valid words: matching is case-sensitive, does not trim spaces and does not
    // treat "_" as "-". The word "help" is accepted without dashes, but "version" is not. The
    // empty string is an unknown command, unlike an empty argument list, which prints the usage.
    for (std::string word : {"-v", "version", "", "Status", "STATUS", "status ", "refresh_md", "alias", "--Version",
                             "HELP", "-help"}) {
        // The trailing "--help" shows that a help word does not rescue an unknown command; the
        // error still comes, with status 1 and no output.
        rows.push_back({{word, "--help"}, "", invalid("Unknown command: " + word), 1});
    }
    // Bytes that are not UTF-8 reach the command as U+FFFD.
    rows.push_back({{"st\xff" "tus"}, "", invalid("Unknown command: st\uFFFDtus"), 1});
    expect_rows(rows);
}

TEST(Quillon, UsageSummariesStartInColumn27) {
    ClientRun run = run_quillon({"help"}, client_environment({"QUILLON_LOG_LEVEL=off"}));
    std::vector<std::string> lines;
    // Holds the offset where the next line begins. Each step of the loop moves it just past a
    // newline, so at the end it equals the output size only if nothing follows the last newline.
    size_t start = 0;
    // The loop condition gives end its value before anything reads it, both in the body and in the
    // step that advances start.
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(run.out.substr(start, end - start));
    }
    EXPECT_EQ(start, run.out.size()) << "the last line ends with a newline";
    // Has to be an ASSERT: the loop below indexes lines by fixed numbers, and a shorter text would
    // be read out of bounds.
    ASSERT_EQ(lines.size(), 40u);
    // Command lines 6-29 and option lines 32-33 (1-based).
    std::vector<size_t> entries;
    // The 24 command lines. The two option lines are added separately because a blank line and the
    // "Options:" heading lie between the two groups.
    for (size_t n = 6; n <= 29; ++n) entries.push_back(n);
    entries.push_back(32);
    entries.push_back(33);
    for (size_t n : entries) {
        const std::string& line = lines[n - 1];
        // Ensures that index 26 exists before it is read below.
        ASSERT_GT(line.size(), 26u) << line;
        EXPECT_EQ(line.substr(0, 2), "  ") << line;
        EXPECT_NE(line[2], ' ') << line;
        // Index 25 is the last column before the summary and must be blank, so the longest name
        // still leaves a gap. For "finalize-deployment", 2 spaces, 19 letters and 5 spaces make 26
        // characters, which puts the summary at index 26, column 27. Byte index and column agree
        // because these lines are plain ASCII.
        EXPECT_EQ(line[25], ' ') << line;
        EXPECT_NE(line[26], ' ') << "summary in column 27: " << line;
    }
}

// With the default level the log lines come around the output; timestamps are masked.
TEST(Quillon, FinalLogEvents) {
    // Ends before the level name, so each row adds "info" and a newline itself.
    const std::string init = "<TS>  INFO main ThreadId(01) quillon::lib::logging: Logging system initialized with level: ";
    const std::string start = "<TS>  INFO main ThreadId(01) quillon: quillon starting with enhanced logging...\n";
    const std::string done = "<TS>  INFO main ThreadId(01) quillon: quillon completed successfully\n";
    // The failure event goes to standard output with the other log lines, so it belongs in the out
    // field. The message for the user goes to standard error, and failing rows therefore state the
    // same error twice in different forms.
    auto failed = [](const std::string& rest) {
        return "<TS> ERROR main ThreadId(01) quillon: quillon failed with exit code 1: " + rest + "\n";
    };
    // Differs from Row in having an environment for each case, since the log level is what changes
    // here. With the level at "error" a successful upgrade prints its bare report, while a failing
    // rebase adds a single log line after its title.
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
        {{"cancel", "--help"}, client_environment(), init + "info\n" + start + std::string(help_text("cancel")) + done},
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
        // Only the actual output is masked; the expected strings already contain the <TS> marker.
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
    // The order of the redirections matters. Opening the fifo for reading and writing on
    // descriptor 4 does not block on Linux, and it gives descriptor 5 a reader, without which
    // opening for writing alone would wait. Closing 4 then leaves 5 as a write end with no reader.
    // With sh -c, the first argument after the script becomes $0, here the client binary, followed
    // by the directory and the command word. The exit status is echoed to standard error because
    // the shell's own status would be that of echo.
    const std::string script =
        "mkfifo \"$1/fifo\" && exec 4<>\"$1/fifo\" 5>\"$1/fifo\" 4<&- && "
        "\"$0\" \"$2\" >&5; echo \"exit $?\" >&2";
    // Deploy without a reference has already failed with its own error, so that error is kept and
    // the broken pipe is not reported on top of it. The other two would have succeeded, and the
    // failed write turns them into status 1.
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
        // Logging stays at its default level, so the log lines meet the closed pipe as well. The
        // exact comparison of standard error shows that their failed writes add no further
        // messages.
        options.environment = client_environment();
        auto result = common::run_process("sh", {"-c", script, QUILLON_BIN, dir.path().string(), c.word}, options);
        ASSERT_TRUE(result);
        // The client writes to the fifo and the echo goes to standard error, so nothing should
        // reach the shell's own standard output.
        EXPECT_EQ(result->stdout_data, "");
        EXPECT_EQ(result->stderr_data, c.err) << c.word;
        // All cases share one temporary directory, and mkfifo fails if the name already exists, so
        // the fifo has to go before the next round.
        std::filesystem::remove(dir / "fifo");
    }
}
