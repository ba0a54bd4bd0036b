#include "daemon/apt/apt_manager.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "common/os_error.hpp"

namespace quillond {

namespace {

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p: each missing level with 0777 less the umask; a level that
// appears meanwhile counts as created.
int create_directories(const std::string& path) {
    if (path.empty()) return 0;
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    int e = errno;
    if (e != ENOENT) return is_directory(path) ? 0 : e;
    std::string::size_type end = path.find_last_not_of('/');
    std::string::size_type slash = end == std::string::npos ? end : path.find_last_of('/', end);
    if (slash == std::string::npos) return e;
    std::string parent = path.substr(0, slash == 0 ? 1 : slash);
    if (parent != path) {
        if (int pe = create_directories(parent)) return pe;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    e = errno;
    return is_directory(path) ? 0 : e;
}

}  // namespace

Result<AptManager> AptManager::create(std::string cache_dir) {
    struct stat st;
    if (::stat(cache_dir.c_str(), &st) != 0) {
        if (int e = create_directories(cache_dir))
            return std::unexpected(DaemonError::system("Failed to create cache directory: " + common::os_error_text(e)));
    }
    return AptManager(std::move(cache_dir));
}

}  // namespace quillond
