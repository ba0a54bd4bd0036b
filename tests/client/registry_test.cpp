/*
 * Checks which words the registry knows, how it runs a command by word, and what an alias does
 * when it is run. Tests of running and registering fill an empty registry with a fake command that
 * returns a preset result and can copy its arguments into a variable of the test. The table test
 * looks at the registry built by create() instead. An alias is judged by its captured standard
 * output, since its result would not show which target it names.
 */
#include <gtest/gtest.h>

#include <memory>

#include "commands/registry.hpp"
#include "support/capture.hpp"

using namespace quillon;

namespace {

// Records what it was given and answers with a chosen result.
class Probe final : public Command {
public:
    // seen is borrowed and has to outlive the probe, which the registry owns after registration.
    // With the default null pointer the probe answers without recording anything.
    Probe(std::string word, CommandResult answer, Args* seen = nullptr)
        : word_(std::move(word)), answer_(std::move(answer)), seen_(seen) {}
    CommandResult execute(const Args& args) override {
        // A run overwrites what was there, so a value put in beforehand survives only if execute
        // was not called.
        if (seen_) *seen_ = args;
        return answer_;
    }
    std::string_view name() const override { return word_; }
    std::string_view description() const override { return "probe"; }
    void show_help() const override {}

private:
    std::string word_;
    CommandResult answer_;
    Args* seen_;
};

}  // namespace

TEST(CommandRegistry, HoldsTheCommandsAndAliases) {
    const CommandRegistry registry = CommandRegistry::create();
    struct Entry {
        const char* word;
        const char* description;
    } entries[] = {
        {"status", "Get the version of the booted system"},
        {"upgrade", "Perform a system upgrade"},
        {"rollback", "Revert to the previously booted tree"},
        {"deploy", "Deploy an OSTree reference"},
        {"rebase", "Switch to a different OSTree reference"},
        {"install", "Overlay additional packages"},
        {"uninstall", "Remove overlayed additional packages"},
        {"search", "Search for packages in APT repositories"},
        {"initramfs", "Enable or disable local initramfs regeneration"},
        {"initramfs-etc", "Add files to the initramfs"},
        {"kargs", "Query or modify kernel arguments for OSTree deployments"},
        {"reload", "Reload daemon configuration"},
        {"cancel", "Cancel an active transaction"},
        {"transaction", "Manage active transactions"},
        {"compose", "Commands to compose a tree"},
        {"db", "Commands to query the package database"},
        {"override", "Manage base package overrides"},
        {"reset", "Remove all mutations from the system"},
        {"refresh-md", "Generate package repository metadata"},
        {"apply-live", "Apply pending deployment changes to booted deployment"},
        {"usroverlay", "Apply a transient overlayfs to /usr"},
        {"cleanup", "Clear cached/pending data"},
        {"finalize-deployment", "Unset the finalization locking state of the staged deployment and reboot"},
        {"metrics", "Display system metrics and performance information"},
        {"update", "Command alias"},
        {"pkg-add", "Command alias"},
        {"pkg-remove", "Command alias"},
        {"remove", "Command alias"},
    };
    // Equal size together with a successful lookup of each listed word rules out an entry that the
    // table lacks: 24 commands and 4 aliases make 28.
    EXPECT_EQ(registry.size(), std::size(entries));
    for (const auto& entry : entries) {
        const Command* command = registry.find(entry.word);
        ASSERT_NE(command, nullptr) << entry.word;
        EXPECT_EQ(command->description(), entry.description);
        // An alias is told apart by its description, because name() gives "alias" for it and not
        // the word it is registered under: find("update")->name() is "alias", while
        // find("db")->name() is "db".
        const bool is_alias = command->description() == std::string_view("Command alias");
        EXPECT_EQ(command->name(), is_alias ? "alias" : entry.word);
    }
    EXPECT_EQ(registry.find("alias"), nullptr);
}

