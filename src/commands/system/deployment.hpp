/*
 * Declares four commands that take options, so each derives from DescribedCommand and overrides
 * run(); their constructors need no arguments, which lets the registry create them by type and run
 * them through the Command interface.
 */
#pragma once

#include "commands/described_command.hpp"

namespace quillon {

class UpgradeCommand final : public DescribedCommand {
public:
    UpgradeCommand();

protected:
    CommandResult run(const Args& args) override;
};

class RollbackCommand final : public DescribedCommand {
public:
    RollbackCommand();

protected:
    CommandResult run(const Args& args) override;
};

class DeployCommand final : public DescribedCommand {
public:
    DeployCommand();

protected:
    CommandResult run(const Args& args) override;
};

class RebaseCommand final : public DescribedCommand {
public:
    RebaseCommand();

protected:
    CommandResult run(const Args& args) override;
};

}  // namespace quillon
