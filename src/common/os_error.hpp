#pragma once

#include <string>

namespace common {

// "No such file or directory (os error 2)": the system's description of the
// error number followed by the number itself.
std::string os_error_text(int errnum);

}  // namespace common