TEST(CommandRegistry, UnknownWordRunsNothing) {
    CommandRegistry registry;
    Args seen{"untouched"};
    registry.register_command(std::make_unique<Probe>("status", CommandResult{}, &seen));
    // Lookup is by exact word: an empty string, another letter case, a trailing space and the name
    // that aliases report all miss, and the message repeats the word as given.
    for (std::string word : {"", "Status", "status ", "alias"}) {
        auto result = registry.execute_command(word, {"x"});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().category(), ClientError::Category::InvalidArgument);
        EXPECT_EQ(result.error().message(), "Unknown command: " + word);
    }
    EXPECT_EQ(seen, Args{"untouched"});
}

TEST(CommandRegistry, PassesArgumentsAndResultsThrough) {
    CommandRegistry registry;
    Args seen;
    registry.register_command(
        std::make_unique<Probe>("db", std::unexpected(ClientError::no_changes()), &seen));
    // The registry leaves arguments alone: --help is not caught on the way, the empty string is
    // kept and "a b" stays one argument.
    auto result = registry.execute_command("db", {"--help", "", "a b"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().category(), ClientError::Category::NoChanges);
    EXPECT_EQ(seen, (Args{"--help", "", "a b"}));
}

TEST(CommandRegistry, LaterRegistrationReplacesTheEntry) {
    CommandRegistry registry;
    registry.register_command(std::make_unique<Probe>("x", CommandResult{}));
    // The key is taken from name(), so the second probe lands on the first one's key. One answers
    // with success and the other with an error, which shows which of them ran.
    registry.register_command(std::make_unique<Probe>("x", std::unexpected(ClientError::system("newer"))));
    EXPECT_EQ(registry.size(), 1u);
    auto result = registry.execute_command("x", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "newer");
}

TEST(CommandRegistry, AliasNeedsAnExistingTarget) {
    CommandRegistry registry;
    registry.register_alias("update", "upgrade");
    // An alias whose target is not registered yet is dropped, so targets have to come first; the
    // same call succeeds once upgrade exists.
    EXPECT_EQ(registry.size(), 0u);
    registry.register_command(std::make_unique<Probe>("upgrade", CommandResult{}));
    registry.register_alias("update", "upgrade");
    registry.register_alias("up", "update");  // an alias is a key like any other
    registry.register_alias("upgrade", "upgrade");  // replaces the command itself
    // Keys are now upgrade, update and up; the self-alias took over a key and added none.
    EXPECT_EQ(registry.size(), 3u);
    // The notice names the direct target: up points to update, and the chain is not followed on to
    // upgrade.
    std::string out = testing_support::capture_stdout([&] { EXPECT_TRUE(registry.execute_command("up", {})); });
    EXPECT_EQ(out, "Alias 'up' redirects to 'update'\nStatus: Placeholder implementation\n"
                   "Next: Implement real alias redirection\n");
    out = testing_support::capture_stdout([&] { EXPECT_TRUE(registry.execute_command("upgrade", {})); });
    EXPECT_EQ(out, "Alias 'upgrade' redirects to 'upgrade'\nStatus: Placeholder implementation\n"
                   "Next: Implement real alias redirection\n");
}

TEST(AliasCommand, IgnoresItsArgumentsAndNamesItsTarget) {
    AliasCommand alias("remove", "uninstall");
    const std::string notice =
        "Alias 'remove' redirects to 'uninstall'\nStatus: Placeholder implementation\n"
        "Next: Implement real alias redirection\n";
    for (const Args& args : {Args{}, Args{"--help"}, Args{"vim", "-h"}}) {
        CommandResult result;
        EXPECT_EQ(testing_support::capture_stdout([&] { result = alias.execute(args); }), notice);
        EXPECT_TRUE(result);
    }
    EXPECT_EQ(testing_support::capture_stdout([&] { alias.show_help(); }), "This is an alias for: uninstall\n");
    EXPECT_EQ(alias.name(), "alias");
}
