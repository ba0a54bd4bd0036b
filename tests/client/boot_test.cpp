/*
 * Pins the printed reports of the boot commands against fixed text. For the initramfs and kargs
 * commands a row gives arguments and the lines that vary, and a small wrapper adds the title and
 * closing line before the shared case checker takes over. The remaining commands have no varying
 * lines, so they go through the placeholder checker. Help output has a table of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/system/boot.hpp"
#include "support/command_cases.hpp"

using namespace quillon;
using namespace testing_support;

namespace {

Lines initramfs(const Lines& middle) {
    // The number is given by hand, not worked out from the title, so a new title may need a new
    // number too.
    return report("🔧 Initramfs Management", 23, middle, "Next: Implement real initramfs logic");
}
Lines kargs(const Lines& middle) {
    return report("⚙️  Kernel Arguments Management", 31, middle, "Next: Implement real kargs logic");
}

}  // namespace

// Words and --arg values are listed together in the order given. The word after --arg is its value
// whatever it looks like, so --arg --force yields the value --force and turns nothing on.
TEST(InitramfsCommand, Reports) {
    check_cases(make<InitramfsCommand>,
                {
                    {"no arguments", {}, initramfs({"Action: Show current status"})},
                    {"disable alone shows the status", {"--disable"}, initramfs({"Action: Show current status"})},
                    {"an argument without enable", {"--arg", "x"},
                     initramfs({"Action: Show current status", "Custom arguments: x"})},
                    {"enable, an option word as the value", {"--enable", "--arg", "--force", "--reboot"},
                     initramfs({"Action: Enable initramfs regeneration", "Custom arguments: --force",
                                "Reboot: Enabled"})},
                    {"words and values share a list, trailing --arg ignored",
                     {"a", "--arg", "b", "c", "--lock-finalization", "-r", "--arg"},
                     initramfs({"Action: Show current status", "Custom arguments: a, b, c", "Reboot: Enabled",
                                "Lock finalization: Enabled"})},
                });
}

// Plain words and --append values are kept in two lists, unlike in the initramfs command. The
// deploy index is kept as text, so x is accepted and replaces the earlier 1. The command fixes the
// report order, not the arguments: e is given first but printed last.
TEST(KargsCommand, Reports) {
    check_cases(make<KargsCommand>,
                {
                    {"no arguments", {}, kargs({})},
                    {"no short form of --reboot", {"-r"}, kargs({})},
                    {"words and --append are separate lists", {"quiet", "--append", "debug"},
                     kargs({"Kernel arguments to append: quiet", "Arguments to append: debug"})},
                    {"last deploy index wins", {"--deploy-index", "1", "--deploy-index", "x"},
                     kargs({"Deploy index: x"})},
                    {"value lists in report order",
                     {"--delete-if-present", "e", "--append-if-missing", "d", "--delete", "c", "--replace", "b",
                      "--append", "a", "w1", "w2", "--append", "a2"},
                     kargs({"Kernel arguments to append: w1, w2", "Arguments to append: a, a2",
                            "Arguments to replace: b", "Arguments to delete: c", "Arguments to append if missing: d",
                            "Arguments to delete if present: e"})},
                    {"flags in report order",
                     {"--editor", "--import-proc-cmdline", "--unchanged-exit-77", "--lock-finalization", "--reboot"},
                     kargs({"Reboot: Enabled", "Lock finalization: Enabled", "Exit 77 if unchanged: Enabled",
                            "Import from /proc/cmdline: Enabled", "Editor mode: Enabled"})},
                    {"trailing deploy index ignored", {"--deploy-index"}, kargs({})},
                });
}

TEST(PlaceholderBootCommands, PrintOnlyTitleUnderlineAndClosingLines) {
    const PlaceholderCase placeholders[] = {
        {make<InitramfsEtcCommand>, "initramfs-etc", "📁 Initramfs-etc Management", 28,
         "Next: Implement real initramfs-etc logic"},
        {make<ReloadCommand>, "reload", "🔄 Reload Daemon Configuration", 30, "Next: Implement real reload logic"},
        {make<CancelCommand>, "cancel", "❌ Cancel Active Transaction", 29, "Next: Implement real cancel logic"},
    };
    // The second list holds an option, words, -- and -H. Case matters, so -H does not ask for help
    // and the fixed text must still appear.
    check_placeholder_cases(placeholders, {{}, {"--enable", "x", "", "--", "-H"}});
}

TEST(BootCommands, HelpTexts) {
    const HelpCase cases[] = {
        {make<InitramfsCommand>, "initramfs", "Enable or disable local initramfs regeneration"},
        {make<InitramfsEtcCommand>, "initramfs-etc", "Add files to the initramfs"},
        {make<KargsCommand>, "kargs", "Query or modify kernel arguments for OSTree deployments"},
        {make<ReloadCommand>, "reload", "Reload daemon configuration"},
        {make<CancelCommand>, "cancel", "Cancel an active transaction"},
    };
    // Help has to win alone and after an ordinary word.
    check_help_cases(cases, {{"--help"}, {"x", "-h"}});
}
