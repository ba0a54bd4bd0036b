#pragma once

#include "commands/conventions.hpp"

namespace quillon {

class StatusCommand final : public DescribedCommand {
public:
    StatusCommand();

protected:
    CommandResult run(const Args& args) override;
};

}  // namespace quillon
