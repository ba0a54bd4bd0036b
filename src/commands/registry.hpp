#pragma once
// The map from command word to command. Alias words are entries of their own.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/command.hpp"

namespace quillon {

// Stands under an alias word; it names its target but does not run it yet.
class AliasCommand final : public Command {
public:
    AliasCommand(std::string alias, std::string target) : alias_(std::move(alias)), target_(std::move(target)) {}

    CommandResult execute(const Args& args) override;
    std::string_view name() const override { return "alias"; }
    std::string_view description() const override { return "Command alias"; }
    void show_help() const override;

private:
    std::string alias_;
    std::string target_;
};

class CommandRegistry {
public:
    // An empty registry; create() fills it with the client's commands and aliases.
    CommandRegistry() = default;
    static CommandRegistry create();

    // Stored under the command's name; an entry with that key is replaced.
    void register_command(std::unique_ptr<Command> command);
    // Only when `target` is already a key; otherwise nothing happens.
    void register_alias(std::string_view alias, std::string_view target);

    // Exact, byte-for-byte lookup; the command's result passes through unchanged.
    CommandResult execute_command(std::string_view word, const Args& args);

    size_t size() const { return commands_.size(); }
    const Command* find(std::string_view word) const;

private:
    std::unordered_map<std::string, std::unique_ptr<Command>> commands_;
};

}  // namespace quillon
