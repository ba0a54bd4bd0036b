/*
 * Declares the package, search and transaction commands, plus two placeholders. The first four
 * read their arguments in their own run, called by the base once no help word is found; the last
 * two inherit a final run that prints a fixed report.
 */
#pragma once

#include "commands/described_command.hpp"

namespace quillon {

class InstallCommand final : public DescribedCommand {
public:
    InstallCommand();

protected:
    CommandResult run(const Args& args) override;
};

class UninstallCommand final : public DescribedCommand {
public:
    UninstallCommand();

protected:
    CommandResult run(const Args& args) override;
};

class SearchCommand final : public DescribedCommand {
public:
    SearchCommand();

protected:
    CommandResult run(const Args& args) override;
};

class TransactionCommand final : public DescribedCommand {
public:
    TransactionCommand();

protected:
    CommandResult run(const Args& args) override;
};

class ComposeCommand final : public PlaceholderCommand {
public:
    ComposeCommand();
};

class DbCommand final : public PlaceholderCommand {
public:
    DbCommand();
};

}  // namespace quillon
