/*
 * Makes an AptManager for a cache directory, creating the directory first if stat cannot find it.
 */
#include "daemon/apt/apt_manager.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "common/fs.hpp"
#include "common/os_error.hpp"

namespace quillond {

Result<AptManager> AptManager::create(std::string cache_dir) {
    struct stat st;
    // A stat failure of any kind leads to the creation attempt, whose errno is the one reported.
    if (::stat(cache_dir.c_str(), &st) != 0) {
        if (int e = common::make_directories(cache_dir))
            return std::unexpected(DaemonError::system("Failed to create cache directory: " + common::os_error_text(e)));
    }
    return AptManager(std::move(cache_dir));
}

}  // namespace quillond
