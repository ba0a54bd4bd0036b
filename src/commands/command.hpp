/*
 * Sets the interface through which a caller can run a command or ask for its texts without knowing
 * the concrete type.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client_error.hpp"

namespace quillon {

using Args = std::vector<std::string>;

class Command {
public:
    // Virtual so that deleting through a Command pointer runs the derived destructor.
    virtual ~Command() = default;
    // The arguments after the command word.
    virtual CommandResult execute(const Args& args) = 0;
    virtual std::string_view name() const = 0;
    virtual std::string_view description() const = 0;
    virtual void show_help() const = 0;
};

}  // namespace quillon
