#pragma once

#include "client_error.hpp"

namespace quillon {

// Writes the report lines of the error's category (standard error, or
// "No changes." on standard output) and returns the exit status: 1, or 77
// for NoChanges.
int write_error_report(const ClientError& error);

}  // namespace quillon
