/*
 * Declares five commands of two kinds: initramfs and kargs derive from DescribedCommand and
 * override run() to read options, while the other three derive from PlaceholderCommand and add
 * just a constructor.
 */
#pragma once

#include "commands/described_command.hpp"

namespace quillon {

class InitramfsCommand final : public DescribedCommand {
public:
    InitramfsCommand();

protected:
    CommandResult run(const Args& args) override;
};

class InitramfsEtcCommand final : public PlaceholderCommand {
public:
    InitramfsEtcCommand();
};

class KargsCommand final : public DescribedCommand {
public:
    KargsCommand();

protected:
    CommandResult run(const Args& args) override;
};

class ReloadCommand final : public PlaceholderCommand {
public:
    ReloadCommand();
};

class CancelCommand final : public PlaceholderCommand {
public:
    CancelCommand();
};

}  // namespace quillon
