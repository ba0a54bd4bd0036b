/*
 * Declares eight commands on two bases. Four derive from DescribedCommand and supply their own
 * run, which the base's execute reaches only after the help check. The other four derive from
 * PlaceholderCommand, whose run is final, so they add nothing but a constructor that hands fixed
 * texts to the base.
 */
#pragma once

#include "commands/described_command.hpp"

namespace quillon {

class OverrideCommand final : public DescribedCommand {
public:
    OverrideCommand();

protected:
    CommandResult run(const Args& args) override;
};

class ResetCommand final : public DescribedCommand {
public:
    ResetCommand();

protected:
    CommandResult run(const Args& args) override;
};

class RefreshMdCommand final : public DescribedCommand {
public:
    RefreshMdCommand();

protected:
    CommandResult run(const Args& args) override;
};

class ApplyLiveCommand final : public PlaceholderCommand {
public:
    ApplyLiveCommand();
};

class UsroverlayCommand final : public PlaceholderCommand {
public:
    UsroverlayCommand();
};

class CleanupCommand final : public PlaceholderCommand {
public:
    CleanupCommand();
};

class FinalizeDeploymentCommand final : public PlaceholderCommand {
public:
    FinalizeDeploymentCommand();
};

class MetricsCommand final : public DescribedCommand {
public:
    MetricsCommand();

protected:
    CommandResult run(const Args& args) override;
};

}  // namespace quillon
