/*
 * Checks how the deployment commands turn arguments into reports: which word becomes a reference,
 * revision, index or package, which mode wins, and in what order the lines appear. Rows give
 * arguments and the varying lines, and a wrapper per command adds the title and closing line.
 * Deploy and rebase have a second outcome, a bare head plus a message when the reference is
 * missing. The last test checks that help takes priority over this parsing.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/system/deployment.hpp"
#include "support/capture.hpp"
#include "support/command_cases.hpp"
#include "support/help_texts.hpp"

using namespace quillon;
using namespace testing_support;

namespace {

const std::string kDeploy = "🚀 Deploy OSTree Reference";
const std::string kRebase = "🔄 Rebase OSTree Reference";
// Goes in the optional fourth field of a row, beside the head, when the required reference is
// missing.
const std::string kNoReference = "No reference specified. Use --help for usage information.";

Lines upgrade(const Lines& middle) {
    return report("🚀 System Upgrade", 17, middle, "Next: Implement real upgrade logic");
}
Lines rollback(const Lines& middle) {
    return report("↩️  System Rollback", 19, middle, "Next: Implement real rollback logic");
}
Lines deploy(const Lines& middle) { return report(kDeploy, 25, middle, "Next: Implement real deployment logic"); }
Lines rebase(const Lines& middle) { return report(kRebase, 26, middle, "Next: Implement real rebase logic"); }

}  // namespace

// Modes are ranked, so the order of the options does not matter: check is above cache-only,
// cache-only is above download-only, and so is preview. With none given the mode is a full
// upgrade.
TEST(UpgradeCommand, Reports) {
    // Options match as whole words with exact case. So -rC is not split into -r and -C, and
    // --install=vim is not split at the equals sign. Nor does -- end the options: after it
    // --Reboot is still dropped as unknown, while git is still a package.
    check_cases(make<UpgradeCommand>,
                {
                    {"no arguments", {}, upgrade({"Mode: Full upgrade"})},
                    {"preview beats download-only", {"--download-only", "--preview"}, upgrade({"Mode: Preview only"})},
                    {"check beats cache-only", {"-C", "--check", "--download-only"},
                     upgrade({"Mode: Check for updates"})},
                    {"cache-only beats download-only", {"--download-only", "--cache-only"},
                     upgrade({"Mode: Cache update only"})},
                    {"download-only", {"--download-only"}, upgrade({"Mode: Download only"})},
                    {"words and --install share one list", {"--install", "vim", "git", "--uninstall", "nano"},
                     upgrade({"Mode: Full upgrade", "Packages to install: vim, git", "Packages to remove: nano"})},
                    {"an empty word is an empty package", {"vim", "", "git"},
                     upgrade({"Mode: Full upgrade", "Packages to install: vim, , git"})},
                    {"value taken verbatim, even an option word", {"--install", "--reboot"},
                     upgrade({"Mode: Full upgrade", "Packages to install: --reboot"})},
                    {"trailing value option ignored", {"--uninstall"}, upgrade({"Mode: Full upgrade"})},
                    {"reboot repeated, short form", {"-r", "--reboot"},
                     upgrade({"Mode: Full upgrade", "Reboot: Enabled"})},
                    {"joined and unknown forms ignored, '--' too", {"--install=vim", "-rC", "--", "--Reboot", "git"},
                     upgrade({"Mode: Full upgrade", "Packages to install: git"})},
                });
}

// A word sets the index when the whole of it is a decimal number from 0 to 18446744073709551615,
// which is 2 to the power 64 minus 1. One plus sign and leading zeros are allowed, so +007 prints
// as 7. Other words are skipped without an error and leave an earlier index in place: 3, x, 1.5,
// -5 still gives 3.
TEST(RollbackCommand, TargetIndexIsAnUnsigned64BitNumber) {
    const Lines previous = rollback({"Target deployment: Previous deployment"});
    auto index = [](const std::string& n) { return rollback({"Target deployment index: " + n}); };
    // --notify takes no value, so the 1 after it is read as the index.
    check_cases(make<RollbackCommand>,
                {
                    {"default", {}, previous},
                    {"last number wins", {"2", "5"}, index("5")},
                    {"plus sign and leading zeros", {"+007"}, index("7")},
                    {"zero", {"0"}, index("0")},
                    {"maximum", {"18446744073709551615"}, index("18446744073709551615")},
                    {"one above maximum", {"18446744073709551616"}, previous},
                    {"far above maximum", {"99999999999999999999999"}, previous},
                    {"negative", {"-5"}, previous},
                    {"lone plus", {"+"}, previous},
                    {"two plus signs", {"++1"}, previous},
                    {"fraction", {"1.5"}, previous},
                    {"empty", {""}, previous},
                    {"blank around digits", {" 1"}, previous},
                    {"non-numbers do not reset an earlier index", {"3", "x", "1.5", "-5"}, index("3")},
                    {"nor do numbers out of range, a lone sign or an empty word",
                     {"4", "18446744073709551616", "-5", "+", "1.5", ""}, index("4")},
                    {"flags", {"--notify", "1", "-r"},
                     rollback({"Target deployment index: 1", "Reboot: Enabled", "Notification: Enabled"})},
                });
}

// The first plain word is the reference and later ones are packages. Option values are not plain
// words, so --install vim alone leaves the reference missing. Install values and later words join
// one list in argument order: --install a, ref, b gives a, b.
TEST(DeployCommand, ReferenceThenPackages) {
    // Unlike upgrade, deploy prints no mode line when no mode option is given.
    check_cases(make<DeployCommand>,
                {
                    {"no reference", {}, head(kDeploy, 25), kNoReference},
                    {"flags alone are no reference", {"--reboot", "--install", "vim"}, head(kDeploy, 25),
                     kNoReference},
                    {"empty reference", {""}, deploy({"Reference: "})},
                    {"trailing --install ignored", {"ref", "--install"}, deploy({"Reference: ref"})},
                    {"later words are packages", {"--install", "a", "ref", "b", "--uninstall", "c"},
                     deploy({"Reference: ref", "Packages to install: a, b", "Packages to remove: c"})},
                    {"flags in report order", {"ref", "--allow-downgrade", "--lock-finalization", "--notify", "-r"},
                     deploy({"Reference: ref", "Reboot: Enabled", "Notification: Enabled",
                             "Lock finalization: Enabled", "Allow downgrade: Enabled"})},
                    {"cache-only beats download-only", {"ref", "--download-only", "-C"},
                     deploy({"Reference: ref", "Mode: Cache update only"})},
                    {"download-only", {"ref", "--download-only"}, deploy({"Reference: ref", "Mode: Download only"})},
                });
}

// Plain words fill the reference, then the revision, then the packages, so a package given as a
// plain word needs a revision before it. Values of --install do not use up a place: in --install a
// ref rev b the revision is rev.
TEST(RebaseCommand, ReferenceRevisionThenPackages) {
    // The branch is separate from the revision and cannot stand in for the reference. Its last
    // value wins across the short and long forms.
    check_cases(make<RebaseCommand>,
                {
                    {"no reference", {}, head(kRebase, 26), kNoReference},
                    {"a branch is no reference", {"--branch", "debian/stable"}, head(kRebase, 26), kNoReference},
                    {"three words", {"ref", "rev", "vim"},
                     rebase({"Reference: ref", "Revision: rev", "Packages to install: vim"})},
                    {"last branch wins, remote", {"x", "-b", "one", "--branch", "two", "-m", "origin"},
                     rebase({"Reference: x", "Branch: two", "Remote: origin"})},
                    {"install values and words share a list", {"--install", "a", "ref", "rev", "b", "--uninstall", "c"},
                     rebase({"Reference: ref", "Revision: rev", "Packages to install: a, b", "Packages to remove: c"})},
                    {"flags in report order",
                     {"ref", "--bypass-driver", "--lock-finalization", "--disallow-downgrade", "--experimental",
                      "--skip-purge", "-r"},
                     rebase({"Reference: ref", "Reboot: Enabled", "Skip purge: Enabled", "Experimental: Enabled",
                             "Disallow downgrade: Enabled", "Lock finalization: Enabled", "Bypass driver: Enabled"})},
                    {"cache-only beats download-only", {"ref", "--download-only", "--cache-only"},
                     rebase({"Reference: ref", "Mode: Cache update only"})},
                    {"download-only", {"ref", "--download-only"}, rebase({"Reference: ref", "Mode: Download only"})},
                });
}

TEST(DeploymentCommands, HelpWinsOverEverythingAndMatchesShowHelp) {
    const HelpCase cases[] = {
        {make<UpgradeCommand>, "upgrade", "Perform a system upgrade"},
        {make<RollbackCommand>, "rollback", "Revert to the previously booted tree"},
        {make<DeployCommand>, "deploy", "Deploy an OSTree reference"},
        {make<RebaseCommand>, "rebase", "Switch to a different OSTree reference"},
    };
    // By the usual rule the -h in --install -h would be the value of --install, so this list shows
    // that help comes ahead of option values.
    check_help_cases(cases, {{"--help"}, {"--install", "-h"}, {"vim", "--help", "--preview"}});
    // Near misses are unknown options, not help.
    for (const auto& c : cases) {
        auto command = c.factory();
        std::string out = capture_stdout([&] { (void)command->execute({"-help", "--HELP", "-hr"}); });
        EXPECT_NE(out, help_text(c.word)) << c.word;
    }
}
