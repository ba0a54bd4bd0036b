#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "commands/system/deployment.hpp"
#include "support/capture.hpp"

using namespace quillon;

namespace {

struct Case {
    const char* label;
    std::function<std::unique_ptr<Command>()> make;
    Args args;
    std::string out;                     // everything between the underline and the closing lines
    std::optional<std::string> error{};  // InvalidArgument message
};

template <class T>
std::function<std::unique_ptr<Command>()> make() {
    return [] { return std::make_unique<T>(); };
}

const std::string kUpgradeHead = "🚀 System Upgrade\n" + std::string(17, '=') + "\n";
const std::string kUpgradeTail = "Status: Placeholder implementation\nNext: Implement real upgrade logic\n";
const std::string kRollbackHead = "↩️  System Rollback\n" + std::string(19, '=') + "\n";
const std::string kRollbackTail = "Status: Placeholder implementation\nNext: Implement real rollback logic\n";
const std::string kDeployHead = "🚀 Deploy OSTree Reference\n" + std::string(25, '=') + "\n";
const std::string kDeployTail = "Status: Placeholder implementation\nNext: Implement real deployment logic\n";
const std::string kRebaseHead = "🔄 Rebase OSTree Reference\n" + std::string(26, '=') + "\n";
const std::string kRebaseTail = "Status: Placeholder implementation\nNext: Implement real rebase logic\n";
const std::string kNoReference = "No reference specified. Use --help for usage information.";

void run_cases(const std::vector<Case>& cases, const std::string& head, const std::string& tail) {
    for (const auto& c : cases) {
        auto command = c.make();
        CommandResult result;
        std::string captured = testing_support::capture_stdout([&] { result = command->execute(c.args); });
        if (c.error) {
            ASSERT_FALSE(result) << c.label;
            EXPECT_EQ(result.error().category(), ClientError::Category::InvalidArgument) << c.label;
            EXPECT_EQ(result.error().message(), *c.error) << c.label;
            EXPECT_EQ(captured, head + c.out) << c.label;
        } else {
            EXPECT_TRUE(result) << c.label;
            EXPECT_EQ(captured, head + c.out + tail) << c.label;
        }
    }
}

}  // namespace

TEST(UpgradeCommand, Reports) {
    auto U = make<UpgradeCommand>();
    run_cases(
        {
            {"no arguments", U, {}, "Mode: Full upgrade\n"},
            {"preview beats download-only", U, {"--download-only", "--preview"}, "Mode: Preview only\n"},
            {"check beats cache-only", U, {"-C", "--check", "--download-only"}, "Mode: Check for updates\n"},
            {"cache-only beats download-only", U, {"--download-only", "--cache-only"}, "Mode: Cache update only\n"},
            {"download-only", U, {"--download-only"}, "Mode: Download only\n"},
            {"words and --install share one list", U, {"--install", "vim", "git", "--uninstall", "nano"},
             "Mode: Full upgrade\nPackages to install: vim, git\nPackages to remove: nano\n"},
            {"an empty word is an empty package", U, {"vim", "", "git"},
             "Mode: Full upgrade\nPackages to install: vim, , git\n"},
            {"value taken verbatim, even an option word", U, {"--install", "--reboot"},
             "Mode: Full upgrade\nPackages to install: --reboot\n"},
            {"trailing value option ignored", U, {"--uninstall"}, "Mode: Full upgrade\n"},
            {"reboot repeated, short form", U, {"-r", "--reboot"}, "Mode: Full upgrade\nReboot: Enabled\n"},
            {"joined and unknown forms ignored, '--' too", U, {"--install=vim", "-rC", "--", "--Reboot", "git"},
             "Mode: Full upgrade\nPackages to install: git\n"},
        },
        kUpgradeHead, kUpgradeTail);
}

TEST(RollbackCommand, TargetIndexIsAnUnsigned64BitNumber) {
    auto R = make<RollbackCommand>();
    const std::string previous = "Target deployment: Previous deployment\n";
    auto index = [](const char* n) { return std::string("Target deployment index: ") + n + "\n"; };
    run_cases(
        {
            {"default", R, {}, previous},
            {"last number wins", R, {"2", "5"}, index("5")},
            {"plus sign and leading zeros", R, {"+007"}, index("7")},
            {"zero", R, {"0"}, index("0")},
            {"maximum", R, {"18446744073709551615"}, index("18446744073709551615")},
            {"one above maximum", R, {"18446744073709551616"}, previous},
            {"far above maximum", R, {"99999999999999999999999"}, previous},
            {"negative", R, {"-5"}, previous},
            {"lone plus", R, {"+"}, previous},
            {"two plus signs", R, {"++1"}, previous},
            {"fraction", R, {"1.5"}, previous},
            {"empty", R, {""}, previous},
            {"blank around digits", R, {" 1"}, previous},
            {"non-numbers do not reset an earlier index", R, {"3", "x", "1.5", "-5"}, index("3")},
            {"flags", R, {"--notify", "1", "-r"}, index("1") + "Reboot: Enabled\nNotification: Enabled\n"},
        },
        kRollbackHead, kRollbackTail);
}

