#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/advanced/advanced.hpp"
#include "support/command_cases.hpp"

namespace {

using namespace quillon;
using namespace testing_support;

const std::string kClose = "Status: Placeholder implementation";

// A successful report: title, underline of `bar` "=", the lines, the closing lines.
Lines report(const std::string& title, size_t bar, const Lines& middle, const std::string& next) {
    Lines lines = {title, std::string(bar, '=')};
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.push_back(kClose);
    lines.push_back(next);
    return lines;
}

const Lines kOverrideHelp = {
    "quillon override - Manage base package overrides",
    "",
    "Usage: quillon override <SUBCOMMAND> [OPTIONS]",
    "",
    "Subcommands:",
    "  replace                 Replace packages in the base layer",
    "  remove                  Remove packages from the base layer",
    "  reset                   Reset currently active package overrides",
    "",
    "Options:",
    "  --help, -h              Show this help message",
    "",
    "Examples:",
    "  quillon override replace vim git",
    "  quillon override remove vim",
    "  quillon override reset --all",
    "",
    "Use 'quillon override <SUBCOMMAND> --help' for more information on a subcommand",
};

const Lines kResetHelp = {
    "quillon reset - Remove all mutations from the system",
    "",
    "Usage: quillon reset [OPTIONS] [PACKAGES...]",
    "",
    "Arguments:",
    "  PACKAGES              Packages to install after reset",
    "",
    "Options:",
    "  --reboot, -r          Initiate a reboot after operation is complete",
    "  --overlays, -l        Remove all overlayed packages",
    "  --overrides, -o       Remove all package overrides",
    "  --initramfs, -i       Stop regenerating initramfs or tracking files",
    "  --lock-finalization   Lock the finalization of the staged deployment",
    "  --help, -h            Show this help message",
    "",
    "Examples:",
    "  quillon reset                      # Reset all mutations",
    "  quillon reset --overlays           # Remove only package overlays",
    "  quillon reset --reboot             # Reset all and reboot",
    "  quillon reset vim git              # Reset all and install vim, git",
    "  quillon reset --overrides vim      # Remove overrides and install vim",
};

const Lines kRefreshMdHelp = {
    "quillon refresh-md - Generate package repository metadata",
    "",
    "Usage: quillon refresh-md [OPTIONS]",
    "",
    "Options:",
    "  --force, -f            Expire current cache and force refresh",
    "  --help, -h             Show this help message",
    "",
    "Examples:",
    "  quillon refresh-md              # Refresh package metadata",
    "  quillon refresh-md --force      # Force refresh and expire cache",
};

const Lines kApplyLiveHelp = {
    "quillon apply-live - Apply pending deployment changes to booted deployment",
    "",
    "Usage: quillon apply-live [OPTIONS]",
    "",
    "Options:",
    "  --help, -h    Show this help message",
};

const Lines kUsroverlayHelp = {
    "quillon usroverlay - Apply a transient overlayfs to /usr",
    "",
    "Usage: quillon usroverlay [OPTIONS]",
    "",
    "Options:",
    "  --help, -h    Show this help message",
};

const Lines kCleanupHelp = {
    "quillon cleanup - Clear cached/pending data",
    "",
    "Usage: quillon cleanup [OPTIONS]",
    "",
    "Options:",
    "  --help, -h    Show this help message",
};

const Lines kFinalizeDeploymentHelp = {
    "quillon finalize-deployment - Unset the finalization locking state and reboot",
    "",
    "Usage: quillon finalize-deployment [OPTIONS]",
    "",
    "Options:",
    "  --help, -h    Show this help message",
};

const Lines kMetricsHelp = {
    "quillon metrics - Display system metrics and performance information",
    "",
    "Usage: quillon metrics [OPTIONS]",
    "",
    "Options:",
    "  --json                 Output metrics in JSON format",
    "  --prometheus           Output metrics in Prometheus format",
    "  --help, -h            Show this help message",
    "",
    "Examples:",
    "  quillon metrics                    # Display metrics in text format",
    "  quillon metrics --json            # Export metrics as JSON",
    "  quillon metrics --prometheus      # Export metrics in Prometheus format",
};

const HelpCase kHelpCases[] = {
    {make<OverrideCommand>, "override", "Manage base package overrides", &kOverrideHelp},
    {make<ResetCommand>, "reset", "Remove all mutations from the system", &kResetHelp},
    {make<RefreshMdCommand>, "refresh-md", "Generate package repository metadata", &kRefreshMdHelp},
    {make<ApplyLiveCommand>, "apply-live", "Apply pending deployment changes to booted deployment", &kApplyLiveHelp},
    {make<UsroverlayCommand>, "usroverlay", "Apply a transient overlayfs to /usr", &kUsroverlayHelp},
    {make<CleanupCommand>, "cleanup", "Clear cached/pending data", &kCleanupHelp},
    {make<FinalizeDeploymentCommand>, "finalize-deployment",
     "Unset the finalization locking state of the staged deployment and reboot", &kFinalizeDeploymentHelp},
    {make<MetricsCommand>, "metrics", "Display system metrics and performance information", &kMetricsHelp},
};

TEST(AdvancedCommands, HelpTexts) {
    const std::vector<Args> asks = {
        {"--help"}, {"-h"}, {"remove", "vim", "--help"}, {"-r", "-h", "-f"}, {"--json", "--help", "--prometheus"},
    };
    check_help_cases(kHelpCases, asks);
}

TEST(AdvancedCommands, Override) {
    const std::string title = "\U0001F504 Package Override Management";
    auto override_report = [&](const Lines& middle, const std::string& next) { return report(title, 29, middle, next); };
    const std::string generic = "Next: Implement real package override logic";
    const std::string replace = "Next: Implement real package override replace logic";
    const std::string remove = "Next: Implement real package override remove logic";
    const std::string reset = "Next: Implement real package override reset logic";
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

TEST(AdvancedCommands, Reset) {
    const std::string title = "\U0001F504 System Reset";
    const std::string next = "Next: Implement real reset logic";
    auto reset_report = [&](const Lines& middle) { return report(title, 15, middle, next); };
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

TEST(AdvancedCommands, PlaceholderOnly) {
    struct Placeholder {
        Factory factory;
        const char* what;
        std::string title;
        size_t bar;
        std::string next;
    };
    const Placeholder placeholders[] = {
        {make<ApplyLiveCommand>, "apply-live", "\U0001F504 Apply Live Changes", 21,
         "Next: Implement real apply-live logic"},
        {make<UsroverlayCommand>, "usroverlay", "\U0001F4C1 /usr Overlay Management", 26,
         "Next: Implement real usroverlay logic"},
        {make<CleanupCommand>, "cleanup", "\U0001F9F9 System Cleanup", 17, "Next: Implement real cleanup logic"},
        {make<FinalizeDeploymentCommand>, "finalize-deployment", "\u2705 Finalize Deployment", 22,
         "Next: Implement real finalize-deployment logic"},
    };
    const std::vector<Args> ignored = {{}, {"--reboot", "vim", "", "--", "-H", "--help=1"}};
    for (const auto& p : placeholders) {
        for (const auto& args : ignored) check_cases(p.factory, {{p.what, args, report(p.title, p.bar, {}, p.next)}});
    }
}

}  // namespace
