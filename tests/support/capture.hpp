#pragma once
// Captures what a piece of code writes to file descriptor 1.

#include <functional>
#include <string>

namespace testing_support {

std::string capture_stdout(const std::function<void()>& body);

}  // namespace testing_support