TEST(DeployCommand, ReferenceThenPackages) {
    auto D = make<DeployCommand>();
    run_cases(
        {
            {"no reference", D, {}, "", kNoReference},
            {"flags alone are no reference", D, {"--reboot", "--install", "vim"}, "", kNoReference},
            {"empty reference", D, {""}, "Reference: \n"},
            {"trailing --install ignored", D, {"ref", "--install"}, "Reference: ref\n"},
            {"later words are packages", D, {"--install", "a", "ref", "b", "--uninstall", "c"},
             "Reference: ref\nPackages to install: a, b\nPackages to remove: c\n"},
            {"flags in report order", D, {"ref", "--allow-downgrade", "--lock-finalization", "--notify", "-r"},
             "Reference: ref\nReboot: Enabled\nNotification: Enabled\nLock finalization: Enabled\n"
             "Allow downgrade: Enabled\n"},
            {"cache-only beats download-only", D, {"ref", "--download-only", "-C"},
             "Reference: ref\nMode: Cache update only\n"},
            {"download-only", D, {"ref", "--download-only"}, "Reference: ref\nMode: Download only\n"},
        },
        kDeployHead, kDeployTail);
}

TEST(RebaseCommand, ReferenceRevisionThenPackages) {
    auto B = make<RebaseCommand>();
    run_cases(
        {
            {"no reference", B, {}, "", kNoReference},
            {"a branch is no reference", B, {"--branch", "debian/stable"}, "", kNoReference},
            {"three words", B, {"ref", "rev", "vim"}, "Reference: ref\nRevision: rev\nPackages to install: vim\n"},
            {"last branch wins, remote", B, {"x", "-b", "one", "--branch", "two", "-m", "origin"},
             "Reference: x\nBranch: two\nRemote: origin\n"},
            {"install values and words share a list", B, {"--install", "a", "ref", "rev", "b", "--uninstall", "c"},
             "Reference: ref\nRevision: rev\nPackages to install: a, b\nPackages to remove: c\n"},
            {"flags in report order", B,
             {"ref", "--bypass-driver", "--lock-finalization", "--disallow-downgrade", "--experimental",
              "--skip-purge", "-r"},
             "Reference: ref\nReboot: Enabled\nSkip purge: Enabled\nExperimental: Enabled\n"
             "Disallow downgrade: Enabled\nLock finalization: Enabled\nBypass driver: Enabled\n"},
            {"cache-only beats download-only", B, {"ref", "--download-only", "--cache-only"},
             "Reference: ref\nMode: Cache update only\n"},
            {"download-only", B, {"ref", "--download-only"}, "Reference: ref\nMode: Download only\n"},
        },
        kRebaseHead, kRebaseTail);
}

TEST(DeploymentCommands, HelpWinsOverEverythingAndMatchesShowHelp) {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<UpgradeCommand>());
    commands.push_back(std::make_unique<RollbackCommand>());
    commands.push_back(std::make_unique<DeployCommand>());
    commands.push_back(std::make_unique<RebaseCommand>());
    for (auto& command : commands) {
        std::string help = testing_support::capture_stdout([&] { command->show_help(); });
        ASSERT_TRUE(help.starts_with("quillon " + std::string(command->name()) + " - ")) << help;
        for (const Args& args : {Args{"--help"}, Args{"--install", "-h"}, Args{"vim", "--help", "--preview"}}) {
            CommandResult result;
            std::string out = testing_support::capture_stdout([&] { result = command->execute(args); });
            EXPECT_TRUE(result);
            EXPECT_EQ(out, help) << command->name();
        }
        // Near misses are unknown options, not help.
        std::string out = testing_support::capture_stdout([&] { (void)command->execute({"-help", "--HELP", "-hr"}); });
        EXPECT_NE(out, help) << command->name();
    }
}
