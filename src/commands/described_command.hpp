#pragma once
// The help check, and the command bases that run it before a command's own
// work and hold the command's fixed data.

#include <string_view>

#include "commands/command.hpp"

namespace quillon {

// Any argument exactly "--help", else any argument exactly "-h".
bool wants_help(const Args& args);

// The fixed data of a command; `help` is the whole help text, newlines included.
struct CommandInfo {
    std::string_view word;
    std::string_view description;
    std::string_view help;
};

// A command that runs the help check before its own work.
class DescribedCommand : public Command {
public:
    explicit DescribedCommand(CommandInfo info) : info_(info) {}
    CommandResult execute(const Args& args) final;
    std::string_view name() const final { return info_.word; }
    std::string_view description() const final { return info_.description; }
    void show_help() const final;

protected:
    virtual CommandResult run(const Args& args) = 0;

private:
    CommandInfo info_;
};

// The placeholder-only form: title, underline, the closing lines.
struct PlaceholderInfo {
    std::string_view title;
    size_t underline;
    std::string_view next_line;
};

class PlaceholderCommand : public DescribedCommand {
public:
    PlaceholderCommand(CommandInfo info, PlaceholderInfo report) : DescribedCommand(info), report_(report) {}

protected:
    CommandResult run(const Args& args) final;

private:
    PlaceholderInfo report_;
};

}  // namespace quillon
