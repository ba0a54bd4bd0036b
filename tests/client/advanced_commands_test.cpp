/*
 * Checks what the advanced commands report for given arguments, using tables of argument lists and
 * expected reports. The help table covers all eight commands with one shared set of requests.
 * Override, reset, refresh-md and metrics each have their own table because their options change
 * the report, while the other four share one placeholder test. The expected reports come from
 * report(), to which each test passes its title, its middle lines and its closing "Next:" line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/advanced/advanced.hpp"
#include "support/command_cases.hpp"

namespace {

using namespace quillon;
using namespace testing_support;

// Each row joins a command's maker with its name and description. The reset and
// finalize-deployment descriptions are longer than the ones in the client's usage text, so the two
// sets cannot be compared word for word.
const HelpCase kHelpCases[] = {
    {make<OverrideCommand>, "override", "Manage base package overrides"},
    {make<ResetCommand>, "reset", "Remove all mutations from the system"},
    {make<RefreshMdCommand>, "refresh-md", "Generate package repository metadata"},
    {make<ApplyLiveCommand>, "apply-live", "Apply pending deployment changes to booted deployment"},
    {make<UsroverlayCommand>, "usroverlay", "Apply a transient overlayfs to /usr"},
    {make<CleanupCommand>, "cleanup", "Clear cached/pending data"},
    {make<FinalizeDeploymentCommand>, "finalize-deployment",
     "Unset the finalization locking state of the staged deployment and reboot"},
    {make<MetricsCommand>, "metrics", "Display system metrics and performance information"},
};

// Each request contains --help or -h: alone, after a subcommand and its package, or between other
// options. Help is therefore expected wherever the flag stands, even when the remaining arguments
// would be valid input.
TEST(AdvancedCommands, HelpTexts) {
    const std::vector<Args> asks = {
        {"--help"}, {"-h"}, {"remove", "vim", "--help"}, {"-r", "-h", "-f"}, {"--json", "--help", "--prometheus"},
    };
    check_help_cases(kHelpCases, asks);
}

// The first argument that is not an option is the subcommand and the later ones are packages.
// Options may come first: "--all -r replace" still selects replace.
TEST(AdvancedCommands, Override) {
    const std::string title = "\U0001F504 Package Override Management";
    auto override_report = [&](const Lines& middle, const std::string& next) { return report(title, 29, middle, next); };
    // Used for help and for words that are not a known subcommand. Matching is case-sensitive, so
    // "Remove" gets this line too, and its package is left out of the report.
    const std::string generic = "Next: Implement real package override logic";
    const std::string replace = "Next: Implement real package override replace logic";
    const std::string remove = "Next: Implement real package override remove logic";
    const std::string reset = "Next: Implement real package override reset logic";
    // Empty strings count as arguments. An empty first word is a subcommand of its own and does
    // not fall back to help, and the packages "" and "vim" are joined as ", vim". For reset, the
    // packages line appears only when a package was given.
    check_cases(make<OverrideCommand>,
          {
              {"default is help", {}, override_report({"Subcommand: help"}, generic)},
              {"replace", {"replace", "vim", "git"},
               override_report({"Subcommand: replace", "Packages to replace: vim, git"}, replace)},
              {"remove", {"remove", "vim"}, override_report({"Subcommand: remove", "Packages to remove: vim"}, remove)},
              {"reset without packages", {"reset"}, override_report({"Subcommand: reset"}, reset)},
              {"reset ignores options", {"reset", "--all"}, override_report({"Subcommand: reset"}, reset)},
              {"reset with packages", {"reset", "vim"},
               override_report({"Subcommand: reset", "Packages to reset: vim"}, reset)},
              {"options before the subcommand", {"--all", "-r", "replace", "", "vim"},
               override_report({"Subcommand: replace", "Packages to replace: , vim"}, replace)},
              {"unknown subcommand hides its packages", {"upgrade", "vim"},
               override_report({"Subcommand: upgrade"}, generic)},
              {"help word given", {"help", "vim"}, override_report({"Subcommand: help"}, generic)},
              {"case-sensitive", {"Remove", "vim"}, override_report({"Subcommand: Remove"}, generic)},
              {"empty subcommand", {"", "vim"}, override_report({"Subcommand: "}, generic)},
          });
}

// Only one action is reported however many are asked for: overlays win over overrides, and
// overrides over initramfs. The order of the flags does not matter, so "-i -l" still gives the
// overlays action. Without any of them the action is to remove all mutations.
TEST(AdvancedCommands, Reset) {
    const std::string title = "\U0001F504 System Reset";
    const std::string next = "Next: Implement real reset logic";
    auto reset_report = [&](const Lines& middle) { return report(title, 15, middle, next); };
    // Options count only when spelled exactly: "-rl", "--reboot=yes" and "-R" change nothing, and
    // they are not taken as packages either. Options and packages may be mixed, but the report
    // keeps its own order of action, packages, reboot and lock finalization. Giving both -r and
    // --reboot still prints one reboot line.
    check_cases(make<ResetCommand>,
          {
              {"default action", {}, reset_report({"Action: Remove all mutations"})},
              {"overlays", {"--overlays"}, reset_report({"Action: Remove package overlays"})},
              {"overlays over overrides", {"-o", "-l"}, reset_report({"Action: Remove package overlays"})},
              {"overlays over initramfs", {"-i", "-l"}, reset_report({"Action: Remove package overlays"})},
              {"overrides", {"--overrides"}, reset_report({"Action: Remove package overrides"})},
              {"overrides over initramfs", {"--initramfs", "-o"}, reset_report({"Action: Remove package overrides"})},
              {"initramfs", {"-i"}, reset_report({"Action: Stop initramfs regeneration"})},
              {"packages", {"vim", "git"},
               reset_report({"Action: Remove all mutations", "Packages to install after reset: vim, git"})},
              {"empty package", {""}, reset_report({"Action: Remove all mutations", "Packages to install after reset: "})},
              {"reboot once", {"-r", "--reboot"}, reset_report({"Action: Remove all mutations", "Reboot: Enabled"})},
              {"lock finalization", {"--lock-finalization"},
               reset_report({"Action: Remove all mutations", "Lock finalization: Enabled"})},
              {"joined forms ignored", {"-rl", "--reboot=yes", "--", "-R"}, reset_report({"Action: Remove all mutations"})},
              {"every line, in report order", {"--lock-finalization", "vim", "-r", "-o", "git", "-i"},
               reset_report({"Action: Remove package overrides", "Packages to install after reset: vim, git",
                             "Reboot: Enabled", "Lock finalization: Enabled"})},
          });
}

// Without -f or --force the report has no middle line at all. Repeating the flag adds no second
// line, and other words or other letter cases are ignored without an error.
TEST(AdvancedCommands, RefreshMd) {
    const std::string title = "\U0001F504 Refresh Package Metadata";
    const std::string next = "Next: Implement real metadata refresh logic";
    check_cases(make<RefreshMdCommand>,
          {
              {"default", {}, report(title, 27, {}, next)},
              {"short force", {"-f"}, report(title, 27, {"Force refresh: Enabled"}, next)},
              {"force among ignored words", {"repo", "--force", "-F", "--force"},
               report(title, 27, {"Force refresh: Enabled"}, next)},
              {"other letter case ignored", {"-F", "--FORCE", "word"}, report(title, 27, {}, next)},
          });
}

// Text is the format when no known option is given. JSON is expected even when --prometheus comes
// before --json, so the first option does not simply win. "--json=1" and "-j" are not accepted as
// other spellings and leave the format at Text.
TEST(AdvancedCommands, Metrics) {
    const std::string title = "\U0001F4CA System Metrics";
    const std::string next = "Next: Implement real metrics logic";
    check_cases(make<MetricsCommand>,
          {
              {"default", {}, report(title, 17, {"Output format: Text"}, next)},
              {"a word only", {"cpu"}, report(title, 17, {"Output format: Text"}, next)},
              {"json", {"--json"}, report(title, 17, {"Output format: JSON"}, next)},
              {"prometheus", {"--prometheus"}, report(title, 17, {"Output format: Prometheus"}, next)},
              {"json over prometheus", {"--prometheus", "--json"}, report(title, 17, {"Output format: JSON"}, next)},
              {"joined form ignored", {"--json=1", "-j"}, report(title, 17, {"Output format: Text"}, next)},
          });
}

// These four commands are run without arguments and then with a mixture of an option, a word, an
// empty string and "--".
TEST(AdvancedCommands, PlaceholderOnly) {
    const PlaceholderCase placeholders[] = {
        {make<ApplyLiveCommand>, "apply-live", "\U0001F504 Apply Live Changes", 21,
         "Next: Implement real apply-live logic"},
        {make<UsroverlayCommand>, "usroverlay", "\U0001F4C1 /usr Overlay Management", 26,
         "Next: Implement real usroverlay logic"},
        {make<CleanupCommand>, "cleanup", "\U0001F9F9 System Cleanup", 17, "Next: Implement real cleanup logic"},
        {make<FinalizeDeploymentCommand>, "finalize-deployment", "\u2705 Finalize Deployment", 22,
         "Next: Implement real finalize-deployment logic"},
    };
    // "-H" and "--help=1" are close to the help flags but are not the exact "-h" or "--help" used
    // in HelpTexts, so they belong with the ordinary arguments here.
    check_placeholder_cases(placeholders, {{}, {"--reboot", "vim", "", "--", "-H", "--help=1"}});
}

}  // namespace
