#include <gtest/gtest.h>

#include <memory>

#include "commands/system/boot.hpp"
#include "support/capture.hpp"

using namespace quillon;

namespace {

std::string report(Command& command, const Args& args) {
    CommandResult result;
    std::string out = testing_support::capture_stdout([&] { result = command.execute(args); });
    EXPECT_TRUE(result) << command.name();
    return out;
}

const std::string kInitramfsHead = "🔧 Initramfs Management\n" + std::string(23, '=') + "\n";
const std::string kInitramfsTail = "Status: Placeholder implementation\nNext: Implement real initramfs logic\n";
const std::string kKargsHead = "⚙️  Kernel Arguments Management\n" + std::string(31, '=') + "\n";
const std::string kKargsTail = "Status: Placeholder implementation\nNext: Implement real kargs logic\n";

}  // namespace

TEST(InitramfsCommand, Reports) {
    struct Case {
        Args args;
        std::string lines;
    } cases[] = {
        {{}, "Action: Show current status\n"},
        {{"--disable"}, "Action: Show current status\n"},
        {{"--arg", "x"}, "Action: Show current status\nCustom arguments: x\n"},
        {{"--enable", "--arg", "--force", "--reboot"},
         "Action: Enable initramfs regeneration\nCustom arguments: --force\nReboot: Enabled\n"},
        {{"a", "--arg", "b", "c", "--lock-finalization", "-r", "--arg"},
         "Action: Show current status\nCustom arguments: a, b, c\nReboot: Enabled\nLock finalization: Enabled\n"},
    };
    InitramfsCommand command;
    for (const auto& c : cases) {
        EXPECT_EQ(report(command, c.args), kInitramfsHead + c.lines + kInitramfsTail) << c.lines;
    }
}

TEST(KargsCommand, Reports) {
    struct Case {
        Args args;
        std::string lines;
    } cases[] = {
        {{}, ""},
        {{"-r"}, ""},
        {{"quiet", "--append", "debug"}, "Kernel arguments to append: quiet\nArguments to append: debug\n"},
        {{"--deploy-index", "1", "--deploy-index", "x"}, "Deploy index: x\n"},
        {{"--delete-if-present", "e", "--append-if-missing", "d", "--delete", "c", "--replace", "b", "--append", "a",
          "w1", "w2", "--append", "a2"},
         "Kernel arguments to append: w1, w2\nArguments to append: a, a2\nArguments to replace: b\n"
         "Arguments to delete: c\nArguments to append if missing: d\nArguments to delete if present: e\n"},
        {{"--editor", "--import-proc-cmdline", "--unchanged-exit-77", "--lock-finalization", "--reboot"},
         "Reboot: Enabled\nLock finalization: Enabled\nExit 77 if unchanged: Enabled\n"
         "Import from /proc/cmdline: Enabled\nEditor mode: Enabled\n"},
        {{"--deploy-index"}, ""},
    };
    KargsCommand command;
    for (const auto& c : cases) {
        EXPECT_EQ(report(command, c.args), kKargsHead + c.lines + kKargsTail) << c.lines;
    }
}

TEST(PlaceholderBootCommands, PrintOnlyTitleUnderlineAndClosingLines) {
    struct Case {
        std::unique_ptr<Command> command;
        std::string expected;
    };
    Case cases[] = {
        {std::make_unique<InitramfsEtcCommand>(), "📁 Initramfs-etc Management\n" + std::string(28, '=') +
                                                      "\nStatus: Placeholder implementation\n"
                                                      "Next: Implement real initramfs-etc logic\n"},
        {std::make_unique<ReloadCommand>(), "🔄 Reload Daemon Configuration\n" + std::string(30, '=') +
                                                "\nStatus: Placeholder implementation\n"
                                                "Next: Implement real reload logic\n"},
        {std::make_unique<CancelCommand>(), "❌ Cancel Active Transaction\n" + std::string(29, '=') +
                                                "\nStatus: Placeholder implementation\n"
                                                "Next: Implement real cancel logic\n"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(report(*c.command, {}), c.expected);
        EXPECT_EQ(report(*c.command, {"--enable", "x", "", "--", "-H"}), c.expected);
        std::string help = testing_support::capture_stdout([&] { c.command->show_help(); });
        EXPECT_EQ(report(*c.command, {"x", "-h"}), help);
    }
}
