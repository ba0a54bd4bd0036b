#pragma once

#include <string>

namespace common {

// mkdir -p: every missing level with 0777 less the umask; a level that
// appears meanwhile counts as created. 0, or the errno of the step that failed.
int make_directories(const std::string& path);

}  // namespace common
