/*
 * Builds the table from command words to command objects and runs the one a word selects. create()
 * registers the real commands first and the aliases after them, because an alias is accepted only
 * when its target is already a key. Lookup makes no difference between the two: execute_command()
 * runs whatever entry it finds, and an alias entry prints its own text and returns success. The
 * map owns the objects, so replacing an entry destroys the one it held.
 */
#include "commands/registry.hpp"

#include "commands/advanced/advanced.hpp"
#include "commands/packages.hpp"
#include "commands/system/boot.hpp"
#include "commands/system/deployment.hpp"
#include "commands/system/status.hpp"
#include "lib/output.hpp"

namespace quillon {

CommandResult AliasCommand::execute(const Args&) {
    out_line("Alias '" + alias_ + "' redirects to '" + target_ + "'");
    out_line("Status: Placeholder implementation");
    out_line("Next: Implement real alias redirection");
    return {};
}

void AliasCommand::show_help() const { out_line("This is an alias for: " + target_); }

CommandRegistry CommandRegistry::create() {
    CommandRegistry registry;
    registry.register_command(std::make_unique<StatusCommand>());
    registry.register_command(std::make_unique<UpgradeCommand>());
    registry.register_command(std::make_unique<RollbackCommand>());
    registry.register_command(std::make_unique<DeployCommand>());
    registry.register_command(std::make_unique<RebaseCommand>());
    registry.register_command(std::make_unique<InstallCommand>());
    registry.register_command(std::make_unique<UninstallCommand>());
    registry.register_command(std::make_unique<SearchCommand>());
    registry.register_command(std::make_unique<InitramfsCommand>());
    registry.register_command(std::make_unique<InitramfsEtcCommand>());
    registry.register_command(std::make_unique<KargsCommand>());
    registry.register_command(std::make_unique<ReloadCommand>());
    registry.register_command(std::make_unique<CancelCommand>());
    registry.register_command(std::make_unique<TransactionCommand>());
    registry.register_command(std::make_unique<ComposeCommand>());
    registry.register_command(std::make_unique<DbCommand>());
    registry.register_command(std::make_unique<OverrideCommand>());
    registry.register_command(std::make_unique<ResetCommand>());
    registry.register_command(std::make_unique<RefreshMdCommand>());
    registry.register_command(std::make_unique<ApplyLiveCommand>());
    registry.register_command(std::make_unique<UsroverlayCommand>());
    registry.register_command(std::make_unique<CleanupCommand>());
    registry.register_command(std::make_unique<FinalizeDeploymentCommand>());
    registry.register_command(std::make_unique<MetricsCommand>());

    // These calls must stay below the registrations above: an alias whose target is not yet a key
    // is dropped without an error.
    registry.register_alias("update", "upgrade");
    registry.register_alias("pkg-add", "install");
    registry.register_alias("pkg-remove", "uninstall");
    registry.register_alias("remove", "uninstall");
    return registry;
}

void CommandRegistry::register_command(std::unique_ptr<Command> command) {
    // The key is copied out first because `command` is moved from on the next line. The pointer
    // must not be null, since it is dereferenced here.
    std::string key(command->name());
    commands_.insert_or_assign(std::move(key), std::move(command));
}

void CommandRegistry::register_alias(std::string_view alias, std::string_view target) {
    // The target may itself be an alias word, as aliases are keys too. An alias equal to an
    // existing word takes over that entry, even a real command's.
    if (!commands_.contains(std::string(target))) return;
    commands_.insert_or_assign(std::string(alias), std::make_unique<AliasCommand>(std::string(alias), std::string(target)));
}

const Command* CommandRegistry::find(std::string_view word) const {
    // The keys are std::string, so the view is copied for the lookup. The registry keeps
    // ownership: the returned pointer dangles once the entry is replaced or the registry is
    // destroyed.
    auto it = commands_.find(std::string(word));
    return it == commands_.end() ? nullptr : it->second.get();
}

CommandResult CommandRegistry::execute_command(std::string_view word, const Args& args) {
    auto it = commands_.find(std::string(word));
    if (it == commands_.end()) {
        return std::unexpected(ClientError::invalid_argument("Unknown command: " + std::string(word)));
    }
    return it->second->execute(args);
}

}  // namespace quillon
